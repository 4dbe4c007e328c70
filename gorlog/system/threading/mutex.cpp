/*
 * Wraps a heap-allocated recursive pthread mutex that lives as long as its Mutex object. Blocking
 * lock and unlock turn any error code into a Lang::Exception naming the operation, whereas tryLock
 * reports every failure as false.
 */
#include "system/threading/mutex.h"

#include <new>

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/system/threading/mutex.cpp"

namespace System::Threading {

namespace {
using String = Lang::Exception::String;
}

Mutex::Mutex() : m_mutex(new pthread_mutex_t) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, and error-checking by nature: unlocking a mutex one does not
  // own fails instead of corrupting it.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int result = pthread_mutex_init(m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) {
    // The destructor does not run when a constructor throws, so the allocation has to be released
    // here.
    delete m_mutex;
    m_mutex = nullptr;
    throw std::bad_alloc();
  }
}

Mutex::~Mutex() {
  if (m_mutex != nullptr) {
    pthread_mutex_destroy(m_mutex);
    delete m_mutex;
  }
}

void Mutex::lock() {
  if (pthread_mutex_lock(m_mutex) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "lock",
               Lang::Exception(String("Could not lock mutex"), Lang::Exception::defaultLocation()));
  }
}

void Mutex::unlock() {
  if (pthread_mutex_unlock(m_mutex) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "unlock",
               Lang::Exception(String("Error unlocking mutex"), Lang::Exception::defaultLocation()));
  }
}

// A busy mutex and any other error both give false. Each true adds a level that needs its own
// unlock.
bool Mutex::tryLock() noexcept { return pthread_mutex_trylock(m_mutex) == 0; }

}  // namespace System::Threading
