#pragma once
// Sinks: the destinations of records, written at once (synchronous) or by a
// writer thread of their own (asynchronous).
//
//   class MySink : public GorlogSink {
//    public:
//     MySink() : GorlogSink(false) {}
//     ~MySink() override { exit(); }   // a writer never outlives the derived part
//     void write(const BasicString<Utf8>& text) override { ... }
//     void write(const Rc::Pointer<ByteBuffer>& bytes) override { ... }
//   };
//   Rc::Pointer<GorlogSink> sink = Rc::Heap<MySink>::create();
//   sink->setAsync(true);
//   sink->log(item);                    // queued; written on the writer thread
//   sink->flush(LOG_FLUSH_TIMEOUT);     // true once it is written and committed
//
// An asynchronous sink queues at most 10000 records. A caller that finds
// the queue full waits, blocked, until the writer frees room; only when the
// writer has not moved (taken a run, finished a record, looked for work) for
// the stall limit (1 s, queueStallLimit: a blocked write, a stopped sink), counted from its
// last move, and the caller has waited that long itself, is the record
// dropped, and later callers drop at once until
// the writer moves again. Dropped records are counted lost, and a
// "Gorlogger FULL!" record is queued at most once per 10 s.
// The writer takes what waits in runs: an idle writer looks again every
// 10 ms, and is woken sooner only when a run of records waits or a flush
// asks, so a call to log() costs a copy of the record and no wake-up. The
// writer hands its sink a record of its own, filled from that copy.
// When the last reference of an Rc::Heap sink goes (finalize), or
// setAsync(false) runs, the writer first writes what is queued (within
// LOG_FLUSH_TIMEOUT); only exit() drops it.

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "lang/string.h"
#include "logging/formatter.h"
#include "logging/item.h"
#include "mem/shared_pointer.h"
#include "rc/ref_count.h"
#include "system/threading/event.h"
#include "logging/recursive_lock.h"
#include "system/threading/mutex.h"
#include "system/threading/thread.h"
#include "system/time/date_time.h"
#include "system/time/span.h"

namespace Gorlog {

namespace Private {
// The clock of the asynchronous writer's moves, in nanoseconds: read for
// every record it writes, so a coarse one, whose tick is far below any
// stall limit.
inline std::int64_t movedClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
// At least one tick of that clock.
constexpr std::chrono::milliseconds MOVED_CLOCK_TICK{10};
}  // namespace Private


class GorlogSink;
class RoutingScope;

// The engine's self-log hooks; both do nothing.
class GorlogLog {
 public:
  static void log(const BasicString<Utf8>& text);
  static void log(const Lang::Exception& exception, const BasicString<Utf8>& text);
};

namespace Private {
// Inside a catch block: hands what was caught to GorlogLog::log with text
// (as a Lang::Exception; other exceptions carry their what() text).
void logCaught(const BasicString<Utf8>& text);
// A block of queued records (sink.cpp).
struct RecordBlock;
// Test seam: how many times, in this process, a caller has begun to wait
// for room in a full queue.
std::uint64_t queueFullWaitCount();
// Test seams: how many writers of this process wait awake for a run of
// records now, and what each calls once it has begun to wait so.
unsigned writersAwake();
extern __attribute__((visibility("hidden"))) std::atomic<void (*)()> g_whileWriterAwake;
// Frees the queues (and lets go of the sinks) whose writers were left
// running by stopWriter and have ended since; how many still run.
std::size_t freeEndedWriters();
}  // namespace Private

// The record queue of an asynchronous sink, and the work of its writer.
class AsyncQueue : public System::Threading::Thread::Work {
 public:
  // Records accepted while fewer than this many wait.
  static constexpr std::size_t CAPACITY = 10000;

  explicit AsyncQueue(GorlogSink* sink);
  ~AsyncQueue() override;

  // Queues the record. When CAPACITY records wait, it first waits for room
  // (waitForRoom); it drops the record when the writer is stuck (adding the
  // overflow marker when the last one is old enough) or when no writer
  // thread can be started; a dropped record is counted lost (incidents.h).
  // A record whose wait stopWriter ends is dropped like any record after
  // it. The record is copied: the caller may change or reuse it at once.
  void enqueue(const Rc::Pointer<GorlogItem>& item);
  // Queues the record only when that needs no wait: the queue's lock is
  // free, the writer runs and there is room. False otherwise (nothing
  // queued, nothing counted): the caller then enqueues it later.
  bool tryEnqueue(const Rc::Pointer<GorlogItem>& item);
  // The hand-off in two halves, so that the copy is made after the record
  // lock is released while the queue's order stays the routing order:
  // tryHold takes the queue's lock when that needs no wait and a record
  // can be queued now (the writer runs, there is room), and keeps it;
  // appendHeld then queues the record and lets the lock go. False: nothing
  // held (the caller enqueues the record later).
  bool tryHold();
  void appendHeld(const GorlogItem& item);
  // The writer loop: writes records in order; when idle, commits the sink
  // every LOG_FLUSH_INVERVAL and answers flush requests.
  void onRun() override;
  // Wakes the writer so that it sees the stop request at once.
  void onStop() override;

  // True once every record queued before the call has been written and the
  // sink has committed after it; false when the limit passes first (the
  // null span waits without limit).
  bool flush(const System::Time::Span& limit);
  // Whether no record waits.
  bool isEmpty();
  // Starts the writer thread, unless it runs or was stopped. The first
  // enqueue starts it too; a flush never does.
  void start();
  // Stops the writer and waits for it; what is still queued stays unwritten
  // and is counted lost. Callers waiting for room give up first, and no
  // caller waits again. The wait ends once the writer has not moved for
  // LOG_FLUSH_TIMEOUT (a write that never returns): the writer is then left
  // running, what it has not written is counted lost, and false is
  // returned; the queue must then outlive the writer (abandon()). A sink
  // that is not counted (Rc::Local, or one being destroyed) keeps nothing
  // alive for it: its writer is waited for without limit.
  bool stopWriter();
  // Keeps this queue, and its sink by one reference, until its writer
  // (stopped, left running by stopWriter) has ended; freeEndedWriters()
  // then frees them.
  static void abandon(Mem::SharedPointer<AsyncQueue> queue);
  friend std::size_t Private::freeEndedWriters();

 private:
  // False when no thread could be made (m_startFailure says why).
  bool startLocked();
  // Commits when a flush waits and everything it waits for is written.
  void answerFlush();
  // Waits awake, up to a limit, until a run of records is ready; false when
  // the limit passes or a stop or a flush asks for the writer first.
  bool spinUntilRunReady();
  // Copies the record behind the last waiting one (under m_mutex).
  void append(const GorlogItem& item);
  // append() of a record there is room for, with its bookkeeping; whether
  // the writer is to be woken (under m_mutex).
  bool appendRecord(const GorlogItem& item);
  // Waits for the stopped writer as stopWriter says; false when it is
  // left running.
  bool waitForWriter(System::Threading::Thread& writer);
  // Whether the writer has ended (or never started); joins it then.
  bool writerEnded();
  // Whether another record fits (under m_mutex).
  bool hasRoom() const;
  // With m_mutex held once by lock: waits, the lock released, until the
  // queue has room (true), the stall limit has passed since the writer last
  // moved and since the wait began, or stopWriter runs (false). While a writer found stuck has
  // still not moved, returns false at once. waited tells
  // whether the caller was counted in m_roomWaiters (enqueue uncounts it).
  bool waitForRoom(std::unique_lock<RecursiveLock>& lock, bool& waited);
  // Wakes the callers waiting for room (writer side).
  void wakeRoomWaiters();
  // Writes the records of the blocks taken from the queue, up to a stop
  // request; the blocks it emptied are added to emptied.
  void writeBlocks(Private::RecordBlock*& blocks, Private::RecordBlock*& emptied);

  // The fields sit in three groups, each on cache lines of its own: what
  // callers change with every record, the writer's two counters, and what
  // the writer reads with every record. Sharing a line, a caller's store
  // would take it away from the writer each time, and back.

  // -- Changed by callers, under m_mutex.
  alignas(64) RecursiveLock m_mutex;
  // Records waiting for the writer, in order, copied into blocks of bytes
  // (RecordBlock, sink.cpp): a call costs a copy into memory the queue
  // reuses, never an allocation, and the record object stays the caller's.
  // The writer takes every waiting block at once and hands emptied ones
  // back into m_spareBlocks when it next comes for more.
  Private::RecordBlock* m_firstBlock = nullptr;
  Private::RecordBlock* m_lastBlock = nullptr;
  std::size_t m_waiting = 0;  // records in those blocks
  Private::RecordBlock* m_spareBlocks = nullptr;
  std::size_t m_spareCount = 0;
  // How many records the writer took last, an upper bound of m_taken that
  // spares enqueue a look at the writer's counter until the queue is nearly
  // full.
  std::size_t m_takenAtOnce = 0;
  // Whether the writer waits, or is about to, until the next signal or
  // IDLE_WAIT: it found nothing, or a run too short to come back for at
  // once.
  bool m_writerWaiting = false;
  bool m_stopped = false;
  // Callers waiting for room; stopWriter waits until none is left. A writer
  // found stuck, and its count of written records then.
  std::size_t m_roomWaiters = 0;
  bool m_writerStuck = false;
  std::uint64_t m_stuckAt = 0;
  std::int64_t m_stuckMovedAt = 0;
  std::condition_variable_any m_roomChanged;
  System::Time::DateTime m_lastFullTime;
  Mem::SharedPointer<System::Threading::Thread> m_thread;
  std::string m_startFailure;
  // Set by stopWriter when it leaves the writer running: the sink it
  // writes into is kept as long as the queue.
  Rc::Pointer<GorlogSink> m_keptSink;
  // Flush bookkeeping: records ever queued, and the newest flush request
  // with the queued count it waits for.
  std::uint64_t m_queued = 0;
  std::uint64_t m_flushRequest = 0;
  std::uint64_t m_flushTarget = 0;

  // -- Changed by the writer alone: records it has taken and not yet begun
  // to write (they still count as waiting: CAPACITY, isEmpty), and records
  // it has written.
  alignas(64) std::atomic<std::size_t> m_taken{0};
  alignas(64) std::atomic<std::uint64_t> m_written{0};
  // When the writer last moved (Private::movedClock): took a run, finished
  // a record, or looked for work.
  std::atomic<std::int64_t> m_movedAt{0};

  // -- Set by a caller once a run of records waits, cleared by the writer
  // when it takes them: what a writer waiting awake watches, on a line no
  // other store touches.
  alignas(64) std::atomic<bool> m_runReady{false};

  // -- Read by the writer with every record.
  alignas(64) GorlogSink* m_sink;  // not counted: the sink stops this queue before it ends
  // Set by a caller about to wait for room: the writer wakes it when it
  // has written a record.
  std::atomic<bool> m_roomWanted{false};
  // The writer's own record, filled from each copy in turn; replaced when a
  // sink kept a reference to it.
  Rc::Pointer<GorlogItem> m_writerRecord;
  System::Time::DateTime m_lastFlushTime;
  // The newest flush request, and the newest one answered by a commit.
  std::atomic<std::uint64_t> m_requested{0};
  std::atomic<std::uint64_t> m_answered{0};

  // -- Signalled now and then by both sides.
  alignas(64) System::Threading::Event m_workEvent;
  System::Threading::Event m_idleEvent;
};

class GorlogSink : public Rc::IRefCountEx {
 public:
  // Appends text or bytes to the destination.
  virtual void write(const BasicString<Utf8>& text) = 0;
  virtual void write(const Rc::Pointer<ByteBuffer>& bytes) = 0;
  // Formats one record with the formatter (bytes when it is binary; the
  // message without a formatter) and appends it.
  virtual void write(const Rc::Pointer<GorlogItem>& item);
  // Starts a run of records: the formatter's header, unless one is written
  // (with force, the running one is ended by a footer first).
  virtual void writeHeader(bool force);
  // Ends a run: the formatter's footer when a header was written (or force).
  virtual void writeFooter(bool force);
  // Pushes buffered output to the destination; nothing here.
  virtual void flushBuffer();
  // writeFooter(false), then flushBuffer().
  virtual void close();
  // Stops the writer thread and drops what is queued; an asynchronous sink
  // then drops every later record. Waits for the writer while it moves, and
  // at most LOG_FLUSH_TIMEOUT after its last move: a writer held in a write
  // is left to finish it, and the sink stays alive for it (see
  // writerLeftRunning).
  virtual void exit();
  // Whether the last stop of the writer left it running, held in a write
  // or commit: the sink's own lock may be held until it returns.
  bool writerLeftRunning() const { return m_writerLeftRunning.load(); }
  virtual ~GorlogSink();

  // The counting's hooks: the last release writes what is still queued and
  // stops the writer while the whole sink still exists.
  void initialize() override {}
  void finalize() override;
  // What the counting answers once the counted object (Rc::Heap or
  // Rc::Local) is gone, in a derived destructor: not counted.
  long long addRef() const override { return -1; }
  long long getRef() const override { return -1; }
  long long release() const override { return -1; }

  // The entry point: writes now, queues, or drops (disabled, or
  // asynchronous after exit()).
  void log(const Rc::Pointer<GorlogItem>& item);
  // The router's entry, under the record lock, in routing order: drops the
  // record as log() would, or queues it when that needs no wait (the copy
  // made at once, or once the lock is released when scope asks for that:
  // AsyncQueue::tryHold), or leaves it to take() once the lock is
  // released: nothing here waits.
  void offer(const Rc::Pointer<GorlogItem>& item, RoutingScope& scope);
  // log() of a record offer() left: written now, or queued once there is
  // room.
  void take(const Rc::Pointer<GorlogItem>& item);
  // Writes one record now, header first when needed; never throws: a
  // failing record is lost, nothing else.
  void processItem(const Rc::Pointer<GorlogItem>& item);
  // Asynchronous: see AsyncQueue::flush. Synchronous (or after exit()):
  // flushBuffer(), true. False whenever something throws.
  bool flush(const System::Time::Span& limit);
  // flushBuffer().
  void commit();
  // Starts a writer thread, or writes what is queued (within
  // LOG_FLUSH_TIMEOUT) and stops it. Never from the writer thread itself.
  void setAsync(bool async);
  bool isAsync() const { return m_async.load(std::memory_order_relaxed); }
  Rc::Pointer<GorlogFormatter> getFormatter() const { return m_formatter; }
  void setFormatter(const Rc::Pointer<GorlogFormatter>& formatter) { m_formatter = formatter; }
  // Whether what it makes of a record may show the record's numbers
  // (sequence, logSequence): true here, for any sink may read them. A
  // record whose numbers no sink shows is numbered later (RecordCounts,
  // routing_scope.h).
  virtual bool showsNumbers();
  void setName(const BasicString<Utf8>& name) { m_name = name; }
  // The name rules of a configuration file refer to the sink by.
  BasicString<Utf8> getName() const { return m_name; }
  // Hands text to a debugger's output; nothing on this platform.
  void LogToDebugWindow(const char* text);

 protected:
  // A CSV formatter with a default-level layout; asynchronous when asked,
  // the writer thread starting with the first record or flush.
  explicit GorlogSink(bool async);

  // The formatter itself, for the sink's own use while it holds it.
  GorlogFormatter* formatterInUse() const { return m_formatter.get(); }

  // Whether a run of records has begun (its header written). Changed under
  // the sink's own lock; read without it once per record (processItem) to
  // skip that lock when the run is under way, so it is atomic: relaxed
  // loads and stores cost what plain ones do.
  std::atomic<bool> m_headerWritten{false};
  BasicString<Utf8> m_name;

 private:
  // Writes the formatter's header (or footer) bytes or text when not empty;
  // a binary formatter's null buffer throws Lang::NullPointerException.
  void writeFrame(bool header);
  // Stops the writer and releases the queue; with drain, what is queued is
  // first written and committed (within LOG_FLUSH_TIMEOUT).
  void stopQueue(bool drain);

  // The queue in use, for its owner's copy (under m_control).
  Mem::SharedPointer<AsyncQueue> queueInUse();

  Rc::Pointer<GorlogFormatter> m_formatter;
  // Owned here (changed under m_control); routings reach it through
  // m_liveQueue, and a queue let go of is retired (routing_scope.h), so a
  // record under way never meets a freed one.
  Mem::SharedPointer<AsyncQueue> m_queue;
  std::atomic<bool> m_writerLeftRunning{false};
  std::mutex m_control;

 protected:
  // -- What the router reads for every record, on a line of its own: the
  // writer thread changes the sink's other fields with every record it
  // writes, and a shared line would go back and forth between them.
  alignas(64) bool m_enabled = true;

 private:
  std::atomic<bool> m_async{false};
  // (The sink's size is a whole number of lines: a derived sink's fields
  // start on the next one.)
  std::atomic<AsyncQueue*> m_liveQueue{nullptr};
};

}  // namespace Gorlog
