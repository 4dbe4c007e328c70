#include "utils.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "atomic_file.h"
#include "held_secrets.h"
#include "json.h"

namespace Utils {

std::string dataHome() {
  const char* home = std::getenv("TARV_DATA_HOME");
  std::string folder = home != nullptr && *home != '\0' ? home : FIXED_DATA_HOME;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder == "/" ? folder : folder + "/";
}

std::string tempRoot() {
  // Only an absolute path of an existing folder counts; trailing slashes go,
  // so that every path below it is spelled one way.
  const char* value = std::getenv("TMPDIR");
  const std::string given = value != nullptr ? value : "";
  // Resolved once per value: a link on the way (one in /tmp, say) may be
  // its owner's to change, and a run must not find its lock in one folder
  // and its files in another, or its partial files where it did not make
  // them.
  static std::string s_given, s_root;
  struct stat info {};
  if (!s_root.empty() && given == s_given && ::stat(s_root.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return s_root;
  std::string root = given;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || root.front() != '/' || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return "/tmp";
  // Spelled without links: a link on the way that another user may swap
  // would lead every path below it elsewhere after the levels were checked
  // (Utils::ensureOwnFolders checks them, from "/" down). Only root's links
  // and ours are followed, as the gate follows them: through a link of
  // another user the folder would be one that user chose, so it stays as
  // given, and every walk to a folder below it refuses it by name.
  std::string resolved, why;
  if (resolveTrustedLinks(root, resolved, why) != 0) return root;
  s_given = given;
  s_root = resolved;
  return s_root;
}

std::string packageCacheFolder() {
  const std::string root = tempRoot();
  return root + (root.back() == '/' ? "" : "/") + "ZELCache";
}

std::string toLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::tm getCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc;
}

std::string formatDate(std::tm time) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.0", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return buffer;
}

int setFilePermission(std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    (void)::chmod(path.c_str(), S_ISDIR(info.st_mode) ? 0755 : 0644);
  }
  return 0;
}

namespace {

// Length of the UTF-8 character at text[at], or 0 when the byte there starts
// none (stray continuation byte, overlong form, surrogate, beyond U+10FFFF,
// cut off at the end).
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
// U+0080 to U+009F in UTF-8.
bool isC1(std::string_view text, std::size_t at, std::size_t length) {
  return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

}  // namespace

std::string printable(std::string_view text, EscapeForm form) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&](const char* prefix, unsigned char value) {
    shown += prefix;
    shown += HEX[value >> 4];
    shown += HEX[value & 0xF];
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8Length(text, at);
    if (length == 0) {
      escape(form == EscapeForm::Json ? "\\u00" : "\\x", c);  // no character: the byte alone
      ++at;
    } else if (length == 1 && isControl(c) && !(c == '\t' && form == EscapeForm::Terminal)) {
      escape(form == EscapeForm::Json ? "\\u00" : "\\x", c);
      ++at;
    } else if (isC1(text, at, length)) {
      escape("\\u00", static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

bool hasControlCharacter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8Length(text, at);
    if (length == 0 || (length == 1 && isControl(static_cast<unsigned char>(text[at]))) || isC1(text, at, length))
      return true;
    at += length;
  }
  return false;
}

int ErrorMessage::generateErrorJson(std::string errorId, std::string errorCode, std::string errorMessage,
                                    std::string errorDetails, std::string& out) {
  Json::Object object;
  object.push_back({"errorId", Json::Value(std::move(errorId))});
  object.push_back({"errorCode", Json::Value(std::move(errorCode))});
  object.push_back({"errorMessage", Json::Value(std::move(errorMessage))});
  object.push_back({"errorDetails", Json::Value(std::move(errorDetails))});
  out = Json::write(Json::Value(std::move(object)));
  return 1;
}

}  // namespace Utils
