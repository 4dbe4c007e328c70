// The logging manager's operations: initialisation, loggers, rules and file
// loggers, level names, flushing and the shutdown at application exit.

#include <cstdlib>
#include <mutex>
#include <string>

#include "lang/atom/atom.h"
#include "logging/constants.h"
#include "logging/incidents.h"
#include "logging/manager.h"
#include "logging/routing_scope.h"
#include "logging/sink.h"

namespace Gorlog {

using System::Threading::Thread;
using System::Time::Span;

namespace {

// Runs when the process ends (returning from main, or exit()), before the
// manager and the statics it uses are destroyed: a program that never
// called applicationExit still gets what it logged into its files, and no
// engine thread outlives it.
void exitAtProcessEnd() {
  try {
    GorlogManager::getInstance().applicationExit();
  } catch (...) {
  }
}

std::once_flag g_exitHookOnce;

}  // namespace

GorlogManager::~GorlogManager() {
  // Only reached when the end-of-process exit did not run; the work item
  // must outlive its thread.
  try {
    stopReloadThread();
  } catch (...) {
  }
}

void GorlogManager::stopReloadThread() {
  const Mem::SharedPointer<Thread> thread = reloadThread;
  if (thread) {
    thread->stop();
    thread->waitForStop(Span::null());
  }
  reloadThread = Mem::SharedPointer<Thread>();
  reloadWork = Mem::SharedPointer<ReloadWork>();
}

void GorlogManager::initialize(const BasicString<Utf8>& version, const System::Guid& session,
                               const System::Path& rootFolder, const System::Path& configPath,
                               const Rc::Pointer<GorlogConfig>& initial) {
  {
    // Records read the identity and folders under the record lock.
    std::lock_guard<RecordLock> hold(g_recordLock);
    appVersion = version;
    sessionId = session;
    logRootFolder = rootFolder;
    configFolder = configPath;
  }
  {
    std::lock_guard<System::Threading::Mutex> lock(mutex);
    initialConfiguration = initial;
  }
  {
    // Loggers read the router under the record lock; the old one may still
    // be in use by routings that have let go of it.
    const Rc::Pointer<GorlogRouter> made(Rc::Heap<GorlogRouter>::create());
    Rc::Pointer<GorlogRouter> replaced;
    {
      std::lock_guard<RecordLock> hold(g_recordLock);
      replaced = router.take();
      router = made;
    }
    if (replaced) retireAfterRoutings(std::move(replaced));
  }
  if (!configReload()) applyConfiguration(fallbackConfiguration(), true);
  if (!reloadWork) reloadWork = new ReloadWork;
  if (!reloadThread) {
    reloadThread = new Thread(reloadWork.get());
    reloadThread->start();
  }
  // Registered after the manager exists, so it runs before the manager is
  // destroyed.
  std::call_once(g_exitHookOnce, [] { std::atexit(&exitAtProcessEnd); });
  reclaimRetired();
}

Rc::Pointer<Gorlogger> GorlogManager::getLogger(const BasicString<Utf8>& name, bool create) {
  std::lock_guard<System::Threading::Mutex> lock(mutex);
  const auto found = loggers.find(name);
  if (found != loggers.end()) return found->second;
  if (!create) return Rc::Pointer<Gorlogger>();
  Rc::Pointer<Gorlogger> logger(Rc::Heap<Gorlogger>::create(name));
  loggers.emplace(name, logger);
  if (configuration) {
    const std::vector<Rc::Pointer<GorlogRule>> rules = configuration->getRules();
    logger->setRules(rulesFor(rules, name), configuration, rules.size(), name);
  }
  return logger;
}

void GorlogManager::addLogger(const Rc::Pointer<Gorlogger>& logger) {
  std::lock_guard<System::Threading::Mutex> lock(mutex);
  const BasicString<Utf8> base = logger->getName();
  BasicString<Utf8> candidate = base;
  for (long long n = 2; loggers.count(candidate) != 0; ++n) {
    candidate = base + " " + BasicString<Utf8>(std::to_string(n));
  }
  logger->setName(candidate);
  loggers.emplace(candidate, logger);
  if (configuration) {
    const std::vector<Rc::Pointer<GorlogRule>> rules = configuration->getRules();
    logger->setRules(rulesFor(rules, candidate), configuration, rules.size(), candidate);
  }
}

Rc::Pointer<Gorlogger> GorlogManager::getFileLogger(const BasicString<Utf8>& name,
                                                     GorlogFormat format,
                                                     const Rc::Pointer<GorlogLayout>& layout,
                                                     bool appendExistingLog,
                                                     DateRotationMode dateRotation,
                                                     int sizeRotationKB, bool zipArchiveLogs) {
  const Rc::Pointer<Gorlogger> logger = getLogger(name, true);
  Rc::Pointer<GorlogConfig> config = currentConfiguration();
  if (config && config->persistent) return logger;
  if (!config) config = Rc::Heap<GorlogConfig>::create();
  const Rc::Pointer<GorlogSink> sink(Rc::Heap<FileSink>::create(
      format, layout, dateRotation, sizeRotationKB, zipArchiveLogs, true, appendExistingLog,
      BasicString<Utf8>(), BasicString<Utf8>()));
  config->addRule(
      Rc::Heap<GorlogRule>::create(name, sink, "", "", "", Pass, false, true, NoType), true);
  applyConfiguration(config, false);
  return logger;
}

bool GorlogManager::addRule(const BasicString<Utf8>& loggerName, std::vector<GorlogLevel>& levels,
                            std::vector<LayoutField>& layoutFields, GorlogFormat format,
                            bool appendExistingLog, DateRotationMode dateRotation,
                            int sizeRotationKB, bool zipArchiveLogs,
                            const BasicString<Utf8>& subFolder, const BasicString<Utf8>& prefix,
                            int maxDataBytes) {
  Rc::Pointer<GorlogConfig> config = currentConfiguration();
  if (config && config->persistent) return false;
  if (!config) config = Rc::Heap<GorlogConfig>::create();
  const Rc::Pointer<GorlogLayout> layout(
      layoutFields.empty()
          ? Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, maxDataBytes)
          : Rc::Heap<GorlogLayout>::create(layoutFields, maxDataBytes));
  const Rc::Pointer<GorlogSink> sink(Rc::Heap<FileSink>::create(
      format, layout, dateRotation, sizeRotationKB, zipArchiveLogs, true, appendExistingLog,
      subFolder, prefix.empty() ? loggerName : prefix));
  GorlogLevel minLevel = Data;
  GorlogLevel maxLevel = Fatal;
  if (!levels.empty()) {
    minLevel = maxLevel = levels.front();
    for (const GorlogLevel level : levels) {
      if (level < minLevel) minLevel = level;
      if (level > maxLevel) maxLevel = level;
    }
  }
  config->addRule(Rc::Heap<GorlogRule>::create(loggerName, minLevel, maxLevel, sink, "", "", "",
                                               Pass, false, true, NoType),
                  false);
  applyConfiguration(config, false);
  return true;
}

bool GorlogManager::removeRule(const BasicString<Utf8>& name) {
  const Rc::Pointer<GorlogConfig> config = currentConfiguration();
  if (!config || config->persistent) return false;
  config->removeRule(name);
  applyConfiguration(config, false);
  return true;
}

Rc::Pointer<GorlogConfig> GorlogManager::getConfiguration() {
  if (!currentConfiguration()) applyConfiguration(Rc::Heap<GorlogConfig>::create(), false);
  return currentConfiguration();
}

void GorlogManager::setConfiguration(const Rc::Pointer<GorlogConfig>& config) {
  applyConfiguration(config, false);
}

void GorlogManager::registerLogLevel(GorlogLevel level, const BasicString<Utf8>& name) {
  BasicString<Utf8> trimmed = name;
  Lang::trimLeftIf(trimmed, [](wchar_t c) { return Lang::Platform::isWhiteSpace(c); });
  if (trimmed.empty()) return;
  levelNames[level] = name;
}

void GorlogManager::registerLogLevel(unsigned char level, const BasicString<Utf8>& name) {
  registerLogLevel(static_cast<GorlogLevel>(level), name);
}

BasicString<Utf8> GorlogManager::logLevelName(GorlogLevel level) {
  const auto found = levelNames.find(level);
  if (found != levelNames.end()) return found->second;
  return Lang::Atom(static_cast<int>(level)).asString8();
}

bool GorlogManager::flushAll(const Span& timeout) {
  reclaimRetired();
  Private::freeEndedWriters();
  bool flushed = true;
  std::size_t unfinished = 0;
  if (const Rc::Pointer<GorlogConfig> config = currentConfiguration()) {
    for (const Rc::Pointer<GorlogRule>& rule : config->getRules()) {
      for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) {
        if (!sink->flush(timeout)) {
          flushed = false;
          ++unfinished;
        }
      }
    }
  }
  if (unfinished != 0) {
    // Still queued, not lost: written later, or counted lost at the exit.
    noteProblem(std::to_string(unfinished) +
                (unfinished == 1 ? " sink has" : " sinks have") +
                " not written every queued record within the flush's limit");
  }
  // Records lost since the last flush, by any sink (of this configuration
  // or an earlier one) on any thread, make the answer false.
  const LostRecords lost = takeLostRecords();
  if (lost.count == 0) return flushed;
  noteProblem(lostRecordsText(lost));
  return false;
}

void GorlogManager::applicationExit() {
  enabled.store(false);
  stopReloadThread();
  try {
    flushAll(LOG_FLUSH_TIMEOUT);
  } catch (...) {
  }
  try {
    std::lock_guard<System::Threading::Mutex> lock(mutex);
    if (configuration) {
      for (const Rc::Pointer<GorlogRule>& rule : configuration->getRules()) {
        for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) {
          // Nothing is written after the exit, so what is buffered goes out
          // now and the file is closed; a writer left in a write may hold
          // the sink's own lock, and closes nothing.
          sink->exit();
          if (!sink->writerLeftRunning()) sink->close();
        }
      }
    }
    loggers.clear();
    // A configuration being worked out aside is no longer put in force.
    ++configurationGeneration;
    pendingConfiguration = Rc::Pointer<GorlogConfig>();
  } catch (...) {
  }
  try {
    Rc::Pointer<GorlogRouter> released;
    {
      // Loggers read the router under the record lock; routings that have
      // let go of it may still hand records to its sinks.
      std::lock_guard<RecordLock> hold(g_recordLock);
      released = router.take();
    }
    if (released) retireAfterRoutings(std::move(released));
  } catch (...) {
  }
  {
    std::lock_guard<System::Threading::Mutex> lock(mutex);
    try {
      configuration = Rc::Pointer<GorlogConfig>();
    } catch (...) {
    }
    try {
      initialConfiguration = Rc::Pointer<GorlogConfig>();
    } catch (...) {
    }
  }
  reclaimRetired();
}

}  // namespace Gorlog
