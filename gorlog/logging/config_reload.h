#pragma once
// The reload thread's work: the manager searches the configuration folder
// for a newer "*.config" file at once and then every CONFIG_RELOAD_INTERVAL
// until it is asked to stop.
//
//   Mem::SharedPointer<ReloadWork> work(new ReloadWork);
//   Mem::SharedPointer<Thread> thread(new Thread(work.get()));
//   thread->start();                  // searches now, then every 15 s
//   thread->stop();                   // ends the wait at once
//   thread->waitForStop(Span::null());

#include "system/threading/event.h"
#include "system/threading/thread.h"
#include "system/time/span.h"

namespace Gorlog {

class ReloadWork : public System::Threading::Thread::Work {
 public:
  ReloadWork();
  ~ReloadWork() override;

  // GorlogManager::configReload(), then a wait for stopEvent of at most
  // the reload interval, until a stop is asked.
  void onRun() override;
  // Signals stopEvent.
  void onStop() override;

  // Automatic reset; ends the wait between two searches.
  System::Threading::Event stopEvent{false, false};
};

namespace Private {

// The wait between two searches: CONFIG_RELOAD_INTERVAL unless a test has
// lowered it.
System::Time::Span configReloadInterval();

// Test seam: lowers the reload interval while it lives.
class ReloadIntervalOverride {
 public:
  explicit ReloadIntervalOverride(const System::Time::Span& interval);
  ~ReloadIntervalOverride();
  ReloadIntervalOverride(const ReloadIntervalOverride&) = delete;
  ReloadIntervalOverride& operator=(const ReloadIntervalOverride&) = delete;
};

}  // namespace Private
}  // namespace Gorlog
