#pragma once
// Output streams of the foundation, over char (UTF-8), unsigned short
// (UTF-16) and wchar_t (UTF-32) units. They differ from the standard
// streams in one point: floating-point values go through the foundation's
// own printer, which gives the same digits on every platform:
//
//   general notation: six significant digits, scientific below 0.0001 and
//   above 999999 with an exponent of at least three digits ("1e-005");
//   infinities print "inf", NaN "NaN".
//
// Insertions return the foundation stream, so chained doubles use the
// printer as well: os << "x=" << 1.5 << '\n'.
//
// Numbers, booleans and pointers come out as the standard stream writes
// them; in a field wider than MAX_STANDARD_PADDING units the padding is
// written here, since the standard writers build the padded text on the
// stack (a width of millions would overflow it).

#include <cstddef>
#include <istream>
#include <ostream>
#include <type_traits>

namespace Lang {

namespace Private {
// Formats v by the foundation's rules into out (zero-terminated, at most
// 511 characters) and returns the length.
std::size_t formatDouble(double v, std::ios_base::fmtflags flags, std::streamsize precision,
                         char (&out)[512]);
// Gives a 16-bit stream the facets it needs, and every other one the "C"
// locale.
template <class T>
void prepareStream(std::basic_ios<T>& stream);
}  // namespace Private

template <class T>
class BasicOstream : public std::basic_ostream<T> {
 public:
  using Base = std::basic_ostream<T>;

  // Field widths up to this many units are left to the standard writers.
  static constexpr std::streamsize MAX_STANDARD_PADDING = 1024;

  explicit BasicOstream(std::basic_streambuf<T>* buffer) : Base(buffer) {
    Private::prepareStream<T>(*this);
  }
  ~BasicOstream() override = default;

  // The foundation's floating-point printer.
  BasicOstream& operator<<(double v);
  BasicOstream& operator<<(float v) { return *this << static_cast<double>(v); }
  BasicOstream& operator<<(long double v) { return *this << static_cast<double>(v); }

  // An 8-bit character as one unit (16-bit streams: sign-extended), padded
  // to the field width.
  BasicOstream& operator<<(char c) {
    if constexpr (std::is_same_v<T, char>) {
      std::operator<<(static_cast<Base&>(*this), c);
    } else {
      const T unit = this->widen(c);
      std::__ostream_insert(static_cast<Base&>(*this), &unit, 1);
    }
    return *this;
  }

  // Everything else as the standard stream writes it.
  BasicOstream& operator<<(bool v) { return forward(v); }
  BasicOstream& operator<<(short v) { return forward(v); }
  BasicOstream& operator<<(int v) { return forward(v); }
  BasicOstream& operator<<(long v) { return forward(v); }
  BasicOstream& operator<<(long long v) { return forward(v); }
  BasicOstream& operator<<(unsigned int v) { return forward(v); }
  BasicOstream& operator<<(unsigned long v) { return forward(v); }
  BasicOstream& operator<<(unsigned long long v) { return forward(v); }
  BasicOstream& operator<<(const void* v) { return forward(v); }
  BasicOstream& operator<<(std::basic_streambuf<T>* v) { return forward(v); }
  BasicOstream& operator<<(Base& (*manipulator)(Base&)) {
    manipulator(*this);
    return *this;
  }
  BasicOstream& operator<<(std::basic_ios<T>& (*manipulator)(std::basic_ios<T>&)) {
    manipulator(*this);
    return *this;
  }
  BasicOstream& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    manipulator(*this);
    return *this;
  }
  // Units, texts, strings and manipulator objects (std::setw, ...).
  template <class X>
    requires requires(Base& base, const X& x) { base << x; }
  BasicOstream& operator<<(const X& x) {
    static_cast<Base&>(*this) << x;
    return *this;
  }

 protected:
  // For streams that own their buffer: attached once it is built.
  BasicOstream() : Base() {}
  void attach(std::basic_streambuf<T>* buffer) {
    this->init(buffer);
    Private::prepareStream<T>(*this);
  }

 private:
  template <class V>
  BasicOstream& forward(V v) {
    if constexpr (!std::is_same_v<V, std::basic_streambuf<T>*>) {
      if (this->width() > MAX_STANDARD_PADDING) {
        insertWide([](Base& text, const void* value) { text << *static_cast<const V*>(value); },
                   &v);
        return *this;
      }
    }
    Base::operator<<(v);
    return *this;
  }

  // Writes the value through write() into a stream with this stream's
  // locale, flags, fill and precision but no width, then writes that text
  // padded to this stream's width as the standard writers pad: before it,
  // after it with the left flag, or after a sign or "0x" with internal.
  void insertWide(void (*write)(Base&, const void*), const void* value);
};

// A foundation output stream that reads as well.
template <class T>
class BasicIostream : public BasicOstream<T>, public std::basic_istream<T> {
 public:
  explicit BasicIostream(std::basic_streambuf<T>* buffer)
      : BasicOstream<T>(), std::basic_istream<T>(buffer) {
    BasicOstream<T>::attach(buffer);
  }
  ~BasicIostream() override = default;

 protected:
  BasicIostream() : BasicOstream<T>(), std::basic_istream<T>() {}
};

extern template class BasicOstream<char>;
extern template class BasicOstream<unsigned short>;
extern template class BasicOstream<wchar_t>;

}  // namespace Lang
