#include "node/log_manager.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include "logging/incidents.h"
#include "logging/level.h"
#include "logging/manager_wraps.h"

namespace LogManager {

namespace {

// One lock for the functions of every Node thread; it also guards the two
// state variables below. log() runs under the engine's record lock alone
// and takes this one only to change them.
std::mutex& callLock() {
  static std::mutex lock;
  return lock;
}

bool g_initialized = false;
std::string g_errorString;
// The engine's incident count when the module last took in what it
// noted: while it stays so, a call has nothing to look at. Written under
// the call lock, read by log() without it.
std::atomic<std::uint64_t> g_seenIncidents{0};

Gorlog::GorlogManagerWraps& facade() { return Gorlog::GorlogManagerWraps::getInstance(); }

// Inside a catch block: stores the prefix and the text of what was caught.
void keepFailure(const char* prefix) {
  try {
    throw;
  } catch (const std::exception& e) {
    g_errorString = std::string(prefix) + e.what();
  } catch (...) {
    g_errorString = std::string(prefix) + "Unknown Exception";
  }
}

// A problem the engine noted on any of its threads (a logger pattern it
// gave up searching, records lost) becomes the last failure.
void adoptEngineProblem() {
  g_seenIncidents.store(Gorlog::incidentCount(), std::memory_order_relaxed);
  std::string text;
  if (Gorlog::takeProblem(text)) g_errorString = text;
}

// At the end of a call other than log(): records this thread lost are
// told by that call's own answer (flushAll), never by a later log().
void forgetLostOnThisThread() { Gorlog::takeLostOnThisThread(); }

}  // namespace

bool initialize(const std::string& appVersion, const std::string& sessionGuid,
                const std::string& logRootFolder, const std::string& configFolder) {
  const std::lock_guard<std::mutex> lock(callLock());
  if (g_initialized) return true;
  if (logRootFolder.empty()) {
    g_errorString = "Failed to intialize logger, logRootFolder path was empty";
    return false;
  }
  try {
    facade().initialize(appVersion, sessionGuid, logRootFolder, configFolder);
    g_initialized = true;
    adoptEngineProblem();
    forgetLostOnThisThread();
    return true;
  } catch (...) {
    keepFailure("Exception in LogManager.initialize(), Exception - ");
    return false;
  }
}

bool enableLogger(std::string_view name, bool enable) {
  const std::lock_guard<std::mutex> lock(callLock());
  if (!g_initialized) {
    g_errorString = "Please intialize log manager using initialize";
    return false;
  }
  try {
    const bool enabled = facade().enableLogger(name, enable);
    adoptEngineProblem();
    forgetLostOnThisThread();
    if (enabled) return true;
    g_errorString = "Failed to enable logger";
    return false;
  } catch (...) {
    keepFailure("Exception in LogManager.enableLogger(), Exception - ");
    return false;
  }
}

bool log(signed char level, std::string_view message, std::string_view callerMethod,
         std::string_view callerFile, unsigned int callerLine) {
  // A record needs only the engine's record lock, which serialises every
  // record of every thread (the facade takes it); the call lock is taken
  // for the module's state when something was noted.
  std::uint64_t before;
  try {
    before = Gorlog::incidentCount();
    facade().log(static_cast<Gorlog::LogLevel>(static_cast<unsigned char>(level)), message,
                 callerMethod, callerFile, callerLine);
    // Nothing noted anywhere since the module last looked: done.
    if (before == g_seenIncidents.load(std::memory_order_relaxed) &&
        Gorlog::incidentCount() == before) {
      return true;
    }
  } catch (...) {
    const std::lock_guard<std::mutex> lock(callLock());
    forgetLostOnThisThread();
    keepFailure("Exception in LogManager.log(), Exception - ");
    return false;
  }
  const std::lock_guard<std::mutex> lock(callLock());
  adoptEngineProblem();
  // A record that a sink dropped on this thread (no writer thread, a full
  // queue, a failed synchronous write) is no success.
  const Gorlog::LostRecords lost = Gorlog::takeLostOnThisThread();
  if (lost.count == 0) return true;
  g_errorString = Gorlog::lostRecordsText(lost);
  return false;
}

bool flushAll() {
  const std::lock_guard<std::mutex> lock(callLock());
  try {
    const bool flushed = facade().flushAll();
    adoptEngineProblem();
    forgetLostOnThisThread();
    return flushed;
  } catch (...) {
    keepFailure("Exception in LogManager.flushAll(), Exception - ");
    return false;
  }
}

void exit() {
  const std::lock_guard<std::mutex> lock(callLock());
  try {
    facade().applicationExit();
    g_initialized = false;
    adoptEngineProblem();
    forgetLostOnThisThread();
  } catch (...) {
    keepFailure("Exception in LogManager.exit(), Exception - ");
  }
}

std::string getLastError() {
  const std::lock_guard<std::mutex> lock(callLock());
  adoptEngineProblem();
  return g_errorString;
}

}  // namespace LogManager
