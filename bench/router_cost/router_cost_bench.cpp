// What a record costs through logger, router and CSV formatter (into a
// sink that discards what it is given) as the configuration grows. Each
// pair times ours, the larger configuration, against its peer, the same
// record under a configuration of one "*" rule; the ratio is the price of
// the rules:
//   router/rules_<n>      n - 1 rules whose dotted-name patterns name other
//                         loggers, then the "*" rule that takes the record
//   router/dotted_pattern the rule ^(\w+\.?)*$, whose search backtracks
//                         without end on a 40-character name ending in "-"
//                         (it gives up: the rule does not apply), then "*"
//   router/loggers_5000   100 rules as above, with 5,000 loggers of such
//                         names writing in turn (more than any cache of
//                         answers by name holds)
// Which rules apply to a logger is worked out on its first record, so a
// record's cost should not grow with the rules of other loggers.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_pair.h"
#include "discarding_sink.h"
#include "logging/config.h"
#include "logging/incidents.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "logging/router.h"
#include "logging/sink.h"

namespace {

using namespace Gorlog;

using BenchSupport::DiscardingSink;

const BasicString<Utf8> MESSAGE = "request handled in 12 ms, status 200";
const BasicString<Utf8> METHOD = "handleRequest";
const BasicString<Utf8> FILE_NAME = "server.js";
// An ordinary logger name of 40 characters ending in "-".
const BasicString<Utf8> LOGGER = "checkout.payment.gateway.session.client-";

Rc::Pointer<GorlogRule> ruleFor(const std::string& pattern, const Rc::Pointer<GorlogSink>& sink) {
  return Rc::Heap<GorlogRule>::create(pattern, GorlogRule::SinkList{sink}, "", "", "", Pass,
                                      false, true, ANY_DATA_TYPE);
}

// The router of the process under a configuration of the given patterns,
// each rule sending to one discarding sink, and a logger named LOGGER.
struct Engine {
  explicit Engine(const std::vector<std::string>& patterns) {
    sink = Rc::Heap<DiscardingSink>::create();
    sink->setAsync(false);
    Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
    for (const std::string& pattern : patterns) config->addRule(ruleFor(pattern, sink), false);
    GorlogManager& manager = GorlogManager::getInstance();
    manager.enabled.store(true);
    manager.router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
    manager.router->updateConfig(config);
    logger = Rc::Heap<Gorlogger>::create(LOGGER);
  }
  ~Engine() {
    sink->flush(System::Time::Span::null());
    GorlogManager::getInstance().router = Rc::Pointer<GorlogRouter>();
    std::string problem;
    takeProblem(problem);
  }

  Rc::Pointer<GorlogSink> sink;
  Rc::Pointer<Gorlogger> logger;
};

void logRecords(benchmark::State& state, const std::vector<std::string>& patterns) {
  Engine engine(patterns);
  for (auto _ : state) engine.logger->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
  state.SetItemsProcessed(state.iterations());
}

// The same from many loggers in turn, each of which has written before.
void logFromLoggers(benchmark::State& state, const std::vector<std::string>& patterns,
                    int count) {
  Engine engine(patterns);
  std::vector<Rc::Pointer<Gorlogger>> loggers;
  for (int i = 0; i < count; ++i) {
    loggers.push_back(Rc::Heap<Gorlogger>::create(LOGGER + BasicString<Utf8>(std::to_string(i) + "-")));
    loggers.back()->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    loggers[next]->logInfo(MESSAGE, METHOD, FILE_NAME, 42);
    if (++next == loggers.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// n - 1 patterns of other loggers, then "*".
std::vector<std::string> rules(int n) {
  std::vector<std::string> patterns;
  for (int i = 1; i < n; ++i) {
    patterns.push_back("^inventory\\.store" + std::to_string(i) + "\\.(reader|writer)$");
  }
  patterns.push_back("*");
  return patterns;
}

const int registered = [] {
  const auto oneRule = [](benchmark::State& state) { logRecords(state, rules(1)); };
  BenchPair::addAlone("router/rules_1", oneRule);
  for (int n : {100, 1000}) {
    BenchPair::add(
        "router/rules_" + std::to_string(n),
        [n](benchmark::State& state) { logRecords(state, rules(n)); }, oneRule);
  }
  BenchPair::add(
      "router/dotted_pattern",
      [](benchmark::State& state) { logRecords(state, {"^(\\w+\\.?)*$", "*"}); }, oneRule);
  BenchPair::add(
      "router/loggers_5000",
      [](benchmark::State& state) {
        std::vector<std::string> patterns = rules(99);
        patterns.insert(patterns.begin(), "^(\\w+\\.?)*$");
        logFromLoggers(state, patterns, 5000);
      },
      oneRule);
  return 0;
}();

}  // namespace

int main(int argc, char** argv) { return BenchPair::run(argc, argv); }
