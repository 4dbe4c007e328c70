#include "lang/string.h"

#include <algorithm>
#include <cstring>

#include "lang/char_data.h"

namespace Lang::Platform {

bool operator==(const BasicString<Utf8>& left, const char* right) {
  const std::size_t length = std::strlen(right);
  return length == left.size() && std::memcmp(left.data(), right, length) == 0;
}

bool isWhiteSpace(wchar_t c) {
  const auto value = static_cast<std::int64_t>(c);
  return value >= 0 && value < UCS_CTYPE_SIZE && (UCS_CTYPE_DATA[value] & UCS_SPACE) != 0;
}

}  // namespace Lang::Platform

namespace Lang {

using String8 = BasicString<Platform::Utf8>;

String8 quote(const String8& text, char q) {
  String8 result;
  result.reserve(text.size() + 2);
  result.push_back(q);
  result.Base::append(text);
  result.push_back(q);
  return result;
}

unsigned long long split(std::vector<String8>& out, const String8& text, wchar_t separator) {
  if (text.empty()) {
    return 0;
  }
  char encoded[Platform::Utf8::MAX_UNITS];
  std::size_t length = 1;
  if (separator >= 0 && separator < 0x80) {
    encoded[0] = static_cast<char>(separator);
  } else {
    length = static_cast<std::size_t>(
        Platform::Utf8::toStorage(separator, encoded, encoded + Platform::Utf8::MAX_UNITS) -
        encoded);
  }
  const std::string_view needle(encoded, length);
  const std::string_view whole(text.data(), text.size());

  std::size_t found = whole.find(needle);
  if (found == std::string_view::npos) {
    out.emplace_back(text);
    return 1;
  }
  unsigned long long parts = 0;
  std::size_t start = 0;
  while (true) {
    out.emplace_back(text.data() + start, found - start);
    ++parts;
    start = found + length;
    if (start >= whole.size()) {
      break;
    }
    found = whole.find(needle, start);
    if (found == std::string_view::npos) {
      break;
    }
  }
  out.emplace_back(text.data() + std::min(start, whole.size()), whole.size() - std::min(start, whole.size()));
  return parts + 1;
}

}  // namespace Lang
