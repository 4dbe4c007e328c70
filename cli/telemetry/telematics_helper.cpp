#include "telemetry/telematics_helper.h"

#include "common/log_helper.h"

namespace {
constexpr int STATUS_NOT_INITIALIZED = 99;
}

int TelematicsHelper::LogEvent(std::string /*eventName*/, std::string /*name*/, std::string /*productId*/,
                               bool /*success*/, std::string /*version*/) {
  LogHelper::logError("Telematics is not initialized");
  return STATUS_NOT_INITIALIZED;
}
