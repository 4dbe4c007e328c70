// The install-lock members of Tamb::cTambClientMgmt.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "atomic_file.h"
#include "base64.h"
#include "client_mgmt.h"
#include "held_secrets.h"
#include "json.h"
#include "utils.h"

namespace Tamb {

namespace {

const char* const LOCK_FILE_NAME = "install.lock";
const char* const TEMP_SUFFIX = ".temp";

const char* const TEXT_READ_FAILED = "Failed to read lock state, restart machine and try";
const char* const TEXT_UNLOCKED = "Lock state cleared, Vorpak can install/uninstall";

std::string errnoText(int error) {
  return " Error Code : " + std::to_string(error) + " Error String : " + std::strerror(error);
}

}  // namespace

int cTambClientMgmt::getLockFileLocation(std::string& folder) {
  folder = Utils::dataHome() + "zel/";
  std::string why;
  bool refused = false;
  const int error = Utils::ensureOwnFolder(folder, 0755, why, &refused);
  if (error == 0) return 0;
  LogError("Failed mkdir: " + folder + ";" + "Error No: " + std::to_string(error));
  if (refused) LogError(why);
  return LOCK_STATUS_FILE_ERROR;
}

int cTambClientMgmt::getLockState(std::string& key, eTambLockState& state) {
  std::string folder;
  const int rc = getLockFileLocation(folder);
  if (rc != 0) {
    LogError("Failed to get lockfile location, rc=" + std::to_string(rc));
    return rc;
  }
  const std::string path = folder + macaron::Base64::Encode(LOCK_FILE_NAME);

  std::string text, why;
  switch (Utils::readStateFile(path, text, &why)) {
    case Utils::ReadStatus::Ok:
      break;
    case Utils::ReadStatus::Missing:
      LogError("Failed to open lockfile-" + path + " rc=" + std::to_string(0));
      state = TAMB_UNLOCKED;
      return 0;
    case Utils::ReadStatus::Unreadable:
      // Something that is there but no readable lock file (a link, a FIFO,
      // a folder, a huge file) is not a cleared lock.
      LogError("Failed to read lockfile-" + path + ": " + why);
      return LOCK_STATUS_FILE_ERROR;
  }
  const std::size_t end = text.find_last_not_of(" \t\f\v\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  if (text.empty()) {
    LogError("Empty lockfile " + path + " return TAMB_UNLOCKED");
    state = TAMB_UNLOCKED;
    return 0;
  }

  std::string plain;
  std::string lockKey = aesMasterKey, lockIv = aesInitVector;
  const int decrypted = aesDecryptString(text, lockKey, lockIv, plain);
  if (decrypted != 0) {
    // Neither the cipher text nor anything decrypted goes into a report.
    LogError("Failed Decryption: ");
    return decrypted;
  }

  Json::Value value;
  if (!Json::read(plain, value) || value.type() != Json::Type::Object) {
    LogError("Failed parsing Lock state JSON: ");
    return LOCK_STATUS_NOT_PARSEABLE;
  }
  std::string storedKey = key;
  int storedState = state;
  try {
    for (const Json::Pair& member : value.getObject()) {
      if (member.name == "key") storedKey = member.value.getString();
      if (member.name == "state") storedState = member.value.getInt();
    }
  } catch (const std::runtime_error&) {
    // A member of the wrong kind makes the lock unreadable, like bad JSON.
    LogError("Failed parsing Lock state JSON: ");
    return LOCK_STATUS_NOT_PARSEABLE;
  }
  key = storedKey;
  Utils::holdSecret(key);
  state = static_cast<eTambLockState>(storedState);
  return 0;
}

int cTambClientMgmt::getLockState(std::string& answer) {
  std::string key;
  // A lock object without "state" reads as locked, as setLockState treats it.
  eTambLockState state = TAMB_LOCKED;
  const int rc = getLockState(key, state);

  Json::Object object;
  if (rc != 0) {
    object.push_back({"state", Json::Value(-1)});
    object.push_back({"errorMessage", Json::Value(TEXT_READ_FAILED)});
  } else {
    const char* message = state == TAMB_UNLOCKED ? TEXT_UNLOCKED : state == TAMB_LOCKED ? LOCKED_TEXT : "";
    object.push_back({"state", Json::Value(static_cast<int>(state))});
    object.push_back({"errorMessage", Json::Value(message)});
  }
  answer = Json::write(Json::Value(std::move(object)));
  return rc;
}

int cTambClientMgmt::setLockState(std::string key, eTambLockState state) {
  Utils::holdSecret(key);
  std::string folder;
  if (getLockFileLocation(folder) != 0) return LOCK_STATUS_FILE_ERROR;
  // One change at a time: the lock read, the key check and the write happen
  // under the folder's lock, so parallel runs neither lose a change nor pass
  // the key check against a lock that another run is replacing.
  Utils::FolderLock folderLock(folder);
  if (!folderLock) {
    // Where the lock said why on standard error (taken by another process
    // past the wait, or a lock file that is not ours), the log gets that
    // reason here, once.
    LogError("Cannot lock the folder " + folder + errnoText(folderLock.error()) +
             (folderLock.why().empty() ? "" : " (" + folderLock.why() + ")"));
    return LOCK_STATUS_FILE_ERROR;
  }

  std::string currentKey;
  eTambLockState currentState = TAMB_LOCKED;  // an object without "state" counts as locked
  const int rc = getLockState(currentKey, currentState);
  if (rc != 0) {
    LogError("Failed to read current lock state info");
    return rc;
  }
  if (currentState == TAMB_LOCKED && currentKey != key) {
    LogError("Input key doesn't match : ");
    return LOCK_STATUS_KEY_MISMATCH;
  }

  Json::Object object;
  object.push_back({"key", Json::Value(key)});
  object.push_back({"state", Json::Value(static_cast<int>(state))});
  std::string plain = Json::write(Json::Value(std::move(object)));
  std::string cipher;
  std::string lockKey = aesMasterKey, lockIv = aesInitVector;
  if (aesEncryptString(plain, lockKey, lockIv, cipher) != 0) {
    LogError("Error Encrypting data: ");
    return LOCK_STATUS_ENCRYPT_FAILED;
  }

  // Write a fresh temporary file beside the lock and rename it over the lock:
  // a reader sees the old lock or the new one, never a partial or empty file
  // (an empty file would read as unlocked).
  const std::string lockPath = folder + macaron::Base64::Encode(LOCK_FILE_NAME);
  const std::string tempPath = folder + LOCK_FILE_NAME + TEMP_SUFFIX;
  const char* step = "";
  const int error = Utils::replaceFile(lockPath, tempPath, cipher + "\n", 0644, step);
  if (error != 0) {
    const std::string failed = step;
    if (failed == "rename") {
      LogError("Cannot rename temp file: " + tempPath + " to " + lockPath + errnoText(error));
    } else if (failed == "write" || failed == "sync") {
      LogError("Cannot write temp file: " + tempPath + errnoText(error));
    } else if (failed == "open") {
      LogError("Cannot create temp file: " + tempPath + errnoText(error));
    } else if (failed == "remove") {
      LogError("Cannot remove old temp file: " + tempPath + errnoText(error));
    } else {
      LogError("Cannot lock the folder " + folder + errnoText(error));
    }
    return LOCK_STATUS_FILE_ERROR;
  }
  return 0;
}

}  // namespace Tamb
