// The Add, Subtract and Multiply tables. Numbers are computed in their
// common type (promotion.h): Int32, Uint32, Int64, Uint64, Float32 or
// Float64, never a narrower, character or Bool kind. Add also concatenates
// texts; Subtract and Multiply with a text give Empty (the generic cells).

#include <functional>
#include <type_traits>
#include <utility>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"
#include "lang/atom/promotion.h"
#include "lang/string.h"

namespace Lang {

// Pairs this family does not define give Empty.
template <class L, class R> struct Add : EmptyOperation {};
template <class L, class R> struct Subtract : EmptyOperation {};
template <class L, class R> struct Multiply : EmptyOperation {};

namespace {

using Platform::BasicString;
using Platform::Utf16;
using Platform::Utf32;
using Platform::Utf8;

using Numeric::IS_TEXT;

// fn(x, y) in T. Integer results wrap at their width silently: the
// operation runs in the unsigned type of that width (no signed overflow)
// and the low bits are read back as T, so 65535 * 65535 as int gives
// -131071. Floating results follow IEEE 754.
template <class T, class Fn>
T wrapping(T x, T y, Fn fn) {
  if constexpr (std::is_floating_point_v<T>) {
    return fn(x, y);
  } else {
    using U = std::make_unsigned_t<T>;
    return Numeric::wrap<T>(fn(static_cast<U>(x), static_cast<U>(y)));
  }
}

template <class L, class R, class Fn>
Atom numericCell(const Atom& a, const Atom& b, Fn fn) {
  using T = Numeric::Common<L, R>;
  const T x = Numeric::convertTo<T>(a.slotAs<L>());
  const T y = Numeric::convertTo<T>(b.slotAs<R>());
  return Atom(wrapping<T>(x, y, fn));
}

// Concatenation: how each side is taken as text (Take) and the result's
// encoding (Result).
//   String8  with String8 or a number      => taken in UTF-8,  String8
//   String8  with String16                 => taken in UTF-16, String16
//   String16 with String16 or a number     => taken in UTF-16, String32
//   String32 with anything                 => taken in UTF-32, String32
// A number is taken through the getter of Take (its cast to that text
// kind), so Char8 'A' + String16 gives "65..." (the UTF-16 text form),
// while Char8 'A' + String32 gives "A...".
template <class L, class R>
struct Concatenation {
  static constexpr bool HAS32 = std::is_same_v<L, wchar_t*> || std::is_same_v<R, wchar_t*>;
  static constexpr bool HAS16 =
      std::is_same_v<L, unsigned short*> || std::is_same_v<R, unsigned short*>;
  static constexpr bool HAS8 = std::is_same_v<L, char*> || std::is_same_v<R, char*>;
  using Take = std::conditional_t<HAS32, Utf32, std::conditional_t<HAS16, Utf16, Utf8>>;
  using Result =
      std::conditional_t<HAS32 || (HAS16 && !HAS8), Utf32, std::conditional_t<HAS16, Utf16, Utf8>>;
};

template <class E>
BasicString<E> textOf(const Atom& atom) {
  if constexpr (std::is_same_v<E, Utf8>) {
    return atom.asString8();
  } else if constexpr (std::is_same_v<E, Utf16>) {
    return atom.asString16();
  } else {
    return atom.asString32();
  }
}

// In the result encoding: UTF-16 to UTF-32 joins surrogate pairs.
template <class Result, class Take>
BasicString<Result> inEncoding(BasicString<Take>&& text) {
  if constexpr (std::is_same_v<Result, Take>) {
    return std::move(text);
  } else {
    return BasicString<Result>(text);
  }
}

}  // namespace

template <class L, class R>
  requires(Numeric::IS_NUMBER<L> && Numeric::IS_NUMBER<R>)
struct Add<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    return numericCell<L, R>(a, b, std::plus<>());
  }
};

template <class L, class R>
  requires(Numeric::IS_NUMBER<L> && Numeric::IS_NUMBER<R>)
struct Subtract<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    return numericCell<L, R>(a, b, std::minus<>());
  }
};

template <class L, class R>
  requires(Numeric::IS_NUMBER<L> && Numeric::IS_NUMBER<R>)
struct Multiply<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    return numericCell<L, R>(a, b, std::multiplies<>());
  }
};

// Left text, then right text. A null text counts as empty; the result is
// always an owned text (an empty one when both sides are empty).
template <class L, class R>
  requires((IS_TEXT<L> || IS_TEXT<R>) && !std::is_void_v<L> && !std::is_void_v<R>)
struct Add<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    using C = Concatenation<L, R>;
    using Result = typename C::Result;
    const BasicString<Result> left = inEncoding<Result>(textOf<typename C::Take>(a));
    const BasicString<Result> right = inEncoding<Result>(textOf<typename C::Take>(b));
    return Atom((left + right).c_str());
  }
};

template struct BinaryDispatch<Add>;
template struct BinaryDispatch<Subtract>;
template struct BinaryDispatch<Multiply>;

}  // namespace Lang
