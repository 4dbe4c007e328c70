#pragma once
// System::DirectoryIterator: the entries of one directory whose names
// match a wildcard pattern ("*" any run, "?" one character, the empty
// pattern every name), in the order the system returns them; "." and ".."
// never come out.
//
//   for (System::DirectoryIterator it(dir, "*.config"), end; !(it == end); ++it)
//     use(it.getPath(), it.getFileSize());
//
// Copies share one state: moving a copy moves them all. Entry data is read
// when a query asks for it; a vanished entry reports zeros.

#include <sys/stat.h>

#include <cstdint>

#include "mem/shared_pointer.h"
#include "system/path.h"
#include "system/time/date_time.h"

namespace System {

class DirectoryIteratorImpl;

class DirectoryIterator {
 public:
  using String16 = Lang::Platform::BasicString<Lang::Platform::Utf16>;

  // The end iterator.
  DirectoryIterator();
  // Stands on the first entry of directory matching pattern, or at the
  // end. A regular file lists the folder holding it. Throws
  // Lang::Exception "<dir> is not a directory!" when directory names
  // neither; a folder that cannot be opened is simply empty.
  DirectoryIterator(const Path& directory, const String16& pattern);
  DirectoryIterator(const DirectoryIterator& other) = default;
  DirectoryIterator& operator=(const DirectoryIterator& other) = default;
  ~DirectoryIterator();

  DirectoryIterator& operator++();
  // Same current name (the end has the empty name); never throws.
  bool operator==(const DirectoryIterator& other) const;

  // The entry's name as it stands on disk (~old.log, 'a'); the empty path at
  // the end. Throws Path::Exception for a name no path may hold (a line
  // feed or a backslash in it, say).
  Path getFileName() const;
  // Whether the iterator stands on an entry whose name a path holds
  // unchanged; getFileName() and getPath() can then be used. False at the
  // end and for names that hold a character paths refuse or change.
  bool hasPathName() const;
  // The directory joined with the name as it stands; the directory itself
  // at the end. Throws as getFileName().
  Path getPath() const;
  Path getDirectory() const;
  std::uint64_t getFileSize() const;
  bool isDirectory() const;
  bool isFile() const;
  // The owner write bit is clear.
  bool isReadOnly() const;
  // Modification and access times to 100 ns.
  Time::DateTime getWriteTime() const;
  Time::DateTime getAccessTime() const;
  // Always the zero instant: the file system records no creation time.
  Time::DateTime getCreationTime() const;

 private:
  Mem::SharedPointer<DirectoryIteratorImpl> m_impl;
};

namespace Private {

// The POSIX basic expression matching exactly the names the wildcard
// pattern matches: *.log => ^.*\.log$; the empty pattern => ""; a pattern
// holding a NUL, which no name holds, => one that matches no name.
Lang::Platform::BasicString<Lang::Platform::Utf8> wildcardToRegex(
    const Lang::Platform::BasicString<Lang::Platform::Utf16>& pattern);

}  // namespace Private

}  // namespace System
