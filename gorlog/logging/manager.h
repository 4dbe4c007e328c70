#pragma once
// The logging manager: the engine's root, one per process, made on first
// use. Loggers, the router, file sinks and the CSV format read its identity,
// switch and router fields directly.
//
//   GorlogManager& manager = GorlogManager::getInstance();
//   manager.appName;   // "node" for a program file named node

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "lang/string.h"
#include "logging/config.h"
#include "logging/logger.h"
#include "logging/router.h"
#include "rc/ref_count.h"
#include "system/guid.h"
#include "system/path.h"
#include "system/threading/mutex.h"

namespace Gorlog {

class GorlogManager {
 public:
  // The one manager; a failure while taking the identity fails this call
  // and the next call tries again.
  static GorlogManager& getInstance();

  GorlogManager(const GorlogManager&) = delete;
  GorlogManager& operator=(const GorlogManager&) = delete;

  // While false, loggers and the router drop every record.
  std::atomic<bool> enabled{true};
  Rc::Pointer<GorlogRouter> router;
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

 private:
  GorlogManager();
  ~GorlogManager();
};

namespace Private {
// The application name of a program file name: the part before its last
// ".", the whole name without one ("app.bin" => "app", "app" => "app",
// ".app" => "").
BasicString<Utf8> applicationName(const BasicString<Utf8>& programFileName);
}  // namespace Private

}  // namespace Gorlog
