#pragma once
// One logging configuration: an ordered rule list (through which it reaches
// its sinks) and its settings. Readers always get copies of the list.

#include <unordered_set>
#include <vector>

#include "logging/rule.h"
#include "rc/ref_count.h"
#include "system/path.h"
#include "system/threading/mutex.h"
#include "system/time/date_time.h"

namespace Gorlog {

class GorlogSink;

class GorlogConfig : public Rc::IRefCount {
 public:
  GorlogConfig();
  // One rule for every logger passing Info to Fatal into the sink (data
  // records only of type NoType).
  explicit GorlogConfig(const Rc::Pointer<GorlogSink>& sink);
  virtual ~GorlogConfig();

  // The configuration used when no file is found: GorlogConfig(sink) over
  // a default FileSink (asynchronous CSV into the manager's log root
  // folder, named after the application).
  static Rc::Pointer<GorlogConfig> defaultConfig();

  // A copy of the rule list.
  std::vector<Rc::Pointer<GorlogRule>> getRules();
  // Every distinct sink of the rules, rules in order, each rule's in order.
  std::vector<Rc::Pointer<GorlogSink>> getSinks();
  // False for a null rule or one already in the list; otherwise inserts it
  // first (atFront) or last, and true.
  bool addRule(const Rc::Pointer<GorlogRule>& rule, bool atFront);
  // Removes the first rule whose logger pattern equals loggerName.
  void removeRule(const BasicString<Utf8>& loggerName);

  // Filled before the configuration is shared; not changed afterwards.
  System::BasicPath<System::Posix::PathTraits> path;
  bool enabled = true;
  bool persistent = false;
  System::Time::DateTime modifiedTime;

 private:
  std::vector<Rc::Pointer<GorlogRule>> m_rules;
  // The rules of m_rules, for addRule's test: a configuration of many
  // rules is built in time linear in their number.
  std::unordered_set<const GorlogRule*> m_ruleSet;
  System::Threading::Mutex m_mutex;
};

}  // namespace Gorlog
