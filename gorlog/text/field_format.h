#pragma once
// One output field: width, fill, alignment, number base and stream flags,
// through which typed values print themselves.
//
//   Text::BasicFieldFormat<Lang::Platform::Utf8> field;
//   field.m_width = 5;
//   field.m_fill = U'*';
//   field.print(stream, "ab");                  // "***ab"
//   field.m_flags = std::ios_base::hex | std::ios_base::uppercase;
//   field.m_allDigits = true;
//   field.m_precision = -8;
//   int v = 0xAB;
//   field.writeHex(stream, reinterpret_cast<const unsigned char*>(&v),
//                  field.calcBits(v));           // "AB", padded to the field
//
// A record is used by one thread at a time: manip() stores the stream's
// settings in it even through a const reference.

#include <cstddef>
#include <cstdint>

#include "lang/ostream.h"
#include "lang/string.h"

namespace Text {

template <class Enc>
class BasicFieldFormat {
 public:
  using Storage = typename Enc::Storage;
  using Stream = Lang::BasicOstream<Storage>;
  using String = Lang::Platform::BasicString<Enc>;

  // "0123456789abcdef", a zero unit, "0123456789ABCDEF", a zero unit.
  static const Storage HEX_CHARS[34];
  static const Storage BIN_CHARS[2];
  // Offset of the upper-case row in HEX_CHARS.
  static constexpr unsigned UPPER_HEX_ROW = 17;

  bool m_binary = false;     // integers in base 2
  bool m_center = false;     // centred padding; wins over the left flag
  bool m_allDigits = false;  // base 16/8/2 keep their leading zero digits
  std::int32_t m_width = 0;  // minimum width in storage units; <= 0: none
  // Floating-point precision (negative: 6 on a stream); for base 16/8/2
  // integers a negative value asks for at least that many bits.
  std::int32_t m_precision = 6;
  std::int32_t m_fill = 0x20;  // fill code point
  std::uint32_t m_flags = 0;   // std::ios_base format flags, applied whole
  Stream* m_stream = nullptr;  // target of the typed values' writers; not owned
  mutable std::int32_t m_savedWidth = 0;
  mutable std::int32_t m_savedPrecision = 0;
  mutable std::uint32_t m_savedFill = 0;
  mutable std::uint32_t m_savedFlags = 0;
  String m_infText = String("inf");  // written for an infinity of either sign
  String m_nanText = String("NaN");  // written for a NaN

  // manip(): gives the stream the record's flags, fill (cut to one unit),
  // width and precision (6 when negative), keeping the stream's own.
  Stream& manip(Stream& stream) const;
  // unmanip(): restores what the last manip() kept.
  Stream& unmanip(Stream& stream) const;

  // print(): the zero-terminated text padded to the width with whole fill
  // characters: right-aligned, after the text with the left flag, or centred
  // (the odd position on the right). A text at least as wide is unchanged.
  // UTF-8 throws std::invalid_argument for a fill above U+10FFFF when
  // padding is needed, before writing anything. A null text prints as empty.
  Stream& print(Stream& stream, const Storage* text) const;
  // print(): one 8-bit character, padded by the stream (or centred). UTF-16
  // and UTF-32 write one unit with the byte's value.
  Stream& print(Stream& stream, const char& c) const;
  // print(): a code point as a signed 32-bit number through the stream's
  // integer insertion, so the base flags apply ('A' => "65", hex => "41").
  Stream& print(Stream& stream, const wchar_t& c) const;

  // calcBits(): how many low bits of the value the base-16, base-8 and
  // base-2 writers show: the type's width N (bool: 8) for a negative value,
  // a precision >= 0 or one <= -N; otherwise -precision rounded up to whole
  // digits (4 bits with hex, 3 with oct, else 1), enlarged digit by digit
  // while the value has higher bits set. Base 8 can exceed N (9, 18, 33, 66).
  template <class T>
  unsigned long long calcBits(const T& value) const;

  // writeHex(): the value of `size` bytes at `bytes` (least significant byte
  // first) in base 16 over whole bytes, after "0x" with showbase, upper-case
  // digits with uppercase, leading zero digits dropped unless m_allDigits;
  // then print(). Reads no byte at or past `size` (nor past 8): bits beyond
  // the value count as zeros.
  Stream& writeHex(Stream& stream, const unsigned char* bytes, unsigned long long bits,
                   std::size_t size = sizeof(unsigned long long)) const;
  // writeBinary(): the low `bits` bits in base 2 ('b' or, with uppercase,
  // 'B' after them with showbase); reads as writeHex() does, so the extra
  // bits of a base-8 count (9 for a byte) are zeros.
  Stream& writeBinary(Stream& stream, const unsigned char* bytes, unsigned long long bits,
                      std::size_t size = sizeof(unsigned long long)) const;
  // writeOctal(): the value in base 8 ("0" first with showbase; with
  // m_allDigits at least bits / 3 + 1 digits for a non-negative value);
  // then print(). A negative signed char shows its 8-bit pattern.
  template <class T>
  Stream& writeOctal(Stream& stream, T value, unsigned long long bits) const;
  // writeDecimal(): the value through the stream's integer insertion with
  // the record's settings (padding by the stream, or centred).
  template <class T>
  Stream& writeDecimal(Stream& stream, T value) const;
};

extern template class BasicFieldFormat<Lang::Platform::Utf8>;
extern template class BasicFieldFormat<Lang::Platform::Utf16>;
extern template class BasicFieldFormat<Lang::Platform::Utf32>;

using FieldFormat8 = BasicFieldFormat<Lang::Platform::Utf8>;
using FieldFormat16 = BasicFieldFormat<Lang::Platform::Utf16>;
using FieldFormat32 = BasicFieldFormat<Lang::Platform::Utf32>;

}  // namespace Text
