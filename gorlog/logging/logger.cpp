#include "logging/logger.h"

#include <mutex>

#include "logging/manager.h"
#include "logging/router.h"
#include "logging/thread_buffer.h"

namespace Gorlog {

namespace {

// Stamp numbers, never given twice in a process.
std::atomic<std::uint64_t> g_stampIds{0};

}  // namespace

Gorlogger::Gorlogger(const BasicString<Utf8>& name) : m_name(name), m_stampId(++g_stampIds) {}

Gorlogger::~Gorlogger() = default;

BasicString<Utf8> Gorlogger::getName() const {
  std::lock_guard<RecordLock> lock(m_mutex);
  return m_name;
}

void Gorlogger::setName(const BasicString<Utf8>& name) {
  // Records read the name and its stamp under this lock (route): one that
  // read the stamp before a rename never carries the new name.
  std::lock_guard<RecordLock> lock(m_mutex);
  m_name = name;
  m_stampId.store(++g_stampIds);
}

void Gorlogger::setRules(const std::vector<Rc::Pointer<GorlogRule>>& rules) {
  std::vector<Rc::Pointer<GorlogRule>> given = rules;
  {
    std::lock_guard<RecordLock> lock(m_mutex);
    m_rules.swap(given);
    m_rulesName = m_name;
    m_rulesStampId = 0;
    answerRuleTests();
    for (std::atomic<unsigned char>& answer : m_levelCache) answer.store(UNKNOWN);
  }
  // A routing under way may have handed a record to a sink these alone
  // held.
  retireAfterRoutings(std::move(given));
}

void Gorlogger::setRules(const std::vector<Rc::Pointer<GorlogRule>>& rules,
                         const Rc::Pointer<GorlogConfig>& source, std::size_t ruleCount,
                         const BasicString<Utf8>& forName) {
  // Made before the lock.
  std::vector<Rc::Pointer<GorlogRule>> given = rules;
  {
    std::lock_guard<RecordLock> lock(m_mutex);
    m_rules.swap(given);
    m_rulesName = m_name;
    m_rulesStampId = 0;
    if (forName == m_name) {
      m_ruleApplies.assign(m_rules.size(), true);
      m_knownRules = GorlogRouter::KnownRules{source, ruleCount, &m_rules};
    } else {
      answerRuleTests();
    }
    for (std::atomic<unsigned char>& answer : m_levelCache) answer.store(UNKNOWN);
  }
  // A routing under way may have handed a record to a sink these alone
  // held.
  retireAfterRoutings(std::move(given));
}

void Gorlogger::answerRuleTests() {
  // Once per rule list and name: a record then runs only filter tests.
  // The rules no longer are every applying one of a configuration.
  m_knownRules = GorlogRouter::KnownRules{};
  m_ruleApplies.clear();
  for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
    m_ruleApplies.push_back(rule->match(m_rulesName));
  }
}

bool Gorlogger::isEnabled(GorlogLevel level) {
  const unsigned char cached = m_levelCache[level].load(std::memory_order_acquire);
  if (cached != UNKNOWN) return cached == ENABLED;
  std::lock_guard<RecordLock> lock(m_mutex);
  bool answer = false;
  if (m_rules.empty()) {
    answer = level >= Info;
  } else {
    for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
      if (rule->levelMode == Any) return true;  // not cached
      if (rule->matchLevel(level)) {
        answer = true;
        break;
      }
    }
  }
  m_levelCache[level].store(answer ? ENABLED : DISABLED, std::memory_order_release);
  return answer;
}

bool Gorlogger::wants(GorlogLevel level) {
  return GorlogManager::getInstance().enabled.load() && isEnabled(level);
}

void Gorlogger::log(const Rc::Pointer<GorlogItem>& item) {
  RoutingScope scope;
  route(item, false, scope);
}

void Gorlogger::route(const Rc::Pointer<GorlogItem>& item, bool ownRecord, RoutingScope& scope) {
  GorlogManager& manager = GorlogManager::getInstance();
  // Taken once for the whole way: the steps below take it again for a
  // comparison.
  std::lock_guard<RecordLock> hold(g_recordLock);
  // The lines every record changes under the lock were last changed by
  // the lock's previous holder, on another processor perhaps: asked for at
  // once, they travel together rather than one after the other.
  GorlogRouter* const router = manager.router.get();
  __builtin_prefetch(&counter(router), 1);
  if (router != nullptr) router->prefetchCounters();
  GorlogItem& record = *item;
  // The logger's own record was built only after these tests passed.
  if (!ownRecord && (!manager.enabled.load() || !isEnabled(record.level))) return;
  const bool reuseStamp = ownRecord;
  // The logger's own record carries the texts of its last stamp: they are
  // copied again only when the name or the manager's version changed.
  const std::uint64_t stampId = m_stampId.load(std::memory_order_relaxed);
  if (!reuseStamp || record.stampId != stampId || record.appVersion != manager.appVersion) {
    record.loggerName = m_name;
    record.hostName = manager.hostName;
    record.userName = manager.userName;
    record.appName = manager.appName;
    record.processName = manager.processName;
    record.appVersion = manager.appVersion;
    // Tests asked before the lock saw the texts it carried then.
    scope.prematch = RoutingScope::Prematch{};
  }
  record.stampId = stampId;
  {
    // Numbered under the lock taken anyway: one locked instruction less per
    // record, each of which waits for the record's stores to drain.
    std::lock_guard<RecordLock> lock(m_mutex);
    // While threads log at once, the count is kept beside the router's, so
    // that their records change one line for both (routeShared).
    if (router != nullptr && scope.contended()) becomeTenant(*router, scope);
    std::atomic<long long>& count = counter(router);
    const long long logSequence = count.load(std::memory_order_relaxed) + 1;
    count.store(logSequence, std::memory_order_relaxed);
    record.logSequence = logSequence;
    // Which rules apply to this name is known: only their filter tests
    // are left. A logger renamed since answers the logger tests again, once.
    // A record of the stamp they were last answered under has that name.
    if (stampId != m_rulesStampId) {
      if (record.loggerName != m_rulesName) {
        m_rulesName = record.loggerName;
        answerRuleTests();
      }
      m_rulesStampId = stampId;
    }
    // The first applying rule that matches decides: one that passes lets
    // the record on, any other drops it. Without a rule that can drop,
    // every outcome lets it on, and no filter needs testing.
    bool mayDrop = false;
    for (std::size_t i = 0; i < m_rules.size() && !mayDrop; ++i) {
      mayDrop = m_ruleApplies[i] && m_rules[i]->action != Pass;
    }
    m_rulesPassAll = !mayDrop;
    for (std::size_t i = 0; mayDrop && i < m_rules.size(); ++i) {
      GorlogRule& rule = *m_rules[i];
      if (!m_ruleApplies[i] || !rule.matchRecord(item)) continue;
      if (rule.action != Pass) return;
      break;
    }
  }
  // The manager changes its router only under the record lock, held here.
  if (router != nullptr) router->log(item, m_routerRules, m_knownRules, scope);
}

void Gorlogger::prematch(TextRecord& record, RoutingScope& scope) {
  GorlogRouter::prematch(*record.m_record, m_routerRules,
                         GorlogManager::getInstance().router.live(),
                         scope);
}

void Gorlogger::becomeTenant(GorlogRouter& router, RoutingScope& scope) {
  if (router.m_tenant.get() == this) return;
  router.handCountBack();
  router.m_counts.tenant.store(m_logCounter.load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
  auto previous = std::move(router.m_tenant);
  router.m_tenant = Rc::Pointer<Gorlogger>(this);
  // A routing under way may still number through it.
  if (previous) {
    retireAfterRoutings(std::move(previous));
    static std::atomic<unsigned> changes{0};
    if (changes.fetch_add(1, std::memory_order_relaxed) % 16 == 15) scope.reclaimAtEnd();
  }
}

bool Gorlogger::routeShared(TextRecord& text, RoutingScope& scope) {
  const Rc::Pointer<GorlogItem>& item = *text.m_record;
  GorlogItem& record = *item;
  if (scope.prematch.item != &record) return false;
  GorlogManager& manager = GorlogManager::getInstance();
  GorlogRouter* const router = manager.router.get();
  if (!manager.enabled.load()) return false;
  // The record carries the texts of the logger's stamp, the logger tests
  // of its own rules were answered for that stamp's name, and none of
  // those rules can drop it: route() would change nothing here.
  const std::uint64_t stampId = m_stampId.load(std::memory_order_relaxed);
  if (record.stampId != stampId || m_rulesStampId != stampId || !m_rulesPassAll ||
      record.appVersion != manager.appVersion) {
    return false;
  }
  if (router == nullptr || !router->canRouteShared(m_routerRules, scope)) return false;
  router->routeShared(item, router->m_tenant.get() == this ? nullptr : &m_logCounter, scope);
  return true;
}

void Gorlogger::log(GorlogLevel level, const BasicString<Utf8>& message,
                    const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
                    unsigned long long callerLine) {
  logTexts(level, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logTexts(GorlogLevel level, std::string_view message,
                         std::string_view callerMethod, std::string_view callerFile,
                         unsigned long long callerLine) {
  if (!wants(level)) return;
  RoutingScope scope;
  logTexts(level, message, callerMethod, callerFile, callerLine, scope);
}

void Gorlogger::logTexts(GorlogLevel level, std::string_view message,
                         std::string_view callerMethod, std::string_view callerFile,
                         unsigned long long callerLine, RoutingScope& scope) {
  if (!wants(level)) return;
  TextRecord record(level, message, callerMethod, callerFile, callerLine, scope);
  logTextRecord(record, scope);
}

Gorlogger::TextRecord::TextRecord(GorlogLevel level, std::string_view message,
                                  std::string_view callerMethod, std::string_view callerFile,
                                  unsigned long long callerLine, RoutingScope& scope)
    : m_scope(scope) {
  // Routed while an outer routing of this thread hands its record (the
  // thread's own, perhaps) to sinks: a record of its own.
  Rc::Pointer<GorlogItem>& record = scope.insideDelivery() ? m_own : *m_thread;
  m_record = &record;
  m_threads = &record == &*m_thread && m_thread.isThreads();
  // A record a sink kept a reference to is never changed again.
  if (record && record->getRef() == 1) {
    // (The thread's own record, made on this thread.)
    record->reset(level, message, callerMethod, callerFile, callerLine, true);
  } else {
    record = Rc::Heap<GorlogItem>::create(level, BasicString<Utf8>(message),
                                          BasicString<Utf8>(callerMethod),
                                          BasicString<Utf8>(callerFile), callerLine);
  }
}

Gorlogger::TextRecord::~TextRecord() {
  Rc::Pointer<GorlogItem>& record = *m_record;
  if (!m_threads) {
    // A record of this call alone (a nested call, or one made while the
    // thread ends) ends here: sinks that take it later hold it.
    m_scope.holdRecords();
  } else if (record && record->callerTextCapacity() > KEPT_BUFFER_BYTES) {
    // The sinks still to take it hold it until then.
    m_scope.holdRecords();
    record = Rc::Pointer<GorlogItem>();
  }
}

void Gorlogger::log(const Rc::Pointer<ByteBuffer>& data, DataType dataType,
                    const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                    const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  if (!wants(Data)) return;
  log(Rc::Pointer<GorlogItem>(
      Rc::Heap<GorlogItem>::create(data, dataType, message, callerMethod, callerFile, callerLine)));
}

void Gorlogger::logDebug(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                         const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Debug, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logInfo(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                        const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Info, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logWarn(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                        const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Warn, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logError(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                         const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Error, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logFatal(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                         const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Fatal, message, callerMethod, callerFile, callerLine);
}

}  // namespace Gorlog
