#include "system/process.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/system/process.cpp"

namespace System {

namespace {

using String8 = Process::String8;

Lang::Exception failure(const String8& message) {
  return Lang::Exception(message, Lang::Exception::defaultLocation());
}

// Writes a fixed text to standard error: between fork and exec only
// async-signal-safe calls are allowed.
void childError(const char* text) {
  const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Records a wait status; the child's id is never signalled again.
void reaped(Private::ProcessImpl& impl, int status) {
  impl.m_reaped = true;
  impl.m_status = status;
}

// One wait for our own child. True when it has ended (or is no longer ours
// to wait for).
bool reap(Private::ProcessImpl& impl, bool block) {
  if (impl.m_pid <= 0 || impl.m_reaped) {
    return impl.m_reaped;
  }
  int status = 0;
  for (;;) {
    const pid_t result = waitpid(impl.m_pid, &status, block ? 0 : WNOHANG);
    if (result == impl.m_pid) {
      reaped(impl, status);
      return true;
    }
    if (result == 0) {
      return false;
    }
    if (errno == EINTR) {
      continue;
    }
    // ECHILD: not our child any more; its id may already be someone else's.
    reaped(impl, 0);
    return true;
  }
}

// The monotonic clock in ticks of 100 ns.
long long monotonicTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * Time::Span::TICKS_PER_SECOND + now.tv_nsec / 100;
}

}  // namespace

namespace Private {

bool parseProcStat(const char* text, std::size_t size, ProcStat& out) {
  std::size_t i = 0;
  const auto space = [&] {
    while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
      ++i;
    }
  };
  // The id, as strtol reads it: white space, a sign, decimal digits.
  space();
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  unsigned long value = 0;
  while (i < size && text[i] >= '0' && text[i] <= '9') {
    if (value > 1000000000000UL) {
      return false;  // no process id is that long
    }
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    ++i;
  }
  if (i == digits) {
    return false;
  }
  space();
  if (i >= size || text[i] != '(') {
    return false;
  }
  const std::size_t nameStart = ++i;
  // The name may itself hold ")": it runs to the last one.
  std::size_t close = size;
  for (std::size_t j = size; j > nameStart; --j) {
    if (text[j - 1] == ')') {
      close = j - 1;
      break;
    }
  }
  if (close == size || close == nameStart) {
    return false;
  }
  i = close + 1;
  space();
  if (i >= size) {
    return false;
  }
  out.pid = negative ? -static_cast<long>(value) : static_cast<long>(value);
  out.name.assign(text + nameStart, close - nameStart);
  out.state = text[i];
  return true;
}

}  // namespace Private

Process::Process(const String16& path, bool, bool dieWithParent)
    : m_impl(new Private::ProcessImpl(path, dieWithParent)) {}

Process::~Process() = default;

Process& Process::append(const char* argument) {
  m_impl->m_arguments.emplace_back(argument != nullptr ? argument : "");
  return *this;
}

Process& Process::append(const String16& argument) {
  m_impl->m_arguments.emplace_back(String8(argument));
  return *this;
}

Process& Process::append(const String8& argument) {
  m_impl->m_arguments.push_back(argument);
  return *this;
}

String8 Process::getCommand() const {
  String8 out(" ");
  out += String8(m_impl->m_command);
  for (const String8& argument : m_impl->m_arguments) {
    out += ' ';
    out += argument;
  }
  return out;
}

Process::String16 Process::print() const { return m_impl->m_command; }

void Process::setOutputPath(const String16& path) {
  m_impl->m_outputPath = path;
  m_impl->m_redirectOutput = true;
}

void Process::execute() {
  Private::ProcessImpl& impl = *m_impl;
  // Everything the child needs is made here: it allocates nothing.
  std::vector<std::string> words;
  words.emplace_back(String8(impl.m_command));
  for (const String8& argument : impl.m_arguments) {
    words.emplace_back(argument);
  }
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const bool dieWithParent = impl.m_dieWithParent;
  const pid_t parent = getpid();

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dieWithParent) {
      if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        childError("prctl(PR_SET_PDEATHSIG) failed\n");
        _exit(1);
      }
      // The parent may have ended before the request was made.
      if (getppid() != parent) {
        _exit(1);
      }
    }
    execvp(argv[0], argv.data());
    _exit(1);
  }
  impl.m_pid = pid;
  impl.m_reaped = false;
  impl.m_status = 0;
  if (pid < 0) {
    const int error = errno;
    LANG_THROW(LANG_SOURCE_FILE, "execute",
               failure(String8("Fork error creating the child process: ") + words[0] +
                       ",Error: " + std::to_string(error) + ",Message: " + std::strerror(error)));
  }
}

void Process::execute(App::Logger&) {
  LANG_THROW(LANG_SOURCE_FILE, "execute",
             failure(String8("Execute operation not implemented with logger for executing: ") +
                     String8(m_impl->m_command)));
}

void Process::executeWithUserPrivilege() {
  LANG_THROW(LANG_SOURCE_FILE, "executeWithUserPrivilege",
             failure(String8("Execute as user privilege not implemented for executing: ") +
                     String8(m_impl->m_command)));
}

void Process::executeAndWaitForOutput(String8&) {
  LANG_THROW(LANG_SOURCE_FILE, "executeAndWaitForOutput",
             failure(String8("Execute and wait operation not implemented for executing: ") +
                     String8(m_impl->m_command)));
}

bool Process::isRunning() {
  if (!m_impl) {
    return false;
  }
  Private::ProcessImpl& impl = *m_impl;
  if (impl.m_pid <= 0) {
    return false;
  }
  return !reap(impl, false);
}

void Process::end() {
  Private::ProcessImpl& impl = *m_impl;
  // Never kill(-1, ...) or a reaped id, which may belong to another process.
  if (impl.m_pid > 0 && !impl.m_reaped) {
    kill(impl.m_pid, SIGKILL);
  }
}

bool Process::wait(const Time::Span& timeout) {
  Private::ProcessImpl& impl = *m_impl;
  if (impl.m_pid <= 0) {
    return false;
  }
  if (timeout.isNull()) {
    return reap(impl, true);
  }
  // Polled with growing pauses (up to 16 ms): waiting for one child alone
  // has no blocking form with a time limit.
  const long long now = monotonicTicks();
  const long long limit = timeout.toTicks() > 0 ? timeout.toTicks() : 0;
  const long long deadline = limit > LLONG_MAX - now ? LLONG_MAX : now + limit;
  long long pause = Time::Span::TICKS_PER_MILLISECOND;
  while (!reap(impl, false)) {
    const long long left = deadline - monotonicTicks();
    if (left <= 0) {
      return false;
    }
    const long long step = pause < left ? pause : left;
    const timespec request{static_cast<time_t>(step / Time::Span::TICKS_PER_SECOND),
                           static_cast<long>(step % Time::Span::TICKS_PER_SECOND * 100)};
    nanosleep(&request, nullptr);
    pause = pause < 16 * Time::Span::TICKS_PER_MILLISECOND ? pause * 2 : pause;
  }
  return true;
}

int Process::getResult() const {
  const Private::ProcessImpl& impl = *m_impl;
  if (!impl.m_reaped) {
    return 0;
  }
  if (WIFEXITED(impl.m_status)) {
    return WEXITSTATUS(impl.m_status);
  }
  if (WIFSIGNALED(impl.m_status)) {
    return 128 + WTERMSIG(impl.m_status);
  }
  return 0;
}

namespace {

// The process id, read from the system once: every record asks for it. 0
// means not read yet; a child made by fork starts again from 0, since it
// has an id of its own.
std::atomic<int> g_pid{0};

void forgetPid() noexcept { g_pid.store(0, std::memory_order_relaxed); }

}  // namespace

int Process::getPid() {
  const int known = g_pid.load(std::memory_order_relaxed);
  if (known != 0) return known;
  // The fork hook is in place before a value is kept: a fork at any later
  // moment clears what the child inherits.
  static const bool forgottenAtFork = pthread_atfork(nullptr, nullptr, &forgetPid) == 0;
  const int pid = static_cast<int>(getpid());
  if (forgottenAtFork) g_pid.store(pid, std::memory_order_relaxed);
  return pid;
}

bool Process::exists(const String8& name) { return getProcessId(name.c_str()) != NO_PROCESS_ID; }

void Process::terminate(const String8&) {}

unsigned int getProcessId(const char* name) {
  if (name == nullptr) {
    return NO_PROCESS_ID;
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    std::perror("Application cannot access /proc");
    return NO_PROCESS_ID;
  }
  unsigned int found = NO_PROCESS_ID;
  while (const dirent* entry = readdir(proc)) {
    const long id = std::strtol(entry->d_name, nullptr, 10);
    if (id <= 0) {
      continue;  // not a process folder
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", id);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;  // ended meanwhile
    }
    // The fields read come first; name, state and a few numbers fit well.
    char text[512];
    std::size_t size = 0;
    for (ssize_t n; size < sizeof text &&
                    (n = read(fd, text + size, sizeof text - size)) > 0;) {
      size += static_cast<std::size_t>(n);
    }
    close(fd);
    Private::ProcStat stat;
    // A process that ended between open and read leaves an empty text: skip
    // it and look on.
    if (Private::parseProcStat(text, size, stat) && stat.name == name) {
      found = static_cast<unsigned int>(id);
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace System
