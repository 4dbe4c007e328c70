#include "logging/sink.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>
#include <thread>
#include <utility>

#include "logging/constants.h"
#include "logging/csv_format.h"
#include "logging/incidents.h"
#include "logging/routing_scope.h"
#include "logging/thread_buffer.h"

namespace Gorlog {

using System::Threading::Thread;
using System::Time::DateTime;
using System::Time::Span;

namespace {

// The writer's wait for work when the queue is empty.
const Span IDLE_WAIT = Span::fromMilliseconds(10);
// Records waiting before a waiting writer is woken, and the shortest run
// after which the writer takes more at once: one wake-up and one meeting at
// the lock per run of records instead of per record, rare enough that
// almost no call pays for one, and far below AsyncQueue::CAPACITY.
constexpr std::size_t WAKE_THRESHOLD = 512;
// Records waiting before a writer that waits awake takes them, and the
// longest it waits so.
constexpr std::size_t RUN_READY = 256;
constexpr std::chrono::steady_clock::duration SPIN_LIMIT = std::chrono::milliseconds(1);

// Callers that began to wait for room, process-wide (a test seam).
std::atomic<std::uint64_t> g_fullWaits{0};

// Writers waiting awake for a run of records (spinUntilRunReady), process-
// wide, and how many may: a quarter of the processors this process may run
// on, at least one. Each keeps a processor busy, yielding it between looks
// at the cost of a system call: more would crowd out the threads that log.
std::atomic<unsigned> g_writersAwake{0};
unsigned writersAwakeAllowed() {
  static const unsigned allowed = [] {
    // A child made by fork runs none of its parent's writers: those that
    // waited awake at the fork are not counted there.
    pthread_atfork(nullptr, nullptr, [] { g_writersAwake.store(0, std::memory_order_relaxed); });
    cpu_set_t set;
    const int processors = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::max(1, processors / 4));
  }();
  return allowed;
}

// The bytes of a block of queued records (a record longer than that gets a
// block of its own), and the emptied blocks a queue keeps for reuse.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
constexpr std::size_t SPARE_BLOCKS = 16;
// Bytes past the last copy made ready for writing (a short record's copy).
constexpr std::size_t PREFETCHED_BYTES = 256;
// Bytes past the copy in hand the writer asks for (a few short records).
constexpr std::size_t READ_AHEAD_BYTES = 1024;

// Lets a waiting loop yield the core's resources for a moment.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Asks for a cache line to be made ready for writing: the line comes
// without the round trip that a read-shared one needs before a store. (The
// compiler's builtin asks only for reading unless the whole build targets
// processors that know the instruction; older ones take it for a no-op.)
void prefetchForWriting(const void* address) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address, 1, 3);
#endif
}

// Copies size bytes: a record's texts are mostly short, and these are
// copied in a few moves that may overlap, without a call.
inline __attribute__((always_inline)) void copyText(char* out, const char* from,
                                                    std::size_t size) {
  if (size > 16) {
    std::memcpy(out, from, size);
  } else if (size >= 8) {
    std::uint64_t first, last;
    std::memcpy(&first, from, 8);
    std::memcpy(&last, from + size - 8, 8);
    std::memcpy(out, &first, 8);
    std::memcpy(out + size - 8, &last, 8);
  } else if (size >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + size - 4, 4);
    std::memcpy(out, &first, 4);
    std::memcpy(out + size - 4, &last, 4);
  } else if (size != 0) {
    const char a = from[0], b = from[size / 2], c = from[size - 1];
    out[0] = a;
    out[size / 2] = b;
    out[size - 1] = c;
  }
}

// Whether size bytes at a and b are the same: compared as copyText copies
// them.
inline __attribute__((always_inline)) bool sameText(const char* a, const char* b,
                                                    std::size_t size) {
  const auto same = [&](auto word) {
    decltype(word) firstA, firstB, lastA, lastB;
    std::memcpy(&firstA, a, sizeof(word));
    std::memcpy(&firstB, b, sizeof(word));
    std::memcpy(&lastA, a + size - sizeof(word), sizeof(word));
    std::memcpy(&lastB, b + size - sizeof(word), sizeof(word));
    return ((firstA ^ firstB) | (lastA ^ lastB)) == 0;
  };
  if (size > 16) return std::memcmp(a, b, size) == 0;
  if (size >= 8) return same(std::uint64_t{});
  if (size >= 4) return same(std::uint32_t{});
  return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

using TextField = BasicString<Utf8> GorlogItem::*;
// Every text of a record, in the order of its copy.
constexpr TextField TEXTS[] = {
    &GorlogItem::message,     &GorlogItem::hostName,      &GorlogItem::userName,
    &GorlogItem::appName,     &GorlogItem::appVersion,    &GorlogItem::loggerName,
    &GorlogItem::className,   &GorlogItem::namespaceName, &GorlogItem::processName,
    &GorlogItem::callerMethod, &GorlogItem::callerFile,
};
constexpr std::size_t TEXT_COUNT = sizeof(TEXTS) / sizeof(TEXTS[0]);

// A queued record: these fields, then its texts one after another. The
// copy owns one reference to the record's data.
struct RecordCopy {
  std::size_t size;  // of the copy with its texts, a multiple of 8
  std::size_t lengths[TEXT_COUNT];
  long long sequence;
  long long logSequence;
  System::Time::DateTime time;
  unsigned long long callerLine;
  ByteBuffer* data;
  std::int32_t processId;
  std::uint32_t threadId;
  GorlogLevel level;
  DataType dataType;
};
static_assert(std::is_trivially_copyable_v<RecordCopy>);
static_assert(sizeof(RecordCopy) % 8 == 0);

// Hands whatever the current handler caught to the self-log.
void logCaught() { Private::logCaught(""); }

// Inside a catch block: the text of what was caught.
std::string caughtText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void Private::logCaught(const BasicString<Utf8>& text) {
  try {
    throw;
  } catch (const Lang::Exception& e) {
    GorlogLog::log(e, text);
  } catch (const std::exception& e) {
    GorlogLog::log(Lang::Exception(e, Lang::Exception::defaultLocation()), text);
  } catch (...) {
    GorlogLog::log(
        Lang::Exception(Lang::Exception::defaultMessage(), Lang::Exception::defaultLocation()),
        text);
  }
}

void GorlogLog::log(const BasicString<Utf8>&) {}

void GorlogLog::log(const Lang::Exception&, const BasicString<Utf8>&) {}

// ---- AsyncQueue ----

struct Private::RecordBlock {
  explicit RecordBlock(std::size_t capacity)
      : capacity(capacity), bytes(new unsigned char[capacity]) {}

  RecordBlock* next = nullptr;
  const std::size_t capacity;
  std::size_t used = 0;  // bytes of whole copies
  std::size_t read = 0;  // bytes of copies the writer has taken
  const std::unique_ptr<unsigned char[]> bytes;
};

namespace {

using Private::RecordBlock;

RecordCopy* copyAt(RecordBlock* block, std::size_t offset) {
  return std::launder(reinterpret_cast<RecordCopy*>(block->bytes.get() + offset));
}

// The data reference a copy owns, now the caller's.
Rc::Pointer<ByteBuffer> takeData(RecordCopy* copy) {
  ByteBuffer* const data = std::exchange(copy->data, nullptr);
  Rc::Pointer<ByteBuffer> taken(data);
  if (data != nullptr) data->release();
  return taken;
}

// Deletes a chain of blocks and what their unread copies still hold.
void discardBlocks(RecordBlock* blocks) noexcept {
  while (blocks != nullptr) {
    RecordBlock* const block = blocks;
    blocks = block->next;
    for (std::size_t at = block->read; at < block->used; at += copyAt(block, at)->size) {
      if (ByteBuffer* data = copyAt(block, at)->data) data->release();
    }
    delete block;
  }
}

// Fills record from a copy: every field, the texts into the record's own
// buffers.
void fillFrom(GorlogItem& record, RecordCopy* copy) {
  record.sequence = copy->sequence;
  record.logSequence = copy->logSequence;
  record.time = copy->time;
  record.level = copy->level;
  record.processId = copy->processId;
  record.threadId = copy->threadId;
  record.callerLine = copy->callerLine;
  record.dataType = copy->dataType;
  const char* text = reinterpret_cast<const char*>(copy + 1);
  for (std::size_t i = 0; i < TEXT_COUNT; ++i) {
    BasicString<Utf8>& value = record.*TEXTS[i];
    const std::size_t length = copy->lengths[i];
    // Most short texts (the stamped names, the caller) are those of the
    // record before: a comparison is cheaper than a copy. A long one (a
    // message, mostly) may differ only at its end: copied at once.
    if (value.size() != length || length > 64 || !sameText(value.data(), text, length)) {
      value.assign(text, length);
    }
    text += length;
  }
  record.data = takeData(copy);
}

}  // namespace

AsyncQueue::AsyncQueue(GorlogSink* sink)
    : m_lastFullTime(),
      m_sink(sink),
      m_lastFlushTime(DateTime::now()),
      m_workEvent(false, false),
      m_idleEvent(false, false) {}

AsyncQueue::~AsyncQueue() {
  // The writer has stopped: what it never took is dropped here.
  discardBlocks(m_firstBlock);
  discardBlocks(m_spareBlocks);
}

void AsyncQueue::append(const GorlogItem& item) {
  std::size_t size = sizeof(RecordCopy);
  for (const TextField text : TEXTS) size += (item.*text).size();
  size = (size + 7) & ~std::size_t{7};
  RecordBlock* block = m_lastBlock;
  if (block == nullptr || block->capacity - block->used < size) {
    if (size <= BLOCK_SIZE && m_spareBlocks != nullptr) {
      block = m_spareBlocks;
      m_spareBlocks = block->next;
      --m_spareCount;
      block->next = nullptr;
      block->used = block->read = 0;
    } else {
      block = new RecordBlock(std::max(size, BLOCK_SIZE));
    }
    (m_lastBlock != nullptr ? m_lastBlock->next : m_firstBlock) = block;
    m_lastBlock = block;
  }
  RecordCopy* const copy = new (block->bytes.get() + block->used) RecordCopy;
  copy->size = size;
  copy->sequence = item.sequence;
  copy->logSequence = item.logSequence;
  copy->time = item.time;
  copy->callerLine = item.callerLine;
  copy->processId = item.processId;
  copy->threadId = item.threadId;
  copy->level = item.level;
  copy->dataType = item.dataType;
  char* text = reinterpret_cast<char*>(copy + 1);
  for (std::size_t i = 0; i < TEXT_COUNT; ++i) {
    const BasicString<Utf8>& value = item.*TEXTS[i];
    copy->lengths[i] = value.size();
    copyText(text, value.data(), value.size());
    text += value.size();
  }
  copy->data = item.data.get();
  if (copy->data != nullptr) copy->data->addRef();
  block->used += size;
  ++m_waiting;
  // The next copy goes to memory the writer read last: asking for it now
  // lets the transfer overlap whatever the caller does until then.
  const std::size_t ahead = std::min(block->used + PREFETCHED_BYTES, block->capacity);
  for (std::size_t at = block->used; at < ahead; at += 64) {
    prefetchForWriting(block->bytes.get() + at);
  }
}

bool AsyncQueue::hasRoom() const {
  // m_takenAtOnce bounds m_taken: the writer's counter is read only when
  // the queue may be full.
  return m_waiting + m_takenAtOnce < CAPACITY || m_waiting + m_taken.load() < CAPACITY;
}

namespace {
// The queue whose writer this thread is: a record it logs into that same
// queue (a formatter that logs) finds room only by the writer's own work.
thread_local const AsyncQueue* t_writing = nullptr;
}  // namespace

bool AsyncQueue::waitForRoom(std::unique_lock<RecursiveLock>& lock, bool& waited) {
  waited = false;
  if (m_stopped || !m_thread || t_writing == this) return false;
  if (m_writerStuck) {
    // One wait per stuck spell: later callers drop at once until the
    // writer moves again.
    if (m_written.load() == m_stuckAt && m_movedAt.load() == m_stuckMovedAt) return false;
    m_writerStuck = false;
  }
  // The stall is counted from the writer's last move, however long any
  // caller has waited: a writer that keeps moving, however slowly, is
  // never taken for stuck. A caller still waits the limit itself first: a
  // busy machine (or a throttled process) may have kept the writer from a
  // processor as long as this caller, and the writer may not have had its
  // turn since.
  const std::int64_t stallLimit =
      Private::queueStallLimit().toTicks() * (1'000'000'000 / System::Time::Span::TICKS_PER_SECOND);
  const std::int64_t waitStart = Private::movedClock();
  const auto stillFor = [&] {
    return std::max(m_movedAt.load(), waitStart) + stallLimit - Private::movedClock();
  };
  g_fullWaits.fetch_add(1, std::memory_order_relaxed);
  ++m_roomWaiters;
  waited = true;
  // A writer waiting for a longer run is told that this one is full.
  m_writerWaiting = false;
  m_workEvent.signal();
  bool room = false;
  for (;;) {
    const std::int64_t left = stillFor();
    if (left <= 0) {
      m_writerStuck = true;
      m_stuckAt = m_written.load();
      m_stuckMovedAt = m_movedAt.load();
      break;
    }
    m_roomWanted.store(true, std::memory_order_relaxed);
    // One tick of the writer's clock more: it may lag the wait's clock.
    m_roomChanged.wait_for(lock, std::chrono::nanoseconds(left) + Private::MOVED_CLOCK_TICK);
    if (m_stopped) break;
    if (hasRoom()) {
      room = true;
      break;
    }
  }
  return room;
}

void AsyncQueue::wakeRoomWaiters() {
  {
    // Taken so that a caller between its look at the counters and its wait
    // cannot miss the notification.
    std::lock_guard<RecursiveLock> lock(m_mutex);
    m_roomWanted.store(false, std::memory_order_relaxed);
  }
  m_roomChanged.notify_all();
}

void AsyncQueue::enqueue(const Rc::Pointer<GorlogItem>& item) {
  bool wake = false;
  std::unique_lock<RecursiveLock> lock(m_mutex);
  if (!startLocked()) {
    // No writer: the record is lost, and the next one tries again.
    noteLostRecords(1, m_startFailure);
    return;
  }
  if (m_stopped) {
    // A record under way when the sink ended (the queue is kept until
    // routings have left it).
    noteLostRecords(1, "the asynchronous sink had ended");
    return;
  }
  bool waited = false;
  const bool room = hasRoom() || waitForRoom(lock, waited);
  if (room) {
    wake = appendRecord(*item);
  } else if (!(waited && m_stopped)) {
    noteLostRecords(1, "the queue of an asynchronous sink was full");
    const DateTime now = DateTime::now();
    if (now.toTicks() - m_lastFullTime.toTicks() > Private::queueFullMarkerInterval().toTicks()) {
      // The marker is never stamped: no logger, no host, sequence numbers 0.
      append(Rc::Local<GorlogItem>(Error, "Gorlogger FULL!", "", "", 0));
      ++m_queued;
      m_writerWaiting = false;
      wake = true;
      m_lastFullTime = now;
    }
  }
  if (waited) {
    // A caller that waited leaves the queue alone once it lets go of the
    // lock: stopWriter, waiting for it, may end the queue at once.
    if (wake) m_workEvent.signal();
    --m_roomWaiters;
    if (m_stopped) m_roomChanged.notify_all();
    return;
  }
  lock.unlock();
  // Signalled after the lock, so that the woken writer does not at once
  // wait for it.
  if (wake) m_workEvent.signal();
}

bool AsyncQueue::appendRecord(const GorlogItem& item) {
  append(item);
  ++m_queued;
  // Seen by a writer that waits awake (spinUntilRunReady).
  if (m_waiting == RUN_READY) m_runReady.store(true, std::memory_order_relaxed);
  // A waiting writer is woken once a run of records waits; fewer are
  // taken when its wait ends or a flush asks. The event keeps the signal if
  // the writer has not begun to wait yet.
  if (m_writerWaiting && m_waiting >= WAKE_THRESHOLD) {
    m_writerWaiting = false;
    return true;
  }
  return false;
}

bool AsyncQueue::tryEnqueue(const Rc::Pointer<GorlogItem>& item) {
  if (!tryHold()) return false;
  appendHeld(*item);
  return true;
}

bool AsyncQueue::tryHold() {
  if (!m_mutex.try_lock()) return false;
  if (m_stopped || !m_thread || !hasRoom()) {
    m_mutex.unlock();
    return false;
  }
  return true;
}

void AsyncQueue::appendHeld(const GorlogItem& item) {
  bool wake = false;
  try {
    wake = appendRecord(item);
  } catch (...) {
    m_mutex.unlock();
    throw;
  }
  m_mutex.unlock();
  if (wake) m_workEvent.signal();
}

void AsyncQueue::answerFlush() {
  const std::uint64_t requested = m_requested.load();
  if (requested == m_answered.load()) return;
  std::uint64_t target;
  {
    std::lock_guard<RecursiveLock> lock(m_mutex);
    target = m_flushTarget;
  }
  if (m_written.load() < target) return;
  m_sink->commit();
  m_answered.store(requested);
  m_idleEvent.signal();
}

void AsyncQueue::writeBlocks(RecordBlock*& blocks, RecordBlock*& emptied) {
  while (blocks != nullptr && !isStopSignaled()) {
    RecordBlock* const block = blocks;
    if (block->read == block->used) {
      blocks = block->next;
      block->next = emptied;
      emptied = block;
      continue;
    }
    RecordCopy* const copy = copyAt(block, block->read);
    block->read += copy->size;
    // The next copies were written on the caller's core: asked for now,
    // they arrive while this one is written. Past a block's first copy,
    // only the lines this copy moves into the window are asked for; the
    // others were before.
    const std::size_t start = block->read - copy->size;
    const std::size_t ahead = std::min(block->read + READ_AHEAD_BYTES, block->used);
    const std::size_t from =
        start == 0 ? block->read : std::min(start + READ_AHEAD_BYTES, ahead);
    for (std::size_t at = (from + 63) & ~std::size_t{63}; at < ahead; at += 64) {
      __builtin_prefetch(block->bytes.get() + at, 0, 3);
    }
    // The record in hand no longer counts as waiting. Only the writer
    // changes its counters: a plain store each, no locked instruction that
    // would wait for every store of the record's formatting to drain.
    m_taken.store(m_taken.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    try {
      // A record a sink kept a reference to is never changed again.
      if (!m_writerRecord || m_writerRecord->getRef() != 1) {
        m_writerRecord = Rc::Heap<GorlogItem>::create(Info, "", "", "", 0);
      }
      fillFrom(*m_writerRecord, copy);
      m_sink->processItem(m_writerRecord);
      // A record the sink kept is the sink's now, its data too.
      if (m_writerRecord->getRef() != 1 ||
          m_writerRecord->callerTextCapacity() > KEPT_BUFFER_BYTES) {
        m_writerRecord = Rc::Pointer<GorlogItem>();
      } else {
        m_writerRecord->data = Rc::Pointer<ByteBuffer>();
      }
    } catch (...) {
      // Out of memory for the record's texts: it is lost, nothing else.
      takeData(copy);
      noteLostRecords(1, caughtText());
      logCaught();
    }
    m_written.store(m_written.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_movedAt.store(Private::movedClock(), std::memory_order_release);
    if (m_roomWanted.load(std::memory_order_relaxed)) wakeRoomWaiters();
    answerFlush();
  }
}

bool AsyncQueue::spinUntilRunReady() {
  using Clock = std::chrono::steady_clock;
  // (Asked first: the count is reset in a child made by fork from then on.)
  const unsigned allowed = writersAwakeAllowed();
  if (g_writersAwake.fetch_add(1, std::memory_order_relaxed) >= allowed) {
    g_writersAwake.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  struct Awake {
    ~Awake() { g_writersAwake.fetch_sub(1, std::memory_order_relaxed); }
  } awake;
  if (void (*const seam)() = Private::g_whileWriterAwake.load(std::memory_order_relaxed)) seam();
  const Clock::time_point end = Clock::now() + SPIN_LIMIT;
  while (!m_runReady.load(std::memory_order_relaxed)) {
    if (isStopSignaled() || m_requested.load() != m_answered.load() || Clock::now() >= end) {
      return false;
    }
    for (int i = 0; i < 32; ++i) pauseBriefly();
    // On a machine with more running threads than processors this wait
    // would take a processor from the callers that fill the queue: it
    // gives it to them, and costs a system call where one is free.
    sched_yield();
  }
  return true;
}

void AsyncQueue::onRun() {
  t_writing = this;
  // The writer takes every waiting block at once, and hands the emptied
  // ones back when it comes for more: writer and caller meet at the lock
  // once per run of records, and hold it for a few pointer moves.
  RecordBlock* blocks = nullptr;   // taken, not yet written to the end
  RecordBlock* emptied = nullptr;  // written, not yet handed back
  struct Leftovers {
    RecordBlock*& blocks;
    RecordBlock*& emptied;
    // A stop request leaves taken records unwritten.
    ~Leftovers() {
      discardBlocks(blocks);
      discardBlocks(emptied);
    }
  } leftovers{blocks, emptied};
  // Whether the run in hand is shorter than WAKE_THRESHOLD: once it is
  // written the writer waits for a longer one (or a flush) instead of
  // coming back to the lock for every few records a caller adds.
  bool shortRun = false;
  // Whether records came fast enough for the next run to be ready within
  // SPIN_LIMIT, and when the last run was taken.
  bool dense = false;
  std::chrono::steady_clock::time_point lastTake = std::chrono::steady_clock::now();
  while (!isStopSignaled()) {
    // Each round (a run taken, written, or an idle look) is a move.
    m_movedAt.store(Private::movedClock(), std::memory_order_release);
    try {
      if (blocks == nullptr) {
        RecordBlock* surplus = nullptr;
        {
          std::lock_guard<RecursiveLock> lock(m_mutex);
          while (emptied != nullptr) {
            RecordBlock* const block = emptied;
            emptied = block->next;
            const bool keep = block->capacity == BLOCK_SIZE && m_spareCount < SPARE_BLOCKS;
            block->next = keep ? m_spareBlocks : surplus;
            (keep ? m_spareBlocks : surplus) = block;
            if (keep) ++m_spareCount;
          }
          // A caller that began to wait just after the last record's look
          // at m_roomWanted is woken here at the latest.
          if (m_roomWanted.load(std::memory_order_relaxed)) {
            m_roomWanted.store(false, std::memory_order_relaxed);
            m_roomChanged.notify_all();
          }
          blocks = std::exchange(m_firstBlock, nullptr);
          m_lastBlock = nullptr;
          const std::size_t taken = std::exchange(m_waiting, 0);
          m_takenAtOnce = taken;
          m_taken.store(taken);
          shortRun = taken != 0 && taken < WAKE_THRESHOLD;
          m_writerWaiting = taken < WAKE_THRESHOLD;
          m_runReady.store(false, std::memory_order_relaxed);
          const auto now = std::chrono::steady_clock::now();
          dense = taken * SPIN_LIMIT.count() >= RUN_READY * (now - lastTake).count();
          lastTake = now;
        }
        discardBlocks(surplus);
      }
      if (blocks != nullptr) {
        writeBlocks(blocks, emptied);
        // Records that keep coming fast are waited for awake: a sleeping
        // writer can take a millisecond or more to be woken (far longer on
        // a busy machine), while the queue fills by about a record a
        // microsecond.
        if (blocks == nullptr && shortRun && !(dense && spinUntilRunReady())) {
          System::Threading::ThisThread::waitForEvent(&m_workEvent, IDLE_WAIT);
        }
        continue;
      }
      answerFlush();
      const DateTime now = DateTime::now();
      if (now.toTicks() - m_lastFlushTime.toTicks() > Private::queueIdleFlushInterval().toTicks()) {
        m_lastFlushTime = now;
        m_sink->commit();
        // A quiet sink gives back the memory of its queue.
        RecordBlock* spare;
        {
          std::lock_guard<RecursiveLock> lock(m_mutex);
          spare = std::exchange(m_spareBlocks, nullptr);
          m_spareCount = 0;
        }
        discardBlocks(spare);
        m_writerRecord = Rc::Pointer<GorlogItem>();
      }
      m_idleEvent.signal();
      System::Threading::ThisThread::waitForEvent(&m_workEvent, IDLE_WAIT);
    } catch (...) {
      logCaught();
    }
  }
}

void AsyncQueue::onStop() { m_workEvent.signal(); }

bool AsyncQueue::flush(const Span& limit) {
  Mem::SharedPointer<Thread> writer;
  {
    // A sink that never got a record has no writer, and gets none here.
    std::lock_guard<RecursiveLock> lock(m_mutex);
    writer = m_thread;
  }
  if (!writer || writer->getState() != Thread::Running) {
    if (!isEmpty()) return false;
    m_sink->commit();
    return true;
  }
  std::uint64_t request;
  {
    std::lock_guard<RecursiveLock> lock(m_mutex);
    request = ++m_flushRequest;
    m_flushTarget = m_queued;
    m_requested.store(request);
  }
  m_workEvent.signal();
  // The answer is read from the counters, never from the event alone: an
  // idle signal given before this request must not end the wait. Short
  // waits keep a signal consumed by another flusher from stalling this one.
  using Clock = std::chrono::steady_clock;
  const bool unlimited = limit.isNull();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::nanoseconds(unlimited ? 0 : limit.toTicks() * 100);
  while (m_answered.load() < request) {
    if (!unlimited && Clock::now() >= deadline) return false;
    if (writer->getState() != Thread::Running) return false;
    System::Threading::ThisThread::waitForEvent(&m_idleEvent, IDLE_WAIT);
  }
  return true;
}

bool AsyncQueue::isEmpty() {
  std::lock_guard<RecursiveLock> lock(m_mutex);
  return m_waiting == 0 && m_taken.load() == 0;
}

void AsyncQueue::start() {
  std::lock_guard<RecursiveLock> lock(m_mutex);
  startLocked();
}

bool AsyncQueue::startLocked() {
  if (m_stopped) return true;  // enqueue after stopWriter: kept, never written
  if (m_thread) return true;
  Mem::SharedPointer<Thread> thread(new Thread(this));
  thread->start();
  if (thread->hasFailed()) {
    // A task limit, for instance: tried again by the next record.
    m_startFailure = std::string("no writer thread could be started: ") +
                     thread->getLastFailure().what();
    return false;
  }
  m_thread = thread;
  // A writer just started has a whole stall limit to make its first move.
  m_movedAt.store(Private::movedClock());
  m_workEvent.signal();
  return true;
}

bool AsyncQueue::stopWriter() {
  Mem::SharedPointer<Thread> writer;
  {
    std::unique_lock<RecursiveLock> lock(m_mutex);
    m_stopped = true;
    writer = m_thread;
    // Callers waiting for room give up; the queue ends only once they
    // have left it.
    m_roomChanged.notify_all();
    m_roomChanged.wait(lock, [this] { return m_roomWaiters == 0; });
  }
  bool stopped = true;
  if (writer) {
    writer->stop();
    stopped = waitForWriter(*writer);
  }
  // What the writer never wrote is lost, and said so. A writer left
  // running keeps the records it took, and the one in hand: every record
  // queued and not yet written counts.
  std::uint64_t unwritten;
  {
    std::lock_guard<RecursiveLock> lock(m_mutex);
    if (stopped) {
      unwritten = m_waiting + m_taken.load();
      m_taken.store(0);
    } else {
      unwritten = m_queued - m_written.load();
    }
    discardBlocks(m_firstBlock);
    m_firstBlock = m_lastBlock = nullptr;
    m_waiting = 0;
  }
  noteLostRecords(unwritten, stopped
                                 ? "records still queued when an asynchronous sink ended were dropped"
                                 : "records still queued when an asynchronous sink ended were dropped "
                                   "(its writer was held in a write)");
  return stopped;
}

bool AsyncQueue::waitForWriter(Thread& writer) {
  // A sink that is not counted cannot be kept for a writer left running.
  const bool canLeave = m_sink->getRef() > 0;
  const std::int64_t limit =
      LOG_FLUSH_TIMEOUT.toTicks() * (1'000'000'000 / Span::TICKS_PER_SECOND);
  for (;;) {
    // The limit counts from the writer's last move: one that wrote, or
    // looked for work, a moment ago finishes its record first.
    const std::int64_t left = m_movedAt.load() + limit - Private::movedClock();
    if (!canLeave || left <= 0) {
      if (!canLeave) {
        writer.waitForStop(Span::null());
        return true;
      }
      if (writer.getState() == Thread::Stopped) {
        writer.waitForStop(Span::null());  // at its very end: returns at once
        return true;
      }
      // Held in a write or a commit: left to finish it, the sink with it.
      m_keptSink = Rc::Pointer<GorlogSink>(m_sink);
      return false;
    }
    try {
      // One tick of the writer's clock more: it may lag this wait's clock.
      writer.waitForStop(Span::fromTicks(left / 100 + Span::TICKS_PER_SECOND / 100));
      return true;
    } catch (const Lang::Exception&) {
      // Not within the limit of the last look: the writer may have moved.
    }
  }
}

namespace {

// Queues whose writers stopWriter left running, until those end. Never
// destroyed: a writer may still run while the process's statics go.
struct AbandonedQueues {
  std::mutex mutex;
  std::vector<Mem::SharedPointer<AsyncQueue>> queues;
};
AbandonedQueues& abandonedQueues() {
  static AbandonedQueues* const abandoned = new AbandonedQueues;
  return *abandoned;
}

}  // namespace

void AsyncQueue::abandon(Mem::SharedPointer<AsyncQueue> queue) {
  AbandonedQueues& abandoned = abandonedQueues();
  std::lock_guard<std::mutex> lock(abandoned.mutex);
  abandoned.queues.push_back(std::move(queue));
}

std::size_t Private::freeEndedWriters() {
  std::vector<Mem::SharedPointer<AsyncQueue>> ended;
  std::size_t running = 0;
  {
    AbandonedQueues& abandoned = abandonedQueues();
    std::lock_guard<std::mutex> lock(abandoned.mutex);
    std::vector<Mem::SharedPointer<AsyncQueue>> still;
    for (Mem::SharedPointer<AsyncQueue>& queue : abandoned.queues) {
      (queue->writerEnded() ? ended : still).push_back(std::move(queue));
    }
    abandoned.queues.swap(still);
    running = abandoned.queues.size();
  }
  // Freed outside the lock: the last reference of a sink may go with its
  // queue, and the sink's end stops writers of its own.
  ended.clear();
  return running;
}

bool AsyncQueue::writerEnded() {
  Mem::SharedPointer<Thread> writer;
  {
    std::lock_guard<RecursiveLock> lock(m_mutex);
    writer = m_thread;
  }
  if (!writer) return true;
  // Stopped is said at the end of the writer's work: the join that frees
  // the thread then returns at once.
  if (writer->getState() != Thread::Stopped) return false;
  writer->waitForStop(Span::null());
  return true;
}

std::uint64_t Private::queueFullWaitCount() { return g_fullWaits.load(); }

unsigned Private::writersAwake() { return g_writersAwake.load(); }

std::atomic<void (*)()> Private::g_whileWriterAwake{nullptr};

// ---- GorlogSink ----

GorlogSink::GorlogSink(bool async) : m_formatter(Rc::Heap<CsvFormat>::create()) {
  m_formatter->setLayout(Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0));
  // The writer starts with the first record or flush: started here, it
  // could call into a sink whose derived part is still being built.
  if (async) {
    m_queue = new AsyncQueue(this);
    m_liveQueue.store(m_queue.get());
    m_async.store(true);
  }
}

GorlogSink::~GorlogSink() {
  try {
    exit();
  } catch (...) {
  }
}

void GorlogSink::finalize() { stopQueue(true); }

void GorlogSink::write(const Rc::Pointer<GorlogItem>& item) {
  if (m_formatter && m_formatter->isBinary()) {
    write(m_formatter->formatBinary(item));
  } else if (m_formatter) {
    struct RowTag;
    ThreadBuffer<BasicString<Utf8>, RowTag> row;
    row->clear();
    m_formatter->formatTo(item, *row);
    write(*row);
    trimKept(*row);
  } else {
    write(item->message);
  }
  LogToDebugWindow(item->message.c_str());
}

void GorlogSink::writeHeader(bool force) {
  if (m_headerWritten.load(std::memory_order_relaxed)) {
    if (!force) return;
    writeFooter(false);
  }
  m_headerWritten.store(true, std::memory_order_relaxed);
  writeFrame(true);
}

void GorlogSink::writeFooter(bool force) {
  if (!m_headerWritten.load(std::memory_order_relaxed) && !force) return;
  // The run ends even when writing the footer fails.
  struct EndRun {
    std::atomic<bool>& written;
    ~EndRun() { written.store(false, std::memory_order_relaxed); }
  } endRun{m_headerWritten};
  writeFrame(false);
}

void GorlogSink::writeFrame(bool header) {
  if (m_formatter && m_formatter->isBinary()) {
    const Rc::Pointer<ByteBuffer> bytes =
        header ? m_formatter->headerBinary() : m_formatter->footerBinary();
    if (bytes->getSize() != 0) write(bytes);
    return;
  }
  BasicString<Utf8> text;
  if (m_formatter) text = header ? m_formatter->header() : m_formatter->footer();
  if (!text.empty()) write(text);
}

void GorlogSink::flushBuffer() {}

void GorlogSink::close() {
  writeFooter(false);
  flushBuffer();
}

void GorlogSink::exit() { stopQueue(false); }

void GorlogSink::log(const Rc::Pointer<GorlogItem>& item) {
  // A caller of its own counts as a routing: a queue that exit() lets go
  // of meanwhile is not freed under it.
  RoutingScope scope;
  take(item);
}

void GorlogSink::take(const Rc::Pointer<GorlogItem>& item) {
  if (!m_enabled) return;
  if (!m_async.load(std::memory_order_relaxed)) {
    processItem(item);
    return;
  }
  if (AsyncQueue* const queue = m_liveQueue.load()) queue->enqueue(item);
}

void GorlogSink::offer(const Rc::Pointer<GorlogItem>& item, RoutingScope& scope) {
  if (!m_enabled) return;
  if (m_async.load(std::memory_order_relaxed)) {
    AsyncQueue* const queue = m_liveQueue.load();
    if (queue == nullptr) return;
    // Behind a record of this scope left to take(), this one waits too:
    // the held ones are queued first.
    scope.makeRoom();
    if (!scope.defers(this) && queue->tryHold()) {
      if (scope.copyAfterLock) {
        scope.deferHeld(this, queue, item);
      } else {
        queue->appendHeld(*item);
      }
      return;
    }
  }
  scope.defer(this, item);
}

Mem::SharedPointer<AsyncQueue> GorlogSink::queueInUse() {
  std::lock_guard<std::mutex> lock(m_control);
  return m_queue;
}

void GorlogSink::processItem(const Rc::Pointer<GorlogItem>& item) {
  const std::uint64_t lostBefore = lostCountOnThisThread();
  try {
    // Looked at again under the sink's lock by a sink that has one
    // (writeHeader): this look only spares the call once a run is under way.
    if (!m_headerWritten.load(std::memory_order_relaxed)) writeHeader(false);
    write(item);
  } catch (...) {
    // The record is lost; counted here unless the sink counted it.
    if (lostCountOnThisThread() == lostBefore) noteLostRecords(1, caughtText());
    logCaught();
  }
}

bool GorlogSink::flush(const Span& limit) {
  try {
    if (const Mem::SharedPointer<AsyncQueue> queue = queueInUse()) return queue->flush(limit);
    flushBuffer();
    return true;
  } catch (...) {
    return false;
  }
}

void GorlogSink::commit() { flushBuffer(); }

bool GorlogSink::showsNumbers() { return true; }

void GorlogSink::setAsync(bool async) {
  if (async == m_async.load()) return;
  if (!async) {
    m_async.store(false);
    stopQueue(true);
    return;
  }
  Mem::SharedPointer<AsyncQueue> queue(new AsyncQueue(this));
  queue->start();
  Mem::SharedPointer<AsyncQueue> previous;  // one left by exit(), never running
  {
    std::lock_guard<std::mutex> lock(m_control);
    previous = std::move(m_queue);
    m_queue = queue;
    m_liveQueue.store(queue.get());
  }
  m_async.store(true);
  if (previous) retireAfterRoutings(std::move(previous));
}

void GorlogSink::LogToDebugWindow(const char*) {}

void GorlogSink::stopQueue(bool drain) {
  Mem::SharedPointer<AsyncQueue> queue;
  {
    std::lock_guard<std::mutex> lock(m_control);
    queue = std::move(m_queue);
    m_queue = Mem::SharedPointer<AsyncQueue>();
    m_liveQueue.store(nullptr);
  }
  if (!queue) return;
  // A routing that found the queue before may still be in it: it is freed
  // only once every routing under way has left it, and takes no record
  // meanwhile. A writer left running keeps it (and this sink) until it
  // ends, whatever routings do.
  struct Retire {
    Mem::SharedPointer<AsyncQueue>& queue;
    ~Retire() { retireAfterRoutings(std::move(queue)); }
  } retire{queue};
  if (drain) {
    try {
      queue->flush(LOG_FLUSH_TIMEOUT);
    } catch (...) {
      logCaught();
    }
  }
  const bool stopped = queue->stopWriter();
  m_writerLeftRunning.store(!stopped);
  if (!stopped) AsyncQueue::abandon(queue);
  Private::freeEndedWriters();
}

}  // namespace Gorlog
