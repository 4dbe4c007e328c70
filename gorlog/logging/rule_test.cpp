/*
 * Pins down which records a rule or filter accepts and what it answers for them. Each test builds
 * rules with most of their conditions left open, so that the one under test decides: logger
 * pattern, text filters, data type, level or action. Records are made in memory and handed
 * straight to match() or evaluate(); the sinks given to rules serve only as constructor arguments.
 * Two tests check the message search against std::string::find on generated texts, with fixed
 * seeds so that a failure repeats on the next run.
 */
#include "logging/rule.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "logging/incidents.h"
#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using Testing::record;

class RuleTest : public Testing::EngineTest {};

// A rule for every level (sink list, no level arguments) over a pattern.
Rc::Pointer<GorlogRule> anyRule(const char* pattern, FilterAction action = Pass,
                                bool enabled = true) {
  // Empty text filters and ANY_DATA_TYPE refuse nothing, which leaves the pattern and the enabled
  // flag to decide a match.
  return Rc::Heap<GorlogRule>::create(pattern, GorlogRule::SinkList{}, "", "", "", action, false,
                                      enabled, ANY_DATA_TYPE);
}

Rc::Pointer<GorlogItem> fromLogger(const char* logger, GorlogLevel level = Info,
                                   const char* message = "m") {
  Rc::Pointer<GorlogItem> item = record(level, message);
  item->loggerName = logger;
  return item;
}

TEST_F(RuleTest, LoggerPatternsMatchAsNamesOrUnanchoredRegexes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool applies;
  };
  // A pattern is searched for anywhere in the name, with case: "net" is found in "subnet" but not
  // in "Net". "[" does not compile and is compared with the whole name instead, so "a[" fails. "*"
  // is no valid regex either, yet applies to every name, the empty one included. "a.c" needs one
  // character in the middle: "xabcx" has it, "ac" does not.
  const Case cases[] = {
      {"net", "net", true},    {"net", "network", true}, {"net", "subnet", true},
      {"net", "Net", false},   {"^net$", "net", true},   {"^net$", "network", false},
      {"*", "anything", true}, {"*", "", true},          {"", "anything", true},
      {"[", "[", true},        {"[", "a[", false},       {"[", "other", false},
      {"a.c", "xabcx", true},  {"a.c", "ac", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    Rc::Pointer<GorlogRule> rule = anyRule(c.pattern);
    // The overload for a bare name and the one for a record have to agree on each case.
    EXPECT_EQ(rule->match(c.name), c.applies);
    EXPECT_EQ(rule->match(fromLogger(c.name)), c.applies);
    EXPECT_EQ(std::string(rule->getLoggerName()), c.pattern);
  }
  // An unset loggerRegex marks the patterns that are not searched as a regex: one that fails to
  // compile, and the wildcard "*".
  EXPECT_FALSE(anyRule("[")->loggerRegex);
  EXPECT_FALSE(anyRule("*")->loggerRegex);
  EXPECT_TRUE(anyRule("net")->loggerRegex);

  // The empty pattern applies to every name, so only the enabled flag can make both overloads
  // refuse.
  Rc::Pointer<GorlogRule> disabled = anyRule("", Pass, false);
  EXPECT_FALSE(disabled->match("net"));
  EXPECT_FALSE(disabled->match(fromLogger("net")));
}

// Runs body on a thread with a small stack (512 KiB, an eighth of a Node
// worker's), where a search that recursed per character would overflow.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  // Without captures the lambda converts to the plain function pointer pthread_create takes; the
  // body travels through the void pointer.
  auto run = [](void* work) -> void* {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  // The thread uses body, and the locals body captured, by address. Joining before the return
  // keeps them alive and makes the results written there visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST_F(RuleTest, NoPatternOrNameExhaustsTheStackAndGivingUpIsTold) {
  struct Case {
    const char* label;
    std::string pattern;
    std::string name;
    bool applies;
    bool told;  // a problem text is left for getLastError
  };
  // 40001 characters. As a regex this does not compile, so it falls back to the whole-name
  // comparison: the name "a" is refused, and the same 40001 characters are accepted.
  const std::string nested = std::string(20000, '(') + "a" + std::string(20000, ')');
  // A search that is given up counts as no match and leaves a problem text. In "(a|a)*b" both
  // alternatives fit each letter, so 40 letters without a final b allow about 2^40 paths to try. A
  // pattern that does not compile leaves no such text.
  const Case cases[] = {
      {"alternation over a long name", "(a|b)*c", std::string(20000, 'a'), false, true},
      {"class over a very long name", "[a-z]+", std::string(1000000, 'a'), true, false},
      {"catastrophic backtracking", "(a|a)*b", std::string(40, 'a'), false, true},
      {"deep nesting does not compile", nested, "a", false, false},
      {"deep nesting, its own name", nested, nested, true, false},
      {"a long pattern", std::string(100000, 'x'), std::string(100001, 'x'), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string problem;
    // Takes away a text left by an earlier case, so that the check after the match sees only what
    // this case caused.
    takeProblem(problem);
    bool byName = false;
    bool byRecord = false;
    // The rule is built, searched and freed inside the small thread, so compiling the pattern is
    // held to the same stack limit as matching.
    onSmallStack([&] {
      Rc::Pointer<GorlogRule> rule = anyRule(c.pattern.c_str());
      byName = rule->match(c.name.c_str());
      byRecord = rule->match(fromLogger(c.name.c_str()));
    });
    EXPECT_EQ(byName, c.applies);
    EXPECT_EQ(byRecord, c.applies);
    // The match ran on another thread, yet its problem text is taken on this one: the text must
    // not be kept per thread.
    EXPECT_EQ(takeProblem(problem), c.told) << problem;
    if (c.told) {
      EXPECT_NE(problem.find("was not searched"), std::string::npos) << problem;
    }
  }
}

TEST_F(RuleTest, TextFiltersAreCaseSensitiveSubstringsOfTheirTexts) {
  struct Case {
    const char* messageFilter;
    const char* sourceFilter;
    const char* traceFilter;
    const char* logger;
    const char* message;
    const char* file;
    unsigned long long line;
    bool passes;
  };
  const Case cases[] = {
      {"Disk", "", "", "l", "Disk full", "", 0, true},
      {"Disk", "", "", "l", "disk full", "", 0, false},
      {"Disk", "", "", "l", "", "", 0, true},  // an empty message passes
      {"", "|worker|", "", "worker", "m", "", 0, true},
      {"", "|worker|", "", "worker2", "m", "", 0, false},
      {"", "", "f.js|120|", "l", "m", "f.js", 120, true},
      {"", "", "f.js|120|", "l", "m", "f.js", 1201, false},
      {"", "", "f.js|120|", "l", "m", "g.js", 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.messageFilter) + c.sourceFilter + c.traceFilter + " / " + c.logger +
                 " " + c.message + " " + c.file + ":" + std::to_string(c.line));
    Rc::Pointer<GorlogRule> rule =
        Rc::Heap<GorlogRule>::create("", GorlogRule::SinkList{}, c.messageFilter, c.sourceFilter,
                                     c.traceFilter, Pass, false, true, ANY_DATA_TYPE);
    Rc::Pointer<GorlogItem> item = record(Info, c.message, "fn", c.file, c.line);
    item->loggerName = c.logger;
    item->hostName = "host";
    item->appName = "app";
    EXPECT_EQ(rule->match(item), c.passes);
  }
}

// A message filter passes exactly the messages it occurs in, wherever it
// stands and whatever the lengths: texts of two letters, so that near
// misses are common, against the standard search.
TEST_F(RuleTest, MessageFiltersPassExactlyTheMessagesTheyOccurIn) {
  std::mt19937 random(7);
  const auto text = [&](std::size_t length) {
    std::string made(length, 'a');
    for (char& c : made) c = "ab"[random() % 2];
    return made;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string filter = text(1 + random() % 6);
    // At least one character long: an empty message passes whatever the filter, while find would
    // report no occurrence.
    const std::string message = text(1 + random() % 40);
    Rc::Pointer<GorlogRule> rule = Rc::Heap<GorlogRule>::create(
        "", GorlogRule::SinkList{}, filter.c_str(), "", "", Pass, false, true, ANY_DATA_TYPE);
    EXPECT_EQ(rule->match(record(Info, message.c_str())), message.find(filter) != std::string::npos)
        << filter << " in " << message;
  }
}

// Filters of the lengths around the 16-byte steps of the search, planted at
// every place of messages of every length up to 80, then spoilt at their
// first, middle or last byte; the bytes include NUL and bytes above 0x7f.
TEST_F(RuleTest, MessageFiltersFindTextsAtEveryPlaceOfMessagesOfEveryLength) {
  std::mt19937 random(11);
  // A plain array without a terminator, so sizeof gives the four bytes to choose from.
  const char alphabet[] = {'\0', '\xff', '\x80', 'a'};
  const auto text = [&](std::size_t length) {
    std::string made(length, 'a');
    for (char& c : made) c = alphabet[random() % sizeof(alphabet)];
    return made;
  };
  // One record serves all rounds; only its message is replaced.
  Rc::Pointer<GorlogItem> item = record(Info, "");
  for (const std::size_t filterLength : {1, 2, 3, 15, 16, 17, 18, 31, 32, 33}) {
    for (std::size_t messageLength = 0; messageLength <= 80; ++messageLength) {
      const std::string filter = text(filterLength);
      // Built from pointer and size, because a filter may hold NUL bytes and a C string would end
      // at the first.
      Rc::Pointer<GorlogRule> rule = Rc::Heap<GorlogRule>::create(
          "", GorlogRule::SinkList{}, BasicString<Utf8>(filter.data(), filter.size()), "", "",
          Pass, false, true, ANY_DATA_TYPE);
      const std::string background = text(messageLength);
      // Does not run while the message is shorter than the filter; such lengths are covered by the
      // check of the bare background below.
      for (std::size_t place = 0; place + filterLength <= messageLength; ++place) {
        // The value filterLength stands for a message left unspoilt. For a one-byte filter the
        // other three all name byte 0 and merely repeat the case.
        for (const std::size_t spoilt : {filterLength, std::size_t{0}, filterLength / 2,
                                         filterLength - 1}) {
          std::string message = background;
          message.replace(place, filterLength, filter);
          // Flipping the lowest bit turns the four letters into 0x01, 0xfe, 0x81 and 0x60, none of
          // which is in the alphabet, so the planted copy is certain to be broken.
          if (spoilt < filterLength) message[place + spoilt] ^= 1;
          // An exact-size copy: a read past its end is one past its buffer.
          item->message = BasicString<Utf8>(message.data(), message.size());
          // The expected answer comes from find and not from whether the copy was spoilt: a short
          // filter may also occur in the background by chance.
          EXPECT_EQ(rule->match(item), message.find(filter) != std::string::npos)
              << filterLength << " bytes at " << place << " of " << messageLength
              << ", spoilt at " << spoilt;
        }
      }
      item->message = BasicString<Utf8>(background.data(), background.size());
      EXPECT_EQ(rule->match(item),
                background.empty() || background.find(filter) != std::string::npos);
    }
  }
}

TEST_F(RuleTest, DataTypeTestAppliesToDataRecordsOnly) {
  Rc::Pointer<GorlogRule> tx =
      Rc::Heap<GorlogRule>::create("", GorlogRule::SinkList{}, "", "", "", Pass, false, true, Tx);
  const unsigned char byte = 1;
  auto data = [&](DataType type) {
    return Rc::Pointer<GorlogItem>(Rc::Heap<GorlogItem>::create(
        Rc::Pointer<ByteBuffer>(Rc::Heap<ByteBuffer>::create(&byte, 1)), type, "", "", "", 0));
  };
  // A text record passes even a rule for Tx, since the type test concerns only records that carry
  // data.
  EXPECT_TRUE(tx->match(record(Info, "text")));
  EXPECT_TRUE(tx->match(data(Tx)));
  EXPECT_FALSE(tx->match(data(Rx)));
  EXPECT_TRUE(anyRule("")->match(data(Rx)));
}

TEST_F(RuleTest, ConstructorsSetTheLevelTestOfTheirFamily) {
  const Rc::Pointer<GorlogSink> sink = Testing::messageSink();
  // The same sink twice on purpose: the size check below shows that a rule keeps duplicates.
  const GorlogRule::SinkList sinks{sink, sink};
  const std::vector<GorlogLevel> list{Debug, Warn};
  struct Case {
    const char* name;
    Rc::Pointer<GorlogRule> rule;
    LevelMode mode;
    std::vector<int> passing;
    std::vector<int> failing;
  };
  // The form of the constructor chooses the level test. Without level arguments, one sink gives
  // the default range, which refuses 10, 20 and 71, while a sink list gives Any, which accepts
  // even 0 and 255. A level list means exactly its members: with 20 and 40 listed, 30 is refused,
  // though the range from Debug to Warn accepts it.
  const Case cases[] = {
      {"one sink",
       Rc::Heap<GorlogRule>::create("", sink, "", "", "", Pass, false, true, NoType),
       Range,
       {30, 50, 70},
       {10, 20, 71}},
      {"sink list",
       Rc::Heap<GorlogRule>::create("", sinks, "", "", "", Pass, false, true, NoType),
       Any,
       {0, 10, 20, 255},
       {}},
      {"single",
       Rc::Heap<GorlogRule>::create("", Warn, sink, "", "", "", Pass, false, true, NoType),
       Single,
       {40},
       {39, 41}},
      {"range",
       Rc::Heap<GorlogRule>::create("", Debug, Warn, sinks, "", "", "", Pass, false, true, NoType),
       Range,
       {20, 30, 40},
       {19, 41}},
      {"list",
       Rc::Heap<GorlogRule>::create("", list, sink, "", "", "", Pass, false, true, NoType),
       List,
       {20, 40},
       {30}},
      {"list of sinks",
       Rc::Heap<GorlogRule>::create("", list, sinks, "", "", "", Pass, false, true, NoType),
       List,
       {20, 40},
       {30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rule->levelMode, c.mode);
    // Levels are cast from plain numbers, so that values right beside a bound, such as 39 and 41
    // around 40, can be tried.
    for (int level : c.passing)
      EXPECT_TRUE(c.rule->match(record(GorlogLevel(level), "m"))) << level;
    for (int level : c.failing)
      EXPECT_FALSE(c.rule->match(record(GorlogLevel(level), "m"))) << level;
  }
  EXPECT_EQ(cases[1].rule->sinks.size(), 2u);

  // A null sink is accepted and leaves the rule with no sinks, instead of a list holding a null.
  Rc::Pointer<GorlogRule> noSink = Rc::Heap<GorlogRule>::create("", Rc::Pointer<GorlogSink>(), "",
                                                                "", "", Pass, false, true, NoType);
  EXPECT_FALSE(noSink->hasSinks());
  EXPECT_TRUE(cases[0].rule->hasSinks());

  // The three filter texts differ from one another, so a constructor that mixed up their order
  // would be noticed.
  Rc::Pointer<GorlogRule> built =
      Rc::Heap<GorlogRule>::create("x", sink, "mf", "sf", "tf", Drop, true, false, Rx);
  EXPECT_EQ(std::string(built->messageFilter), "mf");
  EXPECT_EQ(std::string(built->sourceFilter), "sf");
  EXPECT_EQ(std::string(built->traceFilter), "tf");
  EXPECT_EQ(built->action, Drop);
  EXPECT_TRUE(built->last);
  EXPECT_FALSE(built->enabled);
  EXPECT_EQ(built->dataType, Rx);

  GorlogRule::SinkList empty;
  Rc::Pointer<GorlogFilter> filter =
      Rc::Heap<GorlogRule>::create("", empty, "", "", "", Pass, false, true, NoType);
  // Filter defaults, read through a plain rule's untouched fields.
  EXPECT_EQ(filter->level, Info);
  EXPECT_EQ(filter->minLevel, Info);
  EXPECT_EQ(filter->maxLevel, Exception);
}

TEST_F(RuleTest, EvaluateReportsNoMatchPassOrDrop) {
  Rc::Pointer<GorlogRule> pass = anyRule("net", Pass);
  Rc::Pointer<GorlogRule> drop = anyRule("net", Drop);
  EXPECT_EQ(pass->evaluate(fromLogger("net")), 1);
  EXPECT_EQ(drop->evaluate(fromLogger("net")), 2);
  // The action counts only after a match: a Drop rule that does not apply, or is disabled, answers
  // 0 and not 2.
  EXPECT_EQ(pass->evaluate(fromLogger("disk")), 0);
  EXPECT_EQ(drop->evaluate(fromLogger("disk")), 0);
  EXPECT_EQ(anyRule("net", Drop, false)->evaluate(fromLogger("net")), 0);
  // A null record is an error for the caller, not a plain mismatch.
  EXPECT_THROW(pass->match(Rc::Pointer<GorlogItem>()), Lang::NullPointerException);

  // A bare filter: enabled, Pass, Info to Exception, every data type.
  Rc::Pointer<GorlogFilter> filter = Rc::Heap<GorlogFilter>::create();
  EXPECT_EQ(filter->evaluate(record(Info, "m")), 1);
  EXPECT_EQ(filter->evaluate(record(Exception, "m")), 1);
  // The default range ends at Exception, and Fatal lies outside it: a bare filter does not let
  // Fatal records through.
  EXPECT_EQ(filter->evaluate(record(Fatal, "m")), 0);
  EXPECT_EQ(filter->evaluate(record(Debug, "m")), 0);
  EXPECT_EQ(filter->dataType, ANY_DATA_TYPE);
  // The action is read at each evaluation, so a change to an existing filter shows in the next
  // answer.
  filter->action = Drop;
  EXPECT_EQ(filter->evaluate(record(Warn, "m")), 2);
}

}  // namespace
}  // namespace Gorlog
