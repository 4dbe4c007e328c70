#pragma once
// String streams over the foundation's strings.
//
//   Lang::BasicOstringStream<Lang::Platform::Utf8> os(std::ios_base::out);
//   os << "line" << '\n' << 2.5;
//   os.str();  // "line\r\n2.5"
//
// The buffer writes in text mode unless opened with binary: a line feed is
// written as carriage return plus line feed and a lone carriage return is
// dropped. Reading never translates and never consumes the text.

#include <ios>
#include <istream>
#include <streambuf>

#include "lang/ostream.h"
#include "lang/string.h"

namespace Lang {

template <class E>
class BasicStringBuffer : public std::basic_streambuf<typename E::Storage> {
 public:
  using Storage = typename E::Storage;
  using Base = std::basic_streambuf<Storage>;
  using traits_type = typename Base::traits_type;
  using int_type = typename Base::int_type;
  using pos_type = typename Base::pos_type;
  using off_type = typename Base::off_type;

  explicit BasicStringBuffer(std::ios_base::openmode mode) : m_mode(mode) {}
  BasicStringBuffer(const Platform::BasicString<E>& text, std::ios_base::openmode mode)
      : m_mode(mode), m_text(text) {}
  ~BasicStringBuffer() override = default;

  // Every unit written so far (always followed by a zero unit).
  const Platform::BasicString<E>& str() const noexcept { return m_text; }
  const Storage* c_str() const noexcept { return m_text.c_str(); }
  std::ios_base::openmode mode() const noexcept { return m_mode; }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int_type underflow() override;
  int_type uflow() override;
  int_type pbackfail(int_type c) override;
  std::streamsize xsputn(const Storage* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  void write(Storage c);
  void store(Storage c);

  std::ios_base::openmode m_mode;
  Platform::BasicString<E> m_text;
  std::size_t m_read = 0;
  std::size_t m_write = 0;
};

// Output string stream; the buffer's mode is the given mode plus out.
template <class E>
class BasicOstringStream : public BasicOstream<typename E::Storage> {
 public:
  explicit BasicOstringStream(std::ios_base::openmode mode = std::ios_base::out)
      : m_buffer(mode | std::ios_base::out) {
    this->attach(&m_buffer);
  }
  ~BasicOstringStream() override = default;

  const Platform::BasicString<E>& str() const noexcept { return m_buffer.str(); }
  const typename E::Storage* c_str() const noexcept { return m_buffer.c_str(); }
  BasicStringBuffer<E>* rdbuf() const { return const_cast<BasicStringBuffer<E>*>(&m_buffer); }

 private:
  BasicStringBuffer<E> m_buffer;
};

// Input and output string stream; the buffer's mode is the given mode.
template <class E>
class BasicStringStream : public BasicIostream<typename E::Storage> {
 public:
  explicit BasicStringStream(std::ios_base::openmode mode = std::ios_base::in |
                                                             std::ios_base::out)
      : m_buffer(mode) {
    this->attach(&m_buffer);
  }
  ~BasicStringStream() override = default;

  const Platform::BasicString<E>& str() const noexcept { return m_buffer.str(); }
  const typename E::Storage* c_str() const noexcept { return m_buffer.c_str(); }
  BasicStringBuffer<E>* rdbuf() const { return const_cast<BasicStringBuffer<E>*>(&m_buffer); }

 private:
  BasicStringBuffer<E> m_buffer;
};

template <class E>
class BasicIstringStream;

// Input string stream over a copy of a UTF-8 text.
template <>
class BasicIstringStream<Platform::Utf8> : public std::istream {
 public:
  explicit BasicIstringStream(const Platform::BasicString<Platform::Utf8>& text)
      : std::istream(nullptr), m_buffer(text, std::ios_base::in) {
    this->init(&m_buffer);
  }
  ~BasicIstringStream() override;

  BasicStringBuffer<Platform::Utf8>* rdbuf() const {
    return const_cast<BasicStringBuffer<Platform::Utf8>*>(&m_buffer);
  }

 private:
  BasicStringBuffer<Platform::Utf8> m_buffer;
};

extern template class BasicStringBuffer<Platform::Utf8>;
extern template class BasicStringBuffer<Platform::Utf16>;
extern template class BasicStringBuffer<Platform::Utf32>;

using OstringStream8 = BasicOstringStream<Platform::Utf8>;
using OstringStream16 = BasicOstringStream<Platform::Utf16>;
using OstringStream32 = BasicOstringStream<Platform::Utf32>;

}  // namespace Lang
