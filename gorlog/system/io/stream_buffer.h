#pragma once
// System::Io::BasicStreamBuffer: a buffered byte stream over an inner one,
// with one array that serves writing or reading.
//
//   Rc::Pointer<BasicStream<unsigned char>> out =
//       Rc::Heap<BasicStreamBuffer<unsigned char>>::create(file, 1048576);
//
// Writes collect in the array and reach the inner stream a full array at a
// time (larger writes in whole multiples of the array); reads fill the
// array from the inner stream. A position query (seek by 0 from Current)
// reports the inner stream's position, ahead of bytes read ahead and behind
// bytes not yet written.

#include <memory>

#include "system/io/stream_filter.h"

namespace System::Io {

template <class T>
class BasicStreamBuffer;

template <>
class BasicStreamBuffer<unsigned char> : public BasicStreamFilter<unsigned char> {
 public:
  // Throws as the filter does, and Lang::OutOfRangeException for size 0.
  BasicStreamBuffer(const Inner& inner, unsigned long long size);
  ~BasicStreamBuffer() override;

  unsigned long long read(unsigned char* buffer, unsigned long long count) override;
  unsigned long long write(const unsigned char* data, unsigned long long count) override;
  long long seek(long long offset, SeekFrom from) override;
  void flush() override;
  // Writes what is pending (dropped when that fails), then closes the inner
  // stream. Never throws.
  void close() override;
  void doClose();

 private:
  // Hands the write area to the inner stream; returns with it empty.
  void writePending();
  // Forgets bytes read ahead, moving the inner stream back over them.
  void dropReadAhead();

  std::unique_ptr<unsigned char[]> m_array;
  unsigned char* m_begin;
  unsigned char* m_end;
  unsigned char* m_write;
  unsigned char* m_read;
  unsigned char* m_readEnd;
};

}  // namespace System::Io
