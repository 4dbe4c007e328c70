// State files: how vorpak-cli writes, reads and removes the small files that
// hold its state (catalog, tokens, lock, proxy, chipset, telemetry), and which
// folders it trusts.
//
//   // Replace a file: readers see the old contents or the new, never a part.
//   const char* step = nullptr;
//   if (int error = Utils::replaceFile(path, path + ".temp", text, 0644, step))
//     log(std::string("Cannot ") + step + " " + path + ": " + std::strerror(error));
//
//   // Several files as one state: hold the folder's lock across the writes.
//   Utils::FolderLock lock(folder);
//   if (!lock) return fail(lock.error());
//   replaceFile(folder + "a", ...); replaceFile(folder + "b", ...);
//
//   // Read a file: never through a link, never a FIFO or device, capped.
//   std::string text, why;
//   switch (Utils::readStateFile(path, text, &why)) { ... }
//
//   // A folder of ours: made when missing, narrowed when too open, refused
//   // when it is a link or belongs to someone else.
//   if (Utils::ensureOwnFolder(folder, 0700, why) != 0) refuse(why);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/temporary_paths.h"

namespace Utils {

// A state file larger than this is not one of ours: it reads as unreadable.
constexpr std::size_t STATE_FILE_MAX_BYTES = 64u * 1024 * 1024;

// The name of the lock file in a folder of ours: hidden, and like no state
// file the program keeps. Clean-ups of our folders leave it alone.
constexpr const char* LOCK_FILE_NAME = ".vorpak-cli.lock";
bool isLockFileName(const std::string& name);

// Takes the exclusive flock of fd (a lock file of ours). When another
// process holds it for more than a moment (a second), says so once on
// standard error, naming what (not who), and waits at most the wait limit
// (5 minutes), then says that it gave up.
// Returns 0, or the errno (EWOULDBLOCK: still taken at the limit).
int lockBounded(int fd, const std::string& what);

// The exclusive lock of a state folder, held while the object lives: a flock
// on the folder's lock file (LOCK_FILE_NAME, mode 0600, this user's, opened
// without following a link), never on the folder itself or on any file that
// another user may open. The folder is reached by the walk below. A folder
// outside our roots (one the user named) gets no lock. A wait is bounded
// (lockBounded). Locks of one folder nest within
// a process: an inner holder shares the outer one's lock, so a function that
// writes one file can run inside a caller that writes several as one state.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  // The same, the folder and the missing levels between it and its root made
  // with makeMode on the walk that checks them (as ensureOwnFolders).
  FolderLock(const std::string& folder, mode_t makeMode);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  explicit operator bool() const { return m_fd >= 0; }
  int error() const { return m_error; }  // errno of the failed open or flock
  const std::string& why() const { return m_why; }  // what failed, when it is known
  int fd() const { return m_fd; }        // the folder, for the *at calls

 private:
  FolderLock(const std::string& folder, mode_t makeMode, bool make);
  int m_fd = -1;
  int m_error = 0;
  std::string m_why;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
};

// Writes content to tempPath (a stale file or link under that name is removed
// first; the new one is created exclusively and never through a link) with
// the given mode, checks every write, syncs, and renames it over target, all
// under the folder's FolderLock; then syncs the folder. Both paths must lie in
// one folder. The target is never removed first: on any failure it stays as
// it was and the temporary file is removed. Returns 0, or the errno of the
// failing step, whose name ("lock", "remove", "open", "write", "sync",
// "rename") is left in step. Once the rename is done the change counts as
// made: a failed sync of the folder afterwards is not reported.
int replaceFile(const std::string& target, const std::string& tempPath, const std::string& content, mode_t mode,
                const char*& step);
// As above; beforeRename runs once the temporary file is complete and synced.
// A non-zero answer stops there: it is returned (step "check") and the
// temporary file stays for the caller to look at.
int replaceFile(const std::string& target, const std::string& tempPath, const std::string& content, mode_t mode,
                const char*& step, const std::function<int()>& beforeRename);

// Removes a state file (never what a link points to) under the folder's
// FolderLock. Returns 0 when the file is gone, also when there was none, else
// the errno.
int removeStateFile(const std::string& path);

// Removes the entries of folder that select picks (files, links and empty
// folders; never what a link points to) under the folder's FolderLock; report
// hears each name with 0 or the errno of its removal. Returns the number of
// failed removals, or -1 with errno set when the folder cannot be opened.
int removeFolderEntries(const std::string& folder, const std::function<bool(const std::string& name)>& select,
                        const std::function<void(const std::string& name, int error)>& report);

enum class ReadStatus {
  Ok,
  Missing,     // no such file
  Unreadable,  // a link, folder, FIFO, device, a file above the cap, or an I/O error; why says which
};

// Reads a whole state file: opened without following a link and without
// blocking, read only when it is a regular file of at most maxBytes.
ReadStatus readStateFile(const std::string& path, std::string& content, std::string* why = nullptr,
                         std::size_t maxBytes = STATE_FILE_MAX_BYTES);

// Folders of ours. Every folder this layer opens is reached by a walk from
// its root: below "/var/lib/tarv", "/var/tmp/tarv" and the data home every
// level from the root down, below the temporary-files folder every level
// under it, elsewhere the last level. Each level is opened with
// openat(O_NOFOLLOW|O_DIRECTORY) below the one before; a link, something
// that is no folder, or a folder of another user (or root's, open to others,
// when we are not root) is refused; a folder of ours that others
// may write to is narrowed. The levels from "/" down to where the walk
// starts (the root's parent, or the temporary-files folder itself) must be
// trusted: root's or this user's and writable by no one else, or sticky;
// otherwise the walk is refused, naming the level. FolderLock, replaceFile,
// removeStateFile, removeFolderEntries and readStateFile all walk so.

// Makes sure folder is one of ours: made (one level, with mode) when missing,
// every level checked as above, and group or world permissions of the folder
// beyond mode taken away. Returns 0, or an
// errno with the reason in why (refused set true when a level was refused).
int ensureOwnFolder(const std::string& folder, mode_t mode, std::string& why, bool* refused = nullptr);

// As ensureOwnFolder, walking from trustedParent (which must exist; empty:
// the folder's own root as above), every level below it made with mode.
int ensureOwnFolders(const std::string& trustedParent, const std::string& folder, mode_t mode, std::string& why);

// Opens a folder of ours by the walk (nothing made): its descriptor
// (O_RDONLY|O_DIRECTORY, the caller closes it), or -1 with errno set and the
// reason in why.
int openOwnFolder(const std::string& folder, std::string& why);

// What a path handed to another program (the installer tool runs as root)
// may be, and what is done when it is not there yet.
struct HandedRule {
  enum class Missing {
    Refused,     // it must exist
    MadeFile,    // an empty file is made where others could make it (the folder above must exist)
    MadeFolder,  // the missing folders are made where others could make them
  };
  bool file;       // an existing regular file is taken
  bool folder;     // an existing folder is taken, trusted whole
  Missing missing;
};
inline constexpr HandedRule HANDED_FILE{true, false, HandedRule::Missing::Refused};
inline constexpr HandedRule HANDED_FOLDER{false, true, HandedRule::Missing::Refused};
inline constexpr HandedRule HANDED_FILE_OR_FOLDER{true, true, HandedRule::Missing::Refused};
inline constexpr HandedRule HANDED_OUTPUT_FOLDER{false, true, HandedRule::Missing::MadeFolder};

// When an existing file is opened for a copy of ours instead of handed on.
enum class HandedCopy {
  Never,          // a file another user could change is refused
  WhenUntrusted,  // it is opened for a copy
  Always,         // every file is opened for a copy
};

// The one gate for every path a run hands to another program or lets it
// write into on its behalf (packages, configuration files, output folders,
// files to verify, bundles, offline folders, recorded install locations),
// so that no other user can swap or create it between this check and the
// program's open:
// - The path is resolved level by level; a link on the way is followed only
//   when it is root's or ours (another user's is refused).
// - An existing file lies in a trusted chain (every level from "/" down
//   root's or ours and writable by no one else, or sticky; the file root's
//   or ours and writable by no one else) and is handed on as resolved, or
//   it is opened once for a copy (source()), or refused; a FIFO, device or
//   socket is always refused.
// - An existing folder is trusted whole (the chain, the folder and every
//   entry below it: regular files and folders only) or refused.
// - A path that does not exist yet lies below a trusted folder, or is
//   refused. Below one that only root or we may write to, no one else can
//   make it: it is handed on as it is. Below a shared one (sticky, as /tmp)
//   it is made here (O_CREAT|O_EXCL|O_NOFOLLOW, mkdir), and what is made
//   goes again with this object while it is still empty (also at an ending
//   signal); one that someone else makes meanwhile is refused.
// A refusal is one line in why, naming the level.
class HandedPath {
 public:
  HandedPath() = default;
  ~HandedPath();
  HandedPath(const HandedPath&) = delete;
  HandedPath& operator=(const HandedPath&) = delete;

  // 0, or an errno with the reason in why.
  int open(const std::string& path, const HandedRule& rule, HandedCopy copy, std::string& why);
  // The path to hand on: resolved, the one made, or the copy (useCopy).
  const std::string& path() const { return m_path; }
  // The one opening of a file to copy (-1: none); it stays open with this
  // object. copyReason says why it is copied ("" for HandedCopy::Always on
  // a trusted file).
  int source() const { return m_source; }
  const std::string& copyReason() const { return m_copyReason; }
  // From now on the copy is what is handed on.
  void useCopy(const std::string& copy);
  bool made() const { return !m_made.empty(); }

 private:
  int openOnce(const std::string& path, const HandedRule& rule, HandedCopy copy, std::string& why);
  int takeExisting(const std::string& full, const HandedRule& rule, HandedCopy copy, std::string& why);
  void reset();

  std::string m_path;
  int m_source = -1;
  std::string m_copyReason;
  std::vector<TemporaryPath> m_made;
};

// The gate without copies (folder: a folder, else a file): 0 with resolved
// set to the path to hand on, or an errno with the reason in why.
int checkHandedPath(const std::string& path, bool folder, std::string& resolved, std::string& why);

// The path (a relative one against the working folder) spelled without
// links, as the gate resolves it: a link on the way is followed only when it
// is root's or ours. 0 with resolved set (levels that do not exist yet kept
// as named), or an errno with the reason in why (EPERM: a link of another
// user, named).
int resolveTrustedLinks(const std::string& path, std::string& resolved, std::string& why);

// Whether an errno of the walk means a level was refused (a link, no folder,
// another user's, a ".." step), not merely missing or unreadable.
bool isRefusal(int error);

// The entry names of an open folder ("." and ".." and the lock file left out), read through a
// duplicate of fd from its start; false with errno set when it cannot be
// listed.
bool listFolder(int fd, std::vector<std::string>& names);

// One more level of such a walk: the folder name below the open folder
// parent, checked as above; shownPath names it in why and in the log.
int openOwnFolderAt(int parent, const std::string& name, const std::string& shownPath, std::string& why);

// The folder part of a path ("" for a bare name), without trailing slashes.
std::string folderOf(const std::string& path);

namespace StateFilePrivate {

// Fault injection for tests: before each system call of this layer the hook
// is asked with the call's name ("flock", "unlink", "open", "write", "fsync",
// "rename", "read") and the path it works on; a non-zero answer fails the
// call with that errno. An empty hook restores the real calls.
using FaultHook = std::function<int(const char* call, const std::string& path)>;
void setFaultHookForTesting(FaultHook hook);

// The longest wait for a lock that another process holds.
void setLockWaitForTesting(std::chrono::milliseconds limit);

}  // namespace StateFilePrivate

}  // namespace Utils
