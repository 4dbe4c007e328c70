/*
 * Prints text, characters and integers into a field by one of two routes. Text, and the digits
 * that writeHex(), writeBinary() and writeOctal() build themselves, go to the text print(), which
 * does the padding. Characters and writeDecimal() values go through printLaidOut(), which lends
 * the record's settings to the stream with manip() and takes them back with unmanip(), or, when
 * centred, renders into a temporary stream and pads the result as text. calcBits() gives the bit
 * count that the hex, binary and octal writers take. The macros at the end generate the code for
 * each encoding and integer type.
 */
#include "text/field_format.h"

#include <algorithm>
#include <ios>
#include <type_traits>

#include "lang/string_stream.h"

namespace Text {
namespace {

using Flags = std::ios_base::fmtflags;

// The widest integer handled; shifting a 64-bit value by this much or more is undefined, so
// calcBits() stops here.
constexpr unsigned long long MAX_VALUE_BITS = 64;

bool hasFlag(std::uint32_t flags, Flags flag) {
  return (flags & static_cast<std::uint32_t>(flag)) != 0;
}

// Goes through the unsigned type of the unit's width, so a code point too large for the unit keeps
// its low bits: 0x20AC becomes 0xAC in one byte.
template <class Storage>
Storage fillUnit(std::int32_t fill) {
  if constexpr (sizeof(Storage) == 1) {
    return static_cast<Storage>(static_cast<unsigned char>(fill));
  } else if constexpr (sizeof(Storage) == 2) {
    return static_cast<Storage>(static_cast<std::uint16_t>(fill));
  } else {
    return static_cast<Storage>(fill);
  }
}

// Without the unsigned step a byte such as 0xE9 in a signed char would widen to 0xFFFFFFE9.
template <class Storage>
std::uint32_t unitValue(Storage unit) {
  if constexpr (sizeof(Storage) == 1) {
    return static_cast<unsigned char>(unit);
  } else {
    return static_cast<std::uint32_t>(unit);
  }
}

// Byte i of a value of `size` bytes (at most 8) stored least significant
// byte first; bytes past the value are zeros and never read.
unsigned byteAt(const unsigned char* bytes, std::size_t size, unsigned long long i) {
  return i < std::min<unsigned long long>(size, MAX_VALUE_BITS / 8) ? bytes[i] : 0u;
}

// Bit i of such a value.
unsigned bitAt(const unsigned char* bytes, std::size_t size, unsigned long long i) {
  return (byteAt(bytes, size, i / 8) >> (i % 8)) & 1u;
}

template <class T>
constexpr unsigned long long widthOf() {
  return std::is_same_v<T, bool> ? 8 : sizeof(T) * 8;
}

// Writes a value through write() in the record's layout. The stream cannot
// centre, so a centred value is written into a temporary stream and padded
// by print(); any other goes straight to the stream between manip() and
// unmanip().
template <class Enc, class Write>
typename BasicFieldFormat<Enc>::Stream& printLaidOut(const BasicFieldFormat<Enc>& field,
                                                     typename BasicFieldFormat<Enc>::Stream& stream,
                                                     const Write& write) {
  if (field.m_center) {
    Lang::BasicOstringStream<Enc> temporary(std::ios_base::out);
    field.manip(temporary);
    // manip() has just set the field width; left in place, the temporary stream would pad the
    // value and print() would find nothing to centre.
    temporary.width(0);
    write(temporary);
    return field.print(stream, temporary.c_str());
  }
  field.manip(stream);
  write(stream);
  return field.unmanip(stream);
}

}  // namespace

template <class Enc>
const typename Enc::Storage BasicFieldFormat<Enc>::HEX_CHARS[34] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 0,
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 0};

template <class Enc>
const typename Enc::Storage BasicFieldFormat<Enc>::BIN_CHARS[2] = {'0', '1'};

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::manip(Stream& stream) const {
  // The settings are kept in the record, one set at a time: a second manip() before unmanip()
  // would lose the first stream's settings.
  m_savedFlags = static_cast<std::uint32_t>(stream.flags());
  stream.flags(static_cast<Flags>(m_flags));
  m_savedFill = unitValue(stream.fill());
  stream.fill(fillUnit<Storage>(m_fill));
  m_savedWidth = static_cast<std::int32_t>(stream.width());
  stream.width(m_width);
  m_savedPrecision = static_cast<std::int32_t>(stream.precision());
  stream.precision(m_precision < 0 ? 6 : m_precision);
  return stream;
}

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::unmanip(Stream& stream) const {
  stream.precision(m_savedPrecision);
  // A formatted insertion resets the width to 0, so the earlier one has to be put back explicitly.
  stream.width(m_savedWidth);
  stream.fill(static_cast<Storage>(m_savedFill));
  stream.flags(static_cast<Flags>(m_savedFlags));
  return stream;
}

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::print(Stream& stream,
                                                                      const Storage* text) const {
  static const Storage EMPTY[1] = {0};
  if (text == nullptr) {
    text = EMPTY;
  }
  const long long length = static_cast<long long>(std::char_traits<Storage>::length(text));
  // A zero or negative width ends here too, even for an empty text.
  if (length >= m_width) {
    stream << text;
    return stream;
  }
  // One fill position is the whole encoded fill character.
  Storage fill[Enc::MAX_UNITS];
  // A fill needing several units still takes one position, so a field padded with it is longer in
  // units than m_width.
  const Storage* fillEnd = Enc::toStorage(static_cast<wchar_t>(m_fill), fill, fill + Enc::MAX_UNITS);
  const std::streamsize fillUnits = fillEnd - fill;
  auto writeFill = [&](long long positions) {
    for (long long i = 0; i < positions; ++i) {
      stream.write(fill, fillUnits);
    }
  };
  const long long positions = m_width - length;
  // "ab" in width 5 leaves 3 positions: 1 before and 2 after.
  if (m_center) {
    writeFill(positions / 2);
    stream << text;
    writeFill(positions - positions / 2);
  } else if (hasFlag(m_flags, std::ios_base::left)) {
    stream << text;
    writeFill(positions);
  } else {
    writeFill(positions);
    stream << text;
  }
  return stream;
}

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::print(Stream& stream,
                                                                      const char& c) const {
  auto write = [&c](Stream& target) {
    using Base = std::basic_ostream<Storage>;
    if constexpr (sizeof(Storage) == 1) {
      static_cast<Base&>(target) << c;
    } else {
      // The character inserter, not the 16-bit stream's number inserter.
      std::operator<<(static_cast<Base&>(target), static_cast<Storage>(static_cast<unsigned char>(c)));
    }
  };
  return printLaidOut(*this, stream, write);
}

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::print(Stream& stream,
                                                                      const wchar_t& c) const {
  const int number = static_cast<int>(c);
  return printLaidOut(*this, stream, [number](Stream& target) { target << number; });
}

template <class Enc>
template <class T>
unsigned long long BasicFieldFormat<Enc>::calcBits(const T& value) const {
  constexpr unsigned long long N = widthOf<T>();
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      return N;
    }
  }
  // Widened before negation, because the smallest 32-bit value has no positive counterpart in 32
  // bits.
  if (m_precision >= 0 || -static_cast<long long>(m_precision) >= static_cast<long long>(N)) {
    return N;
  }
  const unsigned long long digit = hasFlag(m_flags, std::ios_base::hex)   ? 4
                                   : hasFlag(m_flags, std::ios_base::oct) ? 3
                                                                          : 1;
  const auto wanted = static_cast<unsigned long long>(-static_cast<long long>(m_precision));
  // Rounds up to whole digits: 8 bits wanted in base 8 become (8 + 2) / 3 * 3 = 9.
  unsigned long long bits = (wanted + digit - 1) / digit * digit;
  // The value is not negative here; shifts stay below 64 bits.
  const auto v = static_cast<unsigned long long>(value);
  // With hex, precision -4 and value 0x1FF the count starts at 4 and grows to 8 and then 12, where
  // no higher bit is left.
  while (bits < MAX_VALUE_BITS && (v >> bits) != 0) {
    bits += digit;
    // Reaching the type's width ends the search; a large int in base 8 goes from 30 to 33, the
    // digit that holds its top bits.
    if (bits > N - 1) {
      return bits;
    }
  }
  return bits;
}

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::writeHex(
    Stream& stream, const unsigned char* bytes, unsigned long long bits,
    std::size_t size) const {
  Storage out[19];  // "0x", 16 digits, terminator
  std::size_t n = 0;
  if (hasFlag(m_flags, std::ios_base::showbase)) {
    out[n++] = Storage('0');
    out[n++] = Storage('x');
  }
  const Storage* digits = HEX_CHARS + (hasFlag(m_flags, std::ios_base::uppercase) ? UPPER_HEX_ROW : 0);
  // At least one bit, so a count of 0 still reads a byte; 12 bits round up to two bytes, hence
  // 0x1FF shows as "01ff" with m_allDigits and "1ff" without.
  const unsigned long long shown = std::clamp<unsigned long long>(bits, 1, MAX_VALUE_BITS);
  bool leading = !m_allDigits;
  for (unsigned long long i = (shown - 1) / 8 + 1; i-- > 0;) {
    const unsigned byte = byteAt(bytes, size, i);
    if (leading && byte == 0) {
      continue;
    }
    // Only the first byte shown may lose its high digit; after it both digits are needed, as in
    // 0x105.
    if (!leading || (byte >> 4) != 0) {
      out[n++] = digits[byte >> 4];
    }
    out[n++] = digits[byte & 0xF];
    leading = false;
  }
  if (leading) {
    out[n++] = Storage('0');
  }
  out[n] = 0;
  return print(stream, out);
}

template <class Enc>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::writeBinary(
    Stream& stream, const unsigned char* bytes, unsigned long long bits,
    std::size_t size) const {
  // Sized for the largest count calcBits() gives (66 in base 8), the
  // suffix and the terminator.
  Storage out[69];
  std::size_t n = 0;
  const unsigned long long shown = std::clamp<unsigned long long>(bits, 1, 66);
  bool leading = !m_allDigits;
  for (unsigned long long i = shown; i-- > 0;) {
    const unsigned bit = bitAt(bytes, size, i);
    // Bit 0 is written even when zero, so 0 prints as "0"; 5 over 4 bits prints "101", or "0101"
    // with m_allDigits.
    if (leading && bit == 0 && i != 0) {
      continue;
    }
    leading = false;
    out[n++] = BIN_CHARS[bit];
  }
  if (hasFlag(m_flags, std::ios_base::showbase)) {
    out[n++] = Storage(hasFlag(m_flags, std::ios_base::uppercase) ? 'B' : 'b');
  }
  out[n] = 0;
  return print(stream, out);
}

template <class Enc>
template <class T>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::writeOctal(
    Stream& stream, T value, unsigned long long bits) const {
  // The digits are collected without a width so that print() pads the prefix, zeros and number as
  // one text.
  Lang::BasicOstringStream<Enc> temporary(std::ios_base::out);
  if (hasFlag(m_flags, std::ios_base::showbase)) {
    temporary << '0';
  }
  if (m_allDigits) {
    // Zeros up to bits / 3 + 1 digits; a negative value, sign-extended,
    // never runs out of digits and gets none.
    auto v = static_cast<unsigned long long>(static_cast<long long>(value));
    if constexpr (std::is_unsigned_v<T>) {
      v = static_cast<unsigned long long>(value);
    }
    // For the value 5 and 9 bits the three shifts all give 0, so three zeros precede the 5; for 8
    // the first leaves 1 and only two zeros precede "10".
    for (unsigned long long i = 0; i < bits / 3; ++i) {
      v >>= 3;
      if (v == 0) {
        temporary << '0';
      }
    }
  }
  // The prefix is already written, so showbase is taken out to keep the stream from adding a
  // second 0, and the base is forced to octal whatever m_flags holds.
  const Flags baseBits = std::ios_base::showbase | std::ios_base::basefield;
  temporary.flags((static_cast<Flags>(m_flags) & ~baseBits) | std::ios_base::oct);
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, short> || std::is_same_v<T, int> ||
                std::is_same_v<T, long long>) {
    temporary << value;
  } else if constexpr (std::is_same_v<T, signed char>) {
    // Through unsigned char, -1 prints as 377 rather than as a sign-extended 64-bit number.
    temporary << static_cast<unsigned long long>(static_cast<unsigned char>(value));
  } else {
    temporary << static_cast<unsigned long long>(value);
  }
  return print(stream, temporary.c_str());
}

// The base follows m_flags, since the record's flags are in force during the insertion; hex there
// gives base 16.
template <class Enc>
template <class T>
typename BasicFieldFormat<Enc>::Stream& BasicFieldFormat<Enc>::writeDecimal(Stream& stream,
                                                                             T value) const {
  auto write = [&value](Stream& target) {
    if constexpr (std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned int>) {
      target << static_cast<unsigned long long>(value);
    } else {
      target << value;
    }
  };
  return printLaidOut(*this, stream, write);
}

// The bit-count and octal writers exist for every integer type, the
// decimal writer for all but the 8-bit ones.
#define TEXT_FIELD_FORMAT_OCTAL(ENC, T)                                              \
  template unsigned long long BasicFieldFormat<ENC>::calcBits(const T&) const;       \
  template BasicFieldFormat<ENC>::Stream& BasicFieldFormat<ENC>::writeOctal(         \
      Stream&, T, unsigned long long) const;
#define TEXT_FIELD_FORMAT_DECIMAL(ENC, T) \
  template BasicFieldFormat<ENC>::Stream& BasicFieldFormat<ENC>::writeDecimal(Stream&, T) const;
#define TEXT_FIELD_FORMAT_ALL(ENC, T) \
  TEXT_FIELD_FORMAT_OCTAL(ENC, T)     \
  TEXT_FIELD_FORMAT_DECIMAL(ENC, T)

// Instantiating the class does not instantiate its member templates, so every integer type is
// listed; another type used elsewhere would fail to link.
#define TEXT_FIELD_FORMAT_INSTANTIATE(ENC)          \
  template class BasicFieldFormat<ENC>;             \
  TEXT_FIELD_FORMAT_ALL(ENC, bool)                  \
  TEXT_FIELD_FORMAT_OCTAL(ENC, signed char)         \
  TEXT_FIELD_FORMAT_OCTAL(ENC, unsigned char)       \
  TEXT_FIELD_FORMAT_ALL(ENC, short)                 \
  TEXT_FIELD_FORMAT_ALL(ENC, unsigned short)        \
  TEXT_FIELD_FORMAT_ALL(ENC, int)                   \
  TEXT_FIELD_FORMAT_ALL(ENC, unsigned int)          \
  TEXT_FIELD_FORMAT_ALL(ENC, long long)             \
  TEXT_FIELD_FORMAT_ALL(ENC, unsigned long long)

TEXT_FIELD_FORMAT_INSTANTIATE(Lang::Platform::Utf8)
TEXT_FIELD_FORMAT_INSTANTIATE(Lang::Platform::Utf16)
TEXT_FIELD_FORMAT_INSTANTIATE(Lang::Platform::Utf32)

#undef TEXT_FIELD_FORMAT_INSTANTIATE
#undef TEXT_FIELD_FORMAT_ALL
#undef TEXT_FIELD_FORMAT_DECIMAL
#undef TEXT_FIELD_FORMAT_OCTAL

}  // namespace Text
