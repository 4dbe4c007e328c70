#include "web/session_manager.h"

#include <cstdlib>
#include <ctime>

#include "client/client_startup.h"
#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/tamb_client.h"
#include "web/tamb_web_client.h"

namespace {

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_INIT_FAILED = 2;

// Sets the lock to state; the key itself never reaches the log.
int changeLock(std::string key, Tamb::eTambLockState state, const char* success, const char* failure) {
  if (!SessionManager::initialize()) return STATUS_INIT_FAILED;
  if (tambClient->setLockState(key, state) == 0) {
    LogHelper::logInfo(success, true);
    return 0;
  }
  LogHelper::logError(failure, true);
  return STATUS_FAILED;
}

}  // namespace

bool SessionManager::isInitialized = false;

bool SessionManager::initialize() {
  if (isInitialized) return true;
  webClient->setCallback(&tambCallback);
  tambClient->setCallback(&tambCallback);
  if (webClient->initialize(ApplicationName, AppVersion, AppType, false) != 0) {
    LogHelper::logError("Initialization failed", true);
    return false;
  }
  // The telemetry upload draws from the C library's generator.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  isInitialized = true;
  LogHelper::logInfo("Initialization is successful");
  return true;
}

int SessionManager::checkLock() {
  if (!initialize()) return STATUS_INIT_FAILED;
  std::string answer;
  const int rc = tambClient->getLockState(answer);

  Json::Value value;
  if (!Json::read(answer, value) || value.type() != Json::Type::Object) {
    LogHelper::logError("Failed parsing : " + answer);
    return 1;
  }
  int state = 0;
  try {
    if (const Json::Value* member = Json::findLast(value.getObject(), "state")) state = member->getInt();
  } catch (const std::exception&) {
    LogHelper::logError("Failed parsing : " + answer);
    return 1;
  }
  if (rc != 0) {
    LogHelper::logError("Lock Check failed");
    return 1;
  }
  LogHelper::logInfo("Lock Check is successful");
  return state == Tamb::TAMB_LOCKED ? 0 : 1;
}

int SessionManager::lock(std::string key) {
  return changeLock(std::move(key), Tamb::TAMB_LOCKED, "Vorpak lock successful", "Vorpak lock failed");
}

int SessionManager::unlock(std::string key) {
  return changeLock(std::move(key), Tamb::TAMB_UNLOCKED, "Vorpak unlock successful", "Vorpak unlock failed");
}
