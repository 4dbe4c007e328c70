#include "logging/routing_scope.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "logging/incidents.h"
#include "logging/recursive_lock.h"
#include "logging/sink.h"

namespace Gorlog {

namespace Private {

// One thread's announcement of its routing: the epoch it began in, 0 while
// none is under way. Slots are never freed; a thread that ends gives its
// slot to the next thread that asks. Its thread stores into it several
// times a record: a line of its own, shared with no other thread's slot.
struct alignas(64) RoutingSlot {
  std::atomic<std::uint64_t> epoch{0};  // written by its thread alone
  std::atomic<bool> taken{false};
  RoutingSlot* next = nullptr;  // every slot ever made, newest first
  // The thread's innermost scope, and how many are open (its thread's alone).
  RoutingScope* current = nullptr;
  unsigned depth = 0;
  // Records the thread still counts as contended (RoutingScope::contended).
  unsigned contended = 0;
  // Whether the thread routes beside others (SharedRouting): written by
  // its thread alone, looked at by the record lock's takers.
  std::atomic<bool> sharing{false};
  // Records routed beside others whose numbers the thread owes `owedTo`
  // (RecordCounts): changed by a shared routing of the slot's thread, or
  // paid by a taker of the record lock once that routing has ended (the
  // gate orders the two). Never more than OWED_LIMIT.
  unsigned owed = 0;
  RecordCounts* owedTo = nullptr;
};

// Records a thread owes before it pays on its own: one shared addition per
// this many records, and the most by which another thread's numbers may
// run ahead of its records.
constexpr unsigned OWED_LIMIT = 64;

// Adds what the slot owes to its counts. Under the record lock, or by the
// slot's thread inside a shared routing.
void payOwed(RoutingSlot& slot) {
  if (slot.owed == 0) return;
  slot.owedTo->routed.fetch_add(slot.owed, std::memory_order_relaxed);
  slot.owedTo->tenant.fetch_add(slot.owed, std::memory_order_relaxed);
  slot.owed = 0;
}

}  // namespace Private

using Private::RoutingSlot;

namespace {

// Grows with every retirement; a routing notes the value it began under.
std::atomic<std::uint64_t> g_epoch{1};
std::atomic<RoutingSlot*> g_slots{nullptr};

void registerForkHandlers();

RoutingSlot* acquireSlot() {
  registerForkHandlers();
  for (RoutingSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    bool expected = false;
    if (!slot->taken.load(std::memory_order_relaxed) &&
        slot->taken.compare_exchange_strong(expected, true)) {
      // Left by a thread that ended: this one has met nobody yet.
      slot->contended = 0;
      return slot;
    }
  }
  auto* slot = new RoutingSlot;
  slot->taken.store(true, std::memory_order_relaxed);
  slot->next = g_slots.load();
  while (!g_slots.compare_exchange_weak(slot->next, slot)) {
  }
  return slot;
}

// Trivially constructed and destroyed, so still readable while the thread
// ends; the slot goes back when the thread's other variables are destroyed.
struct ThreadSlot {
  RoutingSlot* slot;
  bool gone;
};
thread_local ThreadSlot t_thread{};

struct SlotReturn {
  ~SlotReturn() {
    ThreadSlot& thread = t_thread;
    if (thread.slot != nullptr) thread.slot->taken.store(false);
    thread.slot = nullptr;
    thread.gone = true;
  }
};

// One lookup of the thread's variable per routing (a call in a library
// loaded at run time).
__attribute__((noinline)) ThreadSlot& threadSlot() { return t_thread; }

__attribute__((noinline)) RoutingSlot* adoptSlot(ThreadSlot& thread) {
  static thread_local SlotReturn slotReturn;
  (void)slotReturn;
  thread.slot = acquireSlot();
  return thread.slot;
}

struct RetiredEntry {
  std::uint64_t stamp;
  std::unique_ptr<Private::Retired> value;
};

struct RetiredList {
  std::mutex mutex;
  std::vector<RetiredEntry> entries;
};

// Never destroyed: sinks may be retired while the process's statics go.
RetiredList& retiredList() {
  static RetiredList* const list = [] {
    registerForkHandlers();
    return new RetiredList;
  }();
  return *list;
}

// A child made by fork runs the forking thread alone: the routings other
// threads had under way end nowhere there, and their slots, still
// announced, would keep everything the child retires for ever. The child
// ends them; the forking thread's own slot stays as it is. The record
// lock and the retired list's lock are held across the fork (in the order
// a routing takes them), so the child never finds one taken by a thread
// that is not there: its first record would wait for ever.
void lockAtFork() {
  g_recordLock.lock();
  retiredList().mutex.lock();
}
void unlockInParent() {
  retiredList().mutex.unlock();
  g_recordLock.unlock();
}
void resetInChild() {
  RoutingSlot* const own = t_thread.slot;
  for (RoutingSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    if (slot == own) continue;
    slot->current = nullptr;
    slot->depth = 0;
    slot->epoch.store(0);
    slot->sharing.store(false);
    slot->taken.store(false);
  }
  retiredList().mutex.unlock();
  g_recordLock.unlock();
}

void registerForkHandlers() {
  // Before any slot or retired thing exists.
  static const bool registered = [] {
    pthread_atfork(&lockAtFork, &unlockInParent, &resetInChild);
    return true;
  }();
  (void)registered;
}

}  // namespace

RoutingScope::RoutingScope() {
  ThreadSlot& thread = threadSlot();
  RoutingSlot* slot = thread.slot;
  if (slot == nullptr) {
    // A thread ending (its variables destroyed) borrows a slot for the
    // scope alone.
    m_borrowed = thread.gone;
    slot = m_borrowed ? acquireSlot() : adoptSlot(thread);
  }
  m_slot = slot;
  m_contended = &slot->contended;
  m_outer = slot->current;
  slot->current = this;
  if (m_outer != nullptr) m_keepItems = m_outer->m_delivering || m_outer->m_keepItems;
  // Acquire: what was made unreachable before the epoch read was retired
  // is seen unreachable by this routing (free where loads keep their order).
  if (slot->depth++ == 0) slot->epoch.store(g_epoch.load(std::memory_order_acquire));
}

RoutingScope::~RoutingScope() {
  if (m_count != 0) {
    if (m_outer != nullptr && g_recordLock.isHeldByThisThread()) {
      // Opened inside a routing that still holds the lock: the outer
      // scope writes these once it is released, with records of their own.
      for (std::size_t i = 0; i < m_count; ++i) {
        const Deferred& entry = at(i);
        m_outer->add(Deferred{entry.sink, entry.held, nullptr, entry.record()});
        if (entry.held != nullptr) ++m_outer->m_held;
      }
    } else {
      deliver();
    }
  }
  RoutingSlot* const slot = m_slot;
  slot->current = m_outer;
  if (m_outer != nullptr && m_reclaim) m_outer->m_reclaim = true;
  if (--slot->depth == 0) {
    slot->epoch.store(0, std::memory_order_release);
    if (m_borrowed) slot->taken.store(false);
    // (Nothing when the caller still holds the record lock.)
    if (m_reclaim && m_outer == nullptr) reclaimRetired();
  }
}

SharedRouting::SharedRouting(RoutingScope& scope) : m_slot(nullptr) {
  if (scope.m_outer != nullptr || g_recordLock.isHeldByThisThread()) return;
  RoutingSlot* const slot = scope.m_slot;
  for (int tries = 0;; ++tries) {
    // Stored, then the lock looked at; a taker takes the lock, then looks
    // at this (afterTake): one of the two sees the other.
    slot->sharing.store(true, std::memory_order_seq_cst);
    if (g_recordLock.isFree()) {
      m_slot = slot;
      return;
    }
    slot->sharing.store(false, std::memory_order_release);
    if (tries == 1) return;
    // A taker holds the lock for a few hundred instructions: waited out
    // here, not queued behind (the threads after this one would queue
    // behind it in turn, and none would route beside the others again).
    // As long as a taker of a held lock looks before it sleeps.
    for (int look = 0; look < WordLock::SPINS && !g_recordLock.isFree(); ++look) cpuPause();
  }
}

SharedRouting::~SharedRouting() {
  if (m_slot != nullptr) m_slot->sharing.store(false, std::memory_order_release);
}

bool SharedRoutingGate::afterTake() {
  // A shared routing holds on for a few hundred instructions and never
  // waits for anything; one whose thread lost its processor meanwhile is
  // given it back.
  bool waited = false;
  for (RoutingSlot* slot = g_slots.load(std::memory_order_seq_cst); slot != nullptr;
       slot = slot->next) {
    for (unsigned looks = 0; slot->sharing.load(std::memory_order_seq_cst); ++looks) {
      waited = true;
      if (looks < 1000) {
        cpuPause();
      } else {
        sched_yield();
      }
    }
    // Its thread routes beside others no more while the lock is held: what
    // it owes is paid before the holder reads or changes a count, replaces
    // the router or moves its tenant, all of which need the lock.
    Private::payOwed(*slot);
  }
  // A taking that waited for routings beside it met other threads, as one
  // that found the lock held did.
  return !waited;
}

void RoutingScope::oweNumbers(RecordCounts& counts) {
  RoutingSlot& slot = *m_slot;
  // Owing, the thread has taken no lock since: the counts are the same.
  slot.owedTo = &counts;
  if (++slot.owed == Private::OWED_LIMIT) Private::payOwed(slot);
}

void RoutingScope::payOwed() { Private::payOwed(*m_slot); }

std::size_t Private::sharedRoutingsUnderWay() {
  std::size_t count = 0;
  for (RoutingSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    if (slot->sharing.load()) ++count;
  }
  return count;
}

void RoutingScope::defer(GorlogSink* sink, const Rc::Pointer<GorlogItem>& item) {
  add(Deferred{sink, nullptr, &item, m_keepItems ? item : Rc::Pointer<GorlogItem>()});
}

void RoutingScope::deferHeld(GorlogSink* sink, AsyncQueue* queue,
                             const Rc::Pointer<GorlogItem>& item) {
  add(Deferred{sink, queue, &item, m_keepItems ? item : Rc::Pointer<GorlogItem>()});
  ++m_held;
}

bool RoutingScope::findDeferred(const GorlogSink* sink) const {
  for (std::size_t i = 0; i < m_count; ++i) {
    const Deferred& entry = at(i);
    if (entry.sink == sink && entry.held == nullptr) return true;
  }
  return false;
}

void RoutingScope::add(Deferred entry) {
  if (m_count < INLINE) {
    m_inline[m_count] = std::move(entry);
  } else {
    m_more.push_back(std::move(entry));
  }
  ++m_count;
}

void RoutingScope::holdRecords() {
  for (std::size_t i = 0; i < m_count; ++i) {
    Deferred& entry = at(i);
    if (!entry.kept) entry.kept = *entry.item;
  }
}

void RoutingScope::deliver() {
  // Taken in the order the router met them; an entry added meanwhile (a
  // sink's own record routed on this thread goes to its own scope) is
  // taken too.
  // A sink's own record routed meanwhile on this thread is one of its own
  // (insideDelivery), so this scope's record stays as it is.
  m_delivering = true;
  // Held queues first: their copies need no wait, and their locks are let
  // go of before any record that may wait (a synchronous write). A sink's
  // records keep their order: behind one that waits, none is held.
  const auto appendHeld = [](Deferred& entry) {
    try {
      entry.held->appendHeld(*entry.record());
    } catch (...) {
      // Out of memory for the copy: that record is lost.
      noteLostRecords(1, "the record could not be copied into the queue");
      Private::logCaught("");
    }
  };
  std::size_t looked = 0;  // entries whose held queue is let go of
  for (; m_held != 0 && looked < m_count; ++looked) {
    Deferred& entry = at(looked);
    if (entry.held != nullptr) appendHeld(entry);
  }
  for (std::size_t i = 0; i < m_count; ++i) {
    Deferred& entry = at(i);
    if (entry.held != nullptr) {
      // One added meanwhile (routed on this thread while a record is
      // taken) is let go of here.
      if (i >= looked) appendHeld(entry);
      continue;
    }
    try {
      entry.sink->take(entry.record());
    } catch (...) {
      Private::logCaught("");
    }
  }
  m_delivering = false;
  const std::size_t count = m_count;
  m_count = 0;
  m_held = 0;
  if (!m_more.empty()) m_more.clear();
  for (std::size_t i = 0; i < count && i < INLINE; ++i) m_inline[i].kept = Rc::Pointer<GorlogItem>();
}

void Private::retire(std::unique_ptr<Retired> retired) {
  // Taken after the caller made the thing unreachable: a routing that
  // notes this value or a later one began after that.
  const std::uint64_t stamp = g_epoch.fetch_add(1) + 1;
  RetiredList& list = retiredList();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.entries.push_back(RetiredEntry{stamp, std::move(retired)});
}

void reclaimRetired() {
  // Freeing a sink may write out what it holds: never under the record lock.
  if (g_recordLock.isHeldByThisThread()) return;
  if (Private::g_beforeReclaimLooks.load(std::memory_order_relaxed) != nullptr) {
    if (void (*const hook)() = Private::g_beforeReclaimLooks.exchange(nullptr)) hook();
  }
  std::vector<RetiredEntry> freed;
  {
    RetiredList& list = retiredList();
    std::lock_guard<std::mutex> lock(list.mutex);
    // The routings are looked at under the list's lock: a routing that
    // announced itself before a thing in the list was retired is seen
    // here. Looked at before the lock, one that began after the look, and
    // a thing it reached retired before the lock, would be freed under it.
    std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    for (RoutingSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
      const std::uint64_t epoch = slot->epoch.load();
      if (epoch != 0 && epoch < oldest) oldest = epoch;
    }
    std::vector<RetiredEntry> kept;
    for (RetiredEntry& entry : list.entries) {
      (entry.stamp <= oldest ? freed : kept).push_back(std::move(entry));
    }
    list.entries.swap(kept);
  }
  // Freed outside the list's lock: a sink that ends may write out what it
  // holds, and its end may retire more. Oldest first.
  for (RetiredEntry& entry : freed) entry.value.reset();
}

std::atomic<void (*)()> Private::g_beforeReclaimLooks{nullptr};
std::atomic<void (*)()> Private::g_whileRoutedShared{nullptr};

std::size_t Private::retiredCount() {
  RetiredList& list = retiredList();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.entries.size();
}

std::size_t Private::routingsUnderWay() {
  std::size_t count = 0;
  for (RoutingSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    if (slot->epoch.load() != 0) ++count;
  }
  return count;
}

}  // namespace Gorlog
