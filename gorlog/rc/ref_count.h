#pragma once
// Intrusive reference counting.
//
//   class Sink : public Rc::IRefCount { public: virtual ~Sink(); ... };
//   Rc::Pointer<Sink> sink = Rc::Heap<FileSink>::create(path);  // count 1
//   Rc::Pointer<Sink> other = sink;                             // count 2
//
// Rc::Heap<T> adds the atomic count to T and deletes the object with the last
// release; Rc::Local<T> switches counting off for objects of automatic or
// static storage; Rc::Pointer<T> owns one reference.

#include <atomic>
#include <exception>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Rc {

// The counting interface. Classes deleted through the counting declare
// their own virtual destructor.
class IRefCount {
 public:
  virtual long long addRef() const = 0;
  virtual long long getRef() const = 0;
  virtual long long release() const = 0;

 protected:
  ~IRefCount() = default;
};

// Counting with set-up and tear-down hooks; the last release calls
// finalize() before the object is deleted.
class IRefCountEx : public IRefCount {
 public:
  virtual void initialize() = 0;
  virtual void finalize() = 0;

 protected:
  ~IRefCountEx() = default;
};

template <class T>
class Pointer;

namespace Private {

[[noreturn]] void throwNullPointer(const std::type_info& type);

// Holds the creation reference of a new Rc::Heap<T> until it is converted
// into an Rc::Pointer; a proxy dropped unconverted deletes the object.
template <class H>
class PtrProxy {
 public:
  explicit PtrProxy(H* object) noexcept : m_object(object) {}
  PtrProxy(PtrProxy&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  PtrProxy(const PtrProxy&) = delete;
  PtrProxy& operator=(const PtrProxy&) = delete;
  ~PtrProxy() {
    if (m_object != nullptr) {
      m_object->release();
    }
  }

  H* get() const noexcept { return m_object; }

 private:
  H* m_object;
};

}  // namespace Private

// A T on the heap with an atomic reference count that starts at 1.
template <class T>
class Heap final : public T {
 public:
  template <class... Args>
  explicit Heap(Args&&... args) : T(std::forward<Args>(args)...) {}

  // A new object, held by the returned proxy with its count of 1.
  template <class... Args>
  static Private::PtrProxy<Heap> create(Args&&... args) {
    return Private::PtrProxy<Heap>(new Heap(std::forward<Args>(args)...));
  }

  long long addRef() const override { return m_count.fetch_add(1) + 1; }
  long long getRef() const override { return m_count.load(); }

  // Drops one reference; the last one deletes the object. A reference taken
  // and dropped while the object is being taken down (for example by its
  // own destructor) never deletes it a second time.
  long long release() const override {
    const long long n = m_count.fetch_sub(1) - 1;
    if (n != 0) {
      return n;
    }
    m_count.fetch_add(1);
    if constexpr (std::is_base_of_v<IRefCountEx, T>) {
      try {
        const_cast<Heap*>(this)->finalize();
      } catch (...) {
        // A failing tear-down hook must not keep the object alive.
      }
    }
    if (m_count.load() == 1) {
      delete this;
    } else {
      m_count.fetch_sub(1);
    }
    return n;
  }

 private:
  mutable std::atomic<long long> m_count{1};
};

// A T whose counting does nothing (-1 from every operation). Deleting one
// through a virtual destructor runs T's destructor and frees no storage.
template <class T>
class Local final : public T {
 public:
  template <class... Args>
  explicit Local(Args&&... args) : T(std::forward<Args>(args)...) {}

  long long addRef() const override { return -1; }
  long long getRef() const override { return -1; }
  long long release() const override { return -1; }

  static void operator delete(void*) noexcept {}
};

// Owns one reference to a counted object, or nothing.
template <class T>
class Pointer {
 public:
  Pointer() noexcept = default;
  // Takes a new reference to the object.
  explicit Pointer(T* object) { set(object); }
  Pointer(const Pointer& other) { set(other.m_object); }
  Pointer(Pointer&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Pointer(const Pointer<U>& other) {
    set(other.get());
  }
  // From a new object's proxy: the pointer adds its own reference and the
  // proxy drops the creation reference when it goes.
  template <class H>
    requires std::is_convertible_v<H*, T*>
  Pointer(const Private::PtrProxy<H>& proxy) {
    set(proxy.get());
  }
  ~Pointer() {
    if (m_object != nullptr) {
      m_object->release();
    }
  }

  Pointer& operator=(const Pointer& other) { return set(other.m_object); }
  Pointer& operator=(Pointer&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
      if (old != nullptr) {
        old->release();
      }
    }
    return *this;
  }

  // Points to the object: the new reference is added before the old one is
  // released; the object already held changes nothing.
  Pointer& set(T* object) {
    if (object == m_object) {
      return *this;
    }
    if (object != nullptr) {
      object->addRef();
    }
    T* old = m_object;
    m_object = object;
    if (old != nullptr) {
      old->release();
    }
    return *this;
  }

  // The object; throws Lang::NullPointerException when empty.
  T* operator->() const {
    if (m_object == nullptr) {
      Private::throwNullPointer(typeid(T));
    }
    return m_object;
  }
  T& operator*() const { return *operator->(); }

  T* get() const noexcept { return m_object; }
  explicit operator bool() const noexcept { return m_object != nullptr; }

  template <class U>
  bool operator==(const Pointer<U>& other) const noexcept {
    return m_object == other.get();
  }
  bool operator==(std::nullptr_t) const noexcept { return m_object == nullptr; }

 private:
  T* m_object = nullptr;
};

// Whether object is a T itself, counted (Heap) or not (Local), and not of
// a class made from T.
template <class T, class U>
bool isExactly(const U& object) {
  const std::type_info& type = typeid(object);
  return type == typeid(Heap<T>) || type == typeid(Local<T>);
}

}  // namespace Rc
