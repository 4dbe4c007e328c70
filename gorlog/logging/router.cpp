#include "logging/router.h"

#include <mutex>
#include <utility>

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
  // No counted copies: m_rules keeps its rules alive while the lock is
  // held, and a rule in a configuration never changes its sinks.
  for (GorlogRule* rule : rulesFor(item->loggerName)) {
    if (!rule->matchRecord(item)) continue;
    for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) sink->log(item);
    if (rule->last) return;
  }
}

const GorlogRouter::RuleList& GorlogRouter::rulesFor(const BasicString<Utf8>& loggerName) {
  const std::string_view name(loggerName);
  const auto found = m_rulesByLogger.find(name);
  if (found != m_rulesByLogger.end()) return found->second;
  // A program that makes loggers without end, or enormous names, does not
  // grow this without end: it starts again.
  constexpr std::size_t MOST_KEPT = 4096;
  constexpr std::size_t MOST_KEPT_BYTES = 16 * 1024 * 1024;
  if (m_rulesByLogger.size() >= MOST_KEPT || m_keptBytes + name.size() > MOST_KEPT_BYTES) {
    m_rulesByLogger.clear();
    m_keptBytes = 0;
  }
  m_keptBytes += name.size();
  RuleList applying;
  for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
    if (!rule->enabled || (!rule->hasSinks() && !rule->last)) continue;
    if (rule->match(loggerName)) applying.push_back(rule.get());
  }
  return m_rulesByLogger.emplace(name, std::move(applying)).first->second;
}

void GorlogRouter::updateConfig(const Rc::Pointer<GorlogConfig>& config) {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  m_rules.clear();
  m_rulesByLogger.clear();
  m_keptBytes = 0;
  if (config) m_rules = config->getRules();
  m_hasRules.store(!m_rules.empty());
}

}  // namespace Gorlog
