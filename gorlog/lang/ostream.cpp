/*
 * Prints doubles with a printer of its own and pads very wide fields without large stack buffers.
 * A double is formatted as ASCII into a fixed buffer, widened to the stream's unit and inserted as
 * one string, so the standard inserter applies width and fill. Other values in very wide fields
 * are first written to a temporary stream, then copied to the real buffer with the padding around
 * or inside them.
 */
#include "lang/ostream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "lang/locale.h"
#include "math/rounding.h"

namespace Lang {

namespace {

// Bounded writer over the printer's buffer; the text stays zero-terminated.
class Text {
 public:
  explicit Text(char (&buffer)[512]) : m_buffer(buffer) { m_buffer[0] = '\0'; }
  // Characters past 511 are dropped silently, which leaves room for the closing zero.
  void put(char c) {
    if (m_length < 511) {
      m_buffer[m_length++] = c;
      m_buffer[m_length] = '\0';
    }
  }
  void put(const char* s) {
    while (*s) put(*s++);
  }
  std::size_t length() const { return m_length; }
  char last() const { return m_length ? m_buffer[m_length - 1] : '\0'; }
  // Needs a non-empty text; the callers make sure through length() or last().
  void dropLast() { m_buffer[--m_length] = '\0'; }

 private:
  char* m_buffer;
  std::size_t m_length = 0;
};

using Math::digitCount;

// Adding one to the bit pattern gives the next double only for finite x >= 0, so the printer
// passes absolute values.
double nextLarger(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  ++bits;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

bool lowBitsUneven(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0xF) != 0 && (bits & 0xF) != 0xF;
}

// Fraction digits beyond this would not fit the buffer anyway.
constexpr int MAX_FRACTION_DIGITS = 480;

}  // namespace

namespace Private {

std::size_t formatDouble(double v, std::ios_base::fmtflags flags, std::streamsize precision,
                         char (&out)[512]) {
  Text text(out);
  double x = std::fabs(v);
  // Tested before any sign is written, so minus infinity prints "inf" too.
  if (std::isinf(x)) {
    text.put("inf");
    return text.length();
  }
  if (std::isnan(v)) {
    text.put("NaN");
    return text.length();
  }

  const bool scientificFlag = (flags & std::ios_base::scientific) != 0;
  const bool fixedFlag = (flags & std::ios_base::fixed) != 0;
  const bool general = !scientificFlag && !fixedFlag;
  const bool showpoint = (flags & std::ios_base::showpoint) != 0;
  bool scientific = scientificFlag;
  int fraction = 0;
  if (general) {
    scientific = x != 0 && (x < 0.0001 || x > 999999.0);
  } else {
    fraction = precision < 0 ? 6 : static_cast<int>(std::min<std::streamsize>(precision, MAX_FRACTION_DIGITS));
  }

  // Compares the value, not the sign bit, so -0.0 gets no sign. The sign is settled before
  // rounding: -0.001 with two places prints "-0.00".
  if (v < 0) {
    text.put('-');
  } else if (v != 0 && (flags & std::ios_base::showpos)) {
    text.put('+');
  }

  int exponent = 0;
  // Zero has to skip the scaling, as multiplying it by ten would never reach 1.
  if (scientific && x != 0) {
    while (x < 1) {
      x *= 10;
      --exponent;
    }
    exponent += Math::divideByTens(x, false);
  }

  const int digits = digitCount(x);
  if (general) {
    // Six significant digits in total: 123.456 has three before the point and gets three after it.
    fraction = digits < 6 ? 6 - digits : 0;
  }
  // Rounding needs x * 10^fraction as a finite double. Past that (large
  // fixed or scientific precisions) the value prints as stored, without the
  // two one-step nudges that only make the rounding come out right.
  const bool roundable = digits >= 17 || std::isfinite(x * Math::powerOfTen(fraction));
  // Lifts a decimal tie that is stored slightly too low: 1.005 is held as 1.00499999999999989, and
  // one step up makes it round to 1.01 at two places.
  if (digits < 6 && lowBitsUneven(x) && roundable) {
    x = nextLarger(x);
  }
  if (digits < 17 && roundable) {
    x = Math::round(x, -fraction);
  }
  // Rounding can add a digit: 9.9999999 at three places becomes 10, so the count goes from 1 to 2.
  // The exponent is not adjusted, and the text is "10.000e+000".
  int rounded = digitCount(x);
  if (x != 0 && rounded < 6 && roundable) {
    x = nextLarger(x);
    // The largest double below a power of ten steps onto the power itself
    // (9.9999999999999982 becomes 10): count its digits again.
    rounded = digitCount(x);
  }

  if (x < 1) {
    text.put('0');
  } else {
    const int count = std::min(rounded, 17);
    double a = 0;
    // Takes digits from the top; a is the part of x already printed. For 123: 123/100 gives 1 and
    // a = 100, 23/10 gives 2 and a = 120, 3/1 gives 3.
    for (int i = 0; i < count; ++i) {
      const double p = Math::powerOfTen(rounded - 1 - i);
      // Beyond 16 digits the subtraction can stray out of 0..9 (a digit of
      // 12 for 9.9999999999999987e17); it is kept to a decimal digit.
      const double digit = std::fmin(std::trunc((x - a) / p), 9.0);
      text.put(static_cast<char>('0' + (digit < 0 ? 0 : static_cast<int>(digit))));
      a = std::trunc(x / p) * p;
    }
    if (rounded < 17) {
      x = x - a;
    } else {
      // Only 17 digits come from the value. A 21-digit number gets four zeros here, and clearing x
      // makes the fraction all zeros.
      for (int i = 17; i < rounded; ++i) text.put('0');
      x = 0;
    }
  }

  // General notation writes the point even without a fraction, because it stops the zero stripping
  // below: 123450 becomes "123450." and keeps its last zero.
  if (general || fraction != 0 || showpoint) {
    text.put('.');
  }
  for (int i = 0; i < fraction; ++i) {
    x = x * 10;
    const double whole = std::trunc(x);
    text.put(static_cast<char>('0' + static_cast<long long>(whole) % 10));
    x = x - whole;
  }

  if (general) {
    while (text.length() > 2 && text.last() == '0') text.dropLast();
  }
  if (!showpoint && text.last() == '.') {
    text.dropLast();
  }

  if (scientific) {
    text.put((flags & std::ios_base::uppercase) ? 'E' : 'e');
    text.put(exponent < 0 ? '-' : '+');
    char digitsText[16];
    std::snprintf(digitsText, sizeof digitsText, "%03d", exponent < 0 ? -exponent : exponent);
    text.put(digitsText);
  }
  return text.length();
}

// Has to run after the stream's init(), which sets the global locale again.
template <class T>
void prepareStream(std::basic_ios<T>& stream) {
  // Numbers print alike whatever global locale the process has set (no
  // grouping, a decimal point): streams start from the "C" locale.
  if constexpr (std::is_same_v<T, unsigned short>) {
    stream.imbue(Platform::char16Locale());
  } else {
    stream.imbue(std::locale::classic());
  }
}

template void prepareStream<char>(std::basic_ios<char>&);
template void prepareStream<unsigned short>(std::basic_ios<unsigned short>&);
template void prepareStream<wchar_t>(std::basic_ios<wchar_t>&);

}  // namespace Private

template <class T>
BasicOstream<T>& BasicOstream<T>::operator<<(double v) {
  char narrow[512];
  const std::size_t length = Private::formatDouble(v, this->flags(), this->precision(), narrow);
  T wide[512];
  for (std::size_t i = 0; i < length; ++i) {
    wide[i] = static_cast<T>(static_cast<unsigned char>(narrow[i]));
  }
  wide[length] = T();
  // The standard inserter finds the end by the zero, pads the whole text and resets the width.
  static_cast<Base&>(*this) << static_cast<const T*>(wide);
  return *this;
}

namespace {

// Collects what a stream writes.
template <class T>
class UnitSink : public std::basic_streambuf<T> {
 public:
  using Traits = typename std::basic_streambuf<T>::traits_type;
  const std::basic_string<T>& units() const { return m_units; }

 protected:
  typename Traits::int_type overflow(typename Traits::int_type c) override {
    if (!Traits::eq_int_type(c, Traits::eof())) {
      m_units.push_back(Traits::to_char_type(c));
    }
    return Traits::not_eof(c);
  }
  std::streamsize xsputn(const T* units, std::streamsize count) override {
    m_units.append(units, static_cast<std::size_t>(count));
    return count;
  }

 private:
  std::basic_string<T> m_units;
};

}  // namespace

template <class T>
void BasicOstream<T>::insertWide(void (*write)(Base&, const void*), const void* value) {
  // A stream that is not good writes nothing and keeps its width, since the width is reset only
  // further down.
  const typename Base::sentry ready(*this);
  if (!ready) {
    return;
  }
  UnitSink<T> sink;
  Base text(&sink);
  text.imbue(this->getloc());
  text.flags(this->flags());
  text.precision(this->precision());
  text.fill(this->fill());
  write(text, value);
  // Returns the old width and resets it, also when the write below is given up.
  const std::streamsize width = this->width(0);
  if (text.bad()) {
    this->setstate(std::ios_base::badbit);
    return;
  }

  const std::basic_string<T>& units = sink.units();
  const auto length = static_cast<std::streamsize>(units.size());
  const std::ios_base::fmtflags adjust = this->flags() & std::ios_base::adjustfield;
  std::streamsize split = 0;
  // With internal, the padding goes after the prefix: -42 in eight units filled with '*' is
  // "-*****42". An octal "0" prefix is not split off.
  if (adjust == std::ios_base::internal && length > 0) {
    if (units[0] == this->widen('-') || units[0] == this->widen('+')) {
      split = 1;
    } else if (length > 1 && units[0] == this->widen('0') &&
               (units[1] == this->widen('x') || units[1] == this->widen('X'))) {
      split = 2;
    }
  }

  std::basic_streambuf<T>* target = this->rdbuf();
  bool failed = false;
  auto put = [&](const T* data, std::streamsize count) {
    if (!failed && count > 0 && target->sputn(data, count) != count) {
      failed = true;
    }
  };
  // Fills in blocks, so stack use does not grow with the width: 600 units go out as 256, 256 and
  // 88.
  auto pad = [&](std::streamsize count) {
    constexpr std::streamsize BLOCK = 256;
    T block[BLOCK];
    std::fill(block, block + BLOCK, this->fill());
    for (; count > 0 && !failed; count -= BLOCK) {
      put(block, std::min(count, BLOCK));
    }
  };
  const std::streamsize padding = width > length ? width - length : 0;
  try {
    if (adjust == std::ios_base::left) {
      put(units.data(), length);
      pad(padding);
    } else {
      put(units.data(), split);
      pad(padding);
      put(units.data() + split, length - split);
    }
  } catch (...) {
    failed = true;
  }
  if (failed) {
    // Outside the try block, so an exception that setstate() raises through the stream's exception
    // mask reaches the caller.
    this->setstate(std::ios_base::badbit);
  }
}

template class BasicOstream<char>;
template class BasicOstream<unsigned short>;
template class BasicOstream<wchar_t>;

}  // namespace Lang
