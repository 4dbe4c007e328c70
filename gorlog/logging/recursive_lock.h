#pragma once
// The recursive lock of the engine's objects on the way of every record
// (loggers, the router, sinks and their queues): the owner may take it
// again, and does so for the cost of a comparison; a first taking costs one
// compare-and-swap, and its release one exchange, while nobody waits. Works
// with std::lock_guard and std::unique_lock:
//
//   RecursiveLock lock;
//   std::lock_guard<RecursiveLock> hold(lock);
//   std::lock_guard<RecursiveLock> again(lock);   // same thread: no wait

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace Gorlog {

// A plain lock of one word: 0 free, 1 held, 2 held with threads (perhaps)
// waiting. Taking and releasing it while nobody waits is one locked
// instruction each and no call; a thread that finds it held sleeps in the
// kernel until the holder lets go.
class WordLock {
 public:
  constexpr WordLock() = default;
  WordLock(const WordLock&) = delete;
  WordLock& operator=(const WordLock&) = delete;

  void lock() {
    int expected = FREE;
    if (m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      return;
    }
    lockContended(expected);
  }
  bool try_lock() {
    int expected = FREE;
    return m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                           std::memory_order_relaxed);
  }
  void unlock() {
    if (m_state.exchange(FREE, std::memory_order_release) == WAITED) m_state.notify_one();
  }

 private:
  enum : int { FREE = 0, HELD = 1, WAITED = 2 };
  // Looks before sleeping: a few microseconds, more than a record holds
  // the record lock and less than a sleep and a wake-up cost.
  static constexpr int SPINS = 200;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // The lock was not free: from now on its holder is told that someone
  // waits, and this thread sleeps until it can take it so.
  __attribute__((noinline)) void lockContended(int seen) {
    // A record holds it for a fraction of a microsecond: a short look
    // costs less than a sleep and a wake-up. Taken so while others sleep,
    // it stays marked: the sleeper woken marks it again.
    for (int spin = 0; spin < SPINS; ++spin) {
      pause();
      seen = m_state.load(std::memory_order_relaxed);
      if (seen == FREE && m_state.compare_exchange_weak(seen, HELD, std::memory_order_acquire,
                                                        std::memory_order_relaxed)) {
        return;
      }
    }
    if (seen != WAITED) seen = m_state.exchange(WAITED, std::memory_order_acquire);
    while (seen != FREE) {
      m_state.wait(WAITED, std::memory_order_relaxed);
      seen = m_state.exchange(WAITED, std::memory_order_acquire);
    }
  }

  std::atomic<int> m_state{FREE};
};

class RecursiveLock {
 public:
  constexpr RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock() {
    const std::uintptr_t self = threadIdentity();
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
  // lock() for a thread that most likely does not hold it yet: the lock's
  // line is taken once, for the swap, rather than read for the owner test
  // first and taken again for the swap. Answers whether it was free
  // (false: held by another thread, or by this one).
  bool lockFirst() {
    if (m_mutex.try_lock()) {
      m_owner.store(threadIdentity(), std::memory_order_relaxed);
      m_depth = 1;
      return true;
    }
    lock();
    return false;
  }
  bool try_lock() {
    const std::uintptr_t self = threadIdentity();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (!m_mutex.try_lock()) return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
  }
  // Whether the calling thread holds it.
  bool isHeldByThisThread() const {
    return m_owner.load(std::memory_order_relaxed) == threadIdentity();
  }
  // By the owner alone, once per lock().
  void unlock() {
    if (--m_depth != 0) return;
    m_owner.store(0, std::memory_order_relaxed);
    m_mutex.unlock();
  }

 private:
  // A number no other running thread has, never 0: the thread's own
  // control block, read from its register where the compiler can (no
  // call, and a record takes this lock several times).
  static std::uintptr_t threadIdentity() {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__aarch64__))
    return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<std::uintptr_t>(pthread_self());
#endif
  }

  WordLock m_mutex;
  std::atomic<std::uintptr_t> m_owner{0};
  unsigned long m_depth = 0;
};

// The one lock of every record's way from a logger through the router (the
// loggers' rules, numbers and caches, the router's rules and its answers
// per logger): a record takes it once, and the steps after the first take
// it again for a comparison. Sinks and their queues keep locks of their
// own, taken inside it.
constinit inline RecursiveLock g_recordLock;

}  // namespace Gorlog
