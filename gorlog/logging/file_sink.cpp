#include "logging/file_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <mutex>

#include "lang/exception.h"
#include "logging/incidents.h"
#include "logging/log_file_name.h"
#include "logging/manager.h"
#include "system/trusted_folder.h"

#define LANG_SOURCE_FILE "gorlog/logging/file_sink.cpp"

namespace Gorlog {

using System::Time::DateTime;
using System::Time::Span;
using Lock = std::lock_guard<RecursiveLock>;

namespace {

const BasicString<Utf8> BIN_LOG_EXTENSION = "binlog";
// Text is collected up to this many bytes before it is written out.
constexpr std::size_t BUFFER_CAPACITY = 1048576;
// Room past it for the row that is made in the buffer before it is known
// whether it fits.
constexpr std::size_t BUFFER_SLACK = 65536;
// Log files the clean-up leaves however many there are: younger than this.
const Span MAXIMUM_LOG_AGE = Span::fromDays(7);
// Least time between two tries of a rotation that opened no file.
const Span ROTATION_RETRY_INTERVAL = Span::fromSeconds(1);
// How often a write-out looks whether the file's name still leads to it.
constexpr std::chrono::seconds NAME_CHECK_INTERVAL{1};
// Files tried for one write-out whose file keeps being removed under it.
constexpr int MAXIMUM_WRITE_ATTEMPTS = 3;
// Counter names tried after the plain one.
constexpr int MAXIMUM_COUNTER = 999;
// The byte the appenders of a log file lock (AppendLock).
constexpr off_t APPEND_LOCK_OFFSET = std::numeric_limits<off_t>::max() - 1;

// Whether an open that failed with error may succeed under another name.
bool isNameTaken(int error) {
  switch (error) {
    case EEXIST:  // a file, folder or link of that name
    case ELOOP:   // a link
    case EISDIR:
    case ENXIO:  // a socket or a fifo without reader
    case EAGAIN:
    case ETXTBSY:
    case EBUSY:  // see openFile
      return true;
    default:
      return false;
  }
}

// Takes a shared lock on the open file fd of name in the folder dirFd,
// which the clean-up of every process respects (log_cleanup.h), and checks
// that name still names it: a clean-up may have deleted it between the
// open and the lock.
bool holdsSharedLock(int fd, int dirFd, const BasicString<Utf8>& name,
                     const struct stat& opened) {
  int result;
  do {
    result = flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  struct stat named {};
  return fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Every appender of a log file, in any process, takes this lock while it
// writes: an exclusive open-file-description lock on one byte far past any
// log's end (so it neither covers data nor meets the clean-up's flock).
// A roll-back made under it measures and truncates the file with no other
// process's row arriving in between. It is taken without waiting: anyone
// who can read the file can hold a lock on that byte, and a write never
// waits for them. Rows stay whole without it, as each write holds whole
// records and the file is appended to (O_APPEND); only a roll-back needs
// the lock, and without it a row cut short stays as it is.
class AppendLock {
 public:
  explicit AppendLock(int fd) : m_fd(fd) { m_held = change(F_WRLCK, F_OFD_SETLK); }
  ~AppendLock() {
    if (m_held) change(F_UNLCK, F_OFD_SETLK);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

  // False where the file system has no such locks: then nothing may be
  // taken back out of the file.
  bool held() const { return m_held; }

 private:
  bool change(short type, int command) const {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = APPEND_LOCK_OFFSET;
    range.l_len = 1;
    int result;
    do {
      result = fcntl(m_fd, command, &range);
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

  int m_fd;
  bool m_held;
};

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
  if (m_dirFd >= 0) ::close(m_dirFd);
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
    // The record this text belongs to is lost, for the reason the file
    // could not be opened (a header's record is counted by its caller).
    if (m_writingRecord) noteLostRecords(1, noFileReason());
    LANG_THROW(LANG_SOURCE_FILE, "write",
               Lang::Exception(noFileReason(), Lang::Exception::defaultLocation()));
  }
  append(text.data(), text.size());
}

void FileSink::write(const Rc::Pointer<ByteBuffer>& bytes) {
  if (!bytes || bytes->getSize() == 0) return;
  Lock lock(m_mutex);
  if (!m_initialised) init();
  if (m_fd < 0) {
    if (m_writingRecord) noteLostRecords(1, noFileReason());
    return;
  }
  append(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
  writeOut();
}

bool FileSink::showsNumbers() {
  // A class made from this one may write what it likes.
  if (!Rc::isExactly<FileSink>(*this)) return true;
  GorlogFormatter* const formatter = formatterInUse();
  return formatter != nullptr && formatter->showsNumbers();
}

void FileSink::write(const Rc::Pointer<GorlogItem>& item) {
  Lock lock(m_mutex);
  if (!m_initialised) init();
  // What the record's write appends is one record of the buffer.
  struct RecordScope {
    bool& writing;
    ~RecordScope() { writing = false; }
  } scope{m_writingRecord};
  if (m_dateRotation != DateRotationMode::none &&
      m_recordSecond.ticksOf(item->time) > m_nextRotation.toTicks()) {
    retryableRotate();
  }
  // After a date rotation this looks at the new file.
  const bool full =
      m_sizeRotationKB > 0 && (m_bytesWritten >> 10) >= static_cast<long long>(m_sizeRotationKB);
  if (full || m_rotationPending) retryableRotate();
  m_writingRecord = true;
  GorlogFormatter* const formatter = formatterInUse();
  if (m_fd >= 0 && formatter != nullptr && !formatter->isBinary()) {
    // A text row is made in the buffer itself, as the base class would
    // hand it to write(text).
    appendRow(*formatter, item);
    LogToDebugWindow(item->message.c_str());
    return;
  }
  GorlogSink::write(item);
}

std::string FileSink::noFileReason() const {
  return m_openFailure.empty() ? std::string("no log file is open") : m_openFailure;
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
  const bool closing = m_closing;
  m_closing = true;
  try {
    GorlogSink::close();
  } catch (...) {
    Private::logCaught("");
  }
  closeFile();
  m_closing = closing;
}

void FileSink::append(const char* data, std::size_t size) {
  // Whole records only: what is buffered goes out before a record that
  // would not fit, and a record larger than the buffer goes out alone, so
  // no write to the file ends inside a record and appending processes
  // never tear each other's rows.
  if (!m_buffer.empty() && m_buffer.size() + size > BUFFER_CAPACITY) writeOut();
  if (m_buffer.capacity() < BUFFER_CAPACITY) m_buffer.reserve(BUFFER_CAPACITY + BUFFER_SLACK);
  m_buffer.append(data, size);
  endPiece(size);
}

void FileSink::appendRow(GorlogFormatter& formatter, const Rc::Pointer<GorlogItem>& item) {
  if (m_buffer.capacity() < BUFFER_CAPACITY) m_buffer.reserve(BUFFER_CAPACITY + BUFFER_SLACK);
  // The row is made in the buffer itself; nothing of it counts until it is
  // whole (a formatter that throws leaves nothing).
  std::size_t size = formatter.formatInto(item, m_buffer.tail(), m_buffer.room());
  if (size > m_buffer.room() || (!m_buffer.empty() && m_buffer.size() + size > BUFFER_CAPACITY)) {
    // The row does not fit: what was buffered before goes out first, as
    // append() does it, and the row is made again, alone.
    if (!m_buffer.empty()) writeOut();
    for (int attempt = 0;; ++attempt) {
      m_buffer.reserve(std::max(size, BUFFER_CAPACITY + BUFFER_SLACK));
      size = formatter.formatInto(item, m_buffer.tail(), m_buffer.room());
      if (size <= m_buffer.room()) break;
      if (attempt == 2) throw std::length_error("a log record's row keeps changing its size");
    }
  }
  m_buffer.grow(size);
  endPiece(size);
}

void FileSink::endPiece(std::size_t size) {
  m_pieces.push_back({m_buffer.size(), m_writingRecord});
  m_bytesWritten += static_cast<long long>(size);
  if (size >= BUFFER_CAPACITY) writeOut();
}

void FileSink::writeOut() {
  if (m_buffer.empty()) return;
  // Whether the name still leads to the file is looked at once a second:
  // a file moved away keeps a name, so what went into it meanwhile is
  // where a name leads, and what follows goes into a new file.
  if (!m_closing && !m_moving) {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_nameCheckedAt >= NAME_CHECK_INTERVAL) {
      m_nameCheckedAt = now;
      if (fileState() != FileState::named && !moveToNewFile(m_buffer.size())) return;
    }
  }
  for (int attempt = 1; !m_buffer.empty(); ++attempt) {
    const std::size_t done = writeBuffered();
    // One look after each write tells whether any name still leads to the
    // file: one removed (its folder with it) before or during the write
    // has no link left, and the records that went into it go into a new
    // file instead, so that none stays where no name leads.
    struct stat written {};
    if (fstat(m_fd, &written) != 0 || written.st_nlink != 0) break;
    // A file removed again while the records were being moved into it
    // (a record larger than the buffer goes out during the move) is not
    // left for yet another one: the moves would nest without end.
    if (m_closing || m_moving || attempt == MAXIMUM_WRITE_ATTEMPTS) {
      std::uint64_t records = 0;
      for (const Piece& piece : m_pieces) records += piece.record && piece.end <= done ? 1 : 0;
      noteLostRecords(records, "log file " + currentPath() +
                                   " was removed while records were written into it");
      break;
    }
    if (!moveToNewFile(done)) return;
  }
  // Bytes that cannot be written are dropped, not kept to fail again.
  m_buffer.clear();
  m_pieces.clear();
  // A record larger than the buffer does not keep its memory.
  if (m_buffer.capacity() > BUFFER_CAPACITY + BUFFER_SLACK) m_buffer.release();
}

std::size_t FileSink::writeBuffered() {
  const char* data = m_buffer.data();
  const std::size_t size = m_buffer.size();
  std::size_t done = 0;
  int error = 0;
  const AppendLock appending(m_fd);
  while (done < size) {
    const ssize_t n = ::write(m_fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error != 0) {
    // With O_APPEND the offset after a write is the end of what it wrote,
    // and a failed write leaves it there.
    dropUnwritten(done, done == 0 || !appending.held() ? -1 : lseek(m_fd, 0, SEEK_CUR), error);
  }
  return done;
}

BasicString<Utf8> FileSink::currentPath() const {
  const BasicString<Utf8> folder = m_logDir.getText8();
  return folder.empty() ? m_currentLogFile : folder + "/" + m_currentLogFile;
}

void FileSink::dropUnwritten(std::size_t done, off_t endOfWritten, int error) {
  // The whole pieces that reached the file stay; a piece cut short is
  // taken back out of the file, so that the next write does not continue
  // its row.
  std::size_t kept = 0;
  std::uint64_t lost = 0;
  for (const Piece& piece : m_pieces) {
    if (piece.end <= done) {
      kept = piece.end;
    } else if (piece.record) {
      ++lost;
    }
  }
  if (done > kept && endOfWritten >= 0) {
    struct stat info {};
    // Only while nothing was appended after the cut piece (by a program
    // that does not take the appenders' lock).
    if (fstat(m_fd, &info) == 0 && info.st_size == endOfWritten) {
      if (ftruncate(m_fd, endOfWritten - static_cast<off_t>(done - kept)) != 0) kept = done;
    } else {
      kept = done;
    }
  }
  m_bytesWritten -= static_cast<long long>(m_buffer.size() - kept);
  noteLostRecords(lost, "could not write log file " + m_currentLogFile + ": " +
                            std::strerror(error));
}

FileSink::FileState FileSink::fileState() const {
  struct stat open {};
  if (fstat(m_fd, &open) != 0) return FileState::named;  // cannot tell: as it was
  if (open.st_nlink == 0) return FileState::gone;
  struct stat named {};
  if (fstatat(m_dirFd, m_currentLogFile.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
    return FileState::named;
  }
  return FileState::elsewhere;
}

bool FileSink::folderGone() const {
  struct stat folder {};
  return m_dirFd >= 0 && fstat(m_dirFd, &folder) == 0 && folder.st_nlink == 0;
}

void FileSink::reopenFolder() {
  const BasicString<Utf8> folder = m_logDir.getText8();
  try {
    const int dirFd =
        System::openTrustedFolder(folder.empty() ? std::string(".") : std::string(folder), true);
    if (m_dirFd >= 0) ::close(m_dirFd);
    m_dirFd = dirFd;
  } catch (const std::exception& e) {
    m_openFailure = e.what();
    noteProblem(m_openFailure);
  }
}

bool FileSink::moveToNewFile(std::size_t upTo) {
  struct Moving {
    bool& moving;
    ~Moving() { moving = false; }
  } moving{m_moving};
  m_moving = true;
  // The buffered records wait aside while the new file gets its header.
  WriteBuffer waiting;
  std::vector<Piece> pieces;
  std::swap(waiting, m_buffer);
  std::swap(pieces, m_pieces);
  ::close(m_fd);
  unregisterOpenLogFile(m_fileId);
  m_fd = -1;
  if (folderGone()) reopenFolder();
  rotate(false);
  std::size_t start = 0;
  std::uint64_t lost = 0;
  for (const Piece& piece : pieces) {
    // The old file's header or footer stays behind; the records follow
    // (those past upTo did not reach the old file and were counted lost).
    if (piece.record && piece.end <= upTo) {
      if (m_fd >= 0) {
        const bool writing = m_writingRecord;
        m_writingRecord = true;
        append(waiting.data() + start, piece.end - start);
        m_writingRecord = writing;
      } else {
        ++lost;
      }
    }
    start = piece.end;
  }
  if (lost != 0) noteLostRecords(lost, noFileReason());
  return m_fd >= 0;
}

void FileSink::closeFile() {
  if (m_fd < 0) return;
  struct Closing {
    bool& closing;
    ~Closing() { closing = false; }
  } closing{m_closing};
  m_closing = true;
  try {
    writeOut();
  } catch (...) {
    Private::logCaught("");
  }
  // Closing also gives up the shared lock that kept the clean-up of other
  // processes away.
  ::close(m_fd);
  unregisterOpenLogFile(m_fileId);
  m_fd = -1;
  m_buffer.clear();
  m_pieces.clear();
}

// ---- files ----

void FileSink::init() {
  GorlogManager& manager = GorlogManager::getInstance();
  if (m_logDir.isEmpty()) setLogDir(manager.logRootFolder);
  if (m_logFilePrefix.empty()) setLogFilePrefix(manager.appName);
  // The folder is held from here on: every file of the sink is made,
  // locked and deleted relative to it, so a level of its path renamed or
  // replaced by a link later redirects nothing. A folder that another user
  // could redirect is refused, and the record that asked is lost and told.
  const BasicString<Utf8> folder = m_logDir.getText8();
  const int dirFd =
      System::openTrustedFolder(folder.empty() ? std::string(".") : std::string(folder), true);
  if (m_dirFd >= 0) ::close(m_dirFd);
  m_dirFd = dirFd;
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
    // With "/" and "\" gone from the names, each file lies directly in the
    // held folder; the path text serves only the messages.
    bool reopened = false;
    for (int counter = m_sizeRotationKB > 0 ? 1 : 0; counter <= MAXIMUM_COUNTER; ++counter) {
      name.counter = counter;
      const BasicString<Utf8> fileName = name.text();
      const BasicString<Utf8> path = folder.empty() ? fileName : folder + "/" + fileName;
      const OpenedFile file = openFile(fileName, append);
      if (file.fd < 0 && file.error == ENOENT && !reopened && folderGone()) {
        // The folder was removed: made again, and the name tried again.
        reopened = true;
        reopenFolder();
        --counter;
        continue;
      }
      if (file.fd < 0) {
        // A name that is taken moves on to the next counter; any other
        // failure (no access, no space, a name or folder the file system
        // cannot hold) holds for every name alike.
        if (isNameTaken(file.error)) continue;
        m_openFailure = "could not open log file " + path + ": " + std::strerror(file.error);
        noteProblem(m_openFailure);
        return false;
      }
      m_openFailure.clear();
      switchTo(file, path, fileName);
      m_archive.push(LogFileInfo(switchTime, fileName));
      m_rotationPending = false;
      return !file.existed;
    }
    // Every name was taken (another user's files in a shared folder, say).
    m_openFailure = "could not open a log file in " + (folder.empty() ? BasicString<Utf8>(".") : folder) +
                    ": every file name with the prefix \"" + m_logFilePrefix + "\" was taken";
    noteProblem(m_openFailure);
  } catch (...) {
    Private::logCaught("Failed to rotate logfile!");
  }
  return false;
}

FileSink::OpenedFile FileSink::openFile(const BasicString<Utf8>& name, bool append) {
  Lock lock(m_mutex);
  OpenedFile file;
  if (m_dirFd < 0) {
    file.error = EBADF;
    return file;
  }
  // A new file is created exclusively: an existing name, a link included,
  // is never replaced, truncated or followed.
  int fd = openat(m_dirFd, name.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    file.error = errno;
    if (errno != EEXIST || !append) return file;
    // Appending to an existing file: never through a link, only to a
    // regular file (non-blocking, so a pipe cannot hold the open).
    fd = openat(m_dirFd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      // The name is taken all the same (another user's file, a read-only
      // one, a link): the next counter may do.
      file.error = EEXIST;
      return file;
    }
    file.existed = true;
  }
  // The file is taken by another sink, is no regular file, or is being
  // deleted: the next name may do.
  file.error = EBUSY;
  struct stat info {};
  // An existing file is appended to only when it is the process user's
  // own and has no other name: in a shared (sticky) folder another user
  // may have put a file, or a hard link to one, under the name.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      (!file.existed || (info.st_uid == geteuid() && info.st_nlink == 1)) &&
      holdsSharedLock(fd, m_dirFd, name, info)) {
    file.id = {static_cast<unsigned long long>(info.st_dev),
               static_cast<unsigned long long>(info.st_ino)};
    // Two sinks never share a file: their runs and sizes would mix.
    if (registerOpenLogFile(file.id)) {
      if (file.existed) fcntl(fd, F_SETFL, O_APPEND);
      file.fd = fd;
      file.error = 0;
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
  m_nameCheckedAt = std::chrono::steady_clock::now();
  GorlogLog::log("Opened " + path);
}

// ---- clean-up ----

void FileSink::cleanupOldLogs() {
  try {
    if (m_logDir.getText8().empty() || m_dirFd < 0) return;
    // The first clean-up's folder sweep runs on the background clean-up
    // thread; what it kept joins the count at the first rotation after it.
    if (m_sweep && m_sweep->done()) {
      for (FoundLogFile& found : m_sweep->take()) {
        m_archive.push(LogFileInfo(found.modified, std::move(found.name)));
      }
      m_sweep.reset();
    }
    deleteFilesOverArchiveLimit();
    if (!m_firstFile) return;
    const BasicString<Utf8> extension = getExtension();
    std::vector<std::string> extensions{extension};
    if (extension != BIN_LOG_EXTENSION) extensions.push_back(BIN_LOG_EXTENSION);
    m_sweep = startFolderSweep(
        m_dirFd, std::move(extensions), MAXIMUM_LOG_AGE,
        static_cast<std::uint64_t>(static_cast<std::int64_t>(m_maximumArchivedLogs)),
        m_logDir.getText8());
  } catch (...) {
    Private::logCaught("");
  }
}

void FileSink::deleteFilesOverArchiveLimit() {
  const auto limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_maximumArchivedLogs));
  while (m_archive.size() > limit) {
    const LogFileInfo oldest = m_archive.top();
    m_archive.pop();
    // A run's first file stays; it is no longer counted. The mark counts in
    // the folder's path too, as in the whole path of the file.
    if ((m_logDir.getText8() + "/" + oldest.path).find("_START") != BasicString<Utf8>::npos) {
      continue;
    }
    deleteLogFile(m_dirFd, oldest.path);
  }
}

}  // namespace Gorlog
