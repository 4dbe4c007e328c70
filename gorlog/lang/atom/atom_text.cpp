// Text output of Lang::Atom: print, printDebug, format and toString.

#include <cmath>
#include <string>
#include <typeinfo>
#include <utility>

#include "lang/atom/print_dispatch.h"
#include "lang/bit/buffer.h"
#include "lang/string_stream.h"
#include "text/format.h"

namespace Lang {

namespace {

template <class T>
using Units = std::basic_string<T>;

// An ASCII text in the units of T.
template <class T>
Units<T> widenAscii(const char* text) {
  Units<T> units;
  for (; *text != 0; ++text) {
    // The step through unsigned char keeps a byte of 0x80 or above from being sign-extended: where
    // char is signed, 0x80 would otherwise become 0xFF80 in a 16-bit unit.
    units.push_back(static_cast<T>(static_cast<unsigned char>(*text)));
  }
  return units;
}

// Inserts an ASCII text with the stream's ordinary text insertion (width
// and fill apply).
template <class T>
void insertAscii(BasicOstream<T>& stream, const char* text) {
  if constexpr (std::is_same_v<T, char>) {
    stream << text;
  } else {
    // The widened string is a temporary that lives to the end of this statement, so the pointer
    // from c_str() stays valid while it is inserted.
    stream << widenAscii<T>(text).c_str();
  }
}

// Gives the name that debug output puts before the value. Some kinds have a fixed text and others
// use typeid().name(), whose spelling belongs to the compiler: under the Itanium C++ ABI an Int32
// of 7 prints as "i: 7". Code that compares debug text must therefore build the prefix from
// typeid, not from a literal. A kind without a case of its own gets "Empty".
const char* typePrefix(TypeCode kind) {
  switch (kind) {
    case Empty: return "Empty";
    case Bool: return typeid(bool).name();
    case Int8: return "Int8";
    case Int16: return typeid(short).name();
    case Int32: return typeid(int).name();
    case Int64: return typeid(long long).name();
    case Uint8: return "Uint8";
    case Uint16: return typeid(unsigned short).name();
    case Uint32: return typeid(unsigned int).name();
    case Uint64: return typeid(unsigned long long).name();
    case Char8: return "Char8";
    case Char16: return "Char16";
    case Char32: return "Char32";
    case Float32: return typeid(float).name();
    case Float64: return typeid(double).name();
    case String8: return "String8";
    case String16: return "Lang::StringUtf16";
    case String32: return "Lang::StringUtf32";
    default: return "Empty";
  }
}

// Picks the conversion whose unit type matches T, so the result's c_str() can go straight to a
// stream or field of that encoding. Any T other than char and unsigned short takes the 32-bit
// form.
template <class T>
auto stringOf(const Atom& atom) {
  if constexpr (std::is_same_v<T, char>) {
    return atom.asString8();
  } else if constexpr (std::is_same_v<T, unsigned short>) {
    return atom.asString16();
  } else {
    return atom.asString32();
  }
}

// The print entry for table index I (the kind I - 1); BitBuffer (16) is
// handled by the print*BitBuffer functions.
template <class T, std::size_t I>
BasicOstream<T>& printAt(BasicOstream<T>& stream, const Atom& atom, bool debug) {
  // KIND is a compile-time constant so that the if constexpr chain keeps a single branch in each
  // instance. Each table entry thus holds the code of one kind and makes no choice by kind at run
  // time.
  constexpr TypeCode KIND = I == 0 ? Empty : static_cast<TypeCode>(static_cast<int>(I) - 1);
  if (debug) {
    insertAscii(stream, typePrefix(KIND));
    insertAscii(stream, ": ");
  }
  if constexpr (KIND == Empty) {
    insertAscii(stream, "(empty)");
  } else if constexpr (KIND == Bool) {
    stream << atom.asBool();
  } else if constexpr (KIND == Int8) {
    // Widened because a signed char would be inserted as a character. The chosen width shows in
    // hexadecimal: -1 becomes the short 0xFFFF and prints "ffff", while the Uint8 branch widens
    // without a sign and prints 255 as "ff".
    stream << static_cast<short>(atom.asInt8());
  } else if constexpr (KIND == Int16) {
    stream << atom.asInt16();
  } else if constexpr (KIND == Int32) {
    stream << atom.asInt32();
  } else if constexpr (KIND == Int64) {
    stream << atom.asInt64();
  } else if constexpr (KIND == Uint8) {
    stream << static_cast<unsigned int>(atom.asUint8());
  } else if constexpr (KIND == Uint16) {
    stream << atom.asUint16();
  } else if constexpr (KIND == Uint32) {
    stream << atom.asUint32();
  } else if constexpr (KIND == Uint64) {
    stream << atom.asUint64();
  } else if constexpr (KIND == Char8 || KIND == Char16 || KIND == Char32) {
    // A character on a UTF-8 stream; a number on the wider ones.
    if constexpr (std::is_same_v<T, char>) {
      stream << atom.asChar8();
    } else if constexpr (std::is_same_v<T, unsigned short>) {
      stream << atom.asUint16();
    } else {
      // The cast to int makes the stream write a number; inserting the wchar_t itself would write
      // the character. L'A' gives "65" here and "A" on a char stream.
      stream << static_cast<int>(atom.asChar32());
    }
  } else if constexpr (KIND == Float32) {
    stream << static_cast<double>(atom.asFloat32());
  } else if constexpr (KIND == Float64) {
    stream << atom.asFloat64();
  } else {
    // Text kinds end here. The insertion goes by c_str(), so it stops at the first zero unit of
    // the string.
    stream << stringOf<T>(atom).c_str();
  }
  return stream;
}

// Prints the bits as one text, in hexadecimal if the stream's hex flag is set and in binary
// otherwise; the other base flags make no difference. An atom whose slot holds a null pointer
// prints as an empty buffer, through the local none.
template <class T>
BasicOstream<T>& printBitBuffer(BasicOstream<T>& stream, const Atom& atom, bool debug) {
  const Bit::Buffer none;
  const Bit::Buffer* payload = atom.slotAs<const Bit::Buffer*>();
  const Bit::Buffer& buffer = payload == nullptr ? none : *payload;
  if (debug) {
    insertAscii(stream, "blob<");
    // The length is an ordinary number insertion and follows the stream's base: 12 bits under
    // std::hex give "blob<c>: ".
    stream << buffer.getLength();
    insertAscii(stream, ">: ");
  }
  const bool hex = (stream.flags() & std::ios_base::hex) != 0;
  const auto text = buffer.toString(hex ? Bit::Buffer::Hex : Bit::Buffer::Binary);
  insertAscii(stream, text.c_str());
  return stream;
}

// Expands to one function pointer per index, in the order that getDispatchIndex() counts. Both
// arms of the conditional are named for each I, so printAt must also compile for index 16, where
// it falls into the final text branch, although the table never points to it.
template <class T, std::size_t... I>
constexpr std::array<PrintFunction<T>, DISPATCH_KINDS> makePrintTable(
    std::index_sequence<I...>) {
  return {(I == 16 ? &printBitBuffer<T> : &printAt<T, I>)...};
}

// Formatting ------------------------------------------------------------------

template <class E>
using Field = Text::BasicFieldFormat<E>;

template <class E>
void printAscii(const Field<E>& field, const char* text) {
  field.print(*field.m_stream, widenAscii<typename E::Storage>(text).c_str());
}

// Integers by the field's base flags: hexadecimal, binary, octal, decimal.
template <class E, class V, class D>
void formatInteger(const Field<E>& field, V value, D decimal) {
  auto& stream = *field.m_stream;
  const unsigned long long bits = field.calcBits(value);
  unsigned char bytes[sizeof(V)];
  std::memcpy(bytes, &value, sizeof(V));
  // The order of these tests is the precedence: hex wins over the binary flag, and binary wins
  // over octal. A field with both m_binary and the oct flag therefore prints base 2, and the flag
  // acts only through the bit count.
  if ((field.m_flags & std::ios_base::hex) != 0) {
    field.writeHex(stream, bytes, bits, sizeof(V));
  } else if (field.m_binary) {
    // A base-8 bit count can pass the value's width: those bits are zeros.
    field.writeBinary(stream, bytes, bits, sizeof(V));
  } else if ((field.m_flags & std::ios_base::oct) != 0) {
    field.writeOctal(stream, value, bits);
  } else {
    field.writeDecimal(stream, decimal);
  }
}

// Builds a printf-style format from the field's flags, formats the number in the field's own units
// and leaves the placing to field.print. Showpos with fixed and a precision of -1 gives "%+.*f"
// with precision 6, so 1.5 becomes "+1.500000".
template <class E>
void formatFloat(const Field<E>& field, double value) {
  using Unit = typename E::Storage;
  auto& stream = *field.m_stream;
  // Infinity and NaN leave before any flag or precision is looked at. Both infinities use the same
  // text, so negative infinity prints without a sign.
  if (std::isinf(value)) {
    field.print(stream, field.m_infText.c_str());
    return;
  }
  if (std::isnan(value)) {
    field.print(stream, field.m_nanText.c_str());
    return;
  }
  const std::uint32_t flags = field.m_flags;
  const bool upper = (flags & std::ios_base::uppercase) != 0;
  std::string spec = "%";
  if ((flags & std::ios_base::showpos) != 0) spec += '+';
  if ((flags & std::ios_base::showpoint) != 0) spec += '#';
  // The precision travels as an int argument for the star, which is why it stands before value in
  // the format call below. The sign and '#' flags must come ahead of it in the specification.
  spec += ".*";
  // Fixed is tested first and so wins if scientific is set as well. With neither flag the general
  // form is used, which picks the notation by the size of the number.
  if ((flags & std::ios_base::fixed) != 0) {
    spec += 'f';
  } else if ((flags & std::ios_base::scientific) != 0) {
    spec += upper ? 'E' : 'e';
  } else {
    spec += upper ? 'G' : 'g';
  }
  const int precision = field.m_precision < 0 ? 6 : field.m_precision;
  const Units<Unit> format = widenAscii<Unit>(spec.c_str());
  const auto text = Lang::format(format.c_str(), precision, value);
  field.print(stream, text.c_str());
}

template <class E, std::size_t I>
void formatAt(const Field<E>& field, const Atom& atom) {
  constexpr TypeCode KIND = I == 0 ? Empty : static_cast<TypeCode>(static_cast<int>(I) - 1);
  using Unit = typename E::Storage;
  // A field without a stream produces no output and no error.
  if (field.m_stream == nullptr) {
    return;
  }
  auto& stream = *field.m_stream;
  if constexpr (KIND == Empty) {
    printAscii(field, "(empty)");
  } else if constexpr (KIND == Bool) {
    const bool value = atom.asBool();
    if ((field.m_flags & std::ios_base::boolalpha) != 0) {
      // The word form is inserted by the stream itself, so the field's settings are applied to the
      // stream around this one insertion. Without boolalpha a Bool is formatted as an integer and
      // false in hexadecimal gives "0".
      field.manip(stream);
      stream << value;
      field.unmanip(stream);
    } else {
      formatInteger(field, value, value);
    }
  } else if constexpr (KIND == Int8) {
    const signed char v = atom.asInt8();
    formatInteger(field, v, static_cast<long long>(v));
  } else if constexpr (KIND == Int16) {
    formatInteger(field, atom.asInt16(), atom.asInt16());
  } else if constexpr (KIND == Int32) {
    formatInteger(field, atom.asInt32(), atom.asInt32());
  } else if constexpr (KIND == Int64) {
    formatInteger(field, atom.asInt64(), atom.asInt64());
  } else if constexpr (KIND == Uint8) {
    const unsigned char v = atom.asUint8();
    formatInteger(field, v, static_cast<unsigned long long>(v));
  } else if constexpr (KIND == Uint16) {
    formatInteger(field, atom.asUint16(), atom.asUint16());
  } else if constexpr (KIND == Uint32) {
    formatInteger(field, atom.asUint32(), atom.asUint32());
  } else if constexpr (KIND == Uint64) {
    formatInteger(field, atom.asUint64(), atom.asUint64());
  } else if constexpr (KIND == Char8) {
    // Bytes that cannot begin a UTF-8 sequence.
    const char c = atom.asChar8();
    const unsigned byte = static_cast<unsigned char>(c);
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
    // upwards would lie above U+10FFFF. A lead byte such as 0xC3 passes and is written alone,
    // without its continuation.
    if ((byte >= 0x80 && byte <= 0xC1) || byte >= 0xF5) {
      printAscii(field, "(invalid)");
    } else {
      field.print(stream, c);
    }
  } else if constexpr (KIND == Char16) {
    const unsigned short v = atom.asUint16();
    // Only the low surrogates are rejected. A high surrogate is accepted and shown as its number,
    // so 0xD800 gives "55296".
    if (v >= 0xDC00 && v <= 0xDFFF) {
      printAscii(field, "(invalid)");
    } else {
      formatInteger(field, v, v);
    }
  } else if constexpr (KIND == Char32) {
    Platform::BasicString<E> text;
    const wchar_t c = atom.asChar32();
    // Zero appends nothing, and print then receives an empty text.
    if (c != 0) {
      try {
        text.append(c);
      } catch (const std::invalid_argument&) {
        // No UTF-8 form above U+10FFFF; shown like the other bad units.
        printAscii(field, "(invalid)");
        return;
      }
    }
    field.print(stream, text.c_str());
  } else if constexpr (KIND == Float32) {
    formatFloat(field, static_cast<double>(atom.asFloat32()));
  } else if constexpr (KIND == Float64) {
    formatFloat(field, atom.asFloat64());
  } else {
    field.print(stream, stringOf<Unit>(atom).c_str());
  }
}

// manip has to run before the print, because printBitBuffer takes its base from the stream's flags
// and never sees the field. With debug false the bits are a single insertion between manip and
// unmanip.
template <class E>
void formatBitBuffer(const Field<E>& field, const Atom& atom) {
  if (field.m_stream == nullptr) {
    return;
  }
  auto& stream = *field.m_stream;
  field.manip(stream);
  printBitBuffer(stream, atom, false);
  field.unmanip(stream);
}

template <class E, std::size_t... I>
constexpr std::array<FormatFunction<E>, DISPATCH_KINDS> makeFormatTable(
    std::index_sequence<I...>) {
  return {(I == 16 ? &formatBitBuffer<E> : &formatAt<E, I>)...};
}

constexpr auto INDICES = std::make_index_sequence<DISPATCH_KINDS>{};

// The index is used without a range check, so getDispatchIndex() must stay below DISPATCH_KINDS
// for every atom. A new kind needs a larger DISPATCH_KINDS and a branch in both printAt and
// formatAt.
template <class T>
BasicOstream<T>& printWith(const std::array<PrintFunction<T>, DISPATCH_KINDS>& table,
                           BasicOstream<T>& stream, const Atom& atom, bool debug) {
  return table[atom.getDispatchIndex()](stream, atom, debug);
}

}  // namespace

// All six tables are built from constant expressions, so they are filled before any dynamic
// initialisation runs and can be used from the constructors of other static objects.
const std::array<PrintFunction<char>, DISPATCH_KINDS> printDispatch8 =
    makePrintTable<char>(INDICES);
const std::array<PrintFunction<unsigned short>, DISPATCH_KINDS> printDispatch16 =
    makePrintTable<unsigned short>(INDICES);
const std::array<PrintFunction<wchar_t>, DISPATCH_KINDS> printDispatch32 =
    makePrintTable<wchar_t>(INDICES);
const std::array<FormatFunction<Platform::Utf8>, DISPATCH_KINDS> formatPrintDispatch8 =
    makeFormatTable<Platform::Utf8>(INDICES);
const std::array<FormatFunction<Platform::Utf16>, DISPATCH_KINDS> formatPrintDispatch16 =
    makeFormatTable<Platform::Utf16>(INDICES);
const std::array<FormatFunction<Platform::Utf32>, DISPATCH_KINDS> formatPrintDispatch32 =
    makeFormatTable<Platform::Utf32>(INDICES);

// This function and the five after it give ordinary names to the templates above, which the
// unnamed namespace keeps local to this translation unit.
BasicOstream<char>& print8BitBuffer(BasicOstream<char>& stream, const Atom& atom, bool debug) {
  return printBitBuffer(stream, atom, debug);
}
BasicOstream<unsigned short>& print16BitBuffer(BasicOstream<unsigned short>& stream,
                                               const Atom& atom, bool debug) {
  return printBitBuffer(stream, atom, debug);
}
BasicOstream<wchar_t>& print32BitBuffer(BasicOstream<wchar_t>& stream, const Atom& atom,
                                        bool debug) {
  return printBitBuffer(stream, atom, debug);
}
void formatBitBuffer8(const Text::BasicFieldFormat<Platform::Utf8>& field, const Atom& atom) {
  formatBitBuffer(field, atom);
}
void formatBitBuffer16(const Text::BasicFieldFormat<Platform::Utf16>& field, const Atom& atom) {
  formatBitBuffer(field, atom);
}
void formatBitBuffer32(const Text::BasicFieldFormat<Platform::Utf32>& field, const Atom& atom) {
  formatBitBuffer(field, atom);
}

BasicOstream<char>& Atom::print(BasicOstream<char>& stream) const {
  return printWith(printDispatch8, stream, *this, false);
}
BasicOstream<unsigned short>& Atom::print(BasicOstream<unsigned short>& stream) const {
  return printWith(printDispatch16, stream, *this, false);
}
BasicOstream<wchar_t>& Atom::print(BasicOstream<wchar_t>& stream) const {
  return printWith(printDispatch32, stream, *this, false);
}
BasicOstream<char>& Atom::printDebug(BasicOstream<char>& stream) const {
  return printWith(printDispatch8, stream, *this, true);
}
BasicOstream<unsigned short>& Atom::printDebug(BasicOstream<unsigned short>& stream) const {
  return printWith(printDispatch16, stream, *this, true);
}
BasicOstream<wchar_t>& Atom::printDebug(BasicOstream<wchar_t>& stream) const {
  return printWith(printDispatch32, stream, *this, true);
}

// Returns the same field so that calls can be chained. The atom is written to the stream the field
// points to, and the field itself is passed on as const.
Text::BasicFieldFormat<Platform::Utf8>& Atom::format(
    Text::BasicFieldFormat<Platform::Utf8>& field) const {
  formatPrintDispatch8[getDispatchIndex()](field, *this);
  return field;
}
Text::BasicFieldFormat<Platform::Utf16>& Atom::format(
    Text::BasicFieldFormat<Platform::Utf16>& field) const {
  formatPrintDispatch16[getDispatchIndex()](field, *this);
  return field;
}
Text::BasicFieldFormat<Platform::Utf32>& Atom::format(
    Text::BasicFieldFormat<Platform::Utf32>& field) const {
  formatPrintDispatch32[getDispatchIndex()](field, *this);
  return field;
}

// Texts are copied or transcoded; every other kind gives the text of its
// cast to String8, which is what asString8 does.
Platform::BasicString<Platform::Utf8> Atom::toString() const { return asString8(); }

// Renders the atom into a private UTF-16 stream and copies the finished units over. The standard
// locale has number and character facets only for char and wchar_t, so a plain std::basic_ostream
// of unsigned short cannot format numbers itself.
std::basic_ostream<unsigned short>& operator<<(std::basic_ostream<unsigned short>& stream,
                                               const Atom& atom) {
  BasicOstringStream<Platform::Utf16> text;
  text.flags(text.flags() | stream.flags());
  text.width(stream.width());
  text.precision(stream.precision());
  unsigned short fill = ' ';
  try {
    fill = stream.fill();
  } catch (const std::bad_cast&) {
    // A stream without the 16-bit character facets never had a fill set.
  }
  text.fill(fill);
  atom.print(text);
  // The width was used up by the private stream; clearing it here matches the standard inserters,
  // which reset the width after one value.
  stream.width(0);
  // put() writes raw units, so the padding already in the text is not applied a second time.
  for (const unsigned short unit : text.str()) {
    stream.put(unit);
  }
  return stream;
}

}  // namespace Lang
