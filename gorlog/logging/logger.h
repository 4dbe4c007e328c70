#pragma once
// A named logger: builds records, tests their level, stamps them with its
// name and the process identity, applies its own rules and hands the rest to
// the manager's router.
//
//   Rc::Pointer<Gorlogger> logger = Rc::Heap<Gorlogger>::create("main");
//   logger->logWarn("disk low", "check", "disk.js", 42);

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lang/string.h"
#include "logging/item.h"
#include "logging/router.h"
#include "logging/rule.h"
#include "logging/thread_buffer.h"
#include "rc/ref_count.h"
#include "logging/recursive_lock.h"
#include "system/threading/mutex.h"

namespace Gorlog {

class Gorlogger : public Rc::IRefCount {
 public:
  friend class GorlogRouter;
  explicit Gorlogger(const BasicString<Utf8>& name);
  virtual ~Gorlogger();

  BasicString<Utf8> getName() const;
  // The name and its stamp change together under the record lock: a
  // record stamped with a stamp carries the name the logger had under it.
  void setName(const BasicString<Utf8>& name);
  // Replaces the rules and forgets every cached level answer. Each rule's
  // logger test is asked for the logger's name.
  void setRules(const std::vector<Rc::Pointer<GorlogRule>>& rules);
  // The same with the rules of source (of ruleCount rules when asked) that
  // apply to forName, in their order, as the manager worked them out: while
  // forName is the logger's name no rule is asked again, and the router
  // takes the same answer for the logger's records while it routes by that
  // configuration. A logger renamed since (registered under its old name)
  // has the logger tests asked for its name instead.
  void setRules(const std::vector<Rc::Pointer<GorlogRule>>& rules,
                const Rc::Pointer<GorlogConfig>& source, std::size_t ruleCount,
                const BasicString<Utf8>& forName);

  // Whether a record of this level can pass: without rules, level >= Info;
  // otherwise whether some rule's level test passes (only the level test
  // counts; a rule without one enables every level).
  bool isEnabled(GorlogLevel level);

  // Stamps, numbers (logSequence) and filters the record, then routes it.
  void log(const Rc::Pointer<GorlogItem>& item);
  void log(GorlogLevel level, const BasicString<Utf8>& message,
           const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
           unsigned long long callerLine);
  // The same from texts the record copies.
  void logTexts(GorlogLevel level, std::string_view message, std::string_view callerMethod,
                std::string_view callerFile, unsigned long long callerLine);
  // The same within the caller's routing (routing_scope.h).
  void logTexts(GorlogLevel level, std::string_view message, std::string_view callerMethod,
                std::string_view callerFile, unsigned long long callerLine, RoutingScope& scope);

  // A text record of the calling thread, filled from the texts without any
  // lock, so that only its routing (logTextRecord) is done under the record
  // lock. Reuses the thread's own record where it can; one long message does
  // not keep its memory for the thread's life.
  class TextRecord {
   public:
    TextRecord(GorlogLevel level, std::string_view message, std::string_view callerMethod,
               std::string_view callerFile, unsigned long long callerLine, RoutingScope& scope);
    ~TextRecord();
    TextRecord(const TextRecord&) = delete;
    TextRecord& operator=(const TextRecord&) = delete;

   private:
    friend class Gorlogger;
    struct Tag;
    RoutingScope& m_scope;
    // The thread's record, borrowed for the call (a nested call on the
    // thread gets one of its own).
    ThreadBuffer<Rc::Pointer<GorlogItem>, Tag> m_thread;
    Rc::Pointer<GorlogItem> m_own;  // a record of this call alone
    Rc::Pointer<GorlogItem>* m_record;
    bool m_threads;  // m_record is the thread's kept one
  };
  // Whether a record of this level would be routed at all (see wants).
  bool wantsLevel(GorlogLevel level) { return wants(level); }
  // Without the record lock: asks the router's record tests for a record
  // filled beforehand (GorlogRouter::prematch).
  void prematch(TextRecord& record, RoutingScope& scope);
  // Stamps, numbers, filters and routes a record filled beforehand.
  void logTextRecord(TextRecord& record, RoutingScope& scope) {
    route(*record.m_record, true, scope);
  }
  // The same beside other threads' routings, inside a SharedRouting of
  // scope (routing_scope.h), for a record whose router tests were asked
  // before (prematch): numbers and routes it when that changes nothing the
  // record lock guards (its stamp, its name's rule answers and the router's
  // answer all hold, and no rule of the logger's own can drop it). False:
  // nothing done, the record is routed under the lock.
  bool routeShared(TextRecord& record, RoutingScope& scope);
  // A data record (level Data).
  void log(const Rc::Pointer<ByteBuffer>& data, DataType dataType, const BasicString<Utf8>& message,
           const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
           unsigned long long callerLine);
  void logDebug(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                const BasicString<Utf8>& callerFile, unsigned long long callerLine);
  void logInfo(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
               const BasicString<Utf8>& callerFile, unsigned long long callerLine);
  void logWarn(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
               const BasicString<Utf8>& callerFile, unsigned long long callerLine);
  void logError(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                const BasicString<Utf8>& callerFile, unsigned long long callerLine);
  void logFatal(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                const BasicString<Utf8>& callerFile, unsigned long long callerLine);

 private:
  // Whether a record of this level would get past the first steps of log();
  // tested before a record is built, since a record stopped there leaves no
  // trace.
  bool wants(GorlogLevel level);
  // Answers each rule's logger test for m_name into m_ruleApplies; under
  // m_mutex.
  void answerRuleTests();
  // Where this logger's count is kept for records routed by router: beside
  // the router's own count while this logger is its tenant, else here. Read
  // under the record lock or inside a shared routing.
  std::atomic<long long>& counter(GorlogRouter* router) {
    return router != nullptr && router->m_tenant.get() == this ? router->m_counts.tenant
                                                               : m_logCounter;
  }
  // Under the record lock: makes this logger router's tenant, giving the
  // count of the one before back to it. The reference to that one is
  // retired, and now and then freed once scope's routing has ended: loggers
  // that take turns as tenant (threads logging through several at once)
  // retire one at many records.
  void becomeTenant(GorlogRouter& router, RoutingScope& scope);
  // log(item). The logger's own record (ownRecord) has passed the first
  // tests already, and keeps the stamped texts it has when its stampId is
  // this logger's and the manager's version is still the one they hold.
  void route(const Rc::Pointer<GorlogItem>& item, bool ownRecord, RoutingScope& scope);

  BasicString<Utf8> m_name;  // under m_mutex
  // Names the texts this logger stamps: new with every name (stampId).
  std::atomic<std::uint64_t> m_stampId;
  std::vector<Rc::Pointer<GorlogRule>> m_rules;
  // Under m_mutex: the name the logger tests were answered for (at
  // setRules, or at the first record after a rename), and whether each rule
  // applies to it.
  BasicString<Utf8> m_rulesName;
  std::vector<bool> m_ruleApplies;
  // The stamp of the last record whose name was held against m_rulesName;
  // 0 after setRules.
  std::uint64_t m_rulesStampId = 0;
  // Under m_mutex: whether no rule of the logger's own can drop a record
  // (none that applies to m_rulesName has an action other than pass).
  bool m_rulesPassAll = false;
  // Under m_mutex: the configuration m_rules are every applying rule of,
  // for m_rulesName (null when the rules were given otherwise or the
  // logger was renamed since).
  GorlogRouter::KnownRules m_knownRules;
  // Which rules of the router's configuration apply to this logger.
  GorlogRouter::LoggerRules m_routerRules;
  // Written by every record: on a line of its own, away from the level
  // answers every caller reads without the lock. Under the lock, where no
  // shared routing runs, with a plain addition; by a shared routing
  // (routeShared) with an atomic one.
  alignas(64) std::atomic<long long> m_logCounter{0};
  // The process-wide record lock (recursive_lock.h).
  static constexpr RecordLock& m_mutex = g_recordLock;
  // Cached answers of isEnabled per level: UNKNOWN, or ENABLED/DISABLED.
  // Read without the lock; written and cleared under it, so an answer
  // stored is always one the current rules give.
  enum : unsigned char { UNKNOWN, ENABLED, DISABLED };
  alignas(64) std::atomic<unsigned char> m_levelCache[256] = {};
};

}  // namespace Gorlog
