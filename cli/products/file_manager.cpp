#include "products/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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
  folder = location.empty() ? Utils::dataHome() + "zel/packages/" : location + "/";
  return 1;
}

int FileManager::getCachedPackages(std::string location, std::string& folder, std::list<std::string>& names) {
  findStorageLocation(location, folder);
  // The folder is listed only when it is a folder itself: through a link the
  // clean-up would remove files somewhere else. Trailing slashes would make
  // the open follow a link, so they go.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
  if (!dir) {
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
  return name.size() >= ZEL_EXTN.size() && name.compare(name.size() - ZEL_EXTN.size(), ZEL_EXTN.size(), ZEL_EXTN) == 0;
}

int FileManager::initialize() {
  LogHelper::logInfo("Initialization is successful");
  return 1;
}
