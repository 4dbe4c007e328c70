#include "logging/logger.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "logging/config.h"
#include "logging/incidents.h"
#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using Testing::record;

// A sink that keeps the records themselves.
class ItemSink : public Testing::RecordingSink {
 public:
  using RecordingSink::write;
  void write(const Rc::Pointer<GorlogItem>& item) override {
    std::lock_guard<std::mutex> lock(m_itemsMutex);
    items.push_back(item);
  }
  std::mutex m_itemsMutex;
  std::vector<Rc::Pointer<GorlogItem>> items;
};

class LoggerTest : public Testing::EngineTest {
 protected:
  // Routes every record of every logger to m_sink.
  void SetUp() override {
    EngineTest::SetUp();
    m_sink = Rc::Heap<ItemSink>::create();
    Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
    config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
    GorlogManager::getInstance().router->updateConfig(config);
  }

  GorlogRule::SinkList m_sinkList() const { return {Rc::Pointer<GorlogSink>(m_sink)}; }

  static Rc::Pointer<GorlogRule> levelRule(LevelMode mode, const char* pattern = "",
                                           FilterAction action = Pass, bool enabled = true,
                                           GorlogRule::SinkList sinks = {}) {
    Rc::Pointer<GorlogRule> rule = Rc::Heap<GorlogRule>::create(
        pattern, std::move(sinks), "", "", "", action, false, enabled, ANY_DATA_TYPE);
    rule->levelMode = mode;
    return rule;
  }

  Rc::Pointer<ItemSink> m_sink;
};

TEST_F(LoggerTest, TheRouterTakesTheAnswerTheManagerWorkedOutForTheLoggersConfiguration) {
  // The manager's answer for the logger "main" under `config` (here, on
  // purpose, only the rule for "other") is the router's too: it asks no
  // logger test while it routes by that configuration. Under any other
  // configuration it asks.
  Rc::Pointer<ItemSink> mainSink = Rc::Heap<ItemSink>::create();
  Rc::Pointer<ItemSink> otherSink = Rc::Heap<ItemSink>::create();
  const Rc::Pointer<GorlogRule> forMain =
      levelRule(Any, "^main$", Pass, true, {Rc::Pointer<GorlogSink>(mainSink)});
  const Rc::Pointer<GorlogRule> forOther =
      levelRule(Any, "^other$", Pass, true, {Rc::Pointer<GorlogSink>(otherSink)});
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(forMain, false);
  config->addRule(forOther, false);
  GorlogRouter& router = *GorlogManager::getInstance().router.get();
  router.updateConfig(config);
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  logger->setRules({forOther}, config, 2, "main");
  logger->logInfo("known", "", "", 0);
  EXPECT_EQ(otherSink->items.size(), 1u);
  EXPECT_EQ(mainSink->items.size(), 0u);

  const struct {
    const char* road;
    Rc::Pointer<GorlogConfig> source;
    std::size_t ruleCount;
  } asked[] = {
      {"another configuration", Rc::Heap<GorlogConfig>::create(), 2},
      {"another rule count", config, 3},
      {"no configuration", Rc::Pointer<GorlogConfig>(), 2},
  };
  for (const auto& road : asked) {
    SCOPED_TRACE(road.road);
    router.updateConfig(config);
    mainSink->items.clear();
    otherSink->items.clear();
    logger->setRules({forMain, forOther}, road.source, road.ruleCount, "main");
    logger->logInfo("asked", "", "", 0);
    EXPECT_EQ(mainSink->items.size(), 1u);
    EXPECT_EQ(otherSink->items.size(), 0u);
  }

  // A rename answers the logger tests again: the known answer is gone.
  router.updateConfig(config);
  mainSink->items.clear();
  otherSink->items.clear();
  logger->setRules({forMain, forOther}, config, 2, "main");
  logger->setName("other");
  logger->logInfo("renamed", "", "", 0);
  EXPECT_EQ(mainSink->items.size(), 0u);
  EXPECT_EQ(otherSink->items.size(), 1u);

  // Rules worked out for the name it was registered under, given to a
  // logger renamed since: its records go by its own name.
  router.updateConfig(config);
  logger->setRules({forMain}, config, 2, "main");
  logger->logInfo("renamed before", "", "", 0);
  EXPECT_EQ(mainSink->items.size(), 0u);
  EXPECT_EQ(otherSink->items.size(), 2u);
}

// Every place of the engine that gives a logger its rules gives the
// configuration and the name they were worked out from: otherwise the
// router would ask every rule's logger test again at the logger's first
// record, or take a registered name's rules for a renamed logger's.
TEST(LoggerRulesTest, EveryEngineCallOfSetRulesNamesItsConfigurationAndName) {
  int calls = 0;
  for (const auto& entry : std::filesystem::directory_iterator(GORLOG_LOGGING_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".cpp") || name.ends_with("_test.cpp") || name == "logger.cpp") continue;
    std::ifstream file(entry.path());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (std::size_t at = text.find("setRules("); at != std::string::npos;
         at = text.find("setRules(", at + 1)) {
      // The call's arguments: top-level commas up to its closing parenthesis.
      int depth = 0;
      int commas = 0;
      std::size_t end = at + std::string("setRules").size();
      for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '(' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '}' || c == ']') {
          if (--depth == 0) break;
        }
        if (c == ',' && depth == 1) ++commas;
      }
      ++calls;
      EXPECT_EQ(commas, 3) << name << ": " << text.substr(at, end - at + 1);
    }
  }
  EXPECT_GE(calls, 3);
}

TEST_F(LoggerTest, LevelTestsFollowTheRulesLevelPartOnly) {
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  EXPECT_FALSE(logger->isEnabled(GorlogLevel(29)));
  EXPECT_TRUE(logger->isEnabled(Info));
  EXPECT_TRUE(logger->isEnabled(GorlogLevel(255)));

  Rc::Pointer<GorlogRule> list = levelRule(List);
  list->levels = {Debug, Warn};
  logger->setRules({list});
  EXPECT_TRUE(logger->isEnabled(Debug));
  EXPECT_TRUE(logger->isEnabled(Warn));
  EXPECT_FALSE(logger->isEnabled(Info));

  // A rule without a level test enables everything, disabled or dropping.
  logger->setRules({list, levelRule(Any, "other", Drop, false)});
  EXPECT_TRUE(logger->isEnabled(Info));
  EXPECT_TRUE(logger->isEnabled(GorlogLevel(0)));

  // Answers cached before setRules are worked out again.
  Rc::Pointer<GorlogRule> single = levelRule(Single);
  single->level = Fatal;
  logger->setRules({single});
  EXPECT_FALSE(logger->isEnabled(Warn));
  EXPECT_TRUE(logger->isEnabled(Fatal));
}

TEST_F(LoggerTest, StampsNumbersAndRoutesRecords) {
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  logger->logDebug("hidden", "fn", "a.js", 1);
  logger->logInfo("one", "fn", "a.js", 2);
  logger->logFatal("two", "fn", "a.js", 3);
  ASSERT_EQ(m_sink->items.size(), 2u);
  // A record a sink keeps is never reused for a later call.
  EXPECT_EQ(m_sink->items[0]->message, "one");
  EXPECT_EQ(m_sink->items[1]->message, "two");
  const GorlogManager& manager = GorlogManager::getInstance();
  const GorlogItem& first = *m_sink->items[0];
  EXPECT_EQ(std::string(first.loggerName), "main");
  EXPECT_EQ(first.hostName, manager.hostName);
  EXPECT_EQ(first.userName, manager.userName);
  EXPECT_EQ(first.appName, manager.appName);
  EXPECT_EQ(first.processName, manager.processName);
  EXPECT_EQ(first.appVersion, manager.appVersion);
  EXPECT_EQ(first.processId, manager.pid);
  EXPECT_TRUE(first.className.empty());
  EXPECT_EQ(first.logSequence, 1);
  EXPECT_EQ(m_sink->items[1]->logSequence, 2);
  EXPECT_EQ(m_sink->items[1]->level, Fatal);
  EXPECT_EQ(m_sink->items[1]->sequence, m_sink->items[0]->sequence + 1);

  const unsigned char byte = 7;
  logger->setRules({levelRule(Any)});
  logger->log(Rc::Pointer<ByteBuffer>(Rc::Heap<ByteBuffer>::create(&byte, 1)), Tx, "d", "", "", 0);
  ASSERT_EQ(m_sink->items.size(), 3u);
  EXPECT_EQ(m_sink->items[2]->level, Data);
  EXPECT_EQ(m_sink->items[2]->dataType, Tx);
  EXPECT_THROW(logger->log(Rc::Pointer<GorlogItem>()), Lang::NullPointerException);
}

// A sink that logs while it writes: the inner call gets a record of its own,
// and the outer record is unchanged when the sink looks at it again.
TEST_F(LoggerTest, ASinkThatLogsOnTheSameThreadLeavesTheOuterRecordAlone) {
  class EchoSink : public Testing::RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      const std::string message = item->message;
      if (message == "outer") logger->logWarn("inner", "echo", "sink.cpp", 2);
      seen.push_back(message + "/" + std::string(item->message));
    }
    Rc::Pointer<Gorlogger> logger;
    std::vector<std::string> seen;
  };
  Rc::Pointer<EchoSink> sink = Rc::Heap<EchoSink>::create();
  sink->logger = Rc::Heap<Gorlogger>::create("echo");
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(levelRule(Any, "", Pass, true, {Rc::Pointer<GorlogSink>(sink)}), false);
  GorlogManager::getInstance().router->updateConfig(config);
  sink->logger->logInfo("outer", "main", "a.js", 1);
  sink->logger->logInfo("next", "main", "a.js", 3);
  EXPECT_EQ(sink->seen, (std::vector<std::string>{"inner/inner", "outer/outer", "next/next"}));
  sink->logger = Rc::Pointer<Gorlogger>();
}

TEST_F(LoggerTest, DropRuleStopsARecordAfterItIsNumbered) {
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  Rc::Pointer<GorlogRule> drop = Rc::Heap<GorlogRule>::create(
      "", GorlogRule::SinkList{}, "secret", "", "", Drop, false, true, ANY_DATA_TYPE);
  Rc::Pointer<GorlogRule> pass = Rc::Heap<GorlogRule>::create("", GorlogRule::SinkList{}, "", "",
                                                              "", Pass, false, true, ANY_DATA_TYPE);
  logger->setRules({drop, pass});
  logger->logInfo("a", "", "", 0);
  logger->logInfo("secret", "", "", 0);
  logger->logInfo("b", "", "", 0);
  ASSERT_EQ(m_sink->items.size(), 2u);
  EXPECT_EQ(m_sink->items[0]->logSequence, 1);
  EXPECT_EQ(m_sink->items[1]->logSequence, 3);
  EXPECT_EQ(m_sink->items[1]->sequence, m_sink->items[0]->sequence + 1);

  // A pass rule met first lets the record through.
  logger->setRules({pass, drop});
  logger->logInfo("secret", "", "", 0);
  EXPECT_EQ(m_sink->items.size(), 3u);
}

TEST_F(LoggerTest, ADropRuleStopsOnlyTheRecordsOfTheLoggersItNames) {
  // Rules given straight to a logger keep their logger test, also after
  // the logger is renamed.
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  Rc::Pointer<GorlogRule> dropOther = levelRule(Any, "^other$", Drop);
  Rc::Pointer<GorlogRule> dropMain = levelRule(Any, "^main$", Drop);
  logger->setRules({dropOther});
  logger->logInfo("kept", "", "", 0);
  logger->setName("other");
  logger->logInfo("dropped", "", "", 0);
  logger->setRules({dropMain});
  logger->logInfo("kept again", "", "", 0);
  ASSERT_EQ(m_sink->items.size(), 2u);
  EXPECT_EQ(m_sink->items[0]->message, "kept");
  EXPECT_EQ(m_sink->items[1]->message, "kept again");
}

// Names the logger pattern ^(\w+\.?)*$ gives up on (they end in "-"), each
// long past what a rule keeps answers for; together past what a router
// keeps by name.
std::vector<std::string> namesTheDottedPatternGivesUpOn(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string(3 << 20, 'a') + std::to_string(i) + "-");
  return names;
}

TEST_F(LoggerTest, EachLoggerIsRoutedByItsOwnAnswerHoweverManyAndLongTheNames) {
  // A search that gives up is made, and reported, once per logger and
  // configuration: not again for every record once the names of all
  // loggers outgrow what the router would keep by name.
  Rc::Pointer<ItemSink> dotted = Rc::Heap<ItemSink>::create();
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(levelRule(Any, "^(\\w+\\.?)*$", Pass, true, {Rc::Pointer<GorlogSink>(dotted)}),
                  false);
  config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
  GorlogManager::getInstance().router->updateConfig(config);
  std::vector<Rc::Pointer<Gorlogger>> loggers;
  for (const std::string& name : namesTheDottedPatternGivesUpOn(8)) {
    loggers.push_back(Rc::Heap<Gorlogger>::create(name));
  }
  std::string problem;
  takeProblem(problem);
  for (int round = 0; round < 3; ++round) {
    int reports = 0;
    for (const Rc::Pointer<Gorlogger>& logger : loggers) {
      logger->logInfo("m", "", "", 0);
      if (takeProblem(problem)) ++reports;
    }
    EXPECT_EQ(reports, round == 0 ? 8 : 0) << "round " << round << ": " << problem;
  }
  EXPECT_EQ(m_sink->items.size(), 24u);
  EXPECT_TRUE(dotted->items.empty());
}

TEST_F(LoggerTest, AKeptAnswerFollowsANewConfigurationAndANewName) {
  Rc::Pointer<ItemSink> net = Rc::Heap<ItemSink>::create();
  Rc::Pointer<ItemSink> disk = Rc::Heap<ItemSink>::create();
  const auto routeTo = [](const char* pattern, const Rc::Pointer<ItemSink>& sink) {
    Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
    config->addRule(levelRule(Any, pattern, Pass, true, {Rc::Pointer<GorlogSink>(sink)}), false);
    GorlogManager::getInstance().router->updateConfig(config);
  };
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("net");
  routeTo("^net$", net);
  logger->logInfo("to net", "", "", 0);
  routeTo("^disk$", disk);
  logger->logInfo("nowhere", "", "", 0);
  logger->setName("disk");
  logger->logInfo("to disk", "", "", 0);
  // A router of its own (as after exit and initialize) asks afresh too.
  GorlogManager::getInstance().router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
  routeTo("^net$", net);
  logger->setName("net");
  logger->logInfo("to net again", "", "", 0);
  ASSERT_EQ(net->items.size(), 2u);
  EXPECT_EQ(net->items[0]->message, "to net");
  EXPECT_EQ(net->items[1]->message, "to net again");
  ASSERT_EQ(disk->items.size(), 1u);
  EXPECT_EQ(disk->items[0]->message, "to disk");
}

TEST_F(LoggerTest, ARenamedLoggerAnswersTheLoggerTestsOfItsRulesOnce) {
  // Rules given straight to the logger; its new name is one the rule keeps
  // no answer for and the search gives up on.
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main-");
  logger->setRules({levelRule(Any, "^(\\w+\\.?)*$", Drop)});
  logger->logInfo("kept", "", "", 0);
  logger->setName(namesTheDottedPatternGivesUpOn(1)[0]);
  std::string problem;
  takeProblem(problem);
  int reports = 0;
  for (int i = 0; i < 3; ++i) {
    logger->logInfo("kept after the rename", "", "", 0);
    if (takeProblem(problem)) ++reports;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(m_sink->items.size(), 4u);
}

TEST_F(LoggerTest, NothingIsStampedWhileDisabledOrWithoutRouter) {
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  Rc::Pointer<GorlogItem> item = record(Info, "m");
  GorlogManager::getInstance().enabled.store(false);
  logger->log(item);
  logger->logInfo("m", "", "", 0);
  GorlogManager::getInstance().enabled.store(true);
  EXPECT_TRUE(item->loggerName.empty());
  EXPECT_EQ(item->logSequence, 0);
  EXPECT_TRUE(m_sink->items.empty());

  GorlogManager::getInstance().router = Rc::Pointer<GorlogRouter>();
  logger->log(item);
  EXPECT_EQ(item->logSequence, 1);
  EXPECT_EQ(item->sequence, 0);
}

TEST_F(LoggerTest, ConcurrentCallersGetDistinctSequenceNumbers) {
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  constexpr int PER_THREAD = 100000;
  auto run = [&] {
    for (int i = 0; i < PER_THREAD; ++i) logger->logInfo("m", "", "", 0);
  };
  std::thread a(run);
  std::thread b(run);
  a.join();
  b.join();
  ASSERT_EQ(m_sink->items.size(), 2u * PER_THREAD);
  std::vector<long long> logSequences;
  std::vector<long long> sequences;
  for (const auto& item : m_sink->items) {
    logSequences.push_back(item->logSequence);
    sequences.push_back(item->sequence);
  }
  std::sort(logSequences.begin(), logSequences.end());
  std::sort(sequences.begin(), sequences.end());
  for (int i = 0; i < 2 * PER_THREAD; ++i) {
    ASSERT_EQ(logSequences[i], i + 1);
  }
  EXPECT_EQ(std::adjacent_find(sequences.begin(), sequences.end()), sequences.end());
}

// A logger's own rules decide as if each were tested in order: the first
// that applies to the logger's name and whose filter matches lets the
// record on (Pass) or drops it; none lets it on. Every list of up to three
// rules of each kind (applying or not, matching or not, passing or
// dropping), changed between records and across a rename.
TEST_F(LoggerTest, ALoggersRulesDecideAsTheFirstApplyingMatchingRuleInOrder) {
  struct Kind {
    bool applies;
    bool matches;
    FilterAction action;
  };
  std::vector<Kind> kinds;
  for (bool applies : {false, true}) {
    for (bool matches : {false, true}) {
      for (FilterAction action : {Pass, Drop}) kinds.push_back({applies, matches, action});
    }
  }
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("first");
  int expectedItems = 0;
  int round = 0;
  for (std::size_t count = 0; count <= 3; ++count) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < count; ++i) combinations *= kinds.size();
    for (std::size_t combination = 0; combination < combinations; ++combination, ++round) {
      // Renamed every other list: the rules' logger tests follow the name.
      const std::string name = round % 2 == 0 ? "first" : "second";
      const std::string other = round % 2 == 0 ? "second" : "first";
      if (std::string(logger->getName()) != name) logger->setName(name.c_str());
      std::vector<Rc::Pointer<GorlogRule>> rules;
      bool expectPassed = true;
      bool decided = false;
      std::string shown;
      for (std::size_t i = 0, rest = combination; i < count; ++i, rest /= kinds.size()) {
        const Kind& kind = kinds[rest % kinds.size()];
        const std::string pattern = "^" + (kind.applies ? name : other) + "$";
        rules.push_back(Rc::Heap<GorlogRule>::create(
            pattern.c_str(), GorlogRule::SinkList{}, kind.matches ? "record" : "absent", "", "",
            kind.action, false, true, ANY_DATA_TYPE));
        rules.back()->levelMode = Any;
        shown += std::string(kind.applies ? "A" : "a") + (kind.matches ? "M" : "m") +
                 (kind.action == Pass ? "P " : "D ");
        if (!decided && kind.applies && kind.matches) {
          decided = true;
          expectPassed = kind.action == Pass;
        }
      }
      // Half the lists are given before the rename, half after.
      if (round % 4 < 2) {
        logger->setRules(rules);
      } else {
        logger->setName("elsewhere");
        logger->setRules(rules);
        logger->setName(name.c_str());
      }
      for (int again = 0; again < 2; ++again) {
        logger->logInfo("a record", "", "", 0);
        if (expectPassed) ++expectedItems;
        ASSERT_EQ(m_sink->items.size(), static_cast<std::size_t>(expectedItems))
            << "rules " << shown << "for " << name << ", record " << again;
      }
    }
  }
}

// A sink that renames the logger it is given records of and logs through
// it while the outer record is still offered to the later rules: each
// record goes where the name it was stamped with sends it.
TEST_F(LoggerTest, ASinkThatRenamesItsLoggerAndLogsThroughItRoutesEachRecordByItsName) {
  class RenamingSink : public Testing::RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      const std::string message = item->message;
      if (message.rfind("outer", 0) != 0 || depth >= 3) return;
      ++depth;
      logger->setName(("renamed" + std::to_string(depth)).c_str());
      logger->logInfo(("outer " + std::to_string(depth)).c_str(), "", "", 0);
      logger->logInfo("inner", "", "", 0);
      --depth;
    }
    Rc::Pointer<Gorlogger> logger;
    int depth = 0;
  };
  Rc::Pointer<RenamingSink> renaming = Rc::Heap<RenamingSink>::create();
  Rc::Pointer<ItemSink> renamed = Rc::Heap<ItemSink>::create();
  renaming->logger = Rc::Heap<Gorlogger>::create("start");
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(levelRule(Any, "", Pass, true, {Rc::Pointer<GorlogSink>(renaming)}), false);
  config->addRule(levelRule(Any, "^renamed", Pass, true, {Rc::Pointer<GorlogSink>(renamed)}),
                  false);
  config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
  GorlogManager::getInstance().router->updateConfig(config);
  renaming->logger->logInfo("outer 0", "", "", 0);
  renaming->logger->logInfo("after", "", "", 0);
  std::vector<std::string> all;
  for (const auto& item : m_sink->items) {
    all.push_back(std::string(item->loggerName) + ":" + std::string(item->message));
  }
  // Each record reaches the last rule after the records its sinks made.
  EXPECT_EQ(all, (std::vector<std::string>{
                     "renamed3:outer 3", "renamed3:inner", "renamed2:outer 2", "renamed3:inner",
                     "renamed1:outer 1", "renamed3:inner", "start:outer 0", "renamed3:after"}));
  std::vector<std::string> toRenamed;
  for (const auto& item : renamed->items) toRenamed.push_back(std::string(item->message));
  EXPECT_EQ(toRenamed, (std::vector<std::string>{"outer 3", "inner", "outer 2", "inner", "outer 1",
                                                 "inner", "after"}));
  renaming->logger = Rc::Pointer<Gorlogger>();
}

// A child made by fork logs with its own process and thread ids, also on
// the thread whose record the parent had made and reused.
TEST_F(LoggerTest, AForkedChildStampsItsOwnProcessAndThreadIds) {
  class IdSink : public Testing::RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      processId.store(item->processId);
      threadId.store(item->threadId);
    }
    std::atomic<std::int32_t> processId{0};
    std::atomic<std::uint32_t> threadId{0};
  };
  Rc::Pointer<IdSink> sink = Rc::Heap<IdSink>::create();
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(levelRule(Any, "", Pass, true, {Rc::Pointer<GorlogSink>(sink)}), false);
  GorlogManager::getInstance().router->updateConfig(config);
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  // Forked from this thread and from another one, each having logged first.
  for (bool onOtherThread : {false, true}) {
    int status = -1;
    const auto forkAndLog = [&] {
      logger->logInfo("parent", "", "", 0);
      logger->logInfo("parent", "", "", 0);
      ASSERT_EQ(sink->processId.load(), static_cast<std::int32_t>(getpid()));
      ASSERT_EQ(sink->threadId.load(), static_cast<std::uint32_t>(syscall(SYS_gettid)));
      const pid_t child = fork();
      if (child == 0) {
        logger->logInfo("child", "", "", 0);
        const bool right = sink->processId.load() == static_cast<std::int32_t>(getpid()) &&
                           sink->threadId.load() == static_cast<std::uint32_t>(syscall(SYS_gettid));
        _exit(right ? 0 : 1);
      }
      ASSERT_GT(child, 0);
      ASSERT_EQ(waitpid(child, &status, 0), child);
    };
    if (onOtherThread) {
      std::thread(forkAndLog).join();
    } else {
      forkAndLog();
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "forked on " << (onOtherThread ? "another thread" : "this thread");
  }
}

// A logger renamed by one thread while others log through it: every
// record carries a name the logger had, and the rules of that name decide
// it (the drop rule names one of the two).
TEST_F(LoggerTest, ARenameWhileOthersLogRoutesEachRecordByTheNameItCarries) {
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("kept-name");
  logger->setRules({levelRule(Any, "^dropped-name-longer-than-a-short-text$", Drop),
                    levelRule(Any, "", Pass)});
  std::atomic<bool> done{false};
  std::atomic<int> logged{0};
  std::atomic<int> renames{0};
  std::thread renamer([&] {
    for (int i = 0; !done.load(); ++i) {
      logger->setName(i % 2 == 0 ? "dropped-name-longer-than-a-short-text" : "kept-name");
      renames.fetch_add(1);
    }
  });
  // The callers log until many renames have happened meanwhile, however
  // a busy machine shares its processors out among the three threads.
  constexpr int RENAMES_WHILE_LOGGING = 1000;
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t) {
    callers.emplace_back([&] {
      const int renamesBefore = renames.load();
      for (int i = 0; i < 20000 || renames.load() - renamesBefore < RENAMES_WHILE_LOGGING; ++i) {
        logger->logInfo("m", "", "", 0);
        logged.fetch_add(1);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  done.store(true);
  renamer.join();
  std::size_t wrong = 0;
  for (const auto& item : m_sink->items) {
    if (std::string(item->loggerName) != "kept-name") ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "of " << m_sink->items.size() << " records";
}

// A sink that gives the router a new configuration and logs through the
// same logger while its record is routed: the routing under way goes on
// through the rules it started with (nobody else holds them any more),
// the inner record through the new ones.
TEST_F(LoggerTest, ASinkThatReconfiguresTheRouterMidRoutingLeavesTheRulesUnderWayIntact) {
  class ReconfiguringSink : public Testing::RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      if (std::string(item->message) != "outer") return;
      Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
      config->addRule(Rc::Heap<GorlogRule>::create("", GorlogRule::SinkList{next}, "", "", "",
                                                   Pass, false, true, ANY_DATA_TYPE),
                      false);
      GorlogManager::getInstance().router->updateConfig(config);
      logger->logInfo("inner", "", "", 0);
    }
    Rc::Pointer<Gorlogger> logger;
    Rc::Pointer<GorlogSink> next;
  };
  Rc::Pointer<ReconfiguringSink> sink = Rc::Heap<ReconfiguringSink>::create();
  sink->logger = Rc::Heap<Gorlogger>::create("main");
  sink->next = m_sink;
  {
    // Held by the router alone once given.
    Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
    config->addRule(levelRule(Any, "", Pass, true, {Rc::Pointer<GorlogSink>(sink)}), false);
    config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
    config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
    GorlogManager::getInstance().router->updateConfig(config);
  }
  sink->logger->logInfo("outer", "", "", 0);
  sink->logger->logInfo("after", "", "", 0);
  std::vector<std::string> messages;
  for (const auto& item : m_sink->items) messages.push_back(std::string(item->message));
  EXPECT_EQ(messages, (std::vector<std::string>{"inner", "outer", "outer", "after"}));
  sink->logger = Rc::Pointer<Gorlogger>();
}

// A sink that lets go of the last reference to the logger whose record it
// is given (the caller logged through a reference the sink clears): the
// routing under way ends through the rules it started with, and the
// logger's end waits for it.
TEST_F(LoggerTest, ASinkReleasingTheLastReferenceToItsLoggerMidRoutingEndsTheRoutingSoundly) {
  class ReleasingSink : public Testing::RecordingSink {
   public:
    using RecordingSink::write;
    void write(const Rc::Pointer<GorlogItem>& item) override {
      if (std::string(item->message) == "outer") logger = Rc::Pointer<Gorlogger>();
    }
    Rc::Pointer<Gorlogger> logger;
  };
  Rc::Pointer<ReleasingSink> sink = Rc::Heap<ReleasingSink>::create();
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(levelRule(Any, "", Pass, true, {Rc::Pointer<GorlogSink>(sink)}), false);
  config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
  config->addRule(levelRule(Any, "", Pass, true, m_sinkList()), false);
  GorlogManager::getInstance().router->updateConfig(config);
  sink->logger = Rc::Heap<Gorlogger>::create("main");
  Gorlogger* const logger = sink->logger.get();
  logger->logInfo("outer", "", "", 0);
  EXPECT_FALSE(sink->logger);
  ASSERT_EQ(m_sink->items.size(), 2u);
  EXPECT_EQ(std::string(m_sink->items[1]->message), "outer");
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// Logs once more when its thread ends, after the thread's kept record is
// gone: the record is then one of the call's own.
struct LogsAtThreadEnd {
  Gorlogger* logger = nullptr;
  ~LogsAtThreadEnd() {
    if (logger != nullptr) logger->logInfo("at thread end", "", "", 0);
  }
};

TEST_F(LoggerTest, ARecordLoggedWhileItsThreadEndsReachesASinkThatTakesItLater) {
  // m_sink is synchronous: it takes each record after the record lock is
  // released, when the call that made the record has returned.
  Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
  std::thread([&] {
    static thread_local LogsAtThreadEnd atEnd;  // made before the kept record
    atEnd.logger = logger.get();
    logger->logInfo("first", "", "", 0);
  }).join();
  ASSERT_EQ(m_sink->items.size(), 2u);
  EXPECT_EQ(std::string(m_sink->items[0]->message.c_str()), "first");
  EXPECT_EQ(std::string(m_sink->items[1]->message.c_str()), "at thread end");
}

}  // namespace
}  // namespace Gorlog
