#pragma once
// A shared owning pointer for objects whose class is not counted itself
// (threads, queues, compiled expressions, ...). The object lives in a counted
// item; the last copy deletes it.
//
//   Mem::SharedPointer<Worker> worker(new Worker);
//   Mem::SharedPointer<Worker> copy = worker;  // shares the item

#include <typeinfo>

#include "rc/ref_count.h"

namespace Mem {

namespace Private {
[[noreturn]] void throwNullArrow(const std::type_info& type);
[[noreturn]] void throwNullStar(const std::type_info& type);
}  // namespace Private

template <class T>
class SharedPointer {
 public:
  // Owns the shared object and deletes it with the last reference.
  class SharedItem : public Rc::IRefCount {
   public:
    explicit SharedItem(T* object) noexcept : m_object(object) {}
    SharedItem(const SharedItem&) = delete;
    SharedItem& operator=(const SharedItem&) = delete;
    virtual ~SharedItem() { delete m_object; }

    T* object() const noexcept { return m_object; }

   private:
    T* m_object;
  };

  SharedPointer() noexcept = default;
  // Takes ownership of a new object.
  SharedPointer(T* object) { take(object); }
  SharedPointer(const SharedPointer& other) = default;
  SharedPointer(SharedPointer&& other) noexcept = default;
  SharedPointer& operator=(const SharedPointer& other) = default;
  SharedPointer& operator=(SharedPointer&& other) noexcept = default;
  SharedPointer& operator=(T* object) {
    take(object);
    return *this;
  }
  ~SharedPointer() = default;

  // The object; throws Lang::NullPointerException (for T) when empty.
  T* operator->() const {
    if (!m_item) {
      Private::throwNullArrow(typeid(T));
    }
    return m_item.get()->object();
  }
  T& operator*() const {
    if (!m_item) {
      Private::throwNullStar(typeid(T));
    }
    return *m_item.get()->object();
  }

  T* get() const noexcept { return m_item ? m_item.get()->object() : nullptr; }
  explicit operator bool() const noexcept { return static_cast<bool>(m_item); }
  // References to the shared item (0 when empty).
  long long useCount() const noexcept { return m_item ? m_item.get()->getRef() : 0; }

 private:
  void take(T* object) {
    if (m_item && m_item.get()->object() == object) {
      return;
    }
    if (object == nullptr) {
      m_item.set(nullptr);
      return;
    }
    Rc::Heap<SharedItem>* item;
    try {
      item = new Rc::Heap<SharedItem>(object);
    } catch (...) {
      delete object;
      throw;
    }
    m_item.set(item);
    item->release();  // the creation reference
  }

  Rc::Pointer<SharedItem> m_item;
};

}  // namespace Mem
