#include "logging/manager_wraps.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "logging/constants.h"
#include "logging/manager.h"
#include "logging/routing_scope.h"
#include "logging/recursive_lock.h"
#include "system/guid.h"
#include "system/path.h"
#include "system/time/span.h"

namespace Gorlog {

Rc::Pointer<Gorlogger> theLogger;

namespace {
// theLogger's logger, read by log() without the record lock to fill its
// record before taking it. A logger replaced as current is retired, not
// released: a routing that read it stays safe until it ends.
std::atomic<Gorlogger*> g_current{nullptr};

// The engine's text of a std::string: up to its first NUL character.
std::string_view engineView(std::string_view text) {
  return text.substr(0, ::strnlen(text.data(), text.size()));
}
BasicString<Utf8> engineText(std::string_view text) { return BasicString<Utf8>(engineView(text)); }

GorlogLevel engineLevel(LogLevel level) { return static_cast<GorlogLevel>(level); }
}  // namespace

GorlogManagerWraps& GorlogManagerWraps::getInstance() {
  static GorlogManagerWraps instance;
  return instance;
}

void GorlogManagerWraps::initialize(const std::string& appVersion, const std::string& sessionGuid,
                                    const std::string& logRootFolder,
                                    const std::string& configFolder) {
  const System::Path configPath(engineText(configFolder));
  const System::Path rootPath(engineText(logRootFolder));
  const System::Guid session = System::Guid::fromString(engineText(sessionGuid));
  GorlogManager::getInstance().initialize(engineText(appVersion), session, rootPath, configPath,
                                          Rc::Pointer<GorlogConfig>());
}

bool GorlogManagerWraps::enableLogger(std::string_view name, bool enable) {
  Rc::Pointer<Gorlogger> found = GorlogManager::getInstance().getLogger(engineText(name), enable);
  Rc::Pointer<Gorlogger> previous;  // retired after the lock
  {
    // log() reads the current logger without the lock (g_current) and
    // again under it.
    std::lock_guard<RecordLock> hold(g_recordLock);
    previous = std::move(theLogger);
    theLogger = found;
    g_current.store(found.get(), std::memory_order_release);
  }
  if (previous && previous != found) {
    retireAfterRoutings(std::move(previous));
    // Each switch retires one: what no routing reaches any more is freed
    // now and then.
    static std::atomic<unsigned> switches{0};
    if (switches.fetch_add(1, std::memory_order_relaxed) % 64 == 63) reclaimRetired();
  }
  return static_cast<bool>(found);
}

void GorlogManagerWraps::log(LogLevel level, std::string_view message,
                             std::string_view callerMethod, std::string_view callerFile,
                             unsigned int callerLine) {
  // The record's sinks that would have to wait take it when the scope
  // ends, after the lock is released.
  RoutingScope scope;
  const GorlogLevel engine = engineLevel(level);
  // A call that meets a change of the current logger here goes to the one
  // it saw, or to the one current once it holds the lock (below).
  Gorlogger* const seen = g_current.load(std::memory_order_acquire);
  if (seen == nullptr || !seen->wantsLevel(engine)) return;
  // Everything before the hand-off is done without the lock: the texts
  // are copied into the thread's record, and only its numbering and
  // routing wait for other threads.
  Gorlogger::TextRecord record(engine, message, callerMethod, callerFile,
                               static_cast<unsigned long long>(callerLine), scope);
  // While other threads log too, the rule tests are asked here, and the
  // record is routed beside theirs without the lock when that changes
  // nothing the lock guards; alone, all of it is done under the lock.
  if (scope.contended()) {
    seen->prematch(record, scope);
    if (scope.outermost()) {
      bool routed = false;
      {
        // Ended before the lock is taken below: its taker waits for it.
        SharedRouting shared(scope);
        routed = shared && g_current.load(std::memory_order_relaxed) == seen &&
                 seen->routeShared(record, scope);
      }
      // It began because the lock was free: counted so, or a thread left
      // alone would stay counted contended for ever.
      if (routed) {
        scope.noteRoutedBeside();
        return;
      }
    }
  }
  scope.noteLockTaking(g_recordLock.lockFirst());
  std::lock_guard<RecordLock> hold(g_recordLock, std::adopt_lock);
  scope.copyAfterLock = scope.contended();
  // The logger current now takes it.
  Gorlogger* const current = theLogger.get();
  if (current == nullptr || (current != seen && !current->wantsLevel(engine))) return;
  current->logTextRecord(record, scope);
}

bool GorlogManagerWraps::flushAll() {
  // Never without limit: a sink that cannot write within the limit makes
  // the answer false and is named by the problem text.
  return GorlogManager::getInstance().flushAll(LOG_FLUSH_TIMEOUT);
}

void GorlogManagerWraps::applicationExit() { GorlogManager::getInstance().applicationExit(); }

bool GorlogManagerWraps::isEnabled(LogLevel level) {
  // Read like log() reads it: a logger replaced meanwhile on another
  // thread is retired, and stays until this call ends.
  RoutingScope scope;
  Gorlogger* const current = g_current.load(std::memory_order_acquire);
  return current != nullptr && current->isEnabled(engineLevel(level));
}

std::string GorlogManagerWraps::getName() { return std::string(); }

void GorlogManagerWraps::setName(const std::string& name) {
  const BasicString<Utf8> text = engineText(name);
  // theLogger changes under the record lock (enableLogger).
  std::lock_guard<RecordLock> hold(g_recordLock);
  if (theLogger) theLogger->setName(text);
}

void GorlogManagerWraps::addLogger() {
  Rc::Pointer<Gorlogger> current;
  {
    // theLogger changes under the record lock; the manager's own lock is
    // taken before it, so it is let go of first.
    std::lock_guard<RecordLock> hold(g_recordLock);
    current = theLogger;
  }
  if (current) GorlogManager::getInstance().addLogger(current);
}

void GorlogManagerWraps::registerLogLevel(unsigned char level, const std::string& name) {
  GorlogManager::getInstance().registerLogLevel(level, engineText(name));
}

void GorlogManagerWraps::registerLogLevel(LogLevel level, const std::string& name) {
  GorlogManager::getInstance().registerLogLevel(engineLevel(level), engineText(name));
}

std::string GorlogManagerWraps::logLevelName(LogLevel level) {
  return std::string(GorlogManager::getInstance().logLevelName(engineLevel(level)));
}

}  // namespace Gorlog
