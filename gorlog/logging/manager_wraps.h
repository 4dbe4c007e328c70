#pragma once
// The narrow door between the JavaScript module and the engine: plain
// std::string texts in, the one current logger of the application kept in
// theLogger, everything else forwarded to the manager.
//
//   GorlogManagerWraps& wraps = GorlogManagerWraps::getInstance();
//   wraps.initialize("1.2.0", "", "/var/log/app", "/etc/app");
//   wraps.enableLogger("main", true);
//   wraps.log(LogLevel::Info, "hello", "main", "app.js", 7);
//   wraps.applicationExit();
//
// Texts reach the engine up to their first NUL character (log's come cut
// so from the module).

#include <string>
#include <string_view>

#include "logging/level.h"
#include "logging/logger.h"
#include "rc/ref_count.h"

namespace Gorlog {

// The current logger that GorlogManagerWraps::log writes to; null until an
// enableLogger finds or makes one. Kept across applicationExit.
// Changed only by GorlogManagerWraps::enableLogger.
extern Rc::Pointer<Gorlogger> theLogger;

class GorlogManagerWraps {
 public:
  static GorlogManagerWraps& getInstance();

  // Builds the configuration folder, then the log root folder (a text that
  // is no valid path throws the path exception), reads the session GUID as
  // far as it is one, and initialises the manager without an initial
  // configuration.
  void initialize(const std::string& appVersion, const std::string& sessionGuid,
                  const std::string& logRootFolder, const std::string& configFolder);
  // Makes the logger of that name current (creating it only when enable is
  // true; an unknown name with false leaves no current logger); whether
  // there is a current logger now.
  bool enableLogger(std::string_view name, bool enable);
  // Through the current logger; nothing without one. The texts are taken
  // as they are: the module hands them over cut at their first NUL.
  void log(LogLevel level, std::string_view message, std::string_view callerMethod,
           std::string_view callerFile, unsigned int callerLine);
  // Every sink of the configuration in force, each within
  // LOG_FLUSH_TIMEOUT.
  bool flushAll();
  // The manager's applicationExit; the current logger stays.
  void applicationExit();
  // The current logger's answer; false without one.
  bool isEnabled(LogLevel level);
  // Always the empty string.
  std::string getName();
  // Renames the current logger (its registration keeps the old name).
  void setName(const std::string& name);
  // Registers the current logger again under a free name.
  void addLogger();
  void registerLogLevel(unsigned char level, const std::string& name);
  void registerLogLevel(LogLevel level, const std::string& name);
  std::string logLevelName(LogLevel level);

 private:
  GorlogManagerWraps() = default;
};

}  // namespace Gorlog
