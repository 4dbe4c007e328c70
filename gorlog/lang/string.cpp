/*
 * String helpers: comparison with a C string, a white space test, quoting, and splitting at a
 * separator encoded as UTF-8.
 */
#include "lang/string.h"

#include <cstring>

#include "lang/char_data.h"

namespace Lang::Platform {

bool operator==(const BasicString<Utf8>& left, const char* right) {
  const std::size_t length = std::strlen(right);
  // Comparing lengths first keeps memcmp inside both texts.
  return length == left.size() && std::memcmp(left.data(), right, length) == 0;
}

bool isWhiteSpace(wchar_t c) {
  const auto value = static_cast<std::int64_t>(c);
  // The sign test matters where wchar_t is signed: a negative value must not index the table.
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

// Appends to out without clearing it and returns the number of parts added. Empty parts count:
// ",a," split at ',' gives three, while an empty text gives none.
unsigned long long split(std::vector<String8>& out, const String8& text, wchar_t separator) {
  if (text.empty()) {
    return 0;
  }
  char encoded[Platform::Utf8::MAX_UNITS];
  const char* encodedEnd =
      Platform::Utf8::toStorage(separator, encoded, encoded + Platform::Utf8::MAX_UNITS);
  const std::string_view needle(encoded, static_cast<std::size_t>(encodedEnd - encoded));
  const std::string_view whole(text.data(), text.size());

  unsigned long long parts = 1;
  std::size_t start = 0;
  for (std::size_t found; (found = whole.find(needle, start)) != std::string_view::npos;
       start = found + needle.size()) {
    out.emplace_back(text.data() + start, found - start);
    ++parts;
  }
  out.emplace_back(text.data() + start, whole.size() - start);
  return parts;
}

}  // namespace Lang
