// SessionManager: the session commands of vorpak-cli. Every member first
// initialises the clients once per process (status 2 when that fails), calls
// one client operation, tells the user the outcome through the log
// ("[Info] : " / "[Error] : " on standard output where shown) and returns the
// status that becomes the exit status.
#pragma once

#include <string>

class SessionManager {
 public:
  // Hands the logging callback to the web client and the facade and
  // initialises the web client; true when done (now or before).
  static bool initialize();

  // 0 when the install lock is set (the caller must stop), 1 when the caller
  // may go on (also when the lock cannot be read), 2 when initialisation
  // failed.
  static int checkLock();
  // Sets / clears the install lock under key: 0, 1 (refused or failed), 2.
  static int lock(std::string key);
  static int unlock(std::string key);

  static bool isInitialized;
};
