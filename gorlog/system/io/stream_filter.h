#pragma once
// System::Io::BasicStreamFilter: a byte stream that forwards every call to
// an inner stream, which it holds by a counted reference. The base of the
// buffered stream.

#include "system/io/stream.h"

namespace System::Io {

template <class T>
class BasicStreamFilter;

template <>
class BasicStreamFilter<unsigned char> : public BasicStream<unsigned char> {
 public:
  using Inner = Rc::Pointer<BasicStream<unsigned char>>;

  // Throws Lang::NullPointerException "Output stream pointer is NULL".
  explicit BasicStreamFilter(const Inner& inner);
  ~BasicStreamFilter() override;

  // Closes the inner stream and lets it go; a second call does nothing.
  // Never throws.
  void close() override;
  unsigned long long read(unsigned char* buffer, unsigned long long count) override;
  unsigned long long write(const unsigned char* data, unsigned long long count) override;
  long long seek(long long offset, SeekFrom from) override;
  void flush() override;
  void setSize(unsigned long long size) override;

 protected:
  Inner m_inner;
};

}  // namespace System::Io
