#include "web/session_manager.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "client/client_startup.h"
#include "common/atomic_file.h"
#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/tamb_client.h"
#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace {

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_INIT_FAILED = 2;
constexpr int STATUS_NOT_LOGGED_IN = 4;

// The login check's answer when no token is stored.
constexpr int CHECK_NO_TOKEN = 1;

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

// Maps a web client operation's status to the user's messages: 0 and the
// success line, or 1, the short failure line and the error text.
int report(int rc, const std::string& success, void (*onFailure)(const std::string& error), const std::string& error) {
  if (rc == 0) {
    LogHelper::logInfo(success, true);
    return 0;
  }
  onFailure(error);
  return STATUS_FAILED;
}

}  // namespace

bool parse_json(const std::string& text, Json::Value& value) {
  if (Json::read(text, value)) return true;
  LogHelper::logError("Invalid output");
  return false;
}

bool SessionManager::isInitialized = false;

void SessionManager::attachLog() {
  webClient->setCallback(&tambCallback);
  tambClient->setCallback(&tambCallback);
}

bool SessionManager::initialize() {
  if (isInitialized) return true;
  attachLog();
  if (webClient->initialize(ApplicationName, AppVersion, AppType, false) != 0) {
    // Said once per run, however many steps of the command try again.
    static bool said = false;
    LogHelper::logError("Initialization failed", !said);
    if (!said) LogHelper::sayUnusableFolder(Utils::dataHome() + "token");
    said = true;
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

int SessionManager::checkLogin(bool print, std::string& user) {
  if (!initialize()) return STATUS_INIT_FAILED;
  std::string error;
  const int rc = webClient->loginV2(user, error);
  if (rc == 0) {
    if (user.empty()) user = "unknown";
    LogHelper::logInfo("Current logged in user is " + user, print);
    return 0;
  }
  if (rc == CHECK_NO_TOKEN) {
    LogHelper::logInfo(
        "Vorpak is not logged in, please login with username and password using command: vorpak-cli --login", print);
    return STATUS_NOT_LOGGED_IN;
  }
  LogHelper::logError("Error getting logged in user details", print);
  LogHelper::logError("Check login failed. Error: " + Utils::maskSecretValues(error));
  return STATUS_FAILED;
}

void SessionManager::sayAlreadyLoggedIn(const std::string& user) {
  LogHelper::logError("Sorry, user: " + user + " already logged in. Please logout before attempting to login again.",
                      true);
}

int SessionManager::login(std::string user, std::string password) {
  if (!initialize()) return STATUS_INIT_FAILED;
  std::string error;
  const int rc = webClient->loginV2(user, password, error);
  if (rc == Tamb::STATUS_ALREADY_LOGGED_IN) {
    // Another login stored its session while this one waited for the gateway.
    std::string current;
    if (checkLogin(false, current) != 0) current = "unknown";
    sayAlreadyLoggedIn(current);
    return STATUS_FAILED;
  }
  return report(rc, "Login is successful", [](const std::string& e) {
    LogHelper::logInfo("Login failed", true);
    LogHelper::logError("Login failed. Error: " + Utils::maskSecretValues(e));
  }, error);
}

int SessionManager::loginWithStandeeCredentials() {
  if (!initialize()) return STATUS_INIT_FAILED;
  const int rc = webClient->tryAuthenticationWithStandeeCreds();
  return report(rc, "Login with Standee credentials was successful.", [](const std::string&) {
    LogHelper::logInfo("Login with Standee credentials failed", true);
  }, "");
}

int SessionManager::logout() {
  if (!initialize()) return STATUS_INIT_FAILED;
  std::string error;
  const int rc = webClient->logoutV2(error);
  return report(rc, "Logout is successful", [](const std::string& e) {
    LogHelper::logError("Logout failed", true);
    LogHelper::logError("Logout failed. Error: " + Utils::maskSecretValues(e));
    // Standard output keeps its fixed line; the reason goes to standard error.
    if (!LogHelper::sayFailure("Logout failed", e) && !webClient->revocationFailure().empty())
      LogHelper::sayError("Logout failed: cannot revoke the session's tokens: " + webClient->revocationFailure());
  }, error);
}

namespace {

// Why the stored tokens of a gateway could not be read: standard output
// keeps the fixed failure line, which then has no error text to show.
void sayUnreadableTokens(const char* failed, const std::string& logicalName) {
  const std::string path =
      std::filesystem::path(webClient->getTokenDir() + Tamb::cTambWebClient::encodedTokenName(logicalName))
          .lexically_normal()
          .string();
  std::string text, why;
  switch (Utils::readStateFile(path, text, &why)) {
    case Utils::ReadStatus::Missing:
      why = "there is no such file (log in with vorpak-cli --login)";
      break;
    case Utils::ReadStatus::Unreadable:
      break;
    case Utils::ReadStatus::Ok:
      why = "its tokens cannot be used (log in again with vorpak-cli --login)";
      break;
  }
  LogHelper::sayError(std::string(failed) + ": cannot read the token file " + path + " (" + logicalName + "): " + why);
}

}  // namespace

int SessionManager::refreshAccessToken() {
  if (!initialize()) return STATUS_INIT_FAILED;
  std::string error;
  const int rc = webClient->refreshAccessTokenV2(error);
  return report(rc, "Refreshed Login Access Token", [](const std::string& e) {
    LogHelper::logError("Refresh login access token failed, Error:" + Utils::maskSecretValues(e), true);
    if (e.empty()) sayUnreadableTokens("Refresh login access token failed", Tamb::MAIN_TOKEN_FILE);
  }, error);
}

int SessionManager::refreshBraskAccessToken() {
  if (!initialize()) return STATUS_INIT_FAILED;
  std::string error;
  const int rc = webClient->refreshBraskAccessTokenV2(error);
  return report(rc, "Refreshed Brask Login Access Token", [](const std::string& e) {
    LogHelper::logError("Refresh Brask login access token failed, Error:" + Utils::maskSecretValues(e), true);
    if (e.empty()) sayUnreadableTokens("Refresh Brask login access token failed", Tamb::SECOND_TOKEN_FILE);
  }, error);
}
