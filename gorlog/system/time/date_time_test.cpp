/*
 * Checks DateTime, an instant counted in 100-nanosecond ticks from the start of 1601. The tests
 * take the fixed instant from example(), or build one from fields, Unix time or text, and compare
 * the ticks, fields, printed text or exception message that comes back. messageOf() turns a thrown
 * Lang::Exception into its text, so a refusal can be compared like a value. The null instant has a
 * test of its own because its tick count is the smallest 64-bit value, where plain signed
 * arithmetic overflows. The local-time test changes the process-wide TZ variable, so its fixture
 * saves and restores it.
 */
#include "system/time/date_time.h"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <limits>

#include "lang/exception.h"
#include "lang/string_stream.h"

namespace {

using System::Time::DateTime;
using System::Time::MonthEnumerationTraits;
using System::Time::Span;

constexpr long long EXAMPLE_TICKS = 132249476967890000LL;  // 2020-01-31 12:34:56.789 UTC

DateTime example() { return DateTime::fromTicks(EXAMPLE_TICKS); }

// Takes a plain function pointer, so the lambdas passed in must capture nothing. An exception that
// is not a Lang::Exception is not caught here and reaches the test framework.
std::string messageOf(void (*body)()) {
  try {
    body();
  } catch (const Lang::Exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST(DateTimeTest, SpecialValues) {
  const DateTime zero;
  EXPECT_TRUE(zero.isValid());
  EXPECT_TRUE(zero.isZero());
  EXPECT_FALSE(zero.isNull());
  EXPECT_EQ(zero.toString(0), "1601/01/01 00:00:00");
  EXPECT_TRUE(DateTime::null().isNull());
  EXPECT_FALSE(DateTime::null().isValid());

  EXPECT_EQ(DateTime::fromTime64(0).toTicks(), DateTime::UNIX_EPOCH_TICKS);
  EXPECT_EQ(DateTime::fromTime64(0).toTime64(), 0);
  // The parameter is unsigned, yet 2^64 - 1 is read as -1, one second before 1970.
  EXPECT_EQ(DateTime::fromTime64(static_cast<unsigned long long>(-1LL)).toString(0),
            "1969/12/31 23:59:59");
  EXPECT_EQ(DateTime::fromTime32(86400).toString(0), "1970/01/02 00:00:00");
  EXPECT_EQ(DateTime::fromTimeT(-86400).toString(0), "1969/12/31 00:00:00");
  // The instant lies at 1580474096.789 s after 1970; the fraction is cut, as rounding would give
  // 1580474097.
  EXPECT_EQ(example().toTime32(), 1580474096u);

  EXPECT_EQ(DateTime(0LL).toTicks(), 0);
  // The upper bound is the largest long long, so among long long values just the negative ones are
  // refused. In Unix seconds the lower bound is -11644473600, the start of 1601, and one second
  // less must throw.
  EXPECT_EQ(messageOf([] { DateTime(-1LL); }),
            "tick (-1) out of range [0, 9223372036854775807]");
  // Before 1601.
  EXPECT_THROW(DateTime::fromTime64(static_cast<unsigned long long>(-11644473601LL)),
               Lang::OutOfRangeException);
}

TEST(DateTimeTest, FieldConstructorChecksEachFieldInOrder) {
  EXPECT_EQ(DateTime(2020, 1, 31, 12, 34, 56, 789).toTicks(), EXAMPLE_TICKS);
  // The last millisecond of year 30827 is the largest instant that the fields can express, far
  // below the largest tick count.
  EXPECT_EQ(DateTime(30827, 12, 31, 23, 59, 59, 999).toTicks(), DateTime::MAX_FIELD_TICKS);
  EXPECT_EQ(DateTime(1601, 1, 1, 0, 0, 0, 0).toTicks(), 0);
  // Both leap rules that allow 29 February: 2020 is divisible by 4, and 2000 is a century
  // divisible by 400.
  EXPECT_NO_THROW(DateTime(2020, 2, 29, 0, 0, 0, 0));
  EXPECT_NO_THROW(DateTime(2000, 2, 29, 0, 0, 0, 0));

  struct Case {
    int year;
    int month;
    unsigned day, hour, minute, second, millisecond;
    const char* message;
  };
  // 1900 and 2100 are divisible by 100 but not by 400, so February ends at 28. The month must be
  // checked before the day, since the day's upper limit depends on month and year. The month
  // message carries no range, unlike the others.
  const Case cases[] = {
      {1900, 2, 29, 0, 0, 0, 0, "day (29) out of range [1, 28]"},
      {2021, 2, 29, 0, 0, 0, 0, "day (29) out of range [1, 28]"},
      {2100, 2, 29, 0, 0, 0, 0, "day (29) out of range [1, 28]"},
      {2021, 4, 31, 0, 0, 0, 0, "day (31) out of range [1, 30]"},
      {2021, 4, 0, 0, 0, 0, 0, "day (0) out of range [1, 30]"},
      {1600, 1, 1, 0, 0, 0, 0, "year (1600) out of range [1601, 30827]"},
      {30828, 1, 1, 0, 0, 0, 0, "year (30828) out of range [1601, 30827]"},
      {2020, 0, 1, 0, 0, 0, 0, "month (0) out of range"},
      {2020, 13, 1, 0, 0, 0, 0, "month (13) out of range"},
      {2020, 1, 1, 24, 0, 0, 0, "hour (24) out of range [0, 23]"},
      {2020, 1, 1, 0, 60, 0, 0, "minute (60) out of range [0, 59]"},
      {2020, 1, 1, 0, 0, 60, 0, "second (60) out of range [0, 59]"},
      {2020, 1, 1, 0, 0, 0, 1000, "millisecond (1000) out of range [0, 999]"},
      // Two bad fields: the earlier check is reported.
      {2020, 13, 40, 25, 0, 0, 0, "month (13) out of range"},
      {2020, 1, 1, 24, 0, 0, 1000, "hour (24) out of range [0, 23]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // The temporary is discarded; what counts is that its constructor throws. ADD_FAILURE on the
      // next line records the failure of this case and lets the loop go on.
      DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
      ADD_FAILURE() << "no exception";
    } catch (const Lang::OutOfRangeException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_NE(std::string(e.where()).find("DateTime"), std::string::npos);
    }
  }
}

TEST(DateTimeTest, CalendarFields) {
  const DateTime t = example();
  EXPECT_EQ(t.getYear(), 2020);
  EXPECT_EQ(t.getMonth(), 1);
  EXPECT_EQ(t.getDay(), 31);
  EXPECT_EQ(t.getHour(), 12);
  EXPECT_EQ(t.getMinute(), 34);
  EXPECT_EQ(t.getSecond(), 56);
  EXPECT_EQ(t.getMillisecond(), 789);
  EXPECT_EQ(t.getFraction(3), 789u);
  EXPECT_EQ(t.getDate(), DateTime(2020, 1, 31, 0, 0, 0, 0));
  EXPECT_EQ(t.getTimeOfDay(), Span(0, 12, 34, 56, 789, 0, 0));
  // Days of the week count from Sunday as 0, which makes Friday 5 and 1 January 1970, a Thursday,
  // 4.
  EXPECT_EQ(t.getDayOfWeek(), 5);  // a Friday
  // Time since Sunday midnight: five whole days plus the time of day.
  EXPECT_EQ(t.getTimeOfWeek(), Span(5, 12, 34, 56, 789, 0, 0));
  EXPECT_EQ(DateTime(1970, 1, 1, 0, 0, 0, 0).getDayOfWeek(), 4);
  // Days of the year count from 0, so 31 December of the leap year 2020 is 365 and 1 January is 0.
  EXPECT_EQ(DateTime(2020, 12, 31, 0, 0, 0, 0).getDayOfYear(), 365);
  EXPECT_EQ(DateTime(2021, 1, 1, 0, 0, 0, 0).getDayOfYear(), 0);
  EXPECT_EQ(t - DateTime(2020, 1, 31, 0, 0, 0, 0), t.getTimeOfDay());
  EXPECT_EQ(DateTime(2020, 1, 31, 0, 0, 0, 0) + Span::fromDays(1), DateTime(2020, 2, 1, 0, 0, 0, 0));

  tm fields{};
  // tm counts years from 1900 and months from 0, so 120 and 0 mean January 2020. The braces above
  // zero the remaining fields, which would otherwise be indeterminate.
  fields.tm_year = 120;
  fields.tm_mon = 0;
  fields.tm_mday = 32;  // normalised to 1 February
  EXPECT_EQ(DateTime::fromTm(&fields), DateTime(2020, 2, 1, 0, 0, 0, 0));
}

TEST(DateTimeTest, FractionAndRounding) {
  // 9996000 ticks are 0.9996 s, which rounds to 1.000 at three digits. getFraction() wraps that to
  // 0 and leaves the seconds alone, whereas toString() rounds the whole instant and so moves from
  // 56 to 57.
  const DateTime almost = DateTime(2020, 1, 31, 12, 34, 56, 0) + Span::fromTicks(9996000);
  EXPECT_EQ(almost.getFraction(3), 0u);  // no carry into the seconds
  EXPECT_EQ(almost.toString(3), "2020/01/31 12:34:57.000");
  EXPECT_EQ(example().getFraction(0), 0u);
  EXPECT_EQ(example().getFraction(7), 7890000u);
  // Seven digits already reach a single tick; the five further digits are zeros.
  EXPECT_EQ(example().getFraction(12), 789000000000u);

  EXPECT_EQ(example().round(0), DateTime(2020, 1, 31, 12, 34, 57, 0));
  EXPECT_EQ(example().round(2), DateTime(2020, 1, 31, 12, 34, 56, 790));
  // An exact tie, .785 at two digits, goes up to .790.
  EXPECT_EQ(DateTime(2020, 1, 31, 12, 34, 56, 785).round(2),
            DateTime(2020, 1, 31, 12, 34, 56, 790));
  // From seven digits on there is nothing finer than a tick to round away, so the instant is
  // unchanged.
  EXPECT_EQ(example().round(7), example());
  EXPECT_EQ(example().round(40), example());
  EXPECT_THROW(DateTime::null().round(3), Lang::OutOfRangeException);
}

TEST(DateTimeTest, TheNullInstantWrapsWithoutOverflow) {
  // Every operation that takes the null instant (the smallest tick count)
  // is defined for it: the undefined-behaviour sanitizer sees no overflow.
  const DateTime null = DateTime::null();
  const long long NULL_TICKS = std::numeric_limits<long long>::min();
  EXPECT_EQ((null + Span::fromTicks(1)).toTicks(), NULL_TICKS + 1);
  // One below the smallest 64-bit value wraps round to the largest.
  EXPECT_EQ((null - Span::fromTicks(1)).toTicks(), std::numeric_limits<long long>::max());
  EXPECT_EQ((null - Span::null()).toTicks(), 0);
  EXPECT_EQ((null - DateTime()).toTicks(), NULL_TICKS);
  EXPECT_EQ((DateTime() - null).toTicks(), NULL_TICKS);  // 2^63 wraps
  // 10^7 ticks per second: the null instant lies 5224192 ticks into its second.
  EXPECT_EQ(null.getFraction(7), 5224192u);
  // 5224192 ticks are 0.5224192 s, hence 522 at three digits.
  EXPECT_EQ(null.getFraction(3), 522u);
  // Differs from the 522 above because the sign is kept: 2^63 leaves 4775808 ticks over whole
  // seconds, and -4775808 / 10000 cut toward zero is -477.
  EXPECT_EQ(null.getMillisecond(), -477);
  EXPECT_EQ(null.toTimeSpan(), Span::null());
  EXPECT_LT(null, DateTime());
  // Either outcome passes, a returned value or an out-of-range error; an exception of another type
  // would fail the test.
  try {
    null.toLocal();
  } catch (const Lang::OutOfRangeException&) {
    // far beyond the range of instants: the "tick" error
  }
  // Null has no text form here, while a null Span prints as "(null)".
  EXPECT_THROW(null.toString(3), Lang::OutOfRangeException);
}

TEST(DateTimeTest, TextForms) {
  struct Case {
    DateTime instant;
    unsigned digits;
    const char* text;
  };
  // The fraction is rounded to the digits asked for, and with 0 digits it carries into the
  // seconds. Requests above twelve digits give twelve. Adding 1234567 ticks to .789 gives
  // .9124567, padded with zeros to twelve digits.
  const Case cases[] = {
      {example(), 3, "2020/01/31 12:34:56.789"},
      {example(), 0, "2020/01/31 12:34:57"},
      {example(), 7, "2020/01/31 12:34:56.7890000"},
      {example(), 12, "2020/01/31 12:34:56.789000000000"},
      {example() + Span(1234567), 12, "2020/01/31 12:34:56.912456700000"},
      {example(), 20, "2020/01/31 12:34:56.789000000000"},
      {example(), 1, "2020/01/31 12:34:56.8"},
      // Before 1970 a fraction belongs to the second that contains it.
      {DateTime::fromTime64(static_cast<unsigned long long>(-1LL)) + Span(5000000), 1,
       "1969/12/31 23:59:59.5"},
      {DateTime::fromTicks(DateTime::MAX_FIELD_TICKS), 3, "30827/12/31 23:59:59.999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.instant.toString(c.digits), c.text);
  }
  // Ten characters of date, a space and eight of time: with 0 digits there is no trailing point.
  EXPECT_EQ(example().toString(0).size(), 19u);
}

TEST(DateTimeTest, PrintRightAlignsWithTheFill) {
  Lang::OstringStream8 wide;
  wide.width(30);
  wide.precision(3);
  wide.fill('*');
  wide.setf(std::ios_base::left, std::ios_base::adjustfield);  // ignored
  example().print(wide);
  // The text has 23 characters, so a width of 30 leaves seven fill characters on the left.
  EXPECT_EQ(wide.str(), "*******2020/01/31 12:34:56.789");
  // The width applies to one output and is then cleared.
  EXPECT_EQ(wide.width(), 0);

  // A width below the text's 19 characters must not cut it.
  Lang::OstringStream8 narrow;
  narrow.width(10);
  narrow.precision(0);
  example().print(narrow);
  EXPECT_EQ(narrow.str(), "2020/01/31 12:34:57");

  // An untouched stream has precision 6, hence six fraction digits.
  Lang::OstringStream8 defaults;
  example().print(defaults);
  EXPECT_EQ(defaults.str(), "2020/01/31 12:34:56.789000");

  Lang::OstringStream32 utf32;
  utf32.width(25);
  utf32.precision(3);
  example().print(utf32);
  EXPECT_EQ(utf32.str(), std::wstring(L"  2020/01/31 12:34:56.789"));

  Lang::OstringStream16 utf16;
  utf16.precision(0);
  example().print(utf16);
  // The expected text is pure ASCII, so widening char by char gives the 16-bit units.
  const std::string expected = "2020/01/31 12:34:57";
  EXPECT_EQ(utf16.str(), std::basic_string<unsigned short>(expected.begin(), expected.end()));
}

TEST(DateTimeTest, ParsesDateAndTimeTexts) {
  EXPECT_EQ(DateTime::fromString("2020/01/31 12:34:56.789").toTicks(), EXAMPLE_TICKS);
  EXPECT_EQ(DateTime::fromString("2020-01-31 12:34:56.789").toTicks(), EXAMPLE_TICKS);
  // The part after the date follows the rules of Span::fromString, where a lone number is seconds.
  EXPECT_EQ(DateTime::fromString("2020/01/31 0"), DateTime(2020, 1, 31, 0, 0, 0, 0));
  EXPECT_EQ(DateTime::fromString(" 2020/1/31   1:00:00"), DateTime(2020, 1, 31, 1, 0, 0, 0));
  EXPECT_EQ(messageOf([] { DateTime::fromString("2020/13/01 0"); }), "month (13) out of range");
  // A missing time part, even after trailing blanks, raises std::out_of_range, while a bad field
  // value raises a Lang::Exception.
  EXPECT_THROW(DateTime::fromString("2020/01/31"), std::out_of_range);
  EXPECT_THROW(DateTime::fromString("2020/01/31   "), std::out_of_range);
  EXPECT_THROW(DateTime::fromString("yesterday 0"), std::out_of_range);
  EXPECT_EQ(messageOf([] { DateTime::fromString("2020/01/31 1h"); }),
            "Invalid Time::Span string1h");

  // The date has the layout of the compiler's __DATE__, which pads a one-digit day with a second
  // space, as in the next case.
  EXPECT_EQ(DateTime::fromDateAndTime("Jan 31 2020", "12:34:56"),
            DateTime(2020, 1, 31, 12, 34, 56, 0));
  EXPECT_EQ(DateTime::fromDateAndTime("Feb  5 2020", "0"), DateTime(2020, 2, 5, 0, 0, 0, 0));
  // With a single space before a one-digit day nothing is thrown: the result is tick 0, the start
  // of 1601.
  EXPECT_EQ(DateTime::fromDateAndTime("Jan 5 2020", "12:00:00").toTicks(), 0);
  EXPECT_EQ(messageOf([] { DateTime::fromDateAndTime("jan 31 2020", "0"); }),
            "Invalid string for month. Format is Mmm. Given is jan");
  EXPECT_THROW(DateTime::fromDateAndTime("Jan xx 2020", "0"), Lang::OutOfRangeException);
}

TEST(DateTimeTest, MonthTraits) {
  const auto& names = MonthEnumerationTraits::getList();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[0], "Jan");
  EXPECT_EQ(names[11], "Dec");
  EXPECT_EQ(MonthEnumerationTraits::fromString("Sep"), MonthEnumerationTraits::Sep);
  EXPECT_EQ(System::Time::Month(MonthEnumerationTraits::Mar).toString(), "Mar");
  EXPECT_EQ(MonthEnumerationTraits::daysInMonth(MonthEnumerationTraits::Feb, 2024), 29);
  EXPECT_EQ(MonthEnumerationTraits::daysInMonth(MonthEnumerationTraits::Feb, 1900), 28);
  // Year 0 counts as a common year, although it is divisible by 400.
  EXPECT_EQ(MonthEnumerationTraits::daysInMonth(MonthEnumerationTraits::Feb, 0), 28);
  EXPECT_EQ(MonthEnumerationTraits::daysInMonth(MonthEnumerationTraits::Dec, 2023), 31);
}

TEST(DateTimeTest, NowFollowsTheSystemClock) {
  // Read before now() and cut to whole seconds, so it cannot exceed the later reading unless the
  // clock is set back. The 60 seconds of slack below allow for a slow run.
  const long long before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const DateTime now = DateTime::now();
  EXPECT_GE(now.toTime64(), before);
  EXPECT_LE(now.toTime64(), before + 60);
}

// Switches the process to a fixed time zone for one test.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    m_hadZone = old != nullptr;
    if (m_hadZone) {
      // Copied because setenv() may invalidate the pointer that getenv() returned.
      m_oldZone = old;
    }
    setenv("TZ", "UTC-2", 1);  // two hours east of UTC, no daylight saving
    // Makes the C library reread TZ; changing the variable alone need not affect later
    // conversions.
    tzset();
  }
  // Runs even if the test failed, so later tests get the former zone back.
  void TearDown() override {
    if (m_hadZone) {
      setenv("TZ", m_oldZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty string, which must be restored differently.
  bool m_hadZone = false;
  std::string m_oldZone;
};

TEST_F(LocalTimeTest, LocalFormReadsTheWallClock) {
  const DateTime local = example().toLocal();
  EXPECT_EQ(local.toString(3), "2020/01/31 14:34:56.789");
  // The result of toLocal() carries no mark of being local, so a second call adds two hours again:
  // 12, 14, 16.
  EXPECT_EQ(local.toLocal().toString(0), "2020/01/31 16:34:57");  // shifts twice
}

}  // namespace
