#include "logging/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <typeinfo>

#include "lang/exception.h"
#include "logging/log_file_name.h"
#include "logging/manager.h"
#include "system/file_system.h"

#define LANG_SOURCE_FILE "gorlog/logging/file_sink.cpp"

namespace Gorlog {

using System::Time::DateTime;
using System::Time::Span;
using Lock = std::lock_guard<System::Threading::Mutex>;

namespace {

const BasicString<Utf8> BIN_LOG_EXTENSION = "binlog";
// Text is collected up to this many bytes before it is written out.
constexpr std::size_t BUFFER_CAPACITY = 1048576;
// Log files the clean-up leaves however many there are: younger than this.
const Span MAXIMUM_LOG_AGE = Span::fromDays(7);
// Least time between two tries of a rotation that opened no file.
const Span ROTATION_RETRY_INTERVAL = Span::fromSeconds(1);
// Counter names tried after the plain one.
constexpr int MAXIMUM_COUNTER = 999;

}  // namespace

FileSink::FileSink() : GorlogSink(true), m_sizeRotationKB(102400) {
  m_nextRotation = DateTime::now().toLocal();
}

FileSink::FileSink(GorlogFormat format, const Rc::Pointer<GorlogLayout>& layout,
                   DateRotationMode dateRotation, int sizeRotationKB, bool zipArchiveLogs,
                   bool async, bool appendExistingLog, const BasicString<Utf8>& subFolder,
                   const BasicString<Utf8>& prefix)
    : GorlogSink(async) {
  m_nextRotation = DateTime::now().toLocal();
  m_logDir =
      subFolder.empty() ? GorlogManager::getInstance().logRootFolder : System::Path(subFolder);
  setLogFilePrefix(prefix);
  setAppendExistingLog(appendExistingLog);
  setDateRotation(dateRotation);
  setSizeRotationKB(sizeRotationKB);
  setFormatter(GorlogFormatter::getFormatter(format, layout));
  setzipArchiveLogs(zipArchiveLogs);
}

FileSink::~FileSink() {
  // The writer calls into this sink through a plain pointer: it must be
  // gone before anything here is.
  try {
    exit();
  } catch (...) {
  }
  Lock lock(m_mutex);
  closeFile();
}

// ---- settings and queries ----

bool FileSink::getisOpen() const {
  Lock lock(m_mutex);
  return m_fd >= 0;
}

BasicString<Utf8> FileSink::getCurrentLogFile() const {
  Lock lock(m_mutex);
  const BasicString<Utf8> folder = m_logDir.getText8();
  if (folder.empty()) return m_currentLogFile;
  return folder + "/" + m_currentLogFile;
}

BasicString<Utf8> FileSink::getExtension() const {
  const Rc::Pointer<GorlogFormatter> formatter = getFormatter();
  const BasicString<Utf8> extension = formatter->getExtension();
  return extension.empty() ? BasicString<Utf8>("log") : extension;
}

BasicString<Utf8> FileSink::getBinlogExtension() { return BIN_LOG_EXTENSION; }

// ---- writing ----

void FileSink::write(const BasicString<Utf8>& text) {
  Lock lock(m_mutex);
  if (!m_initialised) init();
  if (m_fd < 0) {
    LANG_THROW(LANG_SOURCE_FILE, "write",
               Lang::NullPointerException(typeid(int), Lang::Exception::defaultLocation()));
  }
  append(text.data(), text.size());
}

void FileSink::write(const Rc::Pointer<ByteBuffer>& bytes) {
  if (!bytes || bytes->getSize() == 0) return;
  Lock lock(m_mutex);
  if (!m_initialised) init();
  if (m_fd < 0) return;
  append(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
  writeOut();
}

void FileSink::write(const Rc::Pointer<GorlogItem>& item) {
  Lock lock(m_mutex);
  if (!m_initialised) init();
  const DateTime recordTime = item->time;
  if (m_dateRotation != DateRotationMode::none && recordTime.toLocal() > m_nextRotation) {
    retryableRotate();
  }
  // After a date rotation this looks at the new file.
  const bool full =
      m_sizeRotationKB > 0 && (m_bytesWritten >> 10) >= static_cast<long long>(m_sizeRotationKB);
  if (full || m_rotationPending) retryableRotate();
  GorlogSink::write(item);
}

void FileSink::writeHeader(bool force) {
  Lock lock(m_mutex);
  if (!m_initialised) {
    init();
    // The first file came with its header: its run has just begun.
    if (m_headerWritten) return;
  }
  GorlogSink::writeHeader(force);
}

void FileSink::flushBuffer() {
  Lock lock(m_mutex);
  if (m_fd < 0) return;
  try {
    writeOut();
  } catch (...) {
    Private::logCaught("");
  }
}

void FileSink::close() {
  Lock lock(m_mutex);
  GorlogLog::log("Closed " + m_currentLogFile);
  try {
    GorlogSink::close();
  } catch (...) {
    Private::logCaught("");
  }
  closeFile();
}

void FileSink::append(const char* data, std::size_t size) {
  // Whole records only: what is buffered goes out before a record that
  // would not fit, and a record larger than the buffer goes out alone, so
  // no write to the file ends inside a record and appending processes
  // never tear each other's rows.
  if (!m_buffer.empty() && m_buffer.size() + size > BUFFER_CAPACITY) writeOut();
  if (size >= BUFFER_CAPACITY) {
    writeToFile(data, size);
  } else {
    if (m_buffer.capacity() < BUFFER_CAPACITY) m_buffer.reserve(BUFFER_CAPACITY);
    m_buffer.append(data, size);
  }
  m_bytesWritten += static_cast<long long>(size);
}

void FileSink::writeOut() {
  if (m_buffer.empty()) return;
  // Bytes that cannot be written are dropped, not kept to fail again.
  std::string pending;
  pending.swap(m_buffer);
  m_buffer.reserve(BUFFER_CAPACITY);
  writeToFile(pending.data(), pending.size());
}

void FileSink::writeToFile(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      LANG_THROW(LANG_SOURCE_FILE, "writeToFile",
                 Lang::ErrnoException("Could not write log file", errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void FileSink::closeFile() {
  if (m_fd < 0) return;
  try {
    writeOut();
  } catch (...) {
    Private::logCaught("");
  }
  ::close(m_fd);
  unregisterOpenLogFile(m_fileId);
  m_fd = -1;
  m_buffer.clear();
}

// ---- files ----

void FileSink::init() {
  GorlogManager& manager = GorlogManager::getInstance();
  if (m_logDir.isEmpty()) setLogDir(manager.logRootFolder);
  if (m_logFilePrefix.empty()) setLogFilePrefix(manager.appName);
  System::FileSystem::getInstance().createPath(m_logDir, System::FileSystem::DEFAULT_PRIVILEGES);
  m_initialised = true;
  rotate(m_appendExistingLog);
}

void FileSink::retryableRotate() {
  if (m_rotationPending &&
      (DateTime::now() - m_lastFailedRotation).toTicks() < ROTATION_RETRY_INTERVAL.toTicks()) {
    return;
  }
  rotate(false);
}

void FileSink::rotate(bool append) {
  cleanupOldLogs();
  getNextLogfile(append);
  if (m_rotationPending) return;
  // The old file's footer was written when it closed; the new one starts
  // its own run.
  m_headerWritten = false;
  writeHeader(false);
}

bool FileSink::getNextLogfile(bool append) {
  const DateTime t0 = DateTime::now().toLocal();
  switch (m_dateRotation) {
    case DateRotationMode::hourly:
      m_nextRotation = t0 + Span::fromHours(1);
      break;
    case DateRotationMode::daily:
      m_nextRotation =
          DateTime(t0.getYear(), t0.getMonth(), t0.getDay(), 0, 0, 0, 0) + Span::fromDays(1);
      break;
    case DateRotationMode::monthly:
      m_nextRotation = t0 + Span::fromDays(30);
      break;
    case DateRotationMode::none:
      break;
  }
  const BasicString<Utf8> extension = getExtension();
  // Until a file opens, the rotation counts as failed.
  m_rotationPending = true;
  m_lastFailedRotation = DateTime::now();
  try {
    const GorlogManager& manager = GorlogManager::getInstance();
    const DateTime switchTime = DateTime::now();
    LogFileName name{m_logFilePrefix,   switchTime.toLocal(), manager.appVersion,
                     manager.sessionId, m_firstFile,          0,
                     extension};
    m_firstFile = false;
    const BasicString<Utf8> folder = m_logDir.getText8();
    // Names are joined as text: nothing in them is expanded or normalised,
    // and with "/" and "\" gone from them the file lies in the folder.
    for (int counter = m_sizeRotationKB > 0 ? 1 : 0; counter <= MAXIMUM_COUNTER; ++counter) {
      name.counter = counter;
      const BasicString<Utf8> fileName = name.text();
      const BasicString<Utf8> path = folder.empty() ? fileName : folder + "/" + fileName;
      const OpenedFile file = openFile(path, append);
      if (file.fd < 0) continue;
      switchTo(file, path, fileName);
      m_archive.push(LogFileInfo(switchTime, path));
      m_rotationPending = false;
      return !file.existed;
    }
  } catch (...) {
    Private::logCaught("Failed to rotate logfile!");
  }
  return false;
}

FileSink::OpenedFile FileSink::openFile(const BasicString<Utf8>& path, bool append) {
  Lock lock(m_mutex);
  OpenedFile file;
  // A new file is created exclusively: an existing name, a link included,
  // is never replaced, truncated or followed.
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno != EEXIST || !append) return file;
    // Appending to an existing file: never through a link, only to a
    // regular file (non-blocking, so a pipe cannot hold the open).
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return file;
    file.existed = true;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    file.id = {static_cast<unsigned long long>(info.st_dev),
               static_cast<unsigned long long>(info.st_ino)};
    // Two sinks never share a file: their runs and sizes would mix.
    if (registerOpenLogFile(file.id)) {
      if (file.existed) fcntl(fd, F_SETFL, O_APPEND);
      file.fd = fd;
      file.size = info.st_size;
      return file;
    }
  }
  ::close(fd);
  return file;
}

void FileSink::switchTo(const OpenedFile& file, const BasicString<Utf8>& path,
                        const BasicString<Utf8>& name) {
  // The new file is open before the old one closes: a rotation that opens
  // nothing keeps writing into the old file.
  if (m_fd >= 0) close();
  m_fd = file.fd;
  m_fileId = file.id;
  m_currentLogFile = name;
  m_bytesWritten = file.size;
  GorlogLog::log("Opened " + path);
}

// ---- clean-up ----

void FileSink::cleanupOldLogs() {
  try {
    const BasicString<Utf8> folder = m_logDir.getText8();
    if (folder.empty()) return;
    deleteFilesOverArchiveLimit();
    if (!m_firstFile) return;
    const BasicString<Utf8> extension = getExtension();
    std::vector<std::string> extensions{extension};
    if (extension != BIN_LOG_EXTENSION) extensions.push_back(BIN_LOG_EXTENSION);
    for (const FoundLogFile& found :
         sweepLogFolder(folder, extensions, MAXIMUM_LOG_AGE, DateTime::now())) {
      m_archive.push(LogFileInfo(found.modified, found.path));
    }
    deleteFilesOverArchiveLimit();
  } catch (...) {
    Private::logCaught("");
  }
}

void FileSink::deleteFilesOverArchiveLimit() {
  const auto limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_maximumArchivedLogs));
  while (m_archive.size() > limit) {
    const LogFileInfo oldest = m_archive.top();
    m_archive.pop();
    // A run's first file stays; it is no longer counted.
    if (oldest.path.find("_START") != BasicString<Utf8>::npos) continue;
    deleteLogFile(oldest.path);
  }
}

}  // namespace Gorlog
