#include "logging/recursive_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Gorlog {
namespace {

// Many threads taking the word lock and the recursive lock over it, plain
// and nested, with try_lock and lockFirst mixed in: every increment of an unguarded
// counter is made alone, and nobody sleeps for good (a lost wake-up hangs
// the test).
TEST(RecursiveLockTest, ContendedTakingsExcludeEachOtherAndLoseNoWakeUp) {
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 20000;
  WordLock word;
  RecursiveLock recursive;
  long long wordCount = 0;
  long long recursiveCount = 0;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < THREADS) std::this_thread::yield();
      for (int i = 0; i < ROUNDS; ++i) {
        if ((i + t) % 7 == 0) {
          while (!word.try_lock()) std::this_thread::yield();
        } else {
          word.lock();
        }
        ++wordCount;
        word.unlock();

        const int depth = 1 + (i + t) % 3;
        for (int d = 0; d < depth; ++d) {
          if (d == 0 && (i + t) % 5 == 0) {
            while (!recursive.try_lock()) std::this_thread::yield();
          } else if (d > 0 && i % 2 == 0) {
            // The owner's try_lock always succeeds (taken anyway when it
            // does not, so that the other threads go on and the test ends).
            if (!recursive.try_lock()) {
              ADD_FAILURE() << "the owner's try_lock failed";
              recursive.lock();
            }
          } else if (i % 3 == 0) {
            // Taken as a first taking, nested or not.
            recursive.lockFirst();
          } else {
            recursive.lock();
          }
        }
        ++recursiveCount;
        for (int d = 0; d < depth; ++d) recursive.unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wordCount, static_cast<long long>(THREADS) * ROUNDS);
  EXPECT_EQ(recursiveCount, static_cast<long long>(THREADS) * ROUNDS);
}

// Held at any depth by one thread, the lock is refused to another until
// the last release; then it is the other's.
TEST(RecursiveLockTest, AnotherThreadIsRefusedUntilTheLastRelease) {
  RecursiveLock lock;
  const auto otherTakes = [&] {
    bool taken = false;
    std::thread([&] {
      taken = lock.try_lock();
      if (taken) lock.unlock();
    }).join();
    return taken;
  };
  for (int depth = 1; depth <= 4; ++depth) {
    for (int d = 0; d < depth; ++d) lock.lock();
    for (int d = 0; d < depth; ++d) {
      EXPECT_FALSE(otherTakes()) << "depth " << depth << ", released " << d;
      lock.unlock();
    }
    EXPECT_TRUE(otherTakes()) << "depth " << depth;
  }
}

// A condition variable waiting with the lock held once lets others take
// it while it waits, and has it again when woken.
TEST(RecursiveLockTest, AConditionWaitReleasesTheLockHeldOnce) {
  RecursiveLock lock;
  std::condition_variable_any changed;
  int turn = 0;
  constexpr int TURNS = 2000;
  std::thread other([&] {
    for (int i = 0; i < TURNS; ++i) {
      std::unique_lock<RecursiveLock> hold(lock);
      changed.wait(hold, [&] { return turn % 2 == 1; });
      ++turn;
      changed.notify_all();
    }
  });
  for (int i = 0; i < TURNS; ++i) {
    std::unique_lock<RecursiveLock> hold(lock);
    changed.wait(hold, [&] { return turn % 2 == 0; });
    {
      // Taken again by the owner inside, as a nested step would.
      std::lock_guard<RecursiveLock> again(lock);
      ++turn;
    }
    changed.notify_all();
  }
  other.join();
  EXPECT_EQ(turn, 2 * TURNS);
}

}  // namespace
}  // namespace Gorlog
