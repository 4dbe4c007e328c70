#pragma once
// Mem::CheckedPointer<T>: a plain, non-owning pointer whose dereference
// throws instead of crashing when it is null.
//
//   Mem::CheckedPointer<Xml::NodeFactory> factory;   // null
//   factory->createNode(name);                       // Lang::NullPointerException

#include <typeinfo>

#include "mem/shared_pointer.h"

namespace Mem {

template <class T>
class CheckedPointer {
 public:
  CheckedPointer() noexcept = default;
  CheckedPointer(T* object) noexcept : m_object(object) {}

  // The object; throws Lang::NullPointerException (for T*) when null.
  T* operator->() const {
    if (m_object == nullptr) {
      Private::throwNullArrow(typeid(T*));
    }
    return m_object;
  }
  T& operator*() const {
    if (m_object == nullptr) {
      Private::throwNullStar(typeid(T*));
    }
    return *m_object;
  }

  T* get() const noexcept { return m_object; }
  explicit operator bool() const noexcept { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

}  // namespace Mem
