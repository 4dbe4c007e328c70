#include "math/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <limits>

namespace {

struct RoundCase {
  const char* call;
  double actual;
  double expected;
};

TEST(RoundingTest, WorkedValues) {
  const RoundCase cases[] = {
      {"ceil(1.231, -2)", Math::ceil(1.231, -2), 1.24},
      {"ceil(-1.239, -2)", Math::ceil(-1.239, -2), -1.23},
      {"ceil(1234.0, 2)", Math::ceil(1234.0, 2), 1300.0},
      {"ceil(-2.5, 0)", Math::ceil(-2.5, 0), -2.0},
      {"round(1.25, -1)", Math::round(1.25, -1), 1.3},
      {"round(-1.25, -1)", Math::round(-1.25, -1), -1.3},
      {"round(2.5, 0)", Math::round(2.5, 0), 3.0},
      {"round(-2.5, 0)", Math::round(-2.5, 0), -3.0},
      {"round(1249.0, 2)", Math::round(1249.0, 2), 1200.0},
      {"round(1250.0, 2)", Math::round(1250.0, 2), 1300.0},
      {"round(3.14159, -3)", Math::round(3.14159, -3), 3.142},
      {"round(1.005, -2)", Math::round(1.005, -2), 1.0},
      {"round(0.0, -2)", Math::round(0.0, -2), 0.0},
      {"ceil(7.2, 0)", Math::ceil(7.2, 0), std::ceil(7.2)},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(RoundingTest, SignsNanAndInfinity) {
  EXPECT_TRUE(std::signbit(Math::round(-0.4, 0)));
  EXPECT_EQ(Math::round(-0.4, 0), 0.0);
  EXPECT_TRUE(std::signbit(Math::ceil(-0.4, 0)));
  EXPECT_TRUE(std::isnan(Math::round(std::nan(""), 0)));
  EXPECT_TRUE(std::isnan(Math::ceil(std::nan(""), -2)));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Math::round(inf, -2), inf);
  EXPECT_EQ(Math::ceil(-inf, 3), -inf);
}

// The table gives the bits of std::pow(10.0, k) for every exponent,
// inside and outside its range.
TEST(RoundingTest, PowerOfTenIsStdPow) {
  for (int k = -1100; k <= 1100; ++k) {
    SCOPED_TRACE(k);
    const double expected = std::pow(10.0, k);
    const double actual = Math::powerOfTen(k);
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0);
  }
}

// The digit count without the logarithm matches the count through it,
// around every power of ten and over doubles of every exponent.
TEST(RoundingTest, DigitCountMatchesLogarithm) {
  auto throughLog = [](double a) {
    if (a == 0) return 0;
    const double d = std::ceil(std::log10(a));
    return static_cast<int>(d) + (std::pow(10.0, d) <= a ? 1 : 0);
  };
  std::vector<double> values = {0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                1.0, 9.9999999999999982, 10.0, 1e15 + 0.125, 0.1, 0.30000000000000004};
  for (int k = -324; k <= 308; ++k) {
    const double p = std::pow(10.0, k);
    double below = p;
    double above = p;
    for (int step = 0; step < 40; ++step) {
      values.push_back(below);
      values.push_back(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
    }
    values.push_back(p * 3.7);
    values.push_back(p * (1 + 1e-9));
    values.push_back(p * (1 - 1e-9));
  }
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 200000; ++i) {
    double x = 0;
    const std::uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFULL;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
  }
  for (double a : values) {
    ASSERT_EQ(Math::digitCount(a), throughLog(a)) << std::hexfloat << a;
  }
}

// Dividing by ten in one step where every step is exact, then one by one
// (by a fused multiply-add where the processor has one), ends on the same
// bits and count as dividing one by one throughout: for
// decimal integers with trailing zeros and fives, exact powers of ten, and
// random doubles, for both loop conditions.
TEST(RoundingTest, ExactTenthsKeepTheLoopsBits) {
  auto loop = [](double a, bool orEqual, int& steps) {
    steps = 0;
    while (orEqual ? a >= 10.0 : a > 10.0) {
      a /= 10.0;
      ++steps;
    }
    return a;
  };
  std::vector<double> values = {10.0, 100.0, 1e22, 1e23, 15.0, 150.0, 1500000.0, 5e20, 25.0,
                                9.999999999999998, 1e300, 1.7976931348623157e308, 20.0, 1e15};
  std::mt19937_64 random(22);
  for (int i = 0; i < 20000; ++i) {
    const double base = static_cast<double>(random() % 100000);
    values.push_back(base * Math::powerOfTen(static_cast<int>(random() % 30)));
    values.push_back(base * std::pow(5.0, static_cast<double>(random() % 20)));
    double x = 0;
    const std::uint64_t bits = random() & 0x7FEFFFFFFFFFFFFFULL;
    std::memcpy(&x, &bits, sizeof x);
    values.push_back(x);
  }
  for (const double a : values) {
    for (const bool orEqual : {true, false}) {
      int expectedSteps = 0;
      const double expected = loop(a, orEqual, expectedSteps);
      const int exact = Math::exactTenths(a, orEqual);
      int restSteps = 0;
      const double got = loop(a / Math::powerOfTen(exact), orEqual, restSteps);
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << std::hexfloat << a;
      ASSERT_EQ(exact + restSteps, expectedSteps) << std::hexfloat << a;

      double divided = a;
      const int steps = Math::divideByTens(divided, orEqual);
      ASSERT_EQ(std::memcmp(&divided, &expected, sizeof divided), 0) << std::hexfloat << a;
      ASSERT_EQ(steps, expectedSteps) << std::hexfloat << a;
    }
  }
  // Many more random doubles from every binade between 8 and 2^1023, and
  // densely between 8 and 128, where a single step is left.
  for (int i = 0; i < 1000000; ++i) {
    const int binade = i % 2 == 0 ? 3 + static_cast<int>(random() % 1021) : 3 + i % 4;
    const double a = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, binade);
    int expectedSteps = 0;
    const double expected = loop(a, true, expectedSteps);
    double got = a;
    const int steps = Math::divideByTens(got, true);
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << std::hexfloat << a;
    ASSERT_EQ(steps, expectedSteps) << std::hexfloat << a;
  }
}

}  // namespace
