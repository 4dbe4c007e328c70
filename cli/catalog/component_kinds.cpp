// Component kinds (zip, extract-only), the components of a product, and the
// age of a component's package list.
#include <sys/stat.h>

#include <ctime>
#include <exception>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"

namespace Tamb {

using namespace CatalogFiles;

namespace {

// Has internal linkage, so component_lookup.cpp can define the same name for itself without a
// clash.
const std::string COMPONENT_LIST_FILE = str(TAMB_COMPONENT) + str(JSON_SUFFIX);

}  // namespace

// Accepts a product identifier or a name; only a name costs a read of the product list. The
// components text is assigned at the very end, so on an error status the caller's value is
// unchanged.
int cCatalogClient::getComponentsByProduct(std::string product, std::string& components) {
  std::string productId;
  if (isIdentifier(product)) {
    productId = product;
  } else {
    const std::string wanted = toLower(product);
    std::string text;
    const int rc = getProductsV3(text);
    if (rc != STATUS_OK) {
      LogError("Unable to get products, rc=" + std::to_string(rc));
      return rc;
    }
    bool found = false;
    // Returning true ends the walk, so the first product of that name is taken. Both sides are in
    // lower case: "MY PRODUCT" finds "My Product".
    const int walkRc = walkObjectArray(*this, text, [&](const Json::Object& entry) {
      const std::string name = toLower(lastString(entry, "productName"));
      const std::string uuid = lastString(entry, "productUUID");
      if (name != wanted) return false;
      productId = uuid;
      found = true;
      return true;
    });
    if (walkRc != STATUS_OK) return walkRc;
    // A matching entry without a usable productUUID counts as not found, so getProduct is given an
    // identifier on either path.
    if (!found || !isIdentifier(productId)) {
      LogError("Unable to find product : " + wanted);
      return STATUS_PRODUCT_NOT_FOUND;
    }
  }

  // The status of getProduct is dropped. The walk over the text decides the result, so a product
  // file that could not be read shows up as the walk's error.
  std::string text;
  (void)getProduct(productId, text);
  std::vector<std::string> ids;
  const int rc = walkMemberObjects(*this, text, "features", [&](const Json::Value& feature) {
    for (const Json::Pair& f : feature.getObject()) {
      // A "components" member that is not an array is skipped without failing the call.
      // Identifiers keep their order, and one named by two features is listed twice.
      if (f.name != "components" || f.value.type() != Json::Type::Array) continue;
      for (const Json::Value& id : f.value.getArray()) ids.push_back(id.getString());
    }
    return STATUS_OK;
  });
  if (rc != STATUS_OK) return rc;

  Json::Array answer;
  for (const std::string& id : ids) {
    // Declared inside the loop so that a component missing from the list gets empty names, not
    // those of the one before. Each identifier costs two reads of the component list.
    std::string name;
    std::string displayName;
    (void)getComponentNameById(id, name);
    (void)getComponentDisplayNameById(id, displayName);
    answer.push_back(Json::Value(Json::Object{{"componentId", Json::Value(id)},
                                              {"componentName", Json::Value(name)},
                                              {"displayName", Json::Value(displayName)}}));
  }
  components = Json::write(Json::Value(std::move(answer)));
  return STATUS_OK;
}

// Only ever sets isZip to true, so the caller must pass false to learn anything. An unknown
// identifier is not an error: the status is 0 and the flag stays as it was.
int cCatalogClient::checkZipTypeComponent(std::string componentId, bool& isZip) {
  if (!isIdentifier(componentId)) {
    LogError("Invalid Input Component Id");
    return STATUS_NOT_IDENTIFIER;
  }
  return walkComponentFile(*this, componentFolder(), COMPONENT_LIST_FILE, [&](const Json::Object& entry) {
    if (lastString(entry, "id") != componentId) return false;
    if (toLower(lastString(entry, "installType")) == ZIP_COMPONENT) isZip = true;
    return true;
  });
}

int cCatalogClient::checkExtractTypeComponent(std::string componentId, std::string version, bool& isExtract) {
  if (!isIdentifier(componentId)) {
    LogError("Invalid Input Component Id");
    return STATUS_NOT_IDENTIFIER;
  }
  return walkComponentFile(*this, componentFolder(), componentId + str(JSON_SUFFIX), [&](const Json::Object& entry) {
    // The version is compared as text, so "2.0" does not match an entry with "2.0.0".
    if (lastString(entry, "componentId") != componentId || lastString(entry, "version") != version) return false;
    if (toLower(lastString(entry, "installType")) == EXTRACT_COMPONENT) isExtract = true;
    return true;
  });
}

int cCatalogClient::getComponentTypeByName(std::string name, std::string& componentType) {
  return walkComponentFile(*this, componentFolder(), COMPONENT_LIST_FILE, [&](const Json::Object& entry) {
    const std::string entryName = lastString(entry, "name");
    // Skips entries without a name, so an empty name matches nothing. Unlike getComponentIdByName,
    // the comparison respects case; without a match componentType is left alone and the status is
    // still success.
    if (entryName.empty() || entryName != name) return false;
    componentType = lastString(entry, "componentType");
    return true;
  });
}

bool cCatalogClient::isComponentFileModifiedRecently(std::string componentId) {
  try {
    const std::string name = componentId + str(JSON_SUFFIX);
    const std::string path = componentFolder() + name;
    std::string text;
    // The identifier check comes first, so other text is never used as a file name. The read comes
    // before stat because an unreadable file must not count as recent, whatever its age.
    if (!isIdentifier(componentId) || readFile(componentFolder(), text, name) != STATUS_OK) {
      LogError("Cannot open catalog file." + path);
      return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      LogError("Error getting file stats for " + path);
      return false;
    }
    const auto age = static_cast<std::int32_t>(std::time(nullptr) - info.st_mtime);
    // Integer division counts whole hours: 7000 seconds give 1 and 7300 give 2, so with a limit of
    // 2 only the first is recent. A modification time in the future gives a negative age and
    // counts as recent.
    return age / 3600 < componentFileExpiryDuration;
  } catch (const std::exception& e) {
    LogError(std::string("Exception: ") + e.what());
    return false;
  }
}

// Leaves the argument as passed, so a success status does not mean that a port was filled in.
int cCatalogClient::getZELService3Port(std::string& /*port*/) { return STATUS_OK; }

}  // namespace Tamb
