#include "logging/routing_scope.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/recursive_lock.h"

namespace Gorlog {
namespace {

std::atomic<bool> g_announced{false};
std::atomic<bool> g_release{false};
std::atomic<bool> g_freed{false};
std::thread g_routing;

// Between a reclaim's start and its look at the routings: a routing begins
// on another thread (and may reach the thing), then the thing is retired.
void routingBeginsThenAThingIsRetired() {
  g_routing = std::thread([] {
    RoutingScope scope;
    g_announced.store(true);
    while (!g_release.load()) std::this_thread::yield();
  });
  while (!g_announced.load()) std::this_thread::yield();
  retireAfterRoutings(std::shared_ptr<int>(new int(0), [](int* value) {
    delete value;
    g_freed.store(true);
  }));
}

TEST(RoutingScopeTest, AThingRetiredDuringAReclaimStaysForARoutingThatBeganBeforeIt) {
  g_announced.store(false);
  g_release.store(false);
  g_freed.store(false);
  reclaimRetired();
  Private::g_beforeReclaimLooks.store(&routingBeginsThenAThingIsRetired);
  reclaimRetired();
  while (!g_announced.load()) std::this_thread::yield();
  EXPECT_FALSE(g_freed.load()) << "freed under a routing that may reach it";
  g_release.store(true);
  g_routing.join();
  reclaimRetired();
  EXPECT_TRUE(g_freed.load());
}

// Whether the thing retired by retireFlagged() has been freed.
std::atomic<bool> g_flaggedFreed{false};
void retireFlagged() {
  g_flaggedFreed.store(false);
  retireAfterRoutings(std::shared_ptr<int>(new int(0), [](int* value) {
    delete value;
    g_flaggedFreed.store(true);
  }));
}

// A fork while another thread is inside a routing: that thread does not
// exist in the child, which must still free what it retires; the parent
// keeps it until the routing ends.
TEST(RoutingScopeTest, AChildMadeByForkFreesWhatItRetiresWhileAnotherThreadRoutes) {
  std::atomic<bool> announced{false};
  std::atomic<bool> release{false};
  std::thread routing([&] {
    RoutingScope outer;
    RoutingScope inner;
    announced.store(true);
    while (!release.load()) std::this_thread::yield();
  });
  while (!announced.load()) std::this_thread::yield();
  const std::size_t underWay = Private::routingsUnderWay();
  ASSERT_GE(underWay, 1u);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child's own routings still count: one opened here keeps what is
    // retired meanwhile until it ends.
    int failures = 0;
    if (Private::routingsUnderWay() != 0) failures |= 1;
    {
      RoutingScope scope;
      retireFlagged();
      reclaimRetired();
      if (g_flaggedFreed.load()) failures |= 2;
    }
    reclaimRetired();
    if (!g_flaggedFreed.load() || Private::retiredCount() != 0) failures |= 4;
    // A thread of the child routes and ends like any other.
    std::thread([] { RoutingScope scope; }).join();
    retireFlagged();
    reclaimRetired();
    if (!g_flaggedFreed.load()) failures |= 8;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 routings left announced, 2 freed under a "
                                       "routing, 4 not freed after it, 8 not freed later";

  EXPECT_EQ(Private::routingsUnderWay(), underWay);
  retireFlagged();
  reclaimRetired();
  EXPECT_FALSE(g_flaggedFreed.load());
  release.store(true);
  routing.join();
  reclaimRetired();
  EXPECT_TRUE(g_flaggedFreed.load());
}

// A fork while another thread takes and lets go of the record lock
// without pause, as a logging thread does, or routes beside others
// without it (a thread that finds the lock taken at the fork announces,
// then withdraws, one routing after another): the child never finds the
// lock taken, nor a routing announced, by that thread, which it does not
// have, and its own records go on.
TEST(RoutingScopeTest, AChildMadeByForkWhileAnotherThreadRoutesCanTakeTheRecordLock) {
  struct Case {
    const char* name;
    bool beside;  // routes beside others rather than under the lock
  };
  for (const Case& c : {Case{"holding the lock", false}, Case{"routing beside others", true}}) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> held{0};
    std::thread busy([&] {
      RoutingScope scope;
      while (!stop.load()) {
        if (c.beside) {
          SharedRouting shared(scope);
          if (shared) held.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        std::lock_guard<RecordLock> hold(g_recordLock);
        // Held far longer than it is free.
        for (int i = 0; i < 2000; ++i) held.fetch_add(1, std::memory_order_relaxed);
      }
    });
    while (held.load() == 0) std::this_thread::yield();
    // Ends the busy thread however the rounds end.
    const auto rounds = [] {
      for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
          // Ended by the alarm should the lock never come free.
          alarm(30);
          {
            RoutingScope scope;
            std::lock_guard<RecordLock> hold(g_recordLock);
          }
          _exit(Private::sharedRoutingsUnderWay() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child waited for ever";
        ASSERT_EQ(WEXITSTATUS(status), 0) << "a routing of another thread left announced";
      }
    };
    rounds();
    stop.store(true);
    busy.join();
  }
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// A routing beside others holds off the record lock's next taker until it
// ends, and none begins while the lock is taken or inside another routing
// of its thread.
TEST(RoutingScopeTest, TheRecordLockWaitsForSharedRoutingsAndHoldsOffNewOnes) {
  const auto beginsOnAnotherThread = [] {
    bool began = false;
    std::thread([&] {
      RoutingScope scope;
      SharedRouting shared(scope);
      began = static_cast<bool>(shared);
    }).join();
    return began;
  };
  std::atomic<bool> taken{false};
  std::atomic<bool> takenFree{true};
  std::thread taker;
  {
    RoutingScope scope;
    SharedRouting shared(scope);
    ASSERT_TRUE(shared);
    EXPECT_EQ(Private::sharedRoutingsUnderWay(), 1u);
    {
      RoutingScope inner;
      SharedRouting nested(inner);
      EXPECT_FALSE(nested);
    }
    EXPECT_TRUE(beginsOnAnotherThread());
    taker = std::thread([&] {
      RoutingScope own;
      // A taking that waited for a routing beside it met another thread.
      takenFree.store(g_recordLock.lockFirst());
      std::lock_guard<RecordLock> hold(g_recordLock, std::adopt_lock);
      taken.store(true);
    });
    // The taker has the lock's word, and waits for this routing.
    while (g_recordLock.isFree()) std::this_thread::yield();
    EXPECT_FALSE(beginsOnAnotherThread());
    EXPECT_FALSE(taken.load());
  }
  taker.join();
  EXPECT_TRUE(taken.load());
  EXPECT_FALSE(takenFree.load());
  {
    RoutingScope alone;
    EXPECT_TRUE(g_recordLock.lockFirst());
    // Taken again by its holder: no other thread met.
    EXPECT_TRUE(g_recordLock.lockFirst());
    g_recordLock.unlock();
    g_recordLock.unlock();
  }
  EXPECT_EQ(Private::sharedRoutingsUnderWay(), 0u);
  EXPECT_TRUE(beginsOnAnotherThread());
}

// A thread's slot goes to a later thread once it ends: the later thread
// starts as one that never met another, whatever the one before met.
TEST(RoutingScopeTest, AThreadTakingTheSlotOfOneThatEndedStartsUncontended) {
  // Enough threads at once to take every free slot, each leaving its own
  // counted contended.
  constexpr int THREADS = 64;
  std::atomic<int> marked{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      {
        RoutingScope scope;
        scope.noteLockTaking(false);
      }
      marked.fetch_add(1);
      while (marked.load() < THREADS) std::this_thread::yield();
    });
  }
  for (std::thread& thread : threads) thread.join();
  bool contended = true;
  std::thread later([&] {
    RoutingScope scope;
    contended = scope.contended();
  });
  later.join();
  EXPECT_FALSE(contended);
}

}  // namespace
}  // namespace Gorlog
