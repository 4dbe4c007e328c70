#include "math/rounding.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Math {

namespace {

constexpr int TABLE_LOW = -400;
constexpr int TABLE_HIGH = 400;

// std::pow(10.0, k) for every k of the table, taken from std::pow itself so
// the table gives the same bits as the call it replaces.
struct PowersOfTen {
  double values[TABLE_HIGH - TABLE_LOW + 1];
  PowersOfTen() {
    for (int k = TABLE_LOW; k <= TABLE_HIGH; ++k) {
      values[k - TABLE_LOW] = std::pow(10.0, k);
    }
  }
};

const PowersOfTen& powers() {
  static const PowersOfTen table;
  return table;
}

// Values this close to a power of ten go through log10 itself.
constexpr double NEAR_POWER = 1e-9;

}  // namespace

double powerOfTen(int exponent) {
  if (exponent < TABLE_LOW || exponent > TABLE_HIGH) {
    return std::pow(10.0, exponent);
  }
  return powers().values[exponent - TABLE_LOW];
}

int digitCount(double a) {
  if (a == 0) {
    return 0;
  }
  // Where a lies well between two powers of ten, log10(a) lies well between
  // two integers and its ceiling is the upper one's exponent: found in the
  // table without computing the logarithm. Values near a power, and values
  // outside the table's range, take the full computation.
  if (a > 0 && std::isfinite(a)) {
    // The exponent std::frexp gives, read from the bits of a normal value.
    const auto bits = std::bit_cast<std::uint64_t>(a);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1022;
    if ((bits >> 52) == 0) {
      std::frexp(a, &exponent);  // subnormal
    }
    // 2^(e-1) <= a < 2^e, so the digits are about e * log10(2).
    int m = static_cast<int>(std::floor((exponent - 1) * 0.30102999566398120)) + 1;
    if (m - 2 >= TABLE_LOW && m + 1 <= TABLE_HIGH) {
      const double* values = powers().values - TABLE_LOW;
      while (values[m - 1] > a) {
        --m;
      }
      while (values[m] <= a) {
        ++m;
      }
      // values[m - 1] <= a < values[m]
      if (a > values[m - 1] * (1 + NEAR_POWER) && a < values[m] * (1 - NEAR_POWER)) {
        return m;
      }
    }
  }
  const double d = std::ceil(std::log10(a));
  return static_cast<int>(d) + (powerOfTen(static_cast<int>(d)) <= a ? 1 : 0);
}

int exactTenths(double a, bool orEqual) {
  // An integer a = m * 2^e (m odd, e >= 0) divided by ten j times is
  // m / 5^j * 2^(e - j): exact at every step while 5^j divides m. 10^k is
  // exact up to 10^22.
  if (!(a >= 10.0) || !std::isfinite(a) || a != std::floor(a)) {
    return 0;
  }
  int exponent = 0;
  const double fraction = std::frexp(a, &exponent);
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  m >>= __builtin_ctzll(m);  // the odd part (m is not zero)
  int k = 0;
  while (k < 22 && m % 5 == 0) {
    m /= 5;
    ++k;
  }
  // Step j is taken while a / 10^(j - 1) is still >= 10 (or > 10).
  while (k > 0 && (orEqual ? a < powerOfTen(k) : a <= powerOfTen(k))) {
    --k;
  }
  return k;
}

namespace {

// 0.1 as the sum of two doubles: the nearest double and what it misses.
constexpr double TENTH = 0.1;
constexpr double TENTH_REST = -0x1.999999999999ap-58;

// With a fused multiply-add, a * TENTH + a * TENTH_REST rounded once is
// a / 10 correctly rounded for every a >= 10. a / 10 = m * 2^k / 5 is never
// exactly halfway between two doubles and lies at least 2^-54 / 5 of its
// size from the nearest halfway point, while the pair misses 0.1 by 1e-33
// relatively; the small product may even be 20% off, since it is 5.6e-17 of
// the quotient. So it is taken from the value before (a_prev / 10 * REST,
// one rounding away from a * REST), off the chain of dependent steps, and
// each step costs one multiply-add instead of a division.
__attribute__((target("fma"))) int divideByTensFused(double& a, bool orEqual) {
  constexpr double TENTH_REST_TENTH = TENTH_REST / 10;
  int steps = 0;
  double rest = a * TENTH_REST;
  while (orEqual ? a >= 10.0 : a > 10.0) {
    const double next = __builtin_fma(a, TENTH, rest);
    rest = a * TENTH_REST_TENTH;
    a = next;
    ++steps;
  }
  return steps;
}

int divideByTensDivided(double& a, bool orEqual) {
  int steps = 0;
  while (orEqual ? a >= 10.0 : a > 10.0) {
    a /= 10.0;
    ++steps;
  }
  return steps;
}

// Read once, before main; the processor's feature table is filled first,
// whatever order the initialisers run in.
const bool HAS_FMA = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

}  // namespace

int divideByTens(double& a, bool orEqual) {
  // Exact steps at once, then the rest one by one.
  const int exact = exactTenths(a, orEqual);
  a /= powerOfTen(exact);
  if (!std::isfinite(a)) {
    return exact;
  }
  return exact + (HAS_FMA ? divideByTensFused(a, orEqual) : divideByTensDivided(a, orEqual));
}

double ceil(double value, int exponent) {
  const double scale = powerOfTen(-exponent);
  return std::ceil(value * scale) / scale;
}

double round(double value, int exponent) {
  const double scale = powerOfTen(-exponent);
  if (value >= 0) {
    return std::floor(value * scale + 0.5) / scale;
  }
  // Negative values and NaN.
  return std::ceil(value * scale - 0.5) / scale;
}

}  // namespace Math
