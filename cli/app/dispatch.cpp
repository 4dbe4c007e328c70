#include "app/dispatch.h"

#include <iostream>
#include <string>

#include "app/program_options.h"
#include "common/log_helper.h"
#include "web/session_manager.h"

namespace po = boost::program_options;

namespace App {

std::string CommandContext::text(const char* option) const {
  return has(option) ? vm[option].as<std::string>() : std::string();
}

namespace {

using Handler = int (*)(const CommandContext&);

struct CommandRow {
  const char* option;
  Handler run;
};

// Commands whose handlers are not part of this build end with a clear
// message instead of a silent success.
int notAvailable(const char* option) {
  LogHelper::logError(std::string("The command --") + option + " is not available in this build", true);
  return 1;
}

#define VORPAK_NOT_AVAILABLE(name) [](const CommandContext&) { return notAvailable(name); }

// The order decides which command runs when several are given.
const CommandRow COMMANDS[] = {
    {"login", VORPAK_NOT_AVAILABLE("login")},
    {"check-login", VORPAK_NOT_AVAILABLE("check-login")},
    {"logout", VORPAK_NOT_AVAILABLE("logout")},
    {"catalog-refresh", VORPAK_NOT_AVAILABLE("catalog-refresh")},
    {"product-list", VORPAK_NOT_AVAILABLE("product-list")},
    {"info", VORPAK_NOT_AVAILABLE("info")},
    {"provenance-verify", VORPAK_NOT_AVAILABLE("provenance-verify")},
    {"proxy-settings", VORPAK_NOT_AVAILABLE("proxy-settings")},
    {"download-only", VORPAK_NOT_AVAILABLE("download-only")},
    {"download-bundle", VORPAK_NOT_AVAILABLE("download-bundle")},
    {"lock", [](const CommandContext& c) { return SessionManager::lock(c.text("lock")); }},
    {"unlock", [](const CommandContext& c) { return SessionManager::unlock(c.text("unlock")); }},
    {"install-info", VORPAK_NOT_AVAILABLE("install-info")},
    {"start", VORPAK_NOT_AVAILABLE("start")},
    {"install-bundle", VORPAK_NOT_AVAILABLE("install-bundle")},
    {"install", VORPAK_NOT_AVAILABLE("install")},
    {"upgrade", VORPAK_NOT_AVAILABLE("upgrade")},
    {"uninstall", VORPAK_NOT_AVAILABLE("uninstall")},
    {"refresh", VORPAK_NOT_AVAILABLE("refresh")},
    {"extract", VORPAK_NOT_AVAILABLE("extract")},
    {"log-product-info", VORPAK_NOT_AVAILABLE("log-product-info")},
    {"upload-telematics", VORPAK_NOT_AVAILABLE("upload-telematics")},
    {"chipset-catalog-refresh", VORPAK_NOT_AVAILABLE("chipset-catalog-refresh")},
    {"cleanup-packages", VORPAK_NOT_AVAILABLE("cleanup-packages")},
    {"refresh-access-token", VORPAK_NOT_AVAILABLE("refresh-access-token")},
    {"refresh-braskaccess-token", VORPAK_NOT_AVAILABLE("refresh-braskaccess-token")},
    {"cleanup", VORPAK_NOT_AVAILABLE("cleanup")},
};

#undef VORPAK_NOT_AVAILABLE

}  // namespace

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
    if (context.has(row.option)) return row.run(context);
  }
  std::cerr << "Unsupported input command" << std::endl << std::endl;
  std::cout << context.groups.visible << std::endl;
  return 3;
}

}  // namespace App
