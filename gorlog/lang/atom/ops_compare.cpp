// The Equal and Less tables: every pair of kinds with a value gives a Bool.
// Numbers compare as numbers in their common type; as soon as one operand
// is a text both compare as texts, by code units, in the encoding the pair
// selects.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"
#include "lang/atom/promotion.h"
#include "lang/string.h"

namespace Lang {

// Pairs this family does not define give Empty.
template <class L, class R> struct Equal : EmptyOperation {};
template <class L, class R> struct Less : EmptyOperation {};

namespace {

using Platform::BasicString;
using Platform::Utf8;

using Numeric::IS_TEXT;

// Orders two runs of code units: the first differing unit decides (units
// compared as unsigned numbers, so UTF-8 bytes 0x80..0xFF sort above
// ASCII, and UTF-32 units from 2^31 up, which no valid text holds, above
// every code point), else the shorter run is smaller. Returns <0, 0 or >0.
template <class Unit>
int compareUnits(const Unit* x, std::size_t xn, const Unit* y, std::size_t yn) {
  using U = std::make_unsigned_t<Unit>;
  const std::size_t n = xn < yn ? xn : yn;
  for (std::size_t i = 0; i < n; ++i) {
    const U xu = static_cast<U>(x[i]);
    const U yu = static_cast<U>(y[i]);
    if (xu != yu) return xu < yu ? -1 : 1;
  }
  if (xn == yn) return 0;
  return xn < yn ? -1 : 1;
}

template <class S>
int compareStrings(const S& x, const S& y) {
  return compareUnits(x.data(), x.size(), y.data(), y.size());
}

// A stored UTF-16 or UTF-32 text in UTF-8; a null text is the empty text.
// UTF-32 units above U+10FFFF throw std::invalid_argument here.
template <class Unit>
BasicString<Utf8> utf8Of(const Atom& text) {
  const Unit* units = text.slotAs<const Unit*>();
  return units == nullptr ? BasicString<Utf8>() : BasicString<Utf8>(units);
}

// Text comparison of a pair with at least one text operand.
//   same text kind:    UTF-8 bytes (UTF-16 and UTF-32 converted to UTF-8)
//   any String32:      UTF-32 units
//   else any String16: UTF-16 units
//   else:              UTF-8 bytes
// The right operand is converted first.
template <class L, class R>
int compareTexts(const Atom& a, const Atom& b) {
  if constexpr (std::is_same_v<L, char*> && std::is_same_v<R, char*>) {
    // In place, as strcmp would (null counts as empty).
    const char* x = a.slotAs<const char*>();
    const char* y = b.slotAs<const char*>();
    if (x == nullptr) x = "";
    if (y == nullptr) y = "";
    return compareUnits(x, std::strlen(x), y, std::strlen(y));
  } else if constexpr (std::is_same_v<L, R>) {
    using Unit = std::remove_pointer_t<L>;
    const BasicString<Utf8> y = utf8Of<Unit>(b);
    const BasicString<Utf8> x = utf8Of<Unit>(a);
    return compareStrings(x, y);
  } else if constexpr (std::is_same_v<L, wchar_t*> || std::is_same_v<R, wchar_t*>) {
    const auto y = b.asString32();
    const auto x = a.asString32();
    return compareStrings(x, y);
  } else if constexpr (std::is_same_v<L, unsigned short*> || std::is_same_v<R, unsigned short*>) {
    const auto y = b.asString16();
    const auto x = a.asString16();
    return compareStrings(x, y);
  } else {
    const auto y = b.asString8();
    const auto x = a.asString8();
    return compareStrings(x, y);
  }
}

// Both operands in their common type (see promotion.h): a signed value
// against an unsigned one of the common width is taken modulo 2^width, so
// Int32 -1 equals Uint32 4294967295; floats follow IEEE (NaN compares
// false, -0.0 equals +0.0).
template <class L, class R>
struct CommonPair {
  using T = Numeric::Common<L, R>;
  T x;
  T y;
  CommonPair(const Atom& a, const Atom& b)
      : x(Numeric::convertTo<T>(a.slotAs<L>())), y(Numeric::convertTo<T>(b.slotAs<R>())) {}
};

}  // namespace

template <class L, class R>
  requires(Numeric::IS_NUMBER<L> && Numeric::IS_NUMBER<R>)
struct Equal<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    const CommonPair<L, R> p(a, b);
    return Atom(p.x == p.y);
  }
};

template <class L, class R>
  requires(Numeric::IS_NUMBER<L> && Numeric::IS_NUMBER<R>)
struct Less<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    const CommonPair<L, R> p(a, b);
    return Atom(p.x < p.y);
  }
};

template <class L, class R>
  requires((IS_TEXT<L> || IS_TEXT<R>) && !std::is_void_v<L> && !std::is_void_v<R>)
struct Equal<L, R> {
  static Atom execute(const Atom& a, const Atom& b) { return Atom(compareTexts<L, R>(a, b) == 0); }
};

template <class L, class R>
  requires((IS_TEXT<L> || IS_TEXT<R>) && !std::is_void_v<L> && !std::is_void_v<R>)
struct Less<L, R> {
  static Atom execute(const Atom& a, const Atom& b) { return Atom(compareTexts<L, R>(a, b) < 0); }
};

template struct BinaryDispatch<Equal>;
template struct BinaryDispatch<Less>;

}  // namespace Lang
