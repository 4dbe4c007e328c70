// Test support for the text tests that run once per code-unit type (char,
// unsigned short, wchar_t): ASCII literals widened to the unit type, and
// results brought back to UTF-8 for comparison.
#pragma once

#include <string>
#include <type_traits>

#include "lang/string.h"

namespace TextTest {

template <class Unit>
using StringOf = Lang::Platform::BasicString<typename Lang::Platform::EncodingOf<Unit>::type>;

// Each byte of text as one unit.
template <class Unit>
std::basic_string<Unit> widen(const char* text) {
  std::basic_string<Unit> out;
  for (const char* p = text; *p != 0; ++p) {
    out.push_back(static_cast<Unit>(static_cast<unsigned char>(*p)));
  }
  return out;
}

template <class Unit>
std::string toUtf8(const StringOf<Unit>& text) {
  if constexpr (std::is_same_v<Unit, char>) {
    return std::string(text.data(), text.size());
  } else {
    const Lang::Platform::BasicString<Lang::Platform::Utf8> narrow(text);
    return std::string(narrow.data(), narrow.size());
  }
}

}  // namespace TextTest
