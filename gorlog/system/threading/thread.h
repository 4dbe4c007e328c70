#pragma once
// A worker thread running one work item, and the calling thread's own
// operations.
//
//   class Reload : public System::Threading::Thread::Work {
//     void onRun() override {
//       while (!isStopSignaled()) ThisThread::waitForEvent(&m_wake, INTERVAL);
//     }
//     void onStop() override { m_wake.signal(); }
//     Event m_wake{false, false};
//   };
//   Reload work;
//   Thread thread(&work);
//   thread.start();
//   ...
//   thread.stop();                                  // asks, does not wait
//   thread.waitForStop(Span::fromSeconds(2));       // throws past the limit
//
// The owner keeps the work item and the Thread alive until waitForStop has
// returned; the destructor asks a running item to stop but never waits.

#include <pthread.h>

#include <atomic>
#include <vector>

#include "lang/exception.h"
#include "system/threading/event.h"
#include "system/time/span.h"

namespace System::Threading {

class Thread {
 public:
  enum State : int { NotStarted, Running, Stopping, Stopped };
  enum Priority : int { Lowest = -2, Low = -1, Normal = 0, High = 1, Higher = 2, Highest = 3 };

  class Work {
   public:
    Work() = default;
    virtual ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // True once stop() was called (and until the next Thread::start).
    virtual bool isStopSignaled() const { return m_stopSignaled.load(); }
    // The work itself; runs on the thread. Loops until isStopSignaled().
    virtual void onRun() {}
    // Called by stop(); wakes whatever onRun waits on.
    virtual void onStop() {}
    // Always false.
    virtual bool yield();
    // Marks the thread Running, calls onRun(), then marks it Stopped. An
    // exception of onRun passes through.
    virtual void run(Thread* thread);
    // Sets the stop request, then calls onStop().
    virtual void stop();

   private:
    friend class Thread;
    Thread* m_runningThread = nullptr;
    std::atomic<bool> m_stopSignaled{false};
  };

  // A thread for the work item (not owned, never null); nothing runs yet.
  explicit Thread(Work* work);
  // Asks a running work item to stop, then releases the thread; never waits
  // and never throws.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Clears the stop request and runs the work item on a new thread, then
  // applies a priority stored by setPriority. When the system refuses a
  // thread, the Thread ends Stopped with hasFailed() set.
  void start();
  // Entry of the new thread; the argument is the Thread.
  static void* staticRun(void* thread);
  // Runs the work item and records how it ended: no exception leaves. Throws
  // Lang::Exception "Work pointer is NULL." after deleteThread().
  void run();
  // Asks the work item to stop and returns at once; nothing once Stopped.
  void stop();
  // Waits until the work item has returned; the null span waits without
  // limit. A thread that is not Running or Stopping is not waited for.
  // Throws Lang::Exception "Thread did not exit cleanly within wait limit."
  // when the limit passes, "Failed to join thread" when an unlimited join
  // fails. Limits are measured on the monotonic clock.
  void waitForStop(const Time::Span& limit);
  // The scheduler priority mapped onto Lowest..Highest (under the default
  // time-sharing policy always Lowest). Throws "Thread not created." before
  // start.
  Priority getPriority() const;
  // Applies the priority to a running thread, or stores it for start().
  void setPriority(Priority priority) const;
  State getState() const noexcept { return m_state.load(); }
  // Waits as ThisThread::waitForEvent does.
  void waitForEvent(const Event* event, const Time::Span& limit);
  // Always false.
  bool yield() { return false; }
  // Releases the system thread and forgets the work item.
  void deleteThread();

  // Whether the work item ended with an exception, and that exception.
  bool hasFailed() const noexcept { return m_hasFailed.load(); }
  const Lang::Exception& getLastFailure() const noexcept { return m_lastFailure; }

 private:
  void fail(const Lang::Exception& failure) noexcept;

  pthread_t m_thread{};
  bool m_hasHandle = true;  // until deleteThread
  bool m_created = false;   // a system thread exists (or existed)
  bool m_joined = false;
  Work* m_work;
  std::atomic<State> m_state{NotStarted};
  std::atomic<bool> m_hasFailed{false};
  Lang::Exception m_lastFailure;
  mutable Priority m_requestedPriority = Normal;
  Event m_finished{true, false};  // signalled when the system thread ends
};

class ThisThread {
 public:
  enum WaitType { WaitAny, WaitAll };

  // The kernel's id of the calling thread (gettid), not its pthread handle;
  // asked of the system once per thread (and again in a child made by fork).
  static long long getId() noexcept;
  // Sleeps once for the span; a signal may end it early. A null, zero or
  // negative span returns at once.
  static void sleep(const Time::Span& duration) noexcept;
  // True when the event was signalled before the limit passed (the null span
  // waits without limit); false on time-out, failure or a null event.
  static bool waitForEvent(const Event* event, const Time::Span& limit);
  // Not supported: returns false at once.
  static bool waitForMultipleEvents(const std::vector<Event>& events, WaitType type,
                                    const Time::Span& limit);
};

}  // namespace System::Threading
