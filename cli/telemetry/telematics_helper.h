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
};
