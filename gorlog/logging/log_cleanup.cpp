#include "logging/log_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <mutex>
#include <set>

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

std::mutex g_openFilesMutex;
std::set<OpenLogFile> g_openFiles;

bool isOpenLogFile(const struct stat& info) {
  std::lock_guard<std::mutex> lock(g_openFilesMutex);
  return g_openFiles.count({static_cast<unsigned long long>(info.st_dev),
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
  std::lock_guard<std::mutex> lock(g_openFilesMutex);
  return g_openFiles.insert(file).second;
}

void unregisterOpenLogFile(const OpenLogFile& file) {
  std::lock_guard<std::mutex> lock(g_openFilesMutex);
  g_openFiles.erase(file);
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

bool deleteLogFile(int dirFd, const std::string& name) {
  struct stat info {};
  if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || isOpenLogFile(info)) {
    return false;
  }
  return deleteUnusedFile(dirFd, name.c_str(), info);
}

}  // namespace Gorlog
