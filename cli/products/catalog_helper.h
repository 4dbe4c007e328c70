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

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "catalog/package_details.h"

namespace Json {
class Value;
struct Pair;
}  // namespace Json

// One installation of a component: version, package file, install location,
// install configuration.
struct MultipleInstall {
  std::string version;
  std::string packageFile;
  std::string installLocation;
  std::string installConfig;
};

// A product's catalog entry as the product output shows it.
struct ProductDetails {
  std::string isInternal;  // "true" or "false"
  std::string classification;
  std::string displayName;
  std::string vorpakdId;
};

// One component row of the product output.
struct cComponentDetails {
  std::string componentName;
  std::string displayName;
  std::string componentId;
  std::string availableVersion;
  std::string installedVersion;
};

// One row of the installed-products table.
struct cProductDetails {
  std::string productName;
  std::string installationDate;
  std::string version;
};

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
  // For a product name (lower case) of the catalog that getProductMap left
  // out because its release file cannot be used: the file and the reason
  // ("" for every other name).
  static std::string unusableReleaseFile(const std::string& name);
  // All of them, by name.
  static const std::map<std::string, std::string>& unusableReleaseFiles();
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
  // The same entry of every catalog product, by identifier (the first entry
  // of an identifier wins), from one read of the catalog.
  static int getAllProductDetails(std::map<std::string, ProductDetails>& details);
  // The "errorMessage" of an error JSON, or "".
  static std::string extractErrorMessage(std::string errorJson);

  // --- Installed components (installer tool's records) ---------------------
  // The product's core component record: 0 or 1; found false (0) when it is
  // not installed.
  static int getInstalledComponent(std::string productId, bool& found, std::string& version,
                                   std::string& packageFile, std::string& installLocation,
                                   std::string& installDate, std::vector<MultipleInstall>& installs);
  // The first record whose component name is name (exactName) or name +
  // ".Core", any case. The vector is not touched.
  static int getInstalledComponent(std::string name, bool exactName, bool& found, std::string& version,
                                   std::string& packageFile, std::string& installLocation,
                                   std::vector<MultipleInstall>& installs);
  // By component identifier or name: 1 when it is not installed.
  static int getInstalledComponentByName(std::string component, bool& found, std::string& version,
                                         std::string& packageFile, std::string& installLocation,
                                         std::vector<MultipleInstall>& installs);
  // A record, bare or wrapped as {"isInstalled":..,"installedComponent":..}.
  // Installations are appended to installs and the newest one gives the
  // outputs.
  static int parsePackage(std::string text, bool& installed, std::string& version, std::string& packageFile,
                          std::string& installLocation, std::string& installDate,
                          std::vector<MultipleInstall>& installs);
  static int parseInstalledComponent(std::vector<Json::Pair> members, std::string& version,
                                     std::string& packageFile, std::string& installLocation,
                                     std::string& installDate, std::vector<MultipleInstall>& installs);
  // True when first is the older installation.
  static bool compareVersion(const MultipleInstall& first, const MultipleInstall& second);
  // Appends the installations inside [minimum, maximum]; both empty: the
  // output becomes the input. Always 0.
  static int getInstallListInRange(std::vector<MultipleInstall> installs, std::vector<MultipleInstall>& inRange,
                                   std::string minimum, std::string maximum);
  // Inclusive range test under version order; an empty bound is open.
  static bool isAcceptedVersion(std::string version, std::string minimum, std::string maximum);
  static int getZELService3port(std::string& port);
  static int getInstalledComponentPath(std::string component, std::string name, std::string& path);

  // --- Available releases -----------------------------------------------------
  // Command family: refresh from the gateway first.
  static int getLatestAvailableVersion(std::string productId, std::string branch, std::string& version);
  static int getLatestAvailableVersionForComp(std::string componentName, std::string& version);
  static int getPackageList(std::string productId, std::list<Tamb::cPackageDetails>& packages,
                            std::string minimum, std::string maximum);
  static int getPackageListForComponent(std::string componentName, std::list<Tamb::cPackageDetails>& packages,
                                        std::string minimum, std::string maximum);
  // Information family: the local catalog, refreshed only when stale.
  static int getLatestAvailableVersionForInfo(std::string productId, std::string branch, std::string& version);
  static int getPackageListForInfo(std::string productId, std::list<Tamb::cPackageDetails>& packages,
                                   std::string minimum, std::string maximum);
  static int getPackageListForComponentForInfo(std::string componentName,
                                               std::list<Tamb::cPackageDetails>& packages, std::string minimum,
                                               std::string maximum);
  static int getComponentsForProduct(std::string productId, std::list<cComponentDetails>& components);

  // --- Downloads ----------------------------------------------------------------
  // 0 only when the downloaded file exists.
  static int downloadPackage(std::string productId, std::string& path, std::string& errorText, bool force,
                             std::string version, std::string branch, bool quiet);
  static int downloadPackagebyOSDistType(std::string productId, std::string& path, std::string& errorText,
                                         bool force, std::string version, std::string branch,
                                         std::string osDistType, bool quiet);
  // 0, 1, or 2 when the catalog initialisation failed.
  static int downloadComponent(std::string component, std::string& path, bool force, std::string version,
                               std::string branch);
  // 0 also when the gateway holds no release notes for the release.
  static int downloadPackageReleaseNotes(std::string productId, std::string& folder, std::string version,
                                         std::string branch);
  // 0 when the download folder has room for the package the download would
  // choose.
  static int CheckAvailableDownloadSpace(std::string componentId, std::string& token, std::string& errorText,
                                         bool force, std::string version, std::string branch, bool quiet);

  // --- Housekeeping ---------------------------------------------------------------
  static int cleanupPackages();
  static int removeZelCache();
  static int removeInstallers();
  static int clearLogs(std::string folder);
  static int setProxyUrl(std::string url);
  static int deleteProxyUrl();

  // --- Installed products and product checks ----------------------------------------
  // The install-info table (print) or the installed products added to
  // products: 0, or 1 when nothing is installed.
  static int showInstalledProductInfo(std::string name, std::map<std::string, std::string>& products, bool print);
  // 0, 1, or 4 when the name is neither a product nor a component; the flag
  // is only ever set.
  static int CheckZipTypeProducts(std::string name, bool& isZip);
  static int CheckExtractTypeProducts(std::string name, std::string version, bool& isExtract);

  static bool isInitialized;
};
