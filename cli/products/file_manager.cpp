/*
 * Finds the folder of the cached package files and lists the ".zel" names in it. getCachedPackages
 * takes the folder from findStorageLocation and filters its entries with isPackageName;
 * CatalogHelper::cleanupPackages uses the same two helpers, so both agree on what a package file
 * is.
 */
#include "products/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/atomic_file.h"
#include "common/log_helper.h"
#include "common/utils.h"

namespace {

const std::string ZEL_EXTN = ".zel";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

int FileManager::findStorageLocation(std::string location, std::string& folder) {
  folder.clear();
  // No separator is put after the data home, so dataHome() has to end in a slash.
  folder = location.empty() ? Utils::dataHome() + "zel/packages/" : location + "/";
  return 1;
}

int FileManager::getCachedPackages(std::string location, std::string& folder, std::list<std::string>& names) {
  findStorageLocation(location, folder);
  // The folder is listed only when every level of it is a folder of ours:
  // through a link the clean-up would remove files somewhere else.
  std::string why;
  const int fd = Utils::openOwnFolder(folder, why);
  // On success the stream owns the descriptor and DirCloser closes both; on failure it must be
  // closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
  if (!dir) {
    // Saved first, because close can change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    LogHelper::logError("Could not open directory: " + folder + " Error Code : " + std::to_string(error) +
                        " Error String : " + std::strerror(error));
    return 1;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (isPackageName(name)) names.push_back(name);
  }
  return 0;
}

bool FileManager::isPackageName(const std::string& name) {
  // The size test keeps the subtraction from wrapping around for names under four characters;
  // ".zel" alone passes.
  return name.size() >= ZEL_EXTN.size() && name.compare(name.size() - ZEL_EXTN.size(), ZEL_EXTN.size(), ZEL_EXTN) == 0;
}

int FileManager::initialize() {
  LogHelper::logInfo("Initialization is successful");
  return 1;
}
