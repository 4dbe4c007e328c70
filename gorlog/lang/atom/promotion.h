#pragma once
// The common type of two numeric operands of the operator cells: the result
// type of arithmetic, division and the bitwise operations, and the type in
// which numbers are compared.
//
//   Common<short, unsigned short>        => int   (both promote to int)
//   Common<int, unsigned int>            => unsigned int
//   Common<long long, unsigned int>      => long long
//   Common<long long, unsigned long long> => unsigned long long
//   Common<unsigned long long, float>    => float
//   convertTo<unsigned int>(-1)          => 4294967295
//
// Numeric value types are bool, the integer types, char (signed 8-bit),
// unsigned short (also Char16), wchar_t (signed 32-bit), float and double.

#include <type_traits>

#include "lang/atom/numeric.h"

namespace Lang::Numeric {

// IS_NUMBER: the value types that hold a number (not a text pointer, not void).
template <class T>
constexpr bool IS_NUMBER = std::is_arithmetic_v<T>;

// IS_INTEGER: the numbers without a fraction (bool and the characters included).
template <class T>
constexpr bool IS_INTEGER = std::is_integral_v<T>;

// IS_TEXT: the text value types (char*, unsigned short*, wchar_t*).
template <class T>
constexpr bool IS_TEXT = std::is_pointer_v<T>;

// Promoted<T>: everything narrower than 32 bits, and the 32-bit character,
// counts as int; the other types stay as they are.
template <class T>
using Promoted = std::conditional_t<
    std::is_integral_v<T> && (sizeof(T) < sizeof(int) || std::is_same_v<T, wchar_t>), int, T>;

namespace Private {

template <class L, class R>
struct CommonOf {
  using P = Promoted<L>;
  using Q = Promoted<R>;
  // Of two integers the wider wins; at equal width the unsigned one.
  using Wider = std::conditional_t<(sizeof(P) != sizeof(Q)),
                                   std::conditional_t<(sizeof(P) > sizeof(Q)), P, Q>,
                                   std::conditional_t<std::is_unsigned_v<P>, P, Q>>;
  using type = std::conditional_t<
      std::is_same_v<L, double> || std::is_same_v<R, double>, double,
      std::conditional_t<std::is_same_v<L, float> || std::is_same_v<R, float>, float, Wider>>;
};

}  // namespace Private

// Common<L, R>: double if either is double, else float if either is float,
// else the promoted integers ranked int < unsigned int < long long <
// unsigned long long. Always one of those six types.
template <class L, class R>
  requires(IS_NUMBER<L> && IS_NUMBER<R>)
using Common = typename Private::CommonOf<L, R>::type;

// convertTo<T>(v): v as the common type T. Integers are sign- or
// zero-extended by their own signedness and then taken modulo 2^width of T
// (-1 becomes 2^32 - 1 as unsigned int); an integer becomes the nearest
// float (unsigned 64-bit values as unsigned, ties to even); float widens
// exactly to double.
template <class T, class V>
constexpr T convertTo(V v) noexcept {
  static_assert(IS_NUMBER<T> && IS_NUMBER<V>);
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(V) <= sizeof(T) || std::is_integral_v<V>, "never narrows a float");
    return static_cast<T>(v);
  } else {
    static_assert(std::is_integral_v<V>, "an integer common type has integer operands");
    return wrap<T>(extend(v));
  }
}

}  // namespace Lang::Numeric
