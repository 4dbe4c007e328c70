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

// Tells the processor that the thread spins on a look.
inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A plain lock of one word: 0 free, 1 held, 2 held with threads (perhaps)
// waiting. Taking and releasing it while nobody waits is one locked
// instruction each and no call; a thread that finds it held sleeps in the
// kernel until the holder lets go.
class WordLock {
 public:
  constexpr WordLock() = default;
  WordLock(const WordLock&) = delete;
  WordLock& operator=(const WordLock&) = delete;

  // Every taking is sequentially consistent (on x86 the same instruction
  // as an acquiring one): the record lock's taker and a shared routing
  // each store, then look at the other's word (routing_scope.h).
  void lock() {
    int expected = FREE;
    if (m_state.compare_exchange_strong(expected, HELD, std::memory_order_seq_cst,
                                        std::memory_order_relaxed)) {
      return;
    }
    lockContended(expected);
  }
  bool try_lock() {
    int expected = FREE;
    return m_state.compare_exchange_strong(expected, HELD, std::memory_order_seq_cst,
                                           std::memory_order_relaxed);
  }
  // Whether nobody holds it, as a sequentially consistent look.
  bool isFree() const { return m_state.load(std::memory_order_seq_cst) == FREE; }
  void unlock() {
    if (m_state.exchange(FREE, std::memory_order_release) == WAITED) m_state.notify_one();
  }

  // Looks before sleeping: a few microseconds, more than a record holds
  // the record lock and less than a sleep and a wake-up cost.
  static constexpr int SPINS = 200;

 private:
  enum : int { FREE = 0, HELD = 1, WAITED = 2 };

  // The lock was not free: from now on its holder is told that someone
  // waits, and this thread sleeps until it can take it so.
  __attribute__((noinline)) void lockContended(int seen) {
    // A record holds it for a fraction of a microsecond: a short look
    // costs less than a sleep and a wake-up. Taken so while others sleep,
    // it stays marked: the sleeper woken marks it again.
    for (int spin = 0; spin < SPINS; ++spin) {
      cpuPause();
      seen = m_state.load(std::memory_order_relaxed);
      if (seen == FREE && m_state.compare_exchange_weak(seen, HELD, std::memory_order_seq_cst,
                                                        std::memory_order_relaxed)) {
        return;
      }
    }
    if (seen != WAITED) seen = m_state.exchange(WAITED, std::memory_order_seq_cst);
    while (seen != FREE) {
      m_state.wait(WAITED, std::memory_order_relaxed);
      seen = m_state.exchange(WAITED, std::memory_order_seq_cst);
    }
  }

  std::atomic<int> m_state{FREE};
};

// What a lock does once a thread has taken it from nobody, and whether
// that waited for nobody: nothing for most locks.
struct NoGate {
  static bool afterTake() { return true; }
};

template <class Gate>
class BasicRecursiveLock {
 public:
  constexpr BasicRecursiveLock() = default;
  BasicRecursiveLock(const BasicRecursiveLock&) = delete;
  BasicRecursiveLock& operator=(const BasicRecursiveLock&) = delete;

  void lock() {
    const std::uintptr_t self = threadIdentity();
    // Only the owner stores its own id here: no other thread ever reads
    // its own id while it does not own the lock.
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return;
    }
    m_mutex.lock();
    taken(self);
  }
  // lock() for a thread that most likely does not hold it yet: the lock's
  // line is taken once, for the swap, rather than read for the owner test
  // first and taken again for the swap. Answers whether it was free and
  // taken without a wait (false: held by another thread, or the gate
  // waited). Taken again by its holder, it waited for nobody: true.
  bool lockFirst() {
    if (m_mutex.try_lock()) return taken(threadIdentity());
    if (m_owner.load(std::memory_order_relaxed) == threadIdentity()) {
      ++m_depth;
      return true;
    }
    m_mutex.lock();
    taken(threadIdentity());
    return false;
  }
  bool try_lock() {
    const std::uintptr_t self = threadIdentity();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (!m_mutex.try_lock()) return false;
    taken(self);
    return true;
  }
  // Whether the calling thread holds it.
  bool isHeldByThisThread() const {
    return m_owner.load(std::memory_order_relaxed) == threadIdentity();
  }
  // Whether no thread holds it (sequentially consistent).
  bool isFree() const { return m_mutex.isFree(); }
  // By the owner alone, once per lock().
  void unlock() {
    if (--m_depth != 0) return;
    m_owner.store(0, std::memory_order_relaxed);
    m_mutex.unlock();
  }

 private:
  bool taken(std::uintptr_t self) {
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return Gate::afterTake();
  }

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

using RecursiveLock = BasicRecursiveLock<NoGate>;

// The record lock's taker waits for the routings that run beside one
// another without it (SharedRouting, routing_scope.h) to end; none begins
// while it is held.
struct SharedRoutingGate {
  static bool afterTake();
};
using RecordLock = BasicRecursiveLock<SharedRoutingGate>;

// The one lock of every record's way from a logger through the router (the
// loggers' rules, numbers and caches, the router's rules and its answers
// per logger): a record takes it once, and the steps after the first take
// it again for a comparison. Sinks and their queues keep locks of their
// own, taken inside it. While threads log at once, a record that changes
// nothing it guards is routed without it, beside the others (SharedRouting,
// routing_scope.h); every taker waits for those to end, and the type
// (RecordLock) lets no code take it without that wait.
constinit inline RecordLock g_recordLock;

}  // namespace Gorlog
