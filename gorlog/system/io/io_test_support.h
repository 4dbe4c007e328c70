#pragma once
// An in-memory stream of T units that records the size of every read and
// write, counts flushes and closes, and can be told to fail its writes.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/io/stream.h"

namespace SystemTest {

template <class T>
class MemoryStream : public System::Io::BasicStream<T> {
 public:
  std::basic_string<T> data;
  std::size_t position = 0;
  std::vector<unsigned long long> writes;
  std::vector<unsigned long long> reads;
  int flushes = 0;
  int closes = 0;
  bool failWrites = false;

  // The contents as chars, for comparing with text.
  std::string text() const { return std::string(data.begin(), data.end()); }

  void close() override { ++closes; }
  unsigned long long read(T* buffer, unsigned long long count) override {
    reads.push_back(count);
    const auto n = std::min<unsigned long long>(count, data.size() - position);
    data.copy(buffer, n, position);
    position += n;
    return n;
  }
  unsigned long long write(const T* units, unsigned long long count) override {
    if (failWrites) {
      throw std::runtime_error("disk full");
    }
    writes.push_back(count);
    data.replace(position, count, units, count);
    position += count;
    return count;
  }
  long long seek(long long offset, System::Io::SeekFrom from) override {
    using Origin = System::Io::SeekFromEnumerationTraits;
    const long long base = from.get() == Origin::Begin     ? 0
                           : from.get() == Origin::Current ? static_cast<long long>(position)
                                                           : static_cast<long long>(data.size());
    position = static_cast<std::size_t>(base + offset);
    return static_cast<long long>(position);
  }
  void flush() override { ++flushes; }
  void setSize(unsigned long long) override {}
};

}  // namespace SystemTest
