// Housekeeping: package files no installation needs, the installer tool's
// caches, old logs, and the stored proxy setting. Nothing here follows a
// symbolic link: a link is removed as a link, never the file it points to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <vector>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/atomic_file.h"
#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "products/catalog_helper.h"
#include "products/file_manager.h"
#include "products/products_private.h"
#include "web/tamb_web_client.h"

namespace fs = std::filesystem;

namespace {

using namespace ProductsPrivate;

constexpr std::time_t LOG_AGE_LIMIT = 1209600;  // 14 days, in seconds

// The path with links and "." / ".." resolved as far as it exists, so two
// spellings of one file compare equal.
std::string canonicalText(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

bool removeTree(int folder, const std::string& name, const std::string& shown);

// Removes everything in the open folder (shown names it in the log); the
// folder stays. False (logged) when something stayed.
bool removeContents(int folder, const std::string& shown) {
  bool complete = true;
  std::vector<std::string> names;
  if (!Utils::listFolder(folder, names)) {
    LogHelper::logError("Cannot list " + shown + ": " + std::strerror(errno));
    complete = false;
  }
  for (const std::string& name : names) complete &= removeTree(folder, name, shown + "/" + name);
  return complete;
}

// Removes the entry name of the open folder with everything below it,
// through descriptors and without following a link. An entry that another
// run removed first counts as removed. False (logged) when something stayed.
bool removeTree(int folder, const std::string& name, const std::string& shown) {
  if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) {
    LogHelper::logError("Cannot remove " + shown + ": " + std::strerror(errno));
    return false;
  }
  const int below = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (below < 0) {
    if (errno == ENOENT) return true;
    LogHelper::logError("Cannot remove " + shown + ": " + std::strerror(errno));
    return false;
  }
  bool complete = removeContents(below, shown);
  ::close(below);
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    LogHelper::logError("Cannot remove " + shown + ": " + std::strerror(errno));
    complete = false;
  }
  return complete;
}

// A folder to clean, opened by the walk from its root that follows no link
// and refuses a level of another user (Utils::openOwnFolder): its descriptor,
// -1 when it does not exist, -2 (logged) when it is refused or unusable.
int openFolderToClean(const std::string& folder) {
  std::string why;
  const int fd = Utils::openOwnFolder(folder, why);
  if (fd >= 0) return fd;
  if (errno == ENOENT) return -1;
  LogHelper::logError("Not cleaning " + folder + ": " + why);
  return -2;
}

// Removes every entry of the folder with everything below it; the folder
// stays. Links are removed, not followed. False when an entry stayed or the
// folder is refused.
bool emptyFolder(const std::string& folder) {
  const int fd = openFolderToClean(folder);
  if (fd < 0) return fd == -1;
  const bool complete = removeContents(fd, folder);
  ::close(fd);
  return complete;
}

struct LogEntry {
  std::string name;
  std::time_t modified;
  bool regular;
};

// The open folder's entries with their own modification times (a link's
// time, not its target's).
bool listLogEntries(int folder, const std::string& shown, std::vector<LogEntry>& entries) {
  std::vector<std::string> names;
  if (!Utils::listFolder(folder, names)) {
    LogHelper::logError("Cannot list " + shown + ": " + std::strerror(errno));
    return false;
  }
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    entries.push_back({name, info.st_mtime, S_ISREG(info.st_mode)});
  }
  return true;
}

// Removes a file, link or empty folder of the open folder; one already gone
// counts as removed.
bool removeEntry(int folder, const std::string& name, const std::string& shown) {
  int rc = ::unlinkat(folder, name.c_str(), 0);
  if (rc != 0 && errno == EISDIR) rc = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  if (rc == 0 || errno == ENOENT) return true;
  LogHelper::logError("Cannot remove " + shown + ": " + std::strerror(errno));
  return false;
}

}  // namespace

int CatalogHelper::cleanupPackages() {
  (void)initialize();
  Json::Value records;
  // Without the records no package can be told unneeded: nothing is removed.
  if (readInstalledRecords(records) != STATUS_OK) {
    LogHelper::sayError("Cannot read the installed records of the installer tool" + unreadableRecord() +
                        ": no package was removed");
    return STATUS_FAILED;
  }
  // Every package a record names is kept: the record's own and those of its
  // installations side by side. A record whose members are of another kind
  // than the installer tool writes cannot tell which packages it needs, so
  // nothing is removed.
  std::set<std::string> keep;
  const auto keepFileOf = [&keep](const Json::Value& entry) {
    const Json::Value* file = Json::findFirst(entry.getObject(), "packageFile");
    if (file != nullptr && !file->isNull()) keep.insert(canonicalText(file->getString()));
  };
  const int read = guardedRead("the installed records", [&] {
    for (const Json::Value& record : records.getArray()) {
      keepFileOf(record);
      for (const Json::Pair& member : record.getObject()) {
        if ((member.name != "Installations" && member.name != "InstalledVersions") || member.value.isNull()) continue;
        for (const Json::Value& entry : member.value.getArray()) keepFileOf(entry);
      }
    }
    return STATUS_OK;
  });
  if (read != STATUS_OK) return STATUS_FAILED;
  std::string folder;
  FileManager::findStorageLocation("", folder);
  // Removed under the folder's lock through its own descriptor, so a link
  // swapped in for the folder meanwhile cannot steer the removals elsewhere.
  const int failures = Utils::removeFolderEntries(
      folder,
      [&](const std::string& name) {
        return FileManager::isPackageName(name) && keep.count(canonicalText(folder + name)) == 0;
      },
      [&](const std::string& name, int error) {
        if (error == 0) LogHelper::logInfo("Removed package file: " + folder + name);
        else LogHelper::logError("Cannot remove package file: " + folder + name + ": " + std::strerror(error));
      });
  if (failures < 0) {
    const int error = errno;
    LogHelper::logError("Could not open directory: " + folder + " Error Code : " + std::to_string(error) +
                        " Error String : " + std::strerror(error));
    LogHelper::sayError("Cannot open the package folder " + folder + ": " + std::strerror(error));
    return STATUS_FAILED;
  }
  // A package that stayed fails the command, so that it says so.
  return failures == 0 ? STATUS_OK : STATUS_FAILED;
}

int CatalogHelper::removeZelCache() {
  const bool complete = emptyFolder(ZELCACHE_FOLDER);
  LogHelper::logInfo("Removed zel cache");
  return complete ? STATUS_OK : STATUS_FAILED;
}

int CatalogHelper::removeInstallers() {
  // The cache this run's lock guards, where its downloads go: another
  // TMPDIR's cache belongs to runs whose lock this one does not hold.
  const bool complete = emptyFolder(Utils::packageCacheFolder());
  LogHelper::logInfo("Removed Installers");
  return complete ? STATUS_OK : STATUS_FAILED;
}

int CatalogHelper::clearLogs(std::string folder) {
  const int fd = openFolderToClean(folder);
  if (fd < 0) return fd == -1 ? STATUS_OK : STATUS_FAILED;
  bool complete = true;
  const std::string prefix = folder + "/";

  std::vector<LogEntry> entries;
  complete &= listLogEntries(fd, folder, entries);
  const std::time_t now = std::time(nullptr);
  for (const LogEntry& entry : entries) {
    if (now - entry.modified <= LOG_AGE_LIMIT) continue;
    LogHelper::logInfo(prefix + entry.name + " is more than 2 weeks old, removing it");
    complete &= removeEntry(fd, entry.name, prefix + entry.name);
  }

  entries.clear();
  complete &= listLogEntries(fd, folder, entries);
  std::vector<LogEntry> files;
  for (LogEntry& entry : entries)
    if (entry.regular) files.push_back(std::move(entry));
  const std::size_t limit = static_cast<std::size_t>(LogFilesTobeDeleted);
  if (files.size() > limit) {
    std::stable_sort(files.begin(), files.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.modified < b.modified; });
    for (std::size_t i = 0; i < files.size() - limit; ++i)
      complete &= removeEntry(fd, files[i].name, prefix + files[i].name);
  }
  ::close(fd);
  return complete ? STATUS_OK : STATUS_FAILED;
}

int CatalogHelper::setProxyUrl(std::string url) {
  std::string errorText;
  if (webClient->writeProxyUrl(url, errorText) != STATUS_OK) {
    LogHelper::logError("Setting Proxy URL failed : " + errorText);
    // The user sees the error answer's message (which names the file and
    // the reason), once.
    const std::string shown = extractErrorMessage(errorText);
    LogHelper::sayError("Setting Proxy URL failed : " + (shown.empty() ? errorText : shown));
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Proxy Settings Updated.", true);
  return STATUS_OK;
}

int CatalogHelper::deleteProxyUrl() {
  if (webClient->DeleteVORPAKConfigFile() != STATUS_OK) {
    LogHelper::sayError("Deleting the proxy settings failed");
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Proxy Settings deleted.", true);
  return STATUS_OK;
}
