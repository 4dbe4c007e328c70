// TelematicsHelper: usage events of vorpak-cli. This build has no telemetry
// client yet: events are written to the log and not recorded for upload.
//
//   TelematicsHelper::LogProductInfo("mytool", id, "1.2.0.0", {"Core"});
#pragma once

#include <list>
#include <string>

class TelematicsHelper {
 public:
  // Sets telemetry up once; true when it is ready.
  static bool initialize();
  // Logs "Telematics: " and the event {"productID", "productName",
  // "productVer", "features"}: 99 when telemetry cannot be set up, else the
  // recording's status (0: nothing to record with).
  static int LogProductInfo(std::string productName, std::string productId, std::string productVersion,
                            std::list<std::string> features);
  // Records the outcome of an installation command ("EVT_INSTALL",
  // "EVT_EXTRACT", "EVT_UNINSTALL", "EVT_REFRESH", "EVT_DOWNLOAD"): 0 when
  // recorded, 99 when telemetry is disabled or not initialised (always, for
  // now).
  static int LogEvent(std::string eventName, std::string name, std::string productId, bool success,
                      std::string version);
};
