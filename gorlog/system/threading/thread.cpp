#include "system/threading/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#define LANG_SOURCE_FILE "gorlog/system/threading/thread.cpp"
#define THREAD_HERE LANG_SOURCE_FILE "(" LANG_STRINGIFY(__LINE__) ") : "

namespace System::Threading {

namespace {

using String = Lang::Exception::String;

Lang::Exception failure(const char* message) {
  return Lang::Exception(String(message), Lang::Exception::defaultLocation());
}

// The scheduler range of the thread's policy, as r = max - min splits it.
int schedulerPriorityFor(int priority, int min, int max) {
  const int r = max - min;
  switch (priority) {
    case Thread::Lowest:
      return min;
    case Thread::Low:
      return min + r / 5;
    case Thread::Normal:
      return min + 2 * r / 5;
    case Thread::High:
      return min + 3 * r / 5;
    case Thread::Higher:
      return min + 4 * r / 5;
    case Thread::Highest:
      return max;
    default:
      return 0;
  }
}

Thread::Priority priorityOf(int p, int min, int max) {
  const int r = max - min;
  if (p == min) {
    return Thread::Lowest;
  }
  if (p <= min + r / 5) {
    return Thread::Low;
  }
  if (p <= min + 2 * r / 5) {
    return Thread::Normal;
  }
  if (p <= min + 3 * r / 5) {
    return Thread::High;
  }
  if (p <= min + 4 * r / 5) {
    return Thread::Higher;
  }
  return Thread::Highest;
}

// A thread's scheduling policy, parameters and the policy's priority range.
struct Scheduling {
  int policy = 0;
  sched_param parameters{};
  int min = 0;
  int max = 0;
};

// Throws Lang::Exception `unreadable` when the policy cannot be read and
// "Could not determine priority range" when the range cannot, both in
// `function`.
Scheduling readScheduling(pthread_t thread, const char* function, const char* unreadable) {
  Scheduling out;
  if (pthread_getschedparam(thread, &out.policy, &out.parameters) != 0) {
    throw Lang::Private::throwHelper(failure(unreadable),
                                     toolsMakeSourceLocation(THREAD_HERE, function));
  }
  out.min = sched_get_priority_min(out.policy);
  out.max = sched_get_priority_max(out.policy);
  if (out.min == -1 || out.max == -1) {
    throw Lang::Private::throwHelper(failure("Could not determine priority range"),
                                     toolsMakeSourceLocation(THREAD_HERE, function));
  }
  return out;
}

}  // namespace

Thread::Work::~Work() = default;

bool Thread::Work::yield() {
  if (m_runningThread != nullptr) {
    m_runningThread->yield();
  }
  return false;
}

void Thread::Work::run(Thread* thread) {
  m_runningThread = thread;
  // start() has already said Running; keep a stop request that came since.
  State expected = NotStarted;
  thread->m_state.compare_exchange_strong(expected, Running);
  onRun();
  thread->m_state.store(Stopped);
}

void Thread::Work::stop() {
  m_stopSignaled.store(true);
  onStop();
}

Thread::Thread(Work* work)
    : m_work(work),
      m_lastFailure(Lang::Exception::defaultMessage(), Lang::Exception::defaultLocation()) {}

Thread::~Thread() {
  if (m_state.load() == Running) {
    try {
      stop();
    } catch (...) {
    }
  }
  try {
    deleteThread();
  } catch (...) {
  }
}

void Thread::start() {
  m_state.store(Running);
  m_work->m_stopSignaled.store(false);
  const int error = pthread_create(&m_thread, nullptr, &Thread::staticRun, this);
  if (error != 0) {
    fail(Lang::ErrnoException(String("Could not create thread"), error));
    return;
  }
  m_created = true;
  if (m_requestedPriority != Normal) {
    setPriority(m_requestedPriority);
  }
}

void* Thread::staticRun(void* thread) {
  Lang::Platform::setExceptionTranslator();
  Thread* self = static_cast<Thread*>(thread);
  try {
    self->run();
  } catch (...) {
    // Only a Thread whose work item was forgotten throws here; an exception
    // leaving a thread's entry would end the whole process.
  }
  // The last use of the Thread: a limited waitForStop may now join.
  self->m_finished.signal();
  return nullptr;
}

void Thread::fail(const Lang::Exception& failure) noexcept {
  try {
    m_lastFailure = failure;
    m_hasFailed.store(true);
  } catch (...) {
  }
  // Last, so whoever sees Stopped also sees the failure.
  m_state.store(Stopped);
}

void Thread::run() {
  if (m_work == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, "run", failure("Work pointer is NULL."));
  }
  try {
    m_work->run(this);
  } catch (const Lang::Exception& e) {
    fail(e);
  } catch (const std::exception& e) {
    try {
      fail(Lang::Exception(e, Lang::Exception::defaultLocation()));
    } catch (...) {
      m_state.store(Stopped);
    }
  } catch (...) {
    try {
      fail(failure(Lang::Exception::defaultMessage().c_str()));
    } catch (...) {
      m_state.store(Stopped);
    }
  }
}

void Thread::stop() {
  if (m_work == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, "stop", failure("Work pointer is NULL."));
  }
  // Never overwrite Stopped: the work item may end at this very moment.
  State current = m_state.load();
  while (current != Stopped && !m_state.compare_exchange_weak(current, Stopping)) {
  }
  if (current != Stopped) {
    m_work->stop();
  }
}

void Thread::waitForStop(const Time::Span& limit) {
  if (!m_hasHandle || !m_created || m_joined) {
    return;
  }
  const State state = m_state.load();
  if (state != Running && state != Stopping) {
    // The work item has returned; its thread ends at once, so reclaim it.
    pthread_join(m_thread, nullptr);
    m_joined = true;
    return;
  }
  if (limit.isNull()) {
    if (pthread_join(m_thread, nullptr) != 0) {
      LANG_THROW(LANG_SOURCE_FILE, "waitForStop", failure("Failed to join thread"));
    }
    m_joined = true;
    return;
  }
  // The thread signals m_finished as its very last step, so once the event
  // says so the join returns at once. Waiting on the event keeps the limit on
  // the monotonic clock.
  if (!ThisThread::waitForEvent(&m_finished, limit) || pthread_join(m_thread, nullptr) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "waitForStop",
               failure("Thread did not exit cleanly within wait limit."));
  }
  m_joined = true;
}

Thread::Priority Thread::getPriority() const {
  if (!m_hasHandle || !m_created || m_joined || m_state.load() == NotStarted) {
    LANG_THROW(LANG_SOURCE_FILE, "getPriority", failure("Thread not created."));
  }
  const Scheduling current =
      readScheduling(m_thread, "getPriority", "Could not get thread priority");
  return priorityOf(current.parameters.sched_priority, current.min, current.max);
}

void Thread::setPriority(Priority priority) const {
  if (!m_hasHandle) {
    LANG_THROW(LANG_SOURCE_FILE, "setPriority", failure("Thread not created."));
  }
  if (m_state.load() != Running || !m_created || m_joined) {
    m_requestedPriority = priority;
    return;
  }
  Scheduling current = readScheduling(m_thread, "setPriority", "Could not set thread priority");
  current.parameters.sched_priority = schedulerPriorityFor(priority, current.min, current.max);
  if (pthread_setschedparam(m_thread, current.policy, &current.parameters) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "setPriority", failure("Could not set thread priority"));
  }
  m_requestedPriority = priority;
}

void Thread::waitForEvent(const Event* event, const Time::Span& limit) {
  ThisThread::waitForEvent(event, limit);
}

void Thread::deleteThread() {
  if (m_created && !m_joined) {
    // Nobody waits for it any more; it frees itself when it ends.
    pthread_detach(m_thread);
    m_joined = true;
  }
  m_hasHandle = false;
  m_work = nullptr;
}

namespace {

// The calling thread's id, read from the system once per thread: every
// record asks for it. 0 means not read yet; in a child made by fork the
// forking thread (the child's only one) has a new id and starts again.
thread_local long long t_threadId = 0;

void forgetThreadId() noexcept { t_threadId = 0; }

}  // namespace

long long ThisThread::getId() noexcept {
  if (t_threadId != 0) return t_threadId;
  // The fork hook is in place before a value is kept (see Process::getPid).
  static const bool forgottenAtFork = pthread_atfork(nullptr, nullptr, &forgetThreadId) == 0;
  const long long id = static_cast<long long>(syscall(SYS_gettid));
  if (forgottenAtFork) t_threadId = id;
  return id;
}

void ThisThread::sleep(const Time::Span& duration) noexcept {
  const long long ticks = duration.toTicks();
  if (duration.isNull() || ticks <= 0) {
    return;
  }
  timespec request{};
  request.tv_sec = static_cast<time_t>(ticks / Time::Span::TICKS_PER_SECOND);
  request.tv_nsec = static_cast<long>((ticks % Time::Span::TICKS_PER_SECOND) * 100);
  nanosleep(&request, nullptr);
}

bool ThisThread::waitForEvent(const Event* event, const Time::Span& limit) {
  if (event == nullptr) {
    return false;
  }
  return GlobalEventPool::waitForSingleObject(event->getHandle(), limit) == 0;
}

bool ThisThread::waitForMultipleEvents(const std::vector<Event>&, WaitType, const Time::Span&) {
  return false;
}

}  // namespace System::Threading
