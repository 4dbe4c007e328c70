#include "logging/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "logging/config.h"
#include "logging/constants.h"
#include "logging/incidents.h"
#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using Testing::messageSink;
using Testing::record;
using Testing::RecordingSink;

Rc::Pointer<GorlogRule> rule(const char* pattern, GorlogRule::SinkList sinks, bool last = false) {
  return Rc::Heap<GorlogRule>::create(pattern, std::move(sinks), "", "", "", Pass, last, true,
                                      ANY_DATA_TYPE);
}

Rc::Pointer<GorlogItem> fromLogger(const char* logger, const char* message) {
  Rc::Pointer<GorlogItem> item = record(Info, message);
  item->loggerName = logger;
  return item;
}

class RouterTest : public Testing::EngineTest {
 protected:
  void route(const std::vector<Rc::Pointer<GorlogRule>>& rules) {
    Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
    for (const auto& r : rules) config->addRule(r, false);
    m_router->updateConfig(config);
  }
  Rc::Pointer<GorlogRouter> m_router = Rc::Heap<GorlogRouter>::create();
};

TEST_F(RouterTest, WithoutRulesNothingIsNumberedOrDelivered) {
  Rc::Pointer<GorlogItem> item = record(Info, "m");
  m_router->log(item);
  EXPECT_EQ(item->sequence, 0);

  Rc::Pointer<RecordingSink> sink = messageSink();
  route({rule("", {sink})});
  m_router->updateConfig(Rc::Pointer<GorlogConfig>());
  m_router->log(item);
  EXPECT_EQ(item->sequence, 0);
  EXPECT_EQ(sink->textCount(), 0u);

  route({rule("", {sink})});
  GorlogManager::getInstance().enabled.store(false);
  m_router->log(item);
  GorlogManager::getInstance().enabled.store(true);
  EXPECT_EQ(sink->textCount(), 0u);
  m_router->log(item);
  EXPECT_EQ(item->sequence, 1);
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"m"});
}

TEST_F(RouterTest, DeliversToEveryMatchingRuleUntilAMatchingLastRule) {
  Rc::Pointer<RecordingSink> a = messageSink();
  Rc::Pointer<RecordingSink> b = messageSink();
  Rc::Pointer<GorlogRule> skipped = rule("", {});
  Rc::Pointer<GorlogRule> stopNet = rule("^net$", {}, true);
  Rc::Pointer<GorlogRule> lastDisk = rule("^disk$", {b}, true);
  Rc::Pointer<GorlogRule> both = rule("", {a, b});
  Rc::Pointer<GorlogRule> again = rule("", {b});
  Rc::Pointer<GorlogRule> drop = rule("", {a});
  drop->action = Drop;  // the router ignores actions
  Rc::Pointer<GorlogRule> warnOnly = rule("", {a});
  warnOnly->levelMode = Single;
  warnOnly->level = Warn;
  route({skipped, stopNet, lastDisk, both, again, drop, warnOnly});

  // Twice over: the second time from the rules kept per logger.
  for (int round = 0; round < 2; ++round) {
    m_router->log(fromLogger("net", "n"));
    m_router->log(fromLogger("disk", "d"));
    m_router->log(fromLogger("app", "x"));
    Rc::Pointer<GorlogItem> warning = fromLogger("app", "w");
    warning->level = Warn;
    m_router->log(warning);
  }
  EXPECT_EQ(a->texts(), (std::vector<std::string>{"x", "x", "w", "w", "w", "x", "x", "w", "w", "w"}));
  EXPECT_EQ(b->texts(), (std::vector<std::string>{"d", "x", "x", "w", "w", "d", "x", "x", "w", "w"}));
}

TEST_F(RouterTest, ANewConfigurationIsAskedAfreshForEachLogger) {
  Rc::Pointer<RecordingSink> sink = messageSink();
  route({rule("^net$", {sink})});
  m_router->log(fromLogger("net", "first"));
  m_router->log(fromLogger("disk", "not routed"));
  route({rule("^disk$", {sink})});
  m_router->log(fromLogger("net", "not routed"));
  m_router->log(fromLogger("disk", "second"));
  EXPECT_EQ(sink->texts(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(RouterTest, ALoggerPatternSearchThatGivesUpIsReportedOncePerLogger) {
  std::string problem;
  takeProblem(problem);
  Rc::Pointer<RecordingSink> sink = messageSink();
  Rc::Pointer<RecordingSink> everything = messageSink();
  route({rule("(x+x+)+y", {sink}), rule("", {everything})});
  const std::string longName(5000, 'x');
  std::vector<std::string> reports;
  for (int i = 0; i < 50; ++i) {
    m_router->log(fromLogger(longName.c_str(), "m"));
    if (takeProblem(problem)) reports.push_back(problem);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("(x+x+)+y"), std::string::npos) << reports[0];
  EXPECT_EQ(sink->textCount(), 0u);
  EXPECT_EQ(everything->textCount(), 50u);
  // Another logger the search gives up on is reported on its own.
  m_router->log(fromLogger((longName + "x").c_str(), "m"));
  EXPECT_TRUE(takeProblem(problem));
}

TEST_F(RouterTest, ConfigurationRulesAndSinks) {
  Rc::Pointer<RecordingSink> shared = messageSink();
  Rc::Pointer<RecordingSink> other = messageSink();
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  Rc::Pointer<GorlogRule> first = rule("same", {shared, other});
  Rc::Pointer<GorlogRule> second = rule("same", {other, shared});
  Rc::Pointer<GorlogRule> front = rule("front", {});
  EXPECT_TRUE(config->addRule(first, true));  // empty list: appended
  EXPECT_TRUE(config->addRule(second, false));
  EXPECT_FALSE(config->addRule(second, false));
  EXPECT_FALSE(config->addRule(Rc::Pointer<GorlogRule>(), false));
  const std::vector<Rc::Pointer<GorlogRule>> before = config->getRules();
  EXPECT_TRUE(config->addRule(front, true));
  EXPECT_EQ(before.size(), 2u);

  std::vector<Rc::Pointer<GorlogRule>> rules = config->getRules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].get(), front.get());
  std::vector<Rc::Pointer<GorlogSink>> sinks = config->getSinks();
  ASSERT_EQ(sinks.size(), 2u);
  EXPECT_EQ(sinks[0].get(), shared.get());
  EXPECT_EQ(sinks[1].get(), other.get());

  config->removeRule("same");
  rules = config->getRules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].get(), second.get());
  config->removeRule("absent");
  EXPECT_EQ(config->getRules().size(), 2u);

  EXPECT_TRUE(config->enabled);
  EXPECT_FALSE(config->persistent);
  EXPECT_TRUE(config->modifiedTime.isZero());
}

TEST_F(RouterTest, SinkConfigurationPassesInfoToFatalOfEveryLogger) {
  Rc::Pointer<RecordingSink> sink = messageSink();
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create(Rc::Pointer<GorlogSink>(sink));
  ASSERT_EQ(config->getRules().size(), 1u);
  EXPECT_EQ(config->getSinks().size(), 1u);
  m_router->updateConfig(config);
  m_router->log(fromLogger("any", "debug"));
  m_router->log(record(Debug, "low"));
  m_router->log(record(Info, "info"));
  m_router->log(record(Fatal, "fatal"));
  m_router->log(record(GorlogLevel(71), "high"));
  // "debug" went in at Info: only the level counts.
  EXPECT_EQ(sink->texts(), (std::vector<std::string>{"debug", "info", "fatal"}));
}

// A sink that, while its record is routed, replaces what the router keeps
// (a new configuration; enough new logger names that the answers per name
// start again) and routes a record itself: the routing under way goes on
// through the rules it started with, which nobody else holds any more.
TEST_F(RouterTest, ASinkReplacingTheRulesMidRoutingLeavesTheRulesUnderWayIntact) {
  class MeddlingSink : public RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      if (std::string(item->message) != "outer") return;
      if (reconfigure) {
        Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
        config->addRule(rule("", {next}), false);
        router->updateConfig(config);
      } else {
        for (int i = 0; i < 5000; ++i) {
          router->log(fromLogger(("name " + std::to_string(i)).c_str(), "other"));
        }
      }
      router->log(fromLogger("app", "inner"));
    }
    bool reconfigure = false;
    GorlogRouter* router = nullptr;
    Rc::Pointer<GorlogSink> next;
  };
  for (bool reconfigure : {true, false}) {
    Rc::Pointer<MeddlingSink> meddling = Rc::Heap<MeddlingSink>::create();
    Rc::Pointer<RecordingSink> next = messageSink();
    meddling->reconfigure = reconfigure;
    meddling->router = m_router.get();
    meddling->next = next;
    // Held by the router alone.
    route({rule("", {meddling}), rule("^app$", {next}), rule("^app$", {next})});
    m_router->log(fromLogger("app", "outer"));
    std::vector<std::string> texts = next->texts();
    texts.erase(std::remove(texts.begin(), texts.end(), "other"), texts.end());
    // The inner record goes by the rules of its time: once under the new
    // configuration, twice under the old one.
    std::vector<std::string> expected = {"inner", "outer", "outer"};
    if (!reconfigure) expected.insert(expected.begin(), "inner");
    EXPECT_EQ(texts, expected) << (reconfigure ? "a new configuration" : "new names");
  }
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// A sink stalled in its write (synchronous) or behind a full queue
// (asynchronous) holds up no record bound for another sink: those records
// are routed and written while the stall lasts.
TEST_F(RouterTest, AStalledSinkHoldsUpNoRecordOfOtherSinks) {
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    Rc::Pointer<RecordingSink> stalled = messageSink(async);
    Rc::Pointer<RecordingSink> healthy = messageSink(false);
    route({rule("^stalled$", {stalled}), rule("^healthy$", {healthy})});
    // A caller waits for room as long as the gate stays closed.
    Private::QueueTimingOverride timing(QUEUE_FULL_MARKER_INTERVAL, LOG_FLUSH_INVERVAL,
                                        System::Time::Span::fromHours(1));
    const std::uint64_t waitsBefore = Private::queueFullWaitCount();
    stalled->closeGate();
    std::thread stalling([&] {
      // The synchronous sink stops in its first write; the asynchronous
      // one's writer does, and its queue fills until a caller waits.
      const std::size_t records = async ? AsyncQueue::CAPACITY + 2 : 1;
      for (std::size_t i = 0; i < records; ++i) m_router->log(fromLogger("stalled", "s"));
    });
    while (stalled->entered() == 0 ||
           (async && Private::queueFullWaitCount() == waitsBefore)) {
      std::this_thread::yield();
    }
    for (int i = 0; i < 100; ++i) m_router->log(fromLogger("healthy", "h"));
    // Written while the stalled sink still holds its caller.
    EXPECT_EQ(healthy->textCount(), 100u);
    stalled->openGate();
    stalling.join();
    stalled->flush(System::Time::Span::null());
    takeLostRecords();
  }
}

}  // namespace
}  // namespace Gorlog
