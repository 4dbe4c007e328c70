/*
 * Converts calendar fields, Unix seconds and text to tick counts and back. Calendar fields and
 * Unix seconds pass through fromTime64, which shifts them to the 1601 epoch and hands the result
 * to the tick constructor, where a negative count throws. Reading goes the other way, through Unix
 * seconds and gmtime_r. The += and -= operators skip that check, so an invalid instant can arise;
 * round() and toString() reject it. toTime64 cuts toward zero while toLocal and toString round
 * down, which makes a difference only before 1970.
 */
#include "system/time/date_time.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>

#include "lang/exception.h"
#include "lang/string_stream.h"
#include "text/decimal_digits.h"
#include "text/format.h"

#define LANG_SOURCE_FILE "gorlog/system/time/date_time.cpp"

namespace System::Time {

namespace {

using String = DateTime::String;

// Entry 0 is padding so that the month number is the index; the leap day is added in daysInMonth.
const int NUM_DAYS[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Floor division and remainder: the fraction of a second before 1970 counts
// toward the second that contains it.
long long floorDiv(long long a, long long b) noexcept {
  const long long q = a / b;
  // Half a second before 1970 is -5000000 ticks: the plain quotient by 10000000 is 0, the
  // remainder is not, and the signs differ, so the result is -1.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
// From the remainder, never from the quotient times b, which leaves the
// 64-bit range for the null instant.
long long floorMod(long long a, long long b) noexcept {
  const long long r = a % b;
  // For the same -5000000 the remainder is negative and becomes 5000000, which together with
  // second -1 gives the instant back.
  return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

tm utcFields(long long seconds) {
  tm out{};
  const time_t t = static_cast<time_t>(seconds);
  // The reentrant form writes into the local struct, so concurrent callers do not share a buffer.
  gmtime_r(&t, &out);
  return out;
}

// Both bounds are inclusive. Value and bounds share one type T, which is why callers pass 1u or
// 23u for unsigned fields.
template <class T>
void checkField(const char* name, T value, T min, T max, const char* location) {
  if (value < min || value > max) {
    throw Lang::Private::throwHelper(
        Lang::OutOfRangeException(String(name), value, min, max,
                                  Lang::Exception::defaultLocation()),
        toolsMakeSourceLocation(location, "DateTime"));
  }
}

// The literals join at compile time, and __LINE__ is taken where the macro is used. checkField
// therefore receives the location as an argument: built inside it, the same line would be reported
// for every field.
#define DATE_TIME_HERE LANG_SOURCE_FILE "(" LANG_STRINGIFY(__LINE__) ") : "

}  // namespace

// The order matters: fromString and toString both rely on entry i being month i + 1.
const Lang::Array<String, 12>& MonthEnumerationTraits::getList() {
  static const Lang::Array<String, 12> STRINGS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return STRINGS;
}

MonthEnumerationTraits::Enum MonthEnumerationTraits::fromString(const String& text) {
  const auto& list = getList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The comparison is exact, so "jan" and "January" are both refused.
    if (list[i] == text) {
      return static_cast<Enum>(i + 1);
    }
  }
  LANG_THROW(LANG_SOURCE_FILE, "fromString",
             Lang::Exception(String("Invalid string for month. Format is Mmm. Given is ") + text,
                             Lang::Exception::defaultLocation()));
}

int MonthEnumerationTraits::daysInMonth(const Enum& month, int year) {
  const int m = static_cast<int>(month);
  if (m < 1 || m > 12) {
    return 0;
  }
  // Century years need the 400 rule: 2000 has 29 days in February, 1900 has 28.
  if (m == Feb && year > 0 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) {
    return 29;
  }
  return NUM_DAYS[m];
}

String MonthEnumerationTraits::toString(Enum month) {
  const int m = static_cast<int>(month);
  return m >= 1 && m <= 12 ? getList()[static_cast<std::size_t>(m - 1)]
                           : String("Invalid month value");
}

// The null instant is negative too, so it cannot be made here; null() uses the private unchecked
// constructor.
DateTime::DateTime(long long ticks) : m_ticks(ticks) {
  if (ticks < 0) {
    throw Lang::Private::throwHelper(
        Lang::OutOfRangeException(String("tick"), ticks, 0LL, LLONG_MAX,
                                  Lang::Exception::defaultLocation()),
        toolsMakeSourceLocation(DATE_TIME_HERE, "DateTime"));
  }
}

// The checks come before the conversion because timegm would silently normalise bad fields,
// turning 30 February into a day in March. The lowest year, 1601, starts at tick 0, so fields that
// pass never give a negative count.
DateTime::DateTime(int year, const Month& month, unsigned int day, unsigned int hour,
                   unsigned int minute, unsigned int second, unsigned int millisecond)
    : m_ticks(0) {
  checkField("year", year, 1601, 30827, DATE_TIME_HERE);
  const int m = month.toNumber();
  if (m < 1 || m > 12) {
    throw Lang::Private::throwHelper(
        Lang::OutOfRangeException(String("month"), m, Lang::Exception::defaultLocation()),
        toolsMakeSourceLocation(DATE_TIME_HERE, "DateTime"));
  }
  // Needs a month already known to be valid, since daysInMonth gives 0 for others and no day would
  // fit.
  const auto days = static_cast<unsigned int>(MonthEnumerationTraits::daysInMonth(month, year));
  checkField("day", day, 1u, days, DATE_TIME_HERE);
  checkField("hour", hour, 0u, 23u, DATE_TIME_HERE);
  checkField("minute", minute, 0u, 59u, DATE_TIME_HERE);
  checkField("second", second, 0u, 59u, DATE_TIME_HERE);
  checkField("millisecond", millisecond, 0u, 999u, DATE_TIME_HERE);

  tm broken{};
  broken.tm_sec = static_cast<int>(second);
  broken.tm_min = static_cast<int>(minute);
  broken.tm_hour = static_cast<int>(hour);
  broken.tm_mday = static_cast<int>(day);
  // tm counts months from 0 and years from 1900, so January 2020 is stored as 0 and 120. It has no
  // field below the second, so the milliseconds are added to the finished instant.
  broken.tm_mon = m - 1;
  broken.tm_year = year - 1900;
  *this = fromTm(&broken);
  *this += Span::fromMilliseconds(millisecond);
}

DateTime DateTime::now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds since 1970 fit in 64 signed bits until the year 2262. Dividing by 100 then drops
  // what is finer than a tick: 250 ns become 2 ticks.
  const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return fromTicks(ns / 100 + UNIX_EPOCH_TICKS);
}

DateTime DateTime::fromTime64(unsigned long long seconds) {
  // Unsigned arithmetic wraps, which makes negative times work: -1 arrives as the largest value
  // and gives 116444735990000000 ticks, one second before 1970.
  const unsigned long long ticks = seconds * static_cast<unsigned long long>(Span::TICKS_PER_SECOND) +
                                   static_cast<unsigned long long>(UNIX_EPOCH_TICKS);
  return fromTicks(static_cast<long long>(ticks));
}

DateTime DateTime::fromTm(const tm* fields) {
  // timegm normalises the struct it is given, so it works on a copy and the caller's fields stay
  // as they were.
  tm copy = *fields;
  return fromTime64(static_cast<unsigned long long>(timegm(&copy)));
}

long long DateTime::toTime64() const noexcept {
  // The difference is taken unsigned because the null instant would overflow a signed subtraction.
  // The division is signed: -5000000 ticks give second 0, not -1.
  return static_cast<long long>(static_cast<unsigned long long>(m_ticks) -
                                static_cast<unsigned long long>(UNIX_EPOCH_TICKS)) /
         Span::TICKS_PER_SECOND;
}

// Each getter below repeats this conversion; code that needs several fields can call it once, as
// getDate does.
tm DateTime::fields() const { return utcFields(toTime64()); }

int DateTime::getYear() const { return fields().tm_year + 1900; }
int DateTime::getMonth() const { return fields().tm_mon + 1; }
int DateTime::getDay() const { return fields().tm_mday; }
int DateTime::getHour() const { return fields().tm_hour; }
int DateTime::getMinute() const { return fields().tm_min; }
int DateTime::getSecond() const { return fields().tm_sec; }
int DateTime::getDayOfYear() const { return fields().tm_yday; }
int DateTime::getDayOfWeek() const { return fields().tm_wday; }

int DateTime::getMillisecond() const noexcept {
  // Needs no calendar, because tick 0 lies on a whole second: 56.789 s is 56789 ms, and the
  // remainder by 1000 is 789.
  return static_cast<int>(m_ticks / Span::TICKS_PER_MILLISECOND % 1000);
}

unsigned long long DateTime::getFraction(unsigned int digits) const noexcept {
  // floorMod keeps the value within one second and non-negative even for an invalid instant, so
  // the cast to unsigned does not change it.
  return Private::fractionDigits(
      static_cast<unsigned long long>(floorMod(m_ticks, Span::TICKS_PER_SECOND)), digits);
}

DateTime DateTime::getDate() const {
  const tm f = fields();
  // Goes through the checked constructor, so an instant after the year 30827 throws the year
  // error.
  return DateTime(f.tm_year + 1900, f.tm_mon + 1, static_cast<unsigned>(f.tm_mday), 0, 0, 0, 0);
}

Span DateTime::getTimeOfDay() const { return *this - getDate(); }

Span DateTime::getTimeOfWeek() const {
  // Sunday counts as 0 days, so Tuesday 01:00 gives two days plus one hour.
  return Span(static_cast<long long>(getDayOfWeek()) * Span::TICKS_PER_DAY) + getTimeOfDay();
}

DateTime& DateTime::operator+=(const Span& span) noexcept {
  // Computed unsigned because signed overflow is undefined in C++, while this wraps.
  m_ticks = static_cast<long long>(static_cast<unsigned long long>(m_ticks) +
                                   static_cast<unsigned long long>(span.toTicks()));
  return *this;
}

DateTime& DateTime::operator-=(const Span& span) noexcept {
  m_ticks = static_cast<long long>(static_cast<unsigned long long>(m_ticks) -
                                   static_cast<unsigned long long>(span.toTicks()));
  return *this;
}

DateTime DateTime::toLocal() const {
  const long long unixTicks = static_cast<long long>(static_cast<unsigned long long>(m_ticks) -
                                                     static_cast<unsigned long long>(UNIX_EPOCH_TICKS));
  const time_t seconds = static_cast<time_t>(floorDiv(unixTicks, Span::TICKS_PER_SECOND));
  tm local{};
  localtime_r(&seconds, &local);
  // The local fields are read back as if they were UTC, which moves the instant by the zone's
  // offset: with UTC+1, 12:00 becomes 13:00.
  DateTime out = fromTm(&local);
  // tm dropped the fraction. It can be taken from m_ticks directly because the two epochs lie a
  // whole number of seconds apart.
  out += Span(floorMod(m_ticks, Span::TICKS_PER_SECOND));
  return out;
}

DateTime DateTime::round(unsigned int digits) const {
  // Must come before the cast below, which would turn a negative count into a huge positive one.
  if (m_ticks < 0) {
    return DateTime(m_ticks);  // throws the "tick" error
  }
  const unsigned long long rounded =
      Private::roundMagnitude(static_cast<unsigned long long>(m_ticks), digits);
  return DateTime(static_cast<long long>(rounded));
}

String DateTime::toString(unsigned int digits) const {
  digits = std::min(digits, Span::MAX_FRACTION_DIGITS);
  // The whole instant is rounded before it is split into fields, so a carry reaches them:
  // 12:34:59.9996 with 3 digits prints as 12:35:00.000.
  const DateTime r = round(digits);
  const long long unixTicks = static_cast<long long>(static_cast<unsigned long long>(r.m_ticks) -
                                                     static_cast<unsigned long long>(UNIX_EPOCH_TICKS));
  // Rounding down keeps the second and its fraction together: half a second before 1970 prints as
  // 23:59:59.5 on 31 December 1969.
  const tm f = utcFields(floorDiv(unixTicks, Span::TICKS_PER_SECOND));
  // Written by hand rather than through the format engine: log records
  // render their time with this on every write.
  std::string out;
  // 19 characters of date and time, one for the point, then the fraction digits.
  out.reserve(20 + digits);
  Text::appendDecimal(out, static_cast<unsigned>(f.tm_year + 1900), 4);
  out.push_back('/');
  Text::appendDecimal(out, static_cast<unsigned>(f.tm_mon + 1), 2);
  out.push_back('/');
  Text::appendDecimal(out, static_cast<unsigned>(f.tm_mday), 2);
  out.push_back(' ');
  Text::appendDecimal(out, static_cast<unsigned>(f.tm_hour), 2);
  out.push_back(':');
  Text::appendDecimal(out, static_cast<unsigned>(f.tm_min), 2);
  out.push_back(':');
  Text::appendDecimal(out, static_cast<unsigned>(f.tm_sec), 2);
  if (digits != 0) {
    out.push_back('.');
    // Padded to the full width, since 7 ms with 3 digits must read 007. The instant is already
    // rounded, so no digit changes here.
    Text::appendDecimal(out, r.getFraction(digits), digits);
  }
  return String(out);
}

namespace {

template <class T>
Lang::BasicOstream<T>& printTo(const DateTime& instant, Lang::BasicOstream<T>& stream) {
  // Returns the width set by the caller and resets it in the same call; the precision stays in
  // force.
  const std::streamsize width = stream.width(0);
  const std::streamsize precision = stream.precision();
  const String text = instant.toString(static_cast<unsigned int>(
      std::clamp<std::streamsize>(precision, 0, Span::MAX_FRACTION_DIGITS)));
  const T fill = stream.fill();
  // A text of 23 characters in a width of 30 gets 7 fill characters; a longer text is written
  // whole.
  for (std::streamsize i = static_cast<std::streamsize>(text.size()); i < width; ++i) {
    stream.rdbuf()->sputc(fill);
  }
  // The text is ASCII: one wide unit per character.
  std::basic_string<T> units(text.begin(), text.end());
  stream.rdbuf()->sputn(units.data(), static_cast<std::streamsize>(units.size()));
  return stream;
}

}  // namespace

Lang::BasicOstream<char>& DateTime::print(Lang::BasicOstream<char>& stream) const {
  return printTo(*this, stream);
}
Lang::BasicOstream<wchar_t>& DateTime::print(Lang::BasicOstream<wchar_t>& stream) const {
  return printTo(*this, stream);
}
Lang::BasicOstream<unsigned short>& DateTime::print(
    Lang::BasicOstream<unsigned short>& stream) const {
  return printTo(*this, stream);
}

DateTime DateTime::fromString(const String& text) {
  Lang::BasicIstringStream<Lang::Platform::Utf8> in(text);
  int year = 0;
  unsigned int month = 0;
  unsigned int day = 0;
  in >> year;
  // Dropping exactly one character accepts any separator and keeps the "-" of 2020-01-31 from
  // being read as the month's sign.
  in.ignore();
  in >> month;
  in.ignore();
  in >> day;
  in >> std::ws;
  // A failed read or a text that ends here gives position -1: substr throws
  // std::out_of_range.
  const auto position = static_cast<std::size_t>(static_cast<long long>(in.tellg()));
  // For "2020/01/31 12:34:56" the position is 11. The time is parsed before the date fields are
  // checked, so an error in the time is reported first.
  const Span time = Span::fromString(String(text.substr(position)));
  return DateTime(year, month, day, 0, 0, 0, 0) + time;
}

DateTime DateTime::fromDateAndTime(const String& date, const String& time) {
  // "Jan 31 2020" has 11 bytes, so shorter texts cannot hold a full date, and the substr calls
  // below stay in range. The DateTime() returned is tick 0, which counts as valid and is not the
  // null instant.
  if (date.size() <= 10) {
    return DateTime();
  }
  const Month month = MonthEnumerationTraits::fromString(String(date.substr(0, 3)));
  // Skips the three letters and one separator; reading the day then skips the extra space of a
  // padded "Jan  1 2020".
  Lang::BasicIstringStream<Lang::Platform::Utf8> in(String(date.substr(4)));
  unsigned int day = 0;
  int year = 0;
  in >> day >> std::ws >> year;
  const Span span = Span::fromString(time);
  return DateTime(year, month, day, 0, 0, 0, 0) + span;
}

}  // namespace System::Time
