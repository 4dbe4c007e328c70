/*
 * Checks the mutex's recursion, ownership errors and mutual exclusion. Because the owner can
 * always re-enter, whether the mutex is really held is probed from a second thread.
 */
#include "system/threading/mutex.h"

#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lang/exception.h"

namespace {

using System::Threading::Mutex;

// Runs body on another thread and waits for it.
template <class Body>
void onOtherThread(Body body) {
  // The join also makes whatever body wrote visible to the caller, so plain captured variables
  // suffice.
  std::thread other(body);
  other.join();
}

TEST(MutexTest, OwnerReentersAndUnlocksAsOften) {
  Mutex mutex;
  mutex.lock();
  EXPECT_TRUE(mutex.tryLock());  // re-entry by the owner
  mutex.unlock();
  bool otherGotIt = true;
  onOtherThread([&] { otherGotIt = mutex.tryLock(); });
  EXPECT_FALSE(otherGotIt) << "one level still held";
  mutex.unlock();
  onOtherThread([&] {
    otherGotIt = mutex.tryLock();
    // The thread that took the mutex must release it, before it ends.
    if (otherGotIt) {
      mutex.unlock();
    }
  });
  EXPECT_TRUE(otherGotIt);
}

TEST(MutexTest, UnlockWithoutOwningThrows) {
  Mutex mutex;
  try {
    mutex.unlock();
    ADD_FAILURE() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error unlocking mutex");
    EXPECT_NE(std::string(e.where()).find("unlock"), std::string::npos);
  }
  mutex.lock();
  std::string message;
  onOtherThread([&] {
    try {
      mutex.unlock();
    } catch (const Lang::Exception& e) {
      message = e.what();
    }
  });
  EXPECT_EQ(message, "Error unlocking mutex");
  mutex.unlock();
}

TEST(MutexTest, ExcludesOtherThreads) {
  Mutex mutex;
  long long counter = 0;
  std::thread workers[3];
  for (auto& worker : workers) {
    worker = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard<Mutex> hold(mutex);
        // Re-entry under contention: both levels must be given up before another worker gets in.
        // The counter is not atomic, so reaching 3 * 20000 = 60000 depends on the mutex alone.
        std::lock_guard<Mutex> again(mutex);
        ++counter;
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(counter, 60000);
}

}  // namespace
