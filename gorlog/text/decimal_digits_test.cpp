/*
 * Checks over a table of values that appendDecimal() pads short numbers with zeros, keeps longer
 * ones whole and leaves the text already in the string.
 */
#include "text/decimal_digits.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(AppendDecimal, PadsToTheMinimumAndAppends) {
  struct Row {
    unsigned long long value;
    unsigned int minDigits;
    const char* expected;
  };
  // The largest 64-bit value has 20 digits, so asking for 22 adds two zeros.
  const Row rows[] = {
      {0, 0, "0"},
      {0, 1, "0"},
      {7, 4, "0007"},
      {2026, 4, "2026"},
      {123456, 2, "123456"},
      {5, 9, "000000005"},
      {18446744073709551615ULL, 1, "18446744073709551615"},
      {18446744073709551615ULL, 22, "0018446744073709551615"},
  };
  for (const Row& row : rows) {
    std::string out = "x";
    Text::appendDecimal(out, row.value, row.minDigits);
    EXPECT_EQ(out, std::string("x") + row.expected) << row.value << " / " << row.minDigits;
  }
}

}  // namespace
