// TelematicsHelper: the command-level door to telemetry. The installation
// commands record their outcomes, the installed-product report records each
// installed product, and upload-telematics sends what has piled up.
//
//   TelematicsHelper::LogEvent("EVT_INSTALL", "mytool", id, rc == 0, "1.2.0.0");
//   TelematicsHelper::LogProductInfo("mytool", id, "1.2.0.0", {"f1", "f2"});
//   int rc = TelematicsHelper::UploadTelematics(true);
//
// Everything is logged to the log file only.
#pragma once

#include <list>
#include <string>

#include "telemetry/telematics_client.h"

class TelematicsHelper {
 public:
  // Sets the recorder (for the package manager's own product) and the
  // gateway client up once; true when both are ready. A failed attempt is
  // tried again by the next call.
  static bool initialize();
  // Records an installation outcome ("EVT_INSTALL", "EVT_EXTRACT",
  // "EVT_UNINSTALL", "EVT_REFRESH", "EVT_DOWNLOAD") as
  // {"productID","productName","eventStatus","Duration":0,"productVer"}:
  // 0 recorded, 1 size or file failure, 99 telemetry not initialised or
  // recording disabled.
  static int LogEvent(std::string eventName, std::string productName, std::string productId, bool success,
                      std::string productVersion);
  // Records "EVT_PRODUCT_INFO" as {"productID","productName","productVer",
  // "features":[...]}; statuses as LogEvent.
  static int LogProductInfo(std::string productName, std::string productId, std::string productVersion,
                            const std::list<std::string>& features);
  // Under an exclusive lock of the storage base: sweeps every product
  // folder, then uploads each bucket and removes the ones accepted. 0 when
  // every bucket was sent; 99 when telemetry cannot be initialised; the
  // sweep's or listing's status; else the status of the first failed upload
  // (failed buckets stay for the next run).
  static int UploadTelematics(bool force);

  static bool bInitialized;
  static Telematics::cTelematicsClient* TelematicsClient;
};

// Routes the telemetry client's error texts into the log; an error JSON's
// message is also shown on the terminal.
class TelmaticsCallback : public Telematics::cTelematicsCallback {
 public:
  void error(std::string text) override;
  // The last error text reported (what a failed step of the upload says).
  const std::string& lastError() const { return m_lastError; }

 private:
  std::string m_lastError;
};

extern TelmaticsCallback telmaticsCallback;
