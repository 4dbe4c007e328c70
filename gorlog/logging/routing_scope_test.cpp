#include "logging/routing_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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

}  // namespace
}  // namespace Gorlog
