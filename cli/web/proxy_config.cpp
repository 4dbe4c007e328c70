// The proxy configuration file: one line {"proxy_url":"..."} in the
// installer's folder. The URL may carry credentials, so the file is
// owner-only and its user-information part never reaches the log.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/atomic_file.h"
#include "common/held_secrets.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

std::string g_proxyFolder;
bool g_proxyFolderRefused = false;

// The installer tool reads the proxy setting too: the file stays in the
// tool's folder below the fixed data home, whatever the data home is.
std::string proxyFolder() {
  return g_proxyFolder.empty() ? Utils::FIXED_DATA_HOME + std::string("zel/") : g_proxyFolder;
}

std::string proxyFilePath() { return proxyFolder() + PROXY_CONFIG_FILE; }

// libcurl refuses a proxy text longer than this (CURL_MAX_INPUT_LENGTH), so
// a larger file can hold no usable setting; it is not read. The URL goes to
// every connection slot, so this also bounds what a stored URL costs.
constexpr std::size_t PROXY_FILE_MAX_BYTES = 8000000;

// A line of the file that cannot be used still may hold a proxy URL with
// its password, in a shape no parser reads: a blank, a quote or an escaped
// "@" (\u0040, %40) in it. The user information of every reading of it
// (as it stands, JSON-unescaped) is held, and the line as it is logged has
// everything from the start of the proxy_url value to its last "@" (in any
// of those forms) cut.
std::string heldAndCut(const std::string& line) {
  // The value starts after "proxy_url", its quotes and its colon (the whole
  // line when the name is not there).
  std::size_t value = line.find("proxy_url");
  value = value == std::string::npos ? 0 : line.find_first_not_of(" \t\":", value + 9);
  if (value == std::string::npos) return line;
  std::string unescaped;
  Json::Value decoded;
  // The JSON string escapes of the value, where they parse.
  for (std::size_t i = value; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 5 < line.size() && line[i + 1] == 'u' &&
        Json::read("\"" + line.substr(i, 6) + "\"", decoded) && decoded.type() == Json::Type::String) {
      unescaped += decoded.getString();
      i += 5;
    } else if (line[i] == '\\' && i + 1 < line.size()) {
      unescaped += line[++i];
    } else {
      unescaped += line[i];
    }
  }
  for (const std::string& reading : {line.substr(value), unescaped}) (void)Utils::holdUrlPassword(reading);
  const std::string lower = Utils::toLower(line);
  std::size_t last = std::string::npos, lastEnd = 0;
  for (const char* at : {"@", "\\u0040", "%40"}) {
    const std::size_t found = lower.rfind(at);
    if (found != std::string::npos && found >= value && (last == std::string::npos || found > last)) {
      last = found;
      lastEnd = found + std::strlen(at);
    }
  }
  if (last == std::string::npos) return line;
  // A scheme stays.
  if (const std::size_t scheme = line.find("://", value); scheme != std::string::npos && scheme < last)
    value = scheme + 3;
  return line.substr(0, value) + "****@" + line.substr(lastEnd);
}

// Requests then go without the proxy the user set: said on standard error,
// once a run.
void sayUnusableProxyFile(const std::string& path, const std::string& why) {
  static bool said = false;
  if (!std::exchange(said, true))
    LogHelper::sayError("The proxy settings file " + path + " cannot be used (" + why + "): requests go without a proxy");
}

}  // namespace

namespace WebClientPrivate {

void setProxyFolderForTesting(const std::string& folder) { g_proxyFolder = folder; }

bool proxyFolderRefused() { return g_proxyFolderRefused; }

}  // namespace WebClientPrivate

int cTambWebClient::writeProxyUrl(std::string url, std::string& errorText) {
  (void)Utils::holdUrlPassword(url);
  const Json::Value config(Json::Object{{"proxy_url", Json::Value(url)}});
  const std::string path = proxyFilePath();
  const char* step = "folder";
  std::string why;
  // The folder is made when the setting comes before anything else did
  // (a proxy is set before the first login).
  int error = Utils::ensureOwnFolders("", proxyFolder(), 0755, why);
  if (error == 0) {
    error = Utils::replaceFile(path, path + ".temp", Json::write(config) + "\n", 0600, step);
    why = std::strerror(error);
    // A folder that cannot be used says why (a link, another user's).
    if (error != 0 && std::string(step) == "lock") {
      const int folder = Utils::openOwnFolder(proxyFolder(), why);
      if (folder >= 0) ::close(folder);
    }
  }
  if (error != 0) {
    LogError("Failed to write Vorpak config file : " + path + " (" + step + ": " + why + ")");
    // Logged as error JSON, its message also reaches the terminal.
    Utils::ErrorMessage::generateErrorJson("1", "500", "Cannot save proxy settings in " + path + " : " + why,
                                           "Cannot write " + path + " : " + why, errorText);
    LogError(errorText);
    return 1;
  }
  return 0;
}

int cTambWebClient::DeleteVORPAKConfigFile() {
  // A file that is not there cannot be deleted: that stays a failure.
  struct stat info {};
  if (::lstat(proxyFilePath().c_str(), &info) != 0 || Utils::removeStateFile(proxyFilePath()) != 0) {
    LogError("Failed to delete Vorpak config file");
    return 1;
  }
  LogInfo("Deleted Vorpak config file");
  return 0;
}

bool cTambWebClient::GetVORPAKProxySettings(std::string& url) {
  const std::string path = proxyFilePath();
  std::string text, why;
  // A folder on the way that is a link or someone else's is refused (a
  // proxy planted there would see all gateway traffic); a missing one only
  // means no proxy.
  const int folder = Utils::openOwnFolder(proxyFolder(), why);
  g_proxyFolderRefused = folder < 0 && Utils::isRefusal(errno);
  if (folder < 0) {
    LogError((g_proxyFolderRefused ? "Cannot use the proxy settings folder: " : "No proxy settings folder: ") + why);
    return false;
  }
  ::close(folder);
  switch (Utils::readStateFile(path, text, &why, PROXY_FILE_MAX_BYTES)) {
    case Utils::ReadStatus::Ok:
      break;
    case Utils::ReadStatus::Missing:
      return false;
    case Utils::ReadStatus::Unreadable:
      LogError("Cannot read Vorpak config file " + path + ": " + why);
      sayUnusableProxyFile(path, why);
      return false;
  }
  if (text.empty()) {
    (void)Utils::removeStateFile(path);
    return false;
  }
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  // A file saved by an editor may begin with a UTF-8 byte-order mark: it is
  // no part of the setting.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  const std::string& line = text;

  Json::Value config;
  std::string stored;
  bool found = false;
  bool usable = Json::read(line, config) && config.type() == Json::Type::Object;
  // A "proxy_url" that is not a string makes the file unusable, like text
  // that is not JSON: no proxy, and the command goes on.
  for (const Json::Pair& member : usable ? config.getObject() : Json::Object{}) {
    if (member.name != "proxy_url") continue;
    if (member.value.type() != Json::Type::String) {
      usable = false;
      break;
    }
    stored = member.value.getString();
    found = true;
  }
  if (!usable) {
    // Held and cut before it is logged, so that no cut hides an "@".
    LogError("Failed parsing : " + Utils::logExcerpt(heldAndCut(line)));
    sayUnusableProxyFile(path, "it is not one line of JSON with a text proxy_url");
    return false;
  }
  if (found) url = stored;
  (void)Utils::holdUrlPassword(stored);
  return true;
}

bool cTambWebClient::getProxySettings(std::string& url) {
  if (!GetVORPAKProxySettings(url)) return false;
  LogError("Detected Vorpak proxy settings");
  return true;
}

}  // namespace Tamb
