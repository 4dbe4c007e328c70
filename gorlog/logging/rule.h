#pragma once
// Record tests (filters) and routing rules.
//
//   auto rule = Rc::Heap<GorlogRule>::create("^net$", Warn, Error, sink, "", "", "",
//                                            Pass, false, true, ANY_DATA_TYPE);
//   rule->match("net");        // true: logger test
//   rule->evaluate(item);      // 0 no match, 1 matching pass rule, 2 matching drop rule
//
// Once a rule is in a configuration nothing changes it, so loggers, the
// router and the reload thread read it without locks.

#include <memory>
#include <vector>

#include "lang/string.h"
#include "logging/item.h"
#include "mem/shared_pointer.h"
#include "rc/ref_count.h"

namespace Gorlog {

class GorlogSink;

namespace Private {
// A compiled logger pattern (rule.cpp).
class LoggerPattern;
}  // namespace Private

enum FilterAction : int { Pass = 0, Drop = 1 };

// The kind of level test.
enum LevelMode : unsigned char {
  Single = 0,  // equals level
  Range = 1,   // minLevel <= level <= maxLevel
  List = 2,    // one of levels
  Any = 3,     // no level test
};

class GorlogFilter : public Rc::IRefCount {
 public:
  GorlogFilter();

  // Enabled, level test, then the three substring tests and the data type.
  // The message test is skipped for an empty message; the source text is
  // host|app|logger|pid, the trace text file|line|method.
  virtual bool match(const Rc::Pointer<GorlogItem>& item);
  // 0 when match() fails, 1 when it holds for a Pass filter, 2 otherwise.
  int evaluate(const Rc::Pointer<GorlogItem>& item);
  // Whether level passes the level test alone.
  bool matchLevel(GorlogLevel level) const;

  bool enabled = true;
  FilterAction action = Pass;
  LevelMode levelMode = Range;
  GorlogLevel level = Info;
  GorlogLevel minLevel = Info;
  GorlogLevel maxLevel = Exception;
  std::vector<GorlogLevel> levels;
  BasicString<Utf8> messageFilter;
  BasicString<Utf8> sourceFilter;
  BasicString<Utf8> traceFilter;
  DataType dataType = ANY_DATA_TYPE;

 protected:
  ~GorlogFilter();
};

class GorlogRule : public GorlogFilter {
 public:
  using Sink = Rc::Pointer<GorlogSink>;
  using SinkList = std::vector<Sink>;

  // One sink (a null sink leaves the rule without sinks). Without level
  // arguments the rule passes Info to Fatal.
  GorlogRule(const BasicString<Utf8>& loggerPattern, const Sink& sink,
             const BasicString<Utf8>& messageFilter, const BasicString<Utf8>& sourceFilter,
             const BasicString<Utf8>& traceFilter, FilterAction action, bool last, bool enabled,
             DataType dataType);
  GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel level, const Sink& sink,
             const BasicString<Utf8>& messageFilter, const BasicString<Utf8>& sourceFilter,
             const BasicString<Utf8>& traceFilter, FilterAction action, bool last, bool enabled,
             DataType dataType);
  GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel minLevel, GorlogLevel maxLevel,
             const Sink& sink, const BasicString<Utf8>& messageFilter,
             const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
             FilterAction action, bool last, bool enabled, DataType dataType);
  GorlogRule(const BasicString<Utf8>& loggerPattern, const std::vector<GorlogLevel>& levels,
             const Sink& sink, const BasicString<Utf8>& messageFilter,
             const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
             FilterAction action, bool last, bool enabled, DataType dataType);

  // A sink list, all entries kept in order. Without level arguments the
  // rule has no level test (Any).
  GorlogRule(const BasicString<Utf8>& loggerPattern, SinkList sinks,
             const BasicString<Utf8>& messageFilter, const BasicString<Utf8>& sourceFilter,
             const BasicString<Utf8>& traceFilter, FilterAction action, bool last, bool enabled,
             DataType dataType);
  GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel level, SinkList sinks,
             const BasicString<Utf8>& messageFilter, const BasicString<Utf8>& sourceFilter,
             const BasicString<Utf8>& traceFilter, FilterAction action, bool last, bool enabled,
             DataType dataType);
  GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel minLevel, GorlogLevel maxLevel,
             SinkList sinks, const BasicString<Utf8>& messageFilter,
             const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
             FilterAction action, bool last, bool enabled, DataType dataType);
  GorlogRule(const BasicString<Utf8>& loggerPattern, const std::vector<GorlogLevel>& levels,
             SinkList sinks, const BasicString<Utf8>& messageFilter,
             const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
             FilterAction action, bool last, bool enabled, DataType dataType);

  virtual ~GorlogRule();

  // The logger test, then the filter test.
  bool match(const Rc::Pointer<GorlogItem>& item) override;
  // Whether the rule applies to a logger of this name: enabled, and the
  // pattern is "" or "*", equals the name, or occurs in it as a regex.
  bool match(const BasicString<Utf8>& name) const;
  // The filter test alone, for a caller that knows the rule applies to the
  // record's logger (match(name) held for it).
  bool matchRecord(const Rc::Pointer<GorlogItem>& item);
  bool hasSinks() const { return !sinks.empty(); }
  BasicString<Utf8> getLoggerName() const { return loggerName; }
  void setLoggerName(const BasicString<Utf8>& pattern) { setLoggerRegex(pattern); }
  // Stores the pattern and compiles it once (ECMAScript, case-sensitive);
  // a pattern that does not compile leaves no regex and only the name
  // tests. Searches run on a bounded stack of their own: a search that
  // would exceed it finds nothing and leaves a problem text for
  // getLastError (incidents.h), whatever the name's length or the
  // pattern's nesting. The answers of the latest names are kept
  // (a bounded number), so a search that gave up is reported once.
  void setLoggerRegex(const BasicString<Utf8>& pattern);

  BasicString<Utf8> loggerName;
  std::shared_ptr<const Private::LoggerPattern> loggerRegex;
  SinkList sinks;
  bool last = false;

 private:
  // Whether the logger part of the rule accepts a logger name.
  bool matchName(const BasicString<Utf8>& name) const;
  void setCommon(const BasicString<Utf8>& loggerPattern, bool last, SinkList sinks, LevelMode mode,
                 bool enabled, FilterAction action, const BasicString<Utf8>& messageFilter,
                 const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                 DataType dataType);
};

}  // namespace Gorlog
