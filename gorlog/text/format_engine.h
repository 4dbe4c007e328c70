#pragma once
// The engine behind Lang::format, a template over the encoding, its storage
// unit and the argument source. Lang::format instantiates it with
// VariableArgList; tests can feed it a scripted argument source.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "lang/exception.h"
#include "lang/string.h"
#include "system/memory.h"
#include "text/directive.h"
#include "text/float_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace Detail {

// The text being built: units stay in a buffer on the stack until they
// outgrow it, then move to the heap, so a short result costs no allocation
// before the caller's string takes it.
template <class Unit>
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  std::size_t size() const { return m_size; }
  const Unit* data() const { return m_data; }

  // Room for `count` more units; returns where they go. The caller writes
  // all of them.
  Unit* extend(std::size_t count) {
    if (m_capacity - m_size < count) {
      grow(count);
    }
    Unit* at = m_data + m_size;
    m_size += count;
    return at;
  }
  void put(Unit unit) { *extend(1) = unit; }
  void append(const Unit* units, std::size_t count) {
    if (count != 0) {
      std::memcpy(extend(count), units, count * sizeof(Unit));
    }
  }
  void fill(Unit unit, long long count) {
    if (count > 0) {
      std::fill_n(extend(static_cast<std::size_t>(count)), count, unit);
    }
  }

 private:
  static constexpr std::size_t LOCAL_UNITS = 256;

  void grow(std::size_t count) {
    const std::size_t capacity = std::max(2 * m_capacity, m_size + count);
    std::unique_ptr<Unit[]> heap(new Unit[capacity]);
    std::memcpy(heap.get(), m_data, m_size * sizeof(Unit));
    m_heap = std::move(heap);
    m_data = m_heap.get();
    m_capacity = capacity;
  }

  Unit m_local[LOCAL_UNITS];
  std::unique_ptr<Unit[]> m_heap;
  Unit* m_data = m_local;
  std::size_t m_size = 0;
  std::size_t m_capacity = LOCAL_UNITS;
};

template <class T>
long long capField(T value) {
  return value > MAX_FIELD_UNITS ? MAX_FIELD_UNITS : static_cast<long long>(value);
}

// Writes a field of `length` units through writeBody(), padded to the
// directive's width: before it with '0' or ' ', or after it with ' ' for '-'.
template <class Unit, class Body>
void writePadded(OutputBuffer<Unit>& out, const Directive& d, long long length,
                 const Body& writeBody) {
  const long long padding = d.width > length ? d.width - length : 0;
  if (!d.left) {
    out.fill(d.zeroPad ? Unit('0') : Unit(' '), padding);
  }
  writeBody();
  if (d.left) {
    out.fill(Unit(' '), padding);
  }
}

// An ASCII text as units, padded to the directive's width.
template <class Unit>
void writeAsciiField(OutputBuffer<Unit>& out, const Directive& d, const char* text,
                     std::size_t length) {
  writePadded(out, d, static_cast<long long>(length), [&] {
    if constexpr (sizeof(Unit) == 1) {
      out.append(reinterpret_cast<const Unit*>(text), length);
    } else {
      Unit* at = out.extend(length);
      for (std::size_t i = 0; i < length; ++i) {
        at[i] = static_cast<Unit>(static_cast<unsigned char>(text[i]));
      }
    }
  });
}

// The digits of magnitude in Base, last digit first; returns their count.
// A constant base lets the compiler divide by multiplying, and a value that
// fits in 32 bits is taken apart in 32-bit steps: no hardware division,
// whose latency otherwise dominates a short integer field.
template <unsigned Base>
int integerDigits(unsigned long long magnitude, const char* digitSet, char* digits) {
  int count = 0;
  if (magnitude <= 0xFFFFFFFFu) {
    auto small = static_cast<std::uint32_t>(magnitude);
    do {
      digits[count++] = digitSet[small % Base];
      small /= Base;
    } while (small != 0);
    return count;
  }
  do {
    digits[count++] = digitSet[magnitude % Base];
    magnitude /= Base;
  } while (magnitude != 0);
  return count;
}

// Sign, prefix, precision zeros and digits of an integer, with the zeros of
// the '0' flag between sign or prefix and the rest, padded to the width.
template <class Unit>
void writeInteger(OutputBuffer<Unit>& out, const Directive& d, char sign, const char* prefix,
                  unsigned long long magnitude, unsigned base, bool upper, long long minDigits) {
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[25];  // 22 octal digits of a 64-bit value at most
  int count = 0;
  switch (base) {
    case 10: count = integerDigits<10>(magnitude, digitSet, digits); break;
    case 16: count = integerDigits<16>(magnitude, digitSet, digits); break;
    default: count = integerDigits<8>(magnitude, digitSet, digits); break;
  }

  const long long prefixLength = static_cast<long long>(std::strlen(prefix));
  const long long precisionZeros = minDigits > count ? minDigits - count : 0;
  long long length = (sign != 0 ? 1 : 0) + prefixLength + precisionZeros + count;
  long long zeros = precisionZeros;
  if (d.zeroPad && !d.left && d.width > length) {
    zeros += d.width - length;
    length = d.width;
  }
  writePadded(out, d, length, [&] {
    if (sign != 0) {
      out.put(Unit(sign));
    }
    for (const char* p = prefix; *p != 0; ++p) {
      out.put(Unit(*p));
    }
    out.fill(Unit('0'), zeros);
    Unit* at = out.extend(static_cast<std::size_t>(count));
    while (count > 0) {
      *at++ = Unit(digits[--count]);
    }
  });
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

// Units of the zero-terminated `string` before its terminator, at most
// `limit` when limit >= 0.
template <class Source>
long long stringLength(const Source* string, long long limit) {
  if constexpr (sizeof(Source) == 1) {
    return static_cast<long long>(limit < 0 ? std::strlen(string)
                                            : strnlen(string, static_cast<std::size_t>(limit)));
  } else {
    if (limit < 0) {
      return static_cast<long long>(std::wcslen(string));
    }
    return static_cast<long long>(wcsnlen(string, static_cast<std::size_t>(limit)));
  }
}

template <class Unit, class Source>
void writeString(OutputBuffer<Unit>& out, const Source* string, const Directive& d) {
  const long long length = string == nullptr ? 0 : stringLength(string, d.precision);
  writePadded(out, d, length, [&] {
    const auto count = static_cast<std::size_t>(length);
    if constexpr (sizeof(Source) == sizeof(Unit)) {
      out.append(reinterpret_cast<const Unit*>(string), count);
    } else {
      Unit* at = out.extend(count);
      std::size_t i = 0;
#if defined(__SSE2__)
      if constexpr (sizeof(Source) == 4 && sizeof(Unit) == 2) {
        // Eight units at a time while all of them fit in 16 bits: biased
        // by 0x8000 they fit the signed pack, and the bias is taken back.
        const __m128i bias32 = _mm_set1_epi32(0x8000);
        const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; i + 8 <= count; i += 8) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(string + i));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(string + i + 4));
          const __m128i high = _mm_or_si128(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF) {
            break;
          }
          const __m128i packed =
              _mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), _mm_add_epi16(packed, bias16));
        }
      }
#endif
      for (; i < count; ++i) {
        at[i] = convertUnit<Unit>(string[i]);
      }
    }
  });
}

template <class Unit>
void writeCharacter(OutputBuffer<Unit>& out, int value, const Directive& d) {
  Unit unit;
  if constexpr (sizeof(Unit) == 1) {
    unit = static_cast<Unit>(static_cast<unsigned char>(value));
  } else if constexpr (sizeof(Unit) == 2) {
    unit = static_cast<Unit>(static_cast<unsigned short>(value));
  } else {
    unit = static_cast<Unit>(value);
  }
  // A zero unit writes nothing but still counts as the field's one unit.
  writePadded(out, d, 1, [&] {
    if (unit != Unit(0)) {
      out.put(unit);
    }
  });
}

// d, i, u, o, x, X and p.
template <class Unit, class Args>
void writeIntegerConversion(OutputBuffer<Unit>& out, const Directive& d, Args& args) {
  const char c = d.conversion;
  if (c == 'p') {
    const auto value = reinterpret_cast<unsigned long long>(args.nextPointer());
    writeInteger(out, d, 0, d.alternate ? "0X" : "", value, 16, true, 8);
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
  writeInteger(out, d, sign, prefix, magnitude, base, c == 'X', d.precision);
}

// The units from p up to the next '%' or the terminating zero. The wide
// scans read whole aligned 16-byte blocks, which never cross into another
// page; the units past the terminator that they look at are never used.
template <class Unit>
#if defined(__SSE2__)
__attribute__((no_sanitize_address))
#endif
const Unit* literalRunEnd(const Unit* p) {
  if constexpr (sizeof(Unit) == 1) {
    return strchrnul(p, '%');
  } else {
#if defined(__SSE2__)
    while ((reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
      if (*p == Unit(0) || *p == Unit('%')) {
        return p;
      }
      ++p;
    }
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 16 / sizeof(Unit)) {
      const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hits;
      if constexpr (sizeof(Unit) == 2) {
        hits = _mm_or_si128(_mm_cmpeq_epi16(block, zero),
                            _mm_cmpeq_epi16(block, _mm_set1_epi16('%')));
      } else {
        hits = _mm_or_si128(_mm_cmpeq_epi32(block, zero),
                            _mm_cmpeq_epi32(block, _mm_set1_epi32('%')));
      }
      const int mask = _mm_movemask_epi8(hits);
      if (mask != 0) {
        return p + __builtin_ctz(static_cast<unsigned>(mask)) / sizeof(Unit);
      }
    }
#else
    while (*p != Unit(0) && *p != Unit('%')) {
      ++p;
    }
    return p;
#endif
  }
}

inline bool isAsciiDigit(long long unit) { return unit >= '0' && unit <= '9'; }

// A float text longer than this (a huge precision) gives its room back.
constexpr std::size_t FLOAT_TEXT_KEPT = 4096;

}  // namespace Detail

// formatv()
// Formats the zero-terminated `format` into `result` (overwriting it from
// unit 0), taking arguments from `args`; on return `result` holds exactly
// the units written.
template <class Enc, class Unit, class Args>
void formatv(Platform::BasicString<Enc>& result, const Unit* format, Args& args) {
  using namespace Detail;
  if (format != nullptr) {
    // A format without directives is its own text.
    const Unit* runEnd = literalRunEnd(format);
    if (*runEnd == Unit(0)) {
      result.assign(format, static_cast<std::size_t>(runEnd - format));
      return;
    }
  }
  OutputBuffer<Unit> out;

  auto unitAt = [](const Unit* p) { return static_cast<long long>(*p); };
  auto writeAsText = [&](const Unit* from, const Unit* to) {
    out.append(from, static_cast<std::size_t>(to - from));
  };

  const Unit* p = format;
  while (p != nullptr && *p != Unit(0)) {
    if (*p != Unit('%')) {
      const Unit* runEnd = literalRunEnd(p);
      writeAsText(p, runEnd);
      p = runEnd;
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
        case '%':
          out.put(Unit('%'));
          ended = true;
          break;
        case 'n': {
          void* target = const_cast<void*>(args.nextPointer());
          if (!System::Memory::isValidWritePtr(target, sizeof(int))) {
            throw Exception(Exception::String("Invalid pointer for %n"),
                            Exception::defaultLocation());
          }
          *static_cast<int*>(target) = static_cast<int>(out.size());
          ended = true;
          break;
        }
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
          d.conversion = static_cast<char>(c);
          writeIntegerConversion(out, d, args);
          ended = true;
          break;
        case 'c':
          d.conversion = 'c';
          writeCharacter(out, args.nextInt(), d);
          ended = true;
          break;
        case 's':
          d.conversion = 's';
          if (d.sizeClass == 3) {
            writeString(out, static_cast<const wchar_t*>(args.nextPointer()), d);
          } else {
            writeString(out, static_cast<const char*>(args.nextPointer()), d);
          }
          ended = true;
          break;
        case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
          d.conversion = static_cast<char>(c);
          const bool longDouble = (c == 'a' || c == 'A') && d.sizeClass == 4;
          const double value =
              longDouble ? static_cast<double>(args.nextLongDouble()) : args.nextDouble();
          // Float texts are built in ASCII; the string keeps its room
          // between calls.
          thread_local std::string floatText;
          floatText.clear();
          formatFloat(floatText, d, value);
          writeAsciiField(out, d, floatText.data(), floatText.size());
          if (floatText.capacity() > FLOAT_TEXT_KEPT) {
            std::string().swap(floatText);
          }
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
  result.assign(out.data(), out.size());
}

extern template void formatv<Platform::Utf8, char, VariableArgList>(
    Platform::BasicString<Platform::Utf8>&, const char*, VariableArgList&);
extern template void formatv<Platform::Utf16, unsigned short, VariableArgList>(
    Platform::BasicString<Platform::Utf16>&, const unsigned short*, VariableArgList&);
extern template void formatv<Platform::Utf32, wchar_t, VariableArgList>(
    Platform::BasicString<Platform::Utf32>&, const wchar_t*, VariableArgList&);

}  // namespace Lang::Private
