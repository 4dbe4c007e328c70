#include "text/string_to_number.h"

#include <clocale>
#include <locale.h>
#include <cstring>
#include <cstdlib>
#include <new>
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
// hex digits, "08") or the decimal point.
template <class Unit>
bool floatMayContinue(Unit unit) {
  const unsigned long long c = valueOf(unit);
  return c == '.' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The "C" locale, whatever setlocale() made of the process's: numbers read
// alike under every locale ("1.5" is one and a half, "1,5" is one).
locale_t cLocale() {
  // It fails only for want of memory; the next call then tries again.
  static const locale_t locale = [] {
    const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
    return made;
  }();
  return locale;
}

double readFloat(const char* text, const char** stop) {
  char* end = nullptr;
  const double value = strtod_l(text, &end, cLocale());
  *stop = end;
  return value;
}

double readFloat(const wchar_t* text, const wchar_t** stop) {
  wchar_t* end = nullptr;
  const double value = wcstod_l(text, &end, cLocale());
  *stop = end;
  return value;
}

template <class Unit>
bool isAsciiDigit(Unit unit, unsigned base) {
  return digitValue(unit, base) >= 0;
}

template <class Unit>
bool isLetter(Unit unit, char lower) {
  return (valueOf(unit) | 0x20) == static_cast<unsigned long long>(lower);
}

template <class Unit>
const Unit* skipDigits(const Unit* p, unsigned base) {
  while (isAsciiDigit(*p, base)) {
    ++p;
  }
  return p;
}

// The end of the longest text the floating-point reader could take from
// `text`: white space, a sign, then "inf"/"infinity", "nan" with an optional
// "(...)" of letters, digits and '_', or digits (hexadecimal after "0x")
// with a point and an exponent. Every optional part is taken when it starts, so the reader
// itself decides where the number really ends; what follows the number is
// never looked at beyond its first unit.
template <class Unit>
const Unit* floatExtent(const Unit* text) {
  const Unit* p = text;
  while (isSpace(*p)) {
    ++p;
  }
  if (*p == Unit('+') || *p == Unit('-')) {
    ++p;
  }
  if (isLetter(*p, 'i')) {
    static constexpr char INFINITY_WORD[] = "infinity";
    for (const char* w = INFINITY_WORD; *w != 0 && isLetter(*p, *w); ++w) {
      ++p;
    }
    return p;
  }
  if (isLetter(*p, 'n')) {
    static constexpr char NAN_WORD[] = "nan";
    for (const char* w = NAN_WORD; *w != 0 && isLetter(*p, *w); ++w) {
      ++p;
    }
    if (*p == Unit('(')) {
      ++p;
      while (isAsciiDigit(*p, 10) || (valueOf(*p) | 0x20) - 'a' < 26 || *p == Unit('_')) {
        ++p;
      }
      if (*p == Unit(')')) {
        ++p;
      }
    }
    return p;
  }
  unsigned base = 10;
  char exponent = 'e';
  if (*p == Unit('0') && isLetter(p[1], 'x')) {
    p += 2;
    base = 16;
    exponent = 'p';
  }
  p = skipDigits(p, base);
  if (*p == Unit('.')) {
    p = skipDigits(p + 1, base);
  }
  if (isLetter(*p, exponent)) {
    ++p;
    if (*p == Unit('+') || *p == Unit('-')) {
      ++p;
    }
    p = skipDigits(p, 10);
  }
  return p;
}

// UTF-16: the units the floating-point reader could take are read from a
// UTF-32 copy, all of them ASCII.
double readFloat(const unsigned short* text, const unsigned short** stop) {
  const unsigned short* p = floatExtent(text);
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

  // A trailing 'b' marks a base-2 literal, and only when it directly
  // follows the base-2 digits and ends the text ("101b"; "12b" is the
  // decimal 12 read partly, "Bob" no number). Whether it does is seen at
  // the digits' end, so nothing after the number is ever read. The integer
  // reading then stops at the 'b' too, or reads nothing.
  if (integerEnd == text || *integerEnd == Unit('b') || *integerEnd == Unit('B')) {
    long long binaryValue = 0;
    const Unit* binaryStop = readBinary(text, binaryValue);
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
