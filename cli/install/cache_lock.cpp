#include "install/cache_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/log_helper.h"
#include "common/utils.h"

namespace PackageCache {
namespace {

constexpr std::chrono::milliseconds DEFAULT_WAIT_LIMIT = std::chrono::minutes(5);
constexpr std::chrono::milliseconds POLL_INTERVAL = std::chrono::milliseconds(50);
const char* const WAITING =
    "Waiting for another vorpak-cli run to finish with "
    "the package cache\xE2\x80\xA6";

std::chrono::milliseconds g_waitLimit = DEFAULT_WAIT_LIMIT;
// The lock of this process: a road inside another shares the outer lock
// (a second flock of the folder from this process would wait for itself).
int g_fd = -1;
int g_depth = 0;

void sayError(const std::string& text) { LogHelper::sayError(text); }

// Takes the flock of fd, waiting at most the limit: 0, or the errno
// (EWOULDBLOCK when the holder did not let go in time).
int lockBounded(int fd, const std::string& folder) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return errno;
  LogHelper::logInfo(std::string(WAITING) + " (" + folder + ")");
  std::cerr << "[Info] : " << WAITING << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + g_waitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(POLL_INTERVAL);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
  }
  return EWOULDBLOCK;
}

const char* const CLAIM_PREFIX = "ZELCache-claim-";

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
    if (::flock(claim, LOCK_EX | LOCK_NB) == 0) {
      std::vector<std::string> files;
      (void)Utils::listFolder(claim, files);
      for (const std::string& file : files) (void)::unlinkat(claim, file.c_str(), 0);
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0)
        LogHelper::logInfo("Removed the package set aside by an ended run: " + root + "/" + name);
    }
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
  if (Utils::ensureOwnFolders(Utils::tempRoot(), folder, 0755, why) != 0) {
    sayError("Cannot use the package cache " + folder + ": " + why);
    return;
  }
  // The folder is ours and no link (checked above); it is opened without
  // following one all the same.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    sayError("Cannot use the package cache " + folder + ": " + std::strerror(errno));
    return;
  }
  if (const int error = lockBounded(fd, folder); error != 0) {
    ::close(fd);
    if (error == EWOULDBLOCK)
      sayError("Another vorpak-cli run still uses the package cache " + folder + "; try again once it has finished");
    else
      sayError("Cannot lock the package cache " + folder + ": " + std::strerror(error));
    return;
  }
  g_fd = fd;
  g_depth = 1;
  m_held = true;
  removeStaleClaims();
}

CacheLock::~CacheLock() { release(); }

void CacheLock::release() {
  if (!m_held) return;
  m_held = false;
  if (--g_depth == 0) {
    ::close(g_fd);
    g_fd = -1;
  }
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
  // tool of a killed run still installs from it.
  m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    sayError("Cannot set the package " + cachedPath + " aside: " + std::strerror(errno));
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
void setWaitLimitForTesting(std::chrono::milliseconds limit) { g_waitLimit = limit; }
std::chrono::milliseconds waitLimit() { return g_waitLimit; }
}  // namespace Private

}  // namespace PackageCache
