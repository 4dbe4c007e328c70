#pragma once
// Clean-up of a log folder. Only the engine's own files are touched: regular
// files (never links) whose names isEngineLogFileName accepts, and only
// when no process writes them: a sink holds its open file with a shared
// flock(), and a file is deleted only under an exclusive one.
//
//   for (const FoundLogFile& f : sweepLogFolder(folderFd, {"log", "binlog"},
//                                               Span::fromDays(7), DateTime::now()))
//     archive.push(f);   // the younger ones
//
// A sink's first clean-up lists a folder that may hold thousands of files,
// so it runs as a sweep on the background clean-up thread, never on a
// caller or a sink's writer:
//
//   std::shared_ptr<FolderSweep> sweep = startFolderSweep(folderFd, {"log", "binlog"},
//                                                         Span::fromDays(7), 100, "/var/log/app");
//   ...
//   if (sweep->done()) for (const FoundLogFile& f : sweep->take()) archive.push(f);

#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/time/date_time.h"
#include "system/time/span.h"

namespace Gorlog {

struct FoundLogFile {
  std::string name;                 // in the folder
  System::Time::DateTime modified;  // UTC
};

// Lists the folder dirFd (any descriptor of it, O_PATH too) once: every
// engine log file of the process's user with one of the extensions that
// was modified more than maxAge before now is deleted (unless a sink of
// any process has it open), the others are returned in directory order.
// Files of other users are neither deleted nor returned: in a shared
// folder they could otherwise push the user's own files out of the count.
// An unreadable folder gives nothing; entries that vanish or cannot be
// deleted are skipped.
std::vector<FoundLogFile> sweepLogFolder(int dirFd, const std::vector<std::string>& extensions,
                                         const System::Time::Span& maxAge,
                                         const System::Time::DateTime& now);

// A first clean-up under way on the background clean-up thread.
class FolderSweep {
 public:
  // Whether the sweep has ended; take() then gives what it kept.
  bool done() const { return m_done.load(std::memory_order_acquire); }
  // Once done: the files the sweep kept (counted against the limit),
  // oldest first; empty before and after the first call.
  std::vector<FoundLogFile> take();

 private:
  friend struct SweepTask;  // log_cleanup.cpp
  std::vector<FoundLogFile> m_kept;
  std::atomic<bool> m_done{false};
};

// Hands the first clean-up of the folder dirFd (a copy of the descriptor is
// taken) to the background clean-up thread: sweepLogFolder as of now, then
// the count limit over what it kept: while more than countLimit files are
// kept, the oldest leaves the count and is deleted, unless folderText +
// "/" + its name holds "_START" (a run's first file stays on disk). Files
// modified in the last two seconds before the sweep are neither deleted
// nor counted: among them may be the file the sink opens meanwhile. A
// folder that cannot be listed gives a sweep that ends with nothing.
std::shared_ptr<FolderSweep> startFolderSweep(int dirFd, std::vector<std::string> extensions,
                                              const System::Time::Span& maxAge,
                                              std::uint64_t countLimit, std::string folderText);

// Waits until every sweep handed over so far has ended (a test's or a
// benchmark's seam; the engine itself never waits for one).
void waitForFolderSweeps();
// A test's seam: while held, the clean-up thread starts no sweep.
void holdFolderSweeps(bool hold);

// Deletes name in the folder dirFd when it is a regular file of the
// process's user that no sink of any process has open; false when it is
// missing, open, anything else (a link stays, and so does its target) or
// resists.
bool deleteLogFile(int dirFd, const std::string& name);

// The files that sinks of this process have open, by device and inode.
struct OpenLogFile {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  auto operator<=>(const OpenLogFile&) const = default;
};
// Adds the file; false when a sink has it open already.
bool registerOpenLogFile(const OpenLogFile& file);
void unregisterOpenLogFile(const OpenLogFile& file);

}  // namespace Gorlog
