#pragma once
// An instant in 100-nanosecond ticks since 1601-01-01 00:00:00 UTC, on the
// proleptic Gregorian calendar. The smallest 64-bit value is the null
// instant ("no time"); valid instants have ticks >= 0.
//
//   DateTime t(2020, MonthEnumerationTraits::Jan, 31, 12, 34, 56, 789);
//   t.toString(3)    => "2020/01/31 12:34:56.789"
//   t.toString(0)    => "2020/01/31 12:34:57"
//   DateTime::fromString("2020-01-31 12:34:56.789") == t
//
// Calendar getters read UTC; toLocal() gives an instant whose UTC getters
// read the local wall-clock time, for showing and naming only.

#include <compare>
#include <ctime>

#include "lang/enumeration.h"
#include "lang/ostream.h"
#include "lang/string.h"
#include "system/time/span.h"

namespace System::Time {

struct MonthEnumerationTraits {
  using String = Lang::Platform::BasicString<Lang::Platform::Utf8>;
  enum Enum : int { Jan = 1, Feb, Mar, Apr, May, Jun, Jul, Aug, Sep, Oct, Nov, Dec };

  // "Jan" to "Dec", built once.
  static const Lang::Array<String, 12>& getList();
  // The month whose name is exactly the text ("Jan" => Jan). Throws
  // Lang::Exception "Invalid string for month. Format is Mmm. Given is <text>".
  static Enum fromString(const String& text);
  // Days of the month, February 29 in Gregorian leap years above 0; 0 for a
  // number outside 1 to 12.
  static int daysInMonth(const Enum& month, int year);
  // The month's name; "Invalid month value" outside 1 to 12.
  static String toString(Enum month);
};

using Month = Lang::Enumeration<MonthEnumerationTraits>;

class DateTime {
 public:
  using String = Lang::Platform::BasicString<Lang::Platform::Utf8>;

  static constexpr long long UNIX_EPOCH_TICKS = 116444736000000000LL;
  // 30827-12-31 23:59:59.999 UTC, the latest instant of the field constructor.
  static constexpr long long MAX_FIELD_TICKS = 9223149887999990000LL;

  constexpr DateTime() noexcept = default;
  // Throws Lang::OutOfRangeException "tick (<t>) out of range [0, <max>]"
  // for negative ticks.
  explicit DateTime(long long ticks);
  // UTC calendar fields, checked in this order: year 1601-30827, month 1-12,
  // day within the month, hour, minute, second, millisecond. The first bad
  // field throws Lang::OutOfRangeException naming it ("day (29) out of range
  // [1, 28]"; the month without bounds).
  DateTime(int year, const Month& month, unsigned int day, unsigned int hour,
           unsigned int minute, unsigned int second, unsigned int millisecond);

  static constexpr DateTime null() noexcept { return DateTime(Span::NULL_TICKS, Unchecked{}); }
  static DateTime fromTicks(long long ticks) { return DateTime(ticks); }
  // The system clock.
  static DateTime now();
  // Seconds since the Unix epoch; a negative time in two's complement gives
  // an instant before 1970. Before 1601 throws the "tick" error.
  static DateTime fromTime64(unsigned long long seconds);
  static DateTime fromTime32(unsigned int seconds) { return fromTime64(seconds); }
  static DateTime fromTimeT(long seconds) {
    return fromTime64(static_cast<unsigned long long>(seconds));
  }
  // Broken-down UTC time, out-of-range fields normalised as timegm does.
  static DateTime fromTm(const tm* fields);

  // Seconds since the Unix epoch, cut toward zero.
  long long toTime64() const noexcept;
  unsigned int toTime32() const noexcept { return static_cast<unsigned int>(toTime64()); }
  Span toTimeSpan() const noexcept { return Span(m_ticks); }
  long long toTicks() const noexcept { return m_ticks; }

  bool isValid() const noexcept { return m_ticks >= 0; }
  bool isZero() const noexcept { return m_ticks == 0; }
  bool isNull() const noexcept { return m_ticks == Span::NULL_TICKS; }

  // UTC calendar fields of toTime64() (for instants before 1970 with a
  // fraction, that is of the next second).
  int getYear() const;
  int getMonth() const;          // 1-12
  int getDay() const;            // 1-31
  int getHour() const;           // 0-23
  int getMinute() const;         // 0-59
  int getSecond() const;         // 0-59
  int getDayOfYear() const;      // 0 for 1 January
  int getDayOfWeek() const;      // 0 for Sunday
  int getMillisecond() const noexcept;  // cut, not rounded
  // The first `digits` digits of the fraction of the second, rounded half up
  // without carrying into the seconds (56.9996 s, 3 digits => 0); above 7
  // digits the tick digits followed by zeros; above 12 as 12.
  unsigned long long getFraction(unsigned int digits) const noexcept;
  // 00:00:00 UTC of the same day.
  DateTime getDate() const;
  Span getTimeOfDay() const;
  // Time since Sunday 00:00 UTC.
  Span getTimeOfWeek() const;

  // Unchecked and wrapping: the result may be invalid.
  DateTime& operator+=(const Span& span) noexcept;
  DateTime& operator-=(const Span& span) noexcept;

  // The same instant in local wall-clock time (see the header comment).
  DateTime toLocal() const;
  // Rounded half away from zero to `digits` fraction digits (7 or more:
  // unchanged). An invalid instant throws the "tick" error.
  DateTime round(unsigned int digits) const;

  // "YYYY/MM/DD hh:mm:ss" and, when digits is not 0, "." and that many
  // fraction digits (at most 12) of the rounded instant. An invalid instant
  // throws the "tick" error.
  String toString(unsigned int digits) const;
  // toString with the stream's precision; a field width larger than the text
  // is filled with the stream's fill character before it (right-aligned).
  // The field width is reset to 0.
  Lang::BasicOstream<char>& print(Lang::BasicOstream<char>& stream) const;
  Lang::BasicOstream<wchar_t>& print(Lang::BasicOstream<wchar_t>& stream) const;
  Lang::BasicOstream<unsigned short>& print(Lang::BasicOstream<unsigned short>& stream) const;

  // fromString()
  // "<year><any char><month><any char><day> <time>": 2020/01/31 12:34:56.789
  // and 2020-01-31 12:34:56.789 read alike; the time as Span::fromString
  // reads it. A text without a time after the date throws
  // std::out_of_range; bad fields throw as the field constructor does.
  static DateTime fromString(const String& text);
  // fromDateAndTime()
  // A build-date text "Mmm dd yyyy" (day may be space-padded) and a time
  // ("Jan 31 2020", "12:34:56"). A date of 10 bytes or fewer gives
  // DateTime() without reading the time; an unknown month name throws.
  static DateTime fromDateAndTime(const String& date, const String& time);

  friend constexpr bool operator==(const DateTime& a, const DateTime& b) noexcept {
    return a.m_ticks == b.m_ticks;
  }
  friend constexpr auto operator<=>(const DateTime& a, const DateTime& b) noexcept {
    return a.m_ticks <=> b.m_ticks;
  }

 private:
  struct Unchecked {};
  constexpr DateTime(long long ticks, Unchecked) noexcept : m_ticks(ticks) {}
  tm fields() const;

  long long m_ticks = 0;
};

inline DateTime operator+(DateTime t, const Span& s) noexcept { return t += s; }
inline DateTime operator-(DateTime t, const Span& s) noexcept { return t -= s; }
// The span between two instants, wrapping.
inline Span operator-(const DateTime& a, const DateTime& b) noexcept {
  return Span(static_cast<long long>(static_cast<unsigned long long>(a.toTicks()) -
                                     static_cast<unsigned long long>(b.toTicks())));
}

}  // namespace System::Time
