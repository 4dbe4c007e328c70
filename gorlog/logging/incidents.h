#pragma once
// What the engine met where no caller could be told at once: records that
// never reached their destination, and problems such as a logger pattern
// too costly to search. The Node module hands both to getLastError.
//
//   noteLostRecords(3, "could not write log file: No space left on device");
//   LostRecords lost = takeLostRecords();   // {3, "could not write ..."}, then forgotten
//   lostRecordsText(lost)   // "3 log records were lost: could not write ..."
//
// Safe from any thread, and usable until the process ends (the exit hook
// included): the state is never destroyed.

#include <cstdint>
#include <string>

namespace Gorlog {

struct LostRecords {
  std::uint64_t count = 0;
  // The distinct reasons, "; " between them (the first few only).
  std::string reasons;
};

// Counts records that were lost, for the process and for the calling thread.
void noteLostRecords(std::uint64_t count, const std::string& reason);
// What was noted since the last call, then forgotten.
LostRecords takeLostRecords();
// Every record noted lost on the calling thread so far, with the last
// reason: a caller compares the count before and after its call.
LostRecords lostOnThisThread();
// The count alone, as cheap as a read.
std::uint64_t lostCountOnThisThread();
// The records noted lost on the calling thread since the last call, with
// the last reason; the count then starts again.
LostRecords takeLostOnThisThread();
// Grows with every loss and every problem noted, on any thread: a caller
// that reads the same value before and after its call knows that nothing
// was noted meanwhile, without looking further. A plain atomic read.
std::uint64_t incidentCount();
// "<count> log record(s) were lost: <reasons>".
std::string lostRecordsText(const LostRecords& lost);

// Keeps a problem text; the newest one wins.
void noteProblem(const std::string& text);
// The problem text noted since the last call, if any, then forgotten.
bool takeProblem(std::string& text);

}  // namespace Gorlog
