// The catalog refresh from the gateway (ETag-based choice of the products to
// fetch again) and the chipset entitlements.
#include <exception>
#include <functional>
#include <set>

#include "catalog/catalog_client.h"
#include "catalog/chipset_catalog.h"
#include "common/json.h"
#include "common/utils.h"
#include "web/catalog_request.h"
#include "web/tamb_web_client.h"

namespace Tamb {

using CatalogRequests::Report;

namespace {

cCatalogClient* catalogStore() { return cCatalogClient::getInstance(); }

// GetProductsToRefreshList with the release-file test given.
std::list<std::string> productsToRefresh(const std::map<std::string, std::list<std::int32_t>>& oldMap,
                                         const std::map<std::string, std::int32_t>& newMap,
                                         const std::function<bool(const std::string&)>& releaseFileValid) {
  std::list<std::string> refresh;
  for (const auto& [id, etag] : newMap) {
    if (!releaseFileValid(id)) {
      refresh.push_back(id);
      continue;
    }
    const auto old = oldMap.find(id);
    if (old == oldMap.end() || old->second.empty()) {
      refresh.push_back(id);
      continue;
    }
    const std::list<std::int32_t>& recorded = old->second;
    if (etag != recorded.front() || (recorded.size() >= 2 && etag != *std::next(recorded.begin())))
      refresh.push_back(id);
  }
  return refresh;
}

// Reads an ETag map of the stored catalog. The catalog comes from the
// gateway: a member of an unexpected type ends the read, and the entries read
// before it are kept. False in that case.
bool readEtagMap(cTambWebClient& client, const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const std::exception& e) {
    client.LogError(std::string("Unable to read the product ETags of the catalog: ") + e.what());
    return false;
  }
}

// The request of one product's releases (the release file, which also
// records the product's ETag).
CatalogRequests::Request releasesRequest(const std::string& productId, const std::string& user) {
  return {"/catalog/v3/products/" + CatalogRequests::encode(productId) + "/releases/" + CatalogRequests::encode(user) +
              "/" + OS_ATTRIBUTE + PROC_ATTRIBUTE,
          "Error getting product Details : ", Report::Worded, "Error getting product Details : ", true};
}

// The request of one product's description.
CatalogRequests::Request productRequest(const std::string& productId) {
  return {"/catalog/v3/product?productUUID=" + CatalogRequests::encode(productId), "Error getting product : ",
          Report::ServerDetail, "", false};
}

// refreshCatalogV3, the stored list's ETag map handed to etags when given.
// Anything but a product list (a proxy's page answered with 200, say) is
// refused by the store, the stored list left as it was.
int fetchProductList(cTambWebClient& client, const std::string& user, std::string& errorText,
                     std::map<std::string, std::int32_t>* etags) {
  client.LogInfo("Refresh Catalog V3.");
  return CatalogRequests::fetchAndStore(
      client,
      {"/catalog/v3/products/" + CatalogRequests::encode(user) + OS_ATTRIBUTE, "Error getting catalog : ",
       Report::Prefixed, "", true},
      errorText,
      [&](std::string body) { return catalogStore()->catalogResponseV3(std::move(body), errorText, etags); });
}

}  // namespace

std::list<std::string> GetProductsToRefreshList(std::map<std::string, std::list<std::int32_t>> oldMap,
                                                std::map<std::string, std::int32_t> newMap) {
  cCatalogClient* store = cCatalogClient::getInstance();
  return productsToRefresh(oldMap, newMap, [store](const std::string& id) { return store->IsProductV3DataValid(id); });
}

int cTambWebClient::refreshAllV3(std::string& errorText) {
  cCatalogClient* store = cCatalogClient::getInstance();

  // The ETags recorded so far, read before the new product list replaces the
  // stored one. The release files found sound here are not read again.
  std::map<std::string, std::list<std::int32_t>> oldMap;
  std::set<std::string> soundReleaseFiles;
  (void)readEtagMap(*this, [&] { (void)store->getProductsEtagMapV3(oldMap, &soundReleaseFiles); });

  // The list is parsed once: its check hands over the new ETags, so the
  // stored file is not read back.
  std::map<std::string, std::int32_t> newMap;
  int status = fetchProductList(*this, m_loggedInUser, errorText, &newMap);
  if (status != 0) {
    LogError("Unable to fetch catalog. Error Code: " + std::to_string(status));
    return status;
  }
  int firstFailure = 0;
  std::string firstFailureText;

  const std::list<std::string> refresh = productsToRefresh(oldMap, newMap, [&](const std::string& id) {
    return soundReleaseFiles.count(id) != 0 || store->IsProductV3DataValid(id);
  });
  LogInfo("Total number of products: " + std::to_string(newMap.size()));
  LogInfo("Products needing refresh: " + std::to_string(refresh.size()));

  std::size_t failedProducts = 0;
  const auto stepFailed = [&](int stepStatus) {
    LogInfo(errorText);
    if (firstFailure == 0) {
      firstFailure = stepStatus;
      firstFailureText = errorText;
    }
  };
  for (const std::string& id : refresh) {
    if (!cCatalogClient::isIdentifier(id)) {
      // Such a text would name the product's files: nothing is asked for it.
      LogError("Not refreshing a product whose identifier is not one: " + id);
      CatalogRequests::unusableAnswer(errorText);
      stepFailed(8);
      ++failedProducts;
      continue;
    }
    // The release file records the product's ETag: it is stored only after
    // the description, so a product whose description could not be stored
    // keeps its old ETag and is fetched again by the next refresh.
    bool failed = false;
    std::string releases;
    const int fetched = CatalogRequests::fetch(*this, releasesRequest(id, m_loggedInUser), releases, errorText);
    if (fetched != 0) {
      stepFailed(fetched);
      failed = true;
    }
    // The description must be the one asked for: stored under another
    // product's name it would leave this product's missing or stale while
    // its release file recorded the new ETag.
    const int described = CatalogRequests::fetchAndStore(*this, productRequest(id), errorText, [&](std::string body) {
      return catalogStore()->productResponseFor(std::move(body), id, errorText);
    });
    if (const int s = described; s != 0) {
      stepFailed(s);
      failed = true;
    } else if (fetched == 0) {
      const int stored = CatalogRequests::storeAnswer(
          *this, [&] { return catalogStore()->productResponseV3(releases, id, errorText); }, errorText);
      if (stored != 0) {
        stepFailed(stored);
        failed = true;
      }
    }
    if (failed) ++failedProducts;
  }
  if (failedProducts != 0) {
    LogError("Unable to refresh " + std::to_string(failedProducts) + " of " + std::to_string(refresh.size()) +
             " products");
  }

  status = refreshComponents(errorText);
  if (status != 0) {
    const std::string message = "Unable to get Components list. Refresh catalog.";
    Utils::ErrorMessage::generateErrorJson(std::to_string(status), "500", message, message, errorText);
    LogError(errorText);
    return status;
  }
  if (firstFailure != 0) errorText = firstFailureText;
  return firstFailure;
}

int cTambWebClient::refreshCatalogV3(std::string& errorText) {
  return fetchProductList(*this, m_loggedInUser, errorText, nullptr);
}

int cTambWebClient::refreshProductV3(std::string productId, std::string& errorText) {
  return CatalogRequests::fetchAndStore(
      *this, releasesRequest(productId, m_loggedInUser), errorText,
      [&](const std::string& body) { return catalogStore()->productResponseV3(body, productId, errorText); });
}

int cTambWebClient::refreshProduct(std::string productId, std::string& errorText) {
  return CatalogRequests::fetchAndStore(*this, productRequest(productId), errorText, [&](const std::string& body) {
    return catalogStore()->productResponse(body, errorText);
  });
}

int cTambWebClient::refreshComponents(std::string& errorText) {
  return CatalogRequests::fetchAndStore(
      *this,
      {std::string("/catalog/v3/components") + OS_ATTRIBUTE, "Error getting components list : ", Report::Worded,
       "Error getting components list : ", false},
      errorText, [&](const std::string& body) { return catalogStore()->componentsResponse(body, errorText); });
}

int cTambWebClient::refreshChipsetEntitlements(std::string& errorText) {
  LogInfo("Refresh Chipset Entitlements.");
  // The answer is stored as it comes, encrypted; errorText stays as it is.
  return CatalogRequests::fetchAndStore(
      *this,
      {"entitlements/chipproducts", "Error getting Chipset entitlements : ", Report::Worded,
       "Error getting Chipset entitlements ", false},
      errorText, [](const std::string& body) { return cChipsetCatalog::getInstance()->chipsetEntitlementResponse(body); });
}

}  // namespace Tamb
