#include "held_secrets.h"

#include <sys/prctl.h>

#include <algorithm>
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

}  // namespace Utils
