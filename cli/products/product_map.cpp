// Product names as users type them: the process-wide name map, the
// product-list and log-product-info commands, and the version and
// install-type checks of the installation commands.
#include <iostream>
#include <list>
#include <set>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "common/version.h"
#include "products/catalog_helper.h"
#include "products/product_helper.h"
#include "products/products_private.h"
#include "telemetry/telematics_helper.h"

using namespace ProductsPrivate;

namespace {

bool ensureProductMap() { return !ProductHelper::productMap.empty() || ProductHelper::buildProductMap() == 0; }

// A product of the catalog whose release file cannot be used: said once a
// run on standard error, with the file and the reason (never as a name the
// user mistyped). True when the name is one.
bool saidUnusableRelease(const std::string& lowerName) {
  const std::string fault = CatalogHelper::unusableReleaseFile(lowerName);
  if (fault.empty()) return false;
  static std::set<std::string> said;
  if (said.insert(lowerName).second)
    LogHelper::sayError("The release file of product " + lowerName + " cannot be used (" + fault +
                        "): refresh the catalog with vorpak-cli --catalog-refresh");
  return true;
}

// For the commands that go through the whole catalog: a catalog that gives
// no product is said on standard error with what to do (a start-up that
// failed has said so already).
bool productMapOrSaid() {
  if (!ProductHelper::productMap.empty()) return true;
  const int status = CatalogHelper::getProductMap(ProductHelper::productMap);
  if (status == STATUS_OK && !ProductHelper::productMap.empty()) return true;
  LogHelper::logError("Failed to get products");
  if (status != STATUS_INIT_FAILED) {
    LogHelper::sayError(
        "The product catalog lists no product: log in with vorpak-cli --login, or refresh it with "
        "vorpak-cli --catalog-refresh");
  }
  return false;
}

// found = whether a release's version equals version; 0 when listed.
void findVersion(const std::list<Tamb::cPackageDetails>& releases, const std::string& version, bool& found) {
  const Utils::Version wanted(version);
  for (const Tamb::cPackageDetails& release : releases) {
    found = Utils::Version(release.version) == wanted;
    if (found) break;
  }
}

enum class InstallTypeCheck { Zip, Extract };

int checkInstallType(InstallTypeCheck check, const std::string& name, std::string version, bool& flag) {
  const char* what = check == InstallTypeCheck::Zip ? "Zip type" : "Extract type";
  std::string componentId;
  std::string closing;
  const std::string productId = ProductHelper::getProductID(name);
  if (!productId.empty()) {
    if (CatalogHelper::getCoreComponentForProduct(productId, componentId) != STATUS_OK) return STATUS_OK;
    closing = std::string(what) + " products checked.";
  } else {
    const int status = catalogClient->getComponentIdByName(name, componentId);
    if (status != STATUS_OK || componentId.empty()) {
      LogHelper::logError("Please enter a valid product or component name");
      return status != STATUS_OK ? STATUS_FAILED : STATUS_NO_COMPONENT;
    }
    closing = std::string(what) + " components checked.";
  }

  if (check == InstallTypeCheck::Zip) {
    if (catalogClient->checkZipTypeComponent(componentId, flag) != STATUS_OK) return STATUS_FAILED;
  } else {
    if (version.empty()) {
      std::string componentName;
      if (catalogClient->getComponentNameById(componentId, componentName) != STATUS_OK) return STATUS_FAILED;
      if (CatalogHelper::getLatestAvailableVersionForComp(componentName, version) == STATUS_NO_COMPONENT) {
        LogHelper::logError("Please enter a valid product or component name");
        return STATUS_FAILED;
      }
    }
    if (catalogClient->checkExtractTypeComponent(componentId, version, flag) != STATUS_OK) return STATUS_FAILED;
  }
  LogHelper::logInfo(closing);
  return STATUS_OK;
}

}  // namespace

std::map<std::string, std::string> ProductHelper::productMap;

int ProductHelper::buildProductMap() {
  if (!productMap.empty()) return 0;
  if (CatalogHelper::getProductMap(productMap) != STATUS_OK || productMap.empty()) {
    LogHelper::logError("Failed to get products");
    return 1;
  }
  return 0;
}

std::string ProductHelper::getProductID(std::string name) {
  if (!ensureProductMap()) return "";
  const auto found = productMap.find(Utils::toLower(name));
  if (found != productMap.end()) return found->second;
  (void)saidUnusableRelease(Utils::toLower(name));
  LogHelper::logInfo("Input product " + name + " not found, check if it is component");
  return "";
}

std::string ProductHelper::getProductName(std::string productId) {
  if (!ensureProductMap()) return "";
  for (const auto& [name, id] : productMap)
    if (id == productId) return name;
  return "";
}

int ProductHelper::listProducts() {
  if (!productMapOrSaid()) return 1;
  std::cout << "---- List of products ----" << std::endl;
  for (const auto& entry : productMap) std::cout << Utils::printable(entry.first) << '\n';
  std::cout << std::flush;
  // A product left out for a release file that cannot be used is said on
  // standard error; the list printed is still the command's success.
  sayUnusableReleases();
  return 0;
}

void ProductHelper::sayUnusableReleases() {
  for (const auto& entry : CatalogHelper::unusableReleaseFiles()) (void)saidUnusableRelease(entry.first);
}

int ProductHelper::LogProductInfo() {
  if (!productMapOrSaid()) return 1;
  int result = 0;
  for (const auto& [name, productId] : productMap) {
    bool installed = false;
    std::string version, packageFile, location, date;
    std::vector<MultipleInstall> installs;
    if (CatalogHelper::getInstalledComponent(productId, installed, version, packageFile, location, date,
                                             installs) != STATUS_OK) {
      LogHelper::logError("Error occured while getting installed component information", true);
      result = 1;
      continue;
    }
    if (!installed || version.empty()) continue;
    LogHelper::logInfo("Product is installed");
    std::list<std::string> features;
    if (CatalogHelper::getFeatureList(productId, features) == STATUS_OK) LogHelper::logInfo("Got the Core Feature List");
    // The command exists to record these events: one not recorded fails it.
    if (const int status = TelematicsHelper::LogProductInfo(name, productId, version, features); status != 0) {
      LogHelper::logError("Cannot record the product information of " + name + " (status " +
                              std::to_string(status) + ")",
                          true);
      result = 1;
    }
  }
  if (result != 0) return result;
  LogHelper::logInfo("Logged Available Product Info for Telematics", true);
  return 0;
}

int ProductHelper::CheckProductAvailableVersion(std::string name, bool& found, std::string version) {
  const std::string productId = getProductID(name);
  if (productId.empty()) {
    LogHelper::logError(name + " not found", true);
    return STATUS_FAILED;
  }
  std::list<Tamb::cPackageDetails> releases;
  if (CatalogHelper::getPackageList(productId, releases, "", "") != STATUS_OK) return STATUS_FAILED;
  findVersion(releases, version, found);
  return STATUS_OK;
}

int ProductHelper::CheckComponentAvailableVersion(std::string name, bool& found, std::string version) {
  std::list<Tamb::cPackageDetails> releases;
  if (CatalogHelper::getPackageListForComponent(name, releases, "", "") != STATUS_OK) return STATUS_FAILED;
  findVersion(releases, version, found);
  return STATUS_OK;
}

int CatalogHelper::CheckZipTypeProducts(std::string name, bool& isZip) {
  return checkInstallType(InstallTypeCheck::Zip, name, "", isZip);
}

int CatalogHelper::CheckExtractTypeProducts(std::string name, std::string version, bool& isExtract) {
  return checkInstallType(InstallTypeCheck::Extract, name, std::move(version), isExtract);
}
