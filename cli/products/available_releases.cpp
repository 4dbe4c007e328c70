// Available releases: latest versions and release lists of products and
// components, fresh from the gateway (command family) or from the local
// catalog with a refresh only of stale component files (information family).
#include <set>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "products/catalog_helper.h"
#include "products/products_private.h"
#include "web/tamb_web_client.h"

using namespace ProductsPrivate;

namespace {

// Always contacts the gateway on every call; WhenStale skips that when the local component file
// was modified recently.
enum class Freshness { Always, WhenStale };


// Best effort: a failed refresh is not reported, and callers go on to read whatever the local
// catalog holds. An empty id does nothing.
void refreshComponent(const std::string& componentId, Freshness when) {
  if (componentId.empty()) return;
  if (when == Freshness::WhenStale && catalogClient->isComponentFileModifiedRecently(componentId)) return;
  std::string errorText;
  (void)webClient->refreshComponentV2(componentId, errorText);  // an older file is still read
}

// Reads the local catalog only, so a caller that wants fresh data must refresh first. Any failed
// read becomes STATUS_FAILED, and the release id is dropped.
int latestProductVersion(const std::string& productId, const std::string& branch, std::string& version) {
  std::string releaseId;
  if (guardedRead("the releases of product " + productId,
                  [&] { return catalogClient->getLatestVersionV3(productId, branch, releaseId, version); }) !=
      STATUS_OK) {
    LogHelper::logError("Failed to get latest available version details", true);
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

// The releases of a component, all (no bounds) or those in the range put at
// the front of the list in reverse file order.
int packageList(const std::string& componentId, Freshness when, std::list<Tamb::cPackageDetails>& packages,
                const std::string& minimum, const std::string& maximum, const std::string& failure) {
  // The refresh has to come before the read, or the list would be that of the older file.
  refreshComponent(componentId, when);
  // Reading into a local list leaves the caller's list untouched when the read fails.
  std::list<Tamb::cPackageDetails> releases;
  // An empty id fails here without a read. The two callers below rely on this: they ignore the
  // status of their id lookup and let an id that is still empty surface as this failure.
  if (componentId.empty() ||
      guardedRead("the packages of component " + componentId,
                  [&] { return catalogClient->getPackageListForComponentV3(componentId, releases); }) != STATUS_OK) {
    LogHelper::logError(failure);
    return STATUS_FAILED;
  }
  // Without bounds the caller's list is replaced and file order is kept.
  if (minimum.empty() && maximum.empty()) {
    packages = std::move(releases);
    return STATUS_OK;
  }
  // With a bound the matches are added to what the caller's list already holds. For file order
  // 1.0, 2.0, 3.0 and a minimum of 2.0, the list then starts 3.0, 2.0. No match at all is still a
  // success.
  for (Tamb::cPackageDetails& release : releases)
    if (CatalogHelper::isAcceptedVersion(release.version, minimum, maximum))
      packages.push_front(std::move(release));
  return STATUS_OK;
}

// A product has no package list of its own here: its releases are those of its core component.
int productPackageList(const std::string& productId, Freshness when, std::list<Tamb::cPackageDetails>& packages,
                       const std::string& minimum, const std::string& maximum) {
  (void)CatalogHelper::initialize();
  std::string componentId;
  (void)CatalogHelper::getCoreComponentForProduct(productId, componentId);
  return packageList(componentId, when, packages, minimum, maximum,
                     "Failed to get List of packages for product:" + productId);
}

// Differs from the product road only in how the component id is found, by name in the catalog, and
// in the failure text.
int componentPackageList(const std::string& name, Freshness when, std::list<Tamb::cPackageDetails>& packages,
                         const std::string& minimum, const std::string& maximum) {
  (void)CatalogHelper::initialize();
  std::string componentId;
  (void)catalogClient->getComponentIdByName(name, componentId);
  return packageList(componentId, when, packages, minimum, maximum,
                     "Failed to get List of packages for Component:" + name);
}

}  // namespace

// Here a failed refresh ends the call, so the caller never gets a version from older local data as
// if it were current.
int CatalogHelper::getLatestAvailableVersion(std::string productId, std::string branch, std::string& version) {
  std::string errorText;
  if (webClient->refreshProductV3(productId, errorText) != STATUS_OK) {
    LogHelper::logError("Error while refreshing Products. Error: " + errorText);
    return STATUS_FAILED;
  }
  return latestProductVersion(productId, branch, version);
}

// Skips the gateway altogether and answers from the local catalog, however old that is.
int CatalogHelper::getLatestAvailableVersionForInfo(std::string productId, std::string branch,
                                                    std::string& version) {
  return latestProductVersion(productId, branch, version);
}

// Callers can tell a failed lookup, STATUS_FAILED, from a lookup that worked but found no id,
// STATUS_NO_COMPONENT.
int CatalogHelper::getLatestAvailableVersionForComp(std::string componentName, std::string& version) {
  std::string componentId;
  if (catalogClient->getComponentIdByName(componentName, componentId) != STATUS_OK) return STATUS_FAILED;
  if (componentId.empty()) return STATUS_NO_COMPONENT;
  std::string errorText;
  // Called directly instead of through refreshComponent because a failure must stop the call here.
  if (webClient->refreshComponentV2(componentId, errorText) != STATUS_OK) {
    LogHelper::logError("Error while refreshing components. Error: " + errorText);
    return STATUS_FAILED;
  }
  std::string packageId;
  // Any other status of the read is folded into STATUS_FAILED, so STATUS_NO_COMPONENT can only
  // mean the empty id above.
  return catalogClient->getLatestVersionByComponentV2(componentId, packageId, version) == STATUS_OK
             ? STATUS_OK
             : STATUS_FAILED;
}

int CatalogHelper::getPackageList(std::string productId, std::list<Tamb::cPackageDetails>& packages,
                                  std::string minimum, std::string maximum) {
  return productPackageList(productId, Freshness::Always, packages, minimum, maximum);
}

// Same result form as getPackageList, but a recently modified component file is used without
// asking the gateway.
int CatalogHelper::getPackageListForInfo(std::string productId, std::list<Tamb::cPackageDetails>& packages,
                                         std::string minimum, std::string maximum) {
  return productPackageList(productId, Freshness::WhenStale, packages, minimum, maximum);
}

int CatalogHelper::getPackageListForComponent(std::string componentName,
                                              std::list<Tamb::cPackageDetails>& packages, std::string minimum,
                                              std::string maximum) {
  return componentPackageList(componentName, Freshness::Always, packages, minimum, maximum);
}

int CatalogHelper::getPackageListForComponentForInfo(std::string componentName,
                                                     std::list<Tamb::cPackageDetails>& packages,
                                                     std::string minimum, std::string maximum) {
  return componentPackageList(componentName, Freshness::WhenStale, packages, minimum, maximum);
}

// Appends to the caller's list one entry per usable component, joining the mapping with the latest
// available and the installed version. Only an unreadable mapping fails the call; trouble with a
// single component leaves its version blank or skips it.
int CatalogHelper::getComponentsForProduct(std::string productId, std::list<cComponentDetails>& components) {
  (void)initialize();
  std::string text;
  if (guardedRead("the components of product " + productId,
                  [&] { return catalogClient->getComponentsByProduct(productId, text); }) != STATUS_OK) {
    LogHelper::logError("Failed to retrieve components mapped to given product-" + productId);
    return STATUS_FAILED;
  }
  Json::Value list;
  // Valid JSON that is not an array, such as a single object, fails as a whole, while an empty
  // array succeeds and adds nothing.
  if (!Json::read(text, list) || list.type() != Json::Type::Array) {
    LogHelper::logError("Failed to parse components information");
    return STATUS_FAILED;
  }
  // Ids already added in this call, so that a repeated id keeps its first entry.
  std::set<std::string> taken;
  for (const Json::Value& entry : list.getArray()) {
    if (entry.type() != Json::Type::Object) continue;
    cComponentDetails details;
    for (const Json::Pair& m : entry.getObject()) {
      // A value of another type counts as absent: a numeric componentId leaves the id empty, and
      // the entry is then skipped below.
      if (m.value.type() != Json::Type::String) continue;
      if (m.name == "componentId") details.componentId = m.value.getString();
      else if (m.name == "componentName") details.componentName = m.value.getString();
      else if (m.name == "displayName") details.displayName = m.value.getString();
    }
    // Id and name are required, the display name is not. Checking before the refresh spares
    // duplicates the gateway call and the reads.
    if (details.componentId.empty() || details.componentName.empty() || taken.count(details.componentId)) continue;
    refreshComponent(details.componentId, Freshness::WhenStale);
    std::string packageId;
    // A component whose releases cannot be read stays in the list; its available version is
    // cleared in case the failed read had already set it.
    if (guardedRead("the packages of component " + details.componentId, [&] {
          return catalogClient->getLatestVersionByComponentV2(details.componentId, packageId, details.availableVersion);
        }) != STATUS_OK)
      details.availableVersion.clear();
    // The lookup status is ignored because the parse of the record decides: installedVersion is
    // set only when that succeeds.
    std::string record;
    (void)catalogClient->getInstalledPackageByComponent(details.componentId, record);
    bool installed = false;
    std::string version, packageFile, location, date;
    std::vector<MultipleInstall> installs;
    if (parsePackage(record, installed, version, packageFile, location, date, installs) == STATUS_OK)
      details.installedVersion = version;
    // The id must be stored before the next line moves details away.
    taken.insert(details.componentId);
    components.push_back(std::move(details));
  }
  return STATUS_OK;
}
