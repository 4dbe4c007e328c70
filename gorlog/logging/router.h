#pragma once
// The router: offers each record to the rules of the configuration in force,
// in order, and gives it to the sinks of every rule that accepts it, until a
// matching `last` rule. It numbers what it routes.
//
// Which rules apply to a logger is worked out on the logger's first record
// under a configuration and kept by the logger itself: a record then costs
// only the filter tests of the rules that apply to its logger, however many
// rules, loggers or bytes of logger names there are and whatever their
// logger patterns cost.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logging/item.h"
#include "logging/routing_scope.h"
#include "logging/rule.h"
#include "rc/ref_count.h"
#include "logging/recursive_lock.h"
#include "system/threading/mutex.h"

namespace Gorlog {

class GorlogConfig;
class Gorlogger;

class GorlogRouter : public Rc::IRefCount {
  using RuleList = std::vector<GorlogRule*>;

 public:
  // A logger's own answer to "which rules of the configuration in force
  // apply to me": filled by the router on the logger's first record under a
  // configuration (or under a new name), and kept as long as the logger
  // lives. Opaque to the logger.
  class LoggerRules {
   public:
    LoggerRules();
    // What routings under way may still read (one of its logger's records
    // whose sink let go of the logger's last reference) is retired.
    ~LoggerRules();
    LoggerRules(const LoggerRules&) = delete;
    LoggerRules& operator=(const LoggerRules&) = delete;

   private:
    friend class GorlogRouter;
    struct Answer {
      std::uint64_t configuration;  // the router's m_configuration it holds for
      std::uint64_t stampId;        // of the record it was asked for (GorlogItem)
      BasicString<Utf8> loggerName;
      RuleList rules;
    };
    // Guarded by the process-wide record lock (recursive_lock.h), which
    // every router holds while it routes (or, routing beside others
    // without it, only reads: routeShared).
    struct State {
      std::shared_ptr<const Answer> answer;
      // answer, for a look without the lock (prematch); an answer replaced
      // is retired (routing_scope.h), as routings under way may still go
      // through its rules.
      std::atomic<const Answer*> published{nullptr};
    };
    State* m_state;
  };

  // What a logger knows of its rules: every rule of `source` (which held
  // `ruleCount` rules) that applies to the logger's name, in order. The
  // router takes it as its answer for the logger while it routes by the
  // same configuration, so a rule's logger test is worked out once per
  // configuration and logger. A null source tells nothing.
  struct KnownRules {
    Rc::Pointer<GorlogConfig> source;
    std::size_t ruleCount = 0;
    const std::vector<Rc::Pointer<GorlogRule>>* rules = nullptr;
  };

  GorlogRouter();
  virtual ~GorlogRouter();
  friend class Gorlogger;

  // Numbers the record (sequence) and delivers it; nothing while the manager
  // is disabled or there are no rules. A rule's action plays no part here.
  // Which rules apply to the record's logger is asked once per name, for a
  // bounded number of names.
  void log(const Rc::Pointer<GorlogItem>& item);
  // The same for a record of a logger that keeps the answer in `kept`: asked
  // once per (configuration, logger name), however many loggers there are.
  void log(const Rc::Pointer<GorlogItem>& item, LoggerRules& kept);
  // The same within the caller's routing, with what the logger knows of its
  // rules (under the record lock, for the record's logger name): sinks that
  // would have to wait take the record when scope ends, after the record
  // lock is released.
  void log(const Rc::Pointer<GorlogItem>& item, LoggerRules& kept, const KnownRules& known,
           RoutingScope& scope);
  // Takes a copy of the configuration's rules; a null configuration leaves
  // the router without rules.
  void updateConfig(const Rc::Pointer<GorlogConfig>& config);
  // Under the record lock, before the router stops routing (replaced or
  // let go of): its tenant's count goes back to the logger.
  void letTenantGo();

  // Asks for the line of the counters every record changes, for writing
  // (under the record lock, before routing).
  void prefetchCounters() const { __builtin_prefetch(&m_counts, 1); }

  // Without the record lock, inside the caller's routing (scope): asks the
  // rules the logger's kept answer names for the record's tests, when that
  // answer holds for router's configuration in force and for the record's
  // stamped texts, and notes the answers in scope.prematch. The routing
  // under the lock then only reads them: the tests of the records of
  // several threads run side by side. router may be null (nothing done).
  static void prematch(const Rc::Pointer<GorlogItem>& item, const LoggerRules& kept,
                       const GorlogRouter* router, RoutingScope& scope);

  // Inside a SharedRouting of scope (routing_scope.h): whether the answers
  // prematch noted in scope were asked against kept's answer, and that
  // answer is the one log() would take for the record (it holds for the
  // configuration in force). routeShared() then numbers the record and
  // delivers it as log() would, changing nothing the record lock guards;
  // ownCount is the count of the record's logger when it is not this
  // router's tenant (null when it is).
  bool canRouteShared(const LoggerRules& kept, const RoutingScope& scope) const;
  void routeShared(const Rc::Pointer<GorlogItem>& item, std::atomic<long long>* ownCount,
                   RoutingScope& scope);

 private:
  // Numbers the record and delivers it to the rules choose() gives, all
  // under m_mutex.
  template <class Choose>
  void route(const Rc::Pointer<GorlogItem>& item, Choose choose, RoutingScope& scope);
  // Offers item to the sinks of each rule it passes, in order, up to a
  // passing `last` one: by the answers scope.prematch holds for rules when
  // answered, else by asking each rule.
  static void deliver(const RuleList& rules, const Rc::Pointer<GorlogItem>& item, bool answered,
                      RoutingScope& scope);
  // Whether a sink of a rule that passed (by the answers in passed, as
  // deliver() reads them) shows the record's numbers.
  static bool showsNumbers(const RuleList& rules, std::uint64_t passed);
  // Gives the tenant's count back to it (letTenantGo, the destructor).
  void handCountBack() const;
  // The rules, of m_rules, that may take a record of a logger: enabled,
  // with sinks or `last`, and applying to the logger's name.
  RuleList applyingRules(const BasicString<Utf8>& loggerName) const;
  // The same, kept in m_rulesByLogger.
  const RuleList& rulesFor(const BasicString<Utf8>& loggerName);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };

  // Under m_mutex: the rules a routing under way may still go through
  // are retired when replaced (routing_scope.h). The lists of them that
  // apply per logger name, replaced while a routing of the lock's holder
  // is under way (a rule's test routed a record of its own), wait in
  // m_retired until the outermost routing of this router ends; m_routing
  // counts them.
  using RulesByLogger = std::unordered_map<std::string, RuleList, NameHash, std::equal_to<>>;
  struct Retired {
    std::vector<Rc::Pointer<GorlogRule>> rules;
    RulesByLogger rulesByLogger;
  };

  std::vector<Rc::Pointer<GorlogRule>> m_rules;
  // The configuration m_rules came from (held, so that no other one can
  // take its address while the router compares it).
  Rc::Pointer<GorlogConfig> m_source;
  // Names m_rules, under m_mutex: unique among every router's
  // configurations, so a logger's kept answer is never taken for another's.
  // Written under m_mutex, read without it by prematch.
  std::atomic<std::uint64_t> m_configuration;
  // Per logger name, under m_mutex; emptied with each configuration.
  RulesByLogger m_rulesByLogger;
  std::size_t m_keptBytes = 0;  // of the names in m_rulesByLogger, under m_mutex
  // Mirrors !m_rules.empty() for the early exit taken without the lock.
  std::atomic<bool> m_hasRules{false};
  // Changed under m_mutex alone, read by every record (away from the line
  // of the counts, which a look would fetch for reading only): the logger
  // whose count is kept here. It goes back to the logger when another takes
  // its place or the router is replaced (letTenantGo).
  Rc::Pointer<Gorlogger> m_tenant;
  // Changed by every record: on a line of their own, away from what every
  // record only reads. Under m_mutex with a plain addition, where no shared
  // routing runs; by a shared routing with an atomic one. Beside the
  // router's count, that of one logger, its tenant (m_tenant), while
  // threads log through it at once: the tenant's records then change one
  // line, not two (Gorlogger::counter), and those whose numbers no sink
  // shows none at all (RecordCounts).
  RecordCounts m_counts;
  unsigned m_routing = 0;
  std::vector<Retired> m_retired;
  // The process-wide record lock (recursive_lock.h).
  static constexpr RecordLock& m_mutex = g_recordLock;
};

}  // namespace Gorlog
