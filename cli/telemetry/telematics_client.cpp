/*
 * Creates the telemetry recorder together with its facade and passes calls on through the global
 * gpTelematicsClient. The constructor sets that pointer; the destructor clears it along with the
 * facade's own, so a later getInstance builds a fresh pair. The forwarding methods follow the
 * pointer without a check, so a caller must first get a non-null result from getInstance.
 */
#include "telemetry/telematics_client.h"

#include <new>

namespace Telematics {

cTelematicsClient* cTelematicsClient::mpTelematicsClient = nullptr;

cTelematicsClient::cTelematicsClient() { gpTelematicsClient = new (std::nothrow) cTelematicsClientMgmt(); }

cTelematicsClient::~cTelematicsClient() {
  delete gpTelematicsClient;
  gpTelematicsClient = nullptr;
  mpTelematicsClient = nullptr;
}

cTelematicsClient* cTelematicsClient::getInstance() {
  if (mpTelematicsClient == nullptr) {
    mpTelematicsClient = new cTelematicsClient();
    // The nothrow allocation in the constructor leaves null when memory runs out. Deleting the
    // facade also resets mpTelematicsClient, so the next call tries again rather than returning a
    // deleted object.
    if (gpTelematicsClient == nullptr) {
      delete mpTelematicsClient;
      return nullptr;
    }
  }
  return mpTelematicsClient;
}

int cTelematicsClient::initialize(std::string productId, std::string metaData) {
  return gpTelematicsClient->initialize(std::move(productId), std::move(metaData));
}

bool cTelematicsClient::storageReady() const { return gpTelematicsClient->storageReady(); }

void cTelematicsClient::setCallback(cTelematicsCallback* callback) { gpTelematicsClient->setCallback(callback); }

std::string cTelematicsClient::getVersion() { return gpTelematicsClient->getVersion(); }

int cTelematicsClient::trackEvent(std::string eventName, std::string jsonText) {
  return gpTelematicsClient->trackEvent(std::move(eventName), std::move(jsonText));
}

int cTelematicsClient::trackMetric(std::string name, double value) {
  return gpTelematicsClient->trackMetric(std::move(name), value);
}

int cTelematicsClient::trackException(std::exception e) { return gpTelematicsClient->trackException(e); }

int cTelematicsClient::compress(bool force) { return gpTelematicsClient->compress(force); }

int cTelematicsClient::getAvailableTelematics(std::string& files) {
  return gpTelematicsClient->getAvailableTelematics(files);
}

int cTelematicsClient::getAvailableTelematicsList(std::list<std::string>& files) {
  return gpTelematicsClient->getAvailableTelematicsList(files);
}

}  // namespace Telematics
