#pragma once
// The router: offers each record to the rules of the configuration in force,
// in order, and gives it to the sinks of every rule that accepts it, until a
// matching `last` rule. It numbers what it routes.

#include <atomic>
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
  std::vector<Rc::Pointer<GorlogRule>> m_rules;
  // Mirrors !m_rules.empty() for the early exit taken without the lock.
  std::atomic<bool> m_hasRules{false};
  long long m_routedCount = 0;  // under m_mutex
  System::Threading::Mutex m_mutex;
};

}  // namespace Gorlog
