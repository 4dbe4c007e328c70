/*
 * Gathers small writes and reads ahead through one array in front of an inner stream. The array
 * holds pending writes or read-ahead, not both at once: write first drops the read-ahead, and read
 * first hands over pending bytes. Both areas start at m_begin and are empty when their pointers
 * meet, so each switch between reading and writing must pass through writePending or dropReadAhead
 * to keep the inner position right.
 */
#include "system/io/stream_buffer.h"

#include <algorithm>
#include <cstring>

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/system/io/stream_buffer.cpp"

namespace System::Io {

namespace {

[[noreturn]] void throwNull(const char* message, const char* function) {
  Lang::NullPointerException e(typeid(unsigned char*), Lang::Exception::defaultLocation());
  e.what(Lang::Exception::String(message));
  LANG_THROW(LANG_SOURCE_FILE, function, e);
}

}  // namespace

BasicStreamBuffer<unsigned char>::BasicStreamBuffer(const Inner& inner, unsigned long long size)
    : BasicStreamFilter<unsigned char>(inner) {
  if (size == 0) {
    // An empty array could hold nothing, and read and write divide by the size.
    LANG_THROW(LANG_SOURCE_FILE, "BasicStreamBuffer",
               Lang::OutOfRangeException("Buffer size", size, Lang::Exception::defaultLocation()));
  }
  m_array.reset(new unsigned char[size]);
  m_begin = m_array.get();
  m_end = m_begin + size;
  m_write = m_read = m_readEnd = m_begin;
}

BasicStreamBuffer<unsigned char>::~BasicStreamBuffer() { doClose(); }

void BasicStreamBuffer<unsigned char>::writePending() {
  if (m_write != m_begin) {
    // The count the inner stream reports is not looked at: a short write
    // of a file is no error, and the bytes are gone from here either way.
    m_inner->write(m_begin, static_cast<unsigned long long>(m_write - m_begin));
    m_write = m_begin;
  }
}

void BasicStreamBuffer<unsigned char>::dropReadAhead() {
  if (m_read != m_readEnd) {
    // The inner stream stands after the bytes read ahead; written bytes
    // belong where the reader stopped.
    m_inner->seek(-static_cast<long long>(m_readEnd - m_read), SeekFromEnumerationTraits::Current);
  }
  m_read = m_readEnd = m_begin;
}

unsigned long long BasicStreamBuffer<unsigned char>::write(const unsigned char* data,
                                                           unsigned long long count) {
  // Checked before the count, so null throws even for zero bytes.
  if (data == nullptr) {
    throwNull("Input data pointer is null", "write");
  }
  dropReadAhead();
  const auto size = static_cast<unsigned long long>(m_end - m_begin);
  const unsigned long long room = static_cast<unsigned long long>(m_end - m_write);
  const unsigned long long first = std::min(room, count);
  std::memcpy(m_write, data, first);
  m_write += first;
  // An exactly full array stays pending until the next call that needs room.
  if (first == count) {
    return count;
  }
  writePending();
  unsigned long long taken = first;
  if (count - taken >= size) {
    // Whole multiples bypass the array. With size 4 and "abc" pending, writing "defghi" sends
    // "abcd", then "efgh" directly, and keeps "i".
    const unsigned long long whole = (count - taken) - (count - taken) % size;
    taken += m_inner->write(data + taken, whole);
    if (taken == count) {
      return count;
    }
  }
  // After a short inner write more than an array may be left; the cap prevents an overrun, and the
  // result is then less than count.
  const unsigned long long rest = std::min(count - taken, size);
  std::memcpy(m_write, data + taken, rest);
  m_write += rest;
  return taken + rest;
}

unsigned long long BasicStreamBuffer<unsigned char>::read(unsigned char* buffer,
                                                          unsigned long long count) {
  if (buffer == nullptr) {
    throwNull("Output data pointer is null", "read");
  }
  writePending();
  const auto size = static_cast<unsigned long long>(m_end - m_begin);
  unsigned long long delivered =
      std::min(count, static_cast<unsigned long long>(m_readEnd - m_read));
  std::memcpy(buffer, m_read, delivered);
  m_read += delivered;
  if (delivered == count) {
    return count;
  }
  m_read = m_readEnd = m_begin;
  // Large reads go straight to the caller's buffer; a short one falls through to one more inner
  // read.
  if (count - delivered >= size) {
    const unsigned long long whole = (count - delivered) - (count - delivered) % size;
    delivered += m_inner->read(buffer + delivered, whole);
    if (delivered == count) {
      return count;
    }
  }
  const unsigned long long got = m_inner->read(m_begin, size);
  m_readEnd = m_begin + got;
  const unsigned long long now = std::min(got, count - delivered);
  std::memcpy(buffer + delivered, m_begin, now);
  m_read = m_begin + now;
  return delivered + now;
}

void BasicStreamBuffer<unsigned char>::flush() {
  writePending();
  m_inner->flush();
}

long long BasicStreamBuffer<unsigned char>::seek(long long offset, SeekFrom from) {
  // A pure query leaves both areas as they are.
  if (offset == 0 && from.get() == SeekFromEnumerationTraits::Current) {
    return m_inner->seek(0, from);
  }
  writePending();
  // With 3 of 4 bytes unread and the inner stream at 4, an offset of 1 becomes -2 and lands on 2.
  if (from.get() == SeekFromEnumerationTraits::Current) {
    // Relative to where the reader stands, not to the end of the read-ahead.
    offset -= static_cast<long long>(m_readEnd - m_read);
  }
  m_read = m_readEnd = m_begin;
  return m_inner->seek(offset, from);
}

void BasicStreamBuffer<unsigned char>::close() { doClose(); }

// Shared by close and the destructor. The m_inner test lets a repeated call pass without writing.
void BasicStreamBuffer<unsigned char>::doClose() {
  if (m_inner && m_write != m_begin) {
    try {
      m_inner->write(m_begin, static_cast<unsigned long long>(m_write - m_begin));
      m_write = m_begin;
    } catch (...) {
      // Nothing may leave a close: the pending bytes are dropped.
    }
  }
  m_read = m_readEnd = m_begin;
  BasicStreamFilter<unsigned char>::close();
}

}  // namespace System::Io
