// The installation commands for a product or component named by the user:
// install and extract, uninstall and refresh of what is installed, and
// downloads of packages and release notes into the installer cache.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <vorpak/deployment_settings.h>

#include "common/utils.h"
#include "common/constants.h"
#include "common/log_helper.h"
#include "common/version.h"
#include "install/catalog_port.h"
#include "install/install_helper.h"
#include "install/install_private.h"
#include "telemetry/telematics_helper.h"

using namespace InstallHelperPrivate;

namespace {

constexpr int STATUS_FAILED = 1;
// The catalog's answer for a component name it does not know. installProduct returns it unchanged,
// so an unknown name ends with 4 and not with 1.
constexpr int STATUS_NO_SUCH_NAME = 4;
const char* const BOTH_VERSION_AND_BRANCH = "Both version and branch have been provided,proceeding with branch only.";
const char* const ALREADY_INSTALLED = "A higher/identical version of the tool is already installed.";

// A version the user named that no installation of the name has: nothing is
// run, and the caller looks no further.
int refuseVersion(const std::string& version, bool& settled) {
  LogHelper::logError("Version " + version + " is not installed", true);
  // uninstallProduct and refreshProduct read this flag and then skip their second pass, which
  // would look the same name up as a component.
  settled = true;
  return STATUS_FAILED;
}

void removeDownload(const std::string& path) {
  std::error_code error;
  // The overload with an error_code does not throw, and the error is dropped: a file that is
  // already gone or cannot be deleted does not change the command's result.
  std::filesystem::remove(path, error);
}

// Installs a downloaded package and removes it afterwards, whatever the
// result. The caller holds the cache lock. A road that asks the user (the
// terms, the add-ons) first takes its package out of the cache and lets go
// of the lock, so that no other run waits for this user's answers.
int installAndRemove(CacheLock& lock, const std::string& path, bool force, bool silent, bool json,
                     const std::string& config, const std::string& userArgs, bool extract) {
  if (!silent && !json) {
    PackageCache::ClaimedPackage claimed;
    // The claim has to succeed before the lock is released. From then on another run may work in
    // the cache, while this one goes on with the claimed path.
    if (!claimed.claim(path)) return STATUS_FAILED;
    lock.release();
    return installDownloaded(claimed.path(), force, silent, json, config, userArgs, extract);
  }
  // In silent or JSON mode nothing is asked, so the caller's lock stays held until the tool has
  // finished and the file is removed.
  const int result = installDownloaded(path, force, silent, json, config, userArgs, extract);
  removeDownload(path);
  return result;
}

// The requested version of a product or component exists in the catalog:
// 0, or the status to end with.
int checkRequestedVersion(const std::string& name, const std::string& productId, const std::string& version,
                          bool& found) {
  found = false;
  if (productId.empty()) {
    std::string componentId;
    // For a component the name is checked first, and an unknown one ends with the lookup's status.
    // The results of both version checks are dropped: found alone carries the answer, and the
    // caller words the error.
    if (const int status = catalog().getComponentID(name, componentId); status != 0) return status;
    (void)InstallHelper::CheckComponentVersion(version, name, found, true);
  } else {
    (void)InstallHelper::CheckProductVersion(version, name, found, true);
  }
  return 0;
}

std::string latestOrEmpty(const std::string& productId, const std::string& branch, const char* logText) {
  std::string latest;
  // A failed lookup gives an empty text and no log line. The value goes into the telemetry event
  // only, so it has no effect on the command's result.
  if (catalog().latestVersion(productId, branch, latest) != 0) return "";
  LogHelper::logInfo(logText);
  return latest;
}

}  // namespace

// The order is: type checks, the requested version, then the component or the product road. The
// component road returns inside its own block. The product road, once the release is verified,
// runs down to one telemetry event, whatever the installed state, the download or the tool gave.
int InstallHelper::installProduct(std::string name, bool force, bool silent, bool json, std::string config,
                                  std::string userArgs, std::string version, std::string branch, bool extract) {
  const std::string productId = catalog().getProductID(name);
  // Follows the command as the user gave it, since the type check below may still turn extract
  // round.
  const std::string event = extract ? "EVT_EXTRACT" : "EVT_INSTALL";
  const bool print = !json;

  if (!version.empty() && !branch.empty()) {
    LogHelper::logInfo(BOTH_VERSION_AND_BRANCH, true);
    // With the version cleared, the check of a requested version is skipped, and for a product the
    // latest version of the branch is looked up further down.
    version.clear();
  }
  bool isZip = false;
  if (catalog().checkZipType(name, isZip) == 0 && isZip) {
    LogHelper::logError("Zip type products can't be installed or extracted", true);
    return STATUS_FAILED;
  }
  bool extractOnly = false;
  if (catalog().checkExtractType(name, version, extractOnly) == 0) {
    // The catalog's type overrules the command: extract is set to match it. When the type lookup
    // fails, the user's choice stands.
    if (extractOnly && !extract) {
      LogHelper::logWarn("Install can't be used for ExtractOnly Type products, proceeding with extract command instead.",
                         true);
      extract = true;
    } else if (!extractOnly && extract) {
      LogHelper::logWarn("Extract can't be used for Install Type products, proceeding with install command instead.",
                         true);
      extract = false;
    }
  }
  if (!version.empty()) {
    bool found = false;
    if (const int status = checkRequestedVersion(name, productId, version, found); status != 0) return status;
    if (!found) {
      // With --json standard output stays empty: the reason goes to standard error.
      print ? LogHelper::logError("Version " + version + " is not available", true)
            : LogHelper::sayError("Version " + version + " is not available");
      return STATUS_FAILED;
    }
  }
  // With force or a configuration the installed state is not looked at, so the tool runs even for
  // a version that is already there.
  const bool testInstalled = !force && config.empty();

  if (productId.empty()) {
    // Fills version with the latest one when none was asked for. Only the no-such-name status ends
    // the command here; after another failure the download is still tried.
    if (version.empty() && catalog().latestComponentVersion(name, version) == STATUS_NO_SUCH_NAME) {
      print ? LogHelper::logError("Please enter a valid product or component name", true)
            : LogHelper::sayError("Please enter a valid product or component name");
      return STATUS_NO_SUCH_NAME;
    }
    if (testInstalled && !DoesComponentNeedInstallation(name, version)) {
      LogHelper::logInfo(ALREADY_INSTALLED, print);
      if (json)
        printResult("211", "AlreadyInstalled", "returnInfo",
                    "[Component " + name + " v" + version + " is already installed]");
      return 0;
    }
    if (!json) LogHelper::logInfo("Downloading package file for component: " + name + " " + version, true);
    // Taken before the download and handed on to installAndRemove, so the file is covered from its
    // download until it is claimed or removed.
    CacheLock lock;
    if (!lock) return STATUS_FAILED;
    std::string path;
    if (const int status = catalog().downloadComponent(name, path, force, version, branch); status != 0)
      return status;
    if (!usableDownload(path)) return STATUS_FAILED;
    return installAndRemove(lock, path, force, silent, json, config, userArgs, extract);
  }

  if (catalog().verifyProductRelease(productId) != 0) {
    LogHelper::logInfo("Product is not available", print);
    if (json) printResult("214", "Unknown", "messages", "[Unknown product/component: '" + name + "']");
    return STATUS_FAILED;
  }
  // A failed lookup is no error: the installation test and the download then get an empty version.
  if (version.empty() && catalog().latestVersion(productId, branch, version) != 0) version.clear();

  // Stays 0 when the product is already installed, which counts as success in the event too.
  int result = 0;
  if (testInstalled && !DoesProductNeedInstallation(productId, version)) {
    LogHelper::logInfo(ALREADY_INSTALLED, print);
    if (json)
      printResult("211", "AlreadyInstalled", "returnInfo",
                  "[Component " + name + " v" + version + " is already installed]");
  } else {
    CacheLock lock;
    std::string path;
    std::string errorText;
    // Without the lock nothing is downloaded, and the failure is reported in the same way as a
    // failed download. A status from the catalog is passed on: 7 from the download ends the
    // command with 7.
    int status = lock ? catalog().downloadPackage(productId, path, errorText, force, version, branch, nullptr, json)
                      : STATUS_FAILED;
    if (status == 0 && !usableDownload(path)) status = STATUS_FAILED;
    if (status != 0) {
      const std::string failed = "Failed downloading latest package of " + name;
      LogHelper::logError(failed, print);
      if (json) printResult("198", errorText, "returnInfo", "[ " + failed + "]");
      result = status;
    } else {
      result = installAndRemove(lock, path, force, silent, json, config, userArgs, extract);
    }
  }
  const std::string latest = latestOrEmpty(productId, branch, "Getting Latest version");
  (void)TelematicsHelper::LogEvent(event, name, productId, result == 0, latest);
  return result;
}

// Goes straight to the download. Unlike installProduct it checks no type, no catalog version and
// no installed state, so the tool also runs for a version that is already there.
int InstallHelper::installComponent(std::string name, bool force, bool silent, bool json, std::string config,
                                    std::string userArgs, std::string version, std::string branch, bool extract) {
  LogHelper::logInfo("Downloading package file for component: " + name + " " + version, true);
  CacheLock lock;
  if (!lock) return STATUS_FAILED;
  std::string path;
  if (const int status = catalog().downloadComponent(name, path, force, version, branch); status != 0)
    return status;
  if (!usableDownload(path)) return STATUS_FAILED;
  return installAndRemove(lock, path, force, silent, json, config, userArgs, extract);
}

// Takes the name as a product first and as a component second. The second pass runs only if the
// first one failed and left settled false, as happens for a component's name, which has no product
// id.
int InstallHelper::uninstallProduct(std::string name, bool json, std::string version) {
  if (!version.empty()) {
    bool found = false;
    if (const int status = CheckProductVersion(version, name, found, true); status != 0) return status;
  }
  bool settled = false;
  if (handleInstalled(name, UNINSTALLCMD, version, false, json, settled) == 0) return 0;
  if (settled) return STATUS_FAILED;
  return handleInstalledProduct(name, UNINSTALLCMD, version, true, json);
}

int InstallHelper::refreshProduct(std::string name, std::string version) {
  if (!version.empty()) {
    bool found = false;
    if (const int status = CheckProductVersion(version, name, found, true); status != 0) return status;
  }
  bool settled = false;
  // The same two passes as in uninstallProduct; the install verb makes handleInstalled run the
  // package of the installation again.
  if (handleInstalled(name, INSTALLCMD, version, false, false, settled) == 0) return 0;
  if (settled) return STATUS_FAILED;
  return handleInstalledProduct(name, INSTALLCMD, version, true, false);
}

int InstallHelper::handleInstalledProduct(std::string name, std::string verb, std::string version, bool asComponent,
                                          bool json) {
  bool settled = false;
  return handleInstalled(name, verb, version, asComponent, json, settled);
}

// Finds the installation, settles which one is meant, makes sure its package file is there and
// runs the tool on it. settled tells the caller that a failure is final: it starts false and turns
// true for a name with a product id, for a version that is not installed, and just before the tool
// runs.
int InstallHelper::handleInstalled(const std::string& name, const std::string& verb, std::string version,
                                   bool asComponent, bool json, bool& settled) {
  settled = false;
  const std::string productId = catalog().getProductID(name);
  const bool uninstall = verb == UNINSTALLCMD;
  InstalledState state;
  int status = 0;

  if (asComponent) {
    status = catalog().installedComponent(name, state);
  } else if (productId.empty()) {
    status = catalog().installedCore(name, false, state);
    if (status != 0 || !state.found) {
      // Not a product: the caller's second pass takes the name as a component.
      InstalledState other;
      // This lookup only decides about the message; the result is a failure either way. A name
      // known as a component gets no error text, because the second pass will handle it.
      if (catalog().installedComponent(name, other) != 0)
        LogHelper::logError("Product is not installed or " + name + " is not a valid product name", true);
      return STATUS_FAILED;
    }
  } else {
    // A product's outcome is final: taken as a component again, its name
    // would only fail a second time, with a second event.
    settled = true;
    status = catalog().installedProduct(productId, state);
    if (status != 0) {
      // The core component's record may still tell; when it does not, the
      // failed lookup stands: a record that cannot be read is no proof that
      // nothing is installed.
      InstalledState core;
      if (catalog().installedCore(name, false, core) == 0 && core.found) {
        state = core;
        status = 0;
      }
    }
    // Only the removal is refused; a refresh of the same product goes on. The command ends with 0,
    // without a tool run or an event.
    if (uninstall && productId == VORPAK3ProductID) {
      LogHelper::logInfo("Tarvelin Package Manager 3 cannot be uninstalled", true);
      return 0;
    }
    if (uninstall && productId == WSCProductID) {
      LogHelper::logInfo("Tarvelin Software Center cannot be uninstalled", true);
      return 0;
    }
  }

  // Kept apart from version, which is overwritten below, so each event from finish carries the
  // version on record.
  const std::string installedVersion = state.version;
  // Hands the result through and logs the event on the way, so a return without finish leaves no
  // event. In the component pass the product id is sent empty.
  const auto finish = [&](int result) {
    (void)TelematicsHelper::LogEvent(uninstall ? "EVT_UNINSTALL" : "EVT_REFRESH", name,
                                     asComponent ? std::string() : productId, result == 0, installedVersion);
    return result;
  };
  if (status != 0) {
    // The record that could not be read is named in the log.
    const std::string text = "Error occured while handling installed product";
    if (json) LogHelper::sayError(text);
    else LogHelper::logError(text, true);
    return finish(status);
  }
  // Nothing to act on counts as success, and the 0 also keeps the callers from starting their
  // second pass.
  if (!state.found) {
    LogHelper::logInfo("Product is not installed", true);
    return finish(0);
  }

  std::string packageFile = state.packageFile;
  std::string location;
  if (!state.installs.empty()) {
    const size_t count = state.installs.size();
    // A single installation is taken without asking. The list appears only for two or more
    // installations when no version was named.
    size_t choice = 1;
    if (count > 1 && version.empty()) {
      for (size_t i = 0; i < count; ++i)
        std::cout << "    (" << i + 1 << ") " << Utils::printable(state.installs[i].version) << " : "
                  << Utils::printable(state.installs[i].installLocation) << "\n";
      std::cout << "Select the version to " << verb << "[1-" << count << "] : " << std::endl;
      choice = readChoice();
    }
    if (version.empty()) {
      // choice counts from 1 and comes from the user, so it is checked before it becomes an index:
      // with two installations 2 reads installs[1], while 0 and 3 end the command.
      if (choice < 1 || choice > count) return STATUS_FAILED;
      const Installation& chosen = state.installs[choice - 1];
      version = chosen.version;
      packageFile = chosen.packageFile;
      location = chosen.installLocation;
      LogHelper::logInfo("Selected: " + version + " : " + packageFile + " : " + location);
    } else {
      bool matched = false;
      for (const Installation& entry : state.installs) {
        if (!(Utils::Version(entry.version) == Utils::Version(version))) continue;
        packageFile = entry.packageFile;
        location = entry.installLocation;
        matched = true;
      }
      // The version the user named, or nothing: never another installation.
      if (!matched) return refuseVersion(version, settled);
    }
  } else if (!version.empty() && !(Utils::Version(version) == Utils::Version(state.version))) {
    return refuseVersion(version, settled);
  }
  // The installed version of the installation at hand.
  if (version.empty()) version = state.version;
  LogHelper::logDebug("Installed file location = " + packageFile);

  // The package file, found or downloaded here, stays in place until the
  // tool is done with it: no clean-up or other run removes it meanwhile.
  const CacheLock lock;
  if (!lock) return finish(STATUS_FAILED);
  bool downloaded = false;
  std::error_code error;
  // An empty path and a missing file both lead to a fresh download. If the check itself fails,
  // exists returns false instead of throwing, and the file counts as missing.
  if (packageFile.empty() || !std::filesystem::exists(packageFile, error)) {
    LogHelper::logError("Failed to find product installation");
    std::string path;
    std::string errorText;
    int download = 0;
    const bool legacy = productId == VORPAKProductID;
    const std::string distribution = legacy ? distributionType() : std::string();
    // Always forced, without a branch and with the version of the installation. Only the older
    // package manager's product passes a distribution; for other names the pointer is null.
    download = catalog().downloadPackage(productId, path, errorText, true, version, "", legacy ? &distribution : nullptr,
                                         false);
    if (download != 0 || !usableDownload(path)) return finish(STATUS_FAILED);
    if (legacy) {
      // The older package manager's record of its own component would make
      // the tool refuse the reinstall; it goes only now that the package is
      // in hand, and the tool writes it again.
      const std::string record = catalog().installedRecordPath(Settings::LEGACY_COMPONENT_ID);
      // A record that is already absent is fine. After another failure the tool will not run, so
      // the fresh download is removed here.
      if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
        LogHelper::logError("Cannot remove " + record + ": " + std::strerror(errno), true);
        removeDownload(path);
        return finish(STATUS_FAILED);
      }
    }
    packageFile = path;
    // Picks the install call below and limits the removal to this run's own download; the package
    // file of an installation is never deleted here.
    downloaded = true;
  }

  // The installation at hand was acted on: its outcome stands, and no
  // second pass takes the name for something else.
  settled = true;
  int result = 0;
  if (!uninstall) {
    LogHelper::logInfo("Refreshing ....", true);
    // A refresh is an install with force and silent set, with the location passed in the place of
    // the configuration.
    result = downloaded ? installDownloaded(packageFile, true, true, false, location, "", false)
                        : installPackage(packageFile, true, true, false, location, "", false);
  } else {
    result = uninstallPackage(packageFile, location, json);
  }
  if (downloaded) removeDownload(packageFile);
  return finish(result);
}

// Downloads without installing: the file stays where the catalog put it, and its path is printed.
// Name and version are checked before the lock is taken, and the event is logged on the product
// road only.
int InstallHelper::downloadProduct(std::string name, std::string version, std::string branch, bool force) {
  const std::string productId = catalog().getProductID(name);
  if (!version.empty() && !branch.empty()) {
    LogHelper::logInfo(BOTH_VERSION_AND_BRANCH, true);
    version.clear();
  }
  if (!version.empty()) {
    bool found = false;
    if (const int status = checkRequestedVersion(name, productId, version, found); status != 0) return status;
    if (!found) {
      LogHelper::logError(name + " Version " + version + " is not available", true);
      return STATUS_FAILED;
    }
  } else if (productId.empty()) {
    std::string componentId;
    if (const int status = catalog().getComponentID(name, componentId); status != 0) return status;
  }

  if (productId.empty()) {
    LogHelper::logInfo("Downloading package file for component: " + name + " " + version, true);
    // Not while another run installs (and then removes) the same file.
    CacheLock lock;
    if (!lock) return STATUS_FAILED;
    std::string path;
    const int status = catalog().downloadComponent(name, path, force, version, branch);
    if (status == 0) LogHelper::logInfo("Downloaded file : " + path, true);
    return status;
  }

  int result = catalog().verifyProductRelease(productId);
  if (result != 0) {
    LogHelper::logInfo("Product is not available", true);
  } else {
    // The lock lives for this block only, so the version lookup and the event below run without
    // it.
    CacheLock lock;
    std::string path;
    std::string errorText;
    if (!lock ||
        catalog().downloadPackage(productId, path, errorText, force, version, branch, nullptr, false) != 0) {
      result = STATUS_FAILED;
    } else {
      LogHelper::logInfo("Downloaded file : " + path, true);
    }
  }
  const std::string latest = latestOrEmpty(productId, branch, "Product is available");
  (void)TelematicsHelper::LogEvent("EVT_DOWNLOAD", name, productId, result == 0, latest);
  return result;
}

int InstallHelper::downloadReleaseNotes(std::string name, std::string version, std::string branch) {
  const std::string productId = catalog().getProductID(name);
  if (!version.empty()) {
    bool found = false;
    if (const int status = CheckProductVersion(version, name, found, true); status != 0) return status;
  } else if (!productId.empty()) {
    // Without a requested version the notes are those of the installed one, else of the latest in
    // the branch. If both lookups fail, the version goes out empty.
    InstalledState state;
    if (catalog().installedProduct(productId, state) == 0 && state.found)
      version = state.version;
    else if (catalog().latestVersion(productId, branch, version) != 0)
      version.clear();
  }
  // Release notes are fetched for products only, so a component's name, which has no product id,
  // ends here.
  if (productId.empty()) {
    LogHelper::logError("Please enter a valid product name", true);
    return STATUS_FAILED;
  }
  std::string path;
  if (catalog().downloadReleaseNotes(productId, path, version, branch) != 0) return STATUS_FAILED;
  LogHelper::logInfo("Downloaded Release Notes : " + path, true);
  return 0;
}
