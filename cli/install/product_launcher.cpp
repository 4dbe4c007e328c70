#include "install/product_launcher.h"

#include <string>

#include "common/constants.h"
#include "common/log_helper.h"
#include "install/install_helper.h"
#include "install/install_private.h"

int ProductLauncher::StartProduct(std::string name) {
  if (!InstallHelper::isZELPresent()) return 1;
  if (InstallHelperPrivate::runEchoed({ZELV3PATH, "start", name}) != 0) {
    LogHelper::logError("Unable to start " + name);
    return 1;
  }
  LogHelper::logInfo(name + "has started");
  return 0;
}
