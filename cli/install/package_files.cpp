// One package file already on disk: installation, extraction and removal
// through the installer tool or the native package tools, and the JSON result
// object of the installation roads.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/json.h"
#include "common/temporary_paths.h"
#include "common/log_helper.h"
#include "install/catalog_port.h"
#include "install/install_helper.h"
#include "install/install_private.h"

namespace fs = std::filesystem;

namespace InstallHelperPrivate {
namespace {

constexpr int STATUS_FAILED = 1;
constexpr int TOOL_BAD_FILE = 3;
constexpr int TOOL_ALREADY_INSTALLED = 211;

bool pathExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(path, error);
}

int run(std::vector<std::string> argv) { return runEchoed(std::move(argv)); }

// A name as Debian allows it; anything else (blanks, shell characters, a
// leading "-") is refused before it reaches apt.
bool isDebianPackageName(const std::string& name) {
  static const std::regex pattern("^[a-z0-9][a-z0-9+.-]+$");
  return std::regex_match(name, pattern);
}

int installFile(const std::string& file, bool force, bool silent, bool json, std::string config,
                const std::string& userArgs, bool extract, bool downloaded) {
  const std::string verb = extract ? EXTARCTCMD : INSTALLCMD;
  // Checked once: what no other user can change now stays so until the
  // tool opens it.
  // A file another user could change is copied once, and the copy is what
  // every pass of the tool reads.
  HandedToTool package, configuration;
  if (!handOn(file, Utils::HANDED_FILE, package, "package")) return STATUS_FAILED;
  const std::string target = package.path();
  if (!handedConfiguration(config, configuration)) return STATUS_FAILED;

  if (json) {
    // The tool keeps a copy of the package in the data home's package folder:
    // no clean-up removes it while the tool writes it and its record.
    const CacheLock lock;
    if (!lock) return STATUS_FAILED;
    const int status = run({InstallHelper::zelPath(), verb, target, "-json"});
    if (toolSucceeded(status)) return 0;
    printResult(status, InstallHelper::resultWord(status), "returnInfo", "[Error installing product]");
    return STATUS_FAILED;
  }

  if (!silent && InstallHelper::showEULA() != 0) {
    std::cout << std::endl;
    LogHelper::logError("Error installing product", true);
    return STATUS_FAILED;
  }
  std::cout << std::endl;

  const std::string extension = extensionOf(file);
  if (extension == ".deb") {
    std::vector<std::string> argv = {"sudo", "apt", "install", target, "-y"};
    if (force) argv.insert(argv.end(), {"--allow-downgrades", "--reinstall"});
    if (run(argv) != 0) {
      LogHelper::logError("Failed to install Package " + file, true);
      return STATUS_FAILED;
    }
    LogHelper::logInfo("Installation of Package " + file + " was successful.", true);
    return 0;
  }
  if (extension == ".pkg") {
    if (run({"sudo", "installer", "-pkg", target, "-target", "/"}) != 0) {
      LogHelper::logError("Failed to install Package " + file, true);
      return STATUS_FAILED;
    }
    return 0;
  }

  std::error_code error;
  if (!silent && (config.empty() || (pathExists(config) && !fs::is_directory(config, error)))) {
    // The add-on pass reads what the dependency pass wrote; that file of
    // this run's own goes once the add-on pass has written its successor.
    // Until then it is one of the run's temporary files, which an ending
    // signal at the add-on pass's menus removes too.
    const std::string given = config;
    bool failed = InstallHelper::getInstallConfig(target, PACKAGE_DEPENDENCIES, config) != 0;
    Utils::TemporaryPath intermediate;
    if (config != given) (void)intermediate.hold(config, Utils::TemporaryPath::Kind::File);
    failed = failed || InstallHelper::getInstallConfig(target, PACKAGE_ADDONS, config) != 0;
    if (!failed && intermediate && config == intermediate.path()) intermediate.keep();
    intermediate.remove();
    if (failed) {
      if (downloaded) (void)InstallHelper::RemoveCorruptFiles(file);
      LogHelper::logError("Installation failed", true);
      return STATUS_FAILED;
    }
  }
  std::vector<std::string> argv = {InstallHelper::zelPath(), verb, target};
  if (!config.empty()) argv.insert(argv.end(), {"-config", absolutePath(config)});
  if (!userArgs.empty()) argv.insert(argv.end(), {"-userargs", userArgs});
  if (silent) argv.push_back("-Silent");
  if (force) argv.push_back("-force");
  // Only now, once the user has answered: see the JSON road above.
  const CacheLock lock;
  if (!lock) return STATUS_FAILED;
  const int status = run(argv);
  if (toolSucceeded(status)) return 0;
  // A bad download is removed so that the next attempt fetches it again; a
  // file the user named stays where it is.
  if (status == TOOL_BAD_FILE && downloaded) (void)InstallHelper::RemoveCorruptFiles(file);
  LogHelper::logError("Installation failed with " + InstallHelper::resultWord(status), true);
  return STATUS_FAILED;
}

Json::Value resultObject(Json::Value code, const std::string& word, const std::string& infoMember,
                         const std::string& info) {
  std::string logPath;
  LogHelper::getLogFilePath(logPath);
  return Json::Value(Json::Object{
      {"returnCode", std::move(code)},
      {"returnMessage", word},
      {"logPath", logPath},
      {"returnInfo", Json::Value(Json::Object{{infoMember, info}, {"commands", "[]"}})},
  });
}

}  // namespace

bool toolSucceeded(int status) { return status == 0 || status == TOOL_ALREADY_INSTALLED; }

std::string extensionOf(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

int runEchoed(std::vector<std::string> argv) {
  std::string ignored;
  return InstallHelper::executeShellCommand(std::move(argv), true, ignored);
}

std::string absolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.string();
}

int installDownloaded(const std::string& file, bool force, bool silent, bool json, const std::string& config,
                      const std::string& userArgs, bool extract) {
  return installFile(file, force, silent, json, config, userArgs, extract, true);
}

void printResult(int toolCode, const std::string& word, const std::string& infoMember, const std::string& info) {
  catalog().printJson(resultObject(Json::Value(toolCode), word, infoMember, info));
}

void printResult(const std::string& code, const std::string& word, const std::string& infoMember,
                 const std::string& info) {
  catalog().printJson(resultObject(Json::Value(code), word, infoMember, info));
}

}  // namespace InstallHelperPrivate

using namespace InstallHelperPrivate;

int InstallHelper::installPackage(std::string file, bool force, bool silent, bool json, std::string config,
                                  std::string userArgs, bool extract) {
  return installFile(file, force, silent, json, std::move(config), userArgs, extract, false);
}

int InstallHelper::InstallPackageWithoutUAC(std::string file) {
  return installPackage(std::move(file), false, true, false, "", "", false);
}

int InstallHelper::uninstallPackage(std::string file, std::string config, bool json) {
  HandedToTool package;
  const std::string& target = package.path();
  if (json) {
    // As the removal of an installed product in JSON mode: the tool's own
    // JSON output is the report, and nothing else reaches standard output.
    if (!handOn(file, Utils::HANDED_FILE, package, "package")) return STATUS_FAILED;
    const CacheLock lock;
    if (!lock) return STATUS_FAILED;
    const int status = run({zelPath(), UNINSTALLCMD, target, "-json"});
    if (toolSucceeded(status)) return 0;
    LogHelper::sayError("Uninstallation failed with " + resultWord(status));
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Uninstalling ....", true);
  if (!handOn(file, Utils::HANDED_FILE, package, "package")) return STATUS_FAILED;
  const std::string extension = extensionOf(file);

  if (extension == ".deb") {
    std::string name;
    (void)executeShellCommand({"dpkg-deb", "-f", target, "Package"}, false, name);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!isDebianPackageName(name) || run({"sudo", "apt", "remove", "-y", name}) != 0) {
      LogHelper::logError("Uninstallation of " + name + " failed ", true);
      return STATUS_FAILED;
    }
    LogHelper::logInfo("Uninstallation of " + name + " was successful ", true);
    int status = run({"sudo", "apt", "clean"});
    if (status == 0) status = run({"sudo", "apt", "autoremove"});
    if (status != 0) {
      LogHelper::logError(
          "Post uninstall clean up was unsuccessful, please run `sudo apt clean && sudo apt autoremove` manually "
          "if required.",
          true);
      return STATUS_FAILED;
    }
    LogHelper::logInfo("Post uninstall clean up was successful.", true);
    return 0;
  }
  if (extension == ".rpm") {
    if (run({"sudo", "rpm", "-e", "--file", target}) != 0) {
      LogHelper::logError("Uninstallation of " + file + " failed ", true);
      return STATUS_FAILED;
    }
    return 0;
  }
  HandedToTool configuration;
  if (!handedConfiguration(config, configuration)) return STATUS_FAILED;
  std::vector<std::string> argv = {zelPath(), UNINSTALLCMD, target};
  if (!config.empty()) argv.insert(argv.end(), {"-config", absolutePath(config)});
  argv.push_back("-force");
  // The tool removes the package's copy and record: not while a clean-up
  // decides which packages the records still name.
  const CacheLock lock;
  if (!lock) return STATUS_FAILED;
  const int status = run(argv);
  if (!toolSucceeded(status)) {
    LogHelper::logError("Uninstallation failed with " + resultWord(status), true);
    return STATUS_FAILED;
  }
  return 0;
}

bool InstallHelper::isInputZELFile(std::string path) { return pathExists(path) && extensionOf(path) == ".zel"; }

bool InstallHelper::isInstallerFile(std::string path) {
  if (!pathExists(path)) return false;
  const std::string extension = extensionOf(path);
  return extension == ".exe" || extension == ".deb" || extension == ".pkg";
}

int InstallHelper::RemoveCorruptFiles(std::string path) {
  if (!pathExists(path)) return STATUS_FAILED;
  std::error_code error;
  return fs::remove(path, error) ? 0 : STATUS_FAILED;
}
