// The install-lock members of Tamb::cTambClientMgmt.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "atomic_file.h"
#include "base64.h"
#include "client_mgmt.h"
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

// The whole file, or false when it cannot be opened (reason in openFailed)
// or read.
bool readWhole(const std::string& path, std::string& text, bool& openFailed) {
  openFailed = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openFailed = true;
    return false;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

}  // namespace

int cTambClientMgmt::getLockFileLocation(std::string& folder) {
  // The data home is used as given: no separator is inserted before "zel/".
  folder = Utils::dataHome() + "zel/";
  if (::mkdir(folder.c_str(), 0755) == 0) return 0;
  const int error = errno;
  struct stat info;
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  LogError("Failed mkdir: " + folder + ";" + "Error No: " + std::to_string(error));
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

  std::string text;
  bool openFailed = false;
  if (!readWhole(path, text, openFailed)) {
    if (openFailed) {
      LogError("Failed to open lockfile-" + path + " rc=" + std::to_string(0));
      state = TAMB_UNLOCKED;
      return 0;
    }
    LogError("Failed to read lockfile-" + path);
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
  std::string folder;
  if (getLockFileLocation(folder) != 0) return LOCK_STATUS_FILE_ERROR;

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
    } else if (failed == "write") {
      LogError("Cannot write temp file: " + tempPath + errnoText(error));
    } else if (failed == "open") {
      LogError("Cannot create temp file: " + tempPath + errnoText(error));
    } else {
      LogError("Cannot remove old temp file: " + tempPath + errnoText(error));
    }
    return LOCK_STATUS_FILE_ERROR;
  }
  return 0;
}

}  // namespace Tamb
