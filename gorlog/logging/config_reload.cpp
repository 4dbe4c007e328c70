#include "logging/config_reload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "logging/config_parser.h"
#include "logging/constants.h"
#include "logging/manager.h"
#include "logging/sink.h"
#include "system/directory_iterator.h"
#include "system/file_system.h"
#include "system/trusted_folder.h"

#define LANG_SOURCE_FILE "gorlog/logging/config_reload.cpp"

namespace Gorlog {

using System::Time::DateTime;
using System::Time::Span;

namespace Private {

namespace {
std::atomic<long long> g_reloadIntervalTicks{0};
}  // namespace

Span configReloadInterval() {
  const long long ticks = g_reloadIntervalTicks.load();
  return ticks != 0 ? Span(ticks) : CONFIG_RELOAD_INTERVAL;
}

ReloadIntervalOverride::ReloadIntervalOverride(const Span& interval) {
  g_reloadIntervalTicks.store(interval.toTicks());
}

ReloadIntervalOverride::~ReloadIntervalOverride() { g_reloadIntervalTicks.store(0); }

}  // namespace Private

// ---- ReloadWork ----

ReloadWork::ReloadWork() = default;
ReloadWork::~ReloadWork() = default;

void ReloadWork::onRun() {
  while (!isStopSignaled()) {
    GorlogManager::getInstance().configReload();
    System::Threading::ThisThread::waitForEvent(&stopEvent, Private::configReloadInterval());
  }
}

void ReloadWork::onStop() {
  System::Threading::Thread::Work::onStop();
  stopEvent.signal();
}

// ---- GorlogManager: search, installation and reload ----

namespace {

struct ConfigCandidate {
  std::string name;
  System::Path path;
  DateTime writeTime;
};

// Whether the entry name of the folder dirFd is a file that only root or
// the process's user can have written: a regular file, not a link, of one
// of them, writable by no one else.
bool isTrustedFile(int dirFd, const std::string& name) {
  struct stat info {};
  return fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         (info.st_uid == 0 || info.st_uid == geteuid()) &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The "*.config" entries of folder in byte-wise name order, so that the
// choice between several files does not depend on the directory's order.
// A configuration names the folders the process writes into, so it is
// read only from a folder under the chain rule of system/trusted_folder.h
// (another folder fails the search like one that is missing) and only
// from files that no other user can have written.
std::vector<ConfigCandidate> listConfigFiles(const System::Path& folder) {
  // The iterator would list the folder holding a file; a configuration
  // folder that is a file is no folder at all, so every search fails.
  if (!folder.isEmpty() && !System::FileSystem::getInstance().isDirectory(folder)) {
    LANG_THROW(LANG_SOURCE_FILE, "searchConfigFile",
               Lang::Exception(folder.getText8() + " is not a directory!",
                               Lang::Exception::defaultLocation()));
  }
  struct HeldFolder {
    int fd;
    ~HeldFolder() { ::close(fd); }
  };
  const std::string text(folder.getText8());
  const HeldFolder held{System::openTrustedFolder(text.empty() ? std::string(".") : text, false,
                                                  "configuration folder")};
  std::vector<ConfigCandidate> candidates;
  const System::DirectoryIterator end;
  for (System::DirectoryIterator it(folder, System::Path::String16(BasicString<Utf8>("*.config")));
       !(it == end); ++it) {
    if (!it.hasPathName()) continue;  // no path can name it: not a candidate, not a failure
    const std::string name(it.getFileName().getText8());
    if (!isTrustedFile(held.fd, name)) continue;
    candidates.push_back({name, it.getPath(), it.getWriteTime()});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const ConfigCandidate& a, const ConfigCandidate& b) { return a.name < b.name; });
  return candidates;
}

}  // namespace

Rc::Pointer<GorlogConfig> GorlogManager::currentConfiguration() {
  std::lock_guard<System::Threading::Mutex> lock(mutex);
  return configuration;
}

Rc::Pointer<GorlogConfig> GorlogManager::fallbackConfiguration() {
  Rc::Pointer<GorlogConfig> initial;
  {
    std::lock_guard<System::Threading::Mutex> lock(mutex);
    initial = initialConfiguration;
  }
  return initial ? initial : GorlogConfig::defaultConfig();
}

Rc::Pointer<GorlogConfig> GorlogManager::searchConfigFile() {
  const Rc::Pointer<GorlogConfig> inForce = currentConfiguration();
  const std::vector<ConfigCandidate> candidates = listConfigFiles(configFolder);
  if (inForce && candidates.empty()) {
    if (!inForce->path.isEmpty()) applyConfiguration(fallbackConfiguration(), false);
    return Rc::Pointer<GorlogConfig>();
  }
  for (const ConfigCandidate& candidate : candidates) {
    if (inForce && candidate.writeTime - Span::fromSeconds(1) <= inForce->modifiedTime) continue;
    const Rc::Pointer<GorlogConfig> found = GorlogConfigParser::loadConfigXML(candidate.path);
    if (found) return found;
  }
  return Rc::Pointer<GorlogConfig>();
}

bool GorlogManager::configReload() {
  try {
    const Rc::Pointer<GorlogConfig> found = searchConfigFile();
    if (!found) return false;
    applyConfiguration(found, true);
    return !found->getRules().empty();
  } catch (...) {
    Private::logCaught("");
    return false;
  }
}

void GorlogManager::applyConfiguration(const Rc::Pointer<GorlogConfig>& config) {
  applyConfiguration(config, false);
}

void GorlogManager::applyConfiguration(const Rc::Pointer<GorlogConfig>& config, bool force) {
  std::lock_guard<System::Threading::Mutex> lock(mutex);
  if (!force && configuration && configuration->persistent) return;
  configuration = config;
  enabled.store(config ? config->enabled : false);
  const std::vector<Rc::Pointer<GorlogRule>> rules = config->getRules();
  for (auto& [name, logger] : loggers) {
    logger->setRules(rulesFor(rules, name), config, rules.size());
  }
  // The router changes under the record lock (loggers read it there).
  std::lock_guard<RecursiveLock> hold(g_recordLock);
  if (router) router->updateConfig(config);
}

std::vector<Rc::Pointer<GorlogRule>> GorlogManager::rulesFor(
    const std::vector<Rc::Pointer<GorlogRule>>& rules, const BasicString<Utf8>& loggerName) {
  std::vector<Rc::Pointer<GorlogRule>> matching;
  for (const Rc::Pointer<GorlogRule>& rule : rules) {
    if (rule->match(loggerName)) matching.push_back(rule);
  }
  return matching;
}

}  // namespace Gorlog
