// The version decisions shared by the install, refresh and download roads.
#include <string>

#include "common/log_helper.h"
#include "common/version.h"
#include "install/catalog_port.h"
#include "install/install_helper.h"
#include "products/catalog_helper.h"

using InstallHelperPrivate::catalog;
using InstallHelperPrivate::InstalledState;

namespace {

// Nothing to install only for a single installation that is not older than
// the wanted version; a failed query counts as not installed.
bool needsInstallation(const std::string& subject, const InstalledState& state, const std::string& wanted) {
  LogHelper::logInfo("Installed version of " + subject + ":" + state.version + ", to be installed:" + wanted);
  if (!state.installs.empty() || !state.found) return true;
  return Utils::Version(state.version) < Utils::Version(wanted);
}

}  // namespace

int InstallHelper::parseCompNameVersion(std::string entry, std::string& name, std::string& version) {
  name.clear();
  version.clear();
  if (entry.empty()) return 1;
  const size_t separator = entry.find("::");
  if (separator == std::string::npos) {
    name = entry;
    return 0;
  }
  name = entry.substr(0, separator);
  version = entry.substr(entry.rfind(':') + 1);
  return 0;
}

// One range rule for the whole program: the catalog's range queries use it
// too. Both ends compare as versions, so a version equal to a bound in value
// lies inside however either is spelled.
bool InstallHelper::isAcceptedVersion(std::string current, std::string minimum, std::string maximum) {
  return CatalogHelper::isAcceptedVersion(current, minimum, maximum);
}

bool InstallHelper::DoesProductNeedInstallation(std::string productId, std::string version) {
  InstalledState state;
  if (catalog().installedProduct(productId, state) != 0) state.found = false;
  return needsInstallation(productId, state, version);
}

bool InstallHelper::DoesComponentNeedInstallation(std::string name, std::string version) {
  InstalledState state;
  if (catalog().installedComponent(name, state) != 0) state.found = false;
  return needsInstallation(name, state, version);
}

int InstallHelper::CheckProductVersion(std::string version, std::string name, bool& available, bool print) {
  if (catalog().productHasVersion(name, available, version) != 0) return 1;
  if (available) return 0;
  LogHelper::logError(name + " Version " + version + " is not available", print);
  return 1;
}

int InstallHelper::CheckComponentVersion(std::string version, std::string name, bool& available, bool /*print*/) {
  if (catalog().componentHasVersion(name, available, version) != 0) {
    LogHelper::logError("Available version of Component Check failed.");
    return 1;
  }
  LogHelper::logInfo("Available version of Component Checked.");
  return 0;
}
