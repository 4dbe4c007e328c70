// The Cast table: conversion of a value (right operand) to the kind of the
// carrier (left operand, whose value is never read).

#include <charconv>
#include <cstring>
#include <locale>
#include <type_traits>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"
#include "lang/atom/promotion.h"
#include "lang/atom/value_text.h"
#include "lang/encoding.h"
#include "lang/locale.h"
#include "lang/ostream.h"
#include "text/string_to_number.h"

namespace Lang {

// Pairs this family does not define give Empty.
template <class L, class R> struct Cast : EmptyOperation {};

namespace {

using Numeric::IS_TEXT;
template <class T>
constexpr bool IS_FLOAT = std::is_floating_point_v<T>;

using Platform::BasicString;
using Platform::Utf16;
using Platform::Utf32;
using Platform::Utf8;

// The cell's result, of the row's kind: the cells of unsigned short serve
// both Uint16 and Char16.
template <class L>
Atom makeResult(const Atom& carrier, const L& value) {
  Atom result;
  if constexpr (std::is_same_v<L, unsigned short>) {
    if (carrier.getTypeCode() == Char16) {
      result.setChar16(value);
      return result;
    }
  }
  result.set(value);
  return result;
}

// A float at double precision converted to an integer or character type
// through the intermediate of its width: signed 32-bit for the types up to
// 32 bits (unsigned int excepted), signed 64-bit for long long and
// unsigned int, the split conversion for unsigned long long.
template <class L>
L floatToInteger(double x) {
  if constexpr (std::is_same_v<L, unsigned long long>) {
    return Numeric::floatToUint64(x);
  } else if constexpr (std::is_same_v<L, long long> || std::is_same_v<L, unsigned int>) {
    return Numeric::wrap<L>(Numeric::extend(Numeric::floatToInt64(x)));
  } else {
    return Numeric::wrap<L>(Numeric::extend(Numeric::floatToInt32(x)));
  }
}

// Scalar to scalar, with the conversion rules of the value types.
template <class L, class R>
L convertScalar(R value) {
  if constexpr (std::is_same_v<L, bool>) {
    if constexpr (IS_FLOAT<R>) {
      return value != R(0);  // -0.0 gives false, NaN true
    } else {
      return value != R(0);
    }
  } else if constexpr (std::is_same_v<L, float>) {
    if constexpr (std::is_same_v<R, double>) {
      return Numeric::toFloat32(value);
    } else {
      return static_cast<float>(value);
    }
  } else if constexpr (std::is_same_v<L, double>) {
    return static_cast<double>(value);
  } else if constexpr (IS_FLOAT<R>) {
    return floatToInteger<L>(static_cast<double>(value));
  } else {
    return Numeric::wrap<L>(Numeric::extend(value));
  }
}

// Reading a number out of a text --------------------------------------------

template <class U>
Text::ParsedNumber parseText(const U* text) {
  return Text::stringToNumber(text, nullptr, nullptr);
}

// Bool, integer, Char16 and floating targets from a text. A text without a
// number gives Empty for Bool and the targets' 64-bit null values cut to
// the target otherwise.
template <class L, class U>
Atom textToNumber(const Atom& carrier, const U* text) {
  if (text == nullptr) {
    return makeResult<L>(carrier, L(0));
  }
  const Text::ParsedNumber n = parseText(text);
  constexpr bool SIGNED = std::is_signed_v<L>;
  if (n.type == Text::ParsedNumber::INT64) {
    const long long v = n.int64();
    if constexpr (std::is_same_v<L, double>) {
      return makeResult<L>(carrier, static_cast<double>(v));
    } else if constexpr (std::is_same_v<L, float>) {
      return makeResult<L>(carrier, Numeric::toFloat32(static_cast<double>(v)));
    } else {
      return makeResult<L>(carrier, Numeric::wrap<L>(Numeric::extend(v)));
    }
  }
  if (n.type == Text::ParsedNumber::FLOAT64) {
    const double x = n.float64();
    if constexpr (std::is_same_v<L, double>) {
      return makeResult<L>(carrier, x);
    } else if constexpr (std::is_same_v<L, float>) {
      return makeResult<L>(carrier, Numeric::toFloat32(x));
    } else if constexpr (std::is_same_v<L, bool> || SIGNED) {
      return makeResult<L>(carrier, Numeric::wrap<L>(Numeric::extend(Numeric::floatToInt64(x))));
    } else {
      return makeResult<L>(carrier, Numeric::wrap<L>(Numeric::floatToUint64(x)));
    }
  }
  if constexpr (std::is_same_v<L, bool>) {
    return Atom();
  } else if constexpr (IS_FLOAT<L>) {
    return makeResult<L>(carrier, -std::numeric_limits<L>::infinity());
  } else if constexpr (SIGNED) {
    return makeResult<L>(carrier, Numeric::wrap<L>(Numeric::extend(NULL_INT64)));
  } else {
    return makeResult<L>(carrier, Numeric::wrap<L>(NULL_UINT64));
  }
}

// Writing a value as text -----------------------------------------------------

// The text a foundation stream with boolalpha set writes for the value, in
// the "C" locale: bools as words, floats through the stream's printer,
// integers in decimal.
template <class E, class R>
BasicString<E> valueText(R value) {
  char text[512];
  std::size_t length = 0;
  if constexpr (std::is_same_v<R, bool>) {
    length = value ? 4 : 5;
    std::memcpy(text, value ? "true" : "false", length);
  } else if constexpr (IS_FLOAT<R>) {
    const std::ios_base::fmtflags flags =
        std::ios_base::skipws | std::ios_base::dec | std::ios_base::boolalpha;
    length = Private::formatDouble(static_cast<double>(value), flags, 6, text);
  } else {
    std::to_chars_result written;
    if constexpr (std::is_same_v<R, char>) {
      // String16 only: the byte sign-extended to 16 bits, read as unsigned.
      written = std::to_chars(
          text, text + sizeof text,
          static_cast<unsigned int>(static_cast<unsigned short>(static_cast<short>(value))));
    } else if constexpr (std::is_signed_v<R>) {
      written = std::to_chars(text, text + sizeof text, static_cast<long long>(value));
    } else {
      written = std::to_chars(text, text + sizeof text, static_cast<unsigned long long>(value));
    }
    length = static_cast<std::size_t>(written.ptr - text);
  }
  using Unit = typename E::Storage;
  BasicString<E> result(length, Unit(0));
  for (std::size_t i = 0; i < length; ++i) {
    result[i] = static_cast<Unit>(static_cast<unsigned char>(text[i]));
  }
  return result;
}

template <class L, class R>
Atom valueToText(R value) {
  using Unit = std::remove_pointer_t<L>;
  using E = typename Platform::EncodingOf<Unit>::type;
  if constexpr (std::is_same_v<R, char> && std::is_same_v<E, Utf8>) {
    const char text[2] = {value, 0};
    return Atom(static_cast<const char*>(text));
  } else if constexpr (std::is_same_v<R, char> && std::is_same_v<E, Utf32>) {
    // The byte widened by the "C" locale, as a one-unit text.
    const wchar_t text[2] = {std::use_facet<std::ctype<wchar_t>>(g_cLocale).widen(value), 0};
    return Atom(static_cast<const wchar_t*>(text));
  } else if constexpr (std::is_same_v<R, wchar_t> && std::is_same_v<E, Utf8>) {
    // The code point in UTF-8; above U+10FFFF this throws
    // std::invalid_argument, which passes to the caller of the cast.
    char text[Utf8::MAX_UNITS + 1] = {};
    Utf8::toStorage(value, text, text + Utf8::MAX_UNITS);
    return Atom(static_cast<const char*>(text));
  } else {
    const BasicString<E> text = valueText<E>(value);
    return Atom(text.c_str());
  }
}

// Between two text kinds; a null text gives the empty text.
template <class L, class R>
Atom textToText(R text) {
  using TargetUnit = std::remove_pointer_t<L>;
  using E = typename Platform::EncodingOf<TargetUnit>::type;
  if (text == nullptr) {
    const TargetUnit none[1] = {0};
    return Atom(static_cast<const TargetUnit*>(none));
  }
  const BasicString<E> converted(static_cast<const std::remove_pointer_t<R>*>(text));
  return Atom(converted.c_str());
}

}  // namespace

// Scalar to scalar, same-kind copies included (a same-type cell copies the
// value, so the unsigned short cell still gives the row's kind).
template <class L, class R>
  requires(!IS_TEXT<L> && !IS_TEXT<R> && !std::is_void_v<L> && !std::is_void_v<R>)
struct Cast<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    if constexpr (std::is_same_v<L, R> && !std::is_same_v<L, unsigned short>) {
      Atom copy;
      copy.set(b);  // keeps a Bool's stored byte as it is
      return copy;
    } else {
      return makeResult<L>(a, convertScalar<L>(b.slotAs<R>()));
    }
  }
};

// Text to text: a copy of the same kind (a null text stays null), else the
// text transcoded.
template <class L, class R>
  requires(IS_TEXT<L> && IS_TEXT<R>)
struct Cast<L, R> {
  static Atom execute(const Atom&, const Atom& b) {
    if constexpr (std::is_same_v<L, R>) {
      Atom copy;
      copy.set(b);
      return copy;
    } else {
      return textToText<L>(b.slotAs<R>());
    }
  }
};

// A value written as text.
template <class L, class R>
  requires(IS_TEXT<L> && !IS_TEXT<R> && !std::is_void_v<R>)
struct Cast<L, R> {
  static Atom execute(const Atom&, const Atom& b) { return valueToText<L>(b.slotAs<R>()); }
};

// A text read as a value. Char8 takes the first unit's low byte; Char32
// the first unit of a UTF-32 text (from UTF-8 and UTF-16 texts it is not
// converted: Empty); the other kinds read a number.
template <class L, class R>
  requires(!IS_TEXT<L> && !std::is_void_v<L> && IS_TEXT<R>)
struct Cast<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    using Unit = std::remove_pointer_t<R>;
    const Unit* text = b.slotAs<const Unit*>();
    if constexpr (std::is_same_v<L, char>) {
      const Unit first = text == nullptr ? Unit(0) : text[0];
      return makeResult<char>(a, Numeric::wrap<char>(static_cast<std::uint64_t>(first)));
    } else if constexpr (std::is_same_v<L, wchar_t>) {
      if constexpr (std::is_same_v<Unit, wchar_t>) {
        return makeResult<wchar_t>(a, text == nullptr ? L'\0' : text[0]);
      } else {
        return Atom();
      }
    } else {
      return textToNumber<L>(a, text);
    }
  }
};

template struct BinaryDispatch<Cast>;

namespace Private {

namespace {

template <class E>
bool numberTextOf(const Atom& atom, BasicString<E>& out) {
  switch (atom.getTypeCode()) {
    case Bool: out = valueText<E>(atom.slotAs<bool>()); return true;
    case Int8: out = valueText<E>(atom.slotAs<signed char>()); return true;
    case Int16: out = valueText<E>(atom.slotAs<short>()); return true;
    case Int32: out = valueText<E>(atom.slotAs<int>()); return true;
    case Int64: out = valueText<E>(atom.slotAs<long long>()); return true;
    case Uint8: out = valueText<E>(atom.slotAs<unsigned char>()); return true;
    case Uint16: out = valueText<E>(atom.slotAs<unsigned short>()); return true;
    case Uint32: out = valueText<E>(atom.slotAs<unsigned int>()); return true;
    case Uint64: out = valueText<E>(atom.slotAs<unsigned long long>()); return true;
    case Float32: out = valueText<E>(atom.slotAs<float>()); return true;
    case Float64: out = valueText<E>(atom.slotAs<double>()); return true;
    default: return false;
  }
}

}  // namespace

bool numberText(const Atom& atom, BasicString<Utf8>& out) { return numberTextOf(atom, out); }
bool numberText(const Atom& atom, BasicString<Utf16>& out) { return numberTextOf(atom, out); }
bool numberText(const Atom& atom, BasicString<Utf32>& out) { return numberTextOf(atom, out); }

}  // namespace Private

}  // namespace Lang
