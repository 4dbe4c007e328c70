/*
 * Holds the logging engine's fixed time spans and lets a test replace the queue ones: an override
 * object stores tick counts in shared atomics, and each getter returns its count while nonzero,
 * else the default.
 */
#include "logging/constants.h"

#include <atomic>

namespace Gorlog {

using System::Time::Span;

const Span CONFIG_RELOAD_INTERVAL = Span::fromSeconds(15);
const Span LOG_FLUSH_TIMEOUT = Span::fromMilliseconds(2000);
const Span LOG_FLUSH_INVERVAL = Span::fromMilliseconds(3000);
const Span QUEUE_FULL_MARKER_INTERVAL = Span::fromSeconds(10);

namespace Private {

namespace {

// Tick counts of a test's lower intervals; 0 while none is set. Read by
// every writer thread, so atomic.
std::atomic<long long> g_fullMarkerTicks{0};
std::atomic<long long> g_idleFlushTicks{0};
std::atomic<long long> g_stallTicks{0};

}  // namespace

Span queueFullMarkerInterval() {
  // Loaded once, so the zero test and the returned span agree even if an override ends in between.
  const long long ticks = g_fullMarkerTicks.load();
  return ticks != 0 ? Span(ticks) : QUEUE_FULL_MARKER_INTERVAL;
}

Span queueIdleFlushInterval() {
  const long long ticks = g_idleFlushTicks.load();
  return ticks != 0 ? Span(ticks) : LOG_FLUSH_INVERVAL;
}

Span queueStallLimit() {
  const long long ticks = g_stallTicks.load();
  return ticks != 0 ? Span(ticks) : Span::fromMilliseconds(1000);
}

QueueTimingOverride::QueueTimingOverride(const Span& fullMarkerInterval,
                                         const Span& idleFlushInterval, const Span& stallLimit) {
  // Three separate stores: a concurrent reader can meet a new value beside an old one.
  g_fullMarkerTicks.store(fullMarkerInterval.toTicks());
  g_idleFlushTicks.store(idleFlushInterval.toTicks());
  g_stallTicks.store(stallLimit.toTicks());
}

QueueTimingOverride::~QueueTimingOverride() {
  // Zero goes back, not earlier values, so ending a nested override ends the outer one too.
  g_fullMarkerTicks.store(0);
  g_idleFlushTicks.store(0);
  g_stallTicks.store(0);
}

}  // namespace Private
}  // namespace Gorlog
