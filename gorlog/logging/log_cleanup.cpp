#include "logging/log_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include "logging/log_file_name.h"

namespace Gorlog {

using System::Time::DateTime;
using System::Time::Span;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool hasExtension(const std::string& name, const std::vector<std::string>& extensions) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot + 1);
  for (const std::string& wanted : extensions) {
    if (extension == wanted) return true;
  }
  return false;
}

// The modification time in whole seconds, as the file system reports it
// elsewhere; null for a time the calendar cannot hold.
DateTime modifiedTime(const struct stat& info) {
  try {
    return DateTime::fromTimeT(info.st_mtim.tv_sec);
  } catch (...) {
    return DateTime::null();
  }
}

// The files sinks of this process have open. Never freed: the clean-up
// thread may still look at it while the process ends.
struct OpenFiles {
  std::mutex mutex;
  std::set<OpenLogFile> files;
};

OpenFiles& openFiles() {
  static OpenFiles* const files = new OpenFiles;
  return *files;
}

bool isOpenLogFile(const struct stat& info) {
  OpenFiles& open = openFiles();
  std::lock_guard<std::mutex> lock(open.mutex);
  return open.files.count({static_cast<unsigned long long>(info.st_dev),
                           static_cast<unsigned long long>(info.st_ino)}) != 0;
}

// Deletes name in the folder dirFd when
// it is the regular file seen as info and no process holds it open for
// writing: every sink keeps a shared flock() on its open file, so the
// exclusive lock taken here succeeds only on a file nobody writes. The
// name is checked again under the lock, so a file put in its place
// meanwhile stays.
bool deleteUnusedFile(int dirFd, const char* name, const struct stat& info) {
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool deleted = false;
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino) {
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    struct stat named {};
    deleted = locked == 0 && fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
              unlinkat(dirFd, name, 0) == 0;
  }
  close(fd);
  return deleted;
}

}  // namespace

bool registerOpenLogFile(const OpenLogFile& file) {
  OpenFiles& open = openFiles();
  std::lock_guard<std::mutex> lock(open.mutex);
  return open.files.insert(file).second;
}

void unregisterOpenLogFile(const OpenLogFile& file) {
  OpenFiles& open = openFiles();
  std::lock_guard<std::mutex> lock(open.mutex);
  open.files.erase(file);
}

std::vector<FoundLogFile> sweepLogFolder(int dirFd, const std::vector<std::string>& extensions,
                                         const Span& maxAge, const DateTime& now) {
  std::vector<FoundLogFile> kept;
  const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kept;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return kept;
  }
  // Names are tested and deleted relative to the folder that was opened,
  // so a folder renamed or replaced meanwhile is never reached by path.
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!hasExtension(name, extensions) || !isEngineLogFileName(name)) continue;
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || isOpenLogFile(info)) continue;
    const DateTime modified = modifiedTime(info);
    if (modified.isNull()) continue;
    if (now.toTicks() - modified.toTicks() > maxAge.toTicks()) {
      // A file that is in use or resists is left; the scan goes on.
      deleteUnusedFile(fd, name.c_str(), info);
      continue;
    }
    kept.push_back({name, modified});
  }
  return kept;
}

// ---- the background clean-up thread ----

struct SweepTask {
  std::shared_ptr<FolderSweep> sweep;
  int dirFd;  // the task's own copy
  std::vector<std::string> extensions;
  Span maxAge;
  DateTime now;
  std::uint64_t countLimit;
  std::string folderText;

  void run() {
    std::vector<FoundLogFile> kept;
    try {
      kept = sweepLogFolder(dirFd, extensions, maxAge, now);
      // A file modified just now may be the one a sink is opening (not yet
      // held by its lock): it stays out of the count and is never deleted.
      const long long recent = now.toTicks() - Span::fromSeconds(2).toTicks();
      std::erase_if(kept, [&](const FoundLogFile& f) { return f.modified.toTicks() >= recent; });
      std::stable_sort(kept.begin(), kept.end(), [](const FoundLogFile& a, const FoundLogFile& b) {
        return a.modified.toTicks() < b.modified.toTicks();
      });
      std::size_t oldest = 0;
      for (; kept.size() - oldest > countLimit; ++oldest) {
        // A run's first file stays on disk; it is no longer counted.
        if ((folderText + "/" + kept[oldest].name).find("_START") != std::string::npos) continue;
        deleteLogFile(dirFd, kept[oldest].name);
      }
      kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(oldest));
    } catch (...) {
      // A sweep that fails (memory) keeps nothing; the files stay.
      kept.clear();
    }
    finish(*sweep, std::move(kept));
  }

  static void finish(FolderSweep& sweep, std::vector<FoundLogFile> kept) {
    sweep.m_kept = std::move(kept);
    sweep.m_done.store(true, std::memory_order_release);
  }
};

namespace {

// One thread per process runs the sweeps in turn. Its state is never
// freed: the thread may still be sweeping while the process ends.
struct SweepThread {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<SweepTask> tasks;
  bool running = false;  // a thread serves the queue (in this process)
  bool sweeping = false;  // it is running a task
  bool held = false;      // holdFolderSweeps
};

SweepThread& sweepThread();

// A child forked while the thread held a mutex or waited would inherit a
// locked mutex or a condition with a waiter that does not exist there: the
// fork takes the mutexes first, and the child starts afresh (a sweep the
// parent was running is not the child's to finish).
void beforeFork() {
  sweepThread().mutex.lock();
  openFiles().mutex.lock();
}
void afterForkInParent() {
  openFiles().mutex.unlock();
  sweepThread().mutex.unlock();
}
void afterForkInChild() {
  SweepThread& state = sweepThread();
  state.running = false;
  state.sweeping = false;
  new (&state.wake) std::condition_variable;
  new (&state.idle) std::condition_variable;
  openFiles().mutex.unlock();
  state.mutex.unlock();
}

SweepThread& sweepThread() {
  static SweepThread* const state = [] {
    auto* made = new SweepThread;
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    return made;
  }();
  return *state;
}

void serveSweeps(SweepThread& state) {
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&] { return !state.tasks.empty() && !state.held; });
    SweepTask task = std::move(state.tasks.front());
    state.tasks.pop_front();
    state.sweeping = true;
    lock.unlock();
    task.run();
    ::close(task.dirFd);
    task.sweep.reset();
    lock.lock();
    state.sweeping = false;
    if (state.tasks.empty()) state.idle.notify_all();
  }
}

}  // namespace

std::vector<FoundLogFile> FolderSweep::take() {
  if (!done()) return {};
  return std::move(m_kept);
}

std::shared_ptr<FolderSweep> startFolderSweep(int dirFd, std::vector<std::string> extensions,
                                              const Span& maxAge, std::uint64_t countLimit,
                                              std::string folderText) {
  auto sweep = std::make_shared<FolderSweep>();
  const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    SweepTask::finish(*sweep, {});
    return sweep;
  }
  SweepThread& state = sweepThread();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.running) {
    try {
      std::thread([&state] { serveSweeps(state); }).detach();
      state.running = true;
    } catch (...) {
      // No thread to be had: the folder is swept at a later sink's start.
      ::close(copy);
      SweepTask::finish(*sweep, {});
      return sweep;
    }
  }
  state.tasks.push_back(SweepTask{sweep, copy, std::move(extensions), maxAge, DateTime::now(),
                                  countLimit, std::move(folderText)});
  state.wake.notify_one();
  return sweep;
}

void waitForFolderSweeps() {
  SweepThread& state = sweepThread();
  std::unique_lock<std::mutex> lock(state.mutex);
  state.idle.wait(lock, [&] { return !state.running || (state.tasks.empty() && !state.sweeping); });
}

void holdFolderSweeps(bool hold) {
  SweepThread& state = sweepThread();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.held = hold;
  state.wake.notify_all();
}

bool deleteLogFile(int dirFd, const std::string& name) {
  struct stat info {};
  if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || isOpenLogFile(info)) {
    return false;
  }
  return deleteUnusedFile(dirFd, name.c_str(), info);
}

}  // namespace Gorlog
