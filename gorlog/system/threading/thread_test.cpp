/*
 * Runs small work items on real system threads and checks state, timing and recorded failures from
 * the test thread. The work items cover the ways onRun can end: on request, by itself, only when
 * released, or by an exception. The work item is declared before its Thread and so outlives it,
 * and a test that starts a Thread also waits for it, because the destructor does not. Lower time
 * bounds come from the sleeps and limits used; upper bounds are loose to tolerate a busy machine.
 */
#include "system/threading/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using System::Threading::Event;
using System::Threading::ThisThread;
using System::Threading::Thread;
using System::Time::Span;
using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut down: 30.9 ms gives 30, so a lower-bound check cannot pass early.
long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits on its event until asked to stop; onStop wakes it.
class LoopWork : public Thread::Work {
 public:
  void onRun() override {
    // Counted before the first wait, so a test can see that onRun has begun while the loop is
    // still blocked.
    ++m_rounds;
    while (!isStopSignaled()) {
      // stop() sets the request before onStop signals, so the woken loop finds it set. A signal
      // sent before this wait begins is kept by the event, which leaves the 10 seconds as a
      // fallback only.
      ThisThread::waitForEvent(&m_wake, Span::fromSeconds(10));
      ++m_rounds;
    }
  }
  void onStop() override { m_wake.signal(); }

  std::atomic<int> m_rounds{0};
  Event m_wake{false, false};
};

// Returns by itself after a short nap.
class NapWork : public Thread::Work {
 public:
  void onRun() override {
    m_threadId = ThisThread::getId();
    ThisThread::sleep(Span::fromMilliseconds(30));
  }
  std::atomic<long long> m_threadId{0};
};

// Ignores stop requests until released.
class StubbornWork : public Thread::Work {
 public:
  void onRun() override {
    while (!m_release.load()) {
      ThisThread::sleep(Span::fromMilliseconds(1));
    }
  }
  // Written by the test thread while the worker polls it, hence atomic.
  std::atomic<bool> m_release{false};
};

TEST(ThreadTest, WorkStopsOnRequestAndJoinsWithALimit) {
  LoopWork work;
  Thread thread(&work);
  EXPECT_EQ(thread.getState(), Thread::NotStarted);
  thread.start();
  // run() marks the thread Running before it calls onRun, so a nonzero count guarantees the state
  // checked next.
  while (work.m_rounds.load() == 0) {
    std::this_thread::yield();
  }
  EXPECT_EQ(thread.getState(), Thread::Running);
  thread.stop();
  EXPECT_TRUE(work.isStopSignaled());
  thread.waitForStop(Span::fromSeconds(30));
  EXPECT_EQ(thread.getState(), Thread::Stopped);
  EXPECT_FALSE(thread.hasFailed());
  thread.stop();  // nothing once Stopped
  EXPECT_EQ(thread.getState(), Thread::Stopped);
}

TEST(ThreadTest, UnlimitedWaitLastsUntilTheWorkReturns) {
  NapWork work;
  Thread thread(&work);
  // Read before start(), so the measured time contains the whole nap however soon the worker
  // begins.
  const auto start = Clock::now();
  thread.start();
  thread.waitForStop(Span::null());
  EXPECT_GE(millisecondsSince(start), 30);
  EXPECT_EQ(thread.getState(), Thread::Stopped);
  EXPECT_NE(work.m_threadId.load(), ThisThread::getId());
}

TEST(ThreadTest, TimedWaitThrowsAfterItsLimit) {
  StubbornWork work;
  Thread thread(&work);
  thread.start();
  thread.stop();
  const auto start = Clock::now();
  try {
    thread.waitForStop(Span::fromMilliseconds(120));
    ADD_FAILURE() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Thread did not exit cleanly within wait limit.");
    EXPECT_NE(std::string(e.where()).find("waitForStop"), std::string::npos);
  }
  const long long waited = millisecondsSince(start);
  EXPECT_GE(waited, 120);
  EXPECT_LT(waited, 10000);
  EXPECT_EQ(thread.getState(), Thread::Stopping);  // unchanged by the wait
  // The worker still uses the local work item, so it is released and then waited for without limit
  // before the locals go out of scope.
  work.m_release = true;
  thread.waitForStop(Span::null());
  EXPECT_EQ(thread.getState(), Thread::Stopped);
}

TEST(ThreadTest, NeverStartedThreadIsNotWaitedFor) {
  LoopWork work;
  Thread thread(&work);
  const auto start = Clock::now();
  // Blocking would show in either call: the null span has no limit, and 5 seconds is beyond the
  // 1000 ms bound below.
  thread.waitForStop(Span::null());
  thread.waitForStop(Span::fromSeconds(5));
  // A stop before start sets Stopping; there is still nothing to wait for.
  thread.stop();
  EXPECT_EQ(thread.getState(), Thread::Stopping);
  EXPECT_TRUE(work.isStopSignaled());
  thread.waitForStop(Span::null());
  EXPECT_LT(millisecondsSince(start), 1000);
  // start clears the request and runs again.
  thread.start();
  EXPECT_FALSE(work.isStopSignaled());
  // The request may arrive before onRun begins; the loop then ends at its first check.
  thread.stop();
  thread.waitForStop(Span::fromSeconds(30));
  EXPECT_EQ(thread.getState(), Thread::Stopped);
}

// onRun ends with the exception made by `Throw`.
template <class Throw>
class FailingWork : public Thread::Work {
 public:
  // The first parentheses make a Throw object, the second call it.
  void onRun() override { Throw()(); }
};

struct ThrowLang {
  void operator()() const {
    // The location text given here has to come back from where() unchanged; the two types below
    // supply none and are recorded with "Unknown Location".
    throw Lang::Private::throwHelper(
        Lang::Exception(Lang::Exception::String("disk gone"), Lang::Exception::defaultLocation()),
        "here(1) : onRun");
  }
};
struct ThrowStandard {
  void operator()() const { throw std::runtime_error("bad state"); }
};
struct ThrowOther {
  // An int has no what(), so the recorded message is the fixed "Unknown Exception".
  void operator()() const { throw 42; }
};

template <class Throw>
void expectFailure(const char* message, const char* location) {
  FailingWork<Throw> work;
  Thread thread(&work);
  thread.start();
  // The failure is recorded on the worker thread, so it is read only after this wait has returned.
  // The wait itself must not rethrow it.
  thread.waitForStop(Span::fromSeconds(30));
  EXPECT_EQ(thread.getState(), Thread::Stopped);
  EXPECT_TRUE(thread.hasFailed());
  EXPECT_EQ(std::string(thread.getLastFailure().what()), message);
  EXPECT_EQ(std::string(thread.getLastFailure().where()), location);
}

TEST(ThreadTest, WorkExceptionsAreRecordedNotThrown) {
  {
    SCOPED_TRACE("Lang::Exception");
    expectFailure<ThrowLang>("disk gone", "here(1) : onRun");
  }
  {
    SCOPED_TRACE("std::exception");
    expectFailure<ThrowStandard>("bad state", "Unknown Location");
  }
  {
    SCOPED_TRACE("anything else");
    expectFailure<ThrowOther>("Unknown Exception", "Unknown Location");
  }
}

TEST(ThreadTest, PriorityIsStoredBeforeStartAndMappedAfter) {
  LoopWork work;
  Thread thread(&work);
  try {
    thread.getPriority();
    ADD_FAILURE() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Thread not created.");
  }
  thread.setPriority(Thread::Higher);  // stored only
  thread.start();
  // Under the default time-sharing policy the range is 0..0.
  EXPECT_EQ(thread.getPriority(), Thread::Lowest);
  EXPECT_NO_THROW(thread.setPriority(Thread::Highest));
  // With the range's minimum equal to its maximum the mapping has a single result, so even Highest
  // reads back as Lowest.
  EXPECT_EQ(thread.getPriority(), Thread::Lowest);
  thread.stop();
  thread.waitForStop(Span::fromSeconds(30));
}

TEST(ThreadTest, WithoutWorkItem) {
  LoopWork work;
  Thread thread(&work);
  EXPECT_FALSE(work.yield());
  EXPECT_FALSE(thread.yield());
  thread.deleteThread();
  // Both members have the same type, so one loop covers them. run() is called directly on the test
  // thread here and must throw before any work begins.
  for (auto call : {&Thread::run, &Thread::stop}) {
    try {
      (thread.*call)();
      ADD_FAILURE() << "no exception";
    } catch (const Lang::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Work pointer is NULL.");
    }
  }
  EXPECT_THROW(thread.setPriority(Thread::High), Lang::Exception);
  thread.waitForStop(Span::null());  // nothing to wait for
}

TEST(ThisThreadTest, IdsSleepAndEvents) {
  // On Linux the kernel id of a process's first thread equals the process id.
  EXPECT_EQ(ThisThread::getId(), static_cast<long long>(getpid()));  // main thread
  long long otherId = 0;
  long long kernelId = 0;
  std::thread other([&] {
    otherId = ThisThread::getId();
    kernelId = static_cast<long long>(syscall(SYS_gettid));
  });
  // join() orders the lambda's plain writes before the reads below, so the two ids need no
  // atomics.
  other.join();
  EXPECT_NE(otherId, ThisThread::getId());
  EXPECT_EQ(otherId, kernelId);

  auto start = Clock::now();
  // For a sleep the null span means no sleep at all, whereas for a wait it means no limit.
  ThisThread::sleep(Span::null());
  ThisThread::sleep(Span::fromSeconds(-1));
  EXPECT_LT(millisecondsSince(start), 1000);
  start = Clock::now();
  ThisThread::sleep(Span::fromMilliseconds(20));
  EXPECT_GE(millisecondsSince(start), 20);

  // Starts signalled and resets itself: the first wait consumes the signal, so the second has to
  // run into its 10 ms limit.
  Event event(false, true);
  EXPECT_TRUE(ThisThread::waitForEvent(&event, Span()));
  EXPECT_FALSE(ThisThread::waitForEvent(&event, Span::fromMilliseconds(10)));
  EXPECT_FALSE(ThisThread::waitForEvent(nullptr, Span()));
  EXPECT_FALSE(ThisThread::waitForMultipleEvents({}, ThisThread::WaitAny, Span::null()));
}

}  // namespace
