// Offline installations and downloads: the installer tool fetches products,
// suites or the contents of a bundle file into a folder on a connected
// machine, and installs from such a folder or a ".zelz" bundle on the target
// machine. The program only checks its inputs and builds the command lines.
#include <filesystem>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "install/catalog_port.h"
#include "install/install_helper.h"
#include "install/install_private.h"

namespace fs = std::filesystem;
using namespace InstallHelperPrivate;

namespace {

constexpr int STATUS_FAILED = 1;
const char* const NO_BUNDLE_FILE = "Expected a product bundle file path.";

bool pathExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(path, error);
}

// Appends flag and value when the value is not empty.
void addValue(std::vector<std::string>& argv, const char* flag, const std::string& value) {
  if (!value.empty()) argv.insert(argv.end(), {flag, value});
}

void addFlag(std::vector<std::string>& argv, const char* flag, bool set) {
  if (set) argv.push_back(flag);
}

// A script must not read a failed fetch or install as success: 0 only when
// the tool reported success. A failure is said on standard error with the
// tool's word for it (what the tool printed stays as it was).
int statusOf(int toolStatus, bool installing, const std::string& what) {
  if (toolStatus == 0 || (installing && toolSucceeded(toolStatus))) return 0;
  LogHelper::sayError(what + " failed with " + InstallHelper::resultWord(toolStatus));
  return STATUS_FAILED;
}

}  // namespace

int InstallHelper::InstallOffline(std::string name, std::string installDir, bool all, bool force, bool silent,
                                  std::string version, std::string branch, std::string config, std::string userArgs,
                                  bool extract) {
  if (!pathExists(installDir)) {
    LogHelper::logError("Install directory doesnot exists ", true);
    return STATUS_FAILED;
  }
  std::vector<std::string> argv;
  const bool bundle = extensionOf(installDir) == ".zelz";
  // A bundle file another user could change is copied; an offline folder
  // is handed on only when no other user can change it.
  HandedToTool handed, configuration;
  if (!handOn(installDir, bundle ? Utils::HANDED_FILE : Utils::HANDED_FOLDER, handed, "package")) return STATUS_FAILED;
  const std::string source = handed.path();
  if (!handedConfiguration(config, configuration)) return STATUS_FAILED;
  if (bundle) {
    // A bundle names its own products; it is always installed.
    argv = {zelPath(), INSTALLCMD, source};
  } else {
    argv = {zelPath(), extract ? EXTARCTCMD : INSTALLCMD, name, "-installdir", source};
    addFlag(argv, "-all", all);
  }
  addValue(argv, "-config", absolutePath(config));
  addValue(argv, "-userargs", userArgs);
  addFlag(argv, "-Silent", silent);
  addFlag(argv, "-force", force);
  addValue(argv, "-version", version);
  addValue(argv, "-branch", branch);
  const int status = runEchoed(argv);
  if (!toolSucceeded(status)) {
    LogHelper::logError("Installation failed", true);
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Successfully Installed");
  return 0;
}

int InstallHelper::DownloadOffline(std::string name, std::string outputDir, std::string version, std::string branch,
                                   bool recursive) {
  if (!version.empty()) {
    bool found = false;
    if (const int status = CheckProductVersion(version, name, found, true); status != 0) return status;
  }
  const std::string productId = catalog().getProductID(name);
  if (productId.empty()) {
    // A suite is only checked for; the tool resolves the name itself.
    std::string suiteId;
    if (catalog().suiteIdFromName(name, suiteId) != 0 || suiteId.empty()) {
      LogHelper::logError("Please enter a valid product or product suite name", true);
      return STATUS_FAILED;
    }
  } else {
    if (catalog().verifyProductRelease(productId) != 0) {
      LogHelper::logInfo("Product is not available", true);
      return STATUS_FAILED;
    }
    // Brings the product's record into the local catalog when it is missing.
    Json::Value product;
    (void)catalog().productJson(productId, product);
  }
  // The tool writes there as root: a folder no other user can change, or
  // one made now.
  HandedToTool output;
  if (!handOn(outputDir, Utils::HANDED_OUTPUT_FOLDER, output, "output folder", false)) return STATUS_FAILED;
  std::vector<std::string> argv = {zelPath(), "fetch", name, "-outputdir", output.path()};
  addFlag(argv, "-recursive", recursive);
  addValue(argv, "-version", version);
  addValue(argv, "-branch", branch);
  return statusOf(runEchoed(argv), false, "Offline download of " + name);
}

int InstallHelper::DownloadOfflineBundles(std::string bundle, std::string outputDir, bool recursive) {
  std::error_code error;
  if (!pathExists(bundle) || fs::is_directory(bundle, error)) {
    LogHelper::logError(NO_BUNDLE_FILE, true);
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Offline download for Bundle File.");
  HandedToTool handed, output;
  if (!handOn(bundle, Utils::HANDED_FILE, handed, "package")) return STATUS_FAILED;
  if (!handOn(outputDir, Utils::HANDED_OUTPUT_FOLDER, output, "output folder", false)) return STATUS_FAILED;
  std::vector<std::string> argv = {zelPath(), "fetchbundle", handed.path(), "-outputdir", output.path()};
  addFlag(argv, "-recursive", recursive);
  return statusOf(runEchoed(argv), false, "Offline download for the bundle " + bundle);
}

int InstallHelper::InstallBundle(std::string bundle, bool force) {
  if (!pathExists(bundle)) {
    LogHelper::logError(NO_BUNDLE_FILE, true);
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Installation for Bundle File.");
  HandedToTool handed;
  if (!handOn(bundle, Utils::HANDED_FILE_OR_FOLDER, handed, "package")) return STATUS_FAILED;
  std::vector<std::string> argv = {zelPath(), "installbundle", handed.path()};
  addFlag(argv, "-force", force);
  return statusOf(runEchoed(argv), true, "Installation of the bundle " + bundle);
}
