#pragma once
// The recursive lock of the engine's objects on the way of every record
// (loggers, the router, sinks and their queues): the owner may take it
// again, and does so for the cost of a comparison; a first taking costs one
// uncontended std::mutex. Works with std::lock_guard and std::unique_lock:
//
//   RecursiveLock lock;
//   std::lock_guard<RecursiveLock> hold(lock);
//   std::lock_guard<RecursiveLock> again(lock);   // same thread: no wait

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace Gorlog {

class RecursiveLock {
 public:
  constexpr RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock() {
    const pthread_t self = pthread_self();
    // Only the owner stores its own id here: no other thread ever reads
    // its own id while it does not own the lock.
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return;
    }
    m_mutex.lock();
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
  }
  bool try_lock() {
    const pthread_t self = pthread_self();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (!m_mutex.try_lock()) return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
  }
  // By the owner alone, once per lock().
  void unlock() {
    if (--m_depth != 0) return;
    m_owner.store(pthread_t{}, std::memory_order_relaxed);
    m_mutex.unlock();
  }

 private:
  std::mutex m_mutex;
  std::atomic<pthread_t> m_owner{};
  unsigned long m_depth = 0;
};

// The one lock of every record's way from a logger through the router (the
// loggers' rules, numbers and caches, the router's rules and its answers
// per logger): a record takes it once, and the steps after the first take
// it again for a comparison. Sinks and their queues keep locks of their
// own, taken inside it.
constinit inline RecursiveLock g_recordLock;

}  // namespace Gorlog
