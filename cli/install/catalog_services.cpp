// The catalog table of the installation roads, filled with the program's
// catalog facade.
#include <iostream>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "install/catalog_port.h"
#include "products/catalog_helper.h"
#include "products/product_helper.h"

namespace InstallHelperPrivate {

namespace {

// Builds the table by wrapping each facade call in a lambda that captures nothing and hands the
// facade's return code back unchanged. Nothing is looked up while the table is filled; the work
// starts when a caller invokes an entry.
CatalogPort facade() {
  // Every entry starts as an empty std::function, and calling an empty one throws
  // std::bad_function_call. A field added to CatalogPort therefore needs its lambda here too.
  CatalogPort port;
  port.getProductID = [](const std::string& name) { return ProductHelper::getProductID(name); };
  port.printJson = [](const Json::Value& value) {
    (void)ProductHelper::printJSONString(value, 0, true);
    // std::endl also flushes, so the JSON is out before anything that follows.
    std::cout << std::endl;  // every JSON output ends its line
  };
  port.productHasVersion = [](const std::string& name, bool& found, const std::string& version) {
    return ProductHelper::CheckProductAvailableVersion(name, found, version);
  };
  port.componentHasVersion = [](const std::string& name, bool& found, const std::string& version) {
    return ProductHelper::CheckComponentAvailableVersion(name, found, version);
  };
  port.getComponentID = [](const std::string& name, std::string& id) { return CatalogHelper::getComponentID(name, id); };
  port.checkZipType = [](const std::string& name, bool& isZip) { return CatalogHelper::CheckZipTypeProducts(name, isZip); };
  port.checkExtractType = [](const std::string& name, const std::string& version, bool& isExtract) {
    return CatalogHelper::CheckExtractTypeProducts(name, version, isExtract);
  };
  // The branch comes before the version here, but after it in the download entries. Both are
  // strings, so a swap would still compile.
  port.latestVersion = [](const std::string& id, const std::string& branch, std::string& version) {
    return CatalogHelper::getLatestAvailableVersion(id, branch, version);
  };
  port.latestComponentVersion = [](const std::string& name, std::string& version) {
    return CatalogHelper::getLatestAvailableVersionForComp(name, version);
  };
  port.verifyProductRelease = [](const std::string& id) { return CatalogHelper::verifyProductRelease(id); };
  port.downloadComponent = [](const std::string& name, std::string& path, bool force, const std::string& version,
                              const std::string& branch) {
    return CatalogHelper::downloadComponent(name, path, force, version, branch);
  };
  port.downloadPackage = [](const std::string& id, std::string& path, std::string& error, bool force,
                            const std::string& version, const std::string& branch, const std::string* distType,
                            bool json) {
    // A null distType and an empty one take different roads: nullptr ends here in the plain
    // download, while a pointer to "" goes on to the call by distribution type with an empty type.
    // The test must come first, as the next line dereferences the pointer.
    if (distType == nullptr) return CatalogHelper::downloadPackage(id, path, error, force, version, branch, json);
    return CatalogHelper::downloadPackagebyOSDistType(id, path, error, force, version, branch, *distType, json);
  };
  port.downloadReleaseNotes = [](const std::string& id, std::string& path, const std::string& version,
                                 const std::string& branch) {
    return CatalogHelper::downloadPackageReleaseNotes(id, path, version, branch);
  };
  // The facade also reports a date, which InstalledState has no field for, so it ends in a local.
  // The other results go straight into the caller's s; nothing here resets it first, so pass a
  // fresh one.
  port.installedProduct = [](const std::string& id, InstalledState& s) {
    std::string date;
    return CatalogHelper::getInstalledComponent(id, s.found, s.version, s.packageFile, s.installLocation, date,
                                                s.installs);
  };
  // The bool in second place selects another overload of getInstalledComponent than the one
  // installedProduct uses.
  port.installedCore = [](const std::string& name, bool exact, InstalledState& s) {
    return CatalogHelper::getInstalledComponent(name, exact, s.found, s.version, s.packageFile, s.installLocation,
                                                s.installs);
  };
  port.installedComponent = [](const std::string& name, InstalledState& s) {
    return CatalogHelper::getInstalledComponentByName(name, s.found, s.version, s.packageFile, s.installLocation,
                                                      s.installs);
  };
  port.componentPackages = [](const std::string& name, std::list<Tamb::cPackageDetails>& packages,
                               const std::string& minimum, const std::string& maximum) {
    return CatalogHelper::getPackageListForComponent(name, packages, minimum, maximum);
  };
  port.productPackages = [](const std::string& id, std::list<Tamb::cPackageDetails>& packages,
                            const std::string& minimum, const std::string& maximum) {
    return CatalogHelper::getPackageList(id, packages, minimum, maximum);
  };
  port.productMap = [](std::map<std::string, std::string>& products) { return CatalogHelper::getProductMap(products); };
  port.suiteIdFromName = [](const std::string& name, std::string& suiteId) {
    return CatalogHelper::getSuiteIdFromSuiteName(name, suiteId);
  };
  port.productJson = [](const std::string& id, Json::Value& product) {
    return CatalogHelper::getProductJson(id, product);
  };
  // catalogClient is read at each call, not when the table is built, so the client has to be set
  // up by the time this entry is used.
  port.installedRecordPath = [](const std::string& id) { return catalogClient->installedRecordPath(id); };
  return port;
}

}  // namespace

// The table is built on the first call, and later calls return the same object. An entry replaced
// through the reference stays replaced for all later callers until it is assigned again, as
// facade() does not run twice. Construction is thread-safe; replacing entries while others call
// them is not.
CatalogPort& catalog() {
  static CatalogPort port = facade();
  return port;
}

}  // namespace InstallHelperPrivate
