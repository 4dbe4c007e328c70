#pragma once

// Lang::Containers::BasicSharedBuffer<unsigned char>: a reference-counted
// byte block in which binary record data travels between the parts of the
// logging engine.
//
//   Rc::Pointer<Lang::Containers::BasicSharedBuffer<unsigned char>> record =
//       Rc::Heap<Lang::Containers::BasicSharedBuffer<unsigned char>>::create(bytes, n);

#include <cstdint>

#include "rc/ref_count.h"

namespace Lang::Containers {

template <class T>
class BasicSharedBuffer : public Rc::IRefCountEx {
 public:
  // An empty buffer that owns nothing.
  BasicSharedBuffer() = default;
  // An owned copy of `count` elements; size and capacity are both `count`.
  BasicSharedBuffer(const T* elements, std::uint64_t count);
  BasicSharedBuffer(const BasicSharedBuffer&) = delete;
  BasicSharedBuffer& operator=(const BasicSharedBuffer&) = delete;

  // Hooks of the counting; nothing to set up or take down.
  void initialize() override {}
  void finalize() override {}

  // Frees the block when owned.
  virtual ~BasicSharedBuffer();

  T* getData() const { return m_data; }
  std::uint64_t getSize() const { return m_size; }
  std::uint64_t getCapacity() const { return m_capacity; }
  bool isOwned() const { return m_owned != 0; }

 private:
  T* m_data = nullptr;
  std::uint64_t m_size = 0;
  std::uint64_t m_capacity = 0;
  unsigned char m_owned = 0;
};

extern template class BasicSharedBuffer<unsigned char>;

}  // namespace Lang::Containers
