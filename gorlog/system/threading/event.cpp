/*
 * Implements events as heap records, each pairing a condition variable and mutex with a flag and a
 * signal counter, and passes them around as opaque handles. Signalling sets the flag and raises
 * the counter under the mutex, then wakes the waiters. A wait first tries the flag, and otherwise
 * blocks until the counter moves or a monotonic deadline passes. Event owns one handle from
 * construction to destruction, so no thread may still be using it when it is destroyed.
 */
#include "system/threading/event.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <new>

namespace System::Threading {

namespace {

// The mutex guards isSignaled and signals; manualReset stays as createEvent set it.
struct EventRecord {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  bool isSignaled;
  bool manualReset;
  // Counts signals, so a waiter tells a real wake-up from a spurious one.
  unsigned long long signals;
};

EventRecord* recordOf(void* handle) { return static_cast<EventRecord*>(handle); }

// The monotonic clock's reading plus the limit (a negative limit counts as
// 0). False when that lies beyond what a timespec holds: no limit then.
bool monotonicDeadline(const Time::Span& limit, timespec& deadline) noexcept {
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  long long ticks = limit.toTicks();
  if (ticks < 0) {
    ticks = 0;  // already passed
  }
  const long long seconds = ticks / Time::Span::TICKS_PER_SECOND;
  // The bound is tested by subtraction, so the addition below cannot overflow. On false the caller
  // waits without limit.
  if (seconds > LLONG_MAX / 2 - deadline.tv_sec) {
    return false;
  }
  deadline.tv_sec += seconds;
  // One tick is 100 ns. With 0.9 s left over and a clock at 0.3 s past the second, the sum is
  // 1200000000 ns, which the carry turns into one more second and 200000000 ns.
  deadline.tv_nsec += (ticks % Time::Span::TICKS_PER_SECOND) * 100;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  return true;
}

}  // namespace

void* GlobalEventPool::createEvent(bool manualReset, bool initialState) {
  auto* record = new EventRecord{};
  record->isSignaled = initialState;
  record->manualReset = manualReset;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Timed waits must read the same clock that monotonicDeadline uses, or the absolute deadline
  // would mean nothing to them.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  const int condition = pthread_cond_init(&record->condition, &attributes);
  pthread_condattr_destroy(&attributes);
  if (condition != 0) {
    delete record;
    throw std::bad_alloc();
  }
  if (pthread_mutex_init(&record->mutex, nullptr) != 0) {
    pthread_cond_destroy(&record->condition);
    delete record;
    throw std::bad_alloc();
  }
  return record;
}

bool GlobalEventPool::closeEvent(void* handle) {
  if (handle != nullptr) {
    EventRecord* record = recordOf(handle);
    pthread_cond_destroy(&record->condition);
    pthread_mutex_destroy(&record->mutex);
    delete record;
  }
  return true;
}

void GlobalEventPool::setEvent(void* handle) {
  EventRecord* record = recordOf(handle);
  pthread_mutex_lock(&record->mutex);
  record->isSignaled = true;
  ++record->signals;
  // Wakes all waiters, since each must compare the counter with its own snapshot.
  pthread_cond_broadcast(&record->condition);
  pthread_mutex_unlock(&record->mutex);
}

void GlobalEventPool::resetEvent(void* handle) {
  EventRecord* record = recordOf(handle);
  pthread_mutex_lock(&record->mutex);
  record->isSignaled = false;
  pthread_mutex_unlock(&record->mutex);
}

int GlobalEventPool::waitForSingleObject(void* handle, const Time::Span& limit) {
  EventRecord* record = recordOf(handle);
  pthread_mutex_lock(&record->mutex);
  if (record->isSignaled) {
    if (!record->manualReset) {
      record->isSignaled = false;
    }
    pthread_mutex_unlock(&record->mutex);
    return 0;
  }
  // Taken under the mutex, before blocking. Waiting on the flag instead would strand waiters: with
  // automatic reset the first one awake clears it, and the others would go back to sleep.
  const unsigned long long seen = record->signals;
  timespec deadline{};
  const bool limited = !limit.isNull() && monotonicDeadline(limit, deadline);
  int result = 0;
  while (record->signals == seen) {
    result = limited ? pthread_cond_timedwait(&record->condition, &record->mutex, &deadline)
                     : pthread_cond_wait(&record->condition, &record->mutex);
    if (result != 0) {
      // A signal that raced with the time limit still counts.
      if (record->signals != seen) {
        result = 0;
      }
      break;
    }
  }
  // Only a successful wait consumes the flag; clearing it again after another waiter did is
  // harmless because the mutex is still held.
  if (result == 0 && !record->manualReset) {
    record->isSignaled = false;
  }
  pthread_mutex_unlock(&record->mutex);
  return result;
}

Event::Event(bool manualReset, bool initialState)
    : m_handle(GlobalEventPool::createEvent(manualReset, initialState)) {}

Event::~Event() {
  try {
    GlobalEventPool::closeEvent(m_handle);
  } catch (...) {
  }
}

void Event::signal() { GlobalEventPool::setEvent(m_handle); }

void Event::reset() { GlobalEventPool::resetEvent(m_handle); }

}  // namespace System::Threading
