// The catalog services the installation roads use, as one table of calls.
// The program fills it with the catalog facade (catalog_services.cpp); tests
// put scripted answers in its place.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "catalog/package_details.h"
#include "products/catalog_helper.h"

namespace Json {
class Value;
}

namespace InstallHelperPrivate {

// One installed copy of a product: version, package file, install location,
// install configuration.
using Installation = MultipleInstall;

// What an installed-state lookup gives.
struct InstalledState {
  bool found = false;
  std::string version;
  std::string packageFile;
  std::string installLocation;
  std::vector<Installation> installs;  // several versions side by side, ascending
};

struct CatalogPort {
  std::function<std::string(const std::string& name)> getProductID;
  std::function<void(const Json::Value& value)> printJson;  // indented, level 0, last
  std::function<int(const std::string& name, bool& found, const std::string& version)> productHasVersion;
  std::function<int(const std::string& name, bool& found, const std::string& version)> componentHasVersion;
  std::function<int(const std::string& name, std::string& componentId)> getComponentID;
  std::function<int(const std::string& name, bool& isZip)> checkZipType;
  std::function<int(const std::string& name, const std::string& version, bool& isExtract)> checkExtractType;
  std::function<int(const std::string& productId, const std::string& branch, std::string& version)>
      latestVersion;
  std::function<int(const std::string& name, std::string& version)> latestComponentVersion;
  std::function<int(const std::string& productId)> verifyProductRelease;
  std::function<int(const std::string& name, std::string& path, bool force, const std::string& version,
                    const std::string& branch)>
      downloadComponent;
  // distType: "Debian", "Fedora", "" (any), or nullptr for the plain download.
  std::function<int(const std::string& productId, std::string& path, std::string& errorText, bool force,
                    const std::string& version, const std::string& branch, const std::string* distType, bool json)>
      downloadPackage;
  std::function<int(const std::string& productId, std::string& path, const std::string& version,
                    const std::string& branch)>
      downloadReleaseNotes;
  // By product identifier (with the list of installations).
  std::function<int(const std::string& productId, InstalledState& state)> installedProduct;
  // The record of name + ".Core" (exactly name with exact).
  std::function<int(const std::string& name, bool exact, InstalledState& state)> installedCore;
  // By component name or identifier.
  std::function<int(const std::string& name, InstalledState& state)> installedComponent;
  // Package versions of a component (of a product's core component), within
  // the bounds when given; the catalog record is refreshed first.
  std::function<int(const std::string& name, std::list<Tamb::cPackageDetails>& packages, const std::string& minimum,
                    const std::string& maximum)>
      componentPackages;
  std::function<int(const std::string& productId, std::list<Tamb::cPackageDetails>& packages,
                    const std::string& minimum, const std::string& maximum)>
      productPackages;
  // Lower-case product name -> identifier, for products with a release.
  std::function<int(std::map<std::string, std::string>& products)> productMap;
  // 0 with a non-empty identifier when a product suite has that name.
  std::function<int(const std::string& name, std::string& suiteId)> suiteIdFromName;
  // The product's catalog record, fetched when missing locally.
  std::function<int(const std::string& productId, Json::Value& product)> productJson;
  // Where the installer tool keeps the record of a component (by identifier).
  std::function<std::string(const std::string& componentId)> installedRecordPath;
};

// The table in use; filled by the catalog services at start-up.
CatalogPort& catalog();

}  // namespace InstallHelperPrivate
