#include "text/string_to_number.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "lang/char_data.h"
#include "lang/encoding.h"

namespace Text {
namespace {

using Lang::Platform::UCS_CASING_DATA;
using Lang::Platform::UCS_CASING_SIZE;
using Lang::Platform::UCS_CTYPE_DATA;
using Lang::Platform::UCS_CTYPE_SIZE;
using Lang::Platform::UCS_UPPER;

// The C library readers of one code unit type.
struct NarrowReaders {
  using Unit = char;
  // 0 for "false", 1 for "true", -1 for anything else.
  static int booleanWord(const char* text) {
    if (strcasecmp(text, "true") == 0) {
      return 1;
    }
    if (strcasecmp(text, "false") == 0) {
      return 0;
    }
    return -1;
  }
  static std::size_t length(const char* text) { return std::strlen(text); }
  static long long base2(const char* text, char** stop) { return std::strtol(text, stop, 2); }
  static bool integer(const char* text, long long* value, int* consumed) {
    return std::sscanf(text, "%lli%n", value, consumed) == 1;
  }
  static double floating(const char* text, char** stop) { return std::strtod(text, stop); }
};

struct WideReaders {
  using Unit = wchar_t;
  // The words are compared on a copy folded to lower case with the
  // library's own character tables, so the answer does not depend on the
  // process's locale.
  static int booleanWord(const wchar_t* text) {
    const std::size_t n = std::wcslen(text);
    if (n != 4 && n != 5) {
      return -1;
    }
    wchar_t lower[6] = {};
    for (std::size_t i = 0; i < n; ++i) {
      const wchar_t c = text[i];
      const long long index = static_cast<long long>(c);
      const bool upper = index >= 0 && index < UCS_CTYPE_SIZE &&
                         (UCS_CTYPE_DATA[index] & UCS_UPPER) != 0;
      lower[i] = upper && index < UCS_CASING_SIZE ? static_cast<wchar_t>(UCS_CASING_DATA[index]) : c;
    }
    if (std::wcscmp(lower, L"true") == 0) {
      return 1;
    }
    if (std::wcscmp(lower, L"false") == 0) {
      return 0;
    }
    return -1;
  }
  static std::size_t length(const wchar_t* text) { return std::wcslen(text); }
  static long long base2(const wchar_t* text, wchar_t** stop) { return std::wcstol(text, stop, 2); }
  static bool integer(const wchar_t* text, long long* value, int* consumed) {
    return std::swscanf(text, L"%lli%n", value, consumed) == 1;
  }
  static double floating(const wchar_t* text, wchar_t** stop) { return std::wcstod(text, stop); }
};

template <class R>
ParsedNumber readNumber(const typename R::Unit* text, const typename R::Unit* end,
                        const typename R::Unit** endOut) {
  using Unit = typename R::Unit;
  if (text == nullptr) {
    return ParsedNumber::fromInt64(0);
  }
  const int word = R::booleanWord(text);
  if (word >= 0) {
    if (endOut != nullptr) {
      *endOut = text + (word == 1 ? 4 : 5);
    }
    return ParsedNumber::fromInt64(word);
  }
  if (end == nullptr) {
    end = text + R::length(text);
  }
  if (end == text) {
    return {};
  }
  auto found = [endOut](ParsedNumber number, const Unit* stop) {
    if (endOut != nullptr) {
      *endOut = stop;
    }
    return number;
  };

  // A trailing 'b' marks a base-2 literal; when the digits stop before it,
  // the reading still counts as reaching one unit past where they stopped.
  const bool binarySuffix = end[-1] == Unit('b') || end[-1] == Unit('B');
  long long binaryValue = 0;
  const Unit* binaryReach = text;
  if (binarySuffix) {
    Unit* stop = nullptr;
    binaryValue = R::base2(text, &stop);
    if (stop == end - 1) {
      return found(ParsedNumber::fromInt64(binaryValue), end);
    }
    binaryReach = stop + 1;
  }

  long long integerValue = 0;
  int consumed = 0;
  const Unit* integerEnd = text;
  if (R::integer(text, &integerValue, &consumed) && consumed > 0) {
    integerEnd = text + consumed;
    if (integerEnd == end) {
      return found(ParsedNumber::fromInt64(integerValue), end);
    }
  }

  Unit* floatingEnd = nullptr;
  const double floatingValue = R::floating(text, &floatingEnd);
  if (floatingEnd > integerEnd) {
    return found(ParsedNumber::fromFloat64(floatingValue), floatingEnd);
  }
  if (binarySuffix && !(integerEnd > binaryReach)) {
    return found(ParsedNumber::fromInt64(binaryValue), binaryReach);
  }
  if (integerEnd > text) {
    return found(ParsedNumber::fromInt64(integerValue), integerEnd);
  }
  return {};
}

}  // namespace

ParsedNumber stringToNumber(const char* text, const char* end, const char** endOut) {
  return readNumber<NarrowReaders>(text, end, endOut);
}

ParsedNumber stringToNumber(const wchar_t* text, const wchar_t* end, const wchar_t** endOut) {
  return readNumber<WideReaders>(text, end, endOut);
}

ParsedNumber stringToNumber(const unsigned short* text, const unsigned short* end,
                            const unsigned short** endOut) {
  using Lang::Platform::Transcoder;
  using Lang::Platform::Utf16;
  using Lang::Platform::Utf32;
  if (text == nullptr) {
    return ParsedNumber::fromInt64(0);
  }
  if (end == nullptr) {
    end = text;
    while (*end != 0) {
      ++end;
    }
  }
  // A UTF-32 copy, one character at a time, remembering for every unit of
  // the copy where its character starts in the caller's text.
  std::basic_string<wchar_t> copy;
  std::vector<std::size_t> origin;
  copy.reserve(static_cast<std::size_t>(end - text));
  origin.reserve(static_cast<std::size_t>(end - text) + 1);
  for (const unsigned short* p = text; p < end;) {
    const unsigned short* start = p;
    Utf16::toChar(p, end);
    if (p > end) {
      p = end;
    }
    Transcoder<Utf16, Utf32>::transcode(start, p, copy);
    origin.resize(copy.size(), static_cast<std::size_t>(start - text));
  }
  origin.push_back(static_cast<std::size_t>(end - text));

  const wchar_t* stop = copy.c_str();
  const ParsedNumber number = stringToNumber(copy.c_str(), copy.c_str() + copy.size(), &stop);
  if (number.type != ParsedNumber::EMPTY && endOut != nullptr) {
    // The end counts whole characters of the caller's text: a surrogate
    // pair is never split, and a reading that took the first unit of an
    // ill-formed unit's marker (the one-past reach of a base-2 reading) took
    // that unit.
    auto k = static_cast<std::size_t>(stop - copy.c_str());
    while (k > 0 && k < copy.size() && origin[k] == origin[k - 1]) {
      ++k;
    }
    *endOut = text + origin[k];
  }
  return number;
}

}  // namespace Text
