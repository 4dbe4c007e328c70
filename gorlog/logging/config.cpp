/*
 * Holds the ordered rules behind one mutex and works out the sinks from them on demand. m_rules
 * gives the order and holds the references, while m_ruleSet mirrors it as bare addresses to spot
 * duplicates, so both must change together under the lock. A copied list still points to the same
 * rule objects, which the mutex does not guard.
 */
#include "logging/config.h"

#include <algorithm>
#include <mutex>

#include "logging/file_sink.h"
#include "logging/sink.h"

namespace Gorlog {

GorlogConfig::GorlogConfig() = default;

GorlogConfig::GorlogConfig(const Rc::Pointer<GorlogSink>& sink) {
  m_rules.push_back(Rc::Heap<GorlogRule>::create("", sink, "", "", "", Pass, false, true, NoType));
  m_ruleSet.insert(m_rules.back().get());
}

GorlogConfig::~GorlogConfig() = default;

Rc::Pointer<GorlogConfig> GorlogConfig::defaultConfig() {
  const Rc::Pointer<GorlogSink> sink(Rc::Heap<FileSink>::create());
  return Rc::Heap<GorlogConfig>::create(sink);
}

std::vector<Rc::Pointer<GorlogRule>> GorlogConfig::getRules() {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  return m_rules;
}

std::vector<Rc::Pointer<GorlogSink>> GorlogConfig::getSinks() {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  std::vector<Rc::Pointer<GorlogSink>> sinks;
  for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
    for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) {
      if (std::find(sinks.begin(), sinks.end(), sink) == sinks.end()) sinks.push_back(sink);
    }
  }
  return sinks;
}

bool GorlogConfig::addRule(const Rc::Pointer<GorlogRule>& rule, bool atFront) {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  // The null test comes first so that no null address enters the set; the insert then both tests
  // for the rule and records it.
  if (!rule || !m_ruleSet.insert(rule.get()).second) return false;
  if (atFront) {
    m_rules.insert(m_rules.begin(), rule);
  } else {
    m_rules.push_back(rule);
  }
  return true;
}

void GorlogConfig::removeRule(const BasicString<Utf8>& loggerName) {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
    if ((*it)->getLoggerName() == loggerName) {
      // The set goes first: its key is read through the iterator, which m_rules.erase invalidates.
      m_ruleSet.erase(it->get());
      m_rules.erase(it);
      return;
    }
  }
}

}  // namespace Gorlog
