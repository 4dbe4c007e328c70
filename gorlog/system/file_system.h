#pragma once
// System::FileSystem: tests, creates, deletes, renames, copies and measures
// files and directories, finds well-known directories and expands wildcard
// paths. One stateless object:
//
//   const System::FileSystem& fs = System::FileSystem::getInstance();
//   fs.createPath(System::Path("/var/tmp/app/logs"), System::FileSystem::DEFAULT_PRIVILEGES);
//   for (const System::Path& p : fs.getWildcardPaths("/var/tmp/app/logs/*.log")) fs.deleteFile(p);
//
// Every failure is a Lang::Exception naming the path; deleting what does
// not exist and creating what exists do nothing.

#include <cstdint>
#include <vector>

#include "mem/checked_pointer.h"
#include "system/path.h"
#include "system/time/date_time.h"

namespace App {
class ProgressReporter;
}

namespace System {

class FileSystem {
 public:
  using String16 = Lang::Platform::BasicString<Lang::Platform::Utf16>;

  // Accepted and unused: new directories are 0755 less the umask.
  enum AccessPrivileges { DEFAULT_PRIVILEGES = 0 };

  static FileSystem& getInstance();

  // Queries. The empty path is the current directory: it exists and is a
  // directory, not a file. Devices, pipes and sockets do not exist here.
  bool exists(const Path& path) const;
  bool isFile(const Path& path) const;
  bool isDirectory(const Path& path) const;
  bool isVolume(const Path& path) const;
  unsigned getMaxPathLength() const;
  void updateDirectory(const Path& path) const;
  Path convertToLongPath(const Path& path) const;
  // The name starts with "."; throws "File not Found" when missing.
  bool isHidden(const Path& path) const;
  // The owner write bit is clear; throws "File not Found" when missing.
  bool isReadOnly(const Path& path) const;
  // Size of a regular file; anything else throws Path::Exception.
  std::uint64_t getFileSize(const Path& path) const;
  // Modification time in whole seconds; throws when path cannot be read.
  Time::DateTime getFileModifiedTime(const Path& path) const;
  // Free bytes (the superuser's reserve included) of the file system
  // holding path; 0 when the path's root does not exist.
  std::uint64_t getDiskFreeSpace(const Path& path) const;

  Path getWorkingDirectory() const;
  // $HOME; throws when it is not set.
  Path getUserHomeDirectory() const;
  Path getUserDocsDirectory() const;
  Path getUserAppDataDirectory() const;
  // /opt, created when missing.
  Path getAllUsersAppDataDirectory() const;
  // $TMPDIR when set and existing, else /tmp.
  Path getTempDirectory() const;
  // The folder and the file name of the running program.
  Path getModulePath() const;
  Path getModuleFileName() const;

  // directory joined with "Marl-Tools-<random GUID>.tmp"; creates nothing.
  Path createTempFileName(const Path& directory) const;
  Path createTempFileName() const;

  // Files matching pattern, whose last segment alone may hold "*" and "?"
  // ("/e*" lists the root); a pattern without wildcards gives that path when
  // it is a file. Names no path can stand for are left out.
  std::vector<Path> getWildcardPaths(const String16& pattern) const;

  // Changes.
  void setWorkingDirectory(const Path& path) const;
  void createDirectory(const Path& path, AccessPrivileges privileges) const;
  // Creates every missing directory along path.
  void createPath(const Path& path, AccessPrivileges privileges) const;
  // Removes a file or an empty directory; nothing when missing, that is
  // when there is no directory entry at all: pipes, sockets and links
  // (dangling or not) are removed themselves, never followed.
  void deleteFile(const Path& path) const;
  // Removes a file, or a directory with everything below it. Links are
  // removed themselves and never followed; one directory descriptor is
  // held at a time whatever the depth, and any name a directory holds is
  // removed.
  void deletePath(const Path& path) const;
  void renameFile(const Path& from, const Path& to) const;
  void moveFile(const Path& from, const Path& to) const;
  // Sets access and modification time (whole seconds); a failure is not
  // reported.
  void setFileModifiedTime(const Path& path, const Time::DateTime& time) const;
  // Read-only clears every write bit; writable sets the owner's.
  void setReadOnly(const Path& path, bool readOnly) const;
  // Names decide what is hidden: only checks that the path exists.
  void setHidden(const Path& path, bool hidden) const;
  // Copies a file (content and permission bits), or the entries of a
  // directory matching pattern into the directory to, sub-directories
  // mirrored, each entry under its name as the folder holds it (quotes,
  // "~", line feeds and all). flag and progress are unused. A file's copy
  // is written to a temporary file beside its destination and renamed
  // over it: a link at the destination is replaced, never written through,
  // and nothing is left half-written. A file that stood there keeps its
  // permission bits, owner and group (a new file takes the source's bits);
  // a copy killed part way may leave a ".gorlog-copy-*" file beside the
  // destination, never a half file under its name. Refused with nothing changed: a
  // destination that is the source file (also through a link or a hard
  // link), a pipe, socket or device on either side ("Could not copy file:
  // <from>"), a destination folder that is the source folder or lies
  // inside it (Path::Exception). A folder copy stops at the first entry it
  // cannot copy, with a failure naming that entry; the entries copied
  // before it stay in the destination, each whole, and the entry itself
  // leaves nothing there.
  void copy(const Path& from, const Path& to, bool flag, const String16& pattern,
            const Mem::CheckedPointer<App::ProgressReporter>& progress) const;

 private:
  FileSystem() = default;
};

}  // namespace System
