/*
 * Hands each stream operation to one inner stream and returns its result as it is, adding no
 * buffering. The constructor refuses a null inner, so the forwarding methods use m_inner without a
 * check; they may be called only until close() gives the reference up.
 */
#include "system/io/stream_filter.h"

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/system/io/stream_filter.cpp"

namespace System::Io {

BasicStreamFilter<unsigned char>::BasicStreamFilter(const Inner& inner) : m_inner(inner) {
  if (!m_inner) {
    Lang::NullPointerException e(typeid(BasicStream<unsigned char>),
                                 Lang::Exception::defaultLocation());
    e.what(Lang::Exception::String("Output stream pointer is NULL"));
    LANG_THROW(LANG_SOURCE_FILE, "BasicStreamFilter", e);
  }
}

BasicStreamFilter<unsigned char>::~BasicStreamFilter() = default;

void BasicStreamFilter<unsigned char>::close() {
  if (!m_inner) {
    return;
  }
  // Taken out of the member before the call, so a close() that comes back here meanwhile returns
  // at once, and the reference goes at scope end even when the inner close throws.
  Inner inner = std::move(m_inner);
  try {
    inner->close();
  } catch (...) {
    // Closing runs where nothing may be thrown; the stream is let go anyway.
  }
}

unsigned long long BasicStreamFilter<unsigned char>::read(unsigned char* buffer,
                                                          unsigned long long count) {
  return m_inner->read(buffer, count);
}

unsigned long long BasicStreamFilter<unsigned char>::write(const unsigned char* data,
                                                           unsigned long long count) {
  return m_inner->write(data, count);
}

long long BasicStreamFilter<unsigned char>::seek(long long offset, SeekFrom from) {
  return m_inner->seek(offset, from);
}

void BasicStreamFilter<unsigned char>::flush() { m_inner->flush(); }

void BasicStreamFilter<unsigned char>::setSize(unsigned long long size) { m_inner->setSize(size); }

}  // namespace System::Io
