#include "logging/json_format.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Gorlog {

namespace Private {

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[at], or 0 when it is
// ill-formed; `valid` then tells how many of its bytes form the longest
// prefix of some well-formed sequence (at least 1): they are replaced by
// one U+FFFD together.
std::size_t sequenceLength(std::string_view text, std::size_t at, std::size_t& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    valid = 1;  // a continuation byte, C0, C1 or F5 to FF
    return 0;
  }
  valid = 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return 0;
    const unsigned char next = byte(at + i);
    const bool fits = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!fits) return 0;
    valid = i + 1;
  }
  return length;
}

}  // namespace

void appendJsonString(BasicString<Utf8>& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  std::size_t at = 0;
  const auto flush = [&] { out.append(text.data() + plain, at - plain); };
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    if (c >= 0x80) {
      std::size_t valid = 0;
      const std::size_t length = sequenceLength(text, at, valid);
      if (length != 0) {
        // U+0085, U+2028 and U+2029 are valid in JSON but end a line for
        // many line readers: escaped, a record stays one line for them too.
        const unsigned char second = static_cast<unsigned char>(text[at + 1]);
        const bool nextLine = length == 2 && c == 0xC2 && second == 0x85;
        const bool separator = length == 3 && c == 0xE2 && second == 0x80 &&
                               (static_cast<unsigned char>(text[at + 2]) | 1) == 0xA9;
        if (nextLine || separator) {
          flush();
          out += nextLine ? "\\u0085" : text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          at += length;
          plain = at;
          continue;
        }
        at += length;
        continue;
      }
      flush();
      out += REPLACEMENT;
      at += valid;
      plain = at;
      continue;
    }
    flush();
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
    ++at;
    plain = at;
  }
  flush();
  out += '"';
}

}  // namespace Private

namespace {

bool isNumberField(LayoutField field) {
  switch (field) {
    case LayoutField::sequence:
    case LayoutField::logsequence:
    case LayoutField::datalen:
    case LayoutField::pid:
    case LayoutField::procid:
    case LayoutField::tid:
    case LayoutField::threadid:
    case LayoutField::callerline:
      return true;
    default:
      return false;
  }
}

bool isDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

BasicString<Utf8> JsonFormat::format(const Rc::Pointer<GorlogItem>& item) {
  BasicString<Utf8> line;
  formatTo(item, line);
  return line;
}

void JsonFormat::formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) {
  const GorlogItem& record = *item;  // a null record throws before anything is written
  const Rc::Pointer<GorlogLayout> layout = getLayout();
  GorlogLayout::RowTexts texts;
  layout->renderViews(record, texts);
  // renderViews gives one view per field in 0 to 39, in field order.
  std::vector<LayoutField> fields = layout->getFields();
  fields.erase(std::remove_if(fields.begin(), fields.end(),
                              [](LayoutField field) {
                                const int index = static_cast<int>(field);
                                return index < 0 || index >= LAYOUT_FIELD_COUNT;
                              }),
               fields.end());
  std::vector<std::string_view> written;
  out += '{';
  for (std::size_t i = 0; i < fields.size() && i < texts.views.size(); ++i) {
    const std::string_view name = fields[i] == LayoutField::combined
                                      ? std::string_view("message")
                                      : std::string_view(LAYOUT_FIELD_STRINGS[static_cast<int>(fields[i])]);
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    if (!written.empty()) out += ',';
    written.push_back(name);
    Private::appendJsonString(out, name);
    out += ':';
    const std::string_view value = texts.views[i];
    if (isNumberField(fields[i]) && isDecimal(value)) {
      out.append(value.data(), value.size());
    } else {
      Private::appendJsonString(out, value);
    }
  }
  out += "}\n";
}

BasicString<Utf8> JsonFormat::getExtension() { return "log"; }

bool JsonFormat::isBinary() { return false; }

bool JsonFormat::showsNumbers() { return layoutShowsNumbers<JsonFormat>(); }

}  // namespace Gorlog
