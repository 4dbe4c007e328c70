#include "logging/incidents.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Gorlog {

namespace {

// Distinct reasons kept per summary; later ones are only counted.
constexpr std::size_t MAXIMUM_REASONS = 4;

struct State {
  std::mutex mutex;
  std::uint64_t lostCount = 0;
  std::vector<std::string> reasons;
  std::string problem;
  // Set under the mutex; read without it first, so that a caller asking
  // after every record takes no lock while nothing happened.
  std::atomic<bool> hasProblem{false};
};

// Made on first use and never destroyed: writer threads and the exit hook
// may note losses while the process's statics are being destroyed.
State& state() {
  static State* const instance = new State;
  return *instance;
}

// Trivially constructed and destroyed: usable until the process ends.
std::atomic<std::uint64_t> g_incidents{0};

// Kept trivially destructible: the main thread's thread-local objects are
// destroyed before the exit hook runs, and that hook may still lose records.
constexpr std::size_t REASON_ROOM = 256;
thread_local std::uint64_t t_lostCount = 0;
thread_local std::uint64_t t_takenCount = 0;
thread_local char t_lostReason[REASON_ROOM] = {};

}  // namespace

void noteLostRecords(std::uint64_t count, const std::string& reason) {
  if (count == 0) return;
  t_lostCount += count;
  const std::size_t kept = std::min(reason.size(), REASON_ROOM - 1);
  reason.copy(t_lostReason, kept);
  t_lostReason[kept] = '\0';
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  g_incidents.fetch_add(1);
  s.lostCount += count;
  if (s.reasons.size() < MAXIMUM_REASONS &&
      std::find(s.reasons.begin(), s.reasons.end(), reason) == s.reasons.end()) {
    s.reasons.push_back(reason);
  }
}

LostRecords takeLostRecords() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  LostRecords taken;
  taken.count = s.lostCount;
  for (const std::string& reason : s.reasons) {
    if (!taken.reasons.empty()) taken.reasons += "; ";
    taken.reasons += reason;
  }
  s.lostCount = 0;
  s.reasons.clear();
  return taken;
}

std::uint64_t lostCountOnThisThread() { return t_lostCount; }

LostRecords lostOnThisThread() {
  LostRecords lost;
  lost.count = t_lostCount;
  lost.reasons = t_lostReason;
  return lost;
}

LostRecords takeLostOnThisThread() {
  LostRecords lost;
  lost.count = t_lostCount - t_takenCount;
  t_takenCount = t_lostCount;
  if (lost.count != 0) lost.reasons = t_lostReason;
  return lost;
}

std::uint64_t incidentCount() { return g_incidents.load(std::memory_order_acquire); }

std::string lostRecordsText(const LostRecords& lost) {
  std::string text = std::to_string(lost.count);
  text += lost.count == 1 ? " log record was lost" : " log records were lost";
  if (!lost.reasons.empty()) text += ": " + lost.reasons;
  return text;
}

void noteProblem(const std::string& text) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.problem = text;
  s.hasProblem.store(true);
  g_incidents.fetch_add(1);
}

bool takeProblem(std::string& text) {
  State& s = state();
  if (!s.hasProblem.load()) return false;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.hasProblem.load()) return false;
  text = std::move(s.problem);
  s.problem.clear();
  s.hasProblem.store(false);
  return true;
}

}  // namespace Gorlog
