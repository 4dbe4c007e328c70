#pragma once

// Untyped pointer wrappers used as the byte base of bit-addressed memory.
// A VoidPtr may be written through; a const_VoidPtr only read. Both convert
// from any object pointer, so callers pass buffers of any element type.

#include <cstddef>

namespace Lang {

class VoidPtr {
 public:
  VoidPtr() = default;
  VoidPtr(std::nullptr_t) {}
  VoidPtr(void* p) : m_ptr(p) {}

  // The wrapped pointer, as raw bytes or untyped.
  unsigned char* bytes() const { return static_cast<unsigned char*>(m_ptr); }
  void* get() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  void* m_ptr = nullptr;
};

class const_VoidPtr {  // NOLINT(readability-identifier-naming): fixed name
 public:
  const_VoidPtr() = default;
  const_VoidPtr(std::nullptr_t) {}
  const_VoidPtr(const void* p) : m_ptr(p) {}
  const_VoidPtr(const VoidPtr& p) : m_ptr(p.get()) {}

  const unsigned char* bytes() const { return static_cast<const unsigned char*>(m_ptr); }
  const void* get() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  const void* m_ptr = nullptr;
};

}  // namespace Lang
