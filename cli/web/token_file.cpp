// The token files: one line of Base64 text of the AES-128-CBC encryption of
// {access_token, refresh_token, user_name, hostTimeUTC}, keyed by the machine
// identifier, in the owner-only token folder.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/aes_string.h"
#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/held_secrets.h"
#include "common/json.h"
#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

long long (*g_freeSpaceProbe)(const std::string&) = nullptr;

// Free bytes on the folder's file system; -1 when statvfs fails (errno set).
long long freeSpace(const std::string& folder) {
  if (g_freeSpaceProbe != nullptr) return g_freeSpaceProbe(folder);
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.f_bsize) * static_cast<long long>(info.f_bavail);
}

// The folder's first component, as the disk-space message names it: for
// "/var/lib/tarv/data//token/" this is "var/".
std::string topComponent(const std::string& folder) {
  const std::size_t first = folder.find('/');
  if (first == std::string::npos) return folder;
  const std::size_t second = folder.find('/', first + 1);
  return folder.substr(first + 1, second == std::string::npos ? std::string::npos : second);
}

void trimTrailingSpace(std::string& text) {
  const std::size_t end = text.find_last_not_of(" \t\f\v\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
}

// The whole file: false when it is missing or no readable token file (a
// link, folder, FIFO, device or an oversized file), with the reason in why.
bool readWholeFile(const std::string& path, std::string& out, std::string& why) {
  return Utils::readStateFile(path, out, &why) == Utils::ReadStatus::Ok;
}

// " (reason)" for a log line, "" when the file is simply not there.
std::string because(const std::string& why) { return why.empty() ? "" : " (" + why + ")"; }

}  // namespace

namespace WebClientPrivate {

void setFreeSpaceProbeForTesting(long long (*probe)(const std::string& folder)) { g_freeSpaceProbe = probe; }

}  // namespace WebClientPrivate

std::string cTambWebClient::encodedTokenName(const std::string& logicalName) {
  return macaron::Base64::Encode(logicalName);
}

int cTambWebClient::aesEncryptString(std::string& input, std::string& key, std::string& iv, std::string& output) {
  const Utils::Aes::Reporter reporter{[this](const std::string& t) { LogError(t); },
                                      [this](const std::string& t) { LogInfo(t); }};
  return Utils::Aes::encryptString(input, key, iv, output, reporter);
}

int cTambWebClient::aesDecryptString(std::string& input, std::string& key, std::string& iv, std::string& output) {
  const Utils::Aes::Reporter reporter{[this](const std::string& t) { LogError(t); },
                                      [this](const std::string& t) { LogInfo(t); }};
  return Utils::Aes::decryptString(input, key, iv, output, reporter);
}

std::tm cTambWebClient::getCurrentTime() { return Utils::getCurrentTime(); }

int cTambWebClient::writeTokenFile(std::string folder, std::string accessToken, std::string refreshToken,
                                   std::string userName, std::string logicalName, std::string& errorText,
                                   bool encodedName) {
  const std::string tempPath = folder + logicalName + ".temp";
  const std::string target = folder + (encodedName ? encodedTokenName(logicalName) : logicalName);

  const long long available = freeSpace(folder);
  if (available < 0) {
    LogError("Failed statvfs on Path- " + folder + " with error " + std::strerror(errno));
    return 1;
  }

  Json::Object content;
  if (!accessToken.empty()) content.push_back({ACCESS_TOKEN, Json::Value(accessToken)});
  if (!refreshToken.empty()) content.push_back({REFRESH_TOKEN, Json::Value(refreshToken)});
  if (!userName.empty()) content.push_back({"user_name", Json::Value(userName)});
  content.push_back({"hostTimeUTC", Json::Value(Utils::formatDate(getCurrentTime()))});
  std::string plain = Json::write(Json::Value(std::move(content)));

  // An empty key would make the cipher pick a random one, which no later
  // read could undo.
  std::string key = m_machineKey;
  std::string iv = aesInitVector;
  std::string cipher;
  if (key.empty() || aesEncryptString(plain, key, iv, cipher) != 0) {
    LogError("Error Encrypting data: ");
    return 6;
  }
  const std::string line = cipher + "\n";

  if (available < static_cast<long long>(line.size())) {
    Utils::ErrorMessage::generateErrorJson("15", "500", "Insufficient Disk Space",
                                           "Insufficient Disk Space at /" + topComponent(folder), errorText);
    return 15;
  }

  const char* step = nullptr;
  if (const int error = Utils::replaceFile(target, tempPath, line, 0600, step)) {
    if (std::strcmp(step, "rename") == 0) {
      LogError("Cannot rename temp file: " + tempPath + " to " + folder + logicalName + " Error Code : " +
               std::to_string(error) + " " + "Error String : " + std::strerror(error));
    } else {
      LogError(std::string("Couldn't write token file ") + folder + logicalName + " (" + step + ": " +
               std::strerror(error) + ")");
      Utils::ErrorMessage::generateErrorJson("1", "500", "Couldn't write token file",
                                             "Couldn't write token file at " + folder, errorText);
    }
    return 1;
  }
  // replaceFile created the file with mode 0600.
  return 0;
}

int cTambWebClient::getRefreshToken(std::string folder, std::string fileName, std::string& refreshToken) {
  std::string text, why;
  if (!readWholeFile(folder + fileName, text, why)) {
    LogError("Cannot read refresh token from file" + because(why));
    return 1;
  }
  LogInfo("Got Refresh Token");
  trimTrailingSpace(text);
  refreshToken = text;
  Utils::holdSecret(refreshToken);
  return 0;
}

int cTambWebClient::readTokenFile(std::string folder, std::string& accessToken, std::string& refreshToken,
                                  std::string& userName, std::string logicalName) {
  const std::string path = folder + encodedTokenName(logicalName);
  std::string text, why;
  switch (Utils::readStateFile(path, text, &why)) {
    case Utils::ReadStatus::Ok:
      break;
    case Utils::ReadStatus::Missing:
      LogInfo("Cannot open file for reading: " + folder + logicalName);
      return 1;
    case Utils::ReadStatus::Unreadable:
      LogError("Cannot open file for reading: " + folder + logicalName + because(why));
      return 1;
  }
  trimTrailingSpace(text);

  std::string key = m_machineKey;
  std::string iv = aesInitVector;
  std::string plain;
  if (key.empty() || aesDecryptString(text, key, iv, plain) != 0) {
    // An older plain-text token file: the text is the access token, its
    // refresh token lies beside it. Convert it to the current form.
    std::string oldRefreshToken;
    if (const int status = getRefreshToken(folder, OLD_REFRESH_TOKEN_FILE, oldRefreshToken)) {
      LogError("Cannot Get refresh token");
      return status;
    }
    accessToken = text;
    Utils::holdSecret(accessToken);
    refreshToken = oldRefreshToken;
    userName.clear();
    std::string ignored;
    return writeTokenFile(folder, accessToken, refreshToken, "", logicalName, ignored, true);
  }

  Json::Value content;
  if (!Json::read(plain, content) || content.type() != Json::Type::Object) {
    if (Utils::removeStateFile(path) != 0) LogError("Cannot remove old token file");
    return 8;
  }
  for (const Json::Pair& member : content.getObject()) {
    if (member.value.type() != Json::Type::String) continue;
    if (member.name == ACCESS_TOKEN)
      accessToken = member.value.getString();
    else if (member.name == REFRESH_TOKEN)
      refreshToken = member.value.getString();
    else if (member.name == "user_name")
      userName = member.value.getString();
  }
  Utils::holdSecret(accessToken);
  Utils::holdSecret(refreshToken);
  return 0;
}

namespace {

// The main token file's status as the session members report it.
void tokenStatusJson(int status, const std::string& tokenDir, std::string& statusJson) {
  if (status != 0) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(status), "500", "Couldn't find existing token",
                                           "Couldn't find token at " + tokenDir, statusJson);
  } else {
    Utils::ErrorMessage::generateErrorJson("0", "0", "OK", "OK", statusJson);
  }
}

}  // namespace

int cTambWebClient::getLoggedinUser(std::string& userName, std::string& statusJson) {
  userName.clear();
  std::string accessToken;
  std::string refreshToken;
  const int status = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, MAIN_TOKEN_FILE);
  if (status != 0) LogInfo("No token yet");
  tokenStatusJson(status, m_tokenDir, statusJson);
  return status;
}

int cTambWebClient::getAccessToken(std::string& accessToken, std::string& statusJson) {
  accessToken.clear();
  std::string refreshToken;
  std::string userName;
  const int status = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, MAIN_TOKEN_FILE);
  if (status != 0) LogInfo("No token yet");
  tokenStatusJson(status, m_tokenDir, statusJson);
  return status;
}

int cTambWebClient::getToken(std::string& tokenJson, std::string& errorText) {
  const std::string named = m_tokenDir + MAIN_TOKEN_FILE;
  std::string text, why;
  if (!readWholeFile(m_tokenDir + encodedTokenName(MAIN_TOKEN_FILE), text, why)) {
    LogInfo("Couldn't read token file" + named + because(why));
    Utils::ErrorMessage::generateErrorJson("1", "500", "Cannot read token file. Are you logged in ?",
                                           "Cannot read token file : " + named, errorText);
    return 1;
  }
  const std::size_t end = text.find_last_not_of('\n');
  text.erase(end == std::string::npos ? 0 : end + 1);
  std::string key = m_machineKey;
  std::string iv = aesInitVector;
  if (key.empty() || aesDecryptString(text, key, iv, tokenJson) != 0) {
    // The cipher text of a token file is a secret too: only its length.
    LogError("Failed Decryption: " + std::to_string(text.size()) + " bytes");
    Utils::ErrorMessage::generateErrorJson("5", "500", "Cannot decrypt token file.",
                                           "Cannot decrypt token file : " + named, errorText);
    return 5;
  }
  return 0;
}

int cTambWebClient::DeleteTokenFolder() { return sweepTokenFolder(""); }

int cTambWebClient::sweepTokenFolder(const std::string& keep) {
  const int failures = Utils::removeFolderEntries(
      m_tokenDir, [&keep](const std::string& name) { return name != keep; },
      [this](const std::string& name, int error) {
        if (error == 0)
          LogInfo("Removed file: " + name);
        else
          LogError("Failed to delete file: " + name + " (" + std::strerror(error) + ")");
      });
  if (failures < 0) {
    LogError("Failed to open directory: " + m_tokenDir + " (" + std::strerror(errno) + ")");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace Tamb
