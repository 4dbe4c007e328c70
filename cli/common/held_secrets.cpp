#include "held_secrets.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base64.h"
#include "utils.h"

namespace Utils {

namespace {

// The registered values and the Base64 cores of each (the characters that
// depend on the value alone, at each of the three alignments it may have in
// a longer encoded text).
struct Registry {
  std::mutex mutex;
  std::set<std::string> values;
  std::set<std::string> forms;  // values and their Base64 cores
};

Registry& registry() {
  static Registry* held = new Registry();  // outlives every static destructor that may still print
  return *held;
}

// A core shorter than this could stand in any Base64 text by chance.
constexpr std::size_t BASE64_CORE_MIN_CHARS = 8;

void addBase64Cores(const std::string& value, std::set<std::string>& forms) {
  const std::size_t n = value.size();
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string encoded = macaron::Base64::Encode(std::string(k, '\0') + value);
    const std::size_t first = (8 * k + 5) / 6;
    const std::size_t last = (8 * (k + n) - 6) / 6;  // inclusive
    if (last < first || last - first + 1 < BASE64_CORE_MIN_CHARS) continue;
    std::string core = encoded.substr(first, last - first + 1);
    forms.insert(core);
    std::string urlSafe = core;
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    forms.insert(std::move(urlSafe));
  }
}

// A text decoded from another: each byte knows the span of the original
// text it came from.
struct View {
  std::string text;
  std::vector<std::uint32_t> from;  // original start of each byte's source
  std::vector<std::uint32_t> to;    // original end of each byte's source
};

View rawView(std::string_view text) {
  View view;
  view.text.assign(text);
  view.from.resize(text.size());
  view.to.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    view.from[i] = static_cast<std::uint32_t>(i);
    view.to[i] = static_cast<std::uint32_t>(i + 1);
  }
  return view;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of count hex digits at at, or -1.
long hexAt(const std::string& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = hexDigit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void appendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One escape at at of a view's text: the bytes it stands for and its length
// in the view; length 0 when no escape starts there.
using Decoder = std::pair<std::string, std::size_t> (*)(const std::string& text, std::size_t at);

// JSON string escapes, and the "\xHH" of a text shown on a terminal.
std::pair<std::string, std::size_t> backslashEscape(const std::string& text, std::size_t at) {
  if (text[at] != '\\' || at + 1 >= text.size()) return {"", 0};
  const char c = text[at + 1];
  switch (c) {
    case '"': case '\\': case '/': case '\'': return {std::string(1, c), 2};
    case 'b': return {"\b", 2};
    case 'f': return {"\f", 2};
    case 'n': return {"\n", 2};
    case 'r': return {"\r", 2};
    case 't': return {"\t", 2};
    case 'x': {
      const long value = hexAt(text, at + 2, 2);
      if (value < 0) return {"", 0};
      return {std::string(1, static_cast<char>(value)), 4};
    }
    case 'u': {
      long code = hexAt(text, at + 2, 4);
      if (code < 0) return {"", 0};
      std::size_t length = 6;
      if (code >= 0xD800 && code < 0xDC00 && at + 7 < text.size() && text[at + 6] == '\\' && text[at + 7] == 'u') {
        const long low = hexAt(text, at + 8, 4);
        if (low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          length = 12;
        }
      }
      std::string out;
      appendUtf8(out, static_cast<unsigned long>(code));
      return {out, length};
    }
    default: return {"", 0};
  }
}

std::pair<std::string, std::size_t> percentEscape(const std::string& text, std::size_t at) {
  if (text[at] != '%') return {"", 0};
  const long value = hexAt(text, at + 1, 2);
  if (value < 0) return {"", 0};
  return {std::string(1, static_cast<char>(value)), 3};
}

std::pair<std::string, std::size_t> formEscape(const std::string& text, std::size_t at) {
  if (text[at] == '+') return {" ", 1};
  return percentEscape(text, at);
}

std::pair<std::string, std::size_t> characterReference(const std::string& text, std::size_t at) {
  if (text[at] != '&') return {"", 0};
  const std::size_t semicolon = text.find(';', at + 1);
  if (semicolon == std::string::npos || semicolon - at > 10) return {"", 0};
  std::string name = toLower(text.substr(at + 1, semicolon - at - 1));
  const std::size_t length = semicolon - at + 1;
  static const std::pair<const char*, const char*> NAMED[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  for (const auto& [entity, stands] : NAMED)
    if (name == entity) return {stands, length};
  if (name.size() < 2 || name[0] != '#') return {"", 0};
  unsigned long code = 0;
  const bool hex = name[1] == 'x';
  const std::size_t digits = hex ? 2 : 1;
  if (name.size() <= digits) return {"", 0};
  for (std::size_t i = digits; i < name.size(); ++i) {
    const int digit = hex ? hexDigit(name[i]) : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
    if (digit < 0 || code > 0x10FFFF) return {"", 0};
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (code > 0x10FFFF) return {"", 0};
  std::string out;
  appendUtf8(out, code);
  return {out, length};
}

// Whether the text from at to its end is the start of an escape that the
// end cut off ("%4", "\u00", "&am").
bool partialEscapeAtEnd(const std::string& text, std::size_t at, char lead) {
  if (text[at] != lead) return false;
  const std::size_t left = text.size() - at;
  switch (lead) {
    case '%': return left < 3 && (left == 1 || hexDigit(text[at + 1]) >= 0);
    case '\\': return left == 1 || (text[at + 1] == 'u' && left < 12) || (text[at + 1] == 'x' && left < 4);
    default: return left <= 10 && text.find(';', at) == std::string::npos;
  }
}

// The view decoded once more; false when no escape of the decoder stands in
// it. A partial escape at the end (a cut text) is left out of the view.
bool decode(const View& in, Decoder escape, char lead, View& out) {
  if (in.text.find(lead) == std::string::npos && (escape != formEscape || in.text.find('+') == std::string::npos))
    return false;
  out = View();
  out.text.reserve(in.text.size());
  out.from.reserve(in.text.size());
  out.to.reserve(in.text.size());
  bool changed = false;
  for (std::size_t at = 0; at < in.text.size();) {
    const auto [bytes, length] = escape(in.text, at);
    if (length == 0) {
      if (partialEscapeAtEnd(in.text, at, lead)) return true;
      out.text += in.text[at];
      out.from.push_back(in.from[at]);
      out.to.push_back(in.to[at]);
      ++at;
      continue;
    }
    changed = true;
    for (char c : bytes) {
      out.text += c;
      out.from.push_back(in.from[at]);
      out.to.push_back(in.to[at + length - 1]);
    }
    at += length;
  }
  return changed;
}

// Every view the text may hold a value in: as it is, JSON-unescaped up to
// three times, and each of those percent-decoded (with and without '+' for a
// blank; also twice, as in a URL carried in another's query) and with
// character references decoded.
std::vector<View> viewsOf(std::string_view text) {
  std::vector<View> layers{rawView(text)};
  for (int depth = 0; depth < 3; ++depth) {
    View next;
    if (!decode(layers.back(), backslashEscape, '\\', next)) break;
    layers.push_back(std::move(next));
  }
  std::vector<View> views;
  for (View& layer : layers) {
    for (const auto& [decoder, lead] :
         {std::pair<Decoder, char>{percentEscape, '%'}, {formEscape, '%'}, {characterReference, '&'}}) {
      View decoded;
      if (!decode(layer, decoder, lead, decoded)) continue;
      View twice;
      if (decoder == percentEscape && decode(decoded, percentEscape, '%', twice)) views.push_back(std::move(twice));
      views.push_back(std::move(decoded));
    }
    views.push_back(std::move(layer));
  }
  return views;
}

using Span = std::pair<std::size_t, std::size_t>;

// The start, in the original text, of the longest tail of the view that
// starts a value; the original text's size when none does.
std::size_t cutValueStart(const View& view, const std::set<std::string>& values, std::size_t textSize) {
  const std::string& text = view.text;
  std::size_t start = textSize;
  for (const std::string& value : values) {
    const std::size_t longest = std::min(value.size() - 1, text.size());
    if (longest < HELD_SECRET_MIN_BYTES) continue;
    for (std::size_t length = longest; length >= HELD_SECRET_MIN_BYTES; --length) {
      if (text.compare(text.size() - length, length, value, 0, length) == 0) {
        start = std::min<std::size_t>(start, view.from[text.size() - length]);
        break;
      }
    }
  }
  return start;
}

void findSpans(const View& view, const std::set<std::string>& forms, const std::set<std::string>& values, bool cutAtEnd,
               std::size_t textSize, std::vector<Span>& spans) {
  const std::string& text = view.text;
  for (const std::string& form : forms) {
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1))
      spans.push_back({view.from[at], view.to[at + form.size() - 1]});
  }
  if (!cutAtEnd || text.empty()) return;
  // A cut text: its tail may be the start of a value; that tail goes, to the
  // text's end (the cut may also have split an escape the view left out).
  if (const std::size_t start = cutValueStart(view, values, textSize); start < textSize)
    spans.push_back({start, textSize});
}

}  // namespace

void holdSecret(std::string_view value) {
  if (value.size() < HELD_SECRET_MIN_BYTES) return;
  if (value.size() > HELD_SECRET_MAX_BYTES) value = value.substr(0, HELD_SECRET_MAX_BYTES);
  Registry& held = registry();
  std::lock_guard<std::mutex> lock(held.mutex);
  if (!held.values.insert(std::string(value)).second) return;
  held.forms.insert(std::string(value));
  addBase64Cores(std::string(value), held.forms);
  // While it holds secrets the process is not dumpable.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::size_t heldSecretTailStart(std::string_view text) {
  Registry& held = registry();
  std::lock_guard<std::mutex> lock(held.mutex);
  std::size_t start = text.size();
  if (held.values.empty() || text.empty()) return start;
  for (const View& view : viewsOf(text)) {
    if (!view.text.empty()) start = std::min(start, cutValueStart(view, held.values, text.size()));
  }
  return start;
}

bool holdsSecrets() {
  Registry& held = registry();
  std::lock_guard<std::mutex> lock(held.mutex);
  return !held.values.empty();
}

std::string maskHeldSecrets(std::string_view text, bool cutAtEnd) {
  Registry& held = registry();
  std::lock_guard<std::mutex> lock(held.mutex);
  if (held.values.empty() || text.empty()) return std::string(text);
  std::vector<Span> spans;
  for (const View& view : viewsOf(text)) findSpans(view, held.forms, held.values, cutAtEnd, text.size(), spans);
  if (spans.empty()) return std::string(text);
  std::sort(spans.begin(), spans.end());
  std::string masked;
  masked.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    const std::size_t begin = spans[i].first;
    std::size_t end = spans[i].second;
    // Overlapping and adjacent spans are one.
    for (++i; i < spans.size() && spans[i].first <= end; ++i) end = std::max(end, spans[i].second);
    masked.append(text.substr(copied, begin - copied));
    masked += SECRET_MASK;
    copied = end;
  }
  masked.append(text.substr(copied));
  return masked;
}

void forgetHeldSecretsForTesting() {
  Registry& held = registry();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.values.clear();
  held.forms.clear();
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

namespace {

constexpr std::size_t NONE = std::string::npos;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
bool isEscapedBlank(char c) { return c == 'n' || c == 'r' || c == 't'; }

// The start of the character that ends at end when it is want (lower case),
// written plainly (any case) or as a \u escape behind any number of
// backslashes (a name quoted inside another string); NONE otherwise.
std::size_t charBefore(const std::string& text, std::size_t end, char want) {
  if (end == 0) return NONE;
  if (lowerAscii(text[end - 1]) == want) return end - 1;
  if (end < 6 || text[end - 6] != '\\' || text[end - 5] != 'u') return NONE;
  int code = 0;
  for (std::size_t i = end - 4; i < end; ++i) {
    const int digit = hexDigit(text[i]);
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
  if (text.size() <= maxBytes) return maskSecrets(text);
  return maskSecrets(std::string_view(text).substr(0, excerptCut(text, maxBytes)), true) + excerptTail(text);
}

std::string maskSecrets(std::string_view text, bool cutAtEnd) {
  return maskSecretValues(maskHeldSecrets(text, cutAtEnd));
}

namespace {

std::string maskUrlOnce(std::string_view url) {
  // Query and fragment go first: whatever they hold is never seen.
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  std::size_t authority = 0;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos &&
                                                   url.substr(0, scheme).find('/') == std::string_view::npos)
    authority = scheme + 3;
  else if (url.substr(0, 2) == "//")
    authority = 2;
  else if (!url.empty() && url.front() == '/')
    authority = std::string_view::npos;  // a path alone
  std::string masked;
  std::size_t path = 0;
  if (authority != std::string_view::npos) {
    // The user information ends at the last "@" before the first "/"; and
    // where a ":" stands before that "/" and an "@" after it, at that "@"
    // (a password may hold a "/", "user:pa/ss@host"; a port and an "@" in
    // the path lose the path's start from the log, which is the safe side).
    std::size_t from = authority;
    const std::size_t slash = std::min(url.find('/', authority), url.size());
    if (const std::size_t at = url.substr(authority, slash - authority).rfind('@'); at != std::string_view::npos)
      from = authority + at + 1;
    if (const std::size_t at = url.rfind('@'); at != std::string_view::npos && at > slash &&
                                               url.substr(from, slash - from).find(':') != std::string_view::npos)
      from = at + 1;
    path = std::min(url.find('/', from), url.size());
    masked.append(url.substr(0, authority));
    masked.append(url.substr(from, path - from));
  }
  // Each path segment that holds a held secret goes whole.
  while (path < url.size()) {
    const std::size_t end = std::min(url.find('/', path + 1), url.size());
    const std::string_view segment = url.substr(path, end - path);  // with its leading "/"
    masked.append(maskHeldSecrets(segment) == segment ? std::string(segment)
                                                      : (segment.front() == '/' ? "/" : "") + std::string(SECRET_MASK));
    path = end;
  }
  return masked;
}

}  // namespace

std::string maskUrl(std::string_view url) {
  // What is left may read as a URL of another shape ("a@//b@c" leaves
  // "//b@c", a server with user information): masked again until nothing
  // changes. Each change but a masked segment makes the text shorter.
  std::string masked = maskUrlOnce(url);
  for (std::string again = maskUrlOnce(masked); again != masked; again = maskUrlOnce(masked)) masked = std::move(again);
  return masked;
}

std::pair<std::size_t, std::size_t> holdUrlPassword(const std::string& value) {
  const auto range = urlPasswordRange(value);
  const auto [start, length] = range;
  if (start == std::string::npos || length == 0) return range;
  const std::string password = value.substr(start, length);
  holdSecret(password);
  std::string decoded;
  for (std::size_t i = 0; i < password.size(); ++i) {
    const long byte = password[i] == '%' ? hexAt(password, i + 1, 2) : -1;
    if (byte >= 0) {
      decoded += static_cast<char>(byte);
      i += 2;
    } else {
      decoded += password[i];
    }
  }
  holdSecret(decoded);
  return range;
}

}  // namespace Utils
