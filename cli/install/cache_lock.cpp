#include "install/cache_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

}  // namespace

std::string cacheFolder() { return Utils::packageCacheFolder(); }

CacheLock::CacheLock() {
  if (g_depth > 0) {
    ++g_depth;
    m_held = true;
    return;
  }
  const std::string folder = cacheFolder();
  std::string why;
  // Every level from "/" down to the cache is checked on the way: a
  // temporary-files folder that another user may change is refused here.
  if (Utils::ensureOwnFolders(Utils::tempRoot(), folder, 0755, why) != 0) {
    sayError("Cannot use the package cache " + folder + ": " + why);
    return;
  }
  // The cache's own lock file, not the folder, which everyone may open.
  auto lock = std::make_unique<Utils::FolderLock>(folder);
  if (!*lock) {
    sayError("Cannot use the package cache " + folder + ": " +
             (lock->why().empty() ? std::string(std::strerror(lock->error())) : lock->why()));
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
  if (m_folder.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(m_folder, error);
  if (m_fd >= 0) ::close(m_fd);
}

bool ClaimedPackage::claim(const std::string& cachedPath) {
  const std::string root = Utils::tempRoot();
  std::string folder = root + (root.back() == '/' ? "" : "/") + CLAIM_PREFIX + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    sayError("Cannot set the package " + cachedPath + " aside: " + std::strerror(errno));
    return false;
  }
  m_folder = folder;
  // Held while this run lives: a run killed before it is done leaves a claim
  // whose lock is free, which the next holder of the cache lock removes. The
  // tool this run starts inherits it, so that the claim also stays while the
  // tool of a killed run still installs from it. The lock is a file of ours
  // in the claim (mode 0600), never the folder.
  const int claimFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  m_fd = claimFolder < 0 ? -1 : openClaimLock(claimFolder, true);
  const int error = errno;
  if (claimFolder >= 0) ::close(claimFolder);
  if (m_fd >= 0) (void)::fcntl(m_fd, F_SETFD, 0);  // inherited by the tool
  if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    sayError("Cannot set the package " + cachedPath + " aside: " + std::strerror(m_fd < 0 ? error : errno));
    return false;
  }
  const std::string path = folder + "/" + std::filesystem::path(cachedPath).filename().string();
  // A second name of the same file, so nothing is copied; a copy where the
  // two folders lie on different file systems.
  if (::link(cachedPath.c_str(), path.c_str()) != 0) {
    std::error_code error;
    if (!std::filesystem::copy_file(cachedPath, path, error)) {
      sayError("Cannot set the package " + cachedPath + " aside: " + error.message());
      return false;
    }
  }
  if (::unlink(cachedPath.c_str()) != 0 && errno != ENOENT)
    LogHelper::logError("Cannot remove " + cachedPath + ": " + std::strerror(errno));
  m_path = path;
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
