#include "app/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/program_options.h"
#include "app/prompts.h"
#include "client/client_startup.h"
#include "common/client_mgmt.h"
#include "common/constants.h"
#include "common/log_helper.h"
#include "install/cache_lock.h"
#include "install/install_helper.h"
#include "install/product_launcher.h"
#include "install/provenance_helper.h"
#include "products/catalog_helper.h"
#include "products/product_helper.h"
#include "telemetry/telematics_helper.h"
#include "web/session_manager.h"
#include "web/tamb_web_client.h"

namespace po = boost::program_options;

namespace App {

std::string CommandContext::text(const char* option) const {
  return has(option) ? vm[option].as<std::string>() : std::string();
}

void NotifyVORPAK3(std::string /*message*/) {}

int NotifiableCommand(int argc, const char** argv) {
  if (argc < 2) return 0;
  const std::string first = argv[1];
  for (const char* command :
       {"--install", "--uninstall", "--extract", "--download-only", "--refresh", "--login", "--logout"}) {
    if (first == command) return 1;
  }
  return 0;
}

namespace {

using Handler = int (*)(const CommandContext&);

struct CommandRow {
  const char* option;
  Handler run;
};

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 3;

// The login check (printed) in front of the commands that need an account:
// 0 when a user is logged in.
int checkLogin() {
  std::string user;
  return SessionManager::checkLogin(true, user);
}

// A login whose input ended before what it asks for stops here, before any
// request.
int loginInputEnded(const char* what, bool tooLong) {
  LogHelper::logError(tooLong ? std::string("Login stopped: the ") + what + " is longer than " +
                                    std::to_string(ENTRY_MAX_BYTES) + " bytes."
                              : std::string("Login stopped: the input ended before a ") + what + " was entered.",
                      true);
  return STATUS_FAILED;
}

int loginCommand(const CommandContext& c) {
  if (SessionManager::checkLock() == 0) {
    LogHelper::logInfo(Tamb::LOCKED_TEXT, true);
    return 0;
  }
  std::string current;
  if (SessionManager::checkLogin(false, current) == 0) {
    SessionManager::sayAlreadyLoggedIn(current);
    return STATUS_FAILED;
  }

  const std::vector<std::string> values = c.vm["login"].as<std::vector<std::string>>();
  const std::string typed = c.argc > 1 ? c.argv[1] : "";
  int r = 0;
  if (c.has("standee")) {
    r = SessionManager::loginWithStandeeCredentials();
  } else if (values.size() == 2) {
    LogHelper::logInfo("Command arguments: " + typed + " " + values[0]);
    r = SessionManager::login(values[0], values[1]);
  } else if (values.size() == 1) {
    LogHelper::logInfo("Command arguments: " + typed + " " + values[0]);
    bool tooLong = false;
    const std::optional<std::string> password = readPassword("Password: ", &tooLong);
    if (!password) return loginInputEnded("password", tooLong);
    r = SessionManager::login(values[0], *password);
  } else if (values.empty()) {
    LogHelper::logInfo("Command arguments: " + typed);
    bool tooLong = false;
    const std::optional<std::string> user = getuser("User: ", &tooLong);
    if (!user) return loginInputEnded("user name", tooLong);
    const std::optional<std::string> password = readPassword("Password: ", &tooLong);
    if (!password) return loginInputEnded("password", tooLong);
    r = SessionManager::login(*user, *password);
  } else {
    std::cout << "ERROR: " << "Please pass username and password" << std::endl;
    return STATUS_USAGE;
  }

  if (r == 0 && !c.has("skip-catalog")) (void)CatalogHelper::refreshAll(false);
  if (r == 0 && !c.has("nogui")) NotifyVORPAK3(VORPAK3_IPC_Login_Msg);
  if (r == 0 && c.has("nogui")) r = InstallHelper::TerminateVORPAK3() == 0 ? 0 : 1;
  return r;
}

int logoutCommand(const CommandContext& c) {
  if (SessionManager::checkLock() == 0) {
    LogHelper::logInfo(Tamb::LOCKED_TEXT, true);
    return 0;
  }
  int r = SessionManager::logout();
  if (!c.has("nogui")) {
    NotifyVORPAK3(VORPAK3_IPC_Logout_Msg);
  } else {
    r = InstallHelper::TerminateVORPAK3() == 0 ? 0 : 1;
  }
  return r;
}

int catalogRefreshCommand(const CommandContext& c) {
  const int r = CatalogHelper::refreshAll(true);
  if (r == 0 && c.has("upgrade") && c.has("auto")) {
    LogHelper::logInfo("Triggering auto upgrade", true);
    (void)InstallHelper::UpgradeAutoUpgradableProducts();
  }
  return r;
}

int provenanceCommand(const CommandContext& c) {
  const auto values = c.vm["provenance-verify"].as<std::vector<std::string>>();
  if (values.size() != 1 && values.size() != 2) {
    std::cout << "Inputs: id and file path" << std::endl;
    return STATUS_FAILED;
  }
  // One value is the file, verified without an identifier.
  if (values.size() == 1) return ProvenanceHelper::VerifyProvenance("", values[0]);
  return ProvenanceHelper::VerifyProvenance(values[0], values[1]);
}

// The web client's reports of the proxy commands, for the log only: the
// command says its one failure line itself.
class LogOnlyCallback : public Tamb::cTambCallback {
 public:
  void error(std::string text) override { LogHelper::logError(text); }
};

int proxyCommand(const CommandContext& c) {
  static LogOnlyCallback logOnly;
  webClient->setCallback(&logOnly);
  if (c.has("set")) return CatalogHelper::setProxyUrl(c.text("set"));
  if (c.has("delete")) return CatalogHelper::deleteProxyUrl();
  LogHelper::sayError("--proxy-settings needs --set <proxy url> or --delete");
  return STATUS_USAGE;
}

int infoCommand(const CommandContext& c) {
  return ProductHelper::showProductInfo(c.text("info"), c.has("components") || c.has("config"), c.has("json"),
                                        c.has("installed"));
}

int installInfoCommand(const CommandContext& c) {
  std::map<std::string, std::string> products;
  return CatalogHelper::showInstalledProductInfo(c.text("install-info"), products, true);
}

// Every step runs, whatever the earlier ones gave. The steps that remove
// packages hold the package cache lock, so that no installation, refresh or
// download loses its package to them.
int cleanupCommand(const CommandContext&) {
  struct Step {
    int (*run)();
    const char* failure;
    bool packages;
  };
  const Step steps[] = {
      {CatalogHelper::cleanupPackages, "Error occured while cleanup packages.", true},
      {CatalogHelper::removeZelCache, "Error occured while removing ZEL cache.", true},
      {CatalogHelper::removeInstallers, "Error occured while removing ZEL Installers.", true},
      {[] { return CatalogHelper::clearLogs(VORPAK_CLI_LOG_PATH); }, "Error occured while removing vorpak cli logs.",
       false},
      {[] { return CatalogHelper::clearLogs(ZEL_LOG_PATH); }, "Error occured while removing vorpak cli logs.", false},
  };
  int status = 0;
  PackageCache::CacheLock lock;  // its failure is printed
  if (!lock) status = STATUS_FAILED;
  for (const Step& step : steps) {
    if (step.packages && !lock) continue;
    if (step.run() == 0) continue;
    LogHelper::sayError(step.failure);
    status = STATUS_FAILED;
  }
  return status;
}

int cleanupPackagesCommand(const CommandContext&) {
  const PackageCache::CacheLock lock;
  if (!lock) return STATUS_FAILED;
  if (CatalogHelper::cleanupPackages() == 0) return 0;
  LogHelper::sayError("Error occured while cleanup packages.");
  return STATUS_FAILED;
}

int downloadCommand(const CommandContext& c) {
  if (checkLogin() != 0) return STATUS_FAILED;
  const std::string product = c.text("download-only");
  if (c.has("output-dir")) {
    if (!InstallHelper::isZELPresent()) return STATUS_FAILED;
    return InstallHelper::DownloadOffline(product, c.text("output-dir"), c.text("version"), c.text("branch"),
                                          c.has("recursive"));
  }
  if (c.has("release-notes")) return InstallHelper::downloadReleaseNotes(product, c.text("version"), c.text("branch"));
  return InstallHelper::downloadProduct(product, c.text("version"), c.text("branch"), c.has("force"));
}

int downloadBundleCommand(const CommandContext& c) {
  if (!c.has("output-dir")) {
    LogHelper::sayError("--download-bundle needs --output-dir <folder>");
    return STATUS_USAGE;
  }
  if (!InstallHelper::isZELPresent()) return STATUS_FAILED;
  return InstallHelper::DownloadOfflineBundles(c.text("download-bundle"), c.text("output-dir"), c.has("recursive"));
}

int uploadTelematicsCommand(const CommandContext&) {
  if (const int r = checkLogin(); r != 0) return r;
  return TelematicsHelper::UploadTelematics(true) == 0 ? 0 : STATUS_FAILED;
}

// install (extract false) and extract: a package file is installed as it is,
// a name through the catalog after the login check.
int installCommand(const CommandContext& c, bool extract) {
  if (!InstallHelper::isZELPresent()) return STATUS_FAILED;
  std::string config = c.text("config");
  if (config.empty() && c.has("path")) config = c.text("path");
  const std::string product = c.text(extract ? "extract" : "install");
  const bool force = c.has("force");
  const bool silent = c.has("silent");
  const bool json = c.has("json");
  if (c.has("install-dir"))
    return InstallHelper::InstallOffline(product, c.text("install-dir"), c.has("all"), force, silent, c.text("version"),
                                         c.text("branch"), config, c.text("userargs"), extract);
  if (InstallHelper::isInputZELFile(product) || (!extract && InstallHelper::isInstallerFile(product)))
    return InstallHelper::installPackage(product, force, silent, json, config, c.text("userargs"), extract);
  if (checkLogin() != 0) return STATUS_FAILED;
  return InstallHelper::installProduct(product, force, silent, json, config, c.text("userargs"), c.text("version"),
                                       c.text("branch"), extract);
}

int uninstallCommand(const CommandContext& c) {
  if (!InstallHelper::isZELPresent()) return STATUS_FAILED;
  const std::string product = c.text("uninstall");
  if (InstallHelper::isInputZELFile(product)) return InstallHelper::uninstallPackage(product, "", c.has("json"));
  return InstallHelper::uninstallProduct(product, c.has("json"), c.text("version"));
}

int refreshCommand(const CommandContext& c) {
  if (!InstallHelper::isZELPresent()) return STATUS_FAILED;
  const std::string product = c.text("refresh");
  if (c.has("install-dir"))
    return InstallHelper::InstallOffline(product, c.text("install-dir"), false, true, true, c.text("version"), "", "",
                                         "", false);
  if (InstallHelper::isInputZELFile(product)) return InstallHelper::installPackage(product, true, false, false, "", "", false);
  if (checkLogin() != 0) return STATUS_FAILED;
  return InstallHelper::refreshProduct(product, c.text("version"));
}

int upgradeCommand(const CommandContext& c) {
  if (!InstallHelper::isZELPresent()) return STATUS_FAILED;
  if (c.has("auto")) return InstallHelper::UpgradeAutoUpgradableProducts();
  if (checkLogin() != 0) return STATUS_FAILED;
  return InstallHelper::UpgradeTool(c.text("upgrade"), c.text("version"));
}

// The order decides which command runs when several are given.
const CommandRow COMMANDS[] = {
    {"login", loginCommand},
    {"check-login", [](const CommandContext&) { return checkLogin(); }},
    {"logout", logoutCommand},
    {"catalog-refresh", catalogRefreshCommand},
    {"product-list", [](const CommandContext&) { return ProductHelper::listProducts(); }},
    {"info", infoCommand},
    {"provenance-verify", provenanceCommand},
    {"proxy-settings", proxyCommand},
    {"download-only", downloadCommand},
    {"download-bundle", downloadBundleCommand},
    {"lock", [](const CommandContext& c) { return SessionManager::lock(c.text("lock")); }},
    {"unlock", [](const CommandContext& c) { return SessionManager::unlock(c.text("unlock")); }},
    {"install-info", installInfoCommand},
    {"start", [](const CommandContext& c) { return ProductLauncher::StartProduct(c.text("start")); }},
    {"install-bundle",
     [](const CommandContext& c) { return InstallHelper::InstallBundle(c.text("install-bundle"), c.has("force")); }},
    {"install", [](const CommandContext& c) { return installCommand(c, false); }},
    {"upgrade", upgradeCommand},
    {"uninstall", uninstallCommand},
    {"refresh", refreshCommand},
    {"extract", [](const CommandContext& c) { return installCommand(c, true); }},
    {"log-product-info", [](const CommandContext&) { return ProductHelper::LogProductInfo(); }},
    {"upload-telematics", uploadTelematicsCommand},
    {"chipset-catalog-refresh", [](const CommandContext&) { return CatalogHelper::refreshChipsetCatalog(); }},
    {"cleanup-packages", cleanupPackagesCommand},
    {"refresh-access-token", [](const CommandContext&) { return SessionManager::refreshAccessToken(); }},
    {"refresh-braskaccess-token", [](const CommandContext&) { return SessionManager::refreshBraskAccessToken(); }},
    {"cleanup", cleanupCommand},
};

// The value of a path option as the command sees it; "" when it names no
// path for this command.
std::string pathValue(const CommandContext& c, const PathOption& row) {
  std::string value;
  if (row.lastValue) {
    const auto values = c.vm[row.option].as<std::vector<std::string>>();
    if (values.empty()) return "";
    value = values.back();
  } else {
    value = c.text(row.option);
  }
  if (row.fileOrName && !InstallHelper::isInputZELFile(value) && !InstallHelper::isInstallerFile(value)) return "";
  return value;
}

// Passes every path option of the command through the gate; false (said)
// when one is refused. held keeps what the gate made while the command runs.
bool gatePaths(const CommandContext& c, const char* command, std::vector<std::unique_ptr<Utils::HandedPath>>& held) {
  for (const PathOption& row : PATH_OPTIONS) {
    if (!c.has(row.option)) continue;
    if (std::find_if(row.commands.begin(), row.commands.end(),
                     [command](const char* name) { return std::string(name) == command; }) == row.commands.end())
      continue;
    const std::string value = pathValue(c, row);
    if (value.empty()) continue;
    auto handed = std::make_unique<Utils::HandedPath>();
    std::string why;
    const int error = handed->open(value, row.rule, Utils::HandedCopy::WhenUntrusted, why);
    // A missing path that must exist, or one of the wrong kind, is said by
    // the command in its own words (and never handed on).
    if ((error == ENOENT && row.rule.missing == Utils::HandedRule::Missing::Refused) || error == EISDIR ||
        error == ENOTDIR)
      continue;
    if (error != 0) {
      LogHelper::sayError("The path " + value + " of --" + row.option + " is not handed to the installer tool: " + why);
      return false;
    }
    if (handed->made()) LogHelper::logInfo("Made " + handed->path() + " for --" + row.option);
    held.push_back(std::move(handed));
  }
  return true;
}

}  // namespace

const std::vector<PathOption> PATH_OPTIONS = {
    {"install", Utils::HANDED_FILE, {"install"}, true},
    {"extract", Utils::HANDED_FILE, {"extract"}, true},
    {"uninstall", Utils::HANDED_FILE, {"uninstall"}, true},
    {"refresh", Utils::HANDED_FILE, {"refresh"}, true},
    // An install configuration file the user names that is not there yet is
    // made empty here, and the Custom Install Path made as a folder, so that
    // no other user can make either while the command runs.
    {"config", {true, true, Utils::HandedRule::Missing::MadeFile}, {"install", "extract"}},
    {"path", {true, true, Utils::HandedRule::Missing::MadeFolder}, {"install", "extract"}},
    {"install-dir", Utils::HANDED_FILE_OR_FOLDER, {"install", "extract", "refresh"}},
    {"output-dir", Utils::HANDED_OUTPUT_FOLDER, {"download-only", "download-bundle"}},
    {"download-bundle", Utils::HANDED_FILE, {"download-bundle"}},
    {"install-bundle", Utils::HANDED_FILE_OR_FOLDER, {"install-bundle"}},
    {"provenance-verify", Utils::HANDED_FILE, {"provenance-verify"}, false, true},
};

const std::vector<const char*> VALUE_OPTIONS_WITHOUT_PATH = {
    "version", "login", "info", "download-only", "upgrade", "start", "userargs", "branch", "release-notes",
    "set", "lock", "unlock", "install-info",
};

int dispatch(const CommandContext& context) {
  if (context.argc > 1 && context.has("help")) {
    std::cout << (context.has("offline") ? context.groups.offline : context.groups.visible) << std::endl;
    return 0;
  }
  if (context.argc == 2 && context.has("version")) {
    std::cout << APPVERSION << std::endl;
    return 0;
  }
  for (const CommandRow& row : COMMANDS) {
    if (!context.has(row.option)) continue;
    std::vector<std::unique_ptr<Utils::HandedPath>> held;
    if (!gatePaths(context, row.option, held)) return STATUS_FAILED;
    return row.run(context);
  }
  std::cerr << "Unsupported input command" << std::endl << std::endl;
  std::cout << context.groups.visible << std::endl;
  return 3;
}

}  // namespace App
