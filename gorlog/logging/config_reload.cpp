#include "logging/config_reload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lang/exception.h"
#include "logging/config_parser.h"
#include "logging/constants.h"
#include "logging/manager.h"
#include "logging/routing_scope.h"
#include "logging/sink.h"
#include "logging/incidents.h"
#include "system/descriptor.h"
#include "system/file_system.h"
#include "system/trusted_folder.h"

#define LANG_SOURCE_FILE "gorlog/logging/config_reload.cpp"

namespace Gorlog {

using System::Time::DateTime;
using System::Time::Span;
using Private::g_rulesAsideHook;

namespace Private {

namespace {
std::atomic<long long> g_reloadIntervalTicks{0};
}  // namespace

std::atomic<const std::function<void()>*> g_rulesAsideHook{nullptr};

RulesAsideHook::RulesAsideHook(std::function<void()> hook) : m_hook(std::move(hook)) {
  g_rulesAsideHook.store(&m_hook);
}

RulesAsideHook::~RulesAsideHook() { g_rulesAsideHook.store(nullptr); }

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

// Configuration files larger than this are refused unread: far above any
// real one, it bounds the time and memory a reload can take.
constexpr off_t MOST_CONFIG_BYTES = 16 * 1024 * 1024;

struct ConfigCandidate {
  std::string name;
  DateTime writeTime;
};

DateTime toDateTime(const timespec& time) {
  return DateTime::fromTime64(static_cast<unsigned long long>(time.tv_sec)) +
         Span::fromTicks(time.tv_nsec / 100);
}

// Whether a file that only root or the process's user can have written:
// a regular file of one of them, writable by no one else.
bool isTrustedFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_uid == 0 || info.st_uid == geteuid()) &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The configuration folder, held: every file of a search is listed, timed
// and read through it. A configuration names the folders the process
// writes into, so it is read only from a folder under the chain rule of
// system/trusted_folder.h (another folder fails the search like one that
// is missing).
int holdConfigFolder(const System::Path& folder) {
  // A configuration folder that is a file is no folder at all, so every
  // search fails.
  if (!folder.isEmpty() && !System::FileSystem::getInstance().isDirectory(folder)) {
    LANG_THROW(LANG_SOURCE_FILE, "searchConfigFile",
               Lang::Exception(folder.getText8() + " is not a directory!",
                               Lang::Exception::defaultLocation()));
  }
  const std::string text(folder.getText8());
  return System::openTrustedFolder(text.empty() ? std::string(".") : text, false,
                                   "configuration folder");
}

// Whether a path can name the entry name (a line feed, for one, cannot
// stand in a path).
bool holdsAPath(const std::string& name) {
  try {
    return System::Path(BasicString<Utf8>(name)).getText8() == name;
  } catch (...) {
    return false;
  }
}

// The "*.config" entries of the held folder that only root or the user can
// have written, in byte-wise name order, so that the choice between
// several files does not depend on the directory's order. A folder that
// cannot be listed yields none.
std::vector<ConfigCandidate> listConfigFiles(int folderFd) {
  std::vector<ConfigCandidate> candidates;
  const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return candidates;
  DIR* const listing = fdopendir(listFd);
  if (listing == nullptr) {
    ::close(listFd);
    return candidates;
  }
  static constexpr std::string_view SUFFIX = ".config";
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() < SUFFIX.size() || name.substr(name.size() - SUFFIX.size()) != SUFFIX) continue;
    // A name no path can hold is no candidate, and no failure either.
    if (!holdsAPath(std::string(name))) continue;
    struct stat info {};
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !isTrustedFile(info)) {
      continue;
    }
    candidates.push_back({std::string(name), toDateTime(info.st_mtim)});
  }
  closedir(listing);
  std::sort(candidates.begin(), candidates.end(),
            [](const ConfigCandidate& a, const ConfigCandidate& b) { return a.name < b.name; });
  return candidates;
}

// Reads the file name of the held folder: never through a link, only a
// trusted regular file (a FIFO cannot hold the open), at most
// MOST_CONFIG_BYTES. The time is taken before the content: a rewrite that
// comes while the file is read gives a later time than the one recorded,
// so the search reads the file again. False, with nothing read, for a file
// that is refused; a file too large is said as a problem.
bool readConfigFile(int folderFd, const std::string& name, const std::string& path,
                    std::string& document, DateTime& modified) {
  const System::Private::Descriptor file(
      openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !isTrustedFile(info)) return false;
  const std::string tooLarge = "configuration file " + path + " is larger than 16 MiB: refused";
  if (info.st_size > MOST_CONFIG_BYTES) {
    noteProblem(tooLarge);
    return false;
  }
  modified = toDateTime(info.st_mtim);
  document.clear();
  document.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == document.size()) {
      // The file grew while it is read: up to the limit and one byte more.
      if (document.size() > static_cast<std::size_t>(MOST_CONFIG_BYTES)) {
        noteProblem(tooLarge);
        return false;
      }
      document.resize(std::min(document.size() * 2, static_cast<std::size_t>(MOST_CONFIG_BYTES) + 1));
    }
    const ssize_t n = ::read(file.get(), document.data() + done, document.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  document.resize(done);
  return true;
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
  const System::Private::Descriptor folder(holdConfigFolder(configFolder));
  const std::vector<ConfigCandidate> candidates = listConfigFiles(folder.get());
  if (inForce && candidates.empty()) {
    if (!inForce->path.isEmpty()) applyConfiguration(fallbackConfiguration(), false);
    return Rc::Pointer<GorlogConfig>();
  }
  std::string document;
  for (const ConfigCandidate& candidate : candidates) {
    if (inForce && candidate.writeTime - Span::fromSeconds(1) <= inForce->modifiedTime) continue;
    const System::Path path = configFolder.isEmpty()
                                  ? System::Path(BasicString<Utf8>(candidate.name))
                                  : configFolder + System::Path(BasicString<Utf8>(candidate.name));
    DateTime modified;
    if (!readConfigFile(folder.get(), candidate.name, std::string(path.getText8()), document,
                        modified)) {
      continue;
    }
    const Rc::Pointer<GorlogConfig> found = Private::loadConfigDocument(document);
    if (!found) continue;
    found->path = path;
    found->modifiedTime = modified;
    return found;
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
  // Which rules apply to each logger is worked out aside, without the
  // mutex, so getLogger() and the records go on however many loggers and
  // rules there are; the answers are put in force together under it.
  std::vector<std::pair<BasicString<Utf8>, Rc::Pointer<Gorlogger>>> known;
  std::uint64_t generation = 0;
  {
    std::lock_guard<System::Threading::Mutex> lock(mutex);
    // A persistent configuration still being worked out counts as in force:
    // this call comes after it.
    const Rc::Pointer<GorlogConfig>& latest =
        pendingConfiguration ? pendingConfiguration : configuration;
    if (!force && latest && latest->persistent) return;
    generation = ++configurationGeneration;
    pendingConfiguration = config;
    if (!config) {
      configuration = config;
      enabled.store(false);
    }
    known.reserve(loggers.size());
    for (const auto& [name, logger] : loggers) known.emplace_back(name, logger);
  }
  struct Pending {
    GorlogManager& manager;
    std::uint64_t generation;
    // Ended (put in force, superseded or failed): no longer pending.
    ~Pending() {
      std::lock_guard<System::Threading::Mutex> lock(manager.mutex);
      if (manager.configurationGeneration == generation) {
        manager.pendingConfiguration = Rc::Pointer<GorlogConfig>();
      }
    }
  } pending{*this, generation};
  const std::vector<Rc::Pointer<GorlogRule>> rules = config->getRules();
  std::vector<std::vector<Rc::Pointer<GorlogRule>>> answers;
  answers.reserve(known.size());
  for (const auto& entry : known) answers.push_back(rulesFor(rules, entry.first));
  if (const std::function<void()>* hook = g_rulesAsideHook.load()) (*hook)();
  {
    std::lock_guard<System::Threading::Mutex> lock(mutex);
    // Another configuration applied (or an exit) since this one began
    // stands: it came later.
    if (generation != configurationGeneration) return;
    configuration = config;
    enabled.store(config->enabled);
    for (std::size_t i = 0; i < known.size(); ++i) {
      known[i].second->setRules(answers[i], config, rules.size(), known[i].first);
    }
    // Loggers registered meanwhile took the rules of the configuration
    // then in force: theirs are worked out now (a few).
    if (loggers.size() != known.size()) {
      std::unordered_set<std::string_view> seen;
      seen.reserve(known.size());
      for (const auto& entry : known) seen.insert(entry.first);
      for (const auto& [name, logger] : loggers) {
        if (seen.count(name) == 0) logger->setRules(rulesFor(rules, name), config, rules.size(), name);
      }
    }
    // The router changes under the record lock (loggers read it there).
    std::lock_guard<RecordLock> hold(g_recordLock);
    if (router) router->updateConfig(config);
  }
  // The configuration replaced ends (its sinks write out) once no routing
  // is in it any more: here, or at a later installation, flush or exit.
  reclaimRetired();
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
