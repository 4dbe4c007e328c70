#include "system/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

#include <regex.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "system/descriptor.h"
#include "system/directory_iterator.h"
#include "system/guid.h"

#define LANG_SOURCE_FILE "gorlog/system/file_system.cpp"

namespace System {

using Lang::Platform::BasicString;
using Lang::Platform::Utf8;
using String8 = BasicString<Utf8>;

namespace {

String8 quoted(const Path& path) { return Lang::quote(path.getText8(), '"'); }

Lang::Exception error(const String8& message) {
  return Lang::Exception(message, Lang::Exception::defaultLocation());
}

bool statPath(const Path& path, struct stat& info) {
  return ::stat(path.getText8().c_str(), &info) == 0;
}

// The text handed to the system; the empty path is the current directory.
String8 systemName(const Path& path) {
  return path.isEmpty() ? String8(".") : path.getText8();
}

// A failed lookup that found no directory entry: the path is missing.
bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

using Private::Descriptor;

// Removal of a directory tree that holds one directory descriptor at a
// time, whatever the depth, and needs no Path for the names below the top
// (any name a directory can hold is removed). Links are removed, never
// followed. Walking back up goes through "..", checked against the folder
// left on the way down, so a tree moved meanwhile is not mistaken for it.
class TreeRemover {
 public:
  explicit TreeRemover(const String8& top) : m_top(top) {}

  void run() {
    struct stat info;
    if (fstatat(AT_FDCWD, m_top.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (isMissing(errno)) {
        return;
      }
      fail(nullptr);
    }
    if (!S_ISDIR(info.st_mode)) {
      if (::unlink(m_top.c_str()) != 0 && !isMissing(errno)) {
        fail(nullptr);
      }
      return;
    }
    m_current.reset(::open(m_top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (m_current.get() < 0) {
      fail(nullptr);
    }
    enter(std::string());
    for (;;) {
      Level& level = m_levels.back();
      if (!level.folders.empty()) {
        const std::string name = std::move(level.folders.back());
        level.folders.pop_back();
        const int child =
            openat(m_current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
          if (errno == ENOENT) {
            continue;  // gone meanwhile
          }
          fail(name.c_str());
        }
        m_current.reset(child);
        enter(name);
        continue;
      }
      if (m_levels.size() == 1) {
        m_current.reset();
        if (::rmdir(m_top.c_str()) != 0 && !isMissing(errno)) {
          fail(nullptr);
        }
        return;
      }
      leave();
    }
  }

 private:
  struct Level {
    std::string name;  // in the folder above; empty for the top
    struct stat info;
    std::vector<std::string> folders;  // sub-folders still to remove
  };

  // Enters the folder now open: removes everything in it but sub-folders,
  // which it keeps for later.
  void enter(const std::string& name) {
    m_levels.push_back(Level{name, {}, {}});
    if (fstat(m_current.get(), &m_levels.back().info) != 0) {
      fail(nullptr);
    }
    const int listing = dup(m_current.get());
    DIR* directory = listing < 0 ? nullptr : fdopendir(listing);
    if (directory == nullptr) {
      if (listing >= 0) {
        ::close(listing);
      }
      fail(nullptr);
    }
    try {
      errno = 0;
      while (const dirent* entry = readdir(directory)) {
        const char* entryName = entry->d_name;
        if (std::strcmp(entryName, ".") != 0 && std::strcmp(entryName, "..") != 0) {
          removeEntry(entryName, entry->d_type);
        }
        errno = 0;
      }
      if (errno != 0) {
        fail(nullptr);
      }
    } catch (...) {
      closedir(directory);
      throw;
    }
    closedir(directory);
  }

  void removeEntry(const char* name, unsigned char type) {
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(m_current.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
          return;
        }
        fail(name);
      }
      type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      m_levels.back().folders.emplace_back(name);
      return;
    }
    if (unlinkat(m_current.get(), name, 0) != 0) {
      if (errno == EISDIR) {
        m_levels.back().folders.emplace_back(name);
      } else if (errno != ENOENT) {
        fail(name);
      }
    }
  }

  // Back to the folder above, which then removes the emptied one.
  void leave() {
    const int parent = openat(m_current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
      fail(nullptr);
    }
    Descriptor up(parent);
    struct stat info;
    if (fstat(parent, &info) != 0 || !sameFile(info, m_levels[m_levels.size() - 2].info)) {
      fail(nullptr);
    }
    m_current.reset(up.release());
    const std::string name = std::move(m_levels.back().name);
    m_levels.pop_back();
    if (unlinkat(m_current.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      fail(name.c_str());
    }
  }

  // "Could not delete" with the path of the folder being worked on, or of
  // its entry name; the text is built only here.
  [[noreturn]] void fail(const char* name) const {
    String8 text(m_top);
    for (std::size_t i = 1; i < m_levels.size(); ++i) {
      text += '/';
      text += m_levels[i].name;
    }
    if (name != nullptr) {
      text += '/';
      text += name;
    }
    LANG_THROW(LANG_SOURCE_FILE, "deletePath",
               error("Could not delete " + Lang::quote(text, '"')));
  }

  String8 m_top;
  Descriptor m_current;
  std::vector<Level> m_levels;
};

// Whether the folder at inner is the folder outer or lies inside it,
// found by walking up from inner through "..", one descriptor at a time.
bool isSameOrInside(const String8& inner, const struct stat& outer) {
  Descriptor current(::open(inner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) {
    return false;
  }
  struct stat info;
  if (fstat(current.get(), &info) != 0) {
    return false;
  }
  for (;;) {
    if (sameFile(info, outer)) {
      return true;
    }
    const int parent = openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat above;
    if (parent < 0 || fstat(parent, &above) != 0) {
      if (parent >= 0) {
        ::close(parent);
      }
      return false;
    }
    current.reset(parent);
    if (sameFile(above, info)) {
      return false;  // the root is its own parent
    }
    info = above;
  }
}

[[noreturn]] void copyFailed(const String8& from) {
  LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not copy file: " + from));
}

[[noreturn]] void copyUnreachable(const String8& from) {
  LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not access " + Lang::quote(from, '"')));
}

// A name for a copy's temporary file in the destination folder, short
// enough beside any name a folder can hold.
std::string temporaryName() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  return ".gorlog-copy-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + "-" +
         std::to_string(counter.fetch_add(1));
}

// Copies the regular file open as in (its data in info) to the entry name
// of the folder open as folder. The content goes to a new temporary file
// there (O_EXCL, O_NOFOLLOW), which is then renamed over the entry: a link
// standing at the destination is replaced, never written through, and a
// failed copy leaves the old entry as it was and no half-written file.
// Refused before anything is written: a destination that is the source
// file itself (by any name, a link or a hard link), or that leads to
// anything but a regular file. fromText names the source in messages.
void copyFileInto(int in, const struct stat& info, int folder, const char* name,
                  const String8& fromText) {
  struct stat existing;
  if (fstatat(folder, name, &existing, 0) == 0 &&
      (!S_ISREG(existing.st_mode) || sameFile(existing, info))) {
    copyFailed(fromText);
  }
  std::string temporary;
  Descriptor out;
  for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
    temporary = temporaryName();
    out.reset(openat(folder, temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     info.st_mode & 0777));
    if (out.get() < 0 && errno != EEXIST) {
      break;
    }
  }
  if (out.get() < 0) {
    copyFailed(fromText);
  }
  // A file that stood there keeps its permission bits and, where this
  // process may give them, its owner and group: the copy changes what it
  // holds, not who may read it (a private 0600 file stays private). Set
  // before any byte is written. A link that stood there is replaced by a
  // file with the source's bits.
  struct stat replaced;
  if (fstatat(folder, name, &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode)) {
    if ((replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) &&
        fchown(out.get(), replaced.st_uid, replaced.st_gid) != 0) {
      // Not allowed to give the file away: at least no wider access than before.
      replaced.st_mode &= ~static_cast<mode_t>(077);
    }
    if (fchmod(out.get(), replaced.st_mode & 0777) != 0) {
      unlinkat(folder, temporary.c_str(), 0);
      copyFailed(fromText);
    }
  }
  off_t offset = 0;
  bool failed = false;
  while (offset < info.st_size) {
    const ssize_t sent =
        sendfile(out.get(), in, &offset, static_cast<size_t>(info.st_size - offset));
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0) {
      failed = true;
      break;
    }
    if (sent == 0) {
      break;  // the source shrank meanwhile: what it holds has been copied
    }
  }
  if (::close(out.release()) != 0) {
    failed = true;
  }
  if (failed || renameat(folder, temporary.c_str(), folder, name) != 0) {
    unlinkat(folder, temporary.c_str(), 0);
    copyFailed(fromText);
  }
}

// Opens a copy's source file: a regular file, never a pipe, socket or
// device. What the name leads to is looked at first through a descriptor
// that opens nothing (O_PATH): opening a device can act (a watchdog arms,
// a tape rewinds) and opening a pipe can wait forever. The file is then
// opened for reading through that very descriptor, so that a second
// process swapping the entry meanwhile cannot slip anything else in. The
// size and mode come from the opened descriptor: they describe the very
// file that is read. A name that leads nowhere is "Could not access", a
// file that cannot be read "Could not copy file".
int openSource(int folder, const char* name, struct stat& info, const String8& fromText) {
  Descriptor place(openat(folder, name, O_PATH | O_CLOEXEC));
  struct stat seen;
  if (place.get() < 0 || ::fstat(place.get(), &seen) != 0) {
    copyUnreachable(fromText);
  }
  if (!S_ISREG(seen.st_mode)) {
    copyFailed(fromText);
  }
  const std::string opened = "/proc/self/fd/" + std::to_string(place.get());
  Descriptor in(::open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0 && errno == ENOENT) {
    // No /proc: by name again, checked below to be the file looked at.
    in.reset(openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }
  if (in.get() < 0) {
    copyFailed(fromText);
  }
  if (::fstat(in.get(), &info) != 0) {
    copyUnreachable(fromText);
  }
  if (!S_ISREG(info.st_mode) || !sameFile(info, seen)) {
    copyFailed(fromText);
  }
  return in.release();
}

// Copies one regular file's content and permission bits (a copy never
// gains set-id bits) to the path to, as copyFileInto does.
void copyFile(const Path& from, const Path& to) {
  const String8 fromText = from.getText8();
  struct stat info;
  Descriptor in(openSource(AT_FDCWD, fromText.c_str(), info, fromText));
  const Path name = to.getName();
  if (name.isEmpty()) {
    copyFailed(fromText);
  }
  Descriptor folder(::open(systemName(to.getRootedDirectory()).c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    copyFailed(fromText);
  }
  copyFileInto(in.get(), info, folder.get(), name.getText8().c_str(), fromText);
}

// The folders a folder copy is in, one level per folder it descends into:
// the source folder read and the destination folder written at that level.
struct CopyLevel {
  struct stat source;
  struct stat target;
  const CopyLevel* outer;
};

// Whether folder is a source or a destination folder of a level of the copy
// (sources or targets as asked). Compared by identity, not by path: a bind
// mount shows one folder under two paths, and walking up through ".." from
// one of them never meets the other.
bool isCopyFolder(const struct stat& folder, const CopyLevel* level, bool sources) {
  for (; level != nullptr; level = level->outer) {
    if (sameFile(folder, sources ? level->source : level->target)) {
      return true;
    }
  }
  return false;
}

// Copies the entries of the folder open as from into the folder open as
// to, each under its name as the folder holds it: no name is parsed as
// path text, so quotes, "~", line feeds and backslashes all stay. Only
// names matching pattern are taken (null: all). Sub-folders are mirrored
// with everything in them; a linked folder is never walked (it may hold
// its own parent). A sub-folder that is one of the copy's destination
// folders, or whose copy would go into one of its source folders, is
// refused: its copy would hold itself. The texts name the two folders in
// messages.
void copyEntries(int from, int to, const String8& fromText, const String8& toText,
                 const regex_t* pattern, int depth = 0, const CopyLevel* outer = nullptr) {
  // A bound on the nesting, so that no tree can exhaust the stack or the
  // descriptors (two are held per level).
  constexpr int MAX_DEPTH = 256;
  if (depth > MAX_DEPTH) {
    LANG_THROW(LANG_SOURCE_FILE, "copy",
               error("Folders nested too deep to copy: " + Lang::quote(fromText, '"')));
  }
  CopyLevel level{};
  level.outer = outer;
  if (fstat(from, &level.source) != 0) {
    copyUnreachable(fromText);
  }
  if (fstat(to, &level.target) != 0) {
    copyFailed(fromText);
  }
  // The names first, so that no listing stays open while sub-folders are
  // copied.
  std::vector<std::string> names;
  {
    Descriptor listing(dup(from));
    DIR* handle = listing.get() < 0 ? nullptr : fdopendir(listing.get());
    if (handle == nullptr) {
      copyUnreachable(fromText);
    }
    listing.release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, closedir);
    rewinddir(handle);
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(handle);
      if (entry == nullptr) {
        if (errno != 0) {
          copyUnreachable(fromText);
        }
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
          (pattern == nullptr || regexec(pattern, name, 0, nullptr, 0) == 0)) {
        names.emplace_back(name);
      }
    }
  }
  for (const std::string& entryName : names) {
    const char* name = entryName.c_str();
    const String8 entryText = fromText + "/" + name;
    const String8 targetText = toText + "/" + name;
    struct stat own;
    struct stat info;
    if (fstatat(from, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      copyUnreachable(entryText);
    }
    const bool followed = fstatat(from, name, &info, 0) == 0;
    if (followed && S_ISDIR(info.st_mode)) {
      if (S_ISLNK(own.st_mode)) {
        continue;  // a linked folder may hold its own parent: never walked
      }
      auto refuse = [&targetText] {
        LANG_THROW(LANG_SOURCE_FILE, "copy",
                   Path::Exception("Destination is the source folder or lies inside it",
                                   Path::String16(targetText),
                                   Lang::Exception::defaultLocation()));
      };
      Descriptor inner(openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat innerInfo;
      if (inner.get() < 0 || fstat(inner.get(), &innerInfo) != 0) {
        copyUnreachable(entryText);
      }
      // A sub-folder that is a folder the copy writes (the destination
      // seen through a bind mount inside the source) would be copied into
      // itself without end: refused before anything is created for it.
      if (isCopyFolder(innerInfo, &level, false)) {
        refuse();
      }
      // A sub-folder whose copy would land on the source folder or on a
      // folder holding it (copying a/b into a, b holding a folder b) would
      // write over the files still to be copied.
      struct stat existing;
      if (fstatat(to, name, &existing, 0) == 0 && S_ISDIR(existing.st_mode) &&
          (isCopyFolder(existing, &level, true) || sameFile(existing, innerInfo) ||
           isSameOrInside(fromText, existing))) {
        refuse();
      }
      // A new folder is never more open than the one it copies (a private
      // 0700 folder guards the files in it), and the copy can always write
      // into it.
      const mode_t folderMode = (innerInfo.st_mode & 0755) | 0700;
      if (mkdirat(to, name, folderMode) != 0 && errno != EEXIST) {
        LANG_THROW(LANG_SOURCE_FILE, "copy",
                   error("Could not create directory " + Lang::quote(targetText, '"')));
      }
      // The destination folder is taken only as a folder, never through a
      // link that stands where the copy of the folder goes.
      Descriptor target(openat(to, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat targetInfo;
      if (target.get() < 0 || fstat(target.get(), &targetInfo) != 0) {
        copyFailed(entryText);
      }
      if (isCopyFolder(targetInfo, &level, true) || sameFile(targetInfo, innerInfo)) {
        refuse();
      }
      copyEntries(inner.get(), target.get(), entryText, targetText, nullptr, depth + 1, &level);
      continue;
    }
    Descriptor in(openSource(from, name, info, entryText));
    copyFileInto(in.get(), info, to, name, entryText);
  }
}

}  // namespace

FileSystem& FileSystem::getInstance() {
  static FileSystem instance;
  return instance;
}

bool FileSystem::exists(const Path& path) const {
  if (path.isEmpty()) {
    return true;
  }
  struct stat info;
  return statPath(path, info) && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));
}

bool FileSystem::isFile(const Path& path) const {
  struct stat info;
  return !path.isEmpty() && statPath(path, info) && S_ISREG(info.st_mode);
}

bool FileSystem::isDirectory(const Path& path) const {
  if (path.isEmpty()) {
    return true;
  }
  struct stat info;
  return statPath(path, info) && S_ISDIR(info.st_mode);
}

bool FileSystem::isVolume(const Path&) const { return false; }

unsigned FileSystem::getMaxPathLength() const { return 4096; }

void FileSystem::updateDirectory(const Path&) const {}

Path FileSystem::convertToLongPath(const Path& path) const { return path; }

bool FileSystem::isHidden(const Path& path) const {
  if (!isFile(path) && !isDirectory(path)) {
    LANG_THROW(LANG_SOURCE_FILE, "isHidden", error("File not Found"));
  }
  const Path name = path.getName();
  return !name.isEmpty() && name.getText()[0] == u'.';
}

bool FileSystem::isReadOnly(const Path& path) const {
  if (!isFile(path) && !isDirectory(path)) {
    LANG_THROW(LANG_SOURCE_FILE, "isReadOnly", error("File not Found"));
  }
  struct stat info;
  if (!statPath(path, info)) {
    LANG_THROW(LANG_SOURCE_FILE, "isReadOnly",
               error("Could not get read-only status of " + quoted(path)));
  }
  return (info.st_mode & S_IWUSR) == 0;
}

std::uint64_t FileSystem::getFileSize(const Path& path) const {
  struct stat info;
  if (path.isEmpty() || !statPath(path, info) || !S_ISREG(info.st_mode)) {
    LANG_THROW(LANG_SOURCE_FILE, "getFileSize",
               Path::Exception("Failed to get size: Not a file", path,
                               Lang::Exception::defaultLocation()));
  }
  return static_cast<std::uint64_t>(info.st_size);
}

Time::DateTime FileSystem::getFileModifiedTime(const Path& path) const {
  struct stat info;
  if (!statPath(path.isEmpty() ? Path(".") : path, info)) {
    LANG_THROW(LANG_SOURCE_FILE, "getFileModifiedTime",
               error("Could not access file: " + path.getText8()));
  }
  return Time::DateTime::fromTime64(static_cast<unsigned long long>(info.st_mtime));
}

std::uint64_t FileSystem::getDiskFreeSpace(const Path& path) const {
  const Path root = path.getRoot();
  if (!root.isEmpty() && !exists(root)) {
    return 0;
  }
  struct statvfs info;
  if (statvfs(systemName(path).c_str(), &info) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "getDiskFreeSpace", error("Could not get available disk space"));
  }
  return static_cast<std::uint64_t>(info.f_bfree) * static_cast<std::uint64_t>(info.f_frsize);
}

Path FileSystem::getWorkingDirectory() const {
  char* name = get_current_dir_name();
  if (name == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, "getWorkingDirectory",
               Lang::ErrnoException("Could not get the working directory", errno));
  }
  const Path result(name);
  std::free(name);
  return result;
}

Path FileSystem::getUserHomeDirectory() const {
  const char* home = std::getenv("HOME");
  if (home == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, "getUserHomeDirectory",
               error("Could not get application data directory"));
  }
  return Path(home);
}

Path FileSystem::getUserDocsDirectory() const {
  return getUserHomeDirectory() + Path("Documents");
}

Path FileSystem::getUserAppDataDirectory() const {
  return getUserHomeDirectory() + Path(".config");
}

Path FileSystem::getAllUsersAppDataDirectory() const {
  const Path opt("/opt");
  if (!exists(opt)) {
    createDirectory(opt, DEFAULT_PRIVILEGES);
  }
  return opt;
}

Path FileSystem::getTempDirectory() const {
  if (const char* tmp = std::getenv("TMPDIR")) {
    const Path path(tmp);
    if (exists(path)) {
      return path;
    }
  }
  return Path("/tmp");
}

namespace {

// The running program's file, or false.
bool readModuleLink(Path& path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
  char buffer[4096];
  const ssize_t length = readlink(link, buffer, sizeof buffer - 1);
  if (length <= 0) {
    return false;
  }
  buffer[length] = '\0';
  path = Path(buffer);
  return true;
}

}  // namespace

Path FileSystem::getModulePath() const {
  Path program;
  if (!readModuleLink(program)) {
    LANG_THROW(LANG_SOURCE_FILE, "getModulePath", error("Could not get module path"));
  }
  return program.getRootedDirectory();
}

Path FileSystem::getModuleFileName() const {
  Path program;
  if (!readModuleLink(program)) {
    LANG_THROW(LANG_SOURCE_FILE, "getModuleFileName", error("Could not get module name"));
  }
  return program.getName();
}

Path FileSystem::createTempFileName(const Path& directory) const {
  return directory + Path("Marl-Tools-" + Guid().toString() + ".tmp");
}

Path FileSystem::createTempFileName() const { return createTempFileName(getTempDirectory()); }

std::vector<Path> FileSystem::getWildcardPaths(const String16& pattern) const {
  std::vector<Path> result;
  static const String16 WILDCARDS{u'*', u'?'};
  if (pattern.find_first_of(WILDCARDS) == String16::npos) {
    const Path single(pattern);
    if (isFile(single)) {
      result.push_back(single);
    }
    return result;
  }
  // Only the last segment is a pattern; without a "/" it names entries of
  // the current directory, and a pattern right after the root lists the root.
  const auto slash = pattern.rfind(u'/');
  const Path directory = slash == String16::npos ? Path()
                         : slash == 0            ? Path("/")
                                                 : Path(String16(pattern.substr(0, slash)));
  const String16 names = slash == String16::npos ? pattern : String16(pattern.substr(slash + 1));
  if (!isDirectory(directory)) {
    return result;
  }
  for (DirectoryIterator it(directory, names), end; !(it == end); ++it) {
    // A name no path can stand for (a line feed in it, say) is left out:
    // nothing could be done with the path it would give.
    if (it.hasPathName()) {
      result.push_back(it.getPath());
    }
  }
  return result;
}

void FileSystem::setWorkingDirectory(const Path& path) const {
  if (chdir(systemName(path).c_str()) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "setWorkingDirectory",
               error("Failed to change CWD to " + quoted(path)));
  }
}

void FileSystem::createDirectory(const Path& path, AccessPrivileges) const {
  if (isDirectory(path)) {
    return;
  }
  if (mkdir(path.getText8().c_str(), 0755) != 0 && !(errno == EEXIST && isDirectory(path))) {
    LANG_THROW(LANG_SOURCE_FILE, "createDirectory",
               error("Could not create directory " + quoted(path)));
  }
}

void FileSystem::createPath(const Path& path, AccessPrivileges privileges) const {
  if (isDirectory(path)) {
    return;
  }
  const Path::String16& text = path.getText();
  for (std::size_t slash = text.find(u'/'); slash != String16::npos;
       slash = text.find(u'/', slash + 1)) {
    const Path prefix(String16(text.substr(0, slash)));
    if (prefix.isEmpty() ||
        (prefix.getRootType() == ROOT_NETWORK && prefix.getRootLength() == prefix.getText().size())) {
      continue;
    }
    createDirectory(prefix, privileges);
  }
  createDirectory(path, privileges);
}

void FileSystem::deleteFile(const Path& path) const {
  // Missing means no directory entry at all: a pipe, a socket or a link
  // (dangling or not) is removed like a file, never followed.
  const String8 name = systemName(path);
  struct stat info;
  if (lstat(name.c_str(), &info) != 0 && isMissing(errno)) {
    return;
  }
  if (std::remove(name.c_str()) != 0 && !isMissing(errno)) {
    LANG_THROW(LANG_SOURCE_FILE, "deleteFile", error("Could not delete " + quoted(path)));
  }
}

void FileSystem::deletePath(const Path& path) const {
  if (path.isEmpty()) {
    return;  // never the current directory as a whole
  }
  TreeRemover(path.getText8()).run();
}

void FileSystem::renameFile(const Path& from, const Path& to) const {
  if (std::rename(from.getText8().c_str(), to.getText8().c_str()) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "renameFile", error("Could not rename " + quoted(from)));
  }
}

void FileSystem::moveFile(const Path& from, const Path& to) const { renameFile(from, to); }

void FileSystem::setFileModifiedTime(const Path& path, const Time::DateTime& time) const {
  utimbuf times;
  times.actime = static_cast<time_t>(time.toTime64());
  times.modtime = times.actime;
  utime(systemName(path).c_str(), &times);
}

void FileSystem::setReadOnly(const Path& path, bool readOnly) const {
  if (!isFile(path) && !isDirectory(path)) {
    LANG_THROW(LANG_SOURCE_FILE, "setReadOnly", error("File not Found"));
  }
  struct stat info;
  bool done = statPath(path, info);
  if (done) {
    // Writable means writable by the owner: group and others never gain
    // write access from here.
    const mode_t mode = readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                 : (info.st_mode | S_IWUSR);
    done = chmod(systemName(path).c_str(), mode & 07777) == 0;
  }
  if (!done) {
    LANG_THROW(LANG_SOURCE_FILE, "setReadOnly",
               error("Could not set read-only status of " + quoted(path)));
  }
}

void FileSystem::setHidden(const Path& path, bool) const {
  if (!isFile(path) && !isDirectory(path)) {
    LANG_THROW(LANG_SOURCE_FILE, "setHidden", error("File not Found"));
  }
}

void FileSystem::copy(const Path& from, const Path& to, bool, const String16& pattern,
                      const Mem::CheckedPointer<App::ProgressReporter>&) const {
  if (!isDirectory(from)) {
    copyFile(from, to);
    return;
  }
  if (!isDirectory(to)) {
    LANG_THROW(LANG_SOURCE_FILE, "copy",
               Path::Exception("Destination is not a directory", to,
                               Lang::Exception::defaultLocation()));
  }
  // A folder copied into itself, or below itself, would copy its own copies
  // without end and overwrite its files with themselves.
  struct stat source;
  if (::stat(systemName(from).c_str(), &source) == 0 && isSameOrInside(systemName(to), source)) {
    LANG_THROW(LANG_SOURCE_FILE, "copy",
               Path::Exception("Destination is the source folder or lies inside it", to,
                               Lang::Exception::defaultLocation()));
  }
  Descriptor fromFolder(::open(systemName(from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Descriptor toFolder(::open(systemName(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fromFolder.get() < 0) {
    copyUnreachable(from.getText8());
  }
  if (toFolder.get() < 0) {
    copyFailed(from.getText8());
  }
  // Every special character of the expression is escaped, so compiling
  // cannot fail on a pattern; should it fail all the same, nothing matches.
  regex_t compiled;
  if (regcomp(&compiled, Private::wildcardToRegex(pattern).c_str(), 0) != 0) {
    return;
  }
  std::unique_ptr<regex_t, void (*)(regex_t*)> freer(&compiled, regfree);
  copyEntries(fromFolder.get(), toFolder.get(), systemName(from), systemName(to),
              pattern.empty() ? nullptr : &compiled);
}

}  // namespace System
