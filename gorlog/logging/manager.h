#pragma once
// The logging manager: the engine's root, one per process, made on first
// use. Loggers, the router, file sinks and the CSV format read its identity,
// switch and router fields directly.
//
//   GorlogManager& manager = GorlogManager::getInstance();
//   manager.appName;   // "node" for a program file named node

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lang/string.h"
#include "logging/config.h"
#include "logging/config_reload.h"
#include "logging/file_sink.h"
#include "logging/formatter.h"
#include "logging/layout.h"
#include "logging/logger.h"
#include "logging/router.h"
#include "mem/shared_pointer.h"
#include "rc/ref_count.h"
#include "system/guid.h"
#include "system/path.h"
#include "system/threading/mutex.h"
#include "system/threading/thread.h"
#include "system/time/span.h"

namespace Gorlog {

class GorlogManager {
 public:
  // The one manager; a failure while taking the identity fails this call
  // and the next call tries again. Every record asks for it more than once:
  // defined here, so that asking costs a look at the guard.
  static GorlogManager& getInstance() {
    static GorlogManager instance;
    return instance;
  }

  GorlogManager(const GorlogManager&) = delete;
  GorlogManager& operator=(const GorlogManager&) = delete;

  // ---- operations (log_manager.cpp) ----

  // Stores the arguments, makes a new router, installs the first "*.config"
  // file of configFolder that has rules, or else initialConfiguration or the
  // default configuration, and starts the reload thread. The first call
  // also arranges for applicationExit() to run when the process ends.
  void initialize(const BasicString<Utf8>& appVersion, const System::Guid& sessionId,
                  const System::Path& logRootFolder, const System::Path& configFolder,
                  const Rc::Pointer<GorlogConfig>& initialConfiguration);
  // The registered logger of that name; otherwise a new registered one
  // (with the matching rules in force) when create is true, else null.
  Rc::Pointer<Gorlogger> getLogger(const BasicString<Utf8>& name, bool create);
  // Registers the logger under its name, or "<name> n" (n = 2, 3, ...)
  // when that is taken, and renames it so.
  void addLogger(const Rc::Pointer<Gorlogger>& logger);
  // The logger of that name, with an asynchronous file sink for Info to
  // Fatal put first in the configuration (unless it is persistent).
  Rc::Pointer<Gorlogger> getFileLogger(const BasicString<Utf8>& name, GorlogFormat format,
                                       const Rc::Pointer<GorlogLayout>& layout,
                                       bool appendExistingLog, DateRotationMode dateRotation,
                                       int sizeRotationKB, bool zipArchiveLogs);
  // Appends a rule with its own asynchronous file sink for loggerName;
  // false while a persistent configuration is in force.
  bool addRule(const BasicString<Utf8>& loggerName, std::vector<GorlogLevel>& levels,
               std::vector<LayoutField>& layoutFields, GorlogFormat format,
               bool appendExistingLog, DateRotationMode dateRotation, int sizeRotationKB,
               bool zipArchiveLogs, const BasicString<Utf8>& subFolder,
               const BasicString<Utf8>& prefix, int maxDataBytes);
  // Removes the first rule for that logger pattern; false with no
  // configuration or a persistent one.
  bool removeRule(const BasicString<Utf8>& name);
  // The configuration in force; an empty one is installed first when there
  // is none.
  Rc::Pointer<GorlogConfig> getConfiguration();
  void setConfiguration(const Rc::Pointer<GorlogConfig>& configuration);
  // A name of blanks only changes nothing; others are stored as given.
  void registerLogLevel(GorlogLevel level, const BasicString<Utf8>& name);
  void registerLogLevel(unsigned char level, const BasicString<Utf8>& name);
  // The registered name, or the level in decimal.
  BasicString<Utf8> logLevelName(GorlogLevel level);
  // Flushes every sink of every rule in force, each within timeout (the
  // null span: no limit); true when all of them answered true and no
  // record was lost since the last call. Lost records leave their count
  // and reasons as the problem text (incidents.h).
  bool flushAll(const System::Time::Span& timeout);
  // Disables logging, stops the reload thread, drains every sink (within
  // LOG_FLUSH_TIMEOUT each), exits and closes them, forgets the loggers and
  // releases router and configurations. Harmless when repeated.
  void applicationExit();

  // ---- configuration search and reload (config_reload.cpp) ----

  // A configuration read from a "*.config" file of configFolder that should
  // replace the one in force, or null. Files are tried in name order.
  Rc::Pointer<GorlogConfig> searchConfigFile();
  // Installs what searchConfigFile finds; true when it has rules. Never
  // throws.
  bool configReload();
  // Makes config the configuration in force for loggers and router, unless
  // force is false and the one in force is persistent. Which rules apply to
  // each logger is worked out without the mutex held; a configuration
  // applied meanwhile by another thread, or an exit, makes this one a no-op
  // (the later call stands).
  void applyConfiguration(const Rc::Pointer<GorlogConfig>& config, bool force);
  void applyConfiguration(const Rc::Pointer<GorlogConfig>& config);

  // While false, loggers and the router drop every record.
  std::atomic<bool> enabled{true};
  // Replaced under the record lock (a router replaced is retired); read
  // under it, and without it by the look a routing takes before it
  // (live(), GorlogRouter::prematch).
  class RouterHolder {
   public:
    RouterHolder& operator=(Rc::Pointer<GorlogRouter> router) {
      if (m_router && m_router != router) m_router->letTenantGo();
      m_router = std::move(router);
      m_live.store(m_router.get(), std::memory_order_release);
      return *this;
    }
    // Lets go of the router, leaving none.
    Rc::Pointer<GorlogRouter> take() {
      if (m_router) m_router->letTenantGo();
      m_live.store(nullptr, std::memory_order_release);
      return std::move(m_router);
    }
    GorlogRouter* get() const { return m_router.get(); }
    GorlogRouter* operator->() const { return m_router.get(); }
    explicit operator bool() const { return static_cast<bool>(m_router); }
    GorlogRouter* live() const { return m_live.load(std::memory_order_acquire); }

   private:
    Rc::Pointer<GorlogRouter> m_router;
    std::atomic<GorlogRouter*> m_live{nullptr};
  };
  RouterHolder router;
  Rc::Pointer<GorlogConfig> configuration;
  Rc::Pointer<GorlogConfig> initialConfiguration;
  std::int32_t pid;
  BasicString<Utf8> appName;
  BasicString<Utf8> appVersion;
  System::Guid sessionId;
  BasicString<Utf8> hostName;
  BasicString<Utf8> userName;
  BasicString<Utf8> processName;
  System::BasicPath<System::Posix::PathTraits> logRootFolder;
  System::BasicPath<System::Posix::PathTraits> configFolder;
  std::unordered_map<BasicString<Utf8>, Rc::Pointer<Gorlogger>, std::hash<std::string>> loggers;
  std::unordered_map<unsigned char, BasicString<Utf8>> levelNames;
  System::Threading::Mutex mutex;
  Mem::SharedPointer<ReloadWork> reloadWork;
  Mem::SharedPointer<System::Threading::Thread> reloadThread;

 private:
  GorlogManager();
  ~GorlogManager();

  // Under mutex: counts the calls of applyConfiguration (and exits), so one
  // that worked out its answers aside knows whether it still stands.
  std::uint64_t configurationGeneration = 0;
  // Under mutex: the configuration of the newest applyConfiguration call
  // while it works out its answers (null otherwise).
  Rc::Pointer<GorlogConfig> pendingConfiguration;

  // The configuration in force, read under mutex.
  Rc::Pointer<GorlogConfig> currentConfiguration();
  // initialConfiguration, or a new default configuration.
  Rc::Pointer<GorlogConfig> fallbackConfiguration();
  // The rules whose logger pattern matches the name, in order.
  static std::vector<Rc::Pointer<GorlogRule>> rulesFor(
      const std::vector<Rc::Pointer<GorlogRule>>& rules, const BasicString<Utf8>& loggerName);
  // Stops the reload thread, waits for it without limit, releases it.
  void stopReloadThread();
};

namespace Private {
// Test seam: while it lives, applyConfiguration runs the hook once the
// rules' answers for the loggers known are worked out and before they are
// put in force (the manager's mutex is free then).
class RulesAsideHook {
 public:
  explicit RulesAsideHook(std::function<void()> hook);
  ~RulesAsideHook();
  RulesAsideHook(const RulesAsideHook&) = delete;
  RulesAsideHook& operator=(const RulesAsideHook&) = delete;

 private:
  std::function<void()> m_hook;
};
extern std::atomic<const std::function<void()>*> g_rulesAsideHook;

// The application name of a program file name: the part before its last
// ".", the whole name without one ("app.bin" => "app", "app" => "app",
// ".app" => "").
BasicString<Utf8> applicationName(const BasicString<Utf8>& programFileName);
}  // namespace Private

}  // namespace Gorlog
