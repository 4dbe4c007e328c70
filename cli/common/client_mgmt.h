// Tamb::cTambClientMgmt: the management object behind the client facade
// (Tamb::cTambClient). It answers the machine-level questions (operating-system
// family, processor), reports through the callback set by the session
// commands, and owns the install-lock file.
//
// Install lock: the data home ($TARV_DATA_HOME, else /var/lib/tarv/data/)
// directly followed by "zel/" holds the file "aW5zdGFsbC5sb2Nr" (Base64 of
// "install.lock"): one line of Base64 AES-128-CBC cipher text of
// {"key":"<key>","state":<0|1>}. Only state 1 counts as locked; while locked,
// only the same key may change the lock.
#pragma once

#include <string>

#include "common/aes_string.h"
#include "common/tamb_callback.h"

namespace Tamb {

enum eTambLockState : int {
  TAMB_UNLOCKED = 0,
  TAMB_LOCKED = 1,
};

// Statuses of the lock operations.
constexpr int LOCK_STATUS_FILE_ERROR = 1;
constexpr int LOCK_STATUS_DECRYPT_FAILED = 5;
constexpr int LOCK_STATUS_ENCRYPT_FAILED = 6;
constexpr int LOCK_STATUS_NOT_PARSEABLE = 8;
constexpr int LOCK_STATUS_KEY_MISMATCH = 16;

// The text of a set lock: getLockState's "errorMessage" while locked, and what
// the commands the lock blocks print instead of running.
constexpr const char* LOCKED_TEXT =
    "Vorpak is locked by Harrow Launcher. Tool install/uninstall/upgradeand login/logout are disabled until Harrow "
    "Launcher unlocks Vorpak.";

class cTambClientMgmt {
 public:
  cTambClientMgmt();

  // Base64 key and IV of the lock and chipset files (deployment settings).
  static const std::string aesMasterKey;
  static const std::string aesInitVector;

  static bool IsProcessorARM64();  // always false
  static int GetOSDistType();      // 2 on the Red Hat family, else 1

  // A null callback silences every report.
  void setCallback(cTambCallback* callback);
  void LogError(std::string text);
  void LogInfo(std::string text);

  // Base64 AES-128-CBC of a text and back (see common/aes_string.h); 0, or 6
  // / 5. A failed final decryption step also reports the crypto library's
  // error queue through the callback, never on the terminal.
  int aesEncryptString(std::string& input, std::string& key, std::string& iv, std::string& output);
  int aesDecryptString(std::string& input, std::string& key, std::string& iv, std::string& output);

  // The lock folder (made when missing, one level): 0, or 1.
  [[nodiscard]] int getLockFileLocation(std::string& folder);
  // Stored key and state: 0 (also for a missing or empty file, state 0), or
  // 1, 5, 8 for the step that failed.
  [[nodiscard]] int getLockState(std::string& key, eTambLockState& state);
  // {"state":<state or -1>,"errorMessage":"..."} and the status above.
  [[nodiscard]] int getLockState(std::string& answer);
  // Sets the lock to state under key: 0, or 1, 5, 6, 8, 16. On failure the
  // earlier lock file is left as it was.
  [[nodiscard]] int setLockState(std::string key, eTambLockState state);

 private:
  // Reports of the AES helpers through this object's callback.
  Utils::Aes::Reporter reporter();

  cTambCallback* m_callback;
};

// The one management object, set by the facade's constructor.
extern cTambClientMgmt* gpClientMgmt;

namespace ClientMgmtPrivate {

// 2 when releaseFile exists (stat succeeds), else 1.
int osDistType(const char* releaseFile);

}  // namespace ClientMgmtPrivate

}  // namespace Tamb
