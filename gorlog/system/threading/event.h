#pragma once
// Events: flags that threads signal and wait for, with manual or automatic
// reset and an optional time limit.
//
//   System::Threading::Event wake(false, false);   // automatic reset, clear
//   // worker:  GlobalEventPool::waitForSingleObject(wake.getHandle(), limit)
//   // owner:   wake.signal();
//
// A wait returns 0 when the event was signalled before or during it,
// ETIMEDOUT when the limit passed first. Limits are measured on a monotonic
// clock, so a change of the wall clock neither stretches nor cuts them; the
// null span waits without limit. A signal wakes every thread waiting at that
// moment, also for an automatic-reset event, whose flag the first of them
// clears; a signal given while nobody waits stays until a wait consumes it
// (automatic reset) or until reset() (manual reset).

#include "system/time/span.h"

namespace System::Threading {

class GlobalEventPool {
 public:
  // A new event; its handle is never null.
  static void* createEvent(bool manualReset, bool initialState);
  // Frees the event; a null handle is ignored. Always true.
  static bool closeEvent(void* handle);
  static void setEvent(void* handle);
  static void resetEvent(void* handle);
  // 0 when signalled, ETIMEDOUT when the limit passed, another error number
  // when the wait failed.
  static int waitForSingleObject(void* handle, const Time::Span& limit);
};

class Event {
 public:
  Event(bool manualReset, bool initialState);
  virtual ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void* getHandle() const noexcept { return m_handle; }
  void signal();
  void reset();

 private:
  void* m_handle;
};

}  // namespace System::Threading
