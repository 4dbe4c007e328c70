// The older catalog generation: catalog version, catalog, package and
// whole-catalog refreshes, and the offline re-merge of package records.
#include <functional>

#include "catalog/catalog_client.h"
#include "common/json.h"
#include "common/utils.h"
#include "web/catalog_request.h"
#include "web/tamb_web_client.h"

namespace Tamb {

using CatalogRequests::Report;

namespace {

constexpr int STATUS_PARSE_ERROR = 8;

// Sets errorText to the error JSON of a catalog part that cannot be read:
// errorId the status, errorCode "500", message and details the text.
int unreadable(cTambWebClient& client, int status, const std::string& message, std::string& errorText) {
  Utils::ErrorMessage::generateErrorJson(std::to_string(status), "500", message, message, errorText);
  client.LogError(errorText);
  return status;
}

// Each string "id" member of an object, in member order.
void forEachId(const Json::Object& object, const std::function<void(const std::string&)>& onId) {
  for (const Json::Pair& member : object)
    if (member.name == "id" && member.value.type() == Json::Type::String) onId(member.value.getString());
}

// Parses a stored text that must be a JSON array of objects; logs and gives
// false otherwise.
bool readObjectArray(cTambWebClient& client, const std::string& text, Json::Value& array) {
  if (!Json::read(text, array) || array.type() != Json::Type::Array) {
    client.LogError("Failed parsing : " + text);
    return false;
  }
  for (const Json::Value& element : array.getArray()) {
    if (element.type() != Json::Type::Object) {
      client.LogError("Failed parsing : " + text);
      return false;
    }
  }
  return true;
}

// Walks the stored older catalog: for each product, onProduct with every
// "id" of its catalog entry (may be empty), then onPackage with the "id" of
// every package of that product's stored description; then onShared with
// the "id" of every shared package. 0, or the status that ended the walk
// (errorText set when a catalog part cannot be read, 8 for a text that is
// not of the expected JSON shape).
int walkOlderCatalog(cTambWebClient& client, std::string& errorText,
                     const std::function<void(const std::string&)>& onProduct,
                     const std::function<void(const std::string&)>& onPackage,
                     const std::function<void(const std::string&)>& onShared) {
  cCatalogClient* store = cCatalogClient::getInstance();
  std::string text;
  if (const int status = store->getProducts(text); status != 0)
    return unreadable(client, status, "Unable to get products. Refresh catalog.", errorText);
  Json::Value products;
  if (!readObjectArray(client, text, products)) return STATUS_PARSE_ERROR;

  for (const Json::Value& product : products.getArray()) {
    if (onProduct) forEachId(product.getObject(), onProduct);
    int status = 0;
    forEachId(product.getObject(), [&](const std::string& productId) {
      if (status != 0) return;
      std::string details;
      (void)store->getProduct(productId, details);
      Json::Value description;
      if (!Json::read(details, description) || description.type() != Json::Type::Object) {
        client.LogError("Failed parsing : " + details);
        status = STATUS_PARSE_ERROR;
        return;
      }
      for (const Json::Pair& member : description.getObject()) {
        if (member.name != "packages") continue;
        if (member.value.type() != Json::Type::Array) {
          client.LogError("Failed parsing product details ");
          status = STATUS_PARSE_ERROR;
          return;
        }
        for (const Json::Value& package : member.value.getArray()) {
          if (package.type() != Json::Type::Object) {
            client.LogError("Failed parsing : " + Json::write(package));
            status = STATUS_PARSE_ERROR;
            return;
          }
          forEachId(package.getObject(), onPackage);
        }
      }
    });
    if (status != 0) return status;
  }

  if (const int status = store->getSharedPackages(text); status != 0)
    return unreadable(client, status, "Unable to get Shared Packages. Refresh catalog.", errorText);
  Json::Value shared;
  if (!readObjectArray(client, text, shared)) return STATUS_PARSE_ERROR;
  for (const Json::Value& package : shared.getArray()) forEachId(package.getObject(), onShared);
  return 0;
}

}  // namespace

int cTambWebClient::getCatalogVersion(std::string& version, std::string& errorText) {
  LogInfo("Get Catalog Version");
  std::string body;
  const int status = CatalogRequests::fetch(
      *this, {"/catalog/version", "Error getting catalog Version : ", Report::Prefixed, "", false}, body, errorText);
  if (status != 0) return status;

  Json::Value answer;
  if (!Json::read(body, answer) || answer.type() != Json::Type::Object)
    return answerNotParsed("Get Version", body, errorText);
  for (const Json::Pair& member : answer.getObject()) {
    if (member.name == "error") {
      LogError("Cannot authenticate user" + Utils::excerpt(body));
      return 0;
    }
    if (member.name == "version") {
      // The version is an integer; anything else cannot be compared with the
      // stored one.
      if (member.value.type() != Json::Type::Int) return answerNotParsed("Get Version", body, errorText);
      version = std::to_string(member.value.getInt64());
      return 0;
    }
  }
  return 0;
}

int cTambWebClient::refreshCatalog(std::string& errorText) {
  LogInfo("Refresh Catalog.");
  return CatalogRequests::fetchAndStore(
      *this, {std::string("/catalog/v2") + OS_ATTRIBUTE, "Error getting catalog : ", Report::Prefixed, "", false},
      errorText,
      [&](const std::string& body) { return cCatalogClient::getInstance()->catalogResponse(body, errorText); });
}

int cTambWebClient::refreshPackage(std::string packageId, std::string& errorText) {
  LogInfo("Refresh Package.");
  cCatalogClient* store = cCatalogClient::getInstance();
  return CatalogRequests::fetchAndStore(
      *this,
      {"/catalog/v3/packages/" + CatalogRequests::encode(packageId) + OS_ATTRIBUTE, "Error getting package : ",
       Report::Prefixed, "", false},
      errorText, [&](const std::string& body) {
        (void)CatalogRequests::storeAnswer(*this, [&] { return store->packageResponse(body, errorText); }, errorText);
        // The merge also covers a package whose answer could not be stored.
        return store->mergePackage(packageId);
      });
}

int cTambWebClient::refreshAll(std::string& errorText, bool force) {
  if (!force) {
    std::string serverVersion;
    if (const int status = getCatalogVersion(serverVersion, errorText); status != 0) return status;
    std::string localVersion;
    if (cCatalogClient::getInstance()->getLocalCatalogVersion(localVersion) == 0 && localVersion == serverVersion) {
      LogInfo("Updated Catalog already Present");
      return 0;
    }
  }
  if (const int status = refreshCatalog(errorText); status != 0) {
    LogError(errorText);
    return status;
  }

  const auto logFailure = [&](int status) {
    if (status != 0) LogError(errorText);
  };
  const auto refreshOne = [&](const std::string& packageId) { logFailure(refreshPackage(packageId, errorText)); };
  const int walked = walkOlderCatalog(
      *this, errorText, [&](const std::string& productId) { logFailure(refreshProduct(productId, errorText)); },
      refreshOne, refreshOne);
  if (walked != 0) return walked;

  const int status = refreshComponents(errorText);
  if (status != 0) {
    const std::string message = "Unable to get Components list. Refresh catalog.";
    return unreadable(*this, status, message, errorText);
  }
  return 0;
}

int cTambWebClient::refreshLocalCatalog(std::string& errorText) {
  cCatalogClient* store = cCatalogClient::getInstance();
  const auto merge = [&](const std::string& packageId) {
    const int status = CatalogRequests::storeAnswer(*this, [&] { return store->mergePackage(packageId); }, errorText);
    if (status != 0) LogError(errorText);
    return status;
  };
  // The status is that of the last shared package's merge.
  int lastShared = 0;
  const int walked = walkOlderCatalog(
      *this, errorText, nullptr, [&](const std::string& packageId) { (void)merge(packageId); },
      [&](const std::string& packageId) { lastShared = merge(packageId); });
  return walked != 0 ? walked : lastShared;
}

int cTambWebClient::refreshComponent(std::string /*componentId*/, std::string& /*errorText*/) { return 0; }

}  // namespace Tamb
