#include "system/directory_iterator.h"

#include <dirent.h>
#include <fcntl.h>
#include <regex.h>

#include <cstring>

#include "lang/exception.h"
#include "system/file_system.h"

#define LANG_SOURCE_FILE "gorlog/system/directory_iterator.cpp"

namespace System {

using Lang::Platform::BasicString;
using Lang::Platform::Utf8;

namespace Private {

BasicString<Utf8> wildcardToRegex(const BasicString<Lang::Platform::Utf16>& pattern) {
  if (pattern.empty()) {
    return BasicString<Utf8>();
  }
  const BasicString<Utf8> text(pattern);
  // No name holds a NUL, so such a pattern matches nothing; handed on, the
  // NUL would end the expression early, before its "$", and match more.
  // No name holds a "/" either: that expression matches nothing.
  if (text.find('\0') != BasicString<Utf8>::npos) {
    return BasicString<Utf8>("^/$");
  }
  BasicString<Utf8> expression("^");
  for (const char c : text) {
    switch (c) {
      case '*':
        expression += ".*";
        break;
      case '?':
        expression += '.';
        break;
      case '.':
      case '^':
      case '$':
      case '[':
      case ']':
      case '\\':
        expression += '\\';
        expression += c;
        break;
      default:
        expression += c;
        break;
    }
  }
  expression += '$';
  return expression;
}

}  // namespace Private

class DirectoryIteratorImpl {
 public:
  DirectoryIteratorImpl(const Path& directory, const DirectoryIterator::String16& pattern)
      : m_directory(directory) {
    if (directory.isEmpty() && pattern.empty()) {
      return;  // the end iterator
    }
    const FileSystem& fs = FileSystem::getInstance();
    if (fs.isFile(m_directory)) {
      m_directory = m_directory.getRootedDirectory();
    }
    if (!fs.isDirectory(m_directory)) {
      LANG_THROW(LANG_SOURCE_FILE, "DirectoryIteratorImpl",
                 Lang::Exception(m_directory.getText8() + " is not a directory!",
                                 Lang::Exception::defaultLocation()));
    }
    // Every special character of the expression is escaped, so compiling
    // cannot fail on a pattern; should it fail all the same, nothing matches.
    if (regcomp(&m_pattern, Private::wildcardToRegex(pattern).c_str(), 0) != 0) {
      return;
    }
    m_compiled = true;
    const BasicString<Utf8> name = m_directory.isEmpty() ? BasicString<Utf8>(".")
                                                          : m_directory.getText8();
    m_handle = opendir(name.c_str());
    next();
  }

  DirectoryIteratorImpl(const DirectoryIteratorImpl&) = delete;
  DirectoryIteratorImpl& operator=(const DirectoryIteratorImpl&) = delete;

  ~DirectoryIteratorImpl() {
    if (m_compiled) {
      regfree(&m_pattern);
    }
    if (m_handle != nullptr) {
      closedir(m_handle);
    }
  }

  void next() {
    if (m_handle == nullptr || (!m_hasEntry && m_started)) {
      return;
    }
    m_started = true;
    for (;;) {
      // Each state reads its own stream, which readdir keeps apart.
      const dirent* entry = readdir(m_handle);
      if (entry == nullptr) {
        m_hasEntry = false;
        m_name.clear();
        return;
      }
      m_hasEntry = true;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        continue;
      }
      if (regexec(&m_pattern, name, 0, nullptr, 0) != 0) {
        continue;
      }
      m_name = name;
      return;
    }
  }

  bool hasEntry() const { return m_hasEntry; }
  const Path& directory() const { return m_directory; }
  // The name as it stands: nothing of it is parsed as path text (no quote
  // dropped, no "~" expanded).
  Path fileName() const { return m_hasEntry ? Path::fromName(name16()) : Path(); }
  Path path() const {
    Path result(m_directory);
    if (m_hasEntry) {
      result.appendName(name16());
    }
    return result;
  }

  // The entry's name as the directory holds it; empty at the end.
  const BasicString<Utf8>& rawName() const { return m_name; }

  // Whether a path stands for the entry: building one from its name
  // neither throws nor changes the name.
  bool hasPathName() const {
    if (!m_hasEntry) {
      return false;
    }
    try {
      return Path::fromName(name16()).getText8() == m_name;
    } catch (const Path::Exception&) {
      return false;
    }
  }

  // The current entry's data, read anew on every call (links followed);
  // zeros when the entry has gone. The entry is looked up by its name in
  // the open directory, so any name the directory holds can be read.
  struct stat getFileInfo() const {
    struct stat info;
    std::memset(&info, 0, sizeof info);
    const int status =
        m_hasEntry ? fstatat(dirfd(m_handle), m_name.c_str(), &info, 0)
                   : ::stat(m_directory.isEmpty() ? "." : m_directory.getText8().c_str(), &info);
    if (status != 0) {
      std::memset(&info, 0, sizeof info);
    }
    return info;
  }

 private:
  Path::String16 name16() const { return Path::String16(m_name); }

  Path m_directory;
  regex_t m_pattern{};
  bool m_compiled = false;
  DIR* m_handle = nullptr;
  bool m_started = false;
  bool m_hasEntry = false;
  BasicString<Utf8> m_name;
};

DirectoryIterator::DirectoryIterator() : m_impl(new DirectoryIteratorImpl(Path(), String16())) {}

DirectoryIterator::DirectoryIterator(const Path& directory, const String16& pattern)
    : m_impl(new DirectoryIteratorImpl(directory, pattern)) {}

DirectoryIterator::~DirectoryIterator() = default;

DirectoryIterator& DirectoryIterator::operator++() {
  m_impl->next();
  return *this;
}

bool DirectoryIterator::operator==(const DirectoryIterator& other) const {
  // The names as the directories hold them: comparing needs no path, so it
  // works for every name.
  return m_impl->rawName() == other.m_impl->rawName();
}

bool DirectoryIterator::hasPathName() const { return m_impl->hasPathName(); }

Path DirectoryIterator::getFileName() const { return m_impl->fileName(); }

Path DirectoryIterator::getPath() const { return m_impl->path(); }

Path DirectoryIterator::getDirectory() const { return m_impl->directory(); }

std::uint64_t DirectoryIterator::getFileSize() const {
  return static_cast<std::uint64_t>(m_impl->getFileInfo().st_size);
}

bool DirectoryIterator::isDirectory() const { return S_ISDIR(m_impl->getFileInfo().st_mode); }

bool DirectoryIterator::isFile() const { return S_ISREG(m_impl->getFileInfo().st_mode); }

bool DirectoryIterator::isReadOnly() const {
  return (m_impl->getFileInfo().st_mode & S_IWUSR) == 0;
}

namespace {

Time::DateTime toDateTime(const timespec& time) {
  return Time::DateTime::fromTime64(static_cast<unsigned long long>(time.tv_sec)) +
         Time::Span::fromTicks(time.tv_nsec / 100);
}

}  // namespace

Time::DateTime DirectoryIterator::getWriteTime() const {
  return toDateTime(m_impl->getFileInfo().st_mtim);
}

Time::DateTime DirectoryIterator::getAccessTime() const {
  return toDateTime(m_impl->getFileInfo().st_atim);
}

Time::DateTime DirectoryIterator::getCreationTime() const { return Time::DateTime(); }

}  // namespace System
