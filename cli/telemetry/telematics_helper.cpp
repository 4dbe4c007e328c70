#include "telemetry/telematics_helper.h"

#include "common/json.h"
#include "common/log_helper.h"

namespace {
constexpr int STATUS_OK = 0;
constexpr int STATUS_NOT_INITIALIZED = 99;
}  // namespace

bool TelematicsHelper::initialize() { return true; }

int TelematicsHelper::LogProductInfo(std::string productName, std::string productId, std::string productVersion,
                                     std::list<std::string> features) {
  if (!initialize()) {
    LogHelper::logInfo("Telematics is not initialized");
    return STATUS_NOT_INITIALIZED;
  }
  Json::Array names;
  for (std::string& feature : features) names.emplace_back(std::move(feature));
  const Json::Value event(Json::Object{{"productID", Json::Value(productId)},
                                       {"productName", Json::Value(productName)},
                                       {"productVer", Json::Value(productVersion)},
                                       {"features", Json::Value(std::move(names))}});
  LogHelper::logInfo("Telematics: " + Json::write(event));
  // No telemetry client in this build: the event "EVT_PRODUCT_INFO" has
  // nowhere to be recorded.
  return STATUS_OK;
}

int TelematicsHelper::LogEvent(std::string /*eventName*/, std::string /*name*/, std::string /*productId*/,
                               bool /*success*/, std::string /*version*/) {
  LogHelper::logInfo("Telematics is not initialized");
  return STATUS_NOT_INITIALIZED;
}
