/*
 * Checks Span, a signed duration in 100-nanosecond ticks, mainly with tables of cases that are run
 * in a loop and named by SCOPED_TRACE. The first half compares tick counts, from the range limits
 * of the from-unit functions through rounding and saturation to wrapping sums. The second half
 * covers text in both directions: toString() and print() on one side, and the forms that
 * fromString() accepts or refuses on the other. Expected values are written in ticks or built with
 * the component constructor, so a parser error cannot hide behind the same error in the
 * expectation.
 */
#include "system/time/span.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "lang/exception.h"
#include "lang/string_stream.h"

namespace {

using System::Time::Span;

constexpr long long SECOND = Span::TICKS_PER_SECOND;

TEST(SpanTest, UnitConstructorsCheckTheirRangeBoundsIncluded) {
  // One row per unit; the function pointer lets the same checks run on all seven factories.
  struct Case {
    const char* name;
    Span (*from)(long long);
    long long max;
    long long unit;
  };
  // The name must match the word used in the exception message.
  const Case cases[] = {{"years", &Span::fromYears, Span::MAX_YEARS, Span::TICKS_PER_YEAR},
                        {"days", &Span::fromDays, Span::MAX_DAYS, Span::TICKS_PER_DAY},
                        {"hours", &Span::fromHours, Span::MAX_HOURS, Span::TICKS_PER_HOUR},
                        {"minutes", &Span::fromMinutes, Span::MAX_MINUTES, Span::TICKS_PER_MINUTE},
                        {"seconds", &Span::fromSeconds, Span::MAX_SECONDS, SECOND},
                        {"milliseconds", &Span::fromMilliseconds, Span::MAX_MILLISECONDS,
                         Span::TICKS_PER_MILLISECOND},
                        {"microseconds", &Span::fromMicroseconds, Span::MAX_MICROSECONDS,
                         Span::TICKS_PER_MICROSECOND}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The product cannot overflow, since max is MAX_TICKS divided by the unit and cut.
    EXPECT_EQ(c.from(c.max).toTicks(), c.max * c.unit);
    EXPECT_EQ(c.from(-c.max).toTicks(), -c.max * c.unit);
    EXPECT_EQ(c.from(3).toTicks(), 3 * c.unit);
    try {
      // One past the limit still fits a long long, so the factory itself has to refuse it.
      c.from(c.max + 1);
      ADD_FAILURE() << "no exception";
    } catch (const Lang::OutOfRangeException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.name) + " (" + std::to_string(c.max + 1) +
                                           ") out of range [" + std::to_string(-c.max) + ", " +
                                           std::to_string(c.max) + "]");
    }
    EXPECT_THROW(c.from(-c.max - 1), Lang::OutOfRangeException);
  }
  // Literal values, so a wrong unit constant shows up even though the loop above uses the same
  // constants.
  EXPECT_EQ(Span::MAX_DAYS, 10675199);
  EXPECT_EQ(Span::MAX_YEARS, 29227);
  EXPECT_EQ(Span::MAX_MICROSECONDS, 922337203685477580LL);
}

TEST(SpanTest, NullZeroAndComponents) {
  EXPECT_TRUE(Span::null().isNull());
  EXPECT_FALSE(Span::null().isZero());
  EXPECT_TRUE(Span().isZero());
  EXPECT_FALSE(Span().isNull());
  // Different numbers in each place reveal swapped components; 6 microseconds are 60 ticks, and
  // the last 7 are plain ticks.
  EXPECT_EQ(Span(1, 2, 3, 4, 5, 6, 7).toTicks(),
            Span::TICKS_PER_DAY + 2 * Span::TICKS_PER_HOUR + 3 * Span::TICKS_PER_MINUTE +
                4 * SECOND + 5 * Span::TICKS_PER_MILLISECOND + 60 + 7);
  EXPECT_EQ(Span::fromClockT(3).toTicks(), 30);

  const Span minus90 = Span::fromSeconds(-90);
  // The to* readers keep the sign and cut toward zero, -1.5 minutes to -1, while the get* readers
  // split the magnitude into 1 minute 30 seconds.
  EXPECT_EQ(minus90.toMinutes(), -1);
  EXPECT_EQ(minus90.getMinutes(), 1);
  EXPECT_EQ(minus90.getSeconds(), 30);
  const Span span = Span(1, 2, 3, 4, 500, 0, 0);
  EXPECT_EQ(span.getDays(), 1);
  EXPECT_EQ(span.getHours(), 2);
  // Whole hours of the entire span, 24 + 2, against the 2 within the day above.
  EXPECT_EQ(span.toHours(), 26);
  EXPECT_EQ(span.getMilliseconds(), 500u);
  // The null span's magnitude is 2^63 ticks; reading it is well defined.
  EXPECT_EQ(Span::null().getDays(), 10675199);
}

TEST(SpanTest, RoundingHalfAwayFromZero) {
  // 2.5 ticks, a tie, so both signs move outward to 3 and -3.
  EXPECT_EQ(Span::fromFractionalSeconds(0.00000025).toTicks(), 3);
  EXPECT_EQ(Span::fromFractionalSeconds(-0.00000025).toTicks(), -3);
  EXPECT_EQ(Span::fromFractionalSeconds(1.5).toTicks(), 15000000);
  Span three(3);
  three *= 0.5;
  EXPECT_EQ(three.toTicks(), 2);
  Span minusThree(-3);
  minusThree *= 0.5;
  EXPECT_EQ(minusThree.toTicks(), -2);
  Span ten(10);
  ten /= 4.0;
  // 10 / 4 is 2.5, which rounds to 3 where integer division would give 2.
  EXPECT_EQ(ten.toTicks(), 3);
  // Beyond the range saturates instead of being undefined.
  EXPECT_EQ(Span::fromFractionalSeconds(1e300).toTicks(), Span::MAX_TICKS);
  // Saturates at MIN_TICKS, one above the null value, so a huge negative input does not turn into
  // the null span.
  EXPECT_EQ(Span::fromFractionalSeconds(-1e300).toTicks(), Span::MIN_TICKS);
  EXPECT_EQ(Span::fromFractionalSeconds(std::nan("")).toTicks(), 0);

  const Span almostTwo = Span::fromTicks(19996000);  // 1.9996 s
  EXPECT_EQ(almostTwo.getMilliseconds(), 0u);          // wraps, no carry
  // round() does carry: 19996000 + 5000 is cut to a multiple of 10000, which is 20000000.
  EXPECT_EQ(almostTwo.round(3).toTicks(), 2 * SECOND);
  EXPECT_EQ(Span::fromTicks(-19996000).round(3).toTicks(), -2 * SECOND);
  // Six digits keep multiples of 10 ticks, and 15 is a tie that goes up to 20.
  EXPECT_EQ(Span::fromTicks(15).round(6).toTicks(), 20);
  EXPECT_EQ(Span::fromTicks(123456789).round(9).toTicks(), 123456789);
  EXPECT_EQ(Span::fromTicks(1234567).getFractions(7), 1234567u);
  // The seven tick digits are followed by five zeros; asking for 20 digits below gives the same
  // twelve.
  EXPECT_EQ(Span::fromTicks(1234567).getFractions(12), 123456700000u);
  EXPECT_EQ(Span::fromTicks(1234567).getFractions(20), 123456700000u);
}

TEST(SpanTest, ArithmeticWraps) {
  Span s = Span::fromSeconds(5);
  s += Span::fromSeconds(3);
  EXPECT_EQ(s, Span::fromSeconds(8));
  s -= Span::fromSeconds(10);
  EXPECT_EQ(s, Span::fromSeconds(-2));
  EXPECT_EQ(-s, Span::fromSeconds(2));
  Span top(Span::MAX_TICKS);
  // One tick past the largest value wraps to the smallest, which is the null span.
  top += Span(1);
  EXPECT_TRUE(top.isNull());
  EXPECT_TRUE(Span::fromSeconds(1) < Span::fromSeconds(2));
}

TEST(SpanTest, TextForms) {
  struct Case {
    Span span;
    unsigned digits;
    unsigned width;
    bool plus;
    const char* text;
  };
  // The third row is a tie: 90.25 s at one digit becomes 90.3, away from zero on the negative
  // side. A width below the natural length changes nothing, and a larger one is filled with zeros
  // after the sign. Whole days are not shown, so 25 hours print as "1:00:00". Null ignores digits,
  // width and sign alike.
  const Case cases[] = {
      {Span::fromSeconds(90), 0, 0, false, "0:01:30"},
      {Span::fromSeconds(90), 6, 0, false, "0:01:30.000000"},
      {Span::fromMilliseconds(-90250), 1, 0, false, "-0:01:30.3"},
      {Span::fromSeconds(90), 0, 10, true, "+000:01:30"},
      {Span::fromSeconds(90), 0, 3, false, "0:01:30"},
      {Span(1, 2, 3, 4, 500, 0, 0), 3, 0, false, "2:03:04.500"},
      {Span::fromHours(25), 0, 0, false, "1:00:00"},
      {Span::fromSeconds(90), 2, 12, false, "000:01:30.00"},
      {Span::fromTicks(1234567), 12, 0, false, "0:00:00.123456700000"},
      // More digits than twelve show as twelve.
      {Span::fromTicks(1234567), 15, 0, false, "0:00:00.123456700000"},
      {Span::null(), 3, 20, true, "(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.span.toString(c.digits, c.width, c.plus), c.text);
  }
}

TEST(SpanTest, PrintUsesPrecisionWidthAndSign) {
  // A fresh stream has precision 6, width 0 and no showpos flag.
  Lang::OstringStream8 defaults;
  Span::fromSeconds(90).print(defaults);
  EXPECT_EQ(defaults.str(), "0:01:30.000000");

  Lang::OstringStream8 formatted;
  formatted.precision(0);
  formatted.width(10);
  formatted.setf(std::ios_base::showpos);
  Span::fromSeconds(90).print(formatted);
  EXPECT_EQ(formatted.str(), "+000:01:30");
  // The field width must be used up by the output, or it would pad the next item as well.
  EXPECT_EQ(formatted.width(), 0);
}

TEST(SpanTest, ParsesTheAcceptedForms) {
  struct Case {
    const char* text;
    long long ticks;
  };
  // The number of groups decides the units, so "1:30" and ":01:30" are both 90 s. A fifth group,
  // or text after the fourth number or the fraction, is ignored. The eighth fraction digit is
  // dropped, not rounded, and "1:99" counts as 60 + 99 seconds.
  const Case cases[] = {
      {"", 0},
      {"90", 90 * SECOND},
      {"1:30", 90 * SECOND},
      {":01:30", 90 * SECOND},
      {":30", 30 * SECOND},
      {"1:02:03:04.5", Span(1, 2, 3, 4, 500, 0, 0).toTicks()},
      {"12:34:56.789", Span(0, 12, 34, 56, 789, 0, 0).toTicks()},
      {"1:02:03:04:05", Span(1, 2, 3, 4, 0, 0, 0).toTicks()},
      {"1:02:03:04 xyz", Span(1, 2, 3, 4, 0, 0, 0).toTicks()},
      {"5.", 5 * SECOND},
      {"1.2.3", 12000000},
      {".25", 2500000},
      {".1234567", 1234567},
      {".12345678", 1234567},
      {"1:99", 159 * SECOND},
      {"0.5x", 5000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Span::fromString(c.text).toTicks(), c.ticks);
  }
}

TEST(SpanTest, RefusesOtherTextsNamingTheWholeText) {
  // Each case is refused at a different point of the scan.
  const struct {
    const char* text;
    // Serves just to name the case in a failure report.
    const char* why;
  } cases[] = {{"5:", "ends after the colon"},
               {"1:2", "one digit after the colon"},
               {"1:x0", "first character after the colon"},
               {"1:0x", "second character after the colon"},
               {"-5", "sign"},
               {"1h", "unit letter"},
               {"1:30 ", "trailing space"},
               {"\xC3\xA9", "non-ASCII character"}};
  // "1:30 " is refused although "1:02:03:04 xyz" is accepted, because trailing text is ignored
  // only after four numbers or a fraction. The non-ASCII text fails on its first byte, which is
  // neither a digit, a colon nor a point.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      Span::fromString(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const Lang::Exception& e) {
      // The message must carry the whole input, not just the part where the scan stopped.
      EXPECT_EQ(std::string(e.what()), std::string("Invalid Time::Span string") + c.text);
      EXPECT_NE(std::string(e.where()).find("fromString"), std::string::npos);
    }
  }
}

}  // namespace
