#pragma once
// The bytes a file sink gathers before it writes them out: one block of
// memory that rows are made in, in place, and that is never zero-filled.
//
//   WriteBuffer buffer;
//   buffer.reserve(4096);
//   std::memcpy(buffer.tail(), "row\n", 4);   // at most buffer.room() bytes
//   buffer.grow(4);                           // now part of the content
//   write(fd, buffer.data(), buffer.size());
//   buffer.clear();

#include <cstddef>
#include <cstring>
#include <memory>

namespace Gorlog {

class WriteBuffer {
 public:
  const char* data() const { return m_bytes.get(); }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::size_t capacity() const { return m_capacity; }
  void clear() { m_size = 0; }
  // Keeps the first size bytes (never more than there are).
  void resize(std::size_t size) {
    if (size < m_size) m_size = size;
  }
  // Room for at least capacity bytes in all; the content stays.
  void reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_size != 0) std::memcpy(bytes.get(), m_bytes.get(), m_size);
    m_bytes = std::move(bytes);
    m_capacity = capacity;
  }
  // Gives the memory back; the content is gone.
  void release() {
    m_bytes.reset();
    m_capacity = m_size = 0;
  }
  // Where the free bytes past the content begin, and how many there are.
  char* tail() { return m_bytes.get() + m_size; }
  std::size_t room() const { return m_capacity - m_size; }
  // Makes the next size bytes written at tail() part of the content.
  void grow(std::size_t size) { m_size += size; }
  void append(const char* data, std::size_t size) {
    if (room() < size) reserve(m_size + size);
    if (size != 0) std::memcpy(tail(), data, size);
    m_size += size;
  }

 private:
  std::unique_ptr<char[]> m_bytes;
  std::size_t m_capacity = 0;
  std::size_t m_size = 0;
};

}  // namespace Gorlog
