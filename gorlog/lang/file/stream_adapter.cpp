/*
 * Carries characters between standard streams and the foundation's streams. On output, the
 * standard buffer collects a block and passes it to its stream, where a newline filter may rewrite
 * line ends before a forwarding adapter hands the data on as bytes. Input takes the reverse way
 * and is not converted. The buffer has separate put and get areas over one stream position, so a
 * real seek first writes pending output and then drops the read-ahead.
 */
#include "lang/file/stream_adapter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Lang {

using System::Io::SeekFrom;
using System::Io::SeekFromEnumerationTraits;

namespace Private {

template <class InnerUnit>
ForwardingCharStream<InnerUnit>::~ForwardingCharStream() {
  // Inside a destructor this call reaches the close of this class, not an override in a derived
  // one.
  try {
    close();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

template <class InnerUnit>
void ForwardingCharStream<InnerUnit>::close() {
  if (m_inner) {
    // Taking the pointer out first leaves the member empty, so a second close does nothing, even
    // when the first one threw. The other calls use m_inner unchecked and so must not follow a
    // close.
    Inner held = std::move(m_inner);
    held->close();
  }
}

template <class InnerUnit>
unsigned long long ForwardingCharStream<InnerUnit>::read(char* buffer, unsigned long long count) {
  // char and unsigned char have the same size, so the count needs no conversion.
  return m_inner->read(reinterpret_cast<InnerUnit*>(buffer), count);
}

template <class InnerUnit>
unsigned long long ForwardingCharStream<InnerUnit>::write(const char* data,
                                                          unsigned long long count) {
  return m_inner->write(reinterpret_cast<const InnerUnit*>(data), count);
}

template <class InnerUnit>
long long ForwardingCharStream<InnerUnit>::seek(long long offset, SeekFrom from) {
  return m_inner->seek(offset, from);
}

template <class InnerUnit>
void ForwardingCharStream<InnerUnit>::flush() {
  m_inner->flush();
}

template <class InnerUnit>
void ForwardingCharStream<InnerUnit>::setSize(unsigned long long size) {
  m_inner->setSize(size);
}

// The header declares these two instantiations extern, so their code must be generated here or
// users would fail to link.
template class ForwardingCharStream<unsigned char>;
template class ForwardingCharStream<char>;

}  // namespace Private

// Passes unchanged stretches on in single writes and interrupts them only where a character is
// replaced or dropped. For "a\r\nb" it writes "a", one LF at the CR, nothing at the LF, and "b",
// and returns 3.
unsigned long long BasicNewlineStreamFilter<Platform::Utf8>::write(const char* data,
                                                                   unsigned long long count) {
  // An empty write still reaches the inner stream, and a pending CR stays remembered.
  if (count == 0) {
    return m_inner->write(data, 0);
  }
  unsigned long long written = 0;
  unsigned long long run = 0;
  // Writes the stretch from run up to end, then restarts after end, so the character at end itself
  // is left out.
  auto writeRun = [&](unsigned long long end) {
    if (end > run) {
      written += m_inner->write(data + run, end - run);
    }
    run = end + 1;
  };
  for (unsigned long long i = 0; i < count; ++i) {
    const char c = data[i];
    // The line end was already written when the CR was seen, so this LF is only skipped.
    if (c == '\n' && m_last == '\r') {
      writeRun(i);
    } else if (c == '\n' || c == '\r') {
      writeRun(i);
      written += m_inner->write(&NEWLINE, 1);
    } else if (static_cast<unsigned char>(c) == 0xFF) {
      // The cast is needed because char may be signed, and the comparison with 0xFF would then
      // never hold.
      writeRun(i);
    }
    m_last = c;
  }
  if (count > run) {
    written += m_inner->write(data + run, count - run);
  }
  return written;
}

long long BasicNewlineStreamFilter<Platform::Utf8>::seek(long long offset, SeekFrom from) {
  // After a real move the next character no longer follows the last one written, so an LF there
  // must count as a new line end.
  if (!(offset == 0 && from.get() == SeekFromEnumerationTraits::Current)) {
    m_last = 0;
  }
  return ForwardingCharStream::seek(offset, from);
}

BasicStdStreamBufferAdapter<Platform::Utf8>::BasicStdStreamBufferAdapter() {
  resetPut();
  emptyGet();
}

BasicStdStreamBufferAdapter<Platform::Utf8>::~BasicStdStreamBufferAdapter() {
  if (m_stream) {
    try {
      writePending();
      m_stream->close();
    } catch (...) {
      // A destructor lets nothing out; pending output is lost.
    }
  }
}

void BasicStdStreamBufferAdapter<Platform::Utf8>::setStream(const Stream& stream) {
  // The old stream must take its pending output before it is replaced; if that write throws, it
  // stays installed. With no stream yet, characters already buffered stay in the put area and go
  // to the new one.
  if (m_stream) {
    writePending();
    emptyGet();
  }
  m_stream = stream;
}

void BasicStdStreamBufferAdapter<Platform::Utf8>::writePending() {
  const std::streamsize pending = pptr() - pbase();
  // Resets before writing, so a write that throws does not leave the same block to be sent twice.
  // Only the pointers move; the characters in m_put stay valid for the write.
  resetPut();
  if (pending > 0) {
    m_stream->write(m_put, static_cast<unsigned long long>(pending));
  }
}

void BasicStdStreamBufferAdapter<Platform::Utf8>::imbue(const std::locale&) {}

BasicStdStreamBufferAdapter<Platform::Utf8>::pos_type
BasicStdStreamBufferAdapter<Platform::Utf8>::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode) {
  if (!m_stream) {
    return pos_type(off_type(-1));
  }
  // A query neither writes nor drops anything, so the answer is the stream's own position: past
  // the reader by the unread characters, and short of the writer by the pending ones.
  if (off == 0 && dir == std::ios_base::cur) {
    return pos_type(m_stream->seek(0, SeekFromEnumerationTraits::Current));
  }
  // Pending output belongs at the old position, so it must go out before the move.
  writePending();
  if (dir == std::ios_base::cur) {
    // Relative to where the reader stands, not to the end of the read-ahead.
    off -= egptr() - gptr();
  }
  // Must follow the subtraction above, because emptying the get area makes the unread count zero.
  emptyGet();
  const SeekFromEnumerationTraits::Enum from = dir == std::ios_base::beg ? SeekFromEnumerationTraits::Begin
                                               : dir == std::ios_base::cur ? SeekFromEnumerationTraits::Current
                                                                           : SeekFromEnumerationTraits::End;
  return pos_type(m_stream->seek(off, from));
}

BasicStdStreamBufferAdapter<Platform::Utf8>::pos_type
BasicStdStreamBufferAdapter<Platform::Utf8>::seekpos(pos_type pos, std::ios_base::openmode) {
  if (!m_stream) {
    return pos_type(off_type(-1));
  }
  writePending();
  emptyGet();
  return pos_type(m_stream->seek(off_type(pos), SeekFromEnumerationTraits::Begin));
}

int BasicStdStreamBufferAdapter<Platform::Utf8>::sync() {
  if (!m_stream) {
    return 0;
  }
  writePending();
  m_stream->flush();
  return 0;
}

std::streamsize BasicStdStreamBufferAdapter<Platform::Utf8>::showmanyc() { return 0; }

BasicStdStreamBufferAdapter<Platform::Utf8>::int_type
BasicStdStreamBufferAdapter<Platform::Utf8>::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (!m_stream) {
    return traits_type::eof();
  }
  // Keep the last characters read for putting back, right before the
  // get buffer.
  const std::ptrdiff_t keep = std::min<std::ptrdiff_t>(RESERVE, gptr() - eback());
  // The ranges can overlap: after a block of only 5 characters, the last 32 begin inside the
  // reserve itself.
  std::memmove(m_get - keep, gptr() - keep, static_cast<std::size_t>(keep));
  const unsigned long long got = m_stream->read(m_get, BLOCK);
  if (got == 0) {
    // Even at the end of input the kept characters remain available for putting back.
    setg(m_get - keep, m_get, m_get);
    return traits_type::eof();
  }
  setg(m_get - keep, m_get, m_get + got);
  return traits_type::to_int_type(*gptr());
}

BasicStdStreamBufferAdapter<Platform::Utf8>::int_type
BasicStdStreamBufferAdapter<Platform::Utf8>::pbackfail(int_type) {
  // Reached when the reserve is used up or a different character is put back; both are refused.
  return traits_type::eof();
}

BasicStdStreamBufferAdapter<Platform::Utf8>::int_type
BasicStdStreamBufferAdapter<Platform::Utf8>::overflow(int_type c) {
  // A call without a character writes nothing, and 0 signals success because it differs from eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return 0;
  }
  if (!m_stream) {
    return traits_type::eof();
  }
  // The put area ends one short of the buffer, so c always fits.
  *pptr() = traits_type::to_char_type(c);
  // Counts c, which was stored without advancing pptr: a full area of 511 plus c makes a block of
  // 512.
  const std::streamsize pending = pptr() + 1 - pbase();
  resetPut();
  m_stream->write(m_put, static_cast<unsigned long long>(pending));
  return c;
}

}  // namespace Lang
