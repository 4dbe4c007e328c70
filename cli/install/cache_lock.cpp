#include "install/cache_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "common/atomic_file.h"
#include "common/log_helper.h"
#include "common/utils.h"

namespace PackageCache {
namespace {

std::chrono::milliseconds g_waitLimit = std::chrono::minutes(5);

// The lock of this process: a road inside another shares the outer lock.
std::unique_ptr<Utils::FolderLock> g_lock;
int g_depth = 0;

void sayError(const std::string& text) { LogHelper::sayError(text); }

const char* const CLAIM_PREFIX = "ZELCache-claim-";

// Opens the lock file of a claim folder (made with it when make is set):
// a regular file of ours, never through a link.
int openClaimLock(int claim, bool make) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | (make ? O_CREAT | O_EXCL : 0);
  const int fd = ::openat(claim, Utils::LOCK_FILE_NAME, flags, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Claims that no run holds any more (a run killed at a prompt): folders of
// this user beside the cache whose lock nobody holds. The caller holds the
// cache lock, under which claims are made, so none is caught half made.
void removeStaleClaims() {
  const std::string root = Utils::tempRoot();
  const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  std::vector<std::string> names;
  (void)Utils::listFolder(folder, names);
  for (const std::string& name : names) {
    if (name.rfind(CLAIM_PREFIX, 0) != 0) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    const int claim = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (claim < 0) continue;
    // A claim without its lock file was never finished, or is one of an
    // earlier version of this program, which locked the claim folder itself
    // (0700: nobody else can open it) for as long as it used it.
    const int lock = openClaimLock(claim, false);
    const bool free = lock >= 0 ? ::flock(lock, LOCK_EX | LOCK_NB) == 0
                                : errno == ENOENT && ::flock(claim, LOCK_EX | LOCK_NB) == 0;
    if (free) {
      std::vector<std::string> files;
      (void)Utils::listFolder(claim, files);
      for (const std::string& file : files) (void)::unlinkat(claim, file.c_str(), 0);
      (void)::unlinkat(claim, Utils::LOCK_FILE_NAME, 0);
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0)
        LogHelper::logInfo("Removed the package set aside by an ended run: " + root + "/" + name);
    }
    if (lock >= 0) ::close(lock);
    ::close(claim);
  }
  ::close(folder);
}

// The reason a write of count bytes wrote only written (0: nothing, the
// file system said no more).
int writeAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

std::string cacheFolder() { return Utils::packageCacheFolder(); }

CacheLock::CacheLock() {
  if (g_depth > 0) {
    ++g_depth;
    m_held = true;
    return;
  }
  const std::string folder = cacheFolder();
  // One walk checks every level from "/" down to the cache, makes what is
  // missing and takes the cache's own lock file, not the folder, which
  // everyone may open. A temporary-files folder that another user may change
  // is refused here.
  auto lock = std::make_unique<Utils::FolderLock>(folder, 0755);
  if (!*lock) {
    std::string text = "Cannot use the package cache " + folder + ": " +
                       (lock->why().empty() ? std::string(std::strerror(lock->error())) : lock->why());
    // Someone else's folder in the way stays until someone acts: say how to
    // go on.
    if (Utils::isRefusal(lock->error()))
      text += "; set TMPDIR to a folder of " + std::string(::geteuid() == 0 ? "root's" : "your own") +
              " that no other user may write to, or remove " + folder;
    sayError(text);
    return;
  }
  g_lock = std::move(lock);
  g_depth = 1;
  m_held = true;
  removeStaleClaims();
}

CacheLock::~CacheLock() { release(); }

void CacheLock::release() {
  if (!m_held) return;
  m_held = false;
  if (--g_depth == 0) g_lock.reset();
}

ClaimedPackage::~ClaimedPackage() {
  if (m_fd >= 0) ::close(m_fd);
  // The held paths go newest first: the package, the lock file, the folder.
  m_file.remove();
  m_lock.remove();
  m_folder.remove();
}

bool ClaimedPackage::makeFolder(const std::string& what) {
  const std::string root = Utils::tempRoot();
  std::string folder = root + (root.back() == '/' ? "" : "/") + CLAIM_PREFIX + "XXXXXX";
  // Known to the ending signals from its making: a run stopped at a prompt
  // or while its tool runs leaves no claim behind.
  const Utils::EndingSignalsBlocked blocked;
  if (::mkdtemp(folder.data()) == nullptr) {
    sayError(what + ": " + std::strerror(errno));
    return false;
  }
  (void)m_folder.hold(folder, Utils::TemporaryPath::Kind::EmptyFolder);
  // Held while this run lives: a run killed before it is done leaves a claim
  // whose lock is free, which the next holder of the cache lock removes. The
  // tool this run starts inherits it, so that the claim also stays while the
  // tool of a killed run still installs from it. The lock is a file of ours
  // in the claim (mode 0600), never the folder.
  const int claimFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  m_fd = claimFolder < 0 ? -1 : openClaimLock(claimFolder, true);
  const int error = errno;
  if (claimFolder >= 0) ::close(claimFolder);
  if (m_fd >= 0) {
    (void)m_lock.hold(folder + "/" + Utils::LOCK_FILE_NAME, Utils::TemporaryPath::Kind::File);
    (void)::fcntl(m_fd, F_SETFD, 0);  // inherited by the tool
  }
  if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    sayError(what + ": " + std::strerror(m_fd < 0 ? error : errno));
    return false;
  }
  return true;
}

bool ClaimedPackage::claim(const std::string& cachedPath) {
  if (!makeFolder("Cannot set the package " + cachedPath + " aside")) return false;
  const std::string path = m_folder.path() + "/" + std::filesystem::path(cachedPath).filename().string();
  // A second name of the same file, so nothing is copied; a copy where the
  // two folders lie on different file systems.
  {
    const Utils::EndingSignalsBlocked blocked;
    (void)m_file.hold(path, Utils::TemporaryPath::Kind::File);
    if (::link(cachedPath.c_str(), path.c_str()) != 0) {
      std::error_code error;
      if (!std::filesystem::copy_file(cachedPath, path, error)) {
        sayError("Cannot set the package " + cachedPath + " aside: " + error.message());
        return false;
      }
    }
  }
  if (::unlink(cachedPath.c_str()) != 0 && errno != ENOENT)
    LogHelper::logError("Cannot remove " + cachedPath + ": " + std::strerror(errno));
  m_path = path;
  return true;
}

bool ClaimedPackage::copyOf(const std::string& givenPath) {
  Utils::HandedPath opened;
  std::string why;
  if (opened.open(givenPath, Utils::HANDED_FILE, Utils::HandedCopy::Always, why) != 0) {
    sayError("Cannot copy the package " + givenPath + ": " + why);
    return false;
  }
  return copyFrom(opened.source(), givenPath);
}

bool ClaimedPackage::copyFrom(int source, const std::string& givenPath) {
  const std::string what = "Cannot copy the package " + givenPath;
  const std::string name = std::filesystem::path(givenPath).filename().string();
  if (name.empty() || name == "." || name == "..") {
    sayError(what + ": it is not a file name");
    return false;
  }
  struct stat info {};
  if (::fstat(source, &info) != 0) {
    sayError(what + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    sayError(what + ": it is not a regular file");
    return false;
  }
  int target = -1;
  {
    // Claims are made under the cache lock (see removeStaleClaims); the
    // lock also checks that no other user can change the folders above.
    const CacheLock lock;
    if (!lock) return false;
    if (!makeFolder(what)) return false;
    m_path = m_folder.path() + "/" + name;
    const Utils::EndingSignalsBlocked blocked;
    target = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target >= 0) (void)m_file.hold(m_path, Utils::TemporaryPath::Kind::File);
  }
  const auto failed = [&](const std::string& reason) {
    sayError(what + ": " + reason);
    m_file.remove();
    m_lock.remove();
    m_folder.remove();
    m_path.clear();
    return false;
  };
  if (target < 0) return failed(std::strerror(errno));
  // No more than the file held at the opening: one that its owner keeps
  // growing would otherwise never end the copy. The copy is read from the
  // start whatever the descriptor read before.
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (off_t done = 0; done < info.st_size;) {
    const ssize_t got = ::pread(source, buffer.data(),
                                static_cast<std::size_t>(std::min<off_t>(info.st_size - done, static_cast<off_t>(buffer.size()))),
                                done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    done += got;
    if ((error = writeAll(target, buffer.data(), static_cast<std::size_t>(got))) != 0) break;
  }
  if (error == 0 && ::fsync(target) != 0) error = errno;
  if (::close(target) != 0 && error == 0) error = errno;
  if (error != 0) return failed(std::strerror(error));
  LogHelper::logInfo("Copied the package " + givenPath + " to " + m_path + " for the installer tool");
  return true;
}

namespace Private {
void setWaitLimitForTesting(std::chrono::milliseconds limit) {
  g_waitLimit = limit;
  Utils::StateFilePrivate::setLockWaitForTesting(limit);
}
std::chrono::milliseconds waitLimit() { return g_waitLimit; }
}  // namespace Private

}  // namespace PackageCache
