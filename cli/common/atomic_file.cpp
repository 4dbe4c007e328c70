#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "common/utils.h"

namespace Utils {

namespace {

StateFilePrivate::FaultHook& faultHook() {
  static StateFilePrivate::FaultHook hook;
  return hook;
}

// The injected errno for a call, or 0 to make it for real.
int injected(const char* call, const std::string& path) {
  const auto& hook = faultHook();
  return hook ? hook(call, path) : 0;
}

// Fails the call with the injected errno: -1 with errno set.
int fail(int error) {
  errno = error;
  return -1;
}

// A path as open(2) takes it for a folder: without trailing slashes (one
// would make the kernel follow a link in the last component).
std::string openableFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return ".";
  return path;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int openFolder(const std::string& folder, std::string* why = nullptr);

// Locks held by this thread, by folder identity, with their holder count.
struct Held {
  int fd;
  int lockFd;  // the lock file, -1 for a folder that is not ours
  int count;
};
std::map<std::pair<dev_t, ino_t>, Held>& heldLocks() {
  thread_local std::map<std::pair<dev_t, ino_t>, Held> held;
  return held;
}

std::string describe(int error) {
  if (error == ELOOP) return "it is a link";
  if (error == ENOTDIR) return "it is not a folder";
  return std::strerror(error);
}

// ---- The walk down to a folder of ours ----------------------------------------

bool isAtOrBelow(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The folder a walk starts from, taken as it is: the system's folder above
// the first level that must be ours. Below "/var/lib/tarv", "/var/tmp/tarv"
// and the data home every level is ours, the root included; below the
// temporary-files folder (shared, so not itself ours) every level we use is
// ours. A path below none of them is checked at its last level only, and
// ours is false for it.
std::string walkStart(const std::string& path, bool* ours = nullptr) {
  std::string best;
  const auto consider = [&](const std::string& given, bool rootIsOurs) {
    const std::string root = openableFolder(given);
    if (root.size() < 2 || root[0] != '/') return;
    if (rootIsOurs ? !isAtOrBelow(path, root) : (path == root || !isAtOrBelow(path, root))) return;
    const std::string start = rootIsOurs ? folderOf(root) : root;
    if (best.empty() || start.size() < best.size()) best = start;
  };
  consider("/var/lib/tarv", true);
  consider("/var/tmp/tarv", true);
  consider(dataHome(), true);
  consider(tempRoot(), false);
  if (ours != nullptr) *ours = !best.empty();
  if (!best.empty()) return best;
  const std::string parent = folderOf(path);
  return parent.empty() ? "." : parent;
}

struct WalkRules {
  bool create = false;        // make the folder when it is missing
  bool createLevels = false;  // and the levels above it
  mode_t levelMode = 0755;    // a level made on the way, and what a level of ours may allow
  mode_t lastMode = 0755;     // the same for the folder itself
  bool* refused = nullptr;    // set when a level is a link, no folder, or not ours
  bool foreign = false;       // a folder outside our roots: opened as named, never changed
};

int refuse(const WalkRules& rules, std::string& why, const std::string& level, const std::string& reason, int error) {
  why = "refusing " + level + ": " + reason;
  if (rules.refused != nullptr) *rules.refused = true;
  errno = error;
  return -1;
}

// Checks one opened level: ours (narrowed to what mode allows; a level just
// made gets mode whatever the umask), or root's and closed to others.
// Anything else is refused. Returns 0, or -1 with errno set.
int checkLevel(int fd, const std::string& level, bool made, mode_t mode, const WalkRules& rules, std::string& why) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    why = "cannot look at " + level + ": " + std::strerror(error);
    return fail(error);
  }
  const mode_t bits = info.st_mode & 07777;
  // A sticky folder that everyone may write to (/tmp, /var/tmp) is shared
  // even when it is ours to change, as it is for root: narrowing it would
  // lock every other user out of it.
  if ((bits & S_ISVTX) != 0 && (bits & 002) != 0)
    return refuse(rules, why, level, "it is a folder shared with other users", EPERM);
  if (info.st_uid == ::geteuid()) {
    if (made ? bits != mode && ::fchmod(fd, mode) != 0
             : (bits & 0777 & ~mode) != 0 && ::fchmod(fd, bits & 0777 & mode) != 0) {
      const int error = errno;
      why = "cannot set the permissions of " + level + ": " + std::strerror(error);
      return fail(error);
    }
    return 0;
  }
  if (info.st_uid == 0 && (bits & 022) == 0) return 0;  // the system's own, closed to others
  if (info.st_uid == 0) return refuse(rules, why, level, "others may write to it", EPERM);
  return refuse(rules, why, level, "it belongs to another user (" + std::to_string(info.st_uid) + ")", EPERM);
}

// What makes an entry that another program is handed, or a level above
// it, open to other users: "" when it is root's or ours and no one else may
// write to it. A sticky folder (as /tmp), whose entries only their owners
// may rename or remove, counts as closed where it is a level on the way
// (sticky true), never where it is handed itself.
std::string untrustedOwner(const struct stat& info, bool sticky) {
  if (info.st_uid != 0 && info.st_uid != ::geteuid())
    return "it belongs to another user (" + std::to_string(info.st_uid) + ")";
  if ((info.st_mode & 022) != 0 && !(sticky && (info.st_mode & S_ISVTX) != 0)) return "others may write to it";
  return "";
}

// A level above (or at) one of our roots may be trusted: no other user can
// change what its names lead to. Returns "" or what is wrong with it.
std::string untrustedLevel(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  return untrustedOwner(info, true);
}

// What is wrong with an entry of a handed tree (a package folder), "" when
// nothing: a regular file or a folder, closed to others; a link could lead
// anywhere, a pipe or a device is no package.
std::string untrustedEntry(const struct stat& info) {
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return S_ISLNK(info.st_mode) ? "it is a link" : "it is not a regular file";
  return untrustedOwner(info, false);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A path spelled without links: the longest part of it that exists, and the
// names below that are not there yet.
struct Resolved {
  std::string existing = "/";
  std::vector<std::string> missing;
  std::string full() const {
    std::string path = existing;
    for (const std::string& name : missing) path = joined(path, name);
    return path;
  }
};

// Resolves path (a relative one against the working folder) level by level.
// A link on the way is followed only when it is root's or ours: one that
// another user placed (in a sticky folder such as /tmp, the only place of a
// trusted chain where they can) would let that user choose where the path
// leads. Returns 0, or an errno with the reason, naming the level, in why.
int resolveOwnLinks(const std::string& path, Resolved& out, std::string& why) {
  out = Resolved{};
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      const int error = errno;
      why = "cannot open " + path + ": " + std::strerror(error);
      return error;
    }
    absolute = std::string(cwd) + "/" + absolute;
  }
  std::vector<std::string> rest;  // the names still to walk, the next one last
  const auto push = [&rest](const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin <= text.size();) {
      std::size_t end = text.find('/', begin);
      if (end == std::string::npos) end = text.size();
      if (end > begin) names.push_back(text.substr(begin, end - begin));
      begin = end + 1;
    }
    rest.insert(rest.end(), names.rbegin(), names.rend());
  };
  push(absolute);
  int links = 0;
  std::string& current = out.existing;
  while (!rest.empty()) {
    const std::string name = rest.back();
    rest.pop_back();
    if (name == ".") continue;
    if (!out.missing.empty()) {
      if (name == "..") {
        why = "cannot open " + out.full() + ": " + std::strerror(ENOENT);
        return ENOENT;
      }
      out.missing.push_back(name);
      continue;
    }
    if (name == "..") {
      current = current == "/" ? current : (current.rfind('/') == 0 ? "/" : current.substr(0, current.rfind('/')));
      continue;
    }
    const std::string candidate = joined(current, name);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) {
      const int error = errno;
      if (error == ENOENT) {
        out.missing.push_back(name);
        continue;
      }
      why = "cannot open " + candidate + ": " + std::strerror(error);
      return error;
    }
    if (!S_ISLNK(info.st_mode)) {
      current = candidate;
      continue;
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
      why = "refusing " + candidate + ": it is a link of another user (" + std::to_string(info.st_uid) + ")";
      return EPERM;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(candidate.c_str(), target, sizeof target - 1);
    if (++links > 40 || length <= 0) {
      why = "cannot open " + candidate + ": " + std::strerror(length < 0 ? errno : ELOOP);
      return length < 0 ? errno : ELOOP;
    }
    target[length] = '\0';
    if (target[0] == '/') current = "/";
    push(target);
  }
  return 0;
}

// Opens path (a folder) by a walk from "/" in which every level, the last
// one included, is trusted as above (with trusted false: only never through
// a link). Links on the way are resolved first (resolveOwnLinks); the walk
// over the resolved levels follows none, so a level swapped meanwhile is
// refused, not followed. Returns the descriptor, or -1 with errno set and
// the reason in why.
int openChain(const std::string& path, bool trusted, const WalkRules& rules, std::string& why) {
  Resolved resolved;
  if (const int error = resolveOwnLinks(path, resolved, why)) {
    if (error == EPERM && rules.refused != nullptr) *rules.refused = true;
    return fail(error);
  }
  if (!resolved.missing.empty()) {
    why = "cannot open " + joined(resolved.existing, resolved.missing.front()) + ": " + std::strerror(ENOENT);
    return fail(ENOENT);
  }
  const std::string& full = resolved.existing;
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    why = "cannot open /: " + std::string(std::strerror(error));
    return fail(error);
  }
  std::string level = "/";
  std::size_t next = 1;
  for (;;) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      why = "cannot look at " + level + ": " + std::strerror(error);
      return fail(error);
    }
    if (const std::string problem = trusted ? untrustedLevel(info) : ""; !problem.empty()) {
      ::close(fd);
      return refuse(rules, why, level, problem, EPERM);
    }
    if (next >= full.size()) return fd;
    std::size_t end = full.find('/', next);
    if (end == std::string::npos) end = full.size();
    const std::string name = full.substr(next, end - next);
    level = full.substr(0, end);
    next = end + 1;
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      const int error = errno == ENOTDIR ? ELOOP : errno;
      ::close(fd);
      if (error == ELOOP) return refuse(rules, why, level, "it was changed while it was checked", error);
      why = "cannot open " + level + ": " + std::strerror(error);
      return fail(error);
    }
    ::close(fd);
    fd = child;
  }
}

int openTrustedChain(const std::string& path, const WalkRules& rules, std::string& why) {
  return openChain(path, true, rules, why);
}

int walkDown(const std::string& folder, const std::string& start, const WalkRules& rules, std::string& why) {
  if (rules.refused != nullptr) *rules.refused = false;
  const std::string path = openableFolder(folder);
  if (const int error = injected("open", path)) return fail(error);
  if (rules.foreign) {
    // The levels above are the user's or the system's, reached as named;
    // the folder itself is never reached through a link.
    const std::size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int above = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = above < 0 || name.empty() ? above : ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (above >= 0 && (error == ENOTDIR || error == ELOOP)) {
        struct stat info {};
        error = ::fstatat(above, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
        ::close(above);
        return refuse(rules, why, path, describe(error), error);
      }
      if (above >= 0) ::close(above);
      why = "cannot open " + path + ": " + std::strerror(error);
      return fail(error);
    }
    if (fd != above) ::close(above);
    return fd;
  }
  // The levels from "/" down to the walk's start are the system's or the
  // user's: trusted only when no other user can change them.
  int fd = openTrustedChain(start, rules, why);
  if (fd < 0) return -1;
  std::string level;
  std::size_t next = path.size();
  if (start == "/") {
    next = 1;
  } else if (isAtOrBelow(path, start)) {
    next = start.size() + 1;
  } else if (start == "." && path[0] != '/') {
    next = 0;  // a relative path, from the working folder
  }
  while (next < path.size()) {
    std::size_t end = path.find('/', next);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(next, end - next);
    next = end + 1;
    if (name.empty() || name == ".") continue;
    level = path.substr(0, end);
    if (name == "..") {
      ::close(fd);
      return refuse(rules, why, level, "it climbs out of its folder", EINVAL);
    }
    const bool last = end >= path.size();
    const mode_t mode = last ? rules.lastMode : rules.levelMode;
    bool made = false;
    int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0 && errno == ENOENT && (last ? rules.create : rules.createLevels)) {
      if (::mkdirat(fd, name.c_str(), mode) == 0) {
        made = true;
      } else if (errno != EEXIST) {
        const int error = errno;
        ::close(fd);
        why = "cannot make " + level + ": " + std::strerror(error);
        return fail(error);
      }
      child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (child < 0) {
      int error = errno;
      if (error == ENOTDIR || error == ELOOP) {
        // The kernel says ENOTDIR when O_DIRECTORY meets a link.
        struct stat info {};
        error = ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
        ::close(fd);
        return refuse(rules, why, level, describe(error), error);
      }
      ::close(fd);
      why = "cannot open " + level + ": " + std::strerror(error);
      return fail(error);
    }
    ::close(fd);
    fd = child;
    if (checkLevel(fd, level, made, mode, rules, why) != 0) {
      const int error = errno;
      ::close(fd);
      return fail(error);
    }
  }
  return fd;
}

// The folder of a state file. A folder outside our roots (a file the user
// named, the shared temporary-files folder itself) is the user's or the
// system's: it is opened as named and never narrowed or refused.
int openFolder(const std::string& folder, std::string* why) {
  std::string reason;
  const std::string path = openableFolder(folder);
  WalkRules rules;
  bool ours = false;
  const std::string start = walkStart(path, &ours);
  rules.foreign = !ours;
  const int fd = walkDown(path, start, rules, reason);
  if (fd < 0 && why != nullptr) *why = reason;
  return fd;
}

}  // namespace

namespace StateFilePrivate {

void setFaultHookForTesting(FaultHook hook) { faultHook() = std::move(hook); }

}  // namespace StateFilePrivate

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  std::string folder = path.substr(0, slash + 1);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// ---- Folder lock --------------------------------------------------------------

namespace {

constexpr std::chrono::milliseconds DEFAULT_LOCK_WAIT = std::chrono::minutes(5);
constexpr std::chrono::milliseconds LOCK_POLL = std::chrono::milliseconds(50);
constexpr std::chrono::milliseconds LOCK_NOTICE_AFTER = std::chrono::seconds(1);
std::chrono::milliseconds g_lockWait = DEFAULT_LOCK_WAIT;

// Opens (makes when missing) the lock file of the open folder of ours: a
// regular file of this user, mode 0600, never reached through a link.
// Returns its descriptor, or -1 with errno set (EPERM: a lock file of
// another user or a link in its place, said in why).
int openLockFile(int folder, const std::string& shown, std::string& why) {
  const int fd = ::openat(folder, LOCK_FILE_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno == ELOOP ? EPERM : errno;
    why = error == EPERM ? "refusing " + shown + ": it is a link" : "cannot open " + shown + ": " + std::strerror(error);
    return fail(error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    why = "refusing " + shown + ": it is not a lock file of this user";
    return fail(EPERM);
  }
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    why = "cannot set the permissions of " + shown + ": " + std::strerror(error);
    return fail(error);
  }
  return fd;
}

}  // namespace

bool isLockFileName(const std::string& name) { return name == LOCK_FILE_NAME; }

int lockBounded(int fd, const std::string& what) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK && errno != EINTR) return errno;
  // A wait of a moment (another run of ours writing a file) goes unsaid; one
  // that lasts is said once, and so is its end when the holder never lets go.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + g_lockWait;
  bool said = false;
  const auto say = [&] {
    if (!said) std::cerr << "[Info] : Waiting for the lock on " << what << ", which another process holds" << std::endl;
    said = true;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(LOCK_POLL);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (std::chrono::steady_clock::now() - start >= LOCK_NOTICE_AFTER) say();
  }
  say();
  std::cerr << "[Error] : Gave up waiting for the lock on " << what << " after "
            << std::chrono::duration_cast<std::chrono::seconds>(g_lockWait).count() << " seconds" << std::endl;
  return EWOULDBLOCK;
}

namespace StateFilePrivate {
void setLockWaitForTesting(std::chrono::milliseconds limit) { g_lockWait = limit; }
}  // namespace StateFilePrivate

FolderLock::FolderLock(const std::string& folder) : FolderLock(folder, 0, false) {}

FolderLock::FolderLock(const std::string& folder, mode_t makeMode) : FolderLock(folder, makeMode, true) {}

FolderLock::FolderLock(const std::string& folder, mode_t makeMode, bool make) {
  std::string why;
  const std::string path = openableFolder(folder);
  bool ours = false;
  const std::string start = walkStart(path, &ours);
  int fd = -1;
  if (make) {
    // The walk that checks the levels makes the missing ones too.
    WalkRules rules;
    rules.create = true;
    rules.createLevels = true;
    rules.levelMode = makeMode;
    rules.lastMode = makeMode;
    fd = walkDown(path, start, rules, why);
    if (fd < 0 && errno == ENOTDIR) errno = EEXIST;  // something other than a folder in the way, as mkdir says it
  } else {
    fd = openFolder(folder, &why);
  }
  if (fd < 0) {
    m_error = errno;
    m_why = why;
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    m_error = errno;
    ::close(fd);
    return;
  }
  const auto key = std::make_pair(info.st_dev, info.st_ino);
  auto& held = heldLocks();
  if (auto found = held.find(key); found != held.end()) {
    ::close(fd);
    ++found->second.count;
    m_fd = found->second.fd;
  } else {
    // Only a folder of ours gets a lock: in a folder of someone else a lock
    // file would be theirs to hold. The lock is never the folder itself,
    // which anyone who may read it could hold.
    int lockFd = -1;
    if (ours) {
      std::string shown = path + "/" + LOCK_FILE_NAME;
      for (std::size_t twice; (twice = shown.find("//")) != std::string::npos;) shown.erase(twice, 1);
      lockFd = openLockFile(fd, shown, why);
      int rc = lockFd < 0 ? -1 : 0;
      if (rc == 0) {
        if (const int error = injected("flock", path)) {
          rc = fail(error);
        } else if (const int error = lockBounded(lockFd, shown)) {
          rc = fail(error);
          why = "the lock on " + shown + " stayed taken";
        }
      }
      if (rc != 0) {
        m_error = errno;
        m_why = why;
        // A lock file that is not ours (a link, another user's) in its
        // place: said here, whichever command meets it.
        if (m_error == EPERM) std::cerr << "[Error] : Cannot lock " << folderOf(shown) << ": " << why << std::endl;
        if (lockFd >= 0) ::close(lockFd);
        ::close(fd);
        return;
      }
    }
    held[key] = Held{fd, lockFd, 1};
    m_fd = fd;
  }
  m_dev = info.st_dev;
  m_ino = info.st_ino;
}

FolderLock::~FolderLock() {
  if (m_fd < 0) return;
  auto& held = heldLocks();
  const auto found = held.find(std::make_pair(m_dev, m_ino));
  if (found == held.end()) return;
  if (--found->second.count > 0) return;
  const Held gone = found->second;
  held.erase(found);
  if (gone.lockFd >= 0) {
    (void)::flock(gone.lockFd, LOCK_UN);
    ::close(gone.lockFd);
  }
  ::close(gone.fd);
}

// ---- Writing and removing -------------------------------------------------------

int replaceFile(const std::string& target, const std::string& tempPath, const std::string& content, mode_t mode,
                const char*& step) {
  return replaceFile(target, tempPath, content, mode, step, nullptr);
}

int replaceFile(const std::string& target, const std::string& tempPath, const std::string& content, mode_t mode,
                const char*& step, const std::function<int()>& beforeRename) {
  step = "lock";
  const std::string folder = folderOf(target);
  if (folderOf(tempPath) != folder) return EXDEV;
  FolderLock lock(folder);
  if (!lock) return lock.error();
  const int dir = lock.fd();
  const std::string tempName = baseName(tempPath);
  const std::string targetName = baseName(target);

  step = "remove";
  int rc = 0;
  if (const int error = injected("unlink", tempPath)) {
    rc = fail(error);
  } else {
    rc = ::unlinkat(dir, tempName.c_str(), 0);
  }
  if (rc != 0 && errno != ENOENT) return errno;

  step = "open";
  int fd = -1;
  if (const int error = injected("open", tempPath)) {
    fd = fail(error);
  } else {
    fd = ::openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  if (fd < 0) return errno;
  // The umask may have narrowed the mode; secrets must not end up wider.
  (void)::fchmod(fd, mode);

  int error = 0;
  step = "write";
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0 && error == 0) {
    ssize_t written = 0;
    if (const int fault = injected("write", tempPath)) {
      written = fail(fault);
    } else {
      written = ::write(fd, data, left);
    }
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
    } else {
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  if (error == 0) {
    step = "sync";
    if (const int fault = injected("fsync", tempPath)) {
      error = fault;
    } else if (::fsync(fd) != 0) {
      error = errno;
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && beforeRename) {
    if (const int status = beforeRename()) {
      step = "check";
      return status;
    }
  }
  if (error == 0) {
    step = "rename";
    if (const int fault = injected("rename", target)) {
      error = fault;
    } else if (::renameat(dir, tempName.c_str(), dir, targetName.c_str()) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    (void)::unlinkat(dir, tempName.c_str(), 0);
    return error;
  }
  // The new name is in place; the folder's sync only makes it last.
  if (injected("fsync", folder) == 0) (void)::fsync(dir);
  return 0;
}

int removeStateFile(const std::string& path) {
  FolderLock lock(folderOf(path));
  if (!lock) return lock.error() == ENOENT ? 0 : lock.error();  // no folder, no file
  int rc = 0;
  if (const int error = injected("unlink", path)) {
    rc = fail(error);
  } else {
    rc = ::unlinkat(lock.fd(), baseName(path).c_str(), 0);
  }
  if (rc != 0 && errno != ENOENT) return errno;
  if (rc == 0 && injected("fsync", folderOf(path)) == 0) (void)::fsync(lock.fd());
  return 0;
}

int removeFolderEntries(const std::string& folder, const std::function<bool(const std::string& name)>& select,
                        const std::function<void(const std::string& name, int error)>& report) {
  FolderLock lock(folder);
  if (!lock) return fail(lock.error());
  std::vector<std::string> all, names;
  if (!listFolder(lock.fd(), all)) return -1;
  for (const std::string& name : all)
    if (select(name)) names.push_back(name);

  const std::string base = openableFolder(folder) + "/";
  int failures = 0;
  for (const std::string& name : names) {
    int rc = 0;
    if (const int error = injected("unlink", base + name)) {
      rc = fail(error);
    } else {
      rc = ::unlinkat(lock.fd(), name.c_str(), 0);
      if (rc != 0 && errno == EISDIR) rc = ::unlinkat(lock.fd(), name.c_str(), AT_REMOVEDIR);
    }
    const int error = rc == 0 || errno == ENOENT ? 0 : errno;
    if (error != 0) ++failures;
    report(name, error);
  }
  if (injected("fsync", openableFolder(folder)) == 0) (void)::fsync(lock.fd());
  return failures;
}

// ---- Reading ------------------------------------------------------------------

ReadStatus readStateFile(const std::string& path, std::string& content, std::string* why, std::size_t maxBytes) {
  auto unreadable = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return ReadStatus::Unreadable;
  };
  int fd = -1;
  if (const int error = injected("open", path)) {
    fd = fail(error);
  } else {
    // Every level down to the file is walked without following a link.
    std::string folderWhy;
    const int dir = openFolder(folderOf(path), &folderWhy);
    if (dir < 0) {
      const int error = errno;
      if (error == ENOENT) {
        if (why != nullptr) *why = std::strerror(error);
        return ReadStatus::Missing;
      }
      return unreadable(folderWhy.empty() ? describe(error) : folderWhy);
    }
    fd = ::openat(dir, baseName(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    ::close(dir);
    errno = openError;
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      if (why != nullptr) *why = std::strerror(error);
      return ReadStatus::Missing;
    }
    return unreadable(describe(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return unreadable(std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return unreadable(S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
  }
  const std::string tooLarge = "it is larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<std::size_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return unreadable(tooLarge);
  }

  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[8192];
  for (;;) {
    ssize_t got = 0;
    if (const int error = injected("read", path)) {
      got = fail(error);
    } else {
      got = ::read(fd, buffer, sizeof buffer);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return unreadable(std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > maxBytes) {
      ::close(fd);
      return unreadable(tooLarge);
    }
  }
  ::close(fd);
  content = std::move(text);
  return ReadStatus::Ok;
}

// ---- Trusted folders ------------------------------------------------------------

int ensureOwnFolder(const std::string& folder, mode_t mode, std::string& why, bool* refused) {
  const std::string path = openableFolder(folder);
  WalkRules rules;
  rules.create = true;
  rules.lastMode = mode;
  rules.refused = refused;
  const int fd = walkDown(path, walkStart(path), rules, why);
  if (fd < 0) {
    // Something other than a folder in the way, as mkdir says it.
    return errno == ENOTDIR ? EEXIST : errno;
  }
  ::close(fd);
  return 0;
}

int ensureOwnFolders(const std::string& trustedParent, const std::string& folder, mode_t mode, std::string& why) {
  const std::string target = openableFolder(folder);
  const std::string parent = trustedParent.empty() ? walkStart(target) : openableFolder(trustedParent);
  if (!isAtOrBelow(target, parent) && parent != "/") {
    why = target + " does not lie below " + parent;
    return EINVAL;
  }
  WalkRules rules;
  rules.create = true;
  rules.createLevels = true;
  rules.levelMode = mode;
  rules.lastMode = mode;
  const int fd = walkDown(target, parent, rules, why);
  if (fd < 0) return errno == ENOTDIR ? EEXIST : errno;
  ::close(fd);
  return 0;
}

namespace {

// Checks every entry below the open folder fd (shown as shown), levels
// without end bounded: 0, or an errno with the reason in why. Closes fd.
int checkHandedTree(int fd, const std::string& shown, int depth, std::string& why) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    why = "cannot read " + shown + ": " + std::strerror(error);
    return error;
  }
  int result = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = shown + "/" + name;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      result = errno;
      why = "cannot look at " + path + ": " + std::strerror(result);
      break;
    }
    if (const std::string problem = untrustedEntry(info); !problem.empty()) {
      why = "refusing " + path + ": " + problem;
      result = EPERM;
      break;
    }
    if (!S_ISDIR(info.st_mode)) continue;
    if (depth >= 64) {
      why = "refusing " + path + ": it lies too deep";
      result = EPERM;
      break;
    }
    const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      result = errno == ENOTDIR ? ELOOP : errno;
      why = "cannot open " + path + ": " + std::strerror(errno);
      break;
    }
    if ((result = checkHandedTree(child, path, depth + 1, why)) != 0) break;
  }
  ::closedir(dir);
  return result;
}

// Closes a descriptor when it goes.
struct Closing {
  int fd;
  ~Closing() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

HandedPath::~HandedPath() { reset(); }

void HandedPath::reset() {
  if (m_source >= 0) ::close(m_source);
  m_source = -1;
  m_path.clear();
  m_copyReason.clear();
  // The innermost first: a folder is empty by the time its turn comes.
  while (!m_made.empty()) m_made.pop_back();
}

void HandedPath::useCopy(const std::string& copy) {
  if (m_source >= 0) ::close(m_source);
  m_source = -1;
  m_path = copy;
}

int HandedPath::open(const std::string& path, const HandedRule& rule, HandedCopy copy, std::string& why) {
  reset();
  const int error = openOnce(path, rule, copy, why);
  if (error != 0) reset();
  return error;
}

int HandedPath::openOnce(const std::string& path, const HandedRule& rule, HandedCopy copy, std::string& why) {
  if (path.empty()) {
    why = "no path given";
    return ENOENT;
  }
  Resolved resolved;
  if (const int error = resolveOwnLinks(path, resolved, why)) return error;
  if (resolved.missing.empty()) return takeExisting(resolved.existing, rule, copy, why);

  const std::string first = joined(resolved.existing, resolved.missing.front());
  if (rule.missing == HandedRule::Missing::Refused) {
    why = "cannot open " + first + ": " + std::strerror(ENOENT);
    return ENOENT;
  }
  int dir = openChain(resolved.existing, true, WalkRules{}, why);
  if (dir < 0) return errno;
  Closing closing{dir};
  // Below a folder that only root or we may write to, no one else can make
  // it: it is handed on as it is, for the program to make or miss.
  struct stat above {};
  if (::fstat(dir, &above) == 0 && (above.st_mode & 022) == 0) {
    m_path = resolved.full();
    return 0;
  }
  // Below a shared one (as /tmp) it is made here: no one else can make it
  // first or swap it afterwards. One that appears meanwhile was made by
  // someone else, and is refused.
  if (rule.missing == HandedRule::Missing::MadeFile && resolved.missing.size() > 1) {
    why = "cannot open " + first + ": " + std::strerror(ENOENT);
    return ENOENT;
  }
  std::string level = resolved.existing;
  for (std::size_t i = 0; i < resolved.missing.size(); ++i) {
    const std::string& name = resolved.missing[i];
    level = joined(level, name);
    const bool file = i + 1 == resolved.missing.size() && rule.missing == HandedRule::Missing::MadeFile;
    const EndingSignalsBlocked blocked;
    const int made = file ? ::openat(closing.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                          : ::mkdirat(closing.fd, name.c_str(), 0755);
    if (made < 0) {
      const int error = errno;
      why = error == EEXIST ? "refusing " + level + ": it was made by someone else meanwhile"
                            : "cannot make " + level + ": " + std::strerror(error);
      return error == EEXIST ? EPERM : error;
    }
    m_made.emplace_back();
    (void)m_made.back().hold(level, file ? TemporaryPath::Kind::EmptyFile : TemporaryPath::Kind::EmptyFolder);
    if (file) {
      ::close(made);
      break;
    }
    const int child = ::openat(closing.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      const int error = errno;
      why = "cannot open " + level + ": " + std::strerror(error);
      return error;
    }
    ::close(closing.fd);
    closing.fd = child;
  }
  m_path = resolved.full();
  return 0;
}

int HandedPath::takeExisting(const std::string& full, const HandedRule& rule, HandedCopy copy, std::string& why) {
  if (full == "/") {
    why = "refusing /: it cannot be handed on";
    return EINVAL;
  }
  const std::size_t slash = full.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : full.substr(0, slash);
  const std::string name = full.substr(slash + 1);
  std::string chainWhy;
  int dir = openChain(parent, true, WalkRules{}, chainWhy);
  const int chainError = dir < 0 ? errno : 0;
  if (dir < 0) {
    // Levels another user may change: only a copy from one opening can be
    // handed on, and only of a file.
    if (!rule.file || copy == HandedCopy::Never || !isRefusal(chainError)) {
      why = chainWhy;
      return chainError;
    }
    dir = openChain(parent, false, WalkRules{}, why);
    if (dir < 0) return errno;
  }
  Closing closing{dir};
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    why = "cannot open " + full + ": " + std::strerror(error);
    return error;
  }
  if (S_ISDIR(info.st_mode)) {
    if (!rule.folder) {
      why = "refusing " + full + ": it is a folder";
      return EISDIR;
    }
    if (chainError != 0) {
      why = chainWhy;
      return chainError;
    }
    if (const std::string problem = untrustedEntry(info); !problem.empty()) {
      why = "refusing " + full + ": " + problem;
      return EPERM;
    }
    // A folder's files are read or written by the program too: every entry
    // below it must be as trusted as the folder.
    const int tree = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tree < 0) {
      const int error = errno == ENOTDIR ? ELOOP : errno;
      why = "cannot open " + full + ": " + std::strerror(errno);
      return error;
    }
    if (const int error = checkHandedTree(tree, full, 0, why)) return error;
    m_path = full;
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "refusing " + full + ": " + (S_ISLNK(info.st_mode) ? "it is a link" : "it is not a regular file");
    return S_ISLNK(info.st_mode) ? ELOOP : EPERM;
  }
  if (!rule.file) {
    why = "refusing " + full + ": it is not a folder";
    return ENOTDIR;
  }
  std::string problem = chainWhy;
  if (problem.empty())
    if (const std::string own = untrustedEntry(info); !own.empty()) problem = "refusing " + full + ": " + own;
  if (problem.empty() && copy != HandedCopy::Always) {
    m_path = full;
    return 0;
  }
  if (copy == HandedCopy::Never) {
    why = problem;
    return EPERM;
  }
  // Opened once, without following a link and without waiting: whatever
  // the name leads to later, the copy holds what this descriptor reads.
  const int source = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) {
    const int error = errno;
    why = error == ELOOP ? "refusing " + full + ": it is a link" : "cannot open " + full + ": " + std::strerror(error);
    return error;
  }
  if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(source);
    why = "refusing " + full + ": it is not a regular file";
    return EPERM;
  }
  m_source = source;
  m_copyReason = problem;
  m_path = full;
  return 0;
}

int checkHandedPath(const std::string& path, bool folder, std::string& resolved, std::string& why) {
  HandedPath handed;
  if (const int error = handed.open(path, folder ? HANDED_FOLDER : HANDED_FILE, HandedCopy::Never, why)) return error;
  resolved = handed.path();
  return 0;
}

int resolveTrustedLinks(const std::string& path, std::string& resolved, std::string& why) {
  Resolved found;
  if (const int error = resolveOwnLinks(path, found, why)) return error;
  resolved = found.full();
  return 0;
}

bool isRefusal(int error) { return error == ELOOP || error == ENOTDIR || error == EPERM || error == EINVAL; }

bool listFolder(int fd, std::vector<std::string>& names) {
  const int listed = ::dup(fd);
  DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
  if (dir == nullptr) {
    const int error = errno;
    if (listed >= 0) ::close(listed);
    errno = error;
    return false;
  }
  ::rewinddir(dir);  // the duplicate shares the offset of earlier listings
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !isLockFileName(name)) names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

int openOwnFolder(const std::string& folder, std::string& why) {
  if (folder.empty()) {
    why = "no folder named";
    return fail(ENOENT);
  }
  const std::string path = openableFolder(folder);
  return walkDown(path, walkStart(path), WalkRules{}, why);
}

int openOwnFolderAt(int parent, const std::string& name, const std::string& shownPath, std::string& why) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    why = "refusing " + shownPath + ": not a folder name";
    return fail(EINVAL);
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == ENOTDIR || error == ELOOP) {
      struct stat info {};
      error = ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
      return refuse(WalkRules{}, why, shownPath, describe(error), error);
    }
    why = "cannot open " + shownPath + ": " + std::strerror(error);
    return fail(error);
  }
  if (checkLevel(fd, shownPath, false, 0755, WalkRules{}, why) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  return fd;
}

}  // namespace Utils
