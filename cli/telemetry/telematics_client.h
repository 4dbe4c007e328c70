// Telematics::cTelematicsClient: the telemetry client's public face. One
// facade per process, made on first use; it owns the recorder and forwards
// every call to it unchanged.
//
//   Telematics::cTelematicsClient* client = Telematics::cTelematicsClient::getInstance();
//   client->setCallback(&myCallback);
//   if (client->initialize(productId, "") == 0)
//     client->trackEvent("EVT_INSTALL", R"({"productID":"..."})");
#pragma once

#include <exception>
#include <list>
#include <string>

#include "telemetry/telematics_client_mgmt.h"

namespace Telematics {

class cTelematicsClient {
 public:
  // The single facade; nullptr when the recorder cannot be made.
  static cTelematicsClient* getInstance();
  ~cTelematicsClient();
  cTelematicsClient(const cTelematicsClient&) = delete;
  cTelematicsClient& operator=(const cTelematicsClient&) = delete;

  int initialize(std::string productId, std::string metaData);
  bool storageReady() const;
  void setCallback(cTelematicsCallback* callback);
  std::string getVersion();
  int trackEvent(std::string eventName, std::string jsonText);
  int trackMetric(std::string name, double value);
  int trackException(std::exception e);
  int compress(bool force);
  int getAvailableTelematics(std::string& files);
  int getAvailableTelematicsList(std::list<std::string>& files);

 private:
  cTelematicsClient();

  static cTelematicsClient* mpTelematicsClient;
};

}  // namespace Telematics
