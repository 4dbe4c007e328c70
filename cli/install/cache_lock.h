// The package cache lock: one exclusive flock on the lock file of the
// installer cache folder (TMPDIR, else /tmp, + "/ZELCache/" +
// Utils::LOCK_FILE_NAME, mode 0600), held by every command while it
// downloads into, installs from or removes from the cache, so that no run
// pulls a package from under another one.
//
//   PackageCache::CacheLock lock;   // waits (bounded, said on stderr)
//   if (!lock) return 1;            // why was printed
//   download(path); install(path); remove(path);
//
// A wait for the user never happens under it: a road that asks the user
// something first takes its package out of the cache (claimPackage) and lets
// go of the lock.
#pragma once

#include <chrono>
#include <string>

#include "common/temporary_paths.h"

namespace PackageCache {

// The folder the lock is taken on.
std::string cacheFolder();

class CacheLock {
 public:
  // Takes the lock (made when missing). When another process holds it, says
  // so once on standard error and waits up to the wait limit; then gives up
  // with an error on standard error. Locks of one process nest: an inner holder
  // shares the outer one's lock.
  CacheLock();
  ~CacheLock();
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  explicit operator bool() const { return m_held; }
  // Lets go before the object goes (a no-op when not held).
  void release();

 private:
  bool m_held = false;
};

// A package of the cache taken out of it for a road that waits for the user:
// made under the cache lock, it is a link of the package in a folder of this
// run's own next to the cache, then the cache's entry goes. The folder goes
// with the object; one left by a run that was killed goes with the next
// taking of the cache lock once no tool that run started still uses it.
//
// The same folder holds a private copy of a package file the user named
// where another user could change it (copyOf): the tool reads the copy,
// which nobody else can touch, never the original.
class ClaimedPackage {
 public:
  ClaimedPackage() = default;
  ~ClaimedPackage();
  ClaimedPackage(const ClaimedPackage&) = delete;
  ClaimedPackage& operator=(const ClaimedPackage&) = delete;
  // Takes cachedPath over (the caller holds the cache lock): false (printed)
  // when it cannot.
  bool claim(const std::string& cachedPath);
  // Copies the file, opened once through the gate (Utils::HandedPath: no
  // link of another user on the way, no link at its name, no FIFO or
  // device), into a claim folder of this run (mode 0600, this user's):
  // false (printed) when it cannot, with nothing left behind.
  bool copyOf(const std::string& givenPath);
  // The same from an open descriptor of a regular file (the gate's one
  // opening; read from its start, up to the size it has now); givenPath
  // names it in messages and gives the copy its name.
  bool copyFrom(int source, const std::string& givenPath);
  const std::string& path() const { return m_path; }

 private:
  // Makes the claim folder of this run and takes its lock; false (printed,
  // naming what) when it cannot.
  bool makeFolder(const std::string& what);
  // Removed with the object, and by an ending signal (SIGTERM, SIGINT,
  // SIGHUP, SIGQUIT) before the program ends.
  Utils::TemporaryPath m_folder;
  Utils::TemporaryPath m_lock;
  Utils::TemporaryPath m_file;
  std::string m_path;
  int m_fd = -1;  // the claim's lock file, locked while this run or its tool uses it
};

namespace Private {
// Test seam: the longest wait for another run's lock (default 5 minutes).
void setWaitLimitForTesting(std::chrono::milliseconds limit);
std::chrono::milliseconds waitLimit();
}  // namespace Private

}  // namespace PackageCache
