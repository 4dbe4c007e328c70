#include "text/float_format.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "math/rounding.h"
#include "text/decimal_digits.h"

namespace Lang::Private {
namespace {

constexpr double GENERAL_LOWER = 0.0001;
constexpr double GENERAL_UPPER = 999999.0;
constexpr double GENERAL_FIXED_UP_TO = 10.0;
constexpr long long DEFAULT_PRECISION = 6;
constexpr double MAX_TAKEN_DIGITS = 17;
constexpr int EXPONENT_BIAS = 1023;

// std::pow(10.0, n) for a count of fraction digits.
double tenToThe(unsigned long long n) {
  return n <= 1000 ? Math::powerOfTen(static_cast<int>(n)) : std::pow(10.0, static_cast<double>(n));
}

double nextLarger(double a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) + 1); }

// Integer digits of a (1 for 1 <= a < 10); zero or negative below 1.
double digitCount(double a) { return static_cast<double>(Math::digitCount(a)); }

// The digits of the fixed, exponent and general styles, appended after the
// sign. Returns nothing; `out` receives digits, point and exponent suffix.
void appendDecimalStyle(std::string& out, const Directive& d, double a) {
  const bool general = d.conversion == 'g' || d.conversion == 'G';
  const bool upper = d.conversion == 'E' || d.conversion == 'G';
  const bool precisionGiven = d.precision >= 0;

  bool exponentStyle = d.conversion == 'e' || d.conversion == 'E';
  if (general) {
    if (a == 0.0) {
      exponentStyle = false;
    } else if (a < GENERAL_LOWER || a > GENERAL_UPPER) {
      exponentStyle = true;
    } else if (a <= GENERAL_FIXED_UP_TO || !precisionGiven) {
      exponentStyle = false;
    } else {
      exponentStyle = std::log10(a) > static_cast<double>(d.precision);
    }
  }

  long long x = 0;
  if (exponentStyle && a != 0.0) {
    while (a < 1.0) {
      a *= 10.0;
      --x;
    }
    x += Math::divideByTens(a, true);
  }

  const double m = digitCount(a);
  unsigned long long n = 0;
  if (!precisionGiven && (exponentStyle || general)) {
    n = m < DEFAULT_PRECISION ? static_cast<unsigned long long>(DEFAULT_PRECISION - m) : 0;
  } else if (!precisionGiven) {
    n = DEFAULT_PRECISION;
  } else if (general) {
    const double p = static_cast<double>(d.precision);
    n = m < p ? static_cast<unsigned long long>(p - m) : 0;
  } else {
    n = static_cast<unsigned long long>(d.precision);
  }

  // Rounding needs a x 10^n as a finite double. Past that (precisions above
  // about 300) the value is printed exactly as stored, without the two
  // one-step nudges that only exist to make the rounding come out right.
  const bool roundable =
      m >= MAX_TAKEN_DIGITS || std::isfinite(a * tenToThe(n));
  if (m < DEFAULT_PRECISION && roundable) {
    const std::uint64_t low = std::bit_cast<std::uint64_t>(a) & 0xF;
    if (low != 0x0 && low != 0xF) {
      a = nextLarger(a);
    }
  }
  if (m < MAX_TAKEN_DIGITS && roundable) {
    a = Math::round(a, -static_cast<int>(n));
  }
  if (exponentStyle && a >= 10.0) {
    a /= 10.0;
    ++x;
  }
  double m2 = digitCount(a);
  if (m2 < DEFAULT_PRECISION && a != 0.0 && roundable) {
    a = nextLarger(a);
    // The largest double below a power of ten steps onto the power itself
    // (9.9999999999999982 becomes 10): carry again and count its digits.
    if (exponentStyle && a >= 10.0) {
      a /= 10.0;
      ++x;
    }
    m2 = digitCount(a);
  }

  double r = 0.0;
  if (a < 1.0) {
    out += '0';
    r = a;
  } else {
    const double k = std::fmin(m2, MAX_TAKEN_DIGITS);
    double acc = 0.0;
    for (double i = 0; i < k; i += 1.0) {
      const double q = Math::powerOfTen(static_cast<int>((m2 - 1.0) - i));
      const double t = (a - acc) / q;
      int digit = t < 0.0 ? 0 : static_cast<int>(std::fmin(std::trunc(t), 9.0));
      out += static_cast<char>('0' + digit);
      acc = std::trunc(a / q) * q;
    }
    if (m2 < MAX_TAKEN_DIGITS) {
      r = a - acc;
    } else {
      out.append(static_cast<std::size_t>(m2 - MAX_TAKEN_DIGITS), '0');
      r = 0.0;
    }
  }

  if (n > 0 || d.alternate) {
    out += '.';
  }
  const std::size_t pointAt = out.size();
  for (unsigned long long i = 0; i < n; ++i) {
    const double t = r * 10.0;
    const double whole = std::trunc(t);
    out += static_cast<char>('0' + static_cast<int>(whole < 10.0 ? whole : std::fmod(whole, 10.0)));
    r = t - whole;
  }

  if (general && (n > 0 || d.alternate)) {
    while (out.size() > pointAt && out.back() == '0') {
      out.pop_back();
    }
    if (!d.alternate && out.back() == '.') {
      out.pop_back();
    }
  }

  if (exponentStyle) {
    out += upper ? 'E' : 'e';
    out += x >= 0 ? '+' : '-';
    Text::appendDecimal(out, static_cast<unsigned long long>(x >= 0 ? x : -x), 3);
  }
}

void appendHexStyle(std::string& out, const Directive& d, double v) {
  const bool upper = d.conversion == 'A';
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);

  // Zero reads "0x0.000000p+0"; subnormals keep the "0x0." form with the
  // smallest normal exponent, so their digits are the stored fraction.
  out += field == 0 ? '0' : '1';
  out += '.';
  const long long p = d.precision >= 0 ? d.precision : DEFAULT_PRECISION;
  for (long long i = 0; i < p; ++i) {
    out += i < 13 ? digits[(fraction >> (48 - 4 * i)) & 0xF] : '0';
  }
  out += upper ? 'P' : 'p';
  int exponent = field - EXPONENT_BIAS;
  if (field == 0) {
    exponent = fraction == 0 ? 0 : 1 - EXPONENT_BIAS;
  }
  out += exponent < 0 ? '-' : '+';
  Text::appendDecimal(out, static_cast<unsigned long long>(exponent < 0 ? -exponent : exponent), 1);
}

}  // namespace

void formatFloat(std::string& out, const Directive& d, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  const double a = std::fabs(value);
  if (a > DBL_MAX) {
    out += "inf";
    return;
  }

  const std::size_t start = out.size();
  if (value == 0.0) {
    if (d.space) {
      out += ' ';
    }
  } else if (value < 0.0) {
    out += '-';
  } else if (d.plus) {
    out += '+';
  } else if (d.space) {
    out += ' ';
  }

  std::size_t insertAt = out.size();
  if (d.conversion == 'a' || d.conversion == 'A') {
    out += d.conversion == 'A' ? "0X" : "0x";
    insertAt = out.size();
    appendHexStyle(out, d, value);
  } else {
    appendDecimalStyle(out, d, a);
  }

  const std::size_t length = out.size() - start;
  if (d.zeroPad && !d.left && d.width > static_cast<long long>(length)) {
    out.insert(insertAt, static_cast<std::size_t>(d.width) - length, '0');
  }
}

}  // namespace Lang::Private
