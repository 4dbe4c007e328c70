/*
 * Turns a folder's text into a list of levels and opens them one by one from "/", each relative to
 * the descriptor of the one above, so no path is resolved twice. Each level opened goes through
 * check() before the next name is looked up in it. A failure ends in refuse(), whose exception
 * names the folder and the reason; levels made before it stay on disk.
 */
#include "system/trusted_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "lang/exception.h"
#include "system/descriptor.h"

#define LANG_SOURCE_FILE "gorlog/system/trusted_folder.cpp"

namespace System {
namespace {

using Private::Descriptor;

// The folder being opened, as its refusals name it.
struct Named {
  // Both refer to openTrustedFolder()'s arguments, so a Named must not outlive that call.
  const std::string& kind;
  const std::string& folder;
};

[[noreturn]] void refuse(const Named& folder, const std::string& why) {
  LANG_THROW(LANG_SOURCE_FILE, "openTrustedFolder",
             Lang::Exception(folder.kind + " " + folder.folder + " is refused: " + why,
                             Lang::Exception::defaultLocation()));
}

// The levels of folder from "/" down: "." dropped, ".." taking back the
// level before it (no level is a link, so the text is the way).
std::vector<std::string> levelsOf(const Named& folder) {
  std::string absolute = folder.folder;
  // An empty text counts as relative, so it means the working folder; "logs" below /srv becomes
  // "/srv/logs".
  if (absolute.empty() || absolute[0] != '/') {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) {
      refuse(folder, std::string("the working folder cannot be read: ") + std::strerror(errno));
    }
    absolute = std::string(cwd.get()) + "/" + absolute;
  }
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t slash = absolute.find('/', start);
    if (slash == std::string::npos) slash = absolute.size();
    const std::string name = absolute.substr(start, slash - start);
    if (name == "..") {
      // Above "/" there is nothing to take back: "/a/../../b" gives just "b".
      if (!levels.empty()) levels.pop_back();
    } else if (!name.empty() && name != ".") {
      levels.push_back(name);
    }
    start = slash + 1;
  }
  return levels;
}

// The rule for one level, seen through its descriptor.
void check(int fd, const Named& folder, const std::string& level) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    refuse(folder, level + " cannot be examined: " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) refuse(folder, level + " is not a folder");
  if (info.st_uid != 0 && info.st_uid != geteuid()) {
    refuse(folder, level + " is owned by another user (uid " + std::to_string(info.st_uid) + ")");
  }
  // Mode 0775 is refused and 1777 passes: in a sticky folder only an entry's owner, the folder's
  // owner or root may rename or remove the entry.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    refuse(folder, level + " is writable by other users");
  }
}

}  // namespace

int openTrustedFolder(const std::string& text, bool create, const std::string& kind) {
  const Named folder{kind, text};
  const std::vector<std::string> levels = levelsOf(folder);
  Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) refuse(folder, std::string("/ cannot be opened: ") + std::strerror(errno));
  check(current.get(), folder, "/");
  std::string level;
  for (const std::string& name : levels) {
    level += "/" + name;
    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(current.get(), name.c_str(), flags);
    if (next < 0 && errno == ENOENT && create) {
      // Made here, or by someone else meanwhile: either way it is checked
      // like any level found.
      if (mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
        refuse(folder, level + " cannot be made: " + std::strerror(errno));
      }
      next = openat(current.get(), name.c_str(), flags);
    }
    if (next < 0) {
      // Kept because fstatat() below may overwrite errno.
      const int error = errno;
      // Opening a link with these flags can fail with ENOTDIR just as a plain file does, so the
      // entry itself is looked at to word the refusal.
      if (error == ELOOP || error == ENOTDIR) {
        struct stat info {};
        const bool link = fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(info.st_mode);
        refuse(folder, level + (link ? " is a link" : " is not a folder"));
      }
      refuse(folder, level + " cannot be opened: " + std::strerror(error));
    }
    // The child's descriptor takes the parent's place before the check, so what is checked is the
    // very folder the next openat() starts from.
    current.reset(next);
    check(current.get(), folder, level);
  }
  return current.release();
}

}  // namespace System
