// TelematicsHelper: the command-level door to telemetry. The recorder is not
// part of this build yet: every call logs that telemetry is not initialised
// and returns 99, so the installation roads can record their outcomes now.
#pragma once

#include <string>

class TelematicsHelper {
 public:
  // Records the outcome of an installation command ("EVT_INSTALL",
  // "EVT_EXTRACT", "EVT_UNINSTALL", "EVT_REFRESH", "EVT_DOWNLOAD"): 0 when
  // recorded, 99 when telemetry is disabled or not initialised.
  static int LogEvent(std::string eventName, std::string name, std::string productId, bool success,
                      std::string version);
};
