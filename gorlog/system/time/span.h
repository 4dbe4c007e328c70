#pragma once
// A duration in 100-nanosecond ticks; negative durations are allowed. The
// smallest 64-bit value is the null span, which waits read as "no limit".
//
//   Span::fromSeconds(90).toString(0, 0, false)        => "0:01:30"
//   Span::fromString("1:02:03:04.5").toString(3, 0, false)  => "2:03:04.500"
//   Span::fromMilliseconds(-1500).toSeconds()           => -1 (cut toward zero)

#include <compare>

#include "lang/ostream.h"
#include "lang/string.h"

namespace System::Time {

class Span {
 public:
  using String = Lang::Platform::BasicString<Lang::Platform::Utf8>;

  static constexpr long long TICKS_PER_MICROSECOND = 10;
  static constexpr long long TICKS_PER_MILLISECOND = 10000;
  static constexpr long long TICKS_PER_SECOND = 10000000;
  static constexpr long long TICKS_PER_MINUTE = 600000000;
  static constexpr long long TICKS_PER_HOUR = 36000000000;
  static constexpr long long TICKS_PER_DAY = 864000000000;
  // 31556926 seconds: 365 days 5 hours 48 minutes 46 seconds.
  static constexpr long long TICKS_PER_YEAR = 315569260000000;

  static constexpr long long MAX_TICKS = 9223372036854775807LL;
  static constexpr long long MIN_TICKS = -MAX_TICKS;
  static constexpr long long NULL_TICKS = -MAX_TICKS - 1;

  static constexpr long long MAX_YEARS = MAX_TICKS / TICKS_PER_YEAR;
  static constexpr long long MIN_YEARS = -MAX_YEARS;
  static constexpr long long MAX_DAYS = MAX_TICKS / TICKS_PER_DAY;
  static constexpr long long MIN_DAYS = -MAX_DAYS;
  static constexpr long long MAX_HOURS = MAX_TICKS / TICKS_PER_HOUR;
  static constexpr long long MIN_HOURS = -MAX_HOURS;
  static constexpr long long MAX_MINUTES = MAX_TICKS / TICKS_PER_MINUTE;
  static constexpr long long MIN_MINUTES = -MAX_MINUTES;
  static constexpr long long MAX_SECONDS = MAX_TICKS / TICKS_PER_SECOND;
  static constexpr long long MIN_SECONDS = -MAX_SECONDS;
  static constexpr long long MAX_MILLISECONDS = MAX_TICKS / TICKS_PER_MILLISECOND;
  static constexpr long long MIN_MILLISECONDS = -MAX_MILLISECONDS;
  static constexpr long long MAX_MICROSECONDS = MAX_TICKS / TICKS_PER_MICROSECOND;
  static constexpr long long MIN_MICROSECONDS = -MAX_MICROSECONDS;

  // Fraction digits beyond this many are shown as zeros.
  static constexpr unsigned int MAX_FRACTION_DIGITS = 12;

  constexpr Span() noexcept = default;
  constexpr Span(const long long& ticks) noexcept : m_ticks(ticks) {}
  // The sum of all components in ticks, wrapping on overflow.
  Span(int days, int hours, long long minutes, long long seconds, long long milliseconds,
       long long microseconds, long long ticks) noexcept;

  static constexpr Span fromTicks(const long long& ticks) noexcept { return Span(ticks); }
  static constexpr Span null() noexcept { return Span(NULL_TICKS); }

  // count × the unit's ticks. Throws Lang::OutOfRangeException
  // "<unit> (<count>) out of range [<MIN>, <MAX>]" outside the unit's range.
  static Span fromYears(long long years);
  static Span fromDays(long long days);
  static Span fromHours(long long hours);
  static Span fromMinutes(long long minutes);
  static Span fromSeconds(long long seconds);
  static Span fromMilliseconds(long long milliseconds);
  static Span fromMicroseconds(long long microseconds);

  // Seconds rounded half away from zero to ticks (0.00000025 => 3 ticks).
  // Beyond the 64-bit range the result saturates; not-a-number gives 0.
  static Span fromFractionalSeconds(const double& seconds) noexcept;
  // A processor-clock count in microseconds: clocks × 10 ticks.
  static Span fromClockT(const long& clocks) noexcept;

  // fromString()
  // Reads [N][:DD[:DD[:DD]]][.F]: one number is seconds, two are minutes and
  // seconds, three hours, minutes, seconds, four days, hours, minutes,
  // seconds; up to seven fraction digits count. "" => 0, "90" and ":01:30"
  // => 90 s, ".25" => 2500000 ticks. Text after a fourth number or after the
  // fraction is ignored. Throws Lang::Exception "Invalid Time::Span string"
  // followed by the text for anything else.
  static Span fromString(const String& text);

  bool isNull() const noexcept { return m_ticks == NULL_TICKS; }
  bool isZero() const noexcept { return m_ticks == 0; }
  long long toTicks() const noexcept { return m_ticks; }

  // Whole units, cut toward zero (-90 s => -1 minute).
  long long toYears() const noexcept { return m_ticks / TICKS_PER_YEAR; }
  long long toDays() const noexcept { return m_ticks / TICKS_PER_DAY; }
  long long toHours() const noexcept { return m_ticks / TICKS_PER_HOUR; }
  long long toMinutes() const noexcept { return m_ticks / TICKS_PER_MINUTE; }
  long long toSeconds() const noexcept { return m_ticks / TICKS_PER_SECOND; }
  long long toMilliseconds() const noexcept { return m_ticks / TICKS_PER_MILLISECOND; }
  long long toMicroSeconds() const noexcept { return m_ticks / TICKS_PER_MICROSECOND; }
  double toFractionalSeconds() const noexcept {
    return static_cast<double>(m_ticks) / static_cast<double>(TICKS_PER_SECOND);
  }

  // Components of the magnitude: whole days, then hours 0-23, minutes 0-59
  // and seconds 0-59 within them (-90 s => 1 minute 30 seconds).
  long long getDays() const noexcept;
  long long getHours() const noexcept;
  long long getMinutes() const noexcept;
  long long getSeconds() const noexcept;
  // The first `digits` fraction digits of the magnitude's second, rounded
  // half up without carrying into the seconds (0.9996 s, 3 digits => 0).
  // Above 7 digits the tick digits are followed by zeros; above 12 as 12.
  unsigned long long getFractions(unsigned int digits) const noexcept;
  unsigned long long getMilliseconds() const noexcept { return getFractions(3); }
  unsigned long long getMicroSeconds() const noexcept { return getFractions(6); }

  Span operator-() const noexcept;
  Span& operator+=(const Span& other) noexcept;
  Span& operator-=(const Span& other) noexcept;
  // Scaled and rounded half away from zero; saturates like
  // fromFractionalSeconds.
  Span& operator*=(const double& factor) noexcept;
  Span& operator/=(const double& divisor) noexcept;

  // The magnitude rounded half away from zero to `digits` fraction digits,
  // sign kept; 7 digits or more leave the span unchanged.
  Span round(unsigned int digits) const noexcept;

  // toString()
  // "[sign]H:MM:SS[.fraction]" of the rounded magnitude, hours within the
  // day. The sign is "-" when negative, "+" for others with showPlus. A
  // width above the text's natural length pads the hours with zeros to fill
  // it. The null span is "(null)". 90 s, 0 digits, width 10, showPlus =>
  // "+000:01:30".
  String toString(unsigned int digits, unsigned int width, bool showPlus) const;
  // toString with the stream's precision, field width (reset to 0) and
  // show-positive flag.
  Lang::BasicOstream<char>& print(Lang::BasicOstream<char>& stream) const;

  friend constexpr bool operator==(const Span& a, const Span& b) noexcept {
    return a.m_ticks == b.m_ticks;
  }
  friend constexpr auto operator<=>(const Span& a, const Span& b) noexcept {
    return a.m_ticks <=> b.m_ticks;
  }

 private:
  long long m_ticks = 0;
};

inline Span operator+(Span a, const Span& b) noexcept { return a += b; }
inline Span operator-(Span a, const Span& b) noexcept { return a -= b; }

namespace Private {
// Powers of ten 10^0 to 10^18.
extern const long long POW10[19];
// A tick count from a double, rounded half away from zero; saturates beyond
// the 64-bit range, not-a-number gives 0.
long long roundToTicks(double value) noexcept;
// The fraction digits of a tick remainder within the second (0 to 9999999),
// by the rule of Span::getFractions.
unsigned long long fractionDigits(unsigned long long withinSecond, unsigned int digits) noexcept;
// The magnitude `m` rounded half away from zero to `digits` fraction digits.
unsigned long long roundMagnitude(unsigned long long m, unsigned int digits) noexcept;
}  // namespace Private

}  // namespace System::Time
