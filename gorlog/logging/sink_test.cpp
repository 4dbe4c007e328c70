#include "logging/sink.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "logging/constants.h"
#include "logging/incidents.h"
#include "logging/routing_scope.h"
#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using System::Time::Span;
using Testing::messageSink;
using Testing::record;
using Testing::RecordingSink;
using namespace std::chrono_literals;

class SinkTest : public Testing::EngineTest {};

// "0", "1", ... "count-1".
std::vector<std::string> numbers(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i));
  return texts;
}

void logNumbers(GorlogSink& sink, int count) {
  for (int i = 0; i < count; ++i) sink.log(record(Info, std::to_string(i).c_str()));
}

// Waits (loosely bounded) until the gated writer has taken a record.
void waitUntilEntered(const RecordingSink& sink, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sink.entered() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(sink.entered(), count);
}

TEST_F(SinkTest, SynchronousSinkWritesTheHeaderOncePerRun) {
  Rc::Pointer<RecordingSink> sink = Rc::Heap<RecordingSink>::create();
  sink->setFormatter(GorlogFormatter::getFormatter(GorlogFormat::csv, GorlogDetailLevel::minimal));
  sink->log(record(Info, "a"));
  sink->log(record(Info, "b"));
  std::vector<std::string> texts = sink->texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind("pid,appName", 0), 0u);
  EXPECT_TRUE(sink->flush(Span::fromMilliseconds(1)));
  EXPECT_EQ(sink->commits(), 1);
  sink->close();
  sink->log(record(Info, "c"));
  texts = sink->texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[3], texts[0]);
  EXPECT_FALSE(sink->isAsync());
}

TEST_F(SinkTest, AThrowingFormatterLosesOnlyItsRecord) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async);
    Rc::Pointer<RecordingSink> sink = messageSink(async);
    sink->log(record(Info, "before"));
    sink->log(record(Info, "throw"));
    sink->log(record(Info, "after"));
    ASSERT_TRUE(sink->flush(Span::null()));
    EXPECT_EQ(sink->texts(), (std::vector<std::string>{"before", "after"}));
  }
}

TEST_F(SinkTest, FullQueueDropsRecordsAndAddsOneMarkerPerInterval) {
  Private::QueueTimingOverride timing(Span::fromMilliseconds(300), LOG_FLUSH_INVERVAL);
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->closeGate();
  sink->log(record(Info, "held"));
  waitUntilEntered(*sink, 1);  // the writer holds "held"; the queue is empty
  logNumbers(*sink, 10000);
  // The first marker is stamped inside the first call and the second call
  // decides inside itself: a thread preempted around them can see the
  // interval pass, so a marker for the second drop is ruled out only when
  // the clock readings around both calls show that it cannot have passed.
  const auto beforeFirst = std::chrono::steady_clock::now();
  sink->log(record(Info, "dropped 1"));
  sink->log(record(Info, "dropped 2"));
  const bool surelyNoSecondMarker = std::chrono::steady_clock::now() - beforeFirst <= 300ms;
  // A second marker once the interval has passed since the first.
  std::this_thread::sleep_for(350ms);
  sink->log(record(Info, "dropped 3"));
  sink->openGate();
  ASSERT_TRUE(sink->flush(Span::null()));

  std::vector<std::string> expected = {"held"};
  for (const std::string& n : numbers(10000)) expected.push_back(n);
  expected.push_back("Gorlogger FULL!");
  expected.push_back("Gorlogger FULL!");
  std::vector<std::string> withSecondMarker = expected;
  withSecondMarker.push_back("Gorlogger FULL!");
  const std::vector<std::string> texts = sink->texts();
  if (surelyNoSecondMarker) {
    EXPECT_EQ(texts, expected);
  } else {
    EXPECT_TRUE(texts == expected || texts == withSecondMarker) << texts.size() << " texts";
  }
}

// A writer held stuck: the caller past the queue's capacity waits once for
// it, then it and every later caller drop at once, counted lost, with one
// marker. Released and moving again, the writer writes every later record,
// however many; stuck again, a caller waits once more.
TEST_F(SinkTest, AStuckWriterCostsOneWaitPerSpellAndAMovingOneLosesNothing) {
  // One marker in all, however far apart the spells fall; a writer that
  // moves is never taken for stuck, however long a busy machine keeps it
  // waiting for a processor.
  Private::QueueTimingOverride timing(Span::fromDays(1), LOG_FLUSH_INVERVAL,
                                      Span::fromSeconds(2));
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  std::vector<std::string> expected = {"held"};
  for (int spell = 0; spell < 2; ++spell) {
    SCOPED_TRACE(spell);
    sink->closeGate();
    const int entered = sink->entered();
    sink->log(record(Info, "held"));
    waitUntilEntered(*sink, entered + 1);  // the writer holds "held"; the queue is empty
    logNumbers(*sink, 10000);
    const std::uint64_t waits = Private::queueFullWaitCount();
    const std::uint64_t lost = lostOnThisThread().count;
    for (int i = 0; i < 5; ++i) sink->log(record(Info, "dropped"));
    EXPECT_EQ(Private::queueFullWaitCount(), waits + 1);
    EXPECT_EQ(lostOnThisThread().count, lost + 5);
    EXPECT_NE(lostOnThisThread().reasons.find("queue of an asynchronous sink was full"),
              std::string::npos);
    sink->openGate();
    for (const std::string& n : numbers(10000)) expected.push_back(n);
    // One marker per interval: the second spell's drops are only counted.
    if (spell == 0) expected.push_back("Gorlogger FULL!");
    // Callers drop at once until the released writer has finished a record.
    ASSERT_TRUE(sink->waitForTexts(expected.size()));
    const std::vector<std::string> more = numbers(25000);
    for (const std::string& n : more) sink->log(record(Info, n.c_str()));
    ASSERT_TRUE(sink->flush(Span::null()));
    EXPECT_EQ(lostOnThisThread().count, lost + 5);
    expected.insert(expected.end(), more.begin(), more.end());
    expected.push_back("held");
  }
  expected.pop_back();
  EXPECT_EQ(sink->texts(), expected);
}

// A writer slower than its caller but moving: the caller waits for room
// as often as it must and no record is lost.
TEST_F(SinkTest, ASlowWriterThatKeepsMovingLosesNoRecord) {
  // However long a busy machine keeps the writer from a processor.
  Private::QueueTimingOverride timing(QUEUE_FULL_MARKER_INTERVAL, LOG_FLUSH_INVERVAL,
                                      Span::fromSeconds(60));
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->setDelay(20us);
  const std::uint64_t lost = lostOnThisThread().count;
  logNumbers(*sink, 30000);
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(lostOnThisThread().count, lost);
  EXPECT_EQ(sink->texts(), numbers(30000));
}

// A writer still since long before the caller came: the caller waits the
// limit once itself (the writer may only have lacked a processor), then
// drops with the marker.
TEST_F(SinkTest, ACallerFindingTheWriterLongStillWaitsOnceThenDrops) {
  Private::QueueTimingOverride timing(QUEUE_FULL_MARKER_INTERVAL, LOG_FLUSH_INVERVAL,
                                      Span::fromMilliseconds(50));
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->closeGate();
  sink->log(record(Info, "held"));
  waitUntilEntered(*sink, 1);  // the writer holds "held"; the queue is empty
  logNumbers(*sink, 10000);
  std::this_thread::sleep_for(300ms);  // far past the limit since the writer moved
  const std::uint64_t waits = Private::queueFullWaitCount();
  const std::uint64_t lost = lostOnThisThread().count;
  sink->log(record(Info, "dropped"));
  EXPECT_EQ(Private::queueFullWaitCount(), waits + 1);
  EXPECT_EQ(lostOnThisThread().count, lost + 1);
  sink->openGate();
  ASSERT_TRUE(sink->flush(Span::null()));
  std::vector<std::string> expected = {"held"};
  for (const std::string& n : numbers(10000)) expected.push_back(n);
  expected.push_back("Gorlogger FULL!");
  EXPECT_EQ(sink->texts(), expected);
}

// Callers on several threads behind a slow writer that keeps moving: each
// may wait far longer in all than the stall limit, and none drops.
TEST_F(SinkTest, CallersOnManyThreadsBehindASlowMovingWriterLoseNothing) {
  // A step of the writer is far below the limit; the run takes longer than
  // it on most machines.
  Private::QueueTimingOverride timing(QUEUE_FULL_MARKER_INTERVAL, LOG_FLUSH_INVERVAL,
                                      Span::fromMilliseconds(1000));
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->setDelay(50us);
  const std::uint64_t waits = Private::queueFullWaitCount();
  constexpr int THREADS = 4;
  constexpr int EACH = 5000;
  std::atomic<std::uint64_t> lost{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < THREADS; ++t) {
    callers.emplace_back([&sink, &lost] {
      const std::uint64_t before = lostOnThisThread().count;
      logNumbers(*sink, EACH);
      lost.fetch_add(lostOnThisThread().count - before);
    });
  }
  for (std::thread& caller : callers) caller.join();
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(lost.load(), 0u);
  EXPECT_EQ(sink->textCount(), static_cast<std::size_t>(THREADS * EACH));
  EXPECT_GT(Private::queueFullWaitCount(), waits) << "the queue was never full";
}

// exit() while callers wait for room in front of a stuck writer: the
// callers return before the writer moves again, and exit() ends.
TEST_F(SinkTest, ExitWhileCallersWaitForRoomEndsTheirWaits) {
  // The stall counts from the writer's last move: on a slow machine the
  // queue may fill later than the usual limit after it.
  Private::QueueTimingOverride timing(QUEUE_FULL_MARKER_INTERVAL, LOG_FLUSH_INVERVAL,
                                      Span::fromDays(1));
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->closeGate();
  sink->log(record(Info, "held"));
  waitUntilEntered(*sink, 1);
  logNumbers(*sink, 10000);
  const std::uint64_t waits = Private::queueFullWaitCount();
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&sink] { sink->log(record(Info, "waiting")); });
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (Private::queueFullWaitCount() == waits && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(Private::queueFullWaitCount(), waits);
  std::thread exiting([&sink] { sink->exit(); });
  for (std::thread& caller : callers) caller.join();
  sink->openGate();
  exiting.join();
  // On a slow machine exit() may have left the writer in its write: the
  // held record then arrives once the gate opens.
  ASSERT_TRUE(sink->waitForTexts(1));
  // The writer may finish a few queued records before it sees the stop;
  // a record whose wait exit() ended is never written.
  const std::vector<std::string> texts = sink->texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "held");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "waiting"), 0);
  sink->log(record(Info, "late"));
  EXPECT_EQ(sink->texts(), texts);
}

// The marker is an unstamped Error record.
TEST_F(SinkTest, OverflowMarkerIsUnstamped) {
  class MarkerSink : public RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      if (item->message == "Gorlogger FULL!") marker = item;
      GorlogSink::write(item);
    }
    Rc::Pointer<GorlogItem> marker;
  };
  Rc::Pointer<MarkerSink> sink = Rc::Heap<MarkerSink>::create();
  sink->setFormatter(Rc::Heap<Testing::ThrowingFormatter>::create());
  sink->setAsync(true);
  sink->closeGate();
  sink->log(record(Info, "held"));
  waitUntilEntered(*sink, 1);
  logNumbers(*sink, 10001);
  sink->openGate();
  ASSERT_TRUE(sink->flush(Span::null()));
  // Kept by the sink, the marker is never refilled with a later record.
  ASSERT_TRUE(sink->marker);
  EXPECT_EQ(sink->marker->message, "Gorlogger FULL!");
  EXPECT_EQ(sink->marker->level, Error);
  EXPECT_TRUE(sink->marker->loggerName.empty());
  EXPECT_TRUE(sink->marker->hostName.empty());
  EXPECT_EQ(sink->marker->sequence, 0);
  EXPECT_EQ(sink->marker->logSequence, 0);
  EXPECT_EQ(sink->textCount(), 10002u);
}

// Records handed over in runs by several threads at once: each thread's
// records all arrive, once each and in its order. Fewer than the capacity
// in all, so none may be dropped however far the writer falls behind.
TEST_F(SinkTest, ConcurrentCallersLoseDuplicateAndReorderNothing) {
  constexpr int THREADS = 4;
  constexpr int EACH = 2000;
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  std::vector<std::thread> callers;
  for (int t = 0; t < THREADS; ++t) {
    callers.emplace_back([&sink, t] {
      for (int i = 0; i < EACH; ++i) {
        sink->log(record(Info, (std::to_string(t) + ":" + std::to_string(i)).c_str()));
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  ASSERT_TRUE(sink->flush(Span::null()));
  std::vector<int> next(THREADS, 0);
  const std::vector<std::string> texts = sink->texts();
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(THREADS * EACH));
  for (const std::string& text : texts) {
    const std::size_t colon = text.find(':');
    ASSERT_NE(colon, std::string::npos) << text;
    const int thread = std::stoi(text.substr(0, colon));
    ASSERT_EQ(std::stoi(text.substr(colon + 1)), next[thread]) << text;
    ++next[thread];
  }
}

// The writer keeps a text the record before had: each record still shows
// its own texts when the next differs from it in one byte only, at any
// place, at every length, or is empty.
TEST_F(SinkTest, QueuedRecordsKeepTextsThatDifferFromTheRecordBeforeInOneByte) {
  class TextsFormatter : public CsvFormat {
   public:
    BasicString<Utf8> header() override { return {}; }
    BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
      return BasicString<Utf8>(std::string(item->loggerName) + "|" + std::string(item->hostName) +
                               "|" + std::string(item->callerMethod) + "|" + std::string(item->message));
    }
  };
  Rc::Pointer<RecordingSink> sink = Rc::Heap<RecordingSink>::create(true);
  sink->setFormatter(Rc::Heap<TextsFormatter>::create());
  std::vector<std::string> expected;
  const auto logTexts = [&](const std::string& text) {
    Rc::Pointer<GorlogItem> item = record(Info, "m", text.c_str());
    item->loggerName = text;
    item->hostName = text;
    sink->log(item);
    expected.push_back(text + "|" + text + "|" + text + "|m");
  };
  for (std::size_t length = 0; length <= 70; ++length) {
    const std::string base(length, 'a');
    logTexts(base);
    for (const std::size_t at : {std::size_t{0}, length / 3, length / 2, length - 1}) {
      if (at >= length) continue;
      std::string changed = base;
      changed[at] = 'b';
      logTexts(changed);
      logTexts(base);
    }
  }
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(sink->texts(), expected);
}

TEST_F(SinkTest, FlushReturnsOnceEverythingQueuedIsWrittenAndCommitted) {
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->setDelay(20us);
  logNumbers(*sink, 5000);
  ASSERT_TRUE(sink->flush(Span::fromSeconds(120)));
  EXPECT_EQ(sink->texts(), numbers(5000));
  EXPECT_GE(sink->commits(), 1);
  EXPECT_TRUE(sink->isAsync());
}

TEST_F(SinkTest, FlushOfAGatedSinkTimesOutDespiteEarlierIdleSignals) {
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  // Let the writer go idle (and signal so) before anything is queued.
  ASSERT_TRUE(sink->flush(Span::null()));
  std::this_thread::sleep_for(30ms);
  sink->closeGate();
  sink->log(record(Info, "held"));
  waitUntilEntered(*sink, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sink->flush(Span::fromMilliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  sink->openGate();
  EXPECT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"held"});
}

TEST_F(SinkTest, EndingASinkWritesWhatIsQueued) {
  // The last reference goes: the writer writes the queue before it stops.
  std::vector<std::string> written;
  {
    class Witness : public RecordingSink {
     public:
      explicit Witness(std::vector<std::string>& out) : m_out(out) {}
      ~Witness() override { m_out = texts(); }

     private:
      std::vector<std::string>& m_out;
    };
    Rc::Pointer<Witness> sink = Rc::Heap<Witness>::create(written);
    sink->setFormatter(Rc::Heap<Testing::ThrowingFormatter>::create());
    sink->setAsync(true);
    sink->setDelay(20us);
    logNumbers(*sink, 5000);
  }
  EXPECT_EQ(written, numbers(5000));

  // setAsync(false) likewise writes the queue, then writes synchronously.
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->setDelay(20us);
  logNumbers(*sink, 5000);
  sink->setAsync(false);
  EXPECT_EQ(sink->texts(), numbers(5000));
  sink->log(record(Info, "sync"));
  EXPECT_EQ(sink->textCount(), 5001u);
}

TEST_F(SinkTest, ExitDropsTheQueueAndEveryLaterRecord) {
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  sink->closeGate();
  sink->log(record(Info, "held"));
  waitUntilEntered(*sink, 1);
  logNumbers(*sink, 100);
  // A dropped record lets go of its data.
  const unsigned char byte = 1;
  Rc::Pointer<ByteBuffer> data(Rc::Heap<ByteBuffer>::create(&byte, 1));
  sink->log(Rc::Pointer<GorlogItem>(Rc::Heap<GorlogItem>::create(data, Tx, "data", "", "", 0)));
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    sink->openGate();
  });
  sink->exit();
  opener.join();
  ASSERT_TRUE(sink->waitForTexts(1));  // written after exit() when it left the writer
  EXPECT_TRUE(sink->isAsync());
  sink->log(record(Info, "late"));
  EXPECT_TRUE(sink->flush(Span::fromMilliseconds(10)));
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"held"});
  EXPECT_EQ(data->getRef(), 1);
}

// A writer held in a write that does not return: exit() and the last
// reference end without it, count every record it has not written lost,
// and keep the sink alive until the write returns and the writer ends.
TEST_F(SinkTest, AWriterHeldInAWriteHoldsUpNeitherExitNorTheLastReference) {
  class Witness : public RecordingSink {
   public:
    explicit Witness(std::atomic<bool>& destroyed) : RecordingSink(true), m_destroyed(destroyed) {}
    ~Witness() override { m_destroyed.store(true); }

   private:
    std::atomic<bool>& m_destroyed;
  };
  struct Case {
    const char* name;
    bool byExit;
  };
  for (const Case& c : {Case{"exit()", true}, Case{"last reference", false}}) {
    SCOPED_TRACE(c.name);
    takeLostRecords();
    std::atomic<bool> destroyed{false};
    Rc::Pointer<Witness> sink = Rc::Heap<Witness>::create(destroyed);
    sink->setFormatter(Rc::Heap<Testing::ThrowingFormatter>::create());
    Witness* const held = sink.get();
    sink->closeGate();
    sink->log(record(Info, "held"));
    waitUntilEntered(*sink, 1);
    logNumbers(*sink, 100);
    if (c.byExit) {
      sink->exit();
      EXPECT_TRUE(sink->writerLeftRunning());
    }
    sink = Rc::Pointer<Witness>();
    // The gate is still closed: the writer is in its write, the sink alive.
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(held->textCount(), 0u);
    EXPECT_EQ(takeLostRecords().count, 101u);
    EXPECT_GE(Private::freeEndedWriters(), 1u);
    EXPECT_FALSE(destroyed.load());

    // The write returns: the writer ends without another record, and the
    // sink goes with its queue.
    held->openGate();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!destroyed.load() && std::chrono::steady_clock::now() < deadline) {
      reclaimRetired();
      Private::freeEndedWriters();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(destroyed.load());
    EXPECT_EQ(takeLostRecords().count, 0u);
  }
}

TEST_F(SinkTest, SinkBuiltAsynchronousWritesThroughItsWriter) {
  Rc::Pointer<RecordingSink> sink = Rc::Heap<RecordingSink>::create(true);
  EXPECT_TRUE(sink->isAsync());
  EXPECT_TRUE(sink->flush(Span::fromSeconds(30)));
  sink->closeGate();
  sink->log(record(Info, "queued"));
  waitUntilEntered(*sink, 1);  // the CSV header, written by the writer
  EXPECT_EQ(sink->textCount(), 0u);
  sink->openGate();
  ASSERT_TRUE(sink->flush(Span::null()));
  const std::vector<std::string> texts = sink->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("pid,", 0), 0u);
  EXPECT_NE(texts[1].find("\"queued\""), std::string::npos);
}

TEST_F(SinkTest, SwitchingAsyncMakesOneWriterPerSwitch) {
  Rc::Pointer<RecordingSink> sink = messageSink(false);
  sink->setAsync(true);
  sink->setAsync(true);
  sink->log(record(Info, "a"));
  ASSERT_TRUE(sink->flush(Span::null()));
  sink->setAsync(false);
  sink->setAsync(true);
  sink->log(record(Info, "b"));
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(sink->texts(), (std::vector<std::string>{"a", "b"}));
}

// Threads of this process.
std::size_t taskCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(SinkTest, IdleSinksStartNoWriterWhenFlushed) {
  std::vector<Rc::Pointer<RecordingSink>> sinks;
  for (int i = 0; i < 20; ++i) sinks.push_back(Rc::Heap<RecordingSink>::create(true));
  const std::size_t before = taskCount();
  for (const Rc::Pointer<RecordingSink>& sink : sinks) EXPECT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(taskCount(), before);
}

// Runs as an ordinary user (root ignores the task limit) with no task to
// spare, then with the limit lifted; ends the process with 0 when every
// check holds.
void logWithoutSpareTasks() {
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::_Exit(1);
  };
  if (geteuid() == 0 && setuid(65534) != 0) fail("setuid");
  rlimit saved{};
  getrlimit(RLIMIT_NPROC, &saved);
  const rlimit none{0, saved.rlim_max};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) fail("setrlimit");
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  const std::uint64_t before = lostOnThisThread().count;
  sink->log(record(Info, "a"));
  sink->log(record(Info, "b"));
  if (lostOnThisThread().count != before + 2) fail("the two records were not told lost");
  if (lostOnThisThread().reasons.find("no writer thread") == std::string::npos) {
    fail(lostOnThisThread().reasons.c_str());
  }
  if (!sink->flush(Span::null())) fail("flush of a sink without records");
  if (setrlimit(RLIMIT_NPROC, &saved) != 0) fail("setrlimit back");
  sink->log(record(Info, "c"));
  if (!sink->flush(Span::null())) fail("flush");
  if (lostOnThisThread().count != before + 2) fail("a record was lost with a writer");
  if (sink->texts() != std::vector<std::string>{"c"}) fail("the record after the limit");
  std::_Exit(0);
}

TEST_F(SinkTest, AWriterThatCannotStartLosesOnlyToldRecordsAndIsTriedAgain) {
  EXPECT_EXIT(logWithoutSpareTasks(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SinkTest, IdleWriterCommitsPeriodicallyButNotUnderLoad) {
  Private::QueueTimingOverride timing(QUEUE_FULL_MARKER_INTERVAL, Span::fromMilliseconds(50));
  Rc::Pointer<RecordingSink> idle = messageSink(true);
  std::this_thread::sleep_for(400ms);
  // About 8 idle commits; asserted loosely for a loaded machine.
  EXPECT_GE(idle->commits(), 2);
  EXPECT_LE(idle->commits(), 9);

  // A backlog keeps the writer busy for far longer than the interval.
  Rc::Pointer<RecordingSink> busy = messageSink(true);
  busy->closeGate();
  busy->log(record(Info, "held"));
  waitUntilEntered(*busy, 1);
  const int before = busy->commits();
  busy->setDelay(500us);
  logNumbers(*busy, 600);
  busy->openGate();
  // Checked while about 400 records still wait: the first idle moment after
  // the backlog commits at once, its last commit being long ago.
  ASSERT_TRUE(busy->waitForTexts(200));
  EXPECT_EQ(busy->commits(), before);
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// A sink that keeps a copy of each record it is handed: the writer fills
// its own record again for the next one.
class CopyingSink : public RecordingSink {
 public:
  using RecordingSink::write;
  CopyingSink() : RecordingSink(true) {}
  void write(const Rc::Pointer<GorlogItem>& item) override {
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    copies.push_back(Rc::Heap<GorlogItem>::create(*item));
  }
  std::mutex m_copiesMutex;
  std::vector<Rc::Pointer<GorlogItem>> copies;
};

// The queue copies the record: the caller's object is free again when the
// call returns, and what is written is the record as it was then, every
// field of it. Its data buffer is let go once written.
// Holds the writer that waits awake until the test has forked.
std::atomic<bool> g_writerHeldAwake{false};
std::atomic<bool> g_forkedBesideIt{false};
void holdWriterAwake() {
  g_writerHeldAwake.store(true);
  while (!g_forkedBesideIt.load()) std::this_thread::yield();
}

// A child made by fork while a writer of its parent waits awake for the
// next run of records runs no such writer: it counts none awake, so its
// own writers may wait so.
TEST_F(SinkTest, AChildMadeByForkCountsNoWriterOfItsParentAwake) {
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  g_writerHeldAwake.store(false);
  g_forkedBesideIt.store(false);
  Private::g_whileWriterAwake.store(&holdWriterAwake);
  // Short runs that follow each other closely: the writer waits awake for
  // the next one (a flush answered after the hold ends).
  // (Loosely bounded: a writer that never waits so fails the test.)
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!g_writerHeldAwake.load() && std::chrono::steady_clock::now() < deadline) {
      logNumbers(*sink, 500);
      EXPECT_TRUE(sink->flush(Span::null()));
    }
    fed.store(true);
  });
  while (!g_writerHeldAwake.load() && !fed.load()) std::this_thread::yield();
  if (!g_writerHeldAwake.load()) {
    feeder.join();
    Private::g_whileWriterAwake.store(nullptr);
    g_forkedBesideIt.store(true);
    FAIL() << "the writer never waited awake";
  }
  EXPECT_GE(Private::writersAwake(), 1u);
  const pid_t child = fork();
  if (child == 0) _exit(Private::writersAwake() == 0 ? 0 : 1);
  g_forkedBesideIt.store(true);
  feeder.join();
  Private::g_whileWriterAwake.store(nullptr);
  ASSERT_NE(child, -1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the parent's waiting writer is counted in the child";
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(Private::writersAwake(), 0u);
}

TEST_F(SinkTest, TheQueueCopiesEveryFieldAndKeepsNoRecord) {
  Rc::Pointer<CopyingSink> sink = Rc::Heap<CopyingSink>::create();
  const unsigned char bytes[] = {1, 2, 3};
  Rc::Pointer<ByteBuffer> data(Rc::Heap<ByteBuffer>::create(bytes, sizeof bytes));
  Rc::Pointer<GorlogItem> item(
      Rc::Heap<GorlogItem>::create(data, User, "say \"hi\"", "method", "file.js", 77));
  GorlogItem& r = *item;
  r.sequence = 11;
  r.logSequence = 12;
  r.time = System::Time::DateTime::fromTicks(638000000001234567LL);
  r.hostName = "host";
  r.userName = "user";
  r.appName = "app";
  r.appVersion = "1.2.3";
  r.loggerName = "logger";
  r.className = "Class";
  r.namespaceName = "Space";
  r.processName = std::string(300, 'p');  // longer than a short string
  r.processId = 4321;
  r.threadId = 8765;
  const Rc::Pointer<GorlogItem> before(Rc::Heap<GorlogItem>::create(r));

  sink->log(item);
  EXPECT_EQ(item->getRef(), 1);
  r.message = "changed";
  r.loggerName = "changed";
  r.data = Rc::Pointer<ByteBuffer>();
  ASSERT_TRUE(sink->flush(Span::null()));

  ASSERT_EQ(sink->copies.size(), 1u);
  const GorlogItem& written = *sink->copies[0];
  EXPECT_EQ(written.sequence, before->sequence);
  EXPECT_EQ(written.logSequence, before->logSequence);
  EXPECT_EQ(written.time, before->time);
  EXPECT_EQ(written.level, Data);
  EXPECT_EQ(written.processId, before->processId);
  EXPECT_EQ(written.threadId, before->threadId);
  EXPECT_EQ(written.callerLine, 77u);
  EXPECT_EQ(written.dataType, User);
  EXPECT_EQ(written.data.get(), data.get());
  const std::vector<std::string> texts = {written.message,   written.hostName,
                                          written.userName,  written.appName,
                                          written.appVersion, written.loggerName,
                                          written.className, written.namespaceName,
                                          written.processName, written.callerMethod,
                                          written.callerFile};
  const std::vector<std::string> expected = {before->message,   before->hostName,
                                             before->userName,  before->appName,
                                             before->appVersion, before->loggerName,
                                             before->className, before->namespaceName,
                                             before->processName, before->callerMethod,
                                             before->callerFile};
  EXPECT_EQ(texts, expected);
  sink->copies.clear();
  before->data = Rc::Pointer<ByteBuffer>();
  EXPECT_EQ(data->getRef(), 1);
}

// A sink may keep the records it is handed: a kept one stays as it was
// written, its data too, while the writer goes on with the next ones.
TEST_F(SinkTest, ARecordASinkKeepsStaysAsItWasWritten) {
  class KeepingSink : public RecordingSink {
   public:
    using RecordingSink::write;
    KeepingSink() : RecordingSink(true) {}
    // Keeps every other record, so the writer's own record is reused too.
    void write(const Rc::Pointer<GorlogItem>& item) override {
      std::lock_guard<std::mutex> lock(m_keptMutex);
      if (m_seen++ % 2 == 0) kept.push_back(item);
    }
    std::mutex m_keptMutex;
    std::size_t m_seen = 0;
    std::vector<Rc::Pointer<GorlogItem>> kept;
  };
  Rc::Pointer<KeepingSink> sink = Rc::Heap<KeepingSink>::create();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string text = "record " + std::to_string(i);
    Rc::Pointer<GorlogItem> item;
    if (i % 3 == 0) {
      item = record(Info, text.c_str());
    } else {
      item = Rc::Heap<GorlogItem>::create(
          Rc::Pointer<ByteBuffer>(Rc::Heap<ByteBuffer>::create(
              reinterpret_cast<const unsigned char*>(text.data()), text.size())),
          Tx, text.c_str(), "", "", 0);
    }
    sink->log(item);
    if (i % 2 == 0) expected.push_back(i % 3 == 0 ? text + "|" : text + "|" + text);
  }
  ASSERT_TRUE(sink->flush(Span::null()));
  std::vector<std::string> shown;
  for (const Rc::Pointer<GorlogItem>& item : sink->kept) {
    const ByteBuffer* const data = item->data.get();
    shown.push_back(std::string(item->message) + "|" +
                    (data == nullptr ? std::string()
                                     : std::string(reinterpret_cast<const char*>(data->getData()),
                                                   data->getSize())));
  }
  EXPECT_EQ(shown, expected);
}

// Records of any length pass in their order: one longer than a block of
// the queue among short ones, and runs of blocks filled and reused.
TEST_F(SinkTest, LongAndShortRecordsArriveWholeAndInOrder) {
  Rc::Pointer<RecordingSink> sink = messageSink(true);
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2000; ++i) {
      expected.push_back(std::to_string(round) + ":" + std::to_string(i));
    }
    expected.push_back(std::string(200 * 1024, static_cast<char>('a' + round)));
    expected.push_back("after " + std::to_string(round));
  }
  for (const std::string& text : expected) sink->log(record(Info, text.c_str()));
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(sink->texts(), expected);
}

}  // namespace
}  // namespace Gorlog
