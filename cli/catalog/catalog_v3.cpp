// Version-3 catalog file, per-product release files and the ETag maps.
#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/atomic_file.h"
#include "common/utils.h"

namespace Tamb {

using namespace CatalogFiles;
namespace fs = std::filesystem;

namespace {

const std::string CATALOG_V3_FILE = str(TAMB_CATALOG_V3) + str(JSON_SUFFIX);

// Hands each entry of the version-3 product list to onEntry together with the
// running status (first that of reading the list; onEntry may replace it),
// which is returned. A list that does not parse, or an entry that is not an
// object, is logged and gives 8 (the walk ends at such an entry).
int walkProductEntriesV3(cCatalogClient& client, const std::function<void(const Json::Object&, int&)>& onEntry) {
  Json::Value products;
  int rc = client.readProductsV3(products);
  if (rc == STATUS_PARSE_ERROR || products.type() != Json::Type::Array) {
    client.LogError("Failed parsing : " +
                    (rc == STATUS_PARSE_ERROR ? std::string() : Utils::excerpt(Json::write(products))));
    return STATUS_PARSE_ERROR;
  }
  for (const Json::Value& entry : products.getArray()) {
    if (entry.type() != Json::Type::Object) {
      client.LogError("Failed parsing product entry: " + Utils::excerpt(Json::write(entry)));
      return STATUS_PARSE_ERROR;
    }
    onEntry(entry.getObject(), rc);
  }
  return rc;
}

// One entry's identifier and ETag into the single-ETag map: its last
// "productUUID" and last "etag" (-1 when it has none); the first entry of an
// identifier wins, an entry without one is passed over.
void takeEtag(const Json::Object& entry, std::map<std::string, std::int32_t>& etags) {
  std::string id;
  std::int32_t etag = -1;
  for (const Json::Pair& member : entry) {
    if (member.name == "productUUID") id = member.value.getString();
    if (member.name == "etag") etag = member.value.getInt();
  }
  if (!id.empty()) etags.emplace(id, etag);
}

}  // namespace

int cCatalogClient::catalogResponseV3(std::string answer, std::string& errorJson,
                                      std::map<std::string, std::int32_t>* etags) {
  {
    Json::Value list;
    if (const int rc = checkAnswer(*this, answer, AnswerKind::ProductList, "the product list", errorJson, &list))
      return rc;
    if (etags != nullptr) {
      // The list as the readers will read the stored file (the last
      // "products" member), taken from the tree of the check.
      etags->clear();
      for (const Json::Value& entry : Json::findLast(list.getObject(), "products")->getArray())
        takeEtag(entry.getObject(), *etags);
    }
  }  // the tree is let go before the write
  return writeFile(m_storageRoot, std::move(answer), CATALOG_V3_FILE, errorJson);
}

int cCatalogClient::productResponseV3(std::string answer, std::string productId, std::string& errorJson) {
  if (!isIdentifier(productId)) {
    LogError("Refusing product releases for an invalid product id: " + productId);
    unusableAnswerError(errorJson);
    return STATUS_PARSE_ERROR;
  }
  if (const int rc = checkAnswer(*this, answer, AnswerKind::Releases, "the releases of " + productId, errorJson))
    return rc;
  const std::string name = productId + str(JSON_SUFFIX);
  const int rc = writeFile(productV3Folder(), std::move(answer), name, errorJson);
  if (rc != STATUS_OK) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(rc), "500", "Unable to write catalog file",
                                           "Unable to write catalog file : " + productV3Folder() + name, errorJson);
  }
  return rc;
}

int cCatalogClient::getCatalogV3(std::string& out) { return readFile(m_storageRoot, out, CATALOG_V3_FILE); }

int cCatalogClient::readProductsV3(Json::Value& products, std::string* why) {
  products = Json::Value();
  const std::string path = fs::path(m_storageRoot + "/" + CATALOG_V3_FILE).lexically_normal().string();
  const auto unreadable = [&](const std::string& reason, const std::string& logged) {
    LogError(logged);
    if (why != nullptr) *why = "The product catalog " + path + " cannot be read: " + reason;
    return STATUS_PARSE_ERROR;
  };
  std::string text;
  const int rc = readFile(m_storageRoot, text, CATALOG_V3_FILE);
  Json::Value catalog;
  if (!Json::read(text, catalog)) {
    // No file yet is no catalog, not a broken one.
    if (rc != STATUS_OK) {
      LogError("Failed parsing JSON: ");
      return STATUS_PARSE_ERROR;
    }
    // The program writes this file without one: a mark in front means it
    // was edited by hand.
    return unreadable(text.rfind("\xEF\xBB\xBF", 0) == 0 ? "it starts with a byte-order mark" : "it is not JSON",
                      "Failed parsing JSON: " + Utils::logExcerpt(text));
  }
  // The parsed tree holds it all now: the text is let go, and the list is
  // moved out of the tree, so a large file is not held twice.
  const std::string excerpt = Utils::logExcerpt(std::move(text));
  if (catalog.type() != Json::Type::Object)
    return unreadable(std::string("it holds ") + kindName(catalog.type()) + ", not an object",
                      "Failed parsing JSON: " + excerpt);
  bool found = false;
  for (Json::Pair& member : catalog.getObject()) {
    if (member.name != "products") continue;
    products = std::move(member.value);  // the last one wins
    found = true;
  }
  if (!found) return unreadable("it names no products", "Couldn't find Product Ids: " + excerpt);
  if (products.type() != Json::Type::Array)
    return unreadable(std::string("its products are ") + kindName(products.type()) + ", not a list",
                      "Failed parsing : " + excerpt);
  for (const Json::Value& entry : products.getArray()) {
    if (entry.type() != Json::Type::Object)
      return unreadable(std::string("an entry of its products is ") + kindName(entry.type()) + ", not an object",
                        "Failed parsing product entry: " + Utils::excerpt(Json::write(entry)));
  }
  return rc;
}

int cCatalogClient::getProductsV3(std::string& out) {
  out.clear();
  Json::Value products;
  const int rc = readProductsV3(products);
  if (rc != STATUS_PARSE_ERROR) out = Json::write(products);
  return rc;
}

int cCatalogClient::getProductDetailsV3(std::string productId, std::string& out) {
  const std::string name = productId + str(JSON_SUFFIX);
  m_lastReadPath.clear();
  m_lastReadFault.clear();
  if (!usableIdentifier(productId, productV3Folder() + name)) return STATUS_FILE_ERROR;
  return readFile(productV3Folder(), out, name);
}

bool cCatalogClient::IsProductV3DataValid(std::string productId) {
  const std::string relative = str(TAMB_PRODUCT_V3) + "/" + productId + str(JSON_SUFFIX);
  if (!usableIdentifier(productId, m_storageRoot + relative)) return false;
  // A file that the readers could not read (left by an older program) is
  // as good as none: it is fetched again.
  std::string text;
  if (readFile(m_storageRoot, text, relative) == STATUS_OK) {
    const std::string fault = answerFault(text, AnswerKind::Releases);
    if (fault.empty()) return true;
    LogError("Release file of " + productId + " cannot be used: " + fault);
  }
  // Removed under the folder's lock, as its writers replace it.
  const std::string path = m_storageRoot + relative;
  if (const int error = Utils::removeStateFile(path); error != 0)
    LogError("Cannot remove old file: " + path + " with error: " + std::strerror(error));
  return false;
}

int cCatalogClient::getProductsV3Etag(std::string productId, std::int32_t& etag) {
  std::string text;
  return readReleaseEtag(productId, etag, text);
}

int cCatalogClient::readReleaseEtag(const std::string& productId, std::int32_t& etag, std::string& text) {
  const int rc = getProductDetailsV3(productId, text);
  Json::Value details;
  if (!parseObject(text, details)) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_PARSE_ERROR;
  }
  if (const Json::Value* value = Json::findFirst(details.getObject(), "etag")) etag = value->getInt();
  return rc;
}

int cCatalogClient::getProductsEtagMapV3(std::map<std::string, std::int32_t>& etags) {
  return walkProductEntriesV3(*this, [&](const Json::Object& entry, int&) { takeEtag(entry, etags); });
}

int cCatalogClient::getProductsEtagMapV3(std::map<std::string, std::list<std::int32_t>>& etags,
                                         std::set<std::string>* validReleaseFiles) {
  return walkProductEntriesV3(*this, [&](const Json::Object& entry, int& rc) {
    std::string id;
    std::list<std::int32_t> recorded;
    for (const Json::Pair& member : entry) {
      if (member.name == "productUUID") {
        id = member.value.getString();
        std::int32_t releaseEtag = 0;
        std::string text;
        rc = readReleaseEtag(id, releaseEtag, text);
        if (rc == STATUS_OK && validReleaseFiles != nullptr && answerFault(text, AnswerKind::Releases).empty())
          validReleaseFiles->insert(id);
        if (rc == STATUS_OK && releaseEtag != 0) recorded.push_back(releaseEtag);
      } else if (member.name == "etag") {
        recorded.push_back(member.value.getInt());
      }
      if (!id.empty() && !recorded.empty()) etags[id] = recorded;  // the last entry of an identifier wins
    }
  });
}

}  // namespace Tamb
