/*
 * Starts an installed product through the version 3 installer tool, once some installer tool is
 * known to exist; if only the older one does, the run yields -1 and is logged as a tool that
 * cannot run.
 */
#include "install/product_launcher.h"

#include <string>

#include "common/constants.h"
#include "common/log_helper.h"
#include "install/install_helper.h"
#include "install/install_private.h"

int ProductLauncher::StartProduct(std::string name) {
  if (!InstallHelper::isZELPresent()) return 1;
  if (const int status = InstallHelperPrivate::runEchoed({ZELV3PATH, "start", name}); status != 0) {
    LogHelper::sayError("Unable to start " + name + ": " +
                        (status < 0 ? "the installer tool " + ZELV3PATH + " cannot run"
                                    : "the installer tool ended with " + InstallHelper::resultWord(status)));
    return 1;
  }
  LogHelper::logInfo(name + "has started");
  return 0;
}
