#include "logging/router.h"

#include <mutex>

#include "logging/config.h"
#include "logging/manager.h"
#include "logging/sink.h"

namespace Gorlog {

GorlogRouter::GorlogRouter() = default;
GorlogRouter::~GorlogRouter() = default;

void GorlogRouter::log(const Rc::Pointer<GorlogItem>& item) {
  if (!GorlogManager::getInstance().enabled.load()) return;
  // A cheap early exit without the lock; the list is looked at again below.
  if (!m_hasRules.load()) return;
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  if (m_rules.empty()) return;
  // Numbered under the lock taken anyway (see Gorlogger::log).
  item->sequence = ++m_routedCount;
  // No counted copies: the list keeps its rules alive while the lock is
  // held, and a rule in a configuration never changes its sinks.
  for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
    if (!rule->enabled || (!rule->hasSinks() && !rule->last)) continue;
    if (!rule->match(item)) continue;
    for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) sink->log(item);
    if (rule->last) return;
  }
}

void GorlogRouter::updateConfig(const Rc::Pointer<GorlogConfig>& config) {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  m_rules.clear();
  if (config) m_rules = config->getRules();
  m_hasRules.store(!m_rules.empty());
}

}  // namespace Gorlog
