/*
 * Implements durations as one signed 64-bit tick count whose lowest value is set aside as the null
 * span. Rounding and reading of components go through the unsigned magnitude, which can hold 2^63,
 * and the sign is put back last. Integer sums and differences use unsigned arithmetic and wrap
 * instead of being undefined, results computed from doubles saturate in roundToTicks(), and the
 * from-unit functions throw outside their range. toString() rounds first and then splits the
 * rounded span into its parts, and print() feeds it the stream's settings.
 */
#include "system/time/span.h"

#include <cmath>

#include "lang/exception.h"
#include "text/format.h"

// Must stay a string literal, since SPAN_INVALID joins it to other literals.
#define LANG_SOURCE_FILE "gorlog/system/time/span.cpp"

namespace System::Time {

namespace Private {

// The index is the exponent. 10^18 is the last power of ten that fits a signed 64-bit integer.
const long long POW10[19] = {1LL,
                             10LL,
                             100LL,
                             1000LL,
                             10000LL,
                             100000LL,
                             1000000LL,
                             10000000LL,
                             100000000LL,
                             1000000000LL,
                             10000000000LL,
                             100000000000LL,
                             1000000000000LL,
                             10000000000000LL,
                             100000000000000LL,
                             1000000000000000LL,
                             10000000000000000LL,
                             100000000000000000LL,
                             1000000000000000000LL};

long long roundToTicks(double value) noexcept {
  // Must come first: not-a-number fails both range comparisons below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(value)) {
    return 0;
  }
  // The cast cuts toward zero, so moving half a unit outward first rounds ties away from zero: 2.5
  // becomes 3.0 and gives 3, -2.5 gives -3.
  value += value < 0 ? -0.5 : 0.5;
  // 2^63 is the first double past the range; casting beyond it is undefined.
  if (value >= 9223372036854775808.0) {
    return Span::MAX_TICKS;
  }
  // Includes -2^63 itself, so the result is never the tick count reserved for the null span.
  if (value <= -9223372036854775808.0) {
    return Span::MIN_TICKS;
  }
  return static_cast<long long>(value);
}

unsigned long long fractionDigits(unsigned long long withinSecond, unsigned int digits) noexcept {
  // Also keeps the index digits - 7 below within 0 to 5.
  if (digits > Span::MAX_FRACTION_DIGITS) {
    digits = Span::MAX_FRACTION_DIGITS;
  }
  const auto second = static_cast<unsigned long long>(Span::TICKS_PER_SECOND);
  if (digits <= 6) {
    // Rounded half up, but wrapping to 0 rather than carrying into the second.
    const auto half = static_cast<unsigned long long>(5 * POW10[6 - digits]);
    // 9996000 ticks at 3 digits: half is 5000, the sum 10001000 wraps to 1000, and 1000 / 10000
    // gives 0. At 0 digits the divisor is a whole second, so the result is 0 for any input.
    return ((withinSecond + half) % second) / static_cast<unsigned long long>(POW10[7 - digits]);
  }
  // A tick is the seventh digit, so further digits are zeros: 1234567 at 12 digits is multiplied
  // by 10^5 to 123456700000.
  return withinSecond * static_cast<unsigned long long>(POW10[digits - 7]);
}

unsigned long long roundMagnitude(unsigned long long m, unsigned int digits) noexcept {
  if (digits > Span::MAX_FRACTION_DIGITS) {
    digits = Span::MAX_FRACTION_DIGITS;
  }
  if (digits >= 7) {
    return m;
  }
  // The number of ticks in the last digit kept. At 3 digits it is 10000, so 19996000 + 5000 is cut
  // to 20000000 and the carry reaches the seconds. Even for 2^63 the added half cannot overflow
  // the unsigned type.
  const auto unit = static_cast<unsigned long long>(POW10[7 - digits]);
  return (m + unit / 2) / unit * unit;
}

}  // namespace Private

namespace {

using String = Span::String;

// Two's-complement magnitude: the null span's is 2^63.
unsigned long long magnitude(long long ticks) noexcept {
  const auto bits = static_cast<unsigned long long>(ticks);
  // Subtracting in unsigned arithmetic is defined for the smallest value too, whereas -ticks would
  // overflow there.
  return ticks < 0 ? 0 - bits : bits;
}

// The inverse of magnitude(). 2^63 comes back as the null tick count with either sign.
long long withSign(unsigned long long m, bool negative) noexcept {
  return static_cast<long long>(negative ? 0 - m : m);
}

// Multiplies modulo 2^64; the low 64 bits are the same for signed and unsigned operands, so
// negative counts come out right.
long long wrappingProduct(long long count, long long unit) noexcept {
  return static_cast<long long>(static_cast<unsigned long long>(count) *
                                static_cast<unsigned long long>(unit));
}

}  // namespace

Span::Span(int days, int hours, long long minutes, long long seconds, long long milliseconds,
           long long microseconds, long long ticks) noexcept {
  // Since the sum is taken modulo 2^64, the order of the terms does not matter and an overflow on
  // the way cancels out if the true total fits. Components outside the ranges of the from-unit
  // functions are accepted here and may wrap.
  unsigned long long sum = static_cast<unsigned long long>(ticks);
  sum += static_cast<unsigned long long>(wrappingProduct(days, TICKS_PER_DAY));
  sum += static_cast<unsigned long long>(wrappingProduct(hours, TICKS_PER_HOUR));
  sum += static_cast<unsigned long long>(wrappingProduct(minutes, TICKS_PER_MINUTE));
  sum += static_cast<unsigned long long>(wrappingProduct(seconds, TICKS_PER_SECOND));
  sum += static_cast<unsigned long long>(wrappingProduct(milliseconds, TICKS_PER_MILLISECOND));
  sum += static_cast<unsigned long long>(wrappingProduct(microseconds, TICKS_PER_MICROSECOND));
  m_ticks = static_cast<long long>(sum);
}

// Each from* checks its own range, so the location names the operation.
#define SPAN_FROM_UNIT(function, name, unit, min, max)                                    \
  Span Span::function(long long count) {                                                  \
    if (count < (min) || count > (max)) {                                                 \
      LANG_THROW(LANG_SOURCE_FILE, #function,                                             \
                 Lang::OutOfRangeException(String(name), count, (min), (max),             \
                                           Lang::Exception::defaultLocation()));          \
    }                                                                                     \
    return Span(count * (unit));                                                          \
  }

// The limit is MAX_TICKS divided by the unit, and it is checked before multiplying, so the product
// cannot overflow. The lower limit is its negative, which keeps the product clear of the null
// value. For years, 29227 is the last count that fits.
SPAN_FROM_UNIT(fromYears, "years", TICKS_PER_YEAR, MIN_YEARS, MAX_YEARS)
SPAN_FROM_UNIT(fromDays, "days", TICKS_PER_DAY, MIN_DAYS, MAX_DAYS)
SPAN_FROM_UNIT(fromHours, "hours", TICKS_PER_HOUR, MIN_HOURS, MAX_HOURS)
SPAN_FROM_UNIT(fromMinutes, "minutes", TICKS_PER_MINUTE, MIN_MINUTES, MAX_MINUTES)
SPAN_FROM_UNIT(fromSeconds, "seconds", TICKS_PER_SECOND, MIN_SECONDS, MAX_SECONDS)
SPAN_FROM_UNIT(fromMilliseconds, "milliseconds", TICKS_PER_MILLISECOND, MIN_MILLISECONDS,
               MAX_MILLISECONDS)
SPAN_FROM_UNIT(fromMicroseconds, "microseconds", TICKS_PER_MICROSECOND, MIN_MICROSECONDS,
               MAX_MICROSECONDS)

#undef SPAN_FROM_UNIT

Span Span::fromFractionalSeconds(const double& seconds) noexcept {
  // 0.00000025 s becomes 2.5 and then 3 ticks. A double has 53 significant bits, so beyond about
  // 28 years single ticks are no longer exact.
  return Span(Private::roundToTicks(seconds * static_cast<double>(TICKS_PER_SECOND)));
}

Span Span::fromClockT(const long& clocks) noexcept {
  return Span(wrappingProduct(clocks, TICKS_PER_MICROSECOND));
}

namespace {

// Does not return, so fromString() needs no exit after a refusal. The text follows the message
// without a separator: "1h" gives "Invalid Time::Span string1h".
[[noreturn]] void invalidText(const String& text, const char* fileAndLine) {
  throw Lang::Private::throwHelper(Lang::Exception(String("Invalid Time::Span string") + text,
                                                   Lang::Exception::defaultLocation()),
                                   toolsMakeSourceLocation(fileAndLine, "fromString"));
}

// A macro rather than a function, so that __LINE__ is the line of the check that failed.
#define SPAN_INVALID(text) \
  invalidText(text, LANG_SOURCE_FILE "(" LANG_STRINGIFY(__LINE__) ") : ")

// Independent of the locale, and valid for negative char values, which std::isdigit is not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Span Span::fromString(const String& text) {
  // Bytes suffice: only ASCII digits, ':' and '.' are accepted anywhere, so
  // a byte of a multi-byte sequence fits nowhere, as an ill-formed one does.
  const std::size_t size = text.size();
  std::size_t pos = 0;
  // Numbers are stored in reading order; which unit each stands for is known only once the count
  // is final.
  unsigned long long numbers[4] = {0, 0, 0, 0};
  int count = 0;
  long long fraction = 0;

  // The leading number is optional and may have any length, unlike the two-digit groups after it.
  // ":30" leaves the count at 0, so 30 becomes the first number.
  if (pos < size && isDigit(text[pos])) {
    unsigned long long value = 0;  // wraps on overflow, never undefined
    while (pos < size && isDigit(text[pos])) {
      value = value * 10 + static_cast<unsigned long long>(text[pos] - '0');
      ++pos;
    }
    numbers[count++] = value;
  }
  while (pos < size) {
    const char c = text[pos];
    // Tested before the limit of four numbers, so a fraction still counts after the fourth. It
    // ends the scan, and what follows it is ignored: "1.2.3" is 1.2 s.
    if (c == '.') {
      ++pos;
      long long scale = TICKS_PER_SECOND;
      while (pos < size && isDigit(text[pos]) && scale > 1) {
        // The first digit is worth 1000000 ticks and each later one a tenth of the one before:
        // ".25" gives 2000000 + 500000. The loop stops at a scale of 1, so an eighth digit is
        // dropped without rounding.
        scale /= 10;
        fraction += (text[pos] - '0') * scale;
        ++pos;
      }
      break;
    }
    // Must precede the colon check: after four numbers the remaining text is ignored, not refused.
    if (count == 4) {
      break;
    }
    if (c != ':') {
      SPAN_INVALID(text);
    }
    ++pos;
    // The end is tested before text[pos] is read, here and again before the second digit.
    if (pos == size) {
      SPAN_INVALID(text);
    }
    if (!isDigit(text[pos])) {
      SPAN_INVALID(text);
    }
    const unsigned long long tens = static_cast<unsigned long long>(text[pos] - '0');
    ++pos;
    if (pos == size) {
      SPAN_INVALID(text);
    }
    if (!isDigit(text[pos])) {
      SPAN_INVALID(text);
    }
    // A group takes exactly two digits, so "1:2" is refused. Its value is not limited to 59:
    // "1:99" is 159 s.
    numbers[count++] = tens * 10 + static_cast<unsigned long long>(text[pos] - '0');
    ++pos;
  }

  const auto n = [&](int i) { return static_cast<long long>(numbers[i]); };
  // The last number read is the seconds and the earlier ones step up from there. With no number at
  // all, as in "" or ".25", the fraction alone remains.
  switch (count) {
    case 1:
      return Span(0, 0, 0, n(0), 0, 0, fraction);
    case 2:
      return Span(0, 0, n(0), n(1), 0, 0, fraction);
    case 3:
      return Span(0, static_cast<int>(n(0)), n(1), n(2), 0, 0, fraction);
    case 4:
      return Span(static_cast<int>(n(0)), static_cast<int>(n(1)), n(2), n(3), 0, 0, fraction);
    default:
      return Span(fraction);
  }
}

#undef SPAN_INVALID

// The four component readers work on the magnitude, so -90 s reads as 1 minute 30 seconds and the
// sign is lost.
long long Span::getDays() const noexcept {
  return static_cast<long long>(magnitude(m_ticks) / TICKS_PER_DAY);
}
long long Span::getHours() const noexcept {
  // The remainder by the next larger unit drops the whole days first: 26 hours read as 2.
  return static_cast<long long>(magnitude(m_ticks) % TICKS_PER_DAY / TICKS_PER_HOUR);
}
long long Span::getMinutes() const noexcept {
  return static_cast<long long>(magnitude(m_ticks) % TICKS_PER_HOUR / TICKS_PER_MINUTE);
}
long long Span::getSeconds() const noexcept {
  return static_cast<long long>(magnitude(m_ticks) % TICKS_PER_MINUTE / TICKS_PER_SECOND);
}

unsigned long long Span::getFractions(unsigned int digits) const noexcept {
  return Private::fractionDigits(magnitude(m_ticks) % TICKS_PER_SECOND, digits);
}

// Zero stays zero, and the null span stays null because its magnitude 2^63 has no positive
// counterpart.
Span Span::operator-() const noexcept { return Span(withSign(magnitude(m_ticks), m_ticks >= 0)); }

// The null span gets no special treatment: MAX_TICKS plus one tick gives null.
Span& Span::operator+=(const Span& other) noexcept {
  m_ticks = static_cast<long long>(static_cast<unsigned long long>(m_ticks) +
                                   static_cast<unsigned long long>(other.m_ticks));
  return *this;
}

Span& Span::operator-=(const Span& other) noexcept {
  m_ticks = static_cast<long long>(static_cast<unsigned long long>(m_ticks) -
                                   static_cast<unsigned long long>(other.m_ticks));
  return *this;
}

Span& Span::operator*=(const double& factor) noexcept {
  m_ticks = Private::roundToTicks(static_cast<double>(m_ticks) * factor);
  return *this;
}

// With IEEE doubles a zero divisor gives an infinity, which saturates to MAX_TICKS or MIN_TICKS,
// and 0 / 0 gives 0 ticks.
Span& Span::operator/=(const double& divisor) noexcept {
  m_ticks = Private::roundToTicks(static_cast<double>(m_ticks) / divisor);
  return *this;
}

// Rounding the magnitude before restoring the sign is what sends ties away from zero on both
// sides.
Span Span::round(unsigned int digits) const noexcept {
  return Span(withSign(Private::roundMagnitude(magnitude(m_ticks), digits), m_ticks < 0));
}

String Span::toString(unsigned int digits, unsigned int width, bool showPlus) const {
  // Must come before round(), which would treat null as an ordinary magnitude and can turn it into
  // another value.
  if (isNull()) {
    return String("(null)");
  }
  if (digits > MAX_FRACTION_DIGITS) {
    digits = MAX_FRACTION_DIGITS;
  }
  // Rounding once up front lets the carry reach the larger parts: 1.9996 s at 3 digits prints as
  // "0:00:02.000". Reading the fraction of the unrounded span would wrap it to .000 and leave the
  // second at 1.
  const Span rounded = round(digits);
  // Taken from the unrounded span, so -1 tick at 0 digits prints as "-0:00:00".
  const char* sign = m_ticks < 0 ? "-" : (showPlus ? "+" : "");
  // Everything but the hour digits: ":MM:SS", the sign, ".fraction".
  unsigned int rest = 6 + (*sign != '\0' ? 1 : 0) + (digits != 0 ? digits + 1 : 0);
  // For 90 s, 0 digits, width 10 and a plus, the rest is 7 characters and 3 remain for the hours:
  // "+000:01:30". The comparison also keeps the unsigned subtraction from wrapping when the width
  // is small.
  const unsigned int hourDigits = width > rest ? width - rest : 1;
  String out = Lang::format("%s%0*u:%02u:%02u", sign, static_cast<int>(hourDigits),
                            static_cast<unsigned>(rounded.getHours()),
                            static_cast<unsigned>(rounded.getMinutes()),
                            static_cast<unsigned>(rounded.getSeconds()));
  if (digits != 0) {
    // 64-bit: twelve digits do not fit the 32 bits of a plain %u.
    out += Lang::format(".%0*llu", static_cast<int>(digits), rounded.getFractions(digits));
  }
  return out;
}

Lang::BasicOstream<char>& Span::print(Lang::BasicOstream<char>& stream) const {
  // Reads the width and clears it in one call, so it applies to this output alone.
  const std::streamsize width = stream.width(0);
  const std::streamsize precision = stream.precision();
  const bool showPlus = (stream.flags() & std::ios_base::showpos) != 0;
  // Negative settings count as 0, and the precision is capped before it is narrowed to unsigned
  // int.
  const String text =
      toString(precision < 0 ? 0 : static_cast<unsigned int>(std::min<std::streamsize>(
                                       precision, MAX_FRACTION_DIGITS)),
               width < 0 ? 0 : static_cast<unsigned int>(width), showPlus);
  // The width is already used up as zeros in the hours, so no padding is added here; "(null)" is
  // written at its own length.
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  return stream;
}

}  // namespace System::Time
