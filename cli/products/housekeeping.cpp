// Housekeeping: package files no installation needs, the installer tool's
// caches, old logs, and the stored proxy setting. Nothing here follows a
// symbolic link: a link is removed as a link, never the file it points to.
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

// True when path is a folder itself, not a link to one.
bool isRealDirectory(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

enum class FolderTrust { Missing, Ours, Refused };

// Whether the folder may be cleaned: every level of it below the
// world-writable folder it lies in ("/var/tmp", "/tmp"; elsewhere the folder
// alone) must be a real folder of this user, so that nobody else's link or
// folder steers what gets removed. Missing: a level does not exist.
FolderTrust folderTrust(const std::string& folder) {
  std::size_t from = 0;
  for (const char* shared : {"/var/tmp/", "/tmp/"}) {
    const std::string prefix = shared;
    if (folder.rfind(prefix, 0) == 0) {
      from = prefix.size();
      break;
    }
  }
  std::vector<std::string> levels;
  if (from == 0) {
    levels.push_back(folder);
  } else {
    for (std::size_t at = folder.find('/', from); at != std::string::npos; at = folder.find('/', at + 1))
      levels.push_back(folder.substr(0, at));
    levels.push_back(folder);
  }
  for (const std::string& level : levels) {
    if (level.empty() || level.back() == '/') continue;
    struct stat info {};
    if (::lstat(level.c_str(), &info) != 0) return FolderTrust::Missing;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      LogHelper::logError("Not cleaning " + folder + ": " + level +
                          (S_ISLNK(info.st_mode) ? " is a link" : S_ISDIR(info.st_mode) ? " belongs to another user"
                                                                                       : " is no folder"));
      return FolderTrust::Refused;
    }
  }
  return FolderTrust::Ours;
}

// Removes every entry of the folder with everything below it; the folder
// stays. Links are removed, not followed. False when an entry stayed or the
// folder is refused.
bool emptyFolder(const std::string& folder) {
  const FolderTrust trust = folderTrust(folder);
  if (trust != FolderTrust::Ours) return trust == FolderTrust::Missing;
  bool complete = true;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code removeError;
    fs::remove_all(it->path(), removeError);
    if (removeError) {
      LogHelper::logError("Cannot remove " + it->path().string() + ": " + removeError.message());
      complete = false;
    }
  }
  if (error) {
    LogHelper::logError("Cannot list " + folder + ": " + error.message());
    complete = false;
  }
  return complete;
}

struct LogEntry {
  fs::path path;
  std::time_t modified;
  bool regular;
};

// The folder's entries with their own modification times (lstat: a link's
// time, not its target's).
bool listLogEntries(const std::string& folder, std::vector<LogEntry>& entries) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;  // gone meanwhile
    entries.push_back({it->path(), info.st_mtime, S_ISREG(info.st_mode)});
  }
  if (error) LogHelper::logError("Cannot list " + folder + ": " + error.message());
  return !error;
}

bool removeEntry(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) LogHelper::logError("Cannot remove " + path.string() + ": " + error.message());
  return !error;
}

}  // namespace

int CatalogHelper::cleanupPackages() {
  (void)initialize();
  Json::Value records;
  if (readInstalledRecords(records) != STATUS_OK) return STATUS_FAILED;
  std::set<std::string> keep;
  for (const Json::Value& record : records.getArray()) {
    if (record.type() != Json::Type::Object) continue;
    const Json::Value* file = Json::findFirst(record.getObject(), "packageFile");
    if (file != nullptr && file->type() == Json::Type::String) keep.insert(canonicalText(file->getString()));
  }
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
  const bool complete = emptyFolder(INSTALLERS_FOLDER);
  LogHelper::logInfo("Removed Installers");
  return complete ? STATUS_OK : STATUS_FAILED;
}

int CatalogHelper::clearLogs(std::string folder) {
  const FolderTrust trust = folderTrust(folder);
  if (trust != FolderTrust::Ours) return trust == FolderTrust::Missing ? STATUS_OK : STATUS_FAILED;
  bool complete = true;

  std::vector<LogEntry> entries;
  complete &= listLogEntries(folder, entries);
  const std::time_t now = std::time(nullptr);
  for (const LogEntry& entry : entries) {
    if (now - entry.modified <= LOG_AGE_LIMIT) continue;
    LogHelper::logInfo(entry.path.string() + " is more than 2 weeks old, removing it");
    complete &= removeEntry(entry.path);
  }

  entries.clear();
  complete &= listLogEntries(folder, entries);
  std::vector<LogEntry> files;
  for (LogEntry& entry : entries)
    if (entry.regular) files.push_back(std::move(entry));
  const std::size_t limit = static_cast<std::size_t>(LogFilesTobeDeleted);
  if (files.size() > limit && isRealDirectory(folder)) {
    std::stable_sort(files.begin(), files.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.modified < b.modified; });
    for (std::size_t i = 0; i < files.size() - limit; ++i) complete &= removeEntry(files[i].path);
  }
  return complete ? STATUS_OK : STATUS_FAILED;
}

int CatalogHelper::setProxyUrl(std::string url) {
  std::string errorText;
  if (webClient->writeProxyUrl(url, errorText) != STATUS_OK) {
    LogHelper::logError("Setting Proxy URL failed : " + errorText);
    return STATUS_FAILED;
  }
  LogHelper::logInfo("Proxy Settings Updated.", true);
  return STATUS_OK;
}

int CatalogHelper::deleteProxyUrl() {
  if (webClient->DeleteVORPAKConfigFile() != STATUS_OK) return STATUS_FAILED;
  LogHelper::logInfo("Proxy Settings deleted.", true);
  return STATUS_OK;
}
