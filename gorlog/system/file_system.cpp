#include "system/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang/exception.h"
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

// Removes name below the open directory parent: a directory with
// everything in it, anything else (links included) by unlinking it. Works
// on descriptors so that nothing renamed or linked meanwhile is followed.
void removeBelow(int parent, const char* name, const Path& path) {
  struct stat info;
  if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return;
    }
    LANG_THROW(LANG_SOURCE_FILE, "deletePath", error("Could not delete " + quoted(path)));
  }
  if (!S_ISDIR(info.st_mode)) {
    if (unlinkat(parent, name, 0) != 0 && errno != ENOENT) {
      LANG_THROW(LANG_SOURCE_FILE, "deletePath", error("Could not delete " + quoted(path)));
    }
    return;
  }
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
  if (directory == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    LANG_THROW(LANG_SOURCE_FILE, "deletePath", error("Could not delete " + quoted(path)));
  }
  try {
    while (const dirent* entry = readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      removeBelow(dirfd(directory), entry->d_name, path + Path(entry->d_name));
    }
  } catch (...) {
    closedir(directory);
    throw;
  }
  closedir(directory);
  if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    LANG_THROW(LANG_SOURCE_FILE, "deletePath", error("Could not delete " + quoted(path)));
  }
}

// Copies one regular file's content and permission bits.
void copyFile(const Path& from, const Path& to) {
  // The size and mode come from the opened descriptor: one lookup of the
  // name, and they describe the very file that is read. Only when the open
  // fails is the name looked up again, to tell a path that cannot be reached
  // from a file that cannot be read.
  struct stat info;
  const int in = ::open(from.getText8().c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (!statPath(from, info)) {
      LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not access " + quoted(from)));
    }
    LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not copy file: " + from.getText8()));
  }
  if (::fstat(in, &info) != 0) {
    ::close(in);
    LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not access " + quoted(from)));
  }
  // Only the permission bits travel: a copy never gains set-id bits.
  const int out = ::open(to.getText8().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                         info.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not copy file: " + from.getText8()));
  }
  off_t offset = 0;
  bool failed = false;
  while (offset < info.st_size) {
    const ssize_t sent = sendfile(out, in, &offset, static_cast<size_t>(info.st_size - offset));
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
  ::close(in);
  if (::close(out) != 0) {
    failed = true;
  }
  if (failed) {
    LANG_THROW(LANG_SOURCE_FILE, "copy", error("Could not copy file: " + from.getText8()));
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
  // the current directory.
  const auto slash = pattern.rfind(u'/');
  const Path directory = slash == String16::npos ? Path() : Path(String16(pattern.substr(0, slash)));
  const String16 names = slash == String16::npos ? pattern : String16(pattern.substr(slash + 1));
  if (!isDirectory(directory)) {
    return result;
  }
  for (DirectoryIterator it(directory, names), end; !(it == end); ++it) {
    result.push_back(it.getPath());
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
  if (!exists(path)) {
    return;
  }
  if (std::remove(systemName(path).c_str()) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "deleteFile", error("Could not delete " + quoted(path)));
  }
}

void FileSystem::deletePath(const Path& path) const {
  if (path.isEmpty()) {
    return;  // never the current directory as a whole
  }
  removeBelow(AT_FDCWD, path.getText8().c_str(), path);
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

void FileSystem::copy(const Path& from, const Path& to, bool flag, const String16& pattern,
                      const Mem::CheckedPointer<App::ProgressReporter>& progress) const {
  if (!isDirectory(from)) {
    copyFile(from, to);
    return;
  }
  if (!isDirectory(to)) {
    LANG_THROW(LANG_SOURCE_FILE, "copy",
               Path::Exception("Destination is not a directory", to,
                               Lang::Exception::defaultLocation()));
  }
  // Each entry lands under its own name in to; sub-directories are
  // mirrored, with everything in them.
  static const String16 ALL(1, u'*');
  for (DirectoryIterator it(from, pattern), end; !(it == end); ++it) {
    struct stat entry;
    if (lstat(it.getPath().getText8().c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
        it.isDirectory()) {
      continue;  // a linked folder may hold its own parent: never walked
    }
    const Path target = to + it.getFileName();
    if (it.isDirectory()) {
      createDirectory(target, DEFAULT_PRIVILEGES);
    }
    copy(it.getPath(), target, flag, ALL, progress);
  }
}

}  // namespace System
