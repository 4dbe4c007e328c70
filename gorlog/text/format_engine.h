#pragma once
// The engine behind Lang::format, a template over the encoding, its storage
// unit and the argument source. Lang::format instantiates it with
// VariableArgList; tests can feed it a scripted argument source.

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "lang/string.h"
#include "system/memory.h"
#include "text/directive.h"
#include "text/float_format.h"

namespace Lang::Private {

// The caller's variable arguments, taken in order. Every integer-class
// argument occupies one 8-byte slot, so taking an `int` where a `long long`
// was passed reads its low 32 bits.
class VariableArgList {
 public:
  std::va_list m_list;

  int nextInt() { return va_arg(m_list, int); }
  long long nextLongLong() { return va_arg(m_list, long long); }
  unsigned long long nextUnsignedLongLong() { return va_arg(m_list, unsigned long long); }
  const void* nextPointer() { return va_arg(m_list, const void*); }
  double nextDouble() { return va_arg(m_list, double); }
  long double nextLongDouble() { return va_arg(m_list, long double); }
};

// writeBuffer()
// Writes up to `count` units at `position`, growing `result` (to twice its
// size, or more when needed) first; stops early at a unit of value 0, which
// is never written. Advances `position` by the units written.
template <class Enc, class Unit>
void writeBuffer(Platform::BasicString<Enc>& result, unsigned long long& position,
                 const Unit* units, unsigned long long count) {
  if (position + count >= result.size()) {
    result.resize(std::max<unsigned long long>(2 * result.size(), position + count), Unit(0));
  }
  for (unsigned long long i = 0; i < count && units[i] != Unit(0); ++i) {
    result[position++] = units[i];
  }
}

namespace Detail {

template <class T>
long long capField(T value) {
  return value > MAX_FIELD_UNITS ? MAX_FIELD_UNITS : static_cast<long long>(value);
}

template <class Enc, class Unit>
void writeRepeated(Platform::BasicString<Enc>& result, unsigned long long& position, Unit unit,
                   long long count) {
  for (long long i = 0; i < count; ++i) {
    writeBuffer<Enc, Unit>(result, position, &unit, 1);
  }
}

// Writes a field of `length` units through writeBody(), padded to the
// directive's width: before it with '0' or ' ', or after it with ' ' for '-'.
template <class Enc, class Unit, class Body>
void writePadded(Platform::BasicString<Enc>& result, unsigned long long& position,
                 const Directive& d, long long length, const Body& writeBody) {
  const long long padding = d.width > length ? d.width - length : 0;
  if (!d.left) {
    writeRepeated<Enc, Unit>(result, position, d.zeroPad ? Unit('0') : Unit(' '), padding);
  }
  writeBody();
  if (d.left) {
    writeRepeated<Enc, Unit>(result, position, Unit(' '), padding);
  }
}

// The emit step: pads the scratch text to the width and empties it.
template <class Enc, class Unit>
void emit(Platform::BasicString<Enc>& result, unsigned long long& position, std::vector<Unit>& text,
          const Directive& d) {
  writePadded<Enc, Unit>(result, position, d, static_cast<long long>(text.size()), [&] {
    writeBuffer<Enc, Unit>(result, position, text.data(), text.size());
  });
  text.clear();
}

// Sign, prefix, precision zeros and digits of an integer, then the zeros of
// the '0' flag between sign or prefix and the rest.
template <class Unit>
void buildInteger(std::vector<Unit>& text, const Directive& d, char sign, const char* prefix,
                  unsigned long long magnitude, unsigned base, bool upper, long long minDigits) {
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[25];  // 22 octal digits of a 64-bit value at most
  int count = 0;
  do {
    digits[count++] = digitSet[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);

  if (sign != 0) {
    text.push_back(Unit(sign));
  }
  for (const char* p = prefix; *p != 0; ++p) {
    text.push_back(Unit(*p));
  }
  const std::size_t insertAt = text.size();
  for (long long i = count; i < minDigits; ++i) {
    text.push_back(Unit('0'));
  }
  while (count > 0) {
    text.push_back(Unit(digits[--count]));
  }
  const long long length = static_cast<long long>(text.size());
  if (d.zeroPad && !d.left && d.width > length) {
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(insertAt),
                static_cast<std::size_t>(d.width - length), Unit('0'));
  }
}

// One unit of a '%s' argument as a unit of the engine: ASCII and units of
// the engine's own width keep their value; a byte above 0x7F keeps its value
// (read as Latin-1) in the wide engines; a 32-bit unit that does not fit
// becomes '?' in UTF-8 and U+FFFD in UTF-16.
template <class Unit, class Source>
Unit convertUnit(Source unit) {
  if constexpr (sizeof(Source) == sizeof(Unit)) {
    return static_cast<Unit>(unit);
  } else if constexpr (sizeof(Source) == 1) {
    return static_cast<Unit>(static_cast<unsigned char>(unit));
  } else if constexpr (sizeof(Unit) == 1) {
    return unit > 0 && unit < 0x80 ? static_cast<Unit>(unit) : Unit('?');
  } else {
    return unit > 0 && unit <= 0xFFFF ? static_cast<Unit>(unit) : static_cast<Unit>(0xFFFD);
  }
}

template <class Enc, class Unit, class Source>
void writeString(Platform::BasicString<Enc>& result, unsigned long long& position,
                 const Source* string, const Directive& d) {
  long long length = 0;
  if (string != nullptr) {
    while ((d.precision < 0 || length < d.precision) && string[length] != Source(0)) {
      ++length;
    }
  }
  writePadded<Enc, Unit>(result, position, d, length, [&] {
    for (long long i = 0; i < length; ++i) {
      const Unit unit = convertUnit<Unit>(string[i]);
      writeBuffer<Enc, Unit>(result, position, &unit, 1);
    }
  });
}

template <class Enc, class Unit>
void writeCharacter(Platform::BasicString<Enc>& result, unsigned long long& position, int value,
                    const Directive& d) {
  Unit unit;
  if constexpr (sizeof(Unit) == 1) {
    unit = static_cast<Unit>(static_cast<unsigned char>(value));
  } else if constexpr (sizeof(Unit) == 2) {
    unit = static_cast<Unit>(static_cast<unsigned short>(value));
  } else {
    unit = static_cast<Unit>(value);
  }
  // A zero unit writes nothing but still counts as the field's one unit.
  writePadded<Enc, Unit>(result, position, d, 1,
                         [&] { writeBuffer<Enc, Unit>(result, position, &unit, 1); });
}

// d, i, u, o, x, X and p into the scratch text.
template <class Unit, class Args>
void buildIntegerConversion(std::vector<Unit>& text, const Directive& d, Args& args) {
  const char c = d.conversion;
  if (c == 'p') {
    const auto value = reinterpret_cast<unsigned long long>(args.nextPointer());
    buildInteger(text, d, 0, d.alternate ? "0X" : "", value, 16, true, 8);
    return;
  }
  bool negative = false;
  unsigned long long magnitude = 0;
  if (c == 'd' || c == 'i') {
    long long value = 0;
    switch (d.sizeClass) {
      case 0: value = static_cast<signed char>(args.nextInt()); break;
      case 1: value = static_cast<short>(args.nextInt()); break;
      case 4: value = args.nextLongLong(); break;
      default: value = args.nextInt(); break;
    }
    negative = value < 0;
    // Unsigned negation gives the magnitude of the most negative value too.
    magnitude = negative ? 0 - static_cast<unsigned long long>(value)
                         : static_cast<unsigned long long>(value);
  } else {
    switch (d.sizeClass) {
      case 0: magnitude = static_cast<unsigned char>(args.nextInt()); break;
      case 1: magnitude = static_cast<unsigned short>(args.nextInt()); break;
      case 4: magnitude = args.nextUnsignedLongLong(); break;
      default: magnitude = static_cast<unsigned int>(args.nextInt()); break;
    }
  }
  // The value 0 with a width of 0 and no precision writes nothing at all:
  // the date-time texts rely on it to drop their fraction.
  if (magnitude == 0 && d.width == 0 && d.precision < 0) {
    return;
  }
  char sign = 0;
  if (c == 'd' || c == 'i') {
    if (negative) {
      sign = '-';
    } else if (magnitude != 0 && d.plus) {
      sign = '+';
    } else if (d.space) {
      sign = ' ';
    }
  }
  const char* prefix = "";
  unsigned base = 10;
  if (c == 'o') {
    base = 8;
    prefix = d.alternate ? "0" : "";
  } else if (c == 'x') {
    base = 16;
    prefix = d.alternate ? "0x" : "";
  } else if (c == 'X') {
    base = 16;
    prefix = d.alternate ? "0X" : "";
  }
  buildInteger(text, d, sign, prefix, magnitude, base, c == 'X', d.precision);
}

inline bool isAsciiDigit(long long unit) { return unit >= '0' && unit <= '9'; }

}  // namespace Detail

// formatv()
// Formats the zero-terminated `format` into `result` (overwriting it from
// unit 0), taking arguments from `args`; on return `result` holds exactly
// the units written.
template <class Enc, class Unit, class Args>
void formatv(Platform::BasicString<Enc>& result, const Unit* format, Args& args) {
  using namespace Detail;
  unsigned long long position = 0;
  std::vector<Unit> scratch;
  scratch.reserve(50);
  std::string floatText;

  auto unitAt = [](const Unit* p) { return static_cast<long long>(*p); };
  auto writeAsText = [&](const Unit* from, const Unit* to) {
    for (const Unit* q = from; q < to; ++q) {
      writeBuffer<Enc, Unit>(result, position, q, 1);
    }
  };

  const Unit* p = format;
  while (p != nullptr && *p != Unit(0)) {
    if (*p != Unit('%')) {
      writeBuffer<Enc, Unit>(result, position, p, 1);
      ++p;
      continue;
    }
    const Unit* start = p++;
    Directive d;
    bool ended = false;
    while (!ended) {
      const long long c = unitAt(p);
      if (c == 0) {
        // Unfinished directive: written as it stands; the format ends.
        writeAsText(start, p);
        break;
      }
      ++p;
      if (c >= '1' && c <= '9') {
        d.width = capField((d.width < 0 ? 0 : d.width * 10) + (c - '0'));
        continue;
      }
      switch (c) {
        case ' ': d.space = true; break;
        case '#': d.alternate = true; break;
        case '+': d.plus = true; break;
        case '-': d.left = true; break;
        case '0':
          if (d.width < 0) {
            d.zeroPad = true;
          } else {
            d.width = capField(d.width * 10);
          }
          break;
        case '*': {
          const long long value = args.nextInt();
          if (value < 0) {
            d.left = true;
          }
          d.width = capField(value < 0 ? -value : value);
          break;
        }
        case '.':
          d.precision = 0;
          while (isAsciiDigit(unitAt(p))) {
            d.precision = capField(d.precision * 10 + (unitAt(p) - '0'));
            ++p;
          }
          if (unitAt(p) == '*') {
            ++p;
            const long long value = args.nextInt();
            d.precision = value < 0 ? -1 : capField(value);
          }
          break;
        case 'h': d.sizeClass = d.sizeClass == 1 ? 0 : 1; break;
        case 'l': d.sizeClass = d.sizeClass == 3 ? 4 : 3; break;
        case 'w': d.sizeClass = 3; break;
        case 'L': case 'j': case 'z': case 't': d.sizeClass = 4; break;
        case '%': {
          const Unit percent = Unit('%');
          writeBuffer<Enc, Unit>(result, position, &percent, 1);
          ended = true;
          break;
        }
        case 'n': {
          void* target = const_cast<void*>(args.nextPointer());
          if (!System::Memory::isValidWritePtr(target, sizeof(int))) {
            throw Exception(Exception::String("Invalid pointer for %n"),
                            Exception::defaultLocation());
          }
          *static_cast<int*>(target) = static_cast<int>(position);
          ended = true;
          break;
        }
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
          d.conversion = static_cast<char>(c);
          buildIntegerConversion(scratch, d, args);
          emit(result, position, scratch, d);
          ended = true;
          break;
        case 'c':
          d.conversion = 'c';
          writeCharacter<Enc, Unit>(result, position, args.nextInt(), d);
          ended = true;
          break;
        case 's':
          d.conversion = 's';
          if (d.sizeClass == 3) {
            writeString<Enc, Unit>(result, position,
                                   static_cast<const wchar_t*>(args.nextPointer()), d);
          } else {
            writeString<Enc, Unit>(result, position,
                                   static_cast<const char*>(args.nextPointer()), d);
          }
          ended = true;
          break;
        case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
          d.conversion = static_cast<char>(c);
          const bool longDouble = (c == 'a' || c == 'A') && d.sizeClass == 4;
          const double value =
              longDouble ? static_cast<double>(args.nextLongDouble()) : args.nextDouble();
          floatText.clear();
          formatFloat(floatText, d, value);
          for (char unit : floatText) {
            scratch.push_back(Unit(unit));
          }
          emit(result, position, scratch, d);
          ended = true;
          break;
        }
        default:
          // Unrecognised: the directive before it is written as text, the
          // character itself is dropped.
          writeAsText(start, p - 1);
          ended = true;
          break;
      }
    }
    if (!ended) {
      break;  // the format ended inside the directive
    }
  }
  result.resize(position);
}

extern template void formatv<Platform::Utf8, char, VariableArgList>(
    Platform::BasicString<Platform::Utf8>&, const char*, VariableArgList&);
extern template void formatv<Platform::Utf16, unsigned short, VariableArgList>(
    Platform::BasicString<Platform::Utf16>&, const unsigned short*, VariableArgList&);
extern template void formatv<Platform::Utf32, wchar_t, VariableArgList>(
    Platform::BasicString<Platform::Utf32>&, const wchar_t*, VariableArgList&);

}  // namespace Lang::Private
