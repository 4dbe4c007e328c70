#pragma once
// Clean-up of a log folder. Only the engine's own files are touched: regular
// files (never links) whose names isEngineLogFileName accepts, and only
// when no process writes them: a sink holds its open file with a shared
// flock(), and a file is deleted only under an exclusive one.
//
//   for (const FoundLogFile& f : sweepLogFolder(folderFd, {"log", "binlog"},
//                                               Span::fromDays(7), DateTime::now()))
//     archive.push(f);   // the younger ones

#include <compare>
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
