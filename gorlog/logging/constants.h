#pragma once
// The engine's time constants.

#include "system/time/span.h"

namespace Gorlog {

// Wait of the configuration reload thread (15 s).
extern const System::Time::Span CONFIG_RELOAD_INTERVAL;
// Limit of each sink's flush at exit, and of the writing of what is still
// queued when an asynchronous sink ends (2 s).
extern const System::Time::Span LOG_FLUSH_TIMEOUT;
// Idle time after which an asynchronous sink commits its buffer (3 s).
extern const System::Time::Span LOG_FLUSH_INVERVAL;
// Least time between two overflow markers of one queue (10 s).
extern const System::Time::Span QUEUE_FULL_MARKER_INTERVAL;

namespace Private {

// The intervals the asynchronous queues use; the constants above unless a
// test has changed them.
System::Time::Span queueFullMarkerInterval();
System::Time::Span queueIdleFlushInterval();
// How long a caller waits for room in a full queue while its writer
// finishes no record before it takes the writer for stuck (1 s: a busy
// machine, or the kernel holding back writes of a process with much
// unwritten data, can keep a sound writer from finishing a record for a
// good part of a second; a writer stuck for good costs each caller of its
// sink one such wait per spell, well within the 2 s an exit may take).
System::Time::Span queueStallLimit();

// Test seam: sets the queue intervals while it lives and restores the
// constants when it goes; a stall limit of 0 keeps the usual one.
class QueueTimingOverride {
 public:
  QueueTimingOverride(const System::Time::Span& fullMarkerInterval,
                      const System::Time::Span& idleFlushInterval,
                      const System::Time::Span& stallLimit = System::Time::Span());
  ~QueueTimingOverride();
  QueueTimingOverride(const QueueTimingOverride&) = delete;
  QueueTimingOverride& operator=(const QueueTimingOverride&) = delete;
};

}  // namespace Private
}  // namespace Gorlog
