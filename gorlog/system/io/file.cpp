/*
 * Wraps a stdio stream whose opening is done by hand. open() first checks the path against the
 * open mode, picks a stdio mode string, turns that into flags for the system call, and hands the
 * descriptor to fdopen once it is known to be a regular file. A non-null m_stream is what makes
 * the object open, and reading, writing, seeking and flushing demand it. openTemp() takes a
 * shorter route and marks its file for deletion, which close() carries out; the destructor calls
 * close().
 */
#include "system/io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lang/exception.h"
#include "system/file_system.h"

#define LANG_SOURCE_FILE "gorlog/system/io/file.cpp"

namespace System::Io {

using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;

namespace {

Lang::Exception error(const String8& message) {
  return Lang::Exception(message, Lang::Exception::defaultLocation());
}

}  // namespace

namespace Private {

// Returns a string literal, so the caller has nothing to free. For ReadWrite the order of tests
// matters: truncating wins over appending, and appending over existence. Without either, an
// existing file gets "rb+", which keeps its contents, and a missing one "wb+", since "rb+" cannot
// create a file.
const char* buildModeString(const FileOpenMode& openMode, const FileAccessMode& access,
                            File::Flags::Enum flags, bool exists) {
  const bool append = (flags & File::Flags::Append) != 0;
  switch (access.get()) {
    case FileAccessModeEnumerationTraits::Read:
      return "rb";
    case FileAccessModeEnumerationTraits::Write:
      return append ? "ab" : "wb";
    case FileAccessModeEnumerationTraits::ReadWrite:
      if (openMode.get() == FileOpenModeEnumerationTraits::TruncateExisting) {
        return "wb+";
      }
      if (append) {
        return "ab+";
      }
      return exists ? "rb+" : "wb+";
  }
  // Reached only when the access value is none of the three handled above.
  LANG_THROW(LANG_SOURCE_FILE, "buildModeString", error("Illegal Open Mode"));
}

}  // namespace Private

File::File() = default;

File::~File() { close(); }

// The caller passes its own name, so the exception names the operation that was attempted, not
// this helper.
void File::requireOpen(const char* function) const {
  if (m_stream == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, function, error("file is not open"));
  }
}

// More than a check: Replace deletes the old file here. open() must therefore call this before it
// asks whether the path exists, so that Replace with ReadWrite sees a missing file and gets "wb+",
// not "rb+".
void File::verifyOpenRequirements(const Path& path, const FileOpenMode& openMode) const {
  const FileSystem& fs = FileSystem::getInstance();
  switch (openMode.get()) {
    case FileOpenModeEnumerationTraits::CreateNew:
      if (fs.exists(path)) {
        LANG_THROW(LANG_SOURCE_FILE, "verifyOpenRequirements",
                   error("File: " + path.getText8() + " already exists."));
      }
      break;
    case FileOpenModeEnumerationTraits::Replace:
      fs.deleteFile(path);
      break;
    case FileOpenModeEnumerationTraits::OpenExisting:
    case FileOpenModeEnumerationTraits::TruncateExisting:
      if (!fs.isFile(path)) {
        LANG_THROW(LANG_SOURCE_FILE, "verifyOpenRequirements",
                   error("File: " + path.getText8() + " does not exist."));
      }
      break;
    default:
      break;
  }
}

void File::open(const Path& path, const FileOpenMode& openMode, const FileAccessMode& access,
                const FileAccessMode&, Flags::Enum flags) {
  if (isOpen()) {
    LANG_THROW(LANG_SOURCE_FILE, "open", error("File already open"));
  }
  verifyOpenRequirements(path, openMode);
  const char* mode =
      Private::buildModeString(openMode, access, flags, FileSystem::getInstance().exists(path));
  const String8 name = path.getText8();
  const String8 quotedName = Lang::quote(name, '"');
  // A file is a regular file: a pipe, socket or device could make the open
  // or the first read or write wait forever, so it is refused before it is
  // opened, and once more on the descriptor in case it appeared meanwhile
  // (opened without waiting for a pipe's other end).
  struct stat info;
  if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    LANG_THROW(LANG_SOURCE_FILE, "open",
               error("Failed to Open File " + quotedName + ": not a regular file"));
  }
  // The stdio mode as open flags; "w" empties the file only once it is known
  // to be a regular file. "x": a new file must really be new, even when
  // another one appears after the test above. Replace has just deleted what
  // was there and never follows a link put in its place.
  const bool update = mode[1] == '+' || mode[2] == '+';
  // A plus sign makes the descriptor read and write whatever the first letter is. Looking at the
  // third character is valid for a two-letter mode too, as its terminating zero stands there. For
  // example, "ab+" gives O_RDWR, and O_CREAT and O_APPEND are added below.
  int openFlags = (update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY) | O_CLOEXEC |
                  O_NONBLOCK | O_NOCTTY;
  if (mode[0] != 'r') {
    openFlags |= O_CREAT;
  }
  if (mode[0] == 'a') {
    openFlags |= O_APPEND;
  }
  // O_EXCL has a defined meaning only together with O_CREAT, which the "r" modes do not get.
  if (openMode.get() == FileOpenModeEnumerationTraits::CreateNew && mode[0] != 'r') {
    openFlags |= O_EXCL;
  }
  if (openMode.get() == FileOpenModeEnumerationTraits::Replace) {
    openFlags |= O_NOFOLLOW;
  }
  const int fd = ::open(name.c_str(), openFlags, 0666);
  if (fd < 0) {
    LANG_THROW(LANG_SOURCE_FILE, "open", Lang::ErrnoException("Failed to Open File " + quotedName, errno));
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    LANG_THROW(LANG_SOURCE_FILE, "open",
               error("Failed to Open File " + quotedName + ": not a regular file"));
  }
  // The present flags are read first so that only O_NONBLOCK is cleared; setting a bare value
  // would also drop O_APPEND.
  const int statusFlags = fcntl(fd, F_GETFL);
  std::FILE* stream = nullptr;
  // fdopen does not empty a file even for "w", so ftruncate has to do it. If any step fails,
  // stream stays null and the one error path below handles it.
  if ((mode[0] != 'w' || ::ftruncate(fd, 0) == 0) && statusFlags != -1 &&
      fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) == 0) {
    stream = fdopen(fd, mode);
  }
  if (stream == nullptr) {
    // Saved first, because close may overwrite errno.
    const int failure = errno;
    ::close(fd);
    LANG_THROW(LANG_SOURCE_FILE, "open",
               Lang::ErrnoException("Failed to Open File " + quotedName, failure));
  }
  // From here the stream owns the descriptor, and fclose releases both. The members are set only
  // after every step has succeeded, so a failed open leaves the object closed.
  m_stream = stream;
  m_path = path;
  m_access = static_cast<int>(access.get());
}

void File::openTemp() {
  if (isOpen()) {
    LANG_THROW(LANG_SOURCE_FILE, "openTemp", error("File already open"));
  }
  const FileSystem& fs = FileSystem::getInstance();
  const Path path = fs.createTempFileName(fs.getTempDirectory());
  // Created exclusively and never through a link: the temporary folder is
  // shared with every other user.
  const int fd = ::open(path.getText8().c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w+b");
  if (stream == nullptr) {
    const int failure = errno;
    // A valid descriptor proves that this call created the file, so it may be removed. If the open
    // itself failed, for instance because the name was taken, the file belongs to someone else and
    // stays.
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.getText8().c_str());
    }
    LANG_THROW(LANG_SOURCE_FILE, "openTemp",
               Lang::ErrnoException("Failed to Open File " + Lang::quote(path.getText8(), '"'),
                                    failure));
  }
  m_stream = stream;
  m_path = path;
  m_access = FileAccessModeEnumerationTraits::ReadWrite;
  m_deleteOnClose = true;
}

// The file exists on disk until close() is called or the File is destroyed.
Rc::Pointer<File> File::createTemp() {
  Rc::Pointer<File> file = Rc::Heap<File>::create();
  file->openTemp();
  return file;
}

// May be called repeatedly or on an object that was never opened. The stream is closed before the
// file is deleted, and the path is cleared last because the deletion needs it.
void File::close() {
  if (m_stream != nullptr) {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
  if (m_deleteOnClose && !m_path.isEmpty()) {
    try {
      FileSystem::getInstance().deleteFile(m_path);
    } catch (...) {
      // Closing lets nothing out; a temporary file left behind is harmless.
    }
  }
  // The flag belongs to the temporary file: a file opened next is kept.
  m_deleteOnClose = false;
  m_path = Path();
  m_access = 0;
}

bool File::isOpen() const { return m_stream != nullptr; }

unsigned long long File::read(unsigned char* buffer, unsigned long long count) {
  // Nothing to transfer succeeds before any other check, even with a null buffer or a closed file.
  if (count == 0) {
    return 0;
  }
  requireOpen("read");
  if (buffer == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, "read", error("read buffer is NULL"));
  }
  // A short count is a normal result: asking for 10 bytes with 4 left returns 4, and the next call
  // returns 0. Zero without a stream error means the end of the file.
  const std::size_t n = std::fread(buffer, 1, count, m_stream);
  if (n == 0 && std::ferror(m_stream)) {
    throw Lang::ErrnoException("fread failed", errno);
  }
  return n;
}

// With ReadWrite access, C requires a flush() or seek() between a write and a following read, and
// a seek() between a read and a following write unless the read met the end of the file. The
// caller must see to that.
unsigned long long File::write(const unsigned char* data, unsigned long long count) {
  if (count == 0) {
    return 0;
  }
  requireOpen("write");
  if (data == nullptr) {
    LANG_THROW(LANG_SOURCE_FILE, "write", error("write buffer is NULL"));
  }
  // The bytes may stay in the stdio buffer, so a full disk can show up only at a later flush().
  const std::size_t n = std::fwrite(data, 1, count, m_stream);
  if (n == 0 && std::ferror(m_stream)) {
    LANG_THROW(LANG_SOURCE_FILE, "write", Lang::ErrnoException("fwrite failed", errno));
  }
  return n;
}

long long File::seek(long long offset, SeekFrom from) {
  requireOpen("seek");
  // The enumerator goes to fseeko as a plain number, so its values must equal SEEK_SET, SEEK_CUR
  // and SEEK_END.
  if (fseeko(m_stream, offset, static_cast<int>(from.get())) != 0) {
    const int failure = errno;
    LANG_THROW(LANG_SOURCE_FILE, "seek",
               Lang::ErrnoException("seek failed : " + m_path.getText8() + " ,offset:" +
                                        String8(std::to_string(offset)) +
                                        " ,fromPoint:" + from.toString(),
                                    failure));
  }
  // An offset from the beginning already is the new position. The other origins must ask: -4 from
  // the end of a 10-byte file gives 6.
  if (from.get() == SeekFromEnumerationTraits::Begin) {
    return offset;
  }
  const long long position = ftello(m_stream);
  if (position == -1) {
    LANG_THROW(LANG_SOURCE_FILE, "seek",
               Lang::ErrnoException("failed to get file position", errno));
  }
  return position;
}

void File::flush() {
  requireOpen("flush");
  if (std::fflush(m_stream) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "flush",
               error(m_path.getText8() + " fflush failed: " + std::strerror(errno)));
  }
}

// Becomes true only after a read has run into the end; standing at the last position is not
// enough. A successful seek() clears it.
bool File::eof() const {
  requireOpen("eof");
  return std::feof(m_stream) != 0;
}

// Looked up by path and not through the stream, so written bytes still in the stdio buffer are not
// counted until flush().
unsigned long long File::getSize() const {
  return FileSystem::getInstance().getFileSize(m_path);
}

// The numeric access value of the open file, or 0 after close().
int File::getAccess() const { return m_access; }

void File::setSize(unsigned long long) {}

Path File::getPath() const { return m_path; }

}  // namespace System::Io
