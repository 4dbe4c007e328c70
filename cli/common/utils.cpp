#include "utils.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "json.h"

namespace Utils {

std::string dataHome() {
  const char* home = std::getenv("TARV_DATA_HOME");
  return home != nullptr ? std::string(home) : std::string("/var/lib/tarv/data/");
}

std::string tempRoot() {
  // Only an absolute path of an existing folder counts; trailing slashes go,
  // so that every path below it is spelled one way.
  const char* value = std::getenv("TMPDIR");
  std::string root = value != nullptr ? value : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat info {};
  if (root.empty() || root.front() != '/' || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return "/tmp";
  return root;
}

std::string maskUrlPassword(std::string value) {
  const std::size_t at = value.rfind('@');
  if (at == std::string::npos) return value;
  const std::size_t scheme = value.find("://");
  const std::size_t userStart = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
  const std::size_t colon = value.find(':', userStart);
  if (colon == std::string::npos || colon > at) return value;
  value.replace(colon + 1, at - colon - 1, "****");
  return value;
}

std::string maskUrlPasswords(const std::string& text) {
  static constexpr const char* SEPARATORS = " \t\r\n\"'";
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(SEPARATORS, start);
    if (end == std::string::npos) end = text.size();
    result += maskUrlPassword(text.substr(start, end - start));
    if (end < text.size()) result += text[end];
    start = end + 1;
  }
  return result;
}

std::string logExcerpt(std::string text) {
  if (text.size() <= LOG_EXCERPT_BYTES) return text;
  const std::size_t whole = text.size();
  text.resize(LOG_EXCERPT_BYTES);
  text.shrink_to_fit();
  return text + "... (" + std::to_string(whole) + " bytes)";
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

std::string excerpt(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t cut = maxBytes;
  // Back to the start of the character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && maxBytes - cut < 3) --cut;
  return text.substr(0, cut) + " ... (" + std::to_string(text.size()) + " bytes in all)";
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
