#pragma once
// The one owner of everything a routing thread can reach (the manager's
// router, the router's rules and through them the sinks, the sinks'
// queues): what is replaced while records are routed is handed to
// retireAfterRoutings(), and freed only once every routing that was under
// way then has ended. A routing announces itself with one store (a
// RoutingScope): a record costs one uncontended atomic for it.
//
//   {
//     RoutingScope scope;                       // announces the routing
//     {
//       std::lock_guard<RecursiveLock> hold(g_recordLock);
//       router->route(item, scope);             // sinks that cannot take the
//     }                                         // record now are deferred
//   }                                           // written here, lock released
//
//   retireAfterRoutings(std::move(oldRouter));  // freed by a later reclaim
//   reclaimRetired();                           // frees what no routing reaches
//
// No thread ever waits for a routing: what is still reachable stays
// retired until a later reclaimRetired() finds it free.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "logging/item.h"
#include "rc/ref_count.h"

namespace Gorlog {

class AsyncQueue;
class GorlogSink;

namespace Private {
struct RoutingSlot;
}  // namespace Private

// The two counts every record routed beside others advances
// (GorlogRouter::routeShared): the router's, and that of the logger whose
// count the router keeps beside its own (its tenant). Changed under the
// record lock, or by routings beside others with atomic additions.
//
// A record whose numbers no sink it reaches shows needs none of its own:
// the thread that routes it owes the counts one (RoutingScope::oweNumbers)
// and pays what it owes in one addition now and then, before its next
// record that shows its numbers, or when anyone next takes the record lock
// (which waits for every routing beside others to end). Every number is
// still given once, none left out; the records owed for are numbered as if
// routed when paid for, so a thread's records keep their order, and only
// records of other threads, which already may reach the counts in either
// order, see them later.
struct alignas(64) RecordCounts {
  std::atomic<long long> routed{0};
  std::atomic<long long> tenant{0};
};

// A routing under way on this thread, from the logging call to the last
// sink's write. Sinks that would have to wait (a synchronous write, a full
// or busy queue) are deferred to the scope's end, once the process-wide
// record lock is released: nothing waits under it.
class RoutingScope {
 public:
  RoutingScope();
  // Writes the deferred records; when the record lock is still held (a
  // scope opened inside a routing) they go to the thread's outer scope.
  ~RoutingScope();
  RoutingScope(const RoutingScope&) = delete;
  RoutingScope& operator=(const RoutingScope&) = delete;

  // The sink takes item once the record lock is released. item must live
  // until this scope ends.
  void defer(GorlogSink* sink, const Rc::Pointer<GorlogItem>& item);
  // The same for an asynchronous sink whose queue this thread holds
  // (AsyncQueue::tryHold): the record is copied into it, and the queue let
  // go of, first thing once the record lock is released, before any
  // record that has to wait.
  void deferHeld(GorlogSink* sink, AsyncQueue* queue, const Rc::Pointer<GorlogItem>& item);
  // Makes sure the next defer or deferHeld allocates nothing: a queue is
  // held only once its entry cannot fail.
  void makeRoom() {
    if (m_count >= INLINE && m_more.size() == m_more.capacity()) {
      m_more.reserve(m_more.empty() ? INLINE : 2 * m_more.size());
    }
  }
  // Whether a record for sink waits in this scope without a held queue.
  bool defers(const GorlogSink* sink) const { return m_count != 0 && findDeferred(sink); }
  // Whether this routing began while an outer one on the thread hands its
  // record to sinks: its own record must then be one of its own, and is
  // held by count (the outer record may be the thread's reused one).
  bool insideDelivery() const { return m_keepItems; }
  // Holds the records deferred so far by count: their callers' pointers
  // may change before the scope ends.
  void holdRecords();

  // The record tests of a rule list worked out for one record before the
  // record lock was taken (GorlogRouter::prematch): bit i tells whether
  // rules[i] passed; rules past the first passing `last` one were not
  // asked. The router takes the answers only for that record and list.
  struct Prematch {
    const GorlogItem* item = nullptr;
    const void* rules = nullptr;
    std::uint64_t passed = 0;
  };
  Prematch prematch;

  // Whether this thread lately found the record lock taken by another
  // (noteLockTaking): its record's tests and queue copies are then worth
  // making outside the lock (prematch, deferHeld); alone, they cost more
  // than they spare.
  bool contended() const { return *m_contended != 0; }
  // After the thread's first taking of the record lock: whether it was
  // free. A taking that waited marks the thread contended for its next
  // few hundred records: long enough to ride out a quiet moment between
  // other threads' records, short enough to give the cost back when they
  // stop.
  void noteLockTaking(bool free) {
    if (!free) {
      *m_contended = CONTENDED_RECORDS * ROUTED_BESIDE_PER_TAKING;
    } else {
      *m_contended -= std::min(*m_contended, ROUTED_BESIDE_PER_TAKING);
    }
  }
  // After a record routed beside others (SharedRouting): the lock was free
  // then too, but a routing beside others takes nothing from them. It
  // counts for a small part of a free taking, so that a thread that keeps
  // logging among others rarely takes the lock (every taking holds them
  // all off), while one left alone still gives the cost back.
  void noteRoutedBeside() {
    if (*m_contended != 0) --*m_contended;
  }
  // Set by the caller that holds the record lock for this routing (or
  // routes beside others, SharedRouting): an asynchronous sink's copy is
  // made once the lock is released.
  bool copyAfterLock = false;
  // Whether no other routing of this thread is under way.
  bool outermost() const { return m_outer == nullptr; }
  // Something retired while this routing held the record lock should not
  // wait for a reload or an exit to be freed: the outermost routing of the
  // thread frees what no routing reaches once it has ended, the lock
  // released (reclaimRetired).
  void reclaimAtEnd() { m_reclaim = true; }

  // Inside a SharedRouting of this scope, for a record of counts' tenant
  // that no sink shows the numbers of: counted later (RecordCounts).
  void oweNumbers(RecordCounts& counts);
  // Inside a SharedRouting of this scope: pays what the thread owes, so
  // that its records owed for come before the one it numbers next.
  void payOwed();

 private:
  friend class SharedRouting;
  struct Deferred {
    GorlogSink* sink;
    AsyncQueue* held;  // the sink's queue, held by this thread; or null
    const Rc::Pointer<GorlogItem>* item;
    // Set instead of item when the record is held by count: handed on from
    // an inner scope, or routed inside a delivery.
    Rc::Pointer<GorlogItem> kept;
    const Rc::Pointer<GorlogItem>& record() const { return kept ? kept : *item; }
  };
  void deliver();
  Deferred& at(std::size_t i) { return i < INLINE ? m_inline[i] : m_more[i - INLINE]; }
  const Deferred& at(std::size_t i) const {
    return i < INLINE ? m_inline[i] : m_more[i - INLINE];
  }
  void add(Deferred entry);

  bool findDeferred(const GorlogSink* sink) const;
  static constexpr unsigned CONTENDED_RECORDS = 256;
  static constexpr unsigned ROUTED_BESIDE_PER_TAKING = 16;

  Private::RoutingSlot* m_slot;
  unsigned* m_contended;  // the thread's count (its slot's)
  std::size_t m_held = 0;  // entries with a held queue
  RoutingScope* m_outer;
  bool m_borrowed = false;  // a slot of its own, on a thread that ends
  bool m_delivering = false;
  bool m_keepItems = false;
  bool m_reclaim = false;
  // Most records go to a few sinks: no allocation for them.
  static constexpr std::size_t INLINE = 4;
  Deferred m_inline[INLINE];
  std::size_t m_count = 0;
  std::vector<Deferred> m_more;
};

// A routing that runs beside other threads' routings, without the record
// lock: begun only while nobody holds that lock, and the lock's next taker
// waits until it has ended (SharedRoutingGate, recursive_lock.h), so what
// the lock guards stays as it is meanwhile. It may read that, never change
// it, and never takes the record lock itself (its taking would wait for
// ever); it ends before its scope delivers. Only an outermost routing
// begins one.
//
//   {
//     SharedRouting shared(scope);
//     if (shared && nothingToChange()) routed = route(scope);
//   }   // ended before the record lock may be taken
class SharedRouting {
 public:
  explicit SharedRouting(RoutingScope& scope);
  ~SharedRouting();
  SharedRouting(const SharedRouting&) = delete;
  SharedRouting& operator=(const SharedRouting&) = delete;

  // Whether it began (the record lock was free).
  explicit operator bool() const { return m_slot != nullptr; }

 private:
  Private::RoutingSlot* m_slot;
};

namespace Private {

// Test seams: how many shared routings are under way on any thread; and
// a call made by each record routed inside one, on its thread, when set.
// Hidden, like g_beforeReclaimLooks.
std::size_t sharedRoutingsUnderWay();
extern __attribute__((visibility("hidden"))) std::atomic<void (*)()> g_whileRoutedShared;

// Something retired, freed when its holder goes.
class Retired {
 public:
  virtual ~Retired() = default;
};

template <class T>
class RetiredValue : public Retired {
 public:
  explicit RetiredValue(T value) : m_value(std::move(value)) {}

 private:
  T m_value;
};

void retire(std::unique_ptr<Retired> retired);

// Test seams: how many retired things wait, and how many routings are
// under way on any thread.
std::size_t retiredCount();
std::size_t routingsUnderWay();
// Test seam: called once, by the next reclaimRetired(), before it looks
// at the routings and the retired list. Hidden: no shared object the
// engine is linked into exports it.
extern __attribute__((visibility("hidden"))) std::atomic<void (*)()> g_beforeReclaimLooks;

}  // namespace Private

// Keeps value (a counted pointer, a list of them, a queue's owner) until
// every routing under way now has ended; frees nothing itself, so it may
// be called under any lock.
template <class T>
void retireAfterRoutings(T value) {
  Private::retire(std::make_unique<Private::RetiredValue<T>>(std::move(value)));
}

// Frees what was retired before every routing now under way began. Never
// under the record lock: freeing a sink may write out what it holds.
void reclaimRetired();

}  // namespace Gorlog
