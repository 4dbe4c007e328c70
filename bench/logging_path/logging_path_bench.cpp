// Nanoseconds per record through a logger, the router and the CSV formatter
// into a sink that discards what it is given:
//   Disabled        a level the logger does not enable
//   Synchronous     formatted and written on the calling thread
//   AsyncCaller     the caller's cost with a writer thread (queue drained
//                   untimed every 5000 records, so nothing is dropped)
//   AsyncDrained    batches of 1000 records queued and flushed: the rate at
//                   which the writer empties the queue
// The writer must outpace the caller, or the 10000-record bound drops records.

#include <benchmark/benchmark.h>

#include <atomic>

#include "discarding_sink.h"
#include "logging/config.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "logging/router.h"
#include "logging/sink.h"

namespace {

using namespace Gorlog;

using BenchSupport::DiscardingSink;

// Routes every Info-to-Fatal record of every logger into one discarding sink.
struct Engine {
  explicit Engine(bool async) {
    sink = Rc::Heap<DiscardingSink>::create();
    sink->setAsync(async);
    GorlogManager& manager = GorlogManager::getInstance();
    manager.enabled.store(true);
    manager.router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
    manager.router->updateConfig(Rc::Heap<GorlogConfig>::create(sink));
    logger = Rc::Heap<Gorlogger>::create("bench");
  }
  ~Engine() {
    sink->flush(System::Time::Span::null());
    GorlogManager::getInstance().router = Rc::Pointer<GorlogRouter>();
  }

  Rc::Pointer<GorlogSink> sink;
  Rc::Pointer<Gorlogger> logger;
};

const BasicString<Utf8> MESSAGE = "request handled in 12 ms, status 200";
const BasicString<Utf8> METHOD = "handleRequest";
const BasicString<Utf8> FILE_NAME = "server.js";

void Disabled(benchmark::State& state) {
  Engine engine(false);
  for (auto _ : state) engine.logger->logDebug(MESSAGE, METHOD, FILE_NAME, 42);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Disabled);

void Synchronous(benchmark::State& state) {
  Engine engine(false);
  for (auto _ : state) engine.logger->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Synchronous);

void AsyncCaller(benchmark::State& state) {
  Engine engine(true);
  int queued = 0;
  for (auto _ : state) {
    engine.logger->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
    if (++queued == 5000) {
      state.PauseTiming();
      engine.sink->flush(System::Time::Span::null());
      queued = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AsyncCaller);

void AsyncDrained(benchmark::State& state) {
  Engine engine(true);
  constexpr int BATCH = 1000;
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) engine.logger->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
    engine.sink->flush(System::Time::Span::null());
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(AsyncDrained)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
