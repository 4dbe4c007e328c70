#pragma once
// Lang::Atom: the foundation's dynamically typed value.
//
//   Lang::Atom size("4096");          // String8
//   size.asInt32();                   // 4096, converted through the Cast table
//   Lang::Atom n(static_cast<signed char>(127));
//   ++n;                              // Int8 -128, the null value of Int8
//   n.isNull();                       // true
//   Lang::Atom().asUint32();          // 4294967295: Empty reads as null
//
// An Atom is a kind (Lang::TypeCode) and an 8-byte value slot: scalars sit
// in the slot's low bytes (the rest is zero), strings and bit buffers as a
// pointer to an owned payload. Nothing here reports an error for odd
// values: a missing value reads as the kind's null value, an unsupported
// conversion or operation gives Empty. Only allocation failure throws
// (std::bad_alloc), and a text conversion of a code point above U+10FFFF
// to UTF-8 (std::invalid_argument).
//
// One Atom must be used by one thread at a time.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <type_traits>

#include "lang/atom/type_code.h"
#include "lang/ostream.h"
#include "lang/string.h"

namespace Lang::Bit {
class Buffer;
}
namespace Text {
template <class Enc>
class BasicFieldFormat;
}

namespace Lang {

class Atom {
 public:
  // Empty.
  Atom() noexcept = default;
  Atom(const Atom& other) { set(other); }
  Atom(Atom&& other) noexcept : m_type(other.m_type), m_slot(other.m_slot) {
    other.m_type = Empty;
    other.m_slot = 0;
  }
  // Starts Empty, then calls the matching setter.
  explicit Atom(const bool& v) { set(v); }
  explicit Atom(const signed char& v) { set(v); }
  explicit Atom(const short& v) { set(v); }
  explicit Atom(const int& v) { set(v); }
  explicit Atom(const long long& v) { set(v); }
  explicit Atom(const unsigned char& v) { set(v); }
  explicit Atom(const unsigned short& v) { set(v); }
  explicit Atom(const unsigned int& v) { set(v); }
  explicit Atom(const unsigned long long& v) { set(v); }
  explicit Atom(const char& v) { set(v); }
  explicit Atom(const wchar_t& v) { set(v); }
  explicit Atom(const float& v) { set(v); }
  explicit Atom(const double& v) { set(v); }
  explicit Atom(const char* text) { set(text); }
  explicit Atom(const unsigned short* text) { set(text); }
  explicit Atom(const wchar_t* text) { set(text); }
  explicit Atom(const Bit::Buffer& buffer) { set(buffer); }
  Atom& operator=(const Atom& other) { return set(other); }
  Atom& operator=(Atom&& other) noexcept;
  ~Atom() { release(); }

  // clear(): releases the payload; the Atom becomes Empty with a zero slot.
  void clear() noexcept;

  // Setters. Each releases the old payload and clears the whole slot first,
  // then stores the kind and value. set(unsigned short) gives Uint16; a
  // Char16 is made by setChar16, a cast to Char16 or parsing.
  Atom& set(const bool& v);
  Atom& set(const signed char& v);
  Atom& set(const short& v);
  Atom& set(const int& v);
  Atom& set(const long long& v);
  Atom& set(const unsigned char& v);
  Atom& set(const unsigned short& v);
  Atom& set(const unsigned int& v);
  Atom& set(const unsigned long long& v);
  Atom& set(const char& v);
  Atom& set(const wchar_t& v);
  Atom& set(const float& v);
  Atom& set(const double& v);
  // An owned copy of the text through its zero unit; null stores a null
  // payload (the kind is still set). On allocation failure the Atom is
  // left as that string kind with a null payload.
  Atom& set(const char* text);
  Atom& set(const unsigned short* text);
  Atom& set(const wchar_t* text);
  // A buffer object of its own that shares the given buffer's storage.
  Atom& set(const Bit::Buffer& buffer);
  // An independent copy (strings duplicated, bit storage shared); setting
  // an Atom from itself changes nothing.
  Atom& set(const Atom& other);
  // A 16-bit character: kind Char16 (the slot as for Uint16).
  Atom& setChar16(const unsigned short& v);

  TypeCode getTypeCode() const noexcept { return m_type; }
  // Row and column of the kind in the operator tables: code + 1 for the
  // codes 0..17, 0 for Empty and any other code.
  unsigned getDispatchIndex() const noexcept {
    return isOrdinaryKind(m_type) ? static_cast<unsigned>(m_type) + 1 : 0;
  }

  // isNull(): Empty; a scalar equal to its kind's null value; a character
  // 0; a float at negative infinity (not NaN); a null or empty text. Bool
  // and BitBuffer are never null.
  bool isNull() const;

  // Typed getters: Empty gives the kind's null value, the own kind its
  // value, any other kind is cast first (Empty result: the null value).
  bool asBool() const;
  signed char asInt8() const;
  short asInt16() const;
  int asInt32() const;
  long long asInt64() const;
  unsigned char asUint8() const;
  unsigned short asUint16() const;
  unsigned int asUint32() const;
  unsigned long long asUint64() const;
  char asChar8() const;
  unsigned short asChar16() const;
  wchar_t asChar32() const;
  float asFloat32() const;
  double asFloat64() const;
  // Text up to the first zero unit; a bit buffer gives its hexadecimal text.
  Platform::BasicString<Platform::Utf8> asString8() const;
  Platform::BasicString<Platform::Utf16> asString16() const;
  Platform::BasicString<Platform::Utf32> asString32() const;

  // cast(): a new Atom of the target kind. A target outside 0..17 gives
  // Empty; an Empty source the target's null value (Empty for Bool and
  // BitBuffer); a bit buffer to a text its hexadecimal text; everything
  // else goes through the Cast table (unsupported pairs: Empty).
  Atom cast(TypeCode target) const;

  // An Atom of the given kind whose slot is zero (a null payload for the
  // strings and BitBuffer): the left operand of a Cast dispatch.
  static Atom makeCarrier(TypeCode kind) noexcept;

  // Reads the value slot as T (the value types of the operator cells). A
  // bool reads any nonzero byte as true.
  template <class T>
  T slotAs() const noexcept {
    if constexpr (std::is_same_v<T, bool>) {
      return (m_slot & 0xFF) != 0;
    } else {
      static_assert(sizeof(T) <= sizeof(m_slot) && std::is_trivially_copyable_v<T>);
      T value;
      std::memcpy(&value, &m_slot, sizeof(T));
      return value;
    }
  }

  // Text output (in the three encodings): print writes the value with the
  // stream's settings, printDebug puts the kind's name in front ("Int8: "),
  // format writes it as one field to the field's stream.
  BasicOstream<char>& print(BasicOstream<char>& stream) const;
  BasicOstream<unsigned short>& print(BasicOstream<unsigned short>& stream) const;
  BasicOstream<wchar_t>& print(BasicOstream<wchar_t>& stream) const;
  BasicOstream<char>& printDebug(BasicOstream<char>& stream) const;
  BasicOstream<unsigned short>& printDebug(BasicOstream<unsigned short>& stream) const;
  BasicOstream<wchar_t>& printDebug(BasicOstream<wchar_t>& stream) const;
  Text::BasicFieldFormat<Platform::Utf8>& format(Text::BasicFieldFormat<Platform::Utf8>& field) const;
  Text::BasicFieldFormat<Platform::Utf16>& format(
      Text::BasicFieldFormat<Platform::Utf16>& field) const;
  Text::BasicFieldFormat<Platform::Utf32>& format(
      Text::BasicFieldFormat<Platform::Utf32>& field) const;
  // toString(): the value as UTF-8 text (Empty and null texts: "").
  Platform::BasicString<Platform::Utf8> toString() const;

  // Bit buffers (Lang::Bit::Buffer, include lang/bit/buffer.h).
  // pack(): writes the value as a field of `width` bits at `position`
  // (Buffer::END: at the end) over `oldSize` bits there, with the layout
  // flags; width 0xFFFFFFFF is the kind's own width (Bool and Char8: 8)
  // or a text's size with its zero unit. Returns the bits written: 0 for
  // Empty or a field the buffer refuses. Throws Lang::Exception for a
  // BitBuffer value.
  unsigned int pack(Bit::Buffer& buffer, unsigned int position, unsigned int width,
                    unsigned int flags, unsigned int oldSize) const;
  // unpack(): replaces the value by the field at `position` read as `kind`
  // (count 0xFFFFFFFF: as much as the kind and the buffer hold; a
  // BitBuffer kind gives a view sharing the buffer's storage). Returns the
  // bits read; 0 leaves the value Empty, or unchanged for a kind outside
  // 0..17.
  unsigned int unpack(TypeCode kind, const Bit::Buffer& buffer, unsigned int position,
                      unsigned int count, unsigned int flags);
  // asBitBuffer(): a scalar's slot bits (8 to 64, least significant byte
  // first), a text read as the buffer's text form, a second view of a bit
  // buffer; Empty gives an empty buffer.
  Bit::Buffer asBitBuffer() const;

  // parse(): the value the text spells: "" => Empty, "true"/"false" =>
  // Bool, one non-digit unit => a character of the text's width, a whole
  // integer => the smallest signed kind short of its end values, a whole
  // floating-point number => Float64, anything else => the text itself.
  Atom& parse(const Platform::BasicString<Platform::Utf8>& text);
  Atom& parse(const Platform::BasicString<Platform::Utf16>& text);
  Atom& parse(const Platform::BasicString<Platform::Utf32>& text);

  // Unary operators (integer promotions of the stored type; strings, bit
  // buffers and Empty give an unchanged copy).
  Atom operator~() const;
  Atom operator-() const;
  // True for Empty, false Bool, zero numbers (also -0.0, not NaN), null or
  // empty texts and null or empty bit buffers.
  bool operator!() const;
  // In place, in the kind's own width (wrapping); Bool toggles; floats
  // step by 1.0; strings, bit buffers and Empty stay as they are.
  Atom& operator++();
  Atom& operator--();
  Atom operator++(int);
  Atom operator--(int);

 private:
  void release() noexcept;
  template <class T>
  Atom& store(TypeCode type, const T& v) noexcept;
  template <class U>
  Atom& storeText(TypeCode type, const U* text);
  template <class T>
  T textPayload() const noexcept {
    return slotAs<T>();
  }
  template <class F>
  Atom& step(F&& change);

  TypeCode m_type = Empty;
  std::uint64_t m_slot = 0;
};

// Binary operators: the result of the operation's table for the two kinds
// (Empty for an unsupported pair, or with an Empty or BitBuffer operand).
Atom operator+(const Atom& a, const Atom& b);
Atom operator-(const Atom& a, const Atom& b);
Atom operator*(const Atom& a, const Atom& b);
Atom operator/(const Atom& a, const Atom& b);
Atom operator%(const Atom& a, const Atom& b);
Atom operator>>(const Atom& a, const Atom& b);
Atom operator<<(const Atom& a, const Atom& b);
Atom operator&(const Atom& a, const Atom& b);
Atom operator|(const Atom& a, const Atom& b);
Atom operator^(const Atom& a, const Atom& b);

// Comparisons. Empty equals Empty and Bool false; a bit buffer equals
// nothing, itself included. For a pair the Less table does not support,
// < and > are false and <= and >= true.
bool operator==(const Atom& a, const Atom& b);
bool operator!=(const Atom& a, const Atom& b);
bool operator<(const Atom& a, const Atom& b);
bool operator>(const Atom& a, const Atom& b);
bool operator<=(const Atom& a, const Atom& b);
bool operator>=(const Atom& a, const Atom& b);
// Truth of !a, looking at b only when needed.
bool operator&&(const Atom& a, const Atom& b);
bool operator||(const Atom& a, const Atom& b);

// Writes the printed value to a standard stream of 16-bit units, with the
// stream's flags, width, precision and fill.
std::basic_ostream<unsigned short>& operator<<(std::basic_ostream<unsigned short>& stream,
                                               const Atom& atom);

}  // namespace Lang
