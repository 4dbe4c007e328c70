#pragma once
// The router: offers each record to the rules of the configuration in force,
// in order, and gives it to the sinks of every rule that accepts it, until a
// matching `last` rule. It numbers what it routes.
//
// Which rules apply to a logger is worked out on the logger's first record
// under a configuration and kept: a record then costs only the filter
// tests of the rules that apply to its logger, however many rules there
// are and whatever their logger patterns cost.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logging/item.h"
#include "logging/rule.h"
#include "rc/ref_count.h"
#include "system/threading/mutex.h"

namespace Gorlog {

class GorlogConfig;

class GorlogRouter : public Rc::IRefCount {
 public:
  GorlogRouter();
  virtual ~GorlogRouter();

  // Numbers the record (sequence) and delivers it; nothing while the manager
  // is disabled or there are no rules. A rule's action plays no part here.
  void log(const Rc::Pointer<GorlogItem>& item);
  // Takes a copy of the configuration's rules; a null configuration leaves
  // the router without rules.
  void updateConfig(const Rc::Pointer<GorlogConfig>& config);

 private:
  // The rules, of m_rules, that may take a record of a logger: enabled,
  // with sinks or `last`, and applying to the logger's name.
  using RuleList = std::vector<GorlogRule*>;
  const RuleList& rulesFor(const BasicString<Utf8>& loggerName);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };

  std::vector<Rc::Pointer<GorlogRule>> m_rules;
  // Per logger name, under m_mutex; emptied with each configuration.
  std::unordered_map<std::string, RuleList, NameHash, std::equal_to<>> m_rulesByLogger;
  std::size_t m_keptBytes = 0;  // of the names in m_rulesByLogger, under m_mutex
  // Mirrors !m_rules.empty() for the early exit taken without the lock.
  std::atomic<bool> m_hasRules{false};
  long long m_routedCount = 0;  // under m_mutex
  System::Threading::Mutex m_mutex;
};

}  // namespace Gorlog
