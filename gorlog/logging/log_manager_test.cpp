#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logging/config_reload.h"
#include "logging/incidents.h"
#include "logging/manager.h"
#include "logging/manager_wraps.h"
#include "logging/routing_scope.h"
#include "logging/sink.h"
#include "logging/testing/log_folder.h"
#include "system/time/span.h"

namespace Gorlog {
namespace {

using System::Time::Span;

// A configuration file with one synchronous CSV file sink writing
// <prefix>_*.log into folder, for every level from debug.
std::string configDocument(const std::string& folder, const std::string& prefix,
                           const std::string& extra = "") {
  return "<Gorlog>" + extra + "<sink type=\"file\" name=\"s\" format=\"csv\" async=\"false\" subdir=\"" +
         folder + "\" prefix=\"" + prefix + "\"/><rule sinks=\"s\" minlevel=\"debug\"/></Gorlog>";
}

class ManagerOperationsTest : public Testing::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    std::filesystem::create_directories(m_folder + "/config");
    manager().configFolder = System::Path(m_folder + "/config");
  }
  void TearDown() override {
    manager().applicationExit();
    manager().configFolder = System::Path();
    LogFolderTest::TearDown();
  }
  static GorlogManager& manager() { return GorlogManager::getInstance(); }

  // Writes config/<name> and sets its modification time, in whole seconds
  // since 1970.
  std::string writeConfig(const std::string& name, const std::string& document, time_t mtime) {
    const std::string path = writeFile("config/" + name, document);
    const utimbuf times{mtime, mtime};
    EXPECT_EQ(utime(path.c_str(), &times), 0);
    return path;
  }
  // The file name the configuration in force was read from ("" for none).
  static std::string configInForce() {
    const Rc::Pointer<GorlogConfig> config = manager().getConfiguration();
    return std::filesystem::path(std::string(config->path.getText8())).filename().string();
  }
};

TEST_F(ManagerOperationsTest, GetLoggerRegistersOnlyWhenAskedAndGivesTheMatchingRules) {
  EXPECT_FALSE(manager().getLogger("ghost", false));
  EXPECT_EQ(manager().loggers.count("ghost"), 0u);

  const Rc::Pointer<GorlogConfig> config(Rc::Heap<GorlogConfig>::create());
  config->addRule(Rc::Heap<GorlogRule>::create("^net$", Debug, Debug, Rc::Pointer<GorlogSink>(),
                                               "", "", "", Pass, false, true, NoType),
                  false);
  manager().setConfiguration(config);
  const Rc::Pointer<Gorlogger> net = manager().getLogger("net", true);
  const Rc::Pointer<Gorlogger> disk = manager().getLogger("disk", true);
  EXPECT_EQ(net, manager().getLogger("net", true));
  EXPECT_EQ(net, manager().getLogger("net", false));
  // net has the Debug-only rule; disk has no rule and answers Info and up.
  EXPECT_TRUE(net->isEnabled(Debug));
  EXPECT_FALSE(net->isEnabled(Info));
  EXPECT_FALSE(disk->isEnabled(Debug));
  EXPECT_TRUE(disk->isEnabled(Info));
}

TEST_F(ManagerOperationsTest, AddLoggerRegistersUnderAFreeNameAndRenames) {
  manager().getLogger("a", true);
  const Rc::Pointer<Gorlogger> second(Rc::Heap<Gorlogger>::create("a"));
  const Rc::Pointer<Gorlogger> third(Rc::Heap<Gorlogger>::create("a"));
  manager().addLogger(second);
  manager().addLogger(third);
  EXPECT_EQ(std::string(second->getName()), "a 2");
  EXPECT_EQ(std::string(third->getName()), "a 3");
  EXPECT_EQ(manager().getLogger("a 2", false), second);
  EXPECT_EQ(manager().getLogger("a 3", false), third);
  // The same object again: a second registration, under "a 3 2".
  manager().addLogger(third);
  EXPECT_EQ(std::string(third->getName()), "a 3 2");
  EXPECT_EQ(manager().loggers.size(), 4u);
}

TEST_F(ManagerOperationsTest, LevelNamesAreRegisteredUnlessBlank) {
  GorlogManager& m = manager();
  EXPECT_EQ(std::string(m.logLevelName(static_cast<GorlogLevel>(35))), "35");
  EXPECT_EQ(std::string(m.logLevelName(static_cast<GorlogLevel>(200))), "200");
  m.registerLogLevel(static_cast<GorlogLevel>(35), " \t ");
  EXPECT_EQ(std::string(m.logLevelName(static_cast<GorlogLevel>(35))), "35");
  m.registerLogLevel(static_cast<GorlogLevel>(35), " Notice ");
  EXPECT_EQ(std::string(m.logLevelName(static_cast<GorlogLevel>(35))), " Notice ");
  m.registerLogLevel(static_cast<unsigned char>(36), "Trace");
  EXPECT_EQ(std::string(m.logLevelName(static_cast<GorlogLevel>(36))), "Trace");
  // Through the facade, as std::string.
  GorlogManagerWraps::getInstance().registerLogLevel(LogLevel::Warn, "Careful");
  EXPECT_EQ(GorlogManagerWraps::getInstance().logLevelName(LogLevel::Warn), "Careful");
  m.levelNames.clear();
}

TEST_F(ManagerOperationsTest, FlushAndExitWithoutAnythingInForce) {
  EXPECT_TRUE(manager().flushAll(Span::null()));
  manager().applicationExit();
  manager().applicationExit();
  EXPECT_FALSE(manager().enabled.load());
  EXPECT_FALSE(manager().router);
  EXPECT_TRUE(manager().loggers.empty());
  EXPECT_TRUE(manager().flushAll(Span::null()));
}

TEST_F(ManagerOperationsTest, AddRuleWritesFilesNamedAfterTheLoggerForDataToFatal) {
  std::vector<GorlogLevel> levels;
  std::vector<LayoutField> fields;
  ASSERT_TRUE(manager().addRule("net", levels, fields, GorlogFormat::csv, true,
                                DateRotationMode::none, 0, false, m_folder + "/net", "", 0));
  const Rc::Pointer<Gorlogger> net = manager().getLogger("net", true);
  EXPECT_TRUE(net->isEnabled(Data));
  EXPECT_TRUE(net->isEnabled(Fatal));
  EXPECT_FALSE(net->isEnabled(static_cast<GorlogLevel>(71)));
  net->logDebug("routed", "fn", "a.js", 1);
  EXPECT_TRUE(manager().flushAll(Span::null()));
  const std::vector<std::string> files = names(m_folder + "/net");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("net_", 0), 0u) << files[0];
  EXPECT_NE(read(m_folder + "/net/" + files[0]).find("\"routed\",\"Debug\",\"net\""),
            std::string::npos);

  // An explicit list gives its smallest and largest level.
  levels = {Error, Warn, Fatal};
  ASSERT_TRUE(manager().addRule("disk", levels, fields, GorlogFormat::csv, true,
                                DateRotationMode::none, 0, false, m_folder + "/disk", "D", 0));
  const Rc::Pointer<Gorlogger> disk = manager().getLogger("disk", true);
  EXPECT_FALSE(disk->isEnabled(Info));
  EXPECT_TRUE(disk->isEnabled(Warn));
  EXPECT_TRUE(manager().removeRule("disk"));
  EXPECT_TRUE(manager().removeRule("no such rule"));
  EXPECT_TRUE(disk->isEnabled(Info)) << "no rule left: Info and up";
  EXPECT_EQ(manager().getConfiguration()->getRules().size(), 1u);
}

TEST_F(ManagerOperationsTest, APersistentConfigurationRefusesChanges) {
  const Rc::Pointer<GorlogConfig> persistent(Rc::Heap<GorlogConfig>::create());
  persistent->persistent = true;
  manager().setConfiguration(persistent);
  std::vector<GorlogLevel> levels;
  std::vector<LayoutField> fields;
  const Rc::Pointer<Gorlogger> logger =
      manager().getFileLogger("file", GorlogFormat::csv, Rc::Pointer<GorlogLayout>(), true,
                              DateRotationMode::none, 0, false);
  EXPECT_TRUE(logger);
  EXPECT_FALSE(manager().addRule("x", levels, fields, GorlogFormat::csv, true,
                                 DateRotationMode::none, 0, false, "", "", 0));
  EXPECT_FALSE(manager().removeRule(""));
  manager().setConfiguration(Rc::Heap<GorlogConfig>::create());
  EXPECT_EQ(manager().getConfiguration(), persistent);
  EXPECT_TRUE(persistent->getRules().empty());
}

TEST_F(ManagerOperationsTest, GetFileLoggerPutsItsRuleFirst) {
  const Rc::Pointer<GorlogConfig> config = manager().getConfiguration();
  EXPECT_TRUE(config->getRules().empty());
  manager().getFileLogger("a", GorlogFormat::csv,
                          Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0), true,
                          DateRotationMode::none, 0, false);
  manager().getFileLogger("b", GorlogFormat::csv,
                          Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0), true,
                          DateRotationMode::none, 0, false);
  const auto rules = manager().getConfiguration()->getRules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(std::string(rules[0]->getLoggerName()), "b");
  EXPECT_EQ(std::string(rules[1]->getLoggerName()), "a");
}

TEST_F(ManagerOperationsTest, ApplyingNoConfigurationDisablesAndThrows) {
  manager().setConfiguration(Rc::Heap<GorlogConfig>::create());
  EXPECT_THROW(manager().applyConfiguration(Rc::Pointer<GorlogConfig>(), true),
               Lang::NullPointerException);
  EXPECT_FALSE(manager().configuration);
  EXPECT_FALSE(manager().enabled.load());
}

TEST_F(ManagerOperationsTest, SearchTakesFilesInNameOrderAndSkipsUnreadableOnes) {
  const time_t t = 1700000000;
  // "a.config" first: folders that list newest first, or by hash, would
  // rarely put it first.
  writeConfig("a.config", configDocument(m_folder, "A"), t);
  for (const char* name : {"k", "b", "j", "c", "i", "d", "h", "e", "g", "f"}) {
    writeConfig(std::string(name) + ".config", configDocument(m_folder, name), t);
  }
  writeConfig("0.txt", configDocument(m_folder, "C"), t + 100);
  EXPECT_TRUE(manager().configReload());
  EXPECT_EQ(configInForce(), "a.config");

  // Nothing newer: nothing installed.
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(configInForce(), "a.config");

  // A newer file that is no XML is passed over for the next candidate.
  writeConfig("0.config", "not <xml", t + 50);
  writeConfig("d.config", configDocument(m_folder, "D"), t + 50);
  EXPECT_TRUE(manager().configReload());
  EXPECT_EQ(configInForce(), "d.config");
}

TEST_F(ManagerOperationsTest, ConfigurationsAnotherUserCouldWriteAreNotRead) {
  // A configuration names the folders the process writes into, so it is
  // read only from a folder no other user can redirect or fill, and only
  // from files no other user can write. Each road: what is done to a
  // fresh configuration folder holding a.config (and, where given, b.config
  // beside it), the folder searched, and the file in force afterwards ("" for
  // none: nothing was read).
  struct Road {
    const char* name;
    std::function<void(const std::string& base)> prepare;
    std::string folder;
    std::string inForce;
  };
  const auto mode = [](const std::string& path, mode_t bits) {
    ASSERT_EQ(chmod(path.c_str(), bits), 0);
  };
  // Writes <road>/cfg/<name> holding a configuration of prefix, as old as
  // every other file here.
  const auto put = [&](const std::string& base, const std::string& name, const char* prefix) {
    const std::string path = writeFile(base.substr(m_folder.size() + 1) + "/cfg/" + name,
                                       configDocument(m_folder, prefix));
    const utimbuf times{1700000000, 1700000000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  };
  std::vector<Road> roads = {
      {"a folder of the process's user", [](const std::string&) {}, "cfg", "a.config"},
      {"a sticky folder open to all", [&](const std::string& base) { mode(base + "/cfg", 01777); },
       "cfg", "a.config"},
      {"the folder is a link",
       [](const std::string& base) {
         ASSERT_EQ(symlink((base + "/cfg").c_str(), (base + "/link").c_str()), 0);
       },
       "link", ""},
      {"a level above is a link",
       [](const std::string& base) {
         ASSERT_EQ(symlink(base.c_str(), (base + "/up").c_str()), 0);
       },
       "up/cfg", ""},
      {"the folder is writable by all", [&](const std::string& base) { mode(base + "/cfg", 0777); },
       "cfg", ""},
      {"the folder is writable by its group",
       [&](const std::string& base) { mode(base + "/cfg", 0775); }, "cfg", ""},
      {"a level above is writable by all", [&](const std::string& base) { mode(base, 0777); },
       "cfg", ""},
      {"a file writable by others is passed over",
       [&](const std::string& base) {
         mode(base + "/cfg/a.config", 0666);
         put(base, "b.config", "B");
       },
       "cfg", "b.config"},
      {"a file that is a link is passed over",
       [&](const std::string& base) {
         ASSERT_EQ(rename((base + "/cfg/a.config").c_str(), (base + "/a.config").c_str()), 0);
         ASSERT_EQ(symlink((base + "/a.config").c_str(), (base + "/cfg/a.config").c_str()), 0);
         put(base, "b.config", "B");
       },
       "cfg", "b.config"},
  };
  if (geteuid() == 0) {
    roads.push_back({"a file of another user is passed over",
                     [&](const std::string& base) {
                       ASSERT_EQ(chown((base + "/cfg/a.config").c_str(), 65534, 65534), 0);
                       put(base, "b.config", "B");
                     },
                     "cfg", "b.config"});
    roads.push_back({"the folder is another user's",
                     [](const std::string& base) {
                       ASSERT_EQ(chown((base + "/cfg").c_str(), 65534, 65534), 0);
                     },
                     "cfg", ""});
  }
  int index = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::string relative = "road" + std::to_string(index++);
    const std::string base = m_folder + "/" + relative;
    std::filesystem::create_directories(base + "/cfg");
    put(base, "a.config", "A");
    road.prepare(base);
    manager().setConfiguration(Rc::Heap<GorlogConfig>::create());  // from no file
    manager().configFolder = System::Path(base + "/" + road.folder);
    manager().configReload();
    EXPECT_EQ(configInForce(), road.inForce);
    chmod(base.c_str(), 0755);
  }
}

TEST_F(ManagerOperationsTest, SearchPassesOverNamesNoPathMayHold) {
  // A line feed in a name: the file cannot be named by a path, so it is no
  // candidate; the other files are searched as ever.
  writeConfig("\n.config", configDocument(m_folder, "LF"), 1700000100);
  writeConfig("a.config", configDocument(m_folder, "A"), 1700000000);
  EXPECT_TRUE(manager().configReload());
  EXPECT_EQ(configInForce(), "a.config");
}

TEST_F(ManagerOperationsTest, OnlyFilesMoreThanOneSecondNewerReplaceTheOneInForce) {
  const time_t t = 1700000000;
  writeConfig("a.config", configDocument(m_folder, "A"), t);
  ASSERT_TRUE(manager().configReload());
  const System::Time::DateTime readTime = manager().getConfiguration()->modifiedTime;

  struct Step {
    const char* file;
    time_t mtime;
    const char* inForce;
  };
  const Step steps[] = {
      {"b.config", t + 1, "a.config"},  // one second newer: same age
      {"a.config", t + 1, "a.config"},  // the file in force, rewritten as old
      {"b.config", t + 2, "b.config"},  // more than one second newer
      {"a.config", t + 2, "b.config"},  // now as old as the one in force
      {"a.config", t + 4, "a.config"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.file) + " at +" + std::to_string(step.mtime - t));
    writeConfig(step.file, configDocument(m_folder, step.file), step.mtime);
    manager().configReload();
    EXPECT_EQ(configInForce(), step.inForce);
  }
  EXPECT_GT(manager().getConfiguration()->modifiedTime, readTime);
}

TEST_F(ManagerOperationsTest, AFileReadWhileBeingWrittenKeepsTheConfigurationInForce) {
  const time_t t = 1700000000;
  writeConfig("a.config", configDocument(m_folder, "A"), t);
  ASSERT_TRUE(manager().configReload());
  const auto prefixInForce = [] {
    const std::vector<Rc::Pointer<GorlogRule>> rules = manager().getConfiguration()->getRules();
    if (rules.size() != 1 || rules[0]->sinks.size() != 1) return std::string("?");
    return std::string(static_cast<FileSink&>(*rules[0]->sinks[0]).getLogFilePrefix());
  };
  ASSERT_EQ(prefixInForce(), "A");

  // The rewrite in two steps, both within one second: the search that
  // comes between them sees the sinks, no rule and no end tag.
  const std::string whole = configDocument(m_folder, "B");
  const std::string firstPart = whole.substr(0, whole.find("<rule"));
  writeConfig("a.config", firstPart, t + 5);
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(prefixInForce(), "A");
  EXPECT_TRUE(manager().enabled.load());

  writeConfig("a.config", whole, t + 5);
  EXPECT_TRUE(manager().configReload());
  EXPECT_EQ(prefixInForce(), "B");
}

TEST_F(ManagerOperationsTest, LostRecordsMakeFlushAllFalseWithTheirCountAndReason) {
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  const Rc::Pointer<Testing::RecordingSink> sink = Testing::messageSink(false);
  config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), "", "", "",
                                               Pass, false, true, ANY_DATA_TYPE),
                  false);
  manager().applyConfiguration(config, true);
  takeLostRecords();
  std::string problem;
  takeProblem(problem);
  const Rc::Pointer<Gorlogger> logger = manager().getLogger("main", true);
  for (const char* message : {"throw", "kept", "throw"}) logger->logInfo(message, "", "", 0);
  EXPECT_FALSE(manager().flushAll(Span::null()));
  ASSERT_TRUE(takeProblem(problem));
  EXPECT_EQ(problem, "2 log records were lost: formatter failed");
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"kept"});
  EXPECT_TRUE(manager().flushAll(Span::null())) << "each loss is told once";
}

// The facade asks the record tests of a record before it takes the record
// lock: what it finds there holds only while the logger's texts, its kept
// answer and the configuration in force are the ones it looked at.
TEST_F(ManagerOperationsTest, TheFacadeRoutesByTheRulesAndTextsInForceAtItsRecord) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  using Testing::RecordingSink;
  // Alone, and as a thread that found the record lock taken (its tests
  // asked before the lock, its queue copies made after it); into
  // synchronous and asynchronous sinks.
  for (const bool contended : {false, true}) {
    for (const bool async : {false, true}) {
      SCOPED_TRACE(std::string(contended ? "contended" : "alone") + (async ? ", async" : ", sync"));
      const Rc::Pointer<RecordingSink> byMessage = Testing::messageSink(async);
      const Rc::Pointer<RecordingSink> bySource = Testing::messageSink(async);
      const Rc::Pointer<RecordingSink> byTrace = Testing::messageSink(async);
      const Rc::Pointer<RecordingSink> every = Testing::messageSink(async);
      const Rc::Pointer<RecordingSink> later = Testing::messageSink(!async);
      const auto rule = [](const Rc::Pointer<RecordingSink>& sink, const char* message,
                           const char* source, const char* trace, bool last) {
        return Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), message,
                                            source, trace, Pass, last, true, ANY_DATA_TYPE);
      };
      Rc::Pointer<GorlogConfig> first = Rc::Heap<GorlogConfig>::create();
      first->addRule(rule(byMessage, "a|", "", "", true), false);
      first->addRule(rule(bySource, "", "|main|", "", false), false);
      first->addRule(rule(byTrace, "", "", "t.js|7|", false), false);
      first->addRule(rule(every, "", "", "", false), false);
      Rc::Pointer<GorlogConfig> second = Rc::Heap<GorlogConfig>::create();
      second->addRule(rule(later, "", "", "", false), false);
      manager().applyConfiguration(first, true);
      ASSERT_TRUE(wraps.enableLogger("main", true));

      struct Step {
        std::function<void()> before;
        const char* message;
        const char* file;
        unsigned line;
      };
      const Step steps[] = {
          {nullptr, "a|1", "t.js", 7},  // the first passing last rule ends it
          {nullptr, "b|2", "t.js", 7},
          {nullptr, "b|3", "u.js", 7},
          // A rename: the texts the thread's record carried are stamped again.
          {[&] { wraps.setName("other"); }, "b|4", "t.js", 7},
          {[&] { wraps.setName("main"); }, "a|5", "u.js", 8},
          // Another current logger, of another name.
          {[&] { ASSERT_TRUE(wraps.enableLogger("second", true)); }, "b|6", "t.js", 7},
          {[&] { ASSERT_TRUE(wraps.enableLogger("main", false)); }, "b|7", "u.js", 7},
          // Another configuration: the kept answers no longer hold.
          {[&] { manager().applyConfiguration(second, true); }, "a|8", "t.js", 7},
      };
      for (const Step& step : steps) {
        if (step.before) step.before();
        if (contended) {
          RoutingScope scope;
          scope.noteLockTaking(false);
        }
        wraps.log(LogLevel::Info, step.message, "f", step.file, step.line);
      }
      // (The first configuration's sinks are no longer in force.)
      for (const Rc::Pointer<RecordingSink>& sink : {byMessage, bySource, byTrace, every, later}) {
        EXPECT_TRUE(sink->flush(Span::null()));
      }
      using Texts = std::vector<std::string>;
      EXPECT_EQ(byMessage->texts(), (Texts{"a|1", "a|5"}));
      EXPECT_EQ(bySource->texts(), (Texts{"b|2", "b|3", "b|7"}));
      EXPECT_EQ(byTrace->texts(), (Texts{"b|2", "b|4", "b|6"}));
      EXPECT_EQ(every->texts(), (Texts{"b|2", "b|3", "b|4", "b|6", "b|7"}));
      EXPECT_EQ(later->texts(), (Texts{"a|8"}));
      wraps.enableLogger("nobody", false);
    }
  }
  // The thread is no longer counted contended by later tests.
  for (int i = 0; i < 300; ++i) {
    RoutingScope scope;
    scope.noteLockTaking(true);
  }
}

TEST_F(ManagerOperationsTest, ANewLoggerSearchesEachPatternOnceHoweverManyLoggersCameBefore) {
  // The manager, the logger and the router each ask whether a rule applies
  // to a new logger; past the names a rule keeps answers for, they must
  // still not search (and report a search that gives up) more than once.
  const Rc::Pointer<Testing::RecordingSink> sink = Testing::messageSink(false);
  const Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  for (const char* pattern : {"^(\\w+\\.?)*$", ""}) {
    config->addRule(Rc::Heap<GorlogRule>::create(pattern, Rc::Pointer<GorlogSink>(sink.get()), "",
                                                 "", "", Pass, false, true, ANY_DATA_TYPE),
                    false);
  }
  manager().router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
  manager().applyConfiguration(config, true);
  std::string problem;
  takeProblem(problem);
  for (int i = 0; i < 100; ++i) {
    // The search gives up on these names (they end in "-").
    const std::string name = std::string(1000, 'a') + std::to_string(i) + "-";
    const Rc::Pointer<Gorlogger> logger = manager().getLogger(name, true);
    ASSERT_TRUE(takeProblem(problem)) << i;
    logger->logInfo("m", "", "", 0);
    ASSERT_FALSE(takeProblem(problem)) << i << ": " << problem;
  }
  EXPECT_EQ(sink->textCount(), 100u);
}

// A configuration whose one rule sends the Debug records of loggers named
// pattern to sink.
Rc::Pointer<GorlogConfig> debugOnlyConfig(const char* pattern,
                                          const Rc::Pointer<Testing::RecordingSink>& sink) {
  const Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(Rc::Heap<GorlogRule>::create(pattern, Debug, Debug,
                                               Rc::Pointer<GorlogSink>(sink.get()), "", "", "",
                                               Pass, false, true, ANY_DATA_TYPE),
                  false);
  return config;
}

TEST_F(ManagerOperationsTest, LoggersRegisteredWhileAReloadWorksOutItsRulesGetTheNewRules) {
  // The rules' answers are worked out with the manager's mutex free: other
  // threads register loggers meanwhile, and those too end under the new
  // configuration, as do the loggers known before.
  const Rc::Pointer<Testing::RecordingSink> sink = Testing::messageSink(false);
  manager().router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
  manager().applyConfiguration(Rc::Heap<GorlogConfig>::create(), true);
  const Rc::Pointer<Gorlogger> early = manager().getLogger("early", true);
  Rc::Pointer<Gorlogger> late;
  {
    const Private::RulesAsideHook hook([&] {
      std::thread other([&] { late = manager().getLogger("late", true); });
      other.join();  // would never end if the mutex were held
    });
    manager().applyConfiguration(debugOnlyConfig("", sink), true);
  }
  ASSERT_TRUE(late);
  for (const Rc::Pointer<Gorlogger>& logger : {early, late}) {
    EXPECT_TRUE(logger->isEnabled(Debug));
    EXPECT_FALSE(logger->isEnabled(Info));
    logger->logDebug("m", "", "", 0);
  }
  EXPECT_EQ(sink->textCount(), 2u);
}

TEST_F(ManagerOperationsTest, AConfigurationAppliedWhileAnotherWorksOutItsRulesStands) {
  // The later call stands, as if the two had come one after the other.
  const Rc::Pointer<Testing::RecordingSink> first = Testing::messageSink(false);
  const Rc::Pointer<Testing::RecordingSink> second = Testing::messageSink(false);
  manager().router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
  const Rc::Pointer<Gorlogger> logger = manager().getLogger("main", true);
  const Rc::Pointer<GorlogConfig> later = debugOnlyConfig("main", second);
  bool once = true;
  {
    const Private::RulesAsideHook hook([&] {
      if (!std::exchange(once, false)) return;
      std::thread other([&] { manager().applyConfiguration(later, true); });
      other.join();
    });
    manager().applyConfiguration(debugOnlyConfig("", first), true);
  }
  EXPECT_EQ(manager().configuration, later);
  logger->logDebug("m", "", "", 0);
  EXPECT_EQ(first->textCount(), 0u);
  EXPECT_EQ(second->textCount(), 1u);
}

TEST_F(ManagerOperationsTest, APersistentConfigurationBeingWorkedOutRefusesLaterChanges) {
  // A change that comes while a persistent configuration is worked out
  // comes after it, and is refused as it would be once it is in force.
  const Rc::Pointer<Testing::RecordingSink> sink = Testing::messageSink(false);
  const Rc::Pointer<GorlogConfig> persistent = debugOnlyConfig("", sink);
  persistent->persistent = true;
  {
    const Private::RulesAsideHook hook([&] {
      std::thread other([&] { manager().setConfiguration(Rc::Heap<GorlogConfig>::create()); });
      other.join();
    });
    manager().applyConfiguration(persistent, true);
  }
  EXPECT_EQ(manager().configuration, persistent);
}

TEST_F(ManagerOperationsTest, ConcurrentReloadsAndNewLoggersSettleOnTheConfigurationInForce) {
  // Configurations applied on two threads while two others register and
  // log through new loggers: once all is done, every logger holds the
  // rules of the configuration in force, whichever it is.
  const Rc::Pointer<Testing::RecordingSink> sink = Testing::messageSink(false);
  const Rc::Pointer<GorlogConfig> debugOnly = debugOnlyConfig("", sink);
  const Rc::Pointer<GorlogConfig> noRules = Rc::Heap<GorlogConfig>::create();
  manager().router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
  for (int i = 0; i < 200; ++i) manager().getLogger("old" + std::to_string(i), true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        manager().applyConfiguration((i + t) % 2 != 0 ? debugOnly : noRules, true);
      }
    });
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        manager().getLogger("new" + std::to_string(t) + "." + std::to_string(i), true)
            ->logDebug("m", "", "", 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const bool debug = manager().configuration == debugOnly;
  ASSERT_TRUE(debug || manager().configuration == noRules);
  for (const auto& [name, logger] : manager().loggers) {
    EXPECT_EQ(logger->isEnabled(Debug), debug) << name;
    EXPECT_EQ(logger->isEnabled(Info), !debug) << name;
  }
}

TEST_F(ManagerOperationsTest, AnEmptiedFolderBringsBackTheDefaultUnlessPersistent) {
  const std::string a = writeConfig("a.config", configDocument(m_folder, "A"), 1700000000);
  ASSERT_TRUE(manager().configReload());
  std::filesystem::remove(a);
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(configInForce(), "");
  EXPECT_EQ(manager().getConfiguration()->getRules().size(), 1u) << "the default rule";

  // A persistent file configuration stays.
  writeConfig("p.config",
              configDocument(m_folder, "P", "<config persistent=\"true\"/>"), 1700000000);
  ASSERT_TRUE(manager().configReload());
  ASSERT_TRUE(manager().getConfiguration()->persistent);
  std::filesystem::remove(m_folder + "/config/p.config");
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(configInForce(), "p.config");

  // A folder that is gone, or a file in its place, changes nothing (the
  // file's own folder is not searched).
  std::filesystem::remove_all(m_folder + "/config");
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(configInForce(), "p.config");
  writeFile("config", "a file");
  writeFile("q.config", configDocument(m_folder, "Q", "<config persistent=\"true\"/>"));
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(configInForce(), "p.config");
}

TEST_F(ManagerOperationsTest, APersistentConfigurationIsStillReplacedByANewerFile) {
  writeConfig("p.config",
              configDocument(m_folder, "P", "<config persistent=\"true\"/>"), 1700000000);
  ASSERT_TRUE(manager().configReload());
  ASSERT_TRUE(manager().getConfiguration()->persistent);
  writeConfig("q.config", configDocument(m_folder, "Q"), 1700000100);
  EXPECT_TRUE(manager().configReload());
  EXPECT_EQ(configInForce(), "q.config");
}

TEST_F(ManagerOperationsTest, InitializeFallsBackToTheDefaultWhenTheFileHasNoRule) {
  writeConfig("r.config",
              "<Gorlog><sink type=\"file\" name=\"s\" subdir=\"" + m_folder + "\"/></Gorlog>",
              1700000000);
  // The file yields a configuration without rules: initialize installs the
  // default one, and the reload thread's first search the file's again.
  manager().initialize("1", System::Guid(), System::Path(m_folder + "/root"),
                       System::Path(m_folder + "/config"), Rc::Pointer<GorlogConfig>());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (configInForce() != "r.config" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(configInForce(), "r.config");
}

TEST_F(ManagerOperationsTest, TheReloadThreadInstallsANewFileAndStopsAtOnce) {
  {
    const Private::ReloadIntervalOverride fast(Span::fromMilliseconds(20));
    manager().initialize("1", System::Guid(), System::Path(m_folder + "/root"),
                         System::Path(m_folder + "/config"), Rc::Pointer<GorlogConfig>());
    EXPECT_EQ(configInForce(), "");
    writeConfig("n.config", configDocument(m_folder, "N"), time(nullptr));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (configInForce() != "n.config" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(configInForce(), "n.config");
  }
  // Back at 15 s between searches: the exit ends the wait at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto before = std::chrono::steady_clock::now();
  manager().applicationExit();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(manager().reloadThread);
  EXPECT_FALSE(manager().configuration);
}

TEST_F(ManagerOperationsTest, ExitDrainsAndClosesTheSinksAndForgetsTheLoggers) {
  const Rc::Pointer<GorlogConfig> config = load(
      "<Gorlog><sink type=\"file\" name=\"s\" async=\"true\" subdir=\"" + m_folder +
      "/out\" prefix=\"X\"/><rule sinks=\"s\" minlevel=\"info\"/></Gorlog>");
  ASSERT_TRUE(config);
  manager().setConfiguration(config);
  const Rc::Pointer<Gorlogger> logger = manager().getLogger("main", true);
  for (int i = 0; i < 3000; ++i) logger->logInfo("record", "fn", "a.js", i);
  const std::vector<Rc::Pointer<GorlogSink>> sinks = config->getSinks();
  ASSERT_EQ(sinks.size(), 1u);
  manager().applicationExit();
  EXPECT_FALSE(dynamic_cast<FileSink&>(*sinks[0]).getisOpen());
  // Every record is on disk, though the logger and the sink still live.
  const std::string text = onlyFile(m_folder + "/out");
  std::size_t rows = 0;
  for (std::size_t at = text.find("\"record\""); at != std::string::npos;
       at = text.find("\"record\"", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 3000u);
  EXPECT_TRUE(manager().loggers.empty());
  logger->logInfo("after exit", "fn", "a.js", 0);
  EXPECT_EQ(onlyFile(m_folder + "/out").find("after exit"), std::string::npos);
}

// The process end with a writer held in a write that does not return: the
// exit ends without it, closes nothing the writer may hold, and counts the
// record in hand lost; the writer ends once its write returns.
TEST_F(ManagerOperationsTest, ExitEndsThoughAWriterIsHeldInAWrite) {
  class HeldSink : public Testing::RecordingSink {
   public:
    HeldSink() : RecordingSink(true) {}
    void close() override {
      closes.fetch_add(1);
      RecordingSink::close();
    }
    std::atomic<int> closes{0};
  };
  const Rc::Pointer<HeldSink> sink = Rc::Heap<HeldSink>::create();
  sink->setFormatter(Rc::Heap<Testing::ThrowingFormatter>::create());
  sink->closeGate();
  manager().setConfiguration(Rc::Heap<GorlogConfig>::create(sink));
  takeLostRecords();
  const Rc::Pointer<Gorlogger> logger = manager().getLogger("main", true);
  logger->logInfo("held", "fn", "a.js", 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sink->entered() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(sink->entered(), 1);

  manager().applicationExit();
  EXPECT_TRUE(sink->writerLeftRunning());
  EXPECT_EQ(sink->closes.load(), 0);
  EXPECT_EQ(sink->textCount(), 0u);
  const LostRecords lost = takeLostRecords();
  EXPECT_EQ(lost.count, 1u) << lost.reasons;

  sink->openGate();
  ASSERT_TRUE(sink->waitForTexts(1));
  std::size_t running = 1;
  while (running != 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30)) {
    reclaimRetired();
    running = Private::freeEndedWriters();
    if (running != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(running, 0u);
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"held"});
}

TEST_F(ManagerOperationsTest, FacadeSelectsTheCurrentLogger) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  wraps.enableLogger("nobody", false);
  wraps.log(LogLevel::Info, "nobody", "fn", "a.js", 1);  // no current logger: nothing
  EXPECT_FALSE(wraps.isEnabled(LogLevel::Info));
  EXPECT_FALSE(wraps.enableLogger("unknown", false));
  EXPECT_TRUE(manager().loggers.empty());
  EXPECT_TRUE(wraps.enableLogger("main", true));
  const Rc::Pointer<Gorlogger> main = theLogger;
  EXPECT_TRUE(wraps.enableLogger("main", true));
  EXPECT_EQ(theLogger, main);
  EXPECT_TRUE(wraps.enableLogger("other", true));
  EXPECT_TRUE(wraps.enableLogger("main", false));
  EXPECT_EQ(theLogger, main);
  EXPECT_FALSE(wraps.enableLogger("unknown", false));
  EXPECT_FALSE(theLogger);
  EXPECT_EQ(wraps.getName(), "");
  EXPECT_TRUE(wraps.enableLogger("main", false));
  wraps.setName("renamed");
  EXPECT_EQ(std::string(main->getName()), "renamed");
  EXPECT_EQ(manager().getLogger("main", false), main) << "registered under its old name";
  wraps.addLogger();
  EXPECT_EQ(manager().getLogger("renamed", false), main);
  wraps.enableLogger("nobody", false);
}

TEST_F(ManagerOperationsTest, FacadeReadsTheSessionAsFarAsItIsAGuidAndRefusesBadPaths) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  EXPECT_THROW(wraps.initialize("1", "", m_folder + "/a\nb", ""), Lang::Exception);
  EXPECT_FALSE(manager().reloadThread) << "not initialised";
  wraps.initialize("1.0", std::string("0123abcd-zz\0ignored", 19), m_folder + "/root",
                   m_folder + "/config");
  EXPECT_EQ(std::string(manager().sessionId.toString()), "0123abcd-0000-0000-0000-000000000000");
  EXPECT_EQ(std::string(manager().appVersion), "1.0");
  EXPECT_TRUE(manager().router);
  EXPECT_TRUE(manager().reloadThread);
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// exit() and initialize() on one thread while others log, and while
// logging threads end and new ones begin: no routing under way ever meets
// a freed router, rule, sink or queue (under the sanitizers a use after
// free fails the run), and every thread's calls return.
TEST_F(ManagerOperationsTest, ExitAndInitializeWhileOthersLogFreeNothingInUse) {
  const std::string logs = m_folder + "/cycle";
  writeConfig("a.config",
              "<Gorlog><sink type=\"file\" name=\"a\" async=\"true\" subdir=\"" + logs +
                  "\" prefix=\"A\"/><sink type=\"file\" name=\"s\" async=\"false\" subdir=\"" +
                  logs + "\" prefix=\"S\"/><rule sinks=\"a,s\" minlevel=\"debug\"/></Gorlog>",
              1700000000);
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const std::string configFolder = m_folder + "/config";
  wraps.initialize("1", "", logs, configFolder);
  wraps.enableLogger("main", true);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> logged{0};
  const auto logUntilStopped = [&](int records) {
    for (int i = 0; (records < 0 || i < records) && !stop.load(); ++i) {
      wraps.log(LogLevel::Info, "record " + std::to_string(i), "fn", "cycle.cpp", 1);
      logged.fetch_add(1);
    }
  };
  std::vector<std::thread> steady;
  for (int t = 0; t < 3; ++t) steady.emplace_back([&] { logUntilStopped(-1); });
  // Threads that log a little and end, one after another.
  std::thread churn([&] {
    while (!stop.load()) std::thread([&] { logUntilStopped(50); }).join();
  });
  for (int cycle = 0; cycle < 40; ++cycle) {
    // Each cycle waits for records to be logged meanwhile, so that it
    // cannot pass without the race.
    const std::uint64_t before = logged.load();
    while (logged.load() < before + 200) std::this_thread::yield();
    wraps.initialize("1", "", logs, configFolder);
    wraps.flushAll();
    wraps.applicationExit();
  }
  stop.store(true);
  for (std::thread& thread : steady) thread.join();
  churn.join();
  wraps.initialize("1", "", logs, configFolder);
  wraps.applicationExit();
  takeLostRecords();
  std::string problem;
  takeProblem(problem);
  // Everything retired has been freed: no routing is under way any more.
  reclaimRetired();
  EXPECT_EQ(Private::routingsUnderWay(), 0u);
  EXPECT_EQ(Private::retiredCount(), 0u);
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// A configuration file above 16 MiB is refused unread: the configuration
// in force stays, and the refusal is said.
TEST_F(ManagerOperationsTest, AConfigurationFileAbove16MiBIsRefusedAndTheOneInForceStays) {
  writeConfig("a.config", configDocument(m_folder, "A"), 1700000000);
  EXPECT_TRUE(manager().configReload());
  EXPECT_EQ(configInForce(), "a.config");
  const std::string big = writeConfig("b.config", configDocument(m_folder, "B"), 1700000100);
  ASSERT_EQ(truncate(big.c_str(), 16 * 1024 * 1024 + 1), 0);
  const utimbuf times{1700000100, 1700000100};
  ASSERT_EQ(utime(big.c_str(), &times), 0);
  std::string problem;
  takeProblem(problem);
  EXPECT_FALSE(manager().configReload());
  EXPECT_EQ(configInForce(), "a.config");
  ASSERT_TRUE(takeProblem(problem));
  EXPECT_NE(problem.find("b.config is larger than 16 MiB: refused"), std::string::npos) << problem;
  // One byte less is read (the bytes after its document count for nothing).
  ASSERT_EQ(truncate(big.c_str(), 16 * 1024 * 1024), 0);
  ASSERT_EQ(utime(big.c_str(), &times), 0);
  EXPECT_TRUE(manager().configReload());
  EXPECT_FALSE(takeProblem(problem)) << problem;
  EXPECT_EQ(configInForce(), "b.config");
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// Rows of the stamped logger name and the message.
class NamedFormatter : public CsvFormat {
 public:
  BasicString<Utf8> header() override { return {}; }
  BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
    BasicString<Utf8> row = item->loggerName;
    row += ' ';
    row += item->message;
    return row;
  }
};

// One thread switches the current logger, renames it and puts other
// configurations of the same rules in force while others log through the
// facade: each record reaches exactly the sinks whose rules match the
// name it was stamped with, once, and each thread's records keep their
// order in every sink. Under the sanitizers a routing that meets a freed
// logger, answer, rule or configuration fails the run.
TEST_F(ManagerOperationsTest, SwitchingRenamingAndReloadingWhileOthersLogRoutesEveryRecordOnce) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  using Testing::RecordingSink;
  const auto sink = [](bool async) {
    Rc::Pointer<RecordingSink> made = Rc::Heap<RecordingSink>::create();
    made->setFormatter(Rc::Heap<NamedFormatter>::create());
    made->setAsync(async);
    return made;
  };
  // alpha's even records; beta's alone (last); every other record.
  const Rc::Pointer<RecordingSink> alpha = sink(true);
  const Rc::Pointer<RecordingSink> beta = sink(false);
  const Rc::Pointer<RecordingSink> every = sink(true);
  const auto config = [&] {
    const auto rule = [](const char* pattern, const Rc::Pointer<RecordingSink>& to,
                         const char* message, bool last) {
      return Rc::Heap<GorlogRule>::create(pattern, Rc::Pointer<GorlogSink>(to.get()), message, "",
                                          "", Pass, last, true, ANY_DATA_TYPE);
    };
    Rc::Pointer<GorlogConfig> made = Rc::Heap<GorlogConfig>::create();
    made->addRule(rule("alpha", alpha, "even", false), false);
    made->addRule(rule("beta", beta, "", true), false);
    made->addRule(rule("", every, "", false), false);
    return made;
  };
  const Rc::Pointer<GorlogConfig> configs[] = {config(), config()};
  manager().applyConfiguration(configs[0], true);
  ASSERT_TRUE(wraps.enableLogger("alpha", true));

  constexpr int THREADS = 3;
  constexpr int RECORDS = 3000;
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < RECORDS; ++i) {
        const std::string message = std::to_string(t) + " " + std::to_string(i) +
                                    (i % 2 == 0 ? " even" : " odd");
        wraps.log(LogLevel::Info, message, "fn", "switch.cpp", 1);
        logged.fetch_add(1);
      }
    });
  }
  const std::function<void()> changes[] = {
      [&] { wraps.enableLogger("beta", true); },
      [&] { wraps.enableLogger("alpha", true); },
      [&] { wraps.setName("gamma"); },
      [&] { wraps.enableLogger("gamma", true); },
      [&] { manager().applyConfiguration(configs[1], true); },
      [&] { wraps.setName("alpha beta"); },
      [&] { wraps.enableLogger("beta", true); },
      [&] { manager().applyConfiguration(configs[0], true); },
  };
  for (std::size_t change = 0; logged.load() < THREADS * RECORDS; ++change) {
    // Records are logged between two changes, so that none passes
    // without the race.
    const int before = logged.load();
    changes[change % std::size(changes)]();
    while (logged.load() < std::min(before + 20, THREADS * RECORDS)) std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(manager().flushAll(Span::null()));

  // name, thread, number and parity of every row of a sink.
  struct Row {
    std::string name;
    int thread;
    int number;
    bool even;
  };
  const auto rows = [](const Rc::Pointer<RecordingSink>& of) {
    std::vector<Row> parsed;
    for (const std::string& text : of->texts()) {
      // The name may hold a space: the last three words are the message.
      const std::size_t parity = text.rfind(' ');
      const std::size_t number = text.rfind(' ', parity - 1);
      const std::size_t thread = text.rfind(' ', number - 1);
      parsed.push_back(Row{text.substr(0, thread), std::stoi(text.substr(thread + 1)),
                           std::stoi(text.substr(number + 1)), text.substr(parity + 1) == "even"});
    }
    return parsed;
  };
  const auto has = [](const std::string& name, const char* word) {
    return name.find(word) != std::string::npos;
  };
  std::vector<std::vector<int>> seen(THREADS, std::vector<int>(RECORDS, 0));
  struct Expectation {
    const char* sinkName;
    Rc::Pointer<RecordingSink> sink;
    std::function<bool(const Row&)> belongs;
    bool countsOnce;  // every record reaches one of these, once
  };
  const Expectation expectations[] = {
      {"alpha", alpha, [&](const Row& row) { return has(row.name, "alpha") && row.even; }, false},
      {"beta", beta, [&](const Row& row) { return has(row.name, "beta"); }, true},
      {"every", every, [&](const Row& row) { return !has(row.name, "beta"); }, true},
  };
  for (const Expectation& expected : expectations) {
    std::vector<int> last(THREADS, -1);
    for (const Row& row : rows(expected.sink)) {
      EXPECT_TRUE(expected.belongs(row))
          << expected.sinkName << " got " << row.name << " " << row.number;
      EXPECT_LT(last[row.thread], row.number) << expected.sinkName << " out of order";
      last[row.thread] = row.number;
      if (expected.countsOnce) ++seen[row.thread][row.number];
    }
  }
  for (int t = 0; t < THREADS; ++t) {
    for (int i = 0; i < RECORDS; ++i) {
      ASSERT_EQ(seen[t][i], 1) << "record " << i << " of thread " << t;
    }
  }
  // Every record that belonged to alpha's sink is there: each reached
  // beta's or every's once.
  std::size_t alphaRows = 0;
  for (const Rc::Pointer<RecordingSink>& of : {beta, every}) {
    for (const Row& row : rows(of)) alphaRows += has(row.name, "alpha") && row.even;
  }
  EXPECT_EQ(alpha->textCount(), alphaRows);
  wraps.enableLogger("nobody", false);
}

// The router's and the logger's numbers, the logger's name, then the
// message.
class NumberedFormatter : public CsvFormat {
 public:
  BasicString<Utf8> header() override { return {}; }
  BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
    return BasicString<Utf8>(std::to_string(item->sequence) + " " +
                             std::to_string(item->logSequence) + " " +
                             std::string(item->loggerName) + " " + std::string(item->message));
  }
};

// Numbers given to records, in order.
std::vector<long long> sortedNumbers(std::vector<long long> numbers) {
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}
// Whether sorted numbers follow each other, none twice, none left out.
bool contiguous(const std::vector<long long>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end(),
                            [](long long a, long long b) { return b != a + 1; }) == sorted.end();
}
// Whether sorted numbers hold none twice.
bool unique(const std::vector<long long>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// A configuration of one rule that hands every record to sink.
Rc::Pointer<GorlogConfig> everyRecordTo(const Rc::Pointer<Testing::RecordingSink>& sink) {
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), "", "", "",
                                               Pass, false, true, ANY_DATA_TYPE),
                  false);
  return config;
}

// The calling thread as one that found the record lock taken by another
// (true), or as one that never met another (false).
void countContended(bool met) {
  RoutingScope scope;
  if (met) {
    scope.noteLockTaking(false);
  } else {
    while (scope.contended()) scope.noteLockTaking(true);
  }
}

bool isContended() {
  RoutingScope scope;
  return scope.contended();
}

// Gives the manager a new router of config, as initialize() does: the one
// replaced is retired.
void replaceRouter(const Rc::Pointer<GorlogConfig>& config) {
  const Rc::Pointer<GorlogRouter> made(Rc::Heap<GorlogRouter>::create());
  made->updateConfig(config);
  Rc::Pointer<GorlogRouter> replaced;
  {
    std::lock_guard<RecordLock> hold(g_recordLock);
    replaced = GorlogManager::getInstance().router.take();
    GorlogManager::getInstance().router = made;
  }
  retireAfterRoutings(std::move(replaced));
}

std::atomic<std::uint64_t> g_routedShared{0};
void countRoutedShared() { g_routedShared.fetch_add(1, std::memory_order_relaxed); }

// One of four changes of what routings read, by step: the current logger
// switched to "dropper", then back to "main", "main" renamed (every other
// time) or named "main" again, and the configuration in force put in
// force again.
void changeWhatRoutingsRead(int step) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  GorlogManager& manager = GorlogManager::getInstance();
  switch (step % 4) {
    case 0:
      wraps.enableLogger("dropper", true);
      break;
    case 1:
      wraps.enableLogger("main", true);
      break;
    case 2:
      wraps.setName(step % 8 == 2 ? "main-renamed" : "main");
      break;
    default:
      if (const Rc::Pointer<GorlogConfig> config = manager.getConfiguration()) {
        manager.applyConfiguration(config, true);
      }
      break;
  }
}

// Threads that log at once route beside one another, without the record
// lock, while configurations are put in force and the current logger
// changes (its count moving to and from the router's line): every record
// arrives once, each thread's in order, and the router's and each logger's
// numbers are each given once, with none left out.
TEST_F(ManagerOperationsTest, ThreadsRoutingBesideEachOtherNumberEveryRecordOnce) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  using Testing::RecordingSink;
  constexpr int THREADS = 4;
  constexpr int RECORDS = 4000;
  std::vector<Rc::Pointer<RecordingSink>> sinks;
  for (int t = 0; t < THREADS; ++t) {
    sinks.push_back(Rc::Heap<RecordingSink>::create());
    sinks.back()->setFormatter(Rc::Heap<NumberedFormatter>::create());
    sinks.back()->setAsync(true);
  }
  const auto config = [&] {
    Rc::Pointer<GorlogConfig> made = Rc::Heap<GorlogConfig>::create();
    for (int t = 0; t < THREADS; ++t) {
      const std::string mark = "t" + std::to_string(t) + "|";
      made->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sinks[t].get()),
                                                 mark.c_str(), "", "", Pass, true, true,
                                                 ANY_DATA_TYPE),
                    false);
    }
    return made;
  };
  manager().applyConfiguration(config(), true);
  ASSERT_TRUE(wraps.enableLogger("numbered", true));
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);

  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < RECORDS; ++i) {
        countContended(true);  // as a thread that found the lock taken
        wraps.log(LogLevel::Info, "t" + std::to_string(t) + "|" + std::to_string(i), "fn",
                  "shared.cpp", 1);
        logged.fetch_add(1);
      }
    });
  }
  // Configurations of the same rules and other current loggers, each
  // taking the lock from the routings under way.
  const std::function<void()> changes[] = {
      [&] { manager().applyConfiguration(config(), true); },
      [&] { wraps.enableLogger("other", true); },
      [&] { wraps.enableLogger("numbered", true); },
  };
  for (std::size_t change = 0; logged.load() < THREADS * RECORDS; ++change) {
    const int before = logged.load();
    changes[change % std::size(changes)]();
    while (logged.load() < std::min(before + 200, THREADS * RECORDS)) std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  Private::g_whileRoutedShared.store(nullptr);
  ASSERT_TRUE(manager().flushAll(Span::null()));

  std::vector<long long> sequences;
  std::map<std::string, std::vector<long long>> logSequences;  // per logger
  for (int t = 0; t < THREADS; ++t) {
    int next = 0;
    for (const std::string& text : sinks[t]->texts()) {
      long long sequence = 0;
      long long logSequence = 0;
      char logger[16] = {};
      char mark[16] = {};
      int number = -1;
      ASSERT_EQ(std::sscanf(text.c_str(), "%lld %lld %15s %15[^|]|%d", &sequence, &logSequence,
                            logger, mark, &number),
                5)
          << text;
      EXPECT_EQ(std::string(mark), "t" + std::to_string(t));
      EXPECT_EQ(number, next++) << "thread " << t;
      sequences.push_back(sequence);
      logSequences[logger].push_back(logSequence);
    }
    EXPECT_EQ(next, RECORDS) << "thread " << t;
  }
  const auto givenOnceEach = [](const std::vector<long long>& numbers, long long first) {
    const std::vector<long long> sorted = sortedNumbers(numbers);
    EXPECT_EQ(sorted.front(), first);
    EXPECT_TRUE(contiguous(sorted)) << "a number given twice or left out";
  };
  ASSERT_EQ(sequences.size(), std::size_t{THREADS * RECORDS});
  givenOnceEach(sequences, *std::min_element(sequences.begin(), sequences.end()));
  EXPECT_EQ(logSequences.size(), 2u);
  for (const auto& [logger, numbers] : logSequences) {
    SCOPED_TRACE(logger);
    givenOnceEach(numbers, 1);
  }
  EXPECT_GT(g_routedShared.load(), 0u);
  wraps.enableLogger("nobody", false);
}

// Two sinks of numbered rows, in force for the current logger "owing":
// records whose message begins "s|" go to the first, those beginning
// "u|" to the second, which shows no numbers.
std::pair<Rc::Pointer<Testing::RecordingSink>, Rc::Pointer<Testing::RecordingSink>> owingSinks(
    bool async) {
  using Testing::RecordingSink;
  Rc::Pointer<RecordingSink> shown = Rc::Heap<RecordingSink>::create();
  Rc::Pointer<RecordingSink> unshown = Rc::Heap<RecordingSink>::create();
  for (RecordingSink* sink : {shown.get(), unshown.get()}) {
    sink->setFormatter(Rc::Heap<NumberedFormatter>::create());
    sink->setAsync(async);
  }
  unshown->setShowsNumbers(false);
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  for (const auto& [mark, sink] : {std::pair{"s|", shown}, std::pair{"u|", unshown}}) {
    config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), mark, "",
                                                 "", Pass, true, true, ANY_DATA_TYPE),
                    false);
  }
  GorlogManager::getInstance().applyConfiguration(config, true);
  EXPECT_TRUE(GorlogManagerWraps::getInstance().enableLogger("owing", true));
  return {shown, unshown};
}

// A thread's records owed for are counted before its next record that
// shows numbers: a thread logging alone sees each shown record numbered by
// its place among all it logged, however many before it went unnumbered.
TEST_F(ManagerOperationsTest, AThreadsOwedRecordsAreCountedBeforeItsNextShownOne) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const auto [shown, unshown] = owingSinks(false);
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);
  std::vector<std::string> expected;
  for (int i = 1; i <= 300; ++i) {
    countContended(true);  // routed beside others, as when they log too
    const bool shows = i % 10 == 0;
    wraps.log(LogLevel::Info, std::string(shows ? "s|" : "u|") + std::to_string(i), "fn",
              "owing.cpp", 1);
    if (shows) expected.push_back(std::to_string(i) + " " + std::to_string(i) + " owing s|" +
                                  std::to_string(i));
  }
  Private::g_whileRoutedShared.store(nullptr);
  countContended(false);
  EXPECT_EQ(shown->texts(), expected);
  EXPECT_GT(g_routedShared.load(), 0u);
  const std::vector<std::string> unshownTexts = unshown->texts();
  EXPECT_TRUE(std::any_of(unshownTexts.begin(), unshownTexts.end(),
                          [](const std::string& text) { return text.rfind("0 0 ", 0) == 0; }));
  wraps.enableLogger("nobody", false);
}

// Threads that route beside one another records whose numbers no sink
// shows owe them to the counts instead of taking them: the records shown
// beside them still get numbers given once each, in each thread's order,
// and once the threads have ended (every one owing some), a record routed
// under the lock shows counts that leave out none of the records owed for.
TEST_F(ManagerOperationsTest, NumbersNoSinkShowsAreCountedLaterAndNoneLeftOut) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  constexpr int THREADS = 4;
  constexpr int RECORDS = 3000;  // every 7th shown; each thread ends on unshown ones
  const auto [shown, unshown] = owingSinks(true);
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < RECORDS; ++i) {
        countContended(true);  // as a thread that found the lock taken
        wraps.log(LogLevel::Info, std::string(i % 7 == 0 ? "s|" : "u|") + std::to_string(t), "fn",
                  "owing.cpp", 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Private::g_whileRoutedShared.store(nullptr);
  countContended(false);
  wraps.log(LogLevel::Info, "s|last", "fn", "owing.cpp", 1);
  ASSERT_TRUE(manager().flushAll(Span::null()));

  std::vector<long long> sequences;
  std::vector<long long> logSequences;
  std::map<std::string, long long> lastOfThread;
  long long lastSequence = 0;
  long long lastLogSequence = 0;
  for (const std::string& text : shown->texts()) {
    long long sequence = 0;
    long long logSequence = 0;
    char from[16] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "%lld %lld owing s|%15s", &sequence, &logSequence, from), 3)
        << text;
    if (std::string(from) == "last") {
      lastSequence = sequence;
      lastLogSequence = logSequence;
      continue;
    }
    sequences.push_back(sequence);
    logSequences.push_back(logSequence);
    EXPECT_GT(sequence, std::exchange(lastOfThread[from], sequence)) << "thread " << from;
  }
  const std::size_t shownCount = THREADS * ((RECORDS + 6) / 7);
  ASSERT_EQ(sequences.size(), shownCount);
  EXPECT_TRUE(unique(sortedNumbers(sequences))) << "the router gave a number twice";
  EXPECT_TRUE(unique(sortedNumbers(logSequences))) << "the logger gave a number twice";
  // Every record before it was counted, those owed for included.
  EXPECT_EQ(lastSequence, THREADS * RECORDS + 1);
  EXPECT_EQ(lastLogSequence, THREADS * RECORDS + 1);
  // Records were routed beside one another, and some owed their numbers.
  EXPECT_GT(g_routedShared.load(), 0u);
  const std::vector<std::string> unshownTexts = unshown->texts();
  ASSERT_EQ(unshownTexts.size(), std::size_t{THREADS * RECORDS} - shownCount);
  EXPECT_TRUE(std::any_of(unshownTexts.begin(), unshownTexts.end(),
                          [](const std::string& text) { return text.rfind("0 0 ", 0) == 0; }));
  wraps.enableLogger("nobody", false);
}

// Numbers owed by threads that have ended stay owed by their slots until
// the record lock is next taken: a record shown later by another thread,
// or by a child made by fork meanwhile, leaves out none of them.
TEST_F(ManagerOperationsTest, NumbersOwedByEndedThreadsAreCountedLaterAndInAForkedChild) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const auto [shown, unshown] = owingSinks(false);
  // Each as a thread that found the lock taken by another.
  const auto logBeside = [&](const char* message) {
    countContended(true);
    wraps.log(LogLevel::Info, message, "fn", "owing.cpp", 1);
  };
  // A thread that logs records nobody shows the numbers of, then ends.
  const auto oweAndEnd = [&](int records) {
    std::thread([&] {
      for (int i = 0; i < records; ++i) logBeside("u|owed");
    }).join();
  };
  logBeside("s|first");
  oweAndEnd(10);
  std::thread([&] {
    logBeside("u|owed");
    logBeside("s|next");
  }).join();
  oweAndEnd(7);
  const pid_t child = fork();
  if (child == 0) {
    alarm(30);  // ended so should the lock never come free
    countContended(false);
    wraps.log(LogLevel::Info, "s|child", "fn", "owing.cpp", 1);
    const std::vector<std::string> texts = shown->texts();
    _exit(!texts.empty() && texts.back() == "21 21 owing s|child" ? 0 : 1);
  }
  ASSERT_NE(child, -1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's record left out numbers owed";
  oweAndEnd(3);
  countContended(false);
  wraps.log(LogLevel::Info, "s|last", "fn", "owing.cpp", 1);
  EXPECT_EQ(shown->texts(), (std::vector<std::string>{"1 1 owing s|first", "13 13 owing s|next",
                                                       "24 24 owing s|last"}));
  // The records nobody shows went unnumbered: their numbers were owed.
  const std::vector<std::string> unshownTexts = unshown->texts();
  ASSERT_EQ(unshownTexts.size(), 21u);
  // (A thread's first record may take the lock, and be numbered.)
  EXPECT_GE(std::count(unshownTexts.begin(), unshownTexts.end(), "0 0 owing u|owed"), 21 - 4);
  wraps.enableLogger("nobody", false);
}

// exit() and initialize(), reloads, renames and switches of the current
// logger on one thread while others route beside one another: no routing
// beside others meets a freed router, rule, sink, queue or logger (under
// the sanitizers a use after free fails the run), none is left announced,
// and every call returns. Records of the logger whose own rule may drop
// them take the lock.
TEST_F(ManagerOperationsTest, ExitInitializeAndSwitchesWhileOthersRouteBesideEachOtherFreeNothing) {
  const std::string logs = m_folder + "/beside";
  const std::string sinks = "<sink type=\"file\" name=\"a\" async=\"true\" subdir=\"" + logs +
                            "\" prefix=\"A\"/><sink type=\"file\" name=\"s\" async=\"false\" "
                            "subdir=\"" + logs + "\" prefix=\"S\"/>";
  const std::string rules =
      "<rule sinks=\"a\" minlevel=\"debug\"/><rule sinks=\"a,s\" minlevel=\"debug\" "
      "messagefilter=\"even\" last=\"true\"/><rule sinks=\"s\" minlevel=\"debug\"/>"
      "<rule logger=\"dropper\" action=\"drop\" messagefilter=\"odd\"/>";
  writeConfig("a.config", "<Gorlog>" + sinks + rules + "</Gorlog>", 1700000000);
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const std::string configFolder = m_folder + "/config";
  wraps.initialize("1", "", logs, configFolder);
  wraps.enableLogger("main", true);
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> logged{0};
  std::vector<std::thread> threads;
  // Ends the threads however the test ends.
  struct Joiner {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Joiner() {
      stop.store(true);
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } joiner{stop, threads};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; !stop.load(); ++i) {
        countContended(true);  // as a thread that found the lock taken
        wraps.log(LogLevel::Info, (i % 2 == 0 ? "even " : "odd ") + std::to_string(i), "fn",
                  "beside.cpp", 1);
        logged.fetch_add(1);
      }
    });
  }
  std::uint64_t sharedBefore = 0;
  int cyclesBeside = 0;
  for (int cycle = 0; cycle < 48; ++cycle) {
    // Each step waits for records routed meanwhile, so that it cannot pass
    // without the race.
    const std::uint64_t before = logged.load();
    while (logged.load() < before + 200) std::this_thread::yield();
    const std::uint64_t shared = g_routedShared.load();
    if (shared != sharedBefore) ++cyclesBeside;
    sharedBefore = shared;
    if (cycle % 5 == 0) {
      wraps.flushAll();
      wraps.applicationExit();
      wraps.initialize("1", "", logs, configFolder);
      wraps.enableLogger("main", true);
    } else {
      changeWhatRoutingsRead(cycle);
    }
  }
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  Private::g_whileRoutedShared.store(nullptr);
  // The logger let go of is freed by the exit's reclaim, and what its end
  // retires by the one below.
  wraps.enableLogger("nobody", false);
  wraps.applicationExit();
  takeLostRecords();
  std::string problem;
  takeProblem(problem);
  EXPECT_GT(cyclesBeside, 0);
  EXPECT_EQ(Private::sharedRoutingsUnderWay(), 0u);
  reclaimRetired();
  EXPECT_EQ(Private::routingsUnderWay(), 0u);
  EXPECT_EQ(Private::retiredCount(), 0u);
}

// Threads routing beside one another while the current logger is switched
// to one whose own rule drops some records and back, renamed, and given
// its rules again: the router numbers every record it routes once, none
// left out, and each logger numbers its records once (the one that drops
// none leaves none out).
TEST_F(ManagerOperationsTest, SwitchesRenamesAndDroppingRulesBesideSharedRoutingsNumberEveryRecordOnce) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const Rc::Pointer<Testing::RecordingSink> sink = Rc::Heap<Testing::RecordingSink>::create(true);
  sink->setFormatter(Rc::Heap<NumberedFormatter>::create());
  // The logger "dropper" drops its records of "odd"; every record routed
  // reaches the sink.
  const Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(Rc::Heap<GorlogRule>::create("^dropper$", Rc::Pointer<GorlogSink>(), "odd", "",
                                               "", Drop, false, true, ANY_DATA_TYPE),
                  false);
  config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), "", "", "",
                                               Pass, false, true, ANY_DATA_TYPE),
                  false);
  manager().applyConfiguration(config, true);
  ASSERT_TRUE(wraps.enableLogger("main", true));
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);
  constexpr int THREADS = 3;
  constexpr int RECORDS = 3000;
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < RECORDS; ++i) {
        countContended(true);  // as a thread that found the lock taken
        wraps.log(LogLevel::Info, i % 2 == 0 ? "even" : "odd", "fn", "numbers.cpp", 1);
        logged.fetch_add(1);
      }
    });
  }
  for (int step = 0; logged.load() < THREADS * RECORDS; ++step) {
    const int before = logged.load();
    changeWhatRoutingsRead(step);
    while (logged.load() < std::min(before + 150, THREADS * RECORDS)) std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  Private::g_whileRoutedShared.store(nullptr);
  ASSERT_TRUE(manager().flushAll(Span::null()));

  std::vector<long long> sequences;
  std::map<std::string, std::vector<long long>> logSequences;  // "main", "dropper"
  for (const std::string& text : sink->texts()) {
    std::istringstream row(text);
    std::string name;
    long long sequence = 0;
    long long logSequence = 0;
    std::string message;
    row >> sequence >> logSequence >> name >> message;
    ASSERT_TRUE(row) << text;
    if (name == "main-renamed") name = "main";
    if (name == "dropper") {
      EXPECT_EQ(message, "even") << "a record its rule drops";
    }
    sequences.push_back(sequence);
    logSequences[name].push_back(logSequence);
  }
  EXPECT_TRUE(contiguous(sortedNumbers(sequences))) << "the router gave a number twice or left one out";
  ASSERT_EQ(logSequences.count("main"), 1u);
  ASSERT_EQ(logSequences.count("dropper"), 1u);
  const std::vector<long long> mainNumbers = sortedNumbers(logSequences["main"]);
  EXPECT_TRUE(contiguous(mainNumbers)) << "the logger gave a number twice or left one out";
  EXPECT_EQ(mainNumbers.front(), 1);
  EXPECT_TRUE(unique(sortedNumbers(logSequences["dropper"]))) << "the logger gave a number twice";
  EXPECT_GT(g_routedShared.load(), 0u);
  wraps.enableLogger("nobody", false);
}

// A record routed beside others reaches the sinks a record routed under
// the lock reaches, each as often: a sink of two matching rules twice, none
// past a matching `last` rule, synchronous sinks beside asynchronous ones,
// a disabled sink never.
TEST_F(ManagerOperationsTest, ARecordRoutedBesideOthersReachesTheSinksItReachesUnderTheLock) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  using Testing::RecordingSink;
  class DisabledSink : public RecordingSink {
   public:
    DisabledSink() { m_enabled = false; }
  };
  const Rc::Pointer<RecordingSink> async = Rc::Heap<RecordingSink>::create(true);
  const Rc::Pointer<RecordingSink> last = Rc::Heap<RecordingSink>::create(true);
  const Rc::Pointer<RecordingSink> sync = Rc::Heap<RecordingSink>::create(false);
  const Rc::Pointer<RecordingSink> disabled = Rc::Heap<DisabledSink>::create();
  const std::vector<Rc::Pointer<RecordingSink>> sinks{async, last, sync, disabled};
  for (const Rc::Pointer<RecordingSink>& sink : sinks) {
    sink->setFormatter(Rc::Heap<NamedFormatter>::create());
  }
  const Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  const auto rule = [&](std::vector<Rc::Pointer<RecordingSink>> targets, const char* message,
                        bool isLast) {
    std::vector<Rc::Pointer<GorlogSink>> list;
    for (const Rc::Pointer<RecordingSink>& sink : targets) {
      list.push_back(Rc::Pointer<GorlogSink>(sink.get()));
    }
    config->addRule(Rc::Heap<GorlogRule>::create("", Debug, Fatal, list, message, "", "", Pass,
                                                 isLast, true, ANY_DATA_TYPE),
                    false);
  };
  rule({async}, "a", false);
  rule({async, sync}, "b", false);
  rule({last}, "ab", true);
  rule({last, disabled}, "", false);
  rule({sync}, "", false);
  manager().applyConfiguration(config, true);
  ASSERT_TRUE(wraps.enableLogger("beside", true));

  const std::vector<std::string> messages{"a", "b", "ab", "none"};
  // The texts of each sink after the messages, logged as a thread alone
  // (under the lock) or as one that found the lock taken (beside others).
  const auto route = [&](bool beside) {
    for (const std::string& message : messages) {
      if (beside) countContended(true);
      wraps.log(LogLevel::Info, message, "fn", "beside.cpp", 1);
    }
    EXPECT_TRUE(manager().flushAll(Span::null()));
    std::vector<std::vector<std::string>> texts;
    for (const Rc::Pointer<RecordingSink>& sink : sinks) texts.push_back(sink->texts());
    return texts;
  };
  // Once under the lock first: the thread's record then carries the
  // logger's stamp, and the router's answer for the logger is kept.
  const std::vector<std::vector<std::string>> underLock = route(false);
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);
  std::vector<std::vector<std::string>> beside = route(true);
  Private::g_whileRoutedShared.store(nullptr);
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    beside[i].erase(beside[i].begin(), beside[i].begin() + underLock[i].size());
  }
  EXPECT_EQ(g_routedShared.load(), messages.size());
  const std::vector<std::vector<std::string>> expected{
      {"beside a", "beside b", "beside ab", "beside ab"},
      {"beside a", "beside b", "beside ab", "beside none"},
      {"beside a", "beside b", "beside b", "beside ab", "beside none"},
      {}};
  EXPECT_EQ(underLock, expected);
  EXPECT_EQ(beside, expected);
  {
    // The thread goes on as one that never met another.
    RoutingScope scope;
    while (scope.contended()) scope.noteLockTaking(true);
  }
  wraps.enableLogger("nobody", false);
}

// A thread that routed beside others and is then left alone routes its
// records under the lock again, as one that never met another thread: the
// records it routes beside nobody count, in part, as takings that found the
// lock free.
TEST_F(ManagerOperationsTest, AThreadLeftAloneAfterOthersRoutesUnderTheLockAgain) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const Rc::Pointer<Testing::RecordingSink> sink = Rc::Heap<Testing::RecordingSink>::create();
  sink->setFormatter(Rc::Heap<NumberedFormatter>::create());
  sink->setAsync(true);
  const Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), "", "", "",
                                               Pass, false, true, ANY_DATA_TYPE),
                  false);
  manager().applyConfiguration(config, true);
  ASSERT_TRUE(wraps.enableLogger("alone", true));
  countContended(true);  // as a thread that found the lock taken by another
  ASSERT_TRUE(isContended());
  g_routedShared.store(0);
  Private::g_whileRoutedShared.store(&countRoutedShared);
  // Several times the records a thread stays counted contended for.
  constexpr int RECORDS = 20000;
  for (int i = 0; i < RECORDS; ++i) {
    wraps.log(LogLevel::Info, "alone " + std::to_string(i), "fn", "alone.cpp", 1);
  }
  Private::g_whileRoutedShared.store(nullptr);
  EXPECT_GT(g_routedShared.load(), 0u);
  EXPECT_LT(g_routedShared.load(), std::uint64_t{RECORDS / 4});
  EXPECT_FALSE(isContended());
  // Every record once, in order, numbered as they were logged.
  ASSERT_TRUE(manager().flushAll(Span::null()));
  const std::vector<std::string> texts = sink->texts();
  ASSERT_EQ(texts.size(), std::size_t{RECORDS});
  const long long first = std::stoll(texts[0]);
  for (int i = 0; i < RECORDS; ++i) {
    EXPECT_EQ(texts[i], std::to_string(first + i) + " " + std::to_string(i + 1) + " alone alone " +
                            std::to_string(i));
  }
  wraps.enableLogger("nobody", false);
}

// Loggers that take turns keeping their count beside the router's (threads
// logging through several at once): each keeps numbering its records from
// 1, none given twice or skipped, across the turns and a replaced router;
// the references the router let go of do not pile up until a reload.
TEST_F(ManagerOperationsTest, LoggersTakingTurnsBesideTheRouterNumberEveryRecordOnce) {
  const Rc::Pointer<Testing::RecordingSink> sink = Rc::Heap<Testing::RecordingSink>::create();
  sink->setFormatter(Rc::Heap<NumberedFormatter>::create());
  const Rc::Pointer<GorlogConfig> config = everyRecordTo(sink);
  manager().applyConfiguration(config, true);
  reclaimRetired();
  const std::size_t retiredBefore = Private::retiredCount();
  const std::vector<Rc::Pointer<Gorlogger>> loggers{manager().getLogger("turn0", true),
                                                    manager().getLogger("turn1", true),
                                                    manager().getLogger("turn2", true)};
  constexpr int ROUNDS = 600;
  std::size_t mostRetired = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    // The tenant's count goes back to it.
    if (round == ROUNDS / 2) replaceRouter(config);
    for (std::size_t l = 0; l < loggers.size(); ++l) {
      // As a thread that found the record lock taken by another.
      countContended(true);
      loggers[l]->logInfo(BasicString<Utf8>(std::to_string(round)), "fn", "turn.cpp", 1);
    }
    mostRetired = std::max(mostRetired, Private::retiredCount());
  }
  // The thread goes on as one that never met another.
  countContended(false);
  // One record of each logger and round at most was retired at a time.
  EXPECT_LT(mostRetired, retiredBefore + 100);
  ASSERT_TRUE(sink->flush(Span::null()));
  std::map<std::string, std::vector<std::string>> byLogger;
  for (const std::string& text : sink->texts()) {
    std::istringstream fields(text);
    std::string sequence, logSequence, name, message;
    fields >> sequence >> logSequence >> name >> message;
    byLogger[name].push_back(logSequence + " " + message);
  }
  ASSERT_EQ(byLogger.size(), loggers.size());
  for (const auto& [name, texts] : byLogger) {
    SCOPED_TRACE(name);
    ASSERT_EQ(texts.size(), std::size_t{ROUNDS});
    for (int round = 0; round < ROUNDS; ++round) {
      EXPECT_EQ(texts[round], std::to_string(round + 1) + " " + std::to_string(round));
    }
  }
}

// Threads logging at once, each through a logger of its own, while the
// router is replaced again and again (as initialize() does): the loggers
// take turns keeping their counts beside the router's, and each gives its
// records the numbers 1 to its last, none twice, none skipped.
TEST_F(ManagerOperationsTest, LoggersOfThreadsLoggingWhileTheRouterIsReplacedNumberEveryRecordOnce) {
  const Rc::Pointer<Testing::RecordingSink> sink = Rc::Heap<Testing::RecordingSink>::create();
  sink->setFormatter(Rc::Heap<NumberedFormatter>::create());
  sink->setAsync(true);
  const Rc::Pointer<GorlogConfig> config = everyRecordTo(sink);
  manager().applyConfiguration(config, true);
  constexpr int THREADS = 3;
  constexpr int RECORDS = 20000;
  std::vector<Rc::Pointer<Gorlogger>> loggers;
  for (int t = 0; t < THREADS; ++t) {
    loggers.push_back(manager().getLogger(BasicString<Utf8>("own" + std::to_string(t)), true));
  }
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < RECORDS; ++i) {
        // As a thread that found the record lock taken by another.
        if (i % 3 == 0) countContended(true);
        loggers[t]->logInfo(BasicString<Utf8>(std::to_string(i)), "fn", "own.cpp", 1);
      }
      done.fetch_add(1);
    });
  }
  int replacements = 0;
  while (done.load() < THREADS || replacements == 0) {
    replaceRouter(config);
    reclaimRetired();
    ++replacements;
    std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(sink->flush(Span::null()));
  std::map<std::string, std::vector<long long>> byLogger;
  for (const std::string& text : sink->texts()) {
    std::istringstream fields(text);
    std::string sequence, logSequence, name;
    fields >> sequence >> logSequence >> name;
    byLogger[name].push_back(std::stoll(logSequence));
  }
  ASSERT_EQ(byLogger.size(), std::size_t{THREADS});
  for (auto& [name, numbers] : byLogger) {
    SCOPED_TRACE(name);
    ASSERT_EQ(numbers.size(), std::size_t{RECORDS});
    // (One thread's records reach the sink in their order.)
    for (int i = 0; i < RECORDS; ++i) ASSERT_EQ(numbers[i], i + 1);
  }
}

// A thread that logs while it holds the record lock itself met no other
// thread: it is not counted contended (its later records alone would go the
// way of records among others), and its record is routed under the lock.
TEST_F(ManagerOperationsTest, ARecordLoggedUnderTheHeldRecordLockMeetsNobody) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const Rc::Pointer<Testing::RecordingSink> sink = Testing::messageSink(false);
  const Rc::Pointer<GorlogConfig> config = everyRecordTo(sink);
  manager().applyConfiguration(config, true);
  ASSERT_TRUE(wraps.enableLogger("holder", true));
  // As a thread that never met another.
  countContended(false);
  {
    std::lock_guard<RecordLock> hold(g_recordLock);
    wraps.log(LogLevel::Info, "held", "fn", "held.cpp", 1);
  }
  EXPECT_FALSE(isContended());
  ASSERT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"held"});
  wraps.enableLogger("nobody", false);
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// Bare messages; a record whose message begins with "outer" logs another
// through the facade while it is formatted.
class LoggingFormatter : public CsvFormat {
 public:
  BasicString<Utf8> header() override { return {}; }
  BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
    const std::string message(item->message);
    if (message.starts_with("outer")) {
      GorlogManagerWraps::getInstance().log(LogLevel::Info, "inner" + message.substr(5), "fn",
                                            "nested.cpp", 1);
    }
    return item->message;
  }
};

// A sink whose formatter logs, synchronous or asynchronous, next to a
// plain sink of each kind, while several threads log: every record and
// every record logged by the formatter arrives once in each sink, each
// thread's outer and inner records in order, and no call is left waiting.
TEST_F(ManagerOperationsTest, ASinkWhoseFormatterLogsLosesAndHoldsUpNothing) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  using Testing::RecordingSink;
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    const Rc::Pointer<RecordingSink> logging = Rc::Heap<RecordingSink>::create();
    logging->setFormatter(Rc::Heap<LoggingFormatter>::create());
    logging->setAsync(async);
    const Rc::Pointer<RecordingSink> plain[] = {Testing::messageSink(false),
                                                Testing::messageSink(true)};
    Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
    for (const Rc::Pointer<RecordingSink>& to : {logging, plain[0], plain[1]}) {
      config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(to.get()), "", "",
                                                   "", Pass, false, true, ANY_DATA_TYPE),
                      false);
    }
    manager().applyConfiguration(config, true);
    ASSERT_TRUE(wraps.enableLogger("main", true));
    constexpr int THREADS = 3;
    constexpr int RECORDS = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < RECORDS; ++i) {
          wraps.log(LogLevel::Info, "outer " + std::to_string(t) + " " + std::to_string(i), "fn",
                    "nested.cpp", 1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // The inner records of the last outer ones may be logged while the
    // flush waits: waited for by count.
    for (const Rc::Pointer<RecordingSink>& sink : {logging, plain[0], plain[1]}) {
      ASSERT_TRUE(sink->waitForTexts(2 * THREADS * RECORDS)) << sink->textCount();
    }
    EXPECT_TRUE(manager().flushAll(Span::null()));
    for (const Rc::Pointer<RecordingSink>& sink : {logging, plain[0], plain[1]}) {
      std::vector<std::vector<int>> count(THREADS, std::vector<int>(RECORDS, 0));
      std::vector<std::vector<int>> last(2, std::vector<int>(THREADS, -1));
      const std::vector<std::string> texts = sink->texts();
      EXPECT_EQ(texts.size(), 2u * THREADS * RECORDS);
      for (const std::string& text : texts) {
        const bool outer = text.starts_with("outer");
        const std::size_t space = text.find(' ', 6);
        const int t = std::stoi(text.substr(text.find(' ') + 1));
        const int i = std::stoi(text.substr(space + 1));
        count[t][i] += outer ? 1 : 10;
        EXPECT_LT(last[outer][t], i) << text;
        last[outer][t] = i;
      }
      for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < RECORDS; ++i) ASSERT_EQ(count[t][i], 11) << t << " " << i;
      }
    }
    wraps.enableLogger("nobody", false);
  }
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// The facade's calls about the current logger, made on other threads
// while one thread ends the manager and picks a new current logger each
// time (so that the one replaced is its last holder): none of them meets
// a freed logger (under the sanitizers a use after free fails the run).
TEST_F(ManagerOperationsTest, TheCurrentLoggerAskedOnOtherThreadsWhileItIsReplacedStaysWhole) {
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  ASSERT_TRUE(wraps.enableLogger("main", true));
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> asked{0};
  const std::function<void()> calls[] = {
      [&] { (void)wraps.isEnabled(LogLevel::Info); },
      [&] { (void)wraps.isEnabled(LogLevel::Debug); },
      [&] { wraps.setName("renamed"); },
      [&] { wraps.addLogger(); },
  };
  std::vector<std::thread> threads;
  for (const std::function<void()>& call : calls) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        call();
        asked.fetch_add(1);
      }
    });
  }
  for (int cycle = 0; cycle < 2000; ++cycle) {
    const std::uint64_t before = asked.load();
    while (asked.load() < before + 3) std::this_thread::yield();
    manager().applicationExit();
    wraps.enableLogger(cycle % 2 == 0 ? "a" : "b", true);
  }
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  wraps.enableLogger("nobody", false);
  reclaimRetired();
}

// A formatter that, on its first record, logs more records into its own
// sink than the queue holds: the writer never waits for room only it can
// make; what does not fit is dropped at once and counted lost.
TEST_F(ManagerOperationsTest, AWriterLoggingIntoItsOwnFullQueueDropsWithoutWaiting) {
  class FillingFormatter : public CsvFormat {
   public:
    BasicString<Utf8> header() override { return {}; }
    BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
      if (std::string(item->message) == "first") {
        for (std::size_t i = 0; i <= AsyncQueue::CAPACITY; ++i) {
          GorlogManagerWraps::getInstance().log(LogLevel::Info, "inner", "fn", "own.cpp", 1);
        }
      }
      return item->message;
    }
  };
  GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
  const Rc::Pointer<Testing::RecordingSink> sink = Rc::Heap<Testing::RecordingSink>::create();
  sink->setFormatter(Rc::Heap<FillingFormatter>::create());
  sink->setAsync(true);
  Rc::Pointer<GorlogConfig> config = Rc::Heap<GorlogConfig>::create();
  config->addRule(Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(sink.get()), "", "", "",
                                               Pass, false, true, ANY_DATA_TYPE),
                  false);
  manager().applyConfiguration(config, true);
  ASSERT_TRUE(wraps.enableLogger("main", true));
  takeLostRecords();
  const std::uint64_t waitsBefore = Private::queueFullWaitCount();
  wraps.log(LogLevel::Info, "first", "fn", "own.cpp", 1);
  ASSERT_TRUE(sink->waitForTexts(1 + AsyncQueue::CAPACITY)) << sink->textCount();
  EXPECT_TRUE(sink->flush(Span::null()));
  EXPECT_EQ(Private::queueFullWaitCount(), waitsBefore) << "the writer waited for its own queue";
  EXPECT_EQ(takeLostRecords().count, 1u);
  wraps.enableLogger("nobody", false);
}

}  // namespace
}  // namespace Gorlog
