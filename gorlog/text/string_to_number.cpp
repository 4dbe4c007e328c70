#include "text/string_to_number.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "lang/char_data.h"
#include "lang/encoding.h"

namespace Text {
namespace {

using Lang::Platform::UCS_CASING_DATA;
using Lang::Platform::UCS_CASING_SIZE;
using Lang::Platform::UCS_CTYPE_DATA;
using Lang::Platform::UCS_CTYPE_SIZE;
using Lang::Platform::UCS_UPPER;
using Lang::Platform::Utf16;

// The readers work on any unit type; only ASCII units take part in a
// number, and white space is that of the "C" locale.
template <class Unit>
unsigned long long valueOf(Unit unit) {
  if constexpr (sizeof(Unit) == 1) {
    return static_cast<unsigned char>(unit);
  } else {
    return static_cast<unsigned long long>(static_cast<std::make_unsigned_t<Unit>>(unit));
  }
}

template <class Unit>
bool isSpace(Unit unit) {
  const unsigned long long c = valueOf(unit);
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a digit in `base` (2, 8, 10 or 16), or -1.
template <class Unit>
int digitValue(Unit unit, unsigned base) {
  const unsigned long long c = valueOf(unit);
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = static_cast<int>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    value = static_cast<int>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    value = static_cast<int>(c - 'A' + 10);
  }
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Digits of `base` from p on, accumulated into a saturating magnitude;
// returns the position after the last digit.
template <class Unit>
const Unit* readDigits(const Unit* p, unsigned base, unsigned long long& magnitude,
                       bool& overflow) {
  for (int digit; (digit = digitValue(*p, base)) >= 0; ++p) {
    unsigned long long next = 0;
    if (__builtin_mul_overflow(magnitude, base, &next) ||
        __builtin_add_overflow(next, static_cast<unsigned>(digit), &next)) {
      overflow = true;
    } else {
      magnitude = next;
    }
  }
  return p;
}

// A 64-bit signed value of the magnitude, saturating like strtoll.
long long signedValue(bool negative, unsigned long long magnitude, bool overflow) {
  constexpr unsigned long long LIMIT = 1ULL << 63;
  if (negative) {
    return overflow || magnitude > LIMIT ? static_cast<long long>(LIMIT)  // LLONG_MIN
                                         : static_cast<long long>(0 - magnitude);
  }
  return overflow || magnitude >= LIMIT ? static_cast<long long>(LIMIT - 1)
                                        : static_cast<long long>(magnitude);
}

// Skips white space and an optional sign.
template <class Unit>
const Unit* readSign(const Unit* p, bool& negative) {
  while (isSpace(*p)) {
    ++p;
  }
  negative = *p == Unit('-');
  if (*p == Unit('-') || *p == Unit('+')) {
    ++p;
  }
  return p;
}

// An integer with C prefixes: white space, a sign, then "0x" and hex
// digits, "0" and octal digits, or decimal digits. "0x" without hex digits
// still counts as read (value 0). Returns the position after it, or null
// when there is no integer.
template <class Unit>
const Unit* readInteger(const Unit* text, long long& value) {
  bool negative = false;
  const Unit* p = readSign(text, negative);
  unsigned base = 10;
  const Unit* digits = p;
  if (*p == Unit('0')) {
    ++p;
    if (*p == Unit('x') || *p == Unit('X')) {
      ++p;
      base = 16;
    } else {
      base = 8;
    }
  }
  unsigned long long magnitude = 0;
  bool overflow = false;
  const Unit* end = readDigits(p, base, magnitude, overflow);
  if (end == digits) {
    return nullptr;
  }
  value = signedValue(negative, magnitude, overflow);
  return end;
}

// A base-2 integer (white space, sign, digits 0 and 1). Returns the
// position after the digits, or text itself when there are none.
template <class Unit>
const Unit* readBinary(const Unit* text, long long& value) {
  bool negative = false;
  const Unit* p = readSign(text, negative);
  unsigned long long magnitude = 0;
  bool overflow = false;
  const Unit* end = readDigits(p, 2, magnitude, overflow);
  if (end == p) {
    value = 0;
    return text;
  }
  value = signedValue(negative, magnitude, overflow);
  return end;
}

// 0 for "false", 1 for "true", -1 for anything else: the whole text in any
// letter case. The wider encodings fold with the library's own character
// tables, so the answer does not depend on the process's locale.
template <class Unit>
int booleanWord(const Unit* text) {
  // Only 't' and 'f' (or what folds to them) can begin a word.
  if (valueOf(text[0]) < 0x80 && (valueOf(text[0]) | 0x20) != 't' &&
      (valueOf(text[0]) | 0x20) != 'f') {
    return -1;
  }
  Unit lower[6] = {};
  std::size_t n = 0;
  for (; n < 6 && text[n] != Unit(0); ++n) {
    const unsigned long long c = valueOf(text[n]);
    if constexpr (sizeof(Unit) == 1) {
      lower[n] = c >= 'A' && c <= 'Z' ? static_cast<Unit>(c - 'A' + 'a') : text[n];
    } else {
      const auto index = static_cast<long long>(text[n]);
      const bool upper =
          index >= 0 && index < UCS_CTYPE_SIZE && (UCS_CTYPE_DATA[index] & UCS_UPPER) != 0;
      lower[n] = upper && index < UCS_CASING_SIZE ? static_cast<Unit>(UCS_CASING_DATA[index])
                                                  : text[n];
    }
  }
  auto is = [&](const char* word, std::size_t length) {
    if (n != length) {
      return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
      if (lower[i] != static_cast<Unit>(word[i])) {
        return false;
      }
    }
    return true;
  };
  return is("true", 4) ? 1 : is("false", 5) ? 0 : -1;
}

// Whether the floating-point reader can get past `stop`, where the integer
// reader ended: a number goes on only with a letter or digit (exponent,
// hex digits, "08"), the decimal point, or a unit outside ASCII (a decimal
// point of the locale).
template <class Unit>
bool floatMayContinue(Unit unit) {
  const unsigned long long c = valueOf(unit);
  if (c == 0 || isSpace(unit)) {
    return false;
  }
  if (c >= 0x80 || c == '.' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
    return true;
  }
  return static_cast<char>(c) == *std::localeconv()->decimal_point;
}

double readFloat(const char* text, const char** stop) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  *stop = end;
  return value;
}

double readFloat(const wchar_t* text, const wchar_t** stop) {
  wchar_t* end = nullptr;
  const double value = std::wcstod(text, &end);
  *stop = end;
  return value;
}

// The ASCII units that can take part in a floating-point number after its
// leading white space.
constexpr std::array<bool, 0x80> FLOAT_UNITS = [] {
  std::array<bool, 0x80> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    table[c] = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' ||
               c == ',' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
  }
  return table;
}();

// UTF-16: the units a floating-point number can span (white space, then
// ASCII letters, digits, '.', ',', signs, '(', ')' and '_', up to the next
// white space) are read from a UTF-32 copy.
double readFloat(const unsigned short* text, const unsigned short** stop) {
  const unsigned short* p = text;
  while (isSpace(*p)) {
    ++p;
  }
  while (*p < 0x80 && FLOAT_UNITS[*p]) {
    ++p;
  }
  const auto length = static_cast<std::size_t>(p - text);
  wchar_t local[64];
  std::wstring heap;
  wchar_t* copy = local;
  if (length >= sizeof local / sizeof local[0]) {
    heap.resize(length);
    copy = heap.data();
  }
  for (std::size_t i = 0; i < length; ++i) {
    copy[i] = static_cast<wchar_t>(text[i]);
  }
  copy[length] = 0;
  const wchar_t* end = copy;
  const double value = readFloat(copy, &end);
  *stop = text + (end - copy);
  return value;
}

// One character past `stop`, counted in the caller's units. UTF-16 text is
// read as if converted to UTF-32 first: a surrogate pair is one character,
// never split, and a lone surrogate is one character too (the end lies
// after it, as in the UTF-32 form). `end` is null or the terminator's
// position.
template <class Unit>
const Unit* afterUnit(const Unit* stop, const Unit* end) {
  if constexpr (sizeof(Unit) == 2) {
    if (Utf16::isHighSurrogate(*stop) && (end == nullptr || end - stop >= 2) &&
        Utf16::isLowSurrogate(stop[1])) {
      return stop + 2;
    }
  }
  (void)end;
  return stop + 1;
}

// Units before the terminating zero. UTF-16 reads aligned 8-byte words,
// which never cross into another page; units past the zero that a word
// holds are never used.
inline std::size_t textLength(const char* text) { return std::strlen(text); }
inline std::size_t textLength(const wchar_t* text) { return std::wcslen(text); }
__attribute__((no_sanitize_address)) std::size_t textLength(const unsigned short* text) {
  const unsigned short* p = text;
  while ((reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
    if (*p == 0) {
      return static_cast<std::size_t>(p - text);
    }
    ++p;
  }
  for (;; p += 4) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - 0x0001000100010001ULL) & ~word & 0x8000800080008000ULL) != 0) {
      break;
    }
  }
  while (*p != 0) {
    ++p;
  }
  return static_cast<std::size_t>(p - text);
}

template <class Unit>
ParsedNumber readNumber(const Unit* text, const Unit* end, const Unit** endOut) {
  if (text == nullptr) {
    return ParsedNumber::fromInt64(0);
  }
  const int word = booleanWord(text);
  if (word >= 0) {
    if (endOut != nullptr) {
      *endOut = text + (word == 1 ? 4 : 5);
    }
    return ParsedNumber::fromInt64(word);
  }
  // The end is found only when it is needed; every position the readers
  // return lies at or before it, so reaching it is reaching the zero unit.
  auto atEnd = [end](const Unit* p) { return end != nullptr ? p == end : *p == Unit(0); };
  if (atEnd(text)) {
    return {};
  }
  auto found = [endOut](ParsedNumber number, const Unit* stop) {
    if (endOut != nullptr) {
      *endOut = stop;
    }
    return number;
  };

  long long integerValue = 0;
  const Unit* integerEnd = readInteger(text, integerValue);
  if (integerEnd == nullptr) {
    integerEnd = text;
  }

  // A trailing 'b' marks a base-2 literal. The base-2 reading is only
  // needed when the text may be one (the integer reading then stops at the
  // 'b', or reads nothing) or when it decides below.
  long long binaryValue = 0;
  const Unit* binaryStop = nullptr;
  auto readBinaryOnce = [&] {
    if (binaryStop == nullptr) {
      binaryStop = readBinary(text, binaryValue);
    }
  };
  if (integerEnd == text || *integerEnd == Unit('b') || *integerEnd == Unit('B')) {
    readBinaryOnce();
    if ((*binaryStop == Unit('b') || *binaryStop == Unit('B')) && atEnd(binaryStop + 1)) {
      return found(ParsedNumber::fromInt64(binaryValue), binaryStop + 1);
    }
  }
  if (integerEnd != text && atEnd(integerEnd)) {
    return found(ParsedNumber::fromInt64(integerValue), integerEnd);
  }

  if (integerEnd == text || floatMayContinue(*integerEnd)) {
    const Unit* floatingEnd = text;
    const double floatingValue = readFloat(text, &floatingEnd);
    if (floatingEnd > integerEnd) {
      return found(ParsedNumber::fromFloat64(floatingValue), floatingEnd);
    }
  }

  // When the base-2 digits stop before the trailing 'b', the reading still
  // counts as reaching one unit past where they stopped, and wins unless
  // the integer reading gets strictly further.
  readBinaryOnce();
  const Unit* binaryReach = afterUnit(binaryStop, end);
  if (!(integerEnd > binaryReach)) {
    if (end == nullptr) {
      end = text + textLength(text);
    }
    if (end[-1] == Unit('b') || end[-1] == Unit('B')) {
      return found(ParsedNumber::fromInt64(binaryValue), binaryReach);
    }
  }
  if (integerEnd > text) {
    return found(ParsedNumber::fromInt64(integerValue), integerEnd);
  }
  return {};
}

}  // namespace

ParsedNumber stringToNumber(const char* text, const char* end, const char** endOut) {
  return readNumber(text, end, endOut);
}

ParsedNumber stringToNumber(const unsigned short* text, const unsigned short* end,
                            const unsigned short** endOut) {
  return readNumber(text, end, endOut);
}

ParsedNumber stringToNumber(const wchar_t* text, const wchar_t* end, const wchar_t** endOut) {
  return readNumber(text, end, endOut);
}

}  // namespace Text
