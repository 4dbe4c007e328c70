#pragma once
// The foundation's recursive mutex: the owner may lock it again and unlocks
// it as often. Works with std::lock_guard and std::unique_lock:
//
//   System::Threading::Mutex mutex;
//   std::lock_guard<System::Threading::Mutex> hold(mutex);

#include <pthread.h>

namespace System::Threading {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the calling thread owns the mutex. Throws Lang::Exception
  // "Could not lock mutex" when the system refuses.
  void lock();
  // Gives up one level of ownership. Throws Lang::Exception "Error unlocking
  // mutex" when the caller does not own it.
  void unlock();
  // Takes the mutex when that needs no waiting (the owner always can);
  // false otherwise. Never throws.
  bool tryLock() noexcept;
  // The name std::unique_lock looks for.
  bool try_lock() noexcept { return tryLock(); }

 private:
  pthread_mutex_t* m_mutex;
};

}  // namespace System::Threading
