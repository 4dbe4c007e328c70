// The engine's per-record path, each step beside a plain peer doing the
// same work (bench/run prints ours / peer):
//   record/logger_test    Gorlogger::isEnabled     a mutex-guarded level compare
//   record/rule_test      GorlogRule::match        regexec of the logger name and
//                                                  a level compare
//   record/format_csv     CsvFormat::format        localtime_r, strftime and
//                                                  snprintf of the same row
//   record/handover       an asynchronous sink's   a mutex-guarded std::deque
//                         log() (the caller's      with a condition variable
//                         share; writer discards)  notified per record
//   record/file_sync      a logger's record        snprintf and fwrite of the
//                         through a synchronous    same row into a file
//                         CSV file sink
// The hand-over pairs drain their queues untimed every 5000 records, so
// neither drops or blocks.

#include <regex.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench_pair.h"
#include "discarding_sink.h"
#include "temp_folder.h"
#include "logging/config.h"
#include "logging/file_sink.h"
#include "logging/formatter.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "logging/router.h"
#include "logging/rule.h"
#include "logging/sink.h"

namespace {

using namespace Gorlog;
using System::Time::Span;

const char MESSAGE[] = "request handled in 12 ms, status 200";
const char METHOD[] = "handleRequest";
const char FILE_NAME[] = "server.js";
constexpr int DRAIN_EVERY = 5000;

Rc::Pointer<GorlogItem> stampedRecord() {
  Rc::Pointer<GorlogItem> item(
      Rc::Heap<GorlogItem>::create(Info, MESSAGE, METHOD, FILE_NAME, 42));
  item->loggerName = "bench";
  item->sequence = 7;
  item->logSequence = 7;
  return item;
}

using BenchSupport::DiscardingSink;

using BenchSupport::TempFolder;

// ---- the logger's level test ----

void loggerTestOurs(benchmark::State& state) {
  Rc::Pointer<Gorlogger> logger(Rc::Heap<Gorlogger>::create("bench"));
  for (auto _ : state) benchmark::DoNotOptimize(logger->isEnabled(Info));
}

void loggerTestPeer(benchmark::State& state) {
  std::mutex mutex;
  int minimum = Info;
  benchmark::DoNotOptimize(minimum);
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(mutex);
    benchmark::DoNotOptimize(Info >= minimum);
  }
}

// ---- a rule's test ----

void ruleTestOurs(benchmark::State& state) {
  Rc::Pointer<GorlogRule> rule(Rc::Heap<GorlogRule>::create(
      "^bench.*", Info, Fatal, Rc::Pointer<GorlogSink>(), "", "", "", Pass, false, true,
      ANY_DATA_TYPE));
  const Rc::Pointer<GorlogItem> item = stampedRecord();
  for (auto _ : state) benchmark::DoNotOptimize(rule->match(item));
}

void ruleTestPeer(benchmark::State& state) {
  regex_t pattern;
  regcomp(&pattern, "^bench.*", REG_EXTENDED | REG_NOSUB);
  const Rc::Pointer<GorlogItem> item = stampedRecord();
  for (auto _ : state) {
    const bool levelPasses = item->level >= Info && item->level <= Fatal;
    benchmark::DoNotOptimize(levelPasses &&
                             regexec(&pattern, item->loggerName.c_str(), 0, nullptr, 0) == 0);
  }
  regfree(&pattern);
}

// ---- CSV formatting ----

void formatOurs(benchmark::State& state) {
  const Rc::Pointer<GorlogFormatter> formatter =
      GorlogFormatter::getFormatter(GorlogFormat::csv, GorlogDetailLevel::default_);
  const Rc::Pointer<GorlogItem> item = stampedRecord();
  for (auto _ : state) {
    auto row = formatter->format(item);
    benchmark::DoNotOptimize(row);
  }
}

// The default layout's row with the C library: local time, message, level,
// logger, sequence, caller file, method and line.
std::string peerRow(const GorlogItem& item) {
  const long long unixTicks = item.time.toTicks() - 116444736000000000LL;
  const time_t seconds = static_cast<time_t>(unixTicks / 10000000);
  tm local{};
  localtime_r(&seconds, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
  char row[512];
  const int n = std::snprintf(row, sizeof row,
                              "\"%s.%03d\",\"%s\",\"%s\",\"%s\",\"%lld\",\"%s\",\"%s\",\"%llu\"\n",
                              when, static_cast<int>(unixTicks / 10000 % 1000),
                              item.message.c_str(), "Info", item.loggerName.c_str(),
                              item.logSequence, item.callerFile.c_str(), item.callerMethod.c_str(),
                              item.callerLine);
  return std::string(row, static_cast<std::size_t>(n));
}

void formatPeer(benchmark::State& state) {
  const Rc::Pointer<GorlogItem> item = stampedRecord();
  for (auto _ : state) {
    auto row = peerRow(*item);
    benchmark::DoNotOptimize(row);
  }
}

// ---- the hand-over to a writer thread ----

void handoverOurs(benchmark::State& state) {
  // Formatting is timed by record/format_csv; the writer only counts.
  Rc::Pointer<DiscardingSink> sink(Rc::Heap<DiscardingSink>::create(false));
  sink->setAsync(true);
  int queued = 0;
  // A logger fills one record of its thread again for each call; the queue
  // copies it.
  const Rc::Pointer<GorlogItem> item(
      Rc::Heap<GorlogItem>::create(Info, MESSAGE, METHOD, FILE_NAME, 42));
  for (auto _ : state) {
    item->reset(Info, MESSAGE, METHOD, FILE_NAME, 42);
    sink->log(item);
    if (++queued == DRAIN_EVERY) {
      state.PauseTiming();
      sink->flush(Span::null());
      queued = 0;
      state.ResumeTiming();
    }
  }
  sink->flush(Span::null());
}

// A plain queue: one lock and one notification per record; the consumer
// takes one record at a time.
class PlainQueue {
 public:
  PlainQueue() : m_consumer([this] { consume(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_work.notify_one();
    m_consumer.join();
  }
  void push(Rc::Pointer<GorlogItem> item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_items.push_back(std::move(item));
      ++m_pushed;
    }
    m_work.notify_one();
  }
  void drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_taken == m_pushed; });
  }

 private:
  void consume() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
      m_work.wait(lock, [this] { return m_stop || !m_items.empty(); });
      if (m_items.empty()) return;
      Rc::Pointer<GorlogItem> item = std::move(m_items.front());
      m_items.pop_front();
      lock.unlock();
      benchmark::DoNotOptimize(item->message.size());
      item = Rc::Pointer<GorlogItem>();
      lock.lock();
      if (++m_taken == m_pushed) m_done.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<Rc::Pointer<GorlogItem>> m_items;
  unsigned long long m_pushed = 0;
  unsigned long long m_taken = 0;
  bool m_stop = false;
  std::thread m_consumer;
};

void handoverPeer(benchmark::State& state) {
  PlainQueue queue;
  int queued = 0;
  for (auto _ : state) {
    queue.push(Rc::Pointer<GorlogItem>(
        Rc::Heap<GorlogItem>::create(Info, MESSAGE, METHOD, FILE_NAME, 42)));
    if (++queued == DRAIN_EVERY) {
      state.PauseTiming();
      queue.drain();
      queued = 0;
      state.ResumeTiming();
    }
  }
  queue.drain();
}

// ---- the whole synchronous path into a file ----

void fileSyncOurs(benchmark::State& state) {
  TempFolder folder;
  {
    Rc::Pointer<GorlogSink> sink(Rc::Heap<FileSink>::create(
        GorlogFormat::csv, Rc::Pointer<GorlogLayout>(), DateRotationMode::none, 0, false, false,
        false, folder.path, "bench"));
    GorlogManager& manager = GorlogManager::getInstance();
    manager.enabled.store(true);
    manager.router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
    manager.router->updateConfig(Rc::Heap<GorlogConfig>::create(sink));
    Rc::Pointer<Gorlogger> logger(Rc::Heap<Gorlogger>::create("bench"));
    for (auto _ : state) logger->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
    sink->flush(Span::null());
    manager.router = Rc::Pointer<GorlogRouter>();
  }
}

void fileSyncPeer(benchmark::State& state) {
  TempFolder folder;
  std::FILE* file = std::fopen((folder.path + "/peer.log").c_str(), "we");
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
  long long sequence = 0;
  for (auto _ : state) {
    Rc::Pointer<GorlogItem> item(
        Rc::Heap<GorlogItem>::create(Info, MESSAGE, METHOD, FILE_NAME, 42));
    item->loggerName = "bench";
    item->logSequence = ++sequence;
    const std::string row = peerRow(*item);
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  BenchPair::add("record/logger_test", loggerTestOurs, loggerTestPeer);
  BenchPair::add("record/rule_test", ruleTestOurs, ruleTestPeer);
  BenchPair::add("record/format_csv", formatOurs, formatPeer);
  BenchPair::add("record/handover", handoverOurs, handoverPeer);
  BenchPair::add("record/file_sync", fileSyncOurs, fileSyncPeer);
  return BenchPair::run(argc, argv);
}
