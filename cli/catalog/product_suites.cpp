// Product suites, sub-suites and the kind of a catalog item, all read from
// the version-3 catalog file, and the ETag of an older product file.
#include <cctype>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"

namespace Tamb {

using namespace CatalogFiles;

namespace {

const std::string CATALOG_V3_FILE = str(TAMB_CATALOG_V3) + str(JSON_SUFFIX);

// The requested name of one query. It is lower-cased when the first name
// member is compared, so later messages show it in lower case.
class RequestedName {
 public:
  explicit RequestedName(std::string name) : m_name(std::move(name)) {}
  // Both sides are lower-cased and stripped before the comparison, so "Dev. Tools!" meets "dev
  // tools". Blanks are neither merged nor trimmed, so a doubled blank prevents a match.
  bool matches(const Json::Value& member) {
    if (!m_lowered) {
      m_name = toLower(m_name);
      m_cleaned = cCatalogClient::removeSpecialCharacter(m_name);
      m_lowered = true;
    }
    if (member.type() != Json::Type::String) return false;
    return cCatalogClient::removeSpecialCharacter(toLower(member.getString())) == m_cleaned;
  }
  const std::string& text() const { return m_name; }

 private:
  std::string m_name;
  std::string m_cleaned;
  bool m_lowered = false;
};

bool isArray(const Json::Value& value) { return value.type() == Json::Type::Array; }

// An id that went through Json::write carries its JSON quotes and one taken by getString does not;
// dropping them lets unique see the two forms as the same id.
std::string withoutQuotes(std::string text) {
  std::erase(text, '"');
  return text;
}

}  // namespace

std::string cCatalogClient::removeSpecialCharacter(std::string text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    // The cast is needed because tolower is undefined for negative char values, which bytes above
    // 0x7F can be. The lowered value serves the range test alone; the character is kept in its own
    // case.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    const bool keep = (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
    if (keep) kept.push_back(c);
  }
  return kept;
}

int cCatalogClient::readCatalogV3Object(Json::Value& catalog) {
  std::string text;
  (void)readFile(m_storageRoot, text, CATALOG_V3_FILE);
  // A failed read has no status of its own here: the text then does not parse, so a missing file
  // and a broken one both give STATUS_PARSE_ERROR.
  if (!parseObject(text, catalog)) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_PARSE_ERROR;
  }
  return STATUS_OK;
}

namespace {

// The queries below over a catalog already read and parsed, so that one
// suite query reads the catalog file once.

int suiteIdFromName(cCatalogClient& client, const Json::Value& catalog, const std::string& name,
                    std::string& suiteId) {
  RequestedName wanted(name);
  // Holds the latest id met, so within a suite the id has to stand before the name. The walk
  // follows file order and stops at the first match, whether it lies in productSuites or
  // subSuites.
  std::string candidate;
  for (const Json::Pair& top : catalog.getObject()) {
    if (top.name == "productSuites" && isArray(top.value)) {
      for (const Json::Value& suite : top.value.getArray()) {
        for (const Json::Pair& m : suite.getObject()) {
          if (m.name == "id") candidate = m.value.getString();
          if (m.name == "name" && wanted.matches(m.value)) {
            suiteId = candidate;
            return STATUS_OK;
          }
        }
      }
    } else if (top.name == "subSuites" && isArray(top.value)) {
      for (const Json::Value& subSuite : top.value.getArray()) {
        // Sub-suites need the opposite order: the name sets the mark and a uuid after it gives the
        // answer. With the uuid first, the mark comes too late and the entry is passed over.
        bool marked = false;
        for (const Json::Pair& m : subSuite.getObject()) {
          if (m.name == "name" && wanted.matches(m.value)) marked = true;
          if (m.name == "uuid" && marked) {
            suiteId = m.value.getString();
            return STATUS_OK;
          }
        }
      }
    }
  }
  // A miss is no failure: the status stays STATUS_OK and suiteId keeps what was passed in, so a
  // caller has to pass an empty string to recognise it.
  if (suiteId.empty()) client.LogInfo(wanted.text() + " not found in Catalog.");
  return STATUS_OK;
}

void logNoProducts(cCatalogClient& client, const std::string& suiteName) {
  client.LogInfo("Cannot get products," + suiteName + " not found in Catalog.");
}

// Appends the ids of a suite's products. An unknown suite gives STATUS_OK and adds nothing, while
// a known suite with productIds still empty at the end gives STATUS_PARSE_ERROR. That last test
// looks at the whole list, so entries already in it count as found.
int productsFromSuite(cCatalogClient& client, const Json::Value& catalog, const std::string& suiteName,
                      std::list<std::string>& productIds) {
  std::string suiteId;
  suiteIdFromName(client, catalog, suiteName, suiteId);
  if (suiteId.empty()) {
    logNoProducts(client, suiteName);
    return STATUS_OK;
  }
  std::string remembered;
  for (const Json::Pair& top : catalog.getObject()) {
    if (top.name != "products" || !isArray(top.value)) continue;
    for (const Json::Value& product : top.value.getArray()) {
      // One pass over the members, so their order decides. A productSuites match marks the
      // product, and the productUUID after it is taken, still in JSON quotes. A subSuiteUuids
      // match takes the remembered UUID without quotes, and so relies on the UUID having come
      // before. A product matching both ways around its UUID is added twice, once in each form.
      bool marked = false;
      for (const Json::Pair& m : product.getObject()) {
        if (m.name == "productSuites" && isArray(m.value)) {
          for (const Json::Value& id : m.value.getArray()) {
            if (id.getString() == suiteId) marked = true;
          }
        } else if (m.name == "productUUID" && m.value.type() == Json::Type::String) {
          if (marked) {
            productIds.push_back(Json::write(m.value));
            marked = false;
          }
          remembered = m.value.getString();
        } else if (m.name == "subSuiteUuids" && isArray(m.value) && !marked) {
          for (const Json::Value& id : m.value.getArray()) {
            if (id.getString() == suiteId) productIds.push_back(remembered);
          }
        }
      }
    }
  }
  if (productIds.empty()) {
    client.LogError("Couldn't find Product Ids: " + suiteName);
    return STATUS_PARSE_ERROR;
  }
  return STATUS_OK;
}

int subSuiteIdsFromSuiteName(cCatalogClient& client, const Json::Value& catalog, const std::string& suiteName,
                             std::list<std::string>& subSuiteIds) {
  RequestedName wanted(suiteName);
  for (const Json::Pair& top : catalog.getObject()) {
    if (top.name != "productSuites" || !isArray(top.value)) continue;
    for (const Json::Value& suite : top.value.getArray()) {
      bool marked = false;
      for (const Json::Pair& m : suite.getObject()) {
        // The name has to stand before subSuiteUuids in the suite. The first such list ends the
        // search, even when it is empty.
        if (m.name == "name" && wanted.matches(m.value)) marked = true;
        if (m.name == "subSuiteUuids" && isArray(m.value) && marked) {
          for (const Json::Value& id : m.value.getArray()) subSuiteIds.push_back(id.getString());
          return STATUS_OK;
        }
      }
    }
  }
  client.LogInfo(wanted.text() + " not found in Catalog.");
  return STATUS_OK;
}

int subSuiteNameFromId(cCatalogClient& client, const Json::Value& catalog, const std::string& subSuiteId,
                       std::string& name) {
  for (const Json::Pair& top : catalog.getObject()) {
    if (top.name != "subSuites" || !isArray(top.value)) continue;
    for (const Json::Value& subSuite : top.value.getArray()) {
      // Fresh for each sub-suite, so a uuid standing before its name yields an empty name with
      // STATUS_OK, not the name of the entry before. The uuid is compared exactly, without the
      // folding used for names.
      std::string candidate;
      for (const Json::Pair& m : subSuite.getObject()) {
        if (m.name == "name") candidate = m.value.getString();
        if (m.name == "uuid" && m.value.type() == Json::Type::String && m.value.getString() == subSuiteId) {
          name = candidate;
          return STATUS_OK;
        }
      }
    }
  }
  if (name.empty()) client.LogInfo(subSuiteId + " not found in Catalog.");
  return STATUS_OK;
}

}  // namespace

int cCatalogClient::getSuiteIdFromName(std::string name, std::string& suiteId) {
  Json::Value catalog;
  if (readCatalogV3Object(catalog) != STATUS_OK) return STATUS_PARSE_ERROR;
  return suiteIdFromName(*this, catalog, name, suiteId);
}

int cCatalogClient::getProductsFromSuite(std::string suiteName, std::list<std::string>& productIds) {
  Json::Value catalog;
  if (readCatalogV3Object(catalog) != STATUS_OK) {
    logNoProducts(*this, suiteName);
    return STATUS_PARSE_ERROR;
  }
  return productsFromSuite(*this, catalog, suiteName, productIds);
}

int cCatalogClient::getsubSuiteIdFromSuiteName(std::string suiteName, std::list<std::string>& subSuiteIds) {
  Json::Value catalog;
  if (readCatalogV3Object(catalog) != STATUS_OK) return STATUS_PARSE_ERROR;
  return subSuiteIdsFromSuiteName(*this, catalog, suiteName, subSuiteIds);
}

int cCatalogClient::getSubSuiteNameFromId(std::string subSuiteId, std::string& name) {
  Json::Value catalog;
  if (readCatalogV3Object(catalog) != STATUS_OK) return STATUS_PARSE_ERROR;
  return subSuiteNameFromId(*this, catalog, subSuiteId, name);
}

// Collects the suite's own products and those of its sub-suites from one parsed catalog. The list
// is sorted and freed of duplicates on every path, including the failing ones, and ids the caller
// already had in it take part.
int cCatalogClient::getTotalProductsFromSuite(std::string suiteName, std::list<std::string>& productIds) {
  Json::Value catalog;
  if (readCatalogV3Object(catalog) != STATUS_OK) {
    logNoProducts(*this, suiteName);
    productIds.sort();
    productIds.unique();
    return STATUS_PARSE_ERROR;
  }
  std::list<std::string> own;
  int rc = productsFromSuite(*this, catalog, suiteName, own);
  for (const std::string& id : own) productIds.push_back(withoutQuotes(id));
  // A known suite without products of its own ends here with STATUS_PARSE_ERROR, its sub-suites
  // unread. An unknown suite passes, finds no sub-suite ids and returns STATUS_OK.
  if (rc == STATUS_OK) {
    std::list<std::string> subSuiteIds;
    subSuiteIdsFromSuiteName(*this, catalog, suiteName, subSuiteIds);
    if (!subSuiteIds.empty()) {
      std::string subSuiteName;
      std::list<std::string> shared;
      for (const std::string& subSuiteId : subSuiteIds) {
        subSuiteNameFromId(*this, catalog, subSuiteId, subSuiteName);
        // shared keeps growing over the loop: once it holds an id, later calls return STATUS_OK
        // even if they add none, and its ids are appended again until unique drops the repeats.
        rc = productsFromSuite(*this, catalog, subSuiteName, shared);
        if (rc != STATUS_OK) continue;
        for (const std::string& id : shared) productIds.push_back(withoutQuotes(id));
      }
    }
  }
  productIds.sort();
  productIds.unique();
  return rc;
}

int cCatalogClient::getProductType(std::string name, std::string& answer) {
  Json::Value catalog;
  if (readCatalogV3Object(catalog) != STATUS_OK) {
    answer = Json::write(Json::Value(Json::Object{}));
    return STATUS_PARSE_ERROR;
  }
  cProductType type(false, "", 1);
  RequestedName wanted(name);
  std::string candidate;
  std::string foundId;
  std::string foundKind;
  for (const Json::Pair& top : catalog.getObject()) {
    if (type.found) break;
    // Only arrays of items take part; a scalar or object member (a catalog
    // version, say) holds no items.
    if (!isArray(top.value)) continue;
    for (const Json::Value& item : top.value.getArray()) {
      if (type.found) break;
      for (const Json::Pair& m : item.getObject()) {
        // Holds the latest identifier of the walk, so an item is answered with its own id when
        // that stands before its name.
        if (m.name == "id" || m.name == "productUUID" || m.name == "uuid") candidate = m.value.getString();
        if ((m.name == "name" || m.name == "productName") && wanted.matches(m.value)) {
          type.found = true;
          foundId = candidate;
          foundKind = top.name;
          break;
        }
      }
    }
  }
  int rc = STATUS_OK;
  if (!type.found) {
    std::string componentId;
    // Reached when no catalog array holds the name. The lookup's status is returned along with the
    // answer, so a "Not Found" document can come with an error status, as when the component file
    // is missing.
    rc = getComponentIdByName(name, componentId);
    if (!componentId.empty()) {
      type.found = true;
      foundId = componentId;
      foundKind = str(TAMB_COMPONENT);
    } else {
      foundId = "Not Found";
      foundKind = "Not Found";
    }
  }
  answer = Json::write(Json::Value(Json::Object{{"found", Json::Value(type.found)},
                                                {"productId", Json::Value(foundId)},
                                                {"productType", Json::Value(foundKind)}}));
  return rc;
}

// A parse failure replaces the status of getProduct; otherwise that status is passed on. etag is
// written just when the member exists, so the caller's value survives a product without one, and
// of two etag members the first counts.
int cCatalogClient::getProductsEtag(std::string productId, std::int32_t& etag) {
  std::string text;
  const int rc = getProduct(productId, text);
  Json::Value product;
  if (!parseObject(text, product)) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_PARSE_ERROR;
  }
  if (const Json::Value* value = Json::findFirst(product.getObject(), "etag")) etag = value->getInt();
  return rc;
}

}  // namespace Tamb
