#include "logging/router.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "logging/config.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "logging/sink.h"

namespace Gorlog {

namespace {

// Numbers every configuration a router takes, across routers.
std::atomic<std::uint64_t> g_configurations{0};

}  // namespace

GorlogRouter::GorlogRouter() : m_configuration(++g_configurations) {}
GorlogRouter::~GorlogRouter() {
  // Let go of without letTenantGo (a router of its own, not the
  // manager's): the tenant's count goes back now.
  handCountBack();
}

void GorlogRouter::handCountBack() const {
  if (!m_tenant) return;
  m_tenant->m_logCounter.store(m_counts.tenant.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
}

void GorlogRouter::letTenantGo() {
  if (!m_tenant) return;
  handCountBack();
  // A routing under way may still number through the logger.
  retireAfterRoutings(std::move(m_tenant));
}

template <class Choose>
void GorlogRouter::route(const Rc::Pointer<GorlogItem>& item, Choose choose,
                         RoutingScope& scope) {
  if (!GorlogManager::getInstance().enabled.load()) return;
  // A cheap early exit without the lock; the list is looked at again below.
  if (!m_hasRules.load()) return;
  std::lock_guard<RecordLock> lock(m_mutex);
  if (m_rules.empty()) return;
  // Numbered under the lock taken anyway (see Gorlogger::log).
  const long long sequence = m_counts.routed.load(std::memory_order_relaxed) + 1;
  m_counts.routed.store(sequence, std::memory_order_relaxed);
  item->sequence = sequence;
  struct Routing {
    GorlogRouter& router;
    explicit Routing(GorlogRouter& r) : router(r) { ++router.m_routing; }
    ~Routing() {
      if (--router.m_routing == 0 && !router.m_retired.empty()) {
        // Let go of first: a sink ending with its rules may route again.
        std::vector<Retired> gone;
        gone.swap(router.m_retired);
      }
    }
  } routing(*this);
  // No counted copies: m_rules keeps its rules alive while the lock is
  // held, and the retired lists until every routing under way has left
  // them (routing_scope.h); a rule in a configuration never changes its
  // sinks. Nothing waits here: a sink that cannot take the record at once
  // (a synchronous write, a busy or full queue) takes it when the scope
  // ends, the lock released, so a slow sink never holds up the records
  // of other sinks. One thread's records reach each sink in routing order.
  const RuleList& rules = choose();
  // The tests were asked before the lock for this record and list.
  const bool answered = scope.prematch.item == item.get() && scope.prematch.rules == &rules;
  deliver(rules, item, answered, scope);
}

void GorlogRouter::deliver(const RuleList& rules, const Rc::Pointer<GorlogItem>& item,
                           bool answered, RoutingScope& scope) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    GorlogRule* const rule = rules[i];
    if (answered ? ((scope.prematch.passed >> i) & 1) == 0 : !rule->matchRecord(item)) continue;
    for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) {
      sink->offer(item, scope);
    }
    if (rule->last) return;
  }
}

void GorlogRouter::log(const Rc::Pointer<GorlogItem>& item) {
  RoutingScope scope;
  route(item, [&]() -> const RuleList& { return rulesFor(item->loggerName); }, scope);
}

void GorlogRouter::log(const Rc::Pointer<GorlogItem>& item, LoggerRules& kept) {
  RoutingScope scope;
  log(item, kept, KnownRules{}, scope);
}

void GorlogRouter::log(const Rc::Pointer<GorlogItem>& item, LoggerRules& kept,
                       const KnownRules& known, RoutingScope& scope) {
  std::lock_guard<RecordLock> hold(m_mutex);
  // The answer is not counted while it is used: one that a sink's record
  // through the same logger replaces meanwhile is retired, and so is the
  // whole state should the logger end meanwhile (see LoggerRules).
  LoggerRules::State& state = *kept.m_state;
  route(item, [&]() -> const RuleList& {
    const LoggerRules::Answer* answer = state.answer.get();
    // A record stamped under the answer's stamp has its logger name.
    if (answer == nullptr ||
        answer->configuration != m_configuration.load(std::memory_order_relaxed) ||
        ((item->stampId == 0 || answer->stampId != item->stampId) &&
         answer->loggerName != item->loggerName)) {
      // The logger's own answer, when it holds for the rules routed by,
      // costs no logger test.
      RuleList rules;
      if (known.rules != nullptr && known.source && known.source == m_source &&
          known.ruleCount == m_rules.size()) {
        for (const Rc::Pointer<GorlogRule>& rule : *known.rules) {
          if (rule->enabled && (rule->hasSinks() || rule->last)) rules.push_back(rule.get());
        }
      } else {
        rules = applyingRules(item->loggerName);
      }
      auto made = std::make_shared<const LoggerRules::Answer>(LoggerRules::Answer{
          m_configuration.load(std::memory_order_relaxed), item->stampId, item->loggerName,
          std::move(rules)});
      answer = made.get();
      state.published.store(answer, std::memory_order_release);
      // Routings under way, here or looking without the lock, may still
      // go through the old one's rules.
      if (state.answer) retireAfterRoutings(std::move(state.answer));
      state.answer = std::move(made);
    }
    return answer->rules;
  }, scope);
}

void GorlogRouter::prematch(const Rc::Pointer<GorlogItem>& item, const LoggerRules& kept,
                            const GorlogRouter* router, RoutingScope& scope) {
  // (A scope's prematch is empty until set here, once.)
  if (router == nullptr) return;
  // The answer read here was the logger's when this routing had begun, or
  // was retired after: it, and the rules it names while they are the
  // configuration in force, stay until the routing ends.
  const LoggerRules::Answer* const answer = kept.m_state->published.load(std::memory_order_acquire);
  if (answer == nullptr || answer->rules.size() > 64 ||
      answer->configuration != router->m_configuration.load(std::memory_order_acquire)) {
    return;
  }
  const GorlogItem& record = *item;
  // The same test the routing makes (log): the answer holds for the texts
  // the record carries; a record stamped again under the lock drops these.
  if ((record.stampId == 0 || answer->stampId != record.stampId) &&
      answer->loggerName != record.loggerName) {
    return;
  }
  std::uint64_t passed = 0;
  for (std::size_t i = 0; i < answer->rules.size(); ++i) {
    GorlogRule* const rule = answer->rules[i];
    if (!rule->matchRecord(item)) continue;
    passed |= std::uint64_t{1} << i;
    if (rule->last) break;
  }
  scope.prematch = RoutingScope::Prematch{item.get(), &answer->rules, passed};
}

bool GorlogRouter::canRouteShared(const LoggerRules& kept, const RoutingScope& scope) const {
  // Nothing of this changes while a shared routing runs.
  const LoggerRules::Answer* const answer = kept.m_state->answer.get();
  return !m_rules.empty() && answer != nullptr && scope.prematch.rules == &answer->rules &&
         answer->configuration == m_configuration.load(std::memory_order_relaxed);
}

bool GorlogRouter::showsNumbers(const RuleList& rules, std::uint64_t passed) {
  for (std::size_t i = 0; passed != 0 && i < rules.size(); ++i, passed >>= 1) {
    if ((passed & 1) == 0) continue;
    for (const Rc::Pointer<GorlogSink>& sink : rules[i]->sinks) {
      if (sink->showsNumbers()) return true;
    }
  }
  return false;
}

void GorlogRouter::routeShared(const Rc::Pointer<GorlogItem>& item,
                               std::atomic<long long>* ownCount, RoutingScope& scope) {
  if (void (*const seam)() = Private::g_whileRoutedShared.load(std::memory_order_relaxed)) seam();
  const RuleList& rules = *static_cast<const RuleList*>(scope.prematch.rules);
  GorlogItem& record = *item;
  if (ownCount == nullptr && !showsNumbers(rules, scope.prematch.passed)) {
    // Numbers nobody reads: the thread counts them later (RecordCounts),
    // and this record changes no line of the other threads'.
    scope.oweNumbers(m_counts);
  } else {
    // The thread's records owed for come before this one.
    scope.payOwed();
    std::atomic<long long>& count = ownCount != nullptr ? *ownCount : m_counts.tenant;
    record.logSequence = count.fetch_add(1, std::memory_order_relaxed) + 1;
    record.sequence = m_counts.routed.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // As route() with the answers asked before: the queue copies are made
  // after the shared routing, and a sink that would wait takes the record
  // when the scope ends.
  scope.copyAfterLock = true;
  deliver(rules, item, true, scope);
}

GorlogRouter::LoggerRules::LoggerRules() : m_state(new State) {}

GorlogRouter::LoggerRules::~LoggerRules() {
  // Routings under way (one of this logger's records whose sink let go of
  // the logger's last reference, a look without the lock) may still read
  // the answer.
  retireAfterRoutings(std::unique_ptr<State>(m_state));
}

GorlogRouter::RuleList GorlogRouter::applyingRules(const BasicString<Utf8>& loggerName) const {
  RuleList applying;
  for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
    if (!rule->enabled || (!rule->hasSinks() && !rule->last)) continue;
    if (rule->match(loggerName)) applying.push_back(rule.get());
  }
  return applying;
}

const GorlogRouter::RuleList& GorlogRouter::rulesFor(const BasicString<Utf8>& loggerName) {
  const std::string_view name(loggerName);
  const auto found = m_rulesByLogger.find(name);
  if (found != m_rulesByLogger.end()) return found->second;
  // A caller that routes records of names without end, or enormous names,
  // does not grow this without end: it starts again. (Loggers keep their
  // own answers, see LoggerRules.)
  constexpr std::size_t MOST_KEPT = 4096;
  constexpr std::size_t MOST_KEPT_BYTES = 16 * 1024 * 1024;
  if (m_rulesByLogger.size() >= MOST_KEPT || m_keptBytes + name.size() > MOST_KEPT_BYTES) {
    if (m_routing > 1) m_retired.push_back(Retired{{}, std::move(m_rulesByLogger)});
    m_rulesByLogger.clear();
    m_keptBytes = 0;
  }
  m_keptBytes += name.size();
  return m_rulesByLogger.emplace(name, applyingRules(loggerName)).first->second;
}

void GorlogRouter::updateConfig(const Rc::Pointer<GorlogConfig>& config) {
  std::lock_guard<RecordLock> lock(m_mutex);
  if (m_routing > 0) m_retired.push_back(Retired{{}, std::move(m_rulesByLogger)});
  // Routings under way on other threads may still hand records to these
  // rules' sinks once they have let go of the lock.
  retireAfterRoutings(std::move(m_rules));
  m_rules.clear();
  m_source = config;
  m_rulesByLogger.clear();
  m_keptBytes = 0;
  m_configuration.store(++g_configurations, std::memory_order_release);
  if (config) m_rules = config->getRules();
  m_hasRules.store(!m_rules.empty());
}

}  // namespace Gorlog
