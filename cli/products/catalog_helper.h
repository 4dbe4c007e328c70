// CatalogHelper: the command-level facade over the catalog store, the
// gateway client and the chipset store. All members are static; the class is
// never instantiated. Results: 0 success, 1 failure, 2 the one-time
// initialisation of the clients failed, 4 a name that is no known component.
// Messages go through LogHelper ("shown" ones also to standard output).
//
//   if (CatalogHelper::refreshAll(true) != 0) return 1;   // catalog-refresh
//   std::map<std::string, std::string> products;          // name -> identifier
//   CatalogHelper::getProductMap(products);
#pragma once

#include <list>
#include <map>
#include <string>

namespace Json {
class Value;
}

class CatalogHelper {
 public:
  // Hands the logging callback to the three clients and initialises them;
  // true when done (now or by an earlier call). A failure is tried again by
  // the next call.
  static bool initialize();

  // The catalog-refresh command (also run after a login): 0, 1 or 2. The
  // flag has no effect.
  static int refreshAll(bool force);
  // The chipset-catalog-refresh command: 0, 1 or 2.
  static int refreshChipsetCatalog();
  // Merges the installed state into the stored older-catalog packages: 0, 1
  // or 2.
  static int updateInstallation();

  // Adds lower-case product name -> product identifier for every catalog
  // product that has a release to offer; the first of equal names wins.
  static int getProductMap(std::map<std::string, std::string>& productMap);
  // 0 when the product has a release to offer, 1 when it has none or its
  // release document cannot be read. Relies on an earlier initialize().
  static int verifyProductRelease(std::string productId);
  static int getProductName(std::string productId, std::string& name, int& packageCount);
  // The product document, fetched once from the gateway when it is missing.
  static int getProductJson(std::string productId, Json::Value& product);
  // Appends every feature name of the product, in document order.
  static int getFeatureList(std::string productId, std::list<std::string>& features);
  // The identifier of the product's feature named "core" (any case).
  static int getCoreFeature(std::string productId, std::string& featureId);
  static int getCoreComponentForProduct(std::string productId, std::string& componentId);
  // suiteId stays empty when the catalog has no such suite (still 0).
  static int getSuiteIdFromSuiteName(std::string suiteName, std::string& suiteId);
  // 0, 1 (lookup failed) or 4 (no such component).
  static int getComponentID(std::string componentName, std::string& componentId);
  // The product's catalog entry: "true"/"false", classification, display
  // name without special characters, vorpakd identifier. Outputs the entry
  // lacks stay as they were; an unknown product gives 0 and changes nothing.
  static int getProductDetails(std::string productId, std::string& isInternal, std::string& classification,
                               std::string& displayName, std::string& vorpakdId);
  // The "errorMessage" of an error JSON, or "".
  static std::string extractErrorMessage(std::string errorJson);

  static bool isInitialized;
};
