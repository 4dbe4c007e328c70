/*
 * Exercises events through the handle-based wait, checking both reset modes, time limits and
 * wake-ups across threads. Tests that expect a timeout use short limits, while those that expect a
 * signal allow 30 seconds, so a lost wake-up ends as a failure and not a hang, except where the
 * null span waits without limit.
 */
#include "system/threading/event.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using System::Threading::Event;
using System::Threading::GlobalEventPool;
using System::Time::Span;
using Clock = std::chrono::steady_clock;

int waitOn(const Event& event, Span limit) {
  return GlobalEventPool::waitForSingleObject(event.getHandle(), limit);
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(EventTest, AutomaticResetConsumesOneSignal) {
  Event event(false, true);  // created signalled
  EXPECT_EQ(waitOn(event, Span::fromMilliseconds(0)), 0);
  // The wait above consumed the initial flag, so this one has to last its full limit.
  const auto start = Clock::now();
  EXPECT_EQ(waitOn(event, Span::fromMilliseconds(30)), ETIMEDOUT);
  EXPECT_GE(millisecondsSince(start), 30);
  // A signal while nobody waits is kept for the next wait.
  event.signal();
  EXPECT_EQ(waitOn(event, Span::fromMilliseconds(0)), 0);
  EXPECT_EQ(waitOn(event, Span::fromMilliseconds(0)), ETIMEDOUT);
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  Event event(true, false);
  // Span() is a zero length, unlike Span::null(), which would block here for good.
  EXPECT_EQ(waitOn(event, Span()), ETIMEDOUT);  // a zero limit does not wait
  event.signal();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(waitOn(event, Span()), 0);
  }
  event.reset();
  EXPECT_EQ(waitOn(event, Span::fromMilliseconds(1)), ETIMEDOUT);
}

TEST(EventTest, TimedWaitLastsItsLimit) {
  Event event(true, false);
  // 0.9 s exercises the carry into the next second whatever the clock reads.
  for (long long limit : {20LL, 900LL}) {
    SCOPED_TRACE(limit);
    const auto start = Clock::now();
    EXPECT_EQ(waitOn(event, Span::fromMilliseconds(limit)), ETIMEDOUT);
    const long long waited = millisecondsSince(start);
    EXPECT_GE(waited, limit);
    // The generous upper margin tolerates a loaded machine; only the lower bound is strict.
    EXPECT_LT(waited, limit + 5000);
  }
  // A negative limit has already passed.
  EXPECT_EQ(waitOn(event, Span::fromSeconds(-5)), ETIMEDOUT);
}

TEST(EventTest, SignalWakesAWaitingThread) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "automatic reset");
    for (Span limit : {Span::null(), Span::fromSeconds(30)}) {
      Event event(manual, false);
      // Starts at -1, which no successful wait returns, so a 0 read after the join must come from
      // the waiter.
      std::atomic<int> result{-1};
      std::thread waiter([&] { result = waitOn(event, limit); });
      // Gives the waiter time to block. If it is late, the flag is kept and the wait still returns
      // 0.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      event.signal();
      waiter.join();
      EXPECT_EQ(result.load(), 0);
      // Automatic reset: the waiter consumed the signal.
      EXPECT_EQ(waitOn(event, Span()), manual ? 0 : ETIMEDOUT);
    }
  }
}

TEST(EventTest, OneSignalReleasesEveryWaiter) {
  Event event(false, false);
  std::atomic<int> ready{0};
  std::atomic<int> released{0};
  std::thread waiters[2];
  for (auto& waiter : waiters) {
    waiter = std::thread([&] {
      ++ready;
      if (waitOn(event, Span::fromSeconds(30)) == 0) {
        ++released;
      }
    });
  }
  // Being ready only means a thread is about to wait, hence the extra sleep below. A waiter
  // arriving after the signal could find the flag already cleared by the other and time out.
  while (ready.load() < 2) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let both block
  event.signal();
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(waitOn(event, Span()), ETIMEDOUT);  // the flag was cleared once
}

TEST(EventTest, ClosingANullHandleIsHarmless) {
  EXPECT_TRUE(GlobalEventPool::closeEvent(nullptr));
  void* handle = GlobalEventPool::createEvent(false, false);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(GlobalEventPool::closeEvent(handle));
}

}  // namespace
