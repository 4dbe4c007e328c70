// Checks on what the installation roads take from outside before acting on
// it: the downloaded package that a root tool will run, and the system's
// release description that picks the package flavour.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/atomic_file.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "install/install_private.h"

namespace InstallHelperPrivate {
namespace {

constexpr size_t OS_RELEASE_CAP = 64 * 1024;

// A regular file or folder (never a link) of the running user that nobody
// else may write to.
bool isPrivate(const std::string& path, bool folder) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string unquoted(std::string value) {
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string distributionOf(const std::string& id) {
  const std::string name = Utils::toLower(id);
  if (name == "debian" || name == "ubuntu") return "Debian";
  if (name == "fedora" || name == "rhel" || name == "centos") return "Fedora";
  return "";
}

}  // namespace

bool isOwnDownload(const std::string& path) {
  if (!isPrivate(path, false)) return false;
  std::string root = Utils::tempRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Every folder between the cache root (shared, sticky) and the file.
  std::string folder = path.substr(0, path.rfind('/'));
  while (folder.size() > root.size() && folder.compare(0, root.size() + 1, root + "/") == 0) {
    if (!isPrivate(folder, true)) return false;
    folder.erase(folder.rfind('/'));
  }
  return true;
}

bool usableDownload(const std::string& path) {
  if (isOwnDownload(path)) return true;
  // On standard error: a road in JSON mode keeps its standard output for the
  // result object.
  LogHelper::sayError("The downloaded package " + path + " is not private to this user; it is not installed");
  return false;
}

std::string distributionFromOsRelease(const std::string& text) {
  std::string id;
  std::string idLike;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "ID") id = unquoted(line.substr(equals + 1));
    if (key == "ID_LIKE") idLike = unquoted(line.substr(equals + 1));
  }
  if (const std::string type = distributionOf(id); !type.empty()) return type;
  std::istringstream words(idLike);
  std::string word;
  while (words >> word) {
    if (const std::string type = distributionOf(word); !type.empty()) return type;
  }
  return "";
}

std::string distributionType() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::string text(OS_RELEASE_CAP, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return distributionFromOsRelease(text);
  }
  return "";
}

}  // namespace InstallHelperPrivate
