#include "install/provenance_helper.h"

#include <string>
#include <vector>

#include "common/constants.h"
#include "common/log_helper.h"
#include "install/install_helper.h"
#include "install/install_private.h"

int ProvenanceHelper::VerifyProvenance(std::string id, std::string filePath) {
  if (!InstallHelper::isZELPresent()) return 1;
  // Only the version 3 tool verifies, even when just the older one is there
  // (it then cannot start, which is a failed verification).
  // The tool reads the file as root: one that another user could change
  // (or swap for a link once the tool runs) is verified from a copy of ours.
  InstallHelperPrivate::HandedToTool handed;
  const bool usable = InstallHelperPrivate::handOn(filePath, Utils::HANDED_FILE, handed, "file");
  std::vector<std::string> argv = {ZELV3PATH, "provenance_verify"};
  if (!id.empty()) argv.push_back(id);
  argv.push_back(handed.path());
  if (!usable || InstallHelperPrivate::runEchoed(argv) != 0) {
    // A rejected file must never look like success to a script.
    LogHelper::logInfo("Unable to verify Provenance", true);
    return 1;
  }
  LogHelper::logInfo("Provenance verified for " + filePath, true);
  return 0;
}
