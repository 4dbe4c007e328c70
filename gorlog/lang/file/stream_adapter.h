#pragma once
// Adapters between the foundation's streams and the standard ones:
//
//   bytes --BasicTextStreamAdapter--> characters
//         --BasicNewlineStreamFilter--> characters with "\n" line ends (text mode)
//         --BasicStdStreamBufferAdapter--> std::streambuf
//
//   Rc::Pointer<System::Io::BasicStream<char>> text =
//       Rc::Heap<Lang::BasicTextStreamAdapter<Lang::Platform::Utf8>>::create(bytes);
//   Lang::BasicStdStreamBufferAdapter<Lang::Platform::Utf8> buffer;
//   buffer.setStream(text);
//   std::ostream(&buffer) << "line\r\n";
//
// Closing an adapter or a filter closes what it holds; so does dropping its
// last reference.

#include <streambuf>

#include "lang/string.h"
#include "system/io/stream.h"

namespace Lang {

template <class E>
class BasicTextStreamAdapter;
template <class E>
class BasicNewlineStreamFilter;
template <class E>
class BasicStdStreamBufferAdapter;

namespace Private {

// A character stream over an inner stream of InnerUnit (bytes or
// characters): every call passes unchanged. Closing, or dropping the last
// reference, closes the inner stream; a second close does nothing.
template <class InnerUnit>
class ForwardingCharStream : public System::Io::BasicStream<char> {
 public:
  using Inner = Rc::Pointer<System::Io::BasicStream<InnerUnit>>;

  explicit ForwardingCharStream(const Inner& inner) : m_inner(inner) {}
  ~ForwardingCharStream() override;

  void close() override;
  unsigned long long read(char* buffer, unsigned long long count) override;
  unsigned long long write(const char* data, unsigned long long count) override;
  long long seek(long long offset, System::Io::SeekFrom from) override;
  void flush() override;
  void setSize(unsigned long long size) override;

 protected:
  Inner m_inner;
};

extern template class ForwardingCharStream<unsigned char>;
extern template class ForwardingCharStream<char>;

}  // namespace Private

// A byte stream seen as a character stream.
template <>
class BasicTextStreamAdapter<Platform::Utf8> : public Private::ForwardingCharStream<unsigned char> {
 public:
  using ForwardingCharStream::ForwardingCharStream;
};

// Writes every line end (CR LF, lone CR, lone LF) as one LF, also when a
// CR ends one write and its LF starts the next; drops 0xFF bytes. Reading
// passes unchanged.
template <>
class BasicNewlineStreamFilter<Platform::Utf8> : public Private::ForwardingCharStream<char> {
 public:
  static constexpr char NEWLINE = '\n';

  using ForwardingCharStream::ForwardingCharStream;

  // The sum of what the inner writes report (line ends count once).
  unsigned long long write(const char* data, unsigned long long count) override;
  // Any move but a position query forgets a pending CR.
  long long seek(long long offset, System::Io::SeekFrom from) override;

 private:
  char m_last = 0;
};

// A standard stream buffer over a foundation character stream: output goes
// out in blocks of 512 characters, input comes in blocks of up to 512 with
// 32 characters kept for putting back.
template <>
class BasicStdStreamBufferAdapter<Platform::Utf8> : public std::streambuf {
 public:
  using Stream = Rc::Pointer<System::Io::BasicStream<char>>;

  BasicStdStreamBufferAdapter();
  // Writes what is pending and closes the stream; errors are swallowed.
  ~BasicStdStreamBufferAdapter() override;
  BasicStdStreamBufferAdapter(const BasicStdStreamBufferAdapter&) = delete;
  BasicStdStreamBufferAdapter& operator=(const BasicStdStreamBufferAdapter&) = delete;

  // Installs stream; output pending for the old one is written to it first
  // and buffered input is dropped.
  void setStream(const Stream& stream);
  const Stream& getStream() const { return m_stream; }

 protected:
  static constexpr int BLOCK = 512;
  static constexpr int RESERVE = 32;

  void imbue(const std::locale& locale) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int sync() override;
  std::streamsize showmanyc() override;
  int_type underflow() override;
  int_type pbackfail(int_type c) override;
  int_type overflow(int_type c) override;

 private:
  void writePending();
  void resetPut() { setp(m_put, m_put + BLOCK - 1); }
  void emptyGet() { setg(m_get, m_get, m_get); }

  char m_put[BLOCK];
  // The put-back reserve directly before the get buffer.
  char m_getArea[RESERVE + BLOCK];
  char* const m_get = m_getArea + RESERVE;
  Stream m_stream;
};

}  // namespace Lang
