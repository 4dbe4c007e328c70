// SessionManager: the session commands of vorpak-cli. Every member first
// initialises the clients once per process (status 2 when that fails), calls
// one client operation, tells the user the outcome through the log
// ("[Info] : " / "[Error] : " on standard output where shown) and returns the
// status that becomes the exit status.
#pragma once

#include <string>

namespace Json {
class Value;
}

// Parses text into value; logs "Invalid output" and returns false when the
// text is no JSON.
bool parse_json(const std::string& text, Json::Value& value);

class SessionManager {
 public:
  // Hands the logging callback to the web client and the facade and
  // initialises the web client; true when done (now or before).
  static bool initialize();
  // Hands the logging callback to the web client and the facade without
  // initialising anything: for commands that use the web client's stored
  // settings only (the proxy setting).
  static void attachLog();

  // 0 when the install lock is set (the caller must stop), 1 when the caller
  // may go on (also when the lock cannot be read), 2 when initialisation
  // failed.
  static int checkLock();
  // Sets / clears the install lock under key: 0, 1 (refused or failed), 2.
  static int lock(std::string key);
  static int unlock(std::string key);

  // The login check: 0 somebody is logged in (user filled, "unknown" when the
  // token names nobody), 4 nobody is, 1 the token cannot be read, 2. With
  // print the outcome is also shown.
  static int checkLogin(bool print, std::string& user);
  // Password login on both gateways: 0, 1 or 2. A login that finds another
  // one's session stored when it is about to write its own is told so (1).
  static int login(std::string user, std::string password);
  // "[Error] : Sorry, user: <user> already logged in. ..." on the terminal.
  static void sayAlreadyLoggedIn(const std::string& user);
  // Login with the stored shared credentials: 0, 1 or 2.
  static int loginWithStandeeCredentials();
  // Revokes the tokens and removes the token files: 0, 1 or 2.
  static int logout();
  // New access tokens of the main / second gateway: 0, 1 or 2.
  static int refreshAccessToken();
  static int refreshBraskAccessToken();

  static bool isInitialized;
};
