#include "utils.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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
  // (Utils::ensureOwnFolders checks them, from "/" down).
  char resolved[PATH_MAX];
  if (::realpath(root.c_str(), resolved) == nullptr) return root;
  s_given = given;
  s_root = resolved;
  return s_root;
}

std::string packageCacheFolder() {
  const std::string root = tempRoot();
  return root + (root.back() == '/' ? "" : "/") + "ZELCache";
}

std::pair<std::size_t, std::size_t> urlPasswordRange(const std::string& value) {
  const std::size_t at = value.rfind('@');
  if (at == std::string::npos) return {std::string::npos, 0};
  const std::size_t scheme = value.find("://");
  const std::size_t userStart = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
  const std::size_t colon = value.find(':', userStart);
  if (colon == std::string::npos || colon > at) return {std::string::npos, 0};
  return {colon + 1, at - colon - 1};
}

std::string maskUrlPassword(std::string value) {
  const auto [start, length] = urlPasswordRange(value);
  if (start == std::string::npos) return value;
  value.replace(start, length, "****");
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

namespace {

constexpr std::size_t NONE = std::string::npos;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
bool isEscapedBlank(char c) { return c == 'n' || c == 'r' || c == 't'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The start of the character that ends at end when it is want (lower case),
// written plainly (any case) or as a \u escape behind any number of
// backslashes (a name quoted inside another string); NONE otherwise.
std::size_t charBefore(const std::string& text, std::size_t end, char want) {
  if (end == 0) return NONE;
  if (lowerAscii(text[end - 1]) == want) return end - 1;
  if (end < 6 || text[end - 6] != '\\' || text[end - 5] != 'u') return NONE;
  int code = 0;
  for (std::size_t i = end - 4; i < end; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return NONE;
    code = code * 16 + digit;
  }
  if (code >= 0x80 || lowerAscii(static_cast<char>(code)) != want) return NONE;
  std::size_t start = end - 6;
  while (start > 0 && text[start - 1] == '\\') --start;
  return start;
}

bool nameEndsWith(const std::string& text, std::size_t end, const char* suffix) {
  for (std::size_t i = std::strlen(suffix); i > 0; --i) {
    end = charBefore(text, end, suffix[i - 1]);
    if (end == NONE) return false;
  }
  return true;
}

bool isSecretName(const std::string& text, std::size_t end) {
  return nameEndsWith(text, end, "token") || nameEndsWith(text, end, "password") ||
         nameEndsWith(text, end, "secret") || nameEndsWith(text, end, "authorization");
}

std::size_t stringEnd(const std::string& text, std::size_t start, char quote, std::size_t level);

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// The value of a secret written without quotes around its name, that ends
// right before the '=' of a form or query ("password=PW&...") or the ':' of a
// header line ("Authorization: Bearer AT"), as a server that echoes a request
// writes it: [begin, end), or an empty range when the name is no secret's.
// A form value ends at the next separator; a header value at the end of its
// line (written plainly or escaped) or of the string it is quoted in.
// Whether the unquoted name ending at end starts a form field (after a
// separator of fields or words) or a header line (at a line's start, plain
// or escaped, or at the start of a string or member): a path or a sentence
// that merely holds "token:" is no such name.
bool startsField(const std::string& text, std::size_t end, char mark) {
  std::size_t start = end;
  while (start > 0 && isNameChar(text[start - 1])) --start;
  if (start == 0) return true;
  const char before = text[start - 1];
  if (before == '\\' && (text[start] == 'n' || text[start] == 'r')) return true;  // "\naccess_token"
  if (std::strchr("\r\n\"'{,[", before) != nullptr) return true;
  return mark == '=' && std::strchr("&?;( \t", before) != nullptr;
}

std::pair<std::size_t, std::size_t> unquotedSecretRange(const std::string& text, std::size_t at, std::size_t floor) {
  if (at == 0 || at <= floor || !isNameChar(text[at - 1]) || !isSecretName(text, at) ||
      !startsField(text, at, text[at]))
    return {at, at};
  std::size_t begin = at + 1;
  std::size_t end = begin;
  if (text[at] == '=') {
    while (end < text.size() && std::strchr("&;,}]\\\"' \t\r\n", text[end]) == nullptr) ++end;
    return {begin, end};
  }
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  if (begin < text.size() && isQuote(text[begin])) return {begin + 1, stringEnd(text, begin + 1, text[begin], 0)};
  // A header value ends at its line's end, plain or escaped, or where the
  // string it is quoted in ends (an unescaped quote): the text around stays
  // as it was. Escaped quotes and backslashes are part of it.
  end = begin;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '"') {
    if (text[end] != '\\') {
      ++end;
      continue;
    }
    std::size_t after = end;
    while (after < text.size() && text[after] == '\\') ++after;
    if (after < text.size() && (text[after] == 'r' || text[after] == 'n')) break;
    end = std::min(after + 1, text.size());
  }
  return {begin, end};
}

// Blanks before end, plain or escaped ("\n" behind any backslashes).
std::size_t skipBlanksBack(const std::string& text, std::size_t end) {
  for (;;) {
    if (end > 0 && isBlank(text[end - 1])) {
      --end;
    } else if (end >= 2 && isEscapedBlank(text[end - 1]) && text[end - 2] == '\\') {
      end -= 2;
      while (end > 0 && text[end - 1] == '\\') --end;
    } else {
      return end;
    }
  }
}

std::size_t skipBlanks(const std::string& text, std::size_t at) {
  for (;;) {
    if (at < text.size() && isBlank(text[at])) {
      ++at;
      continue;
    }
    std::size_t after = at;
    while (after < text.size() && text[after] == '\\') ++after;
    if (after == at || after >= text.size() || !isEscapedBlank(text[after])) return at;
    at = after + 1;
  }
}

// The end of a string's text starting at start: the closing quote is the
// first one behind at most level backslashes (more make it a quote inside
// the string; fewer close an outer string the text was cut inside). Returns
// where that quote's backslashes begin, or the end of the text.
std::size_t stringEnd(const std::string& text, std::size_t start, char quote, std::size_t level) {
  std::size_t run = 0;
  for (std::size_t at = start; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++run;
      continue;
    }
    if (text[at] == quote && run <= level) return at - run;
    run = 0;
  }
  return text.size();
}

// The end of an object or array starting at start: after its matching
// bracket, brackets inside its strings (quoted at level) not counted; the
// end of an outer string or of the text ends it too.
std::size_t compositeEnd(const std::string& text, std::size_t start, std::size_t level) {
  std::size_t depth = 0;
  std::size_t run = 0;
  bool inString = false;
  for (std::size_t at = start; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\') {
      ++run;
      continue;
    }
    if (c == '"' && run < level) return at - run;
    if (c == '"' && run == level) {
      inString = !inString;
    } else if (!inString && (c == '{' || c == '[')) {
      ++depth;
    } else if (!inString && (c == '}' || c == ']')) {
      if (--depth == 0) return at + 1;
    }
    run = 0;
  }
  return text.size();
}

// The part of the value at at that the mask replaces: [begin, end).
std::pair<std::size_t, std::size_t> secretRange(const std::string& text, std::size_t at, std::size_t level) {
  std::size_t quote = at;
  while (quote < text.size() && text[quote] == '\\') ++quote;
  if (quote < text.size() && isQuote(text[quote]))
    return {quote + 1, stringEnd(text, quote + 1, text[quote], quote - at)};
  if (at < text.size() && (text[at] == '{' || text[at] == '[')) return {at, compositeEnd(text, at, level)};
  std::size_t end = at;
  while (end < text.size() && std::strchr(",}]\\\"' \t\r\n", text[end]) == nullptr) ++end;
  return {at, end};
}

}  // namespace

std::string maskSecretValues(const std::string& text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t colon = text.find_first_of(":="); colon != NONE; colon = text.find_first_of(":=", colon + 1)) {
    if (const auto [begin, end] = unquotedSecretRange(text, colon, copied); begin < end) {
      masked.append(text, copied, begin - copied);
      masked += SECRET_MASK;
      copied = end;
      colon = end - 1;
      continue;
    }
    if (text[colon] != ':') continue;
    std::size_t nameEnd = skipBlanksBack(text, colon);
    if (nameEnd <= copied || !isQuote(text[nameEnd - 1])) continue;
    --nameEnd;
    std::size_t level = 0;
    while (nameEnd > copied && text[nameEnd - 1] == '\\') {
      --nameEnd;
      ++level;
    }
    if (!isSecretName(text, nameEnd)) continue;
    const auto [begin, end] = secretRange(text, skipBlanks(text, colon + 1), level);
    if (begin >= end) continue;
    masked.append(text, copied, begin - copied);
    masked += SECRET_MASK;
    copied = end;
    colon = end - 1;
  }
  masked.append(text, copied, NONE);
  return masked;
}

std::string logExcerpt(std::string text) {
  if (text.size() <= LOG_EXCERPT_BYTES) return text;
  const std::size_t whole = text.size();
  text.resize(LOG_EXCERPT_BYTES);
  // A held secret the cut splits is masked from its start.
  return maskHeldSecrets(text, true) + "... (" + std::to_string(whole) + " bytes)";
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

// Where excerpt() cuts a text longer than maxBytes: back to the start of the
// character the cut would split.
std::size_t excerptCut(const std::string& text, std::size_t maxBytes) {
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && maxBytes - cut < 3) --cut;
  return cut;
}

std::string excerptTail(const std::string& text) { return " ... (" + std::to_string(text.size()) + " bytes in all)"; }

}  // namespace

std::string excerpt(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // A held secret the cut splits is masked from its start: the rest of it,
  // which would let the mask see it whole, is gone.
  return maskHeldSecrets(std::string_view(text).substr(0, excerptCut(text, maxBytes)), true) + excerptTail(text);
}

std::string maskedExcerpt(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return maskSecretValues(maskHeldSecrets(text));
  return maskSecretValues(maskHeldSecrets(std::string_view(text).substr(0, excerptCut(text, maxBytes)), true)) +
         excerptTail(text);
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
