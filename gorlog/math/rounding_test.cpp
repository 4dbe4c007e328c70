#include "math/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
