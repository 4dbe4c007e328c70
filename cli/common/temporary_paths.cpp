#include "common/temporary_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

namespace Utils {

namespace {

// The signals that end a run from outside: kill, Ctrl-C, a closed terminal,
// Ctrl-\.
constexpr int ENDINGS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// What the handler reads: only fixed storage, written with the ending
// signals blocked, so that it never sees a slot half written.
struct Slot {
  char path[PATH_MAX];
  TemporaryPath::Kind kind;
  unsigned long order;  // newer paths go first: a file before its folder
  volatile std::sig_atomic_t held;
};
constexpr int SLOT_COUNT = 64;
Slot g_slots[SLOT_COUNT];
unsigned long g_nextOrder = 1;
void (*volatile g_step)() = nullptr;

struct sigaction g_former[std::size(ENDINGS)];
std::mutex g_mutex;  // between threads that hold paths; the handler takes none

void removeAsKind(const char* path, TemporaryPath::Kind kind) {
  struct stat info {};
  switch (kind) {
    case TemporaryPath::Kind::File:
      (void)::unlink(path);
      break;
    case TemporaryPath::Kind::EmptyFile:
      if (::lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) (void)::unlink(path);
      break;
    case TemporaryPath::Kind::EmptyFolder:
      (void)::rmdir(path);
      break;
  }
}

void endRun(int signal) {
  if (void (*step)() = g_step) step();
  // Newest first, so that a folder is empty by the time its turn comes.
  for (;;) {
    Slot* newest = nullptr;
    for (Slot& slot : g_slots)
      if (slot.held != 0 && (newest == nullptr || slot.order > newest->order)) newest = &slot;
    if (newest == nullptr) break;
    removeAsKind(newest->path, newest->kind);
    newest->held = 0;
  }
  // What the signal did before (its default: the end of the run) happens
  // once this handler returns.
  for (std::size_t i = 0; i < std::size(ENDINGS); ++i)
    if (ENDINGS[i] == signal) (void)::sigaction(signal, &g_former[i], nullptr);
  ::raise(signal);
}

// Installs the handler where the signal is not ignored (an ignored signal
// ends nothing) and another action is in place, keeping that one for after
// the clean-up; looked at again at every hold, as a child process may have
// set its own. Called with the ending signals blocked.
void install() {
  for (std::size_t i = 0; i < std::size(ENDINGS); ++i) {
    struct sigaction current {};
    if (::sigaction(ENDINGS[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
        current.sa_handler == endRun)
      continue;
    g_former[i] = current;
    struct sigaction action {};
    action.sa_handler = endRun;
    sigemptyset(&action.sa_mask);
    for (int ending : ENDINGS) sigaddset(&action.sa_mask, ending);
    (void)::sigaction(ENDINGS[i], &action, nullptr);
  }
}

}  // namespace

EndingSignalsBlocked::EndingSignalsBlocked() {
  sigset_t endings;
  sigemptyset(&endings);
  for (int signal : ENDINGS) sigaddset(&endings, signal);
  ::pthread_sigmask(SIG_BLOCK, &endings, &m_before);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

TemporaryPath::TemporaryPath(TemporaryPath&& other) noexcept
    : m_slot(std::exchange(other.m_slot, -1)), m_path(std::move(other.m_path)), m_kind(other.m_kind) {}

TemporaryPath& TemporaryPath::operator=(TemporaryPath&& other) noexcept {
  if (this != &other) {
    remove();
    m_slot = std::exchange(other.m_slot, -1);
    m_path = std::move(other.m_path);
    m_kind = other.m_kind;
  }
  return *this;
}

bool TemporaryPath::hold(const std::string& path, Kind kind) {
  remove();
  if (path.empty() || path.size() >= PATH_MAX) return false;
  const EndingSignalsBlocked blocked;
  const std::lock_guard<std::mutex> guard(g_mutex);
  install();
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Slot& slot = g_slots[i];
    if (slot.held != 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.kind = kind;
    slot.order = g_nextOrder++;
    slot.held = 1;
    m_slot = i;
    m_path = path;
    m_kind = kind;
    return true;
  }
  return false;
}

void TemporaryPath::keep() {
  if (m_slot < 0) return;
  const EndingSignalsBlocked blocked;
  const std::lock_guard<std::mutex> guard(g_mutex);
  g_slots[m_slot].held = 0;
  m_slot = -1;
}

void TemporaryPath::remove() {
  if (m_slot < 0) return;
  removeAsKind(m_path.c_str(), m_kind);
  keep();
}

void setEndingStep(void (*step)()) {
  const EndingSignalsBlocked blocked;
  const std::lock_guard<std::mutex> guard(g_mutex);
  if (step != nullptr) install();
  g_step = step;
}

}  // namespace Utils
