#pragma once
// Conversion rules shared by the operator cells: integer wrap-around and
// floating-point to integer limits, all without undefined behaviour.
//
//   Lang::Numeric::floatToInt32(3e9)      => -2147483648 (out of range)
//   Lang::Numeric::floatToUint64(-1.0)    => 18446744073709551615
//   Lang::Numeric::wrap<signed char>(300) => 44

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Lang::Numeric {

// extend(): an integer, character or bool value at 64 bits: sign-extended
// for signed types, zero-extended for unsigned ones (bool: 0 or 1).
template <class T>
constexpr std::uint64_t extend(T value) noexcept {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::is_signed_v<T>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  } else {
    return static_cast<std::uint64_t>(value);
  }
}

// widenedBits<T>(): an integer, character or bool value extended by its own
// signedness to the width of T, as the unsigned type of that width
// (widenedBits<int>(signed char -1) => 0xFFFFFFFF).
template <class T, class V>
constexpr std::make_unsigned_t<T> widenedBits(V value) noexcept {
  return static_cast<std::make_unsigned_t<T>>(extend(value));
}

// wrap<T>(): the low bits of a 64-bit pattern read as T (two's complement).
template <class T>
constexpr T wrap(std::uint64_t bits) noexcept {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::is_same_v<T, bool>) {
    return bits != 0;
  } else {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(bits));
  }
}

// floatToInt32(): truncated toward zero; NaN, infinities and values whose
// truncation leaves the 32-bit range give -2147483648.
inline std::int32_t floatToInt32(double x) noexcept {
  if (x > -2147483649.0 && x < 2147483648.0) {
    return static_cast<std::int32_t>(x);
  }
  return std::numeric_limits<std::int32_t>::min();
}

// floatToInt64(): as floatToInt32 for the 64-bit range (-2^63 is exact).
inline std::int64_t floatToInt64(double x) noexcept {
  if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
    return static_cast<std::int64_t>(x);
  }
  return std::numeric_limits<std::int64_t>::min();
}

// floatToUint64(): split at 2^63. From 2^63 up the value converts exactly
// below 2^64 and gives 0 from 2^64 on; below 2^63 (and NaN) the signed
// conversion read as unsigned (-1.0 => 2^64 - 1, NaN => 2^63).
inline std::uint64_t floatToUint64(double x) noexcept {
  constexpr double TWO_63 = 9223372036854775808.0;
  constexpr std::uint64_t TOP = std::uint64_t{1} << 63;
  if (x >= TWO_63) {
    return static_cast<std::uint64_t>(floatToInt64(x - TWO_63)) ^ TOP;
  }
  return static_cast<std::uint64_t>(floatToInt64(x));
}

// toFloat32(): a double rounded to single precision, to nearest with ties
// to even; beyond the single range an infinity of the same sign.
inline float toFloat32(double x) noexcept {
  // FLT_MAX plus half its last place: from here on the rounding gives an
  // infinity (the tie rounds away, FLT_MAX having an odd significand).
  constexpr double OVERFLOW = 0x1.ffffffp127;
  if (std::fabs(x) >= OVERFLOW) {
    return x > 0 ? std::numeric_limits<float>::infinity()
                 : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(x);
}

}  // namespace Lang::Numeric
