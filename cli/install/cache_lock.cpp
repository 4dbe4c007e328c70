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

// ---- Copies removed by the ending signals ----------------------------------

// The copies of this run, for the handler of the ending signals (which may
// only use what is safe in a signal handler): the copy, the lock file and the
// claim folder of each.
struct CopySlot {
  char file[PATH_MAX];
  char lock[PATH_MAX];
  char folder[PATH_MAX];
  volatile std::sig_atomic_t set;
};
CopySlot g_copies[4];

// The signals that end a run from outside (kill, Ctrl-C, Ctrl-\, a closed
// terminal), with what they did before the handler came.
constexpr int ENDINGS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction g_former[std::size(ENDINGS)];
bool g_watching = false;

void removeCopiesAndEnd(int signal) {
  for (CopySlot& slot : g_copies) {
    if (slot.set == 0) continue;
    ::unlink(slot.file);
    ::unlink(slot.lock);
    ::rmdir(slot.folder);
  }
  // What the signal did before (its default: the end of the program, or
  // another clean-up that ends it) happens once this handler returns.
  for (std::size_t i = 0; i < std::size(ENDINGS); ++i)
    if (ENDINGS[i] == signal) (void)::sigaction(signal, &g_former[i], nullptr);
  ::raise(signal);
}

// Installs the handler where the signal is not ignored (an ignored signal
// ends nothing).
void watchEndingSignals() {
  if (g_watching) return;
  g_watching = true;
  for (std::size_t i = 0; i < std::size(ENDINGS); ++i) {
    if (::sigaction(ENDINGS[i], nullptr, &g_former[i]) != 0 || g_former[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeCopiesAndEnd;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(ENDINGS[i], &action, nullptr);
  }
}

// Blocks the ending signals while it lives: a slot is never seen half
// written.
struct EndingsBlocked {
  sigset_t before;
  EndingsBlocked() {
    sigset_t endings;
    sigemptyset(&endings);
    for (int signal : ENDINGS) sigaddset(&endings, signal);
    ::sigprocmask(SIG_BLOCK, &endings, &before);
  }
  ~EndingsBlocked() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  EndingsBlocked(const EndingsBlocked&) = delete;
  EndingsBlocked& operator=(const EndingsBlocked&) = delete;
};

void rememberCopy(const std::string& folder, const std::string& file) {
  const std::string lock = folder + "/" + Utils::LOCK_FILE_NAME;
  if (file.size() >= PATH_MAX || lock.size() >= PATH_MAX) return;
  const EndingsBlocked blocked;
  watchEndingSignals();
  for (CopySlot& slot : g_copies) {
    if (slot.set != 0) continue;
    std::memcpy(slot.file, file.c_str(), file.size() + 1);
    std::memcpy(slot.lock, lock.c_str(), lock.size() + 1);
    std::memcpy(slot.folder, folder.c_str(), folder.size() + 1);
    slot.set = 1;
    return;
  }
}

void forgetCopy(const std::string& folder) {
  const EndingsBlocked blocked;
  for (CopySlot& slot : g_copies)
    if (slot.set != 0 && folder == slot.folder) slot.set = 0;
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
  forgetCopy(m_folder);
  if (m_fd >= 0) ::close(m_fd);
}

bool ClaimedPackage::makeFolder(const std::string& what) {
  const std::string root = Utils::tempRoot();
  std::string folder = root + (root.back() == '/' ? "" : "/") + CLAIM_PREFIX + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    sayError(what + ": " + std::strerror(errno));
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
    sayError(what + ": " + std::strerror(m_fd < 0 ? error : errno));
    return false;
  }
  return true;
}

bool ClaimedPackage::claim(const std::string& cachedPath) {
  if (!makeFolder("Cannot set the package " + cachedPath + " aside")) return false;
  const std::string folder = m_folder;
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

bool ClaimedPackage::copyOf(const std::string& givenPath) {
  const std::string what = "Cannot copy the package " + givenPath;
  const std::string name = std::filesystem::path(givenPath).filename().string();
  if (name.empty() || name == "." || name == "..") {
    sayError(what + ": it is not a file name");
    return false;
  }
  // Opened once: whatever the name leads to later, the copy holds what this
  // descriptor reads, up to the size the file had then. No link at the name, no wait on a pipe or a device.
  const int source = ::open(givenPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) {
    sayError(what + ": " + (errno == ELOOP ? std::string("it is a link") : std::strerror(errno)));
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{source};
  struct stat info {};
  if (::fstat(source, &info) != 0) {
    sayError(what + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    sayError(what + ": it is not a regular file");
    return false;
  }
  {
    // Claims are made under the cache lock (see removeStaleClaims); the
    // lock also checks that no other user can change the folders above.
    const CacheLock lock;
    if (!lock) return false;
    const EndingsBlocked blocked;
    if (!makeFolder(what)) return false;
    m_path = m_folder + "/" + name;
    rememberCopy(m_folder, m_path);
  }
  const auto failed = [&](const std::string& reason) {
    sayError(what + ": " + reason);
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
    forgetCopy(m_folder);
    m_folder.clear();
    m_path.clear();
    return false;
  };
  const int target = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target < 0) return failed(std::strerror(errno));
  // No more than the file held at the opening: one that its owner keeps
  // growing would otherwise never end the copy.
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (off_t left = info.st_size; left > 0;) {
    const ssize_t got = ::read(source, buffer.data(), std::min<off_t>(left, static_cast<off_t>(buffer.size())));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    left -= got;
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
