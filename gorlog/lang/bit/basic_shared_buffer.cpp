/*
 * Gives each non-empty buffer its own malloc block, copied from the source or zero-filled when the
 * source is null, and frees it on destruction.
 */
#include "lang/bit/basic_shared_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Lang::Containers {

template <class T>
BasicSharedBuffer<T>::BasicSharedBuffer(const T* elements, std::uint64_t count)
    : m_size(count), m_capacity(count), m_owned(1) {
  // m_data stays null although m_owned is 1; free accepts null.
  if (count == 0) return;
  m_data = static_cast<T*>(std::malloc(count * sizeof(T)));
  if (m_data == nullptr) throw std::bad_alloc();
  if (elements != nullptr)
    std::memcpy(m_data, elements, count * sizeof(T));
  else
    std::memset(m_data, 0, count * sizeof(T));
}

template <class T>
BasicSharedBuffer<T>::~BasicSharedBuffer() {
  if (m_owned) std::free(m_data);
}

template class BasicSharedBuffer<unsigned char>;

}  // namespace Lang::Containers
