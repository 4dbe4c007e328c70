#include "logging/sink.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "logging/constants.h"
#include "logging/csv_format.h"
#include "logging/incidents.h"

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
// Written records each enqueue releases: more than the one it adds, so that
// they never pile up, and few, so that no call releases a whole run.
constexpr std::size_t RELEASED_PER_RECORD = 2;

// Asks for the first cache lines of a record that is about to be released
// (its counter, and the strings whose buffers go with it).
void prefetchForWriting(const GorlogItem* item) {
  constexpr std::size_t LINE = 64;
  const char* bytes = reinterpret_cast<const char*>(item);
  for (std::size_t offset = 0; offset < sizeof(GorlogItem); offset += LINE) {
    __builtin_prefetch(bytes + offset, 1, 3);
  }
}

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

AsyncQueue::AsyncQueue(GorlogSink* sink)
    : m_lastFullTime(),
      m_workEvent(false, false),
      m_idleEvent(false, false),
      m_sink(sink),
      m_lastFlushTime(DateTime::now()) {}

AsyncQueue::~AsyncQueue() = default;

void AsyncQueue::enqueue(const Rc::Pointer<GorlogItem>& item) {
  // Written records are released here, after the lock, on the thread that
  // made them: freed on the writer, they would contend with this thread's
  // allocations for the allocator's lock on every record. A few per call,
  // so that no call pays for a whole run of them. Declared before the lock,
  // they are released after it.
  Rc::Pointer<GorlogItem> released[RELEASED_PER_RECORD];
  bool wake = false;
  {
    std::lock_guard<System::Threading::Mutex> lock(m_mutex);
    // Oldest first: the writer's cache has most likely let them go.
    for (Rc::Pointer<GorlogItem>& slot : released) {
      if (m_writtenNext == m_writtenItems.size()) break;
      slot = std::move(m_writtenItems[m_writtenNext++]);
    }
    if (m_writtenNext != 0 && m_writtenNext == m_writtenItems.size()) {
      m_writtenItems.clear();
      m_writtenNext = 0;
    }
    // The next call's records were last read on the writer's core: asking
    // for them now lets the transfer overlap whatever the caller does until
    // then, instead of stalling that call on the first touch.
    for (std::size_t i = m_writtenNext;
         i < m_writtenItems.size() && i < m_writtenNext + RELEASED_PER_RECORD; ++i) {
      prefetchForWriting(m_writtenItems[i].get());
    }
    if (!startLocked()) {
      // No writer: the record is lost, and the next one tries again.
      noteLostRecords(1, m_startFailure);
      return;
    }
    // m_takenAtOnce bounds m_taken: the writer's counter is read only when
    // the queue may be full.
    if (m_items.size() + m_takenAtOnce < CAPACITY || m_items.size() + m_taken.load() < CAPACITY) {
      m_items.push_back(item);
      ++m_queued;
      // A waiting writer is woken once a run of records waits; fewer are
      // taken when its wait ends or a flush asks. The event keeps the
      // signal if the writer has not begun to wait yet.
      if (m_writerWaiting && m_items.size() >= WAKE_THRESHOLD) {
        m_writerWaiting = false;
        wake = true;
      }
    } else {
      noteLostRecords(1, "the queue of an asynchronous sink was full");
      const DateTime now = DateTime::now();
      if (now.toTicks() - m_lastFullTime.toTicks() >
          Private::queueFullMarkerInterval().toTicks()) {
        // The marker is never stamped: no logger, no host, sequence numbers 0.
        m_items.push_back(Rc::Heap<GorlogItem>::create(Error, "Gorlogger FULL!", "", "", 0));
        ++m_queued;
        m_writerWaiting = false;
        wake = true;
        m_lastFullTime = now;
      }
    }
  }
  // Signalled after the lock, so that the woken writer does not at once
  // wait for it.
  if (wake) m_workEvent.signal();
}

void AsyncQueue::answerFlush() {
  const std::uint64_t requested = m_requested.load();
  if (requested == m_answered.load()) return;
  std::uint64_t target;
  {
    std::lock_guard<System::Threading::Mutex> lock(m_mutex);
    target = m_flushTarget;
  }
  if (m_written.load() < target) return;
  m_sink->commit();
  m_answered.store(requested);
  m_idleEvent.signal();
}

void AsyncQueue::onRun() {
  // The writer takes every waiting record at once, swapping its emptied
  // list for the queue's, and hands the written ones back the same way:
  // writer and caller meet at the lock once per run of records, and hold it
  // for a swap of two lists, whatever their length.
  std::vector<Rc::Pointer<GorlogItem>> batch;
  std::size_t next = 0;  // the first record of batch not yet begun
  std::vector<Rc::Pointer<GorlogItem>> done;
  // Whether the run in hand is shorter than WAKE_THRESHOLD: once it is
  // written the writer waits for a longer one (or a flush) instead of
  // coming back to the lock for every few records a caller adds.
  bool shortRun = false;
  while (!isStopSignaled()) {
    try {
      if (next == batch.size()) {
        batch.clear();
        next = 0;
        std::lock_guard<System::Threading::Mutex> lock(m_mutex);
        // Handed back only when the callers have released what they had, so
        // the swap never turns into a copy; until then this list grows.
        if (m_writtenItems.empty()) m_writtenItems.swap(done);
        batch.swap(m_items);
        m_takenAtOnce = batch.size();
        m_taken.store(batch.size());
        shortRun = !batch.empty() && batch.size() < WAKE_THRESHOLD;
        m_writerWaiting = batch.size() < WAKE_THRESHOLD;
      }
      if (next < batch.size()) {
        while (next < batch.size() && !isStopSignaled()) {
          Rc::Pointer<GorlogItem> item = std::move(batch[next++]);
          // The record in hand no longer counts as waiting.
          m_taken.fetch_sub(1);
          m_sink->processItem(item);
          m_written.fetch_add(1);
          done.push_back(std::move(item));
          answerFlush();
        }
        if (next == batch.size() && shortRun) {
          System::Threading::ThisThread::waitForEvent(&m_workEvent, IDLE_WAIT);
        }
        continue;
      }
      answerFlush();
      const DateTime now = DateTime::now();
      if (now.toTicks() - m_lastFlushTime.toTicks() > Private::queueIdleFlushInterval().toTicks()) {
        m_lastFlushTime = now;
        m_sink->commit();
        // Written records that no enqueue came to take are released here,
        // so that a quiet caller does not keep them.
        std::vector<Rc::Pointer<GorlogItem>> unclaimed;
        {
          std::lock_guard<System::Threading::Mutex> lock(m_mutex);
          unclaimed.swap(m_writtenItems);
          m_writtenNext = 0;
        }
        done.clear();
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
    std::lock_guard<System::Threading::Mutex> lock(m_mutex);
    writer = m_thread;
  }
  if (!writer || writer->getState() != Thread::Running) {
    if (!isEmpty()) return false;
    m_sink->commit();
    return true;
  }
  std::uint64_t request;
  {
    std::lock_guard<System::Threading::Mutex> lock(m_mutex);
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
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  return m_items.empty() && m_taken.load() == 0;
}

void AsyncQueue::start() {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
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
  m_workEvent.signal();
  return true;
}

void AsyncQueue::stopWriter() {
  Mem::SharedPointer<Thread> writer;
  {
    std::lock_guard<System::Threading::Mutex> lock(m_mutex);
    m_stopped = true;
    writer = m_thread;
  }
  if (!writer) return;
  writer->stop();
  writer->waitForStop(Span::null());
}

// ---- GorlogSink ----

GorlogSink::GorlogSink(bool async) : m_formatter(Rc::Heap<CsvFormat>::create()) {
  m_formatter->setLayout(Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0));
  // The writer starts with the first record or flush: started here, it
  // could call into a sink whose derived part is still being built.
  if (async) {
    m_queue = new AsyncQueue(this);
    m_async = true;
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
    write(m_formatter->format(item));
  } else {
    write(item->message);
  }
  LogToDebugWindow(item->message.c_str());
}

void GorlogSink::writeHeader(bool force) {
  if (m_headerWritten) {
    if (!force) return;
    writeFooter(false);
  }
  m_headerWritten = true;
  writeFrame(true);
}

void GorlogSink::writeFooter(bool force) {
  if (!m_headerWritten && !force) return;
  // The run ends even when writing the footer fails.
  struct EndRun {
    bool& written;
    ~EndRun() { written = false; }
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
  if (!m_enabled) return;
  if (!m_async) {
    processItem(item);
    return;
  }
  if (m_queue) m_queue->enqueue(item);
}

void GorlogSink::processItem(const Rc::Pointer<GorlogItem>& item) {
  const std::uint64_t lostBefore = lostCountOnThisThread();
  try {
    if (!m_headerWritten) writeHeader(false);
    write(item);
  } catch (...) {
    // The record is lost; counted here unless the sink counted it.
    if (lostCountOnThisThread() == lostBefore) noteLostRecords(1, caughtText());
    logCaught();
  }
}

bool GorlogSink::flush(const Span& limit) {
  try {
    if (m_queue) return m_queue->flush(limit);
    flushBuffer();
    return true;
  } catch (...) {
    return false;
  }
}

void GorlogSink::commit() { flushBuffer(); }

void GorlogSink::setAsync(bool async) {
  if (async == m_async) return;
  if (!async) {
    m_async = false;
    stopQueue(true);
    return;
  }
  Mem::SharedPointer<AsyncQueue> queue(new AsyncQueue(this));
  queue->start();
  m_queue = queue;
  m_async = true;
}

void GorlogSink::LogToDebugWindow(const char*) {}

void GorlogSink::stopQueue(bool drain) {
  if (!m_queue) return;
  Mem::SharedPointer<AsyncQueue> queue = std::move(m_queue);
  m_queue = Mem::SharedPointer<AsyncQueue>();
  if (drain) {
    try {
      queue->flush(LOG_FLUSH_TIMEOUT);
    } catch (...) {
      logCaught();
    }
  }
  queue->stopWriter();
}

}  // namespace Gorlog
