// Upgrades: an installed product or component replaced by the latest or a
// requested version through a silent installation, and the automatic run
// over every product whose latest release is marked for critical updates.
// The outcome is judged only by what the installed records say afterwards.
#include <algorithm>
#include <cctype>
#include <list>
#include <map>
#include <string>

#include "common/log_helper.h"
#include "common/utils.h"
#include "common/version.h"
#include "install/catalog_port.h"
#include "install/install_helper.h"
#include "install/install_private.h"
#include "telemetry/telematics_helper.h"

using namespace InstallHelperPrivate;

namespace {

constexpr int STATUS_FAILED = 1;
// Returned to the caller for an unknown name, and also the answer by which the catalog reports an
// unknown component.
constexpr int STATUS_NO_SUCH_NAME = 4;
const char* const NO_SUCH_NAME = "Please enter a valid product or component name";

// Equal versions are not older. Both the check before an upgrade and the verdict after it rest on
// this.
bool isOlder(const std::string& installed, const std::string& target) {
  return Utils::Version(installed) < Utils::Version(target);
}

// After the installation: 0 when the records show the target or newer.
int judge(const std::string& name, int query, const InstalledState& after, const std::string& latest,
          const std::string& target, bool versionRequested, const std::string& latestMessage) {
  LogHelper::logInfo("Latest Version: " + latest + "\tInstalledVersion: " + after.version);
  // All three must hold: the records could be read, the name is installed, and its version has
  // reached the target. With target 1.2, an installed 1.2 or 1.3 passes and 1.1 fails.
  if (query == 0 && after.found && !isOlder(after.version, target)) {
    LogHelper::logInfo(versionRequested ? "Upgraded " + name + " to version : " + after.version
                                        : latestMessage + after.version,
                       true);
    return 0;
  }
  LogHelper::logInfo("Upgrade failed!", true);
  return STATUS_FAILED;
}

// The product's latest package, when it is marked for automatic critical
// updates.
bool autoUpgradable(const std::string& productId, const std::string& latest) {
  std::list<Tamb::cPackageDetails> packages;
  if (catalog().productPackages(productId, packages, "", "") != 0) return false;
  // The version text must match exactly, while the update level is compared without regard to
  // case. A failed query or a latest version missing from the list means no automatic upgrade.
  const auto found = std::find_if(packages.begin(), packages.end(),
                                  [&](const Tamb::cPackageDetails& p) { return p.version == latest; });
  return found != packages.end() && found->isAutoUpdateEnabled && Utils::toLower(found->updateLevel) == "critical";
}

}  // namespace

// A name without a product identifier is tried as a component, so a name unknown to both ends in
// UpgradeComponent with status 4.
int InstallHelper::UpgradeTool(std::string name, std::string version) {
  if (catalog().getProductID(name).empty()) return UpgradeComponent(name, version);
  return UpgradeProduct(name, version);
}

int InstallHelper::UpgradeProduct(std::string name, std::string version) {
  const std::string productId = catalog().getProductID(name);
  std::string latest;
  // Each return below goes through finish, so each outcome leaves one telemetry event. latest is
  // captured by reference: the event carries the value at the time of the call, which is empty for
  // an unknown name.
  const auto finish = [&](int result) {
    (void)TelematicsHelper::LogEvent("EVT_INSTALL", name, productId, result == 0, latest);
    return result;
  };
  if (productId.empty()) {
    LogHelper::logInfo(NO_SUCH_NAME, true);
    return finish(STATUS_NO_SUCH_NAME);
  }
  if (const int status = catalog().latestVersion(productId, "", latest); status != 0) {
    // Keeps whatever a failed query left behind out of the telemetry event.
    latest.clear();
    return finish(status);
  }
  InstalledState state;
  if (const int status = catalog().installedProduct(productId, state); status != 0) return finish(status);
  // Entries in installs stand for several install types of one product. They are tested before
  // found, so such a product gets this message and not the one for a missing product.
  if (!state.installs.empty()) {
    LogHelper::logError("Upgrade not supported for products of multiple install type.", true);
    return finish(STATUS_FAILED);
  }
  if (!state.found) {
    LogHelper::logError("Cannot upgrade as product- '" + name + "' is not installed.", true);
    return finish(STATUS_FAILED);
  }
  const std::string target = version.empty() ? latest : version;
  // No downgrade: with 2.0 installed and 1.5 requested, the call ends here with 0 and nothing is
  // downloaded.
  if (!isOlder(state.version, target)) {
    LogHelper::logInfo("The product- '" + name + "' is already on the " +
                           (version.empty() ? "latest" : "higher") + " version.",
                       true);
    return finish(0);
  }

  // Held from before the download until the records have been read again. installDownloaded takes
  // a CacheLock of its own meanwhile, so the lock has to allow nesting within one process.
  const CacheLock lock;
  if (!lock) return finish(STATUS_FAILED);
  std::string path;
  std::string errorText;
  int status = catalog().downloadPackage(productId, path, errorText, false, target, "", nullptr, false);
  // A download reported as successful still has to leave a usable file before the tool gets it.
  if (status == 0 && !usableDownload(path)) status = STATUS_FAILED;
  if (status != 0) return finish(status);
  LogHelper::logInfo("Upgrading '" + name + "'....", true);
  // The package stays in the cache (the installed records may name it)
  // unless the tool finds it bad: then the next attempt fetches it again.
  if ((status = installDownloaded(path, false, true, false, "", "", false)) != 0) return finish(status);

  // The tool's status alone is not enough: installDownloaded also returns 0 when the tool answers
  // 211, already installed. Reading the records afresh shows which version is really there.
  InstalledState after;
  const int query = catalog().installedProduct(productId, after);
  return finish(judge(name, query, after, latest, target, !version.empty(),
                      "Upgraded '" + name + "' to the latest available version : "));
}

// Follows the same steps as UpgradeProduct but sends no telemetry event itself, so its returns are
// direct.
int InstallHelper::UpgradeComponent(std::string name, std::string version) {
  std::string latest;
  // Any other failure goes on with what the query left.
  if (catalog().latestComponentVersion(name, latest) == STATUS_NO_SUCH_NAME) {
    LogHelper::logInfo(NO_SUCH_NAME, true);
    return STATUS_NO_SUCH_NAME;
  }
  InstalledState state;
  (void)catalog().installedComponent(name, state);
  if (!state.installs.empty()) {
    LogHelper::logInfo("Upgrade for components of multiple install type is not supported yet", true);
    return STATUS_FAILED;
  }
  if (!state.found) {
    LogHelper::logError("Cannot upgrade as component- '" + name + "' is not installed.", true);
    return STATUS_FAILED;
  }
  // A requested version does not depend on latest, so the upgrade can go on even when the query
  // for the latest version failed.
  const std::string target = version.empty() ? latest : version;
  if (!isOlder(state.version, target)) {
    LogHelper::logInfo("The component- '" + name + "' is already on the " + (version.empty() ? "latest" : "higher") +
                           " version.",
                       true);
    return STATUS_FAILED;
  }

  LogHelper::logInfo("Downloading package file for component: " + name + " " + target, true);
  const CacheLock lock;
  if (!lock) return STATUS_FAILED;
  std::string path;
  if (const int status = catalog().downloadComponent(name, path, false, target, ""); status != 0) return status;
  if (!usableDownload(path)) return STATUS_FAILED;
  LogHelper::logInfo("Upgrading '" + name + "' ....", true);
  // The third argument makes the installation silent: no terms prompt and no menus for
  // dependencies or add-ons. The last string arguments are empty, so neither a configuration nor
  // user arguments reach the tool.
  if (const int status = installDownloaded(path, false, true, false, "", "", false); status != 0) return status;

  InstalledState after;
  const int query = catalog().installedComponent(name, after);
  return judge(name, query, after, latest, target, !version.empty(),
               "Upgraded " + name + " to the latest available version : ");
}

// A failed upgrade does not stop the run or change its status; it shows only as a gap between the
// two counts. With three products needing an upgrade and one failing, the log says 3 and 2 and the
// result is 0. Only a failed product list is returned as an error.
int InstallHelper::UpgradeAutoUpgradableProducts() {
  std::map<std::string, std::string> products;
  if (const int status = catalog().productMap(products); status != 0) return status;
  int needing = 0;
  int upgraded = 0;
  for (const auto& [name, productId] : products) {
    InstalledState state;
    // Products that UpgradeProduct would turn down are left out here, so they neither count as
    // needing an upgrade nor log an error.
    if (catalog().installedProduct(productId, state) != 0 || !state.found || !state.installs.empty()) continue;
    std::string latest;
    if (catalog().latestVersion(productId, "", latest) != 0 || !isOlder(state.version, latest)) continue;
    // Asked last, so the package list is fetched only for products that are installed and out of
    // date.
    if (!autoUpgradable(productId, latest)) continue;
    ++needing;
    LogHelper::logInfo("New Version of " + name + " found.", true);
    // Passing latest as the requested version ties the upgrade to the release just found to be
    // critical, even if the catalog moves on in between.
    if (UpgradeProduct(name, latest) == 0) ++upgraded;
  }
  LogHelper::logInfo("Number of products needing upgrade: " + std::to_string(needing), true);
  LogHelper::logInfo("Number of products upgraded: " + std::to_string(upgraded), true);
  return 0;
}
