#pragma once
// Gorlog::FileSink: writes records into rotating log files of one folder.
//
//   Rc::Pointer<FileSink> sink = Rc::Heap<FileSink>::create(
//       GorlogFormat::csv, layout, DateRotationMode::daily, 1024 /* KiB */,
//       false, true /* async */, false, "/var/log/app", "app");
//   sink->log(item);   // first record: folder, clean-up, first file, header
//
// Files are named <prefix>_<local time>_Version_<version>[_SessionId_<guid>]
// [_START][_<n>].<log|binlog> (see log_file_name.h); the sink's first file
// carries _START, and with size rotation every name carries a counter.
// The folder is opened once, without following links, and only when no
// other user can redirect any level of its path (system/trusted_folder.h);
// every file is made, locked and deleted relative to that descriptor.
// A file is never replaced or followed through a link: new files are
// created exclusively, and a name that exists, or that another sink of the
// process has open, moves on to the next counter; any other failure to open
// (no access, no space) ends the search at once and is told. An open file
// is held with a shared flock(), which keeps the clean-up of every process
// away from it. Text goes through a 1 MiB
// buffer that is written out before a record that does not fit, so every
// write to the file holds whole records.
//
// Before each new file the sink cleans its folder: at its first file it
// hands the background clean-up thread a sweep that deletes the engine's
// log files older than 7 days and keeps at most getMaximumArchivedLogs()
// of the others (files marked _START excepted); from then on, at each
// rotation, it keeps the count (log_cleanup.h).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "logging/formatter.h"
#include "logging/local_second.h"
#include "logging/log_cleanup.h"
#include "logging/sink.h"
#include "logging/write_buffer.h"
#include "system/path.h"
#include "logging/recursive_lock.h"
#include "system/threading/mutex.h"
#include "system/time/date_time.h"

namespace Gorlog {

// When a sink starts a new file by date: hourly one hour after the last
// switch, daily at the next local midnight, monthly 30 days after it.
enum class DateRotationMode : std::int32_t { none = 0, hourly = 1, daily = 2, monthly = 3 };

class FileSink : public GorlogSink {
 public:
  // One file of the archive queue, by its name in the sink's folder; time
  // is UTC.
  struct LogFileInfo {
    LogFileInfo(const System::Time::DateTime& time, const BasicString<Utf8>& path)
        : time(time), path(path) {}
    System::Time::DateTime time;
    BasicString<Utf8> path;
  };
  // Orders the queue so that its top is the oldest file.
  struct FileInfoComparator {
    bool operator()(const LogFileInfo& a, const LogFileInfo& b) const {
      return a.time.toTicks() > b.time.toTicks();
    }
  };

  // Asynchronous, CSV, daily, 102400 KiB, appending; folder and prefix come
  // from the manager (log root folder, application name) at the first write.
  FileSink();
  // subFolder, when not empty, is the whole log folder (a relative one is
  // below the working directory); otherwise the manager's log root folder.
  // Throws what GorlogFormatter::getFormatter throws.
  FileSink(GorlogFormat format, const Rc::Pointer<GorlogLayout>& layout,
           DateRotationMode dateRotation, int sizeRotationKB, bool zipArchiveLogs, bool async,
           bool appendExistingLog, const BasicString<Utf8>& subFolder,
           const BasicString<Utf8>& prefix);
  // Stops the writer, then writes what is buffered and closes the file; no
  // footer.
  ~FileSink() override;

  using GorlogSink::write;
  // Appends text to the current file; with no file open throws
  // Lang::NullPointerException (the record is lost).
  void write(const BasicString<Utf8>& text) override;
  // Appends and writes out at once; empty buffers are ignored, and bytes
  // are dropped while no file is open.
  void write(const Rc::Pointer<ByteBuffer>& bytes) override;
  // Rotation tests by the record's own time and the file's size, then the
  // record.
  void write(const Rc::Pointer<GorlogItem>& item) override;
  // On a sink that has not written yet, opens the first file, which gets
  // the header; otherwise the base class's header.
  void writeHeader(bool force) override;
  // Writes the buffered bytes to the file; errors are dropped.
  void flushBuffer() override;
  // Footer, flush and close of the current file; errors are dropped.
  void close() override;
  // Whether its formatter shows them (a class made from this one: true).
  bool showsNumbers() override;

  // Settings: plain fields, used while the sink is being built.
  DateRotationMode getDateRotation() const { return m_dateRotation; }
  void setDateRotation(DateRotationMode mode) { m_dateRotation = mode; }
  int getSizeRotationKB() const { return m_sizeRotationKB; }
  void setSizeRotationKB(int kib) { m_sizeRotationKB = kib; }
  int getMaximumArchivedLogs() const { return m_maximumArchivedLogs; }
  void setMaximumArchivedLogs(int count) { m_maximumArchivedLogs = count; }
  // Stored only: the clean-up's age limit is 7 days.
  int getMaximumArchivedDays() const { return m_maximumArchivedDays; }
  void setMaximumArchivedDays(int days) { m_maximumArchivedDays = days; }
  bool getAppendExistingLog() const { return m_appendExistingLog; }
  void setAppendExistingLog(bool append) { m_appendExistingLog = append; }
  // Stored only: nothing compresses files.
  bool getzipArchiveLogs() const { return m_zipArchiveLogs; }
  void setzipArchiveLogs(bool zip) { m_zipArchiveLogs = zip; }
  BasicString<Utf8> getLogFilePrefix() const { return m_logFilePrefix; }
  void setLogFilePrefix(const BasicString<Utf8>& prefix) { m_logFilePrefix = prefix; }
  System::Path getLogDir() const { return m_logDir; }
  void setLogDir(const System::Path& folder) { m_logDir = folder; }

  // Whether a file is open.
  bool getisOpen() const;
  // The folder's text + "/" + the name of the file last opened.
  BasicString<Utf8> getCurrentLogFile() const;
  // The formatter's extension ("log" when it gives none); a null formatter
  // throws Lang::NullPointerException.
  BasicString<Utf8> getExtension() const;
  // "binlog".
  static BasicString<Utf8> getBinlogExtension();

 protected:
  // Fills folder and prefix from the manager, opens the folder under
  // the chain rule of system/trusted_folder.h (made with its missing
  // parents, 0755 less the umask) and opens the first file.
  void init();
  // Clean-up, the next file, and its header. A rotation that opens no file
  // keeps the current one and is tried again, at most once a second.
  void rotate(bool append);
  // Sets the next rotation instant and opens the next file; true when the
  // file is new, false when an existing one was opened or none could be.
  bool getNextLogfile(bool append);
  // A file openFile opened; fd -1 when none.
  struct OpenedFile {
    int fd = -1;
    // errno of the failed open (EBUSY: the file is taken or being deleted).
    int error = 0;
    OpenLogFile id;
    long long size = 0;
    bool existed = false;
  };
  // Opens the file name of the sink's folder (see the header comment): a
  // new file, or with append an existing regular file of the process's
  // user with one name that no other sink of the process has open. The
  // file is held with a shared flock() while it is open.
  OpenedFile openFile(const BasicString<Utf8>& name, bool append);
  void cleanupOldLogs();
  void deleteFilesOverArchiveLimit();

 private:
  // Writes the buffered bytes to the file. When the file takes only part
  // of them (a full disk), the pieces that reached it whole stay, a piece
  // cut short is truncated away, and the records that did not reach the
  // file are counted lost (incidents.h) and no longer in the byte count.
  // Records written into a file that no name leads to any more go into a
  // new file (or, while the file closes, are counted lost).
  void writeOut();
  // The write itself, with the roll-back of dropUnwritten; the bytes the
  // file took.
  std::size_t writeBuffered();
  // The folder's text + "/" + the current file's name (the name alone
  // without a folder).
  BasicString<Utf8> currentPath() const;
  // Under the appenders' lock (writeOut): endOfWritten is -1 when nothing
  // may be taken back out of the file.
  void dropUnwritten(std::size_t done, off_t endOfWritten, int error);
  // Why a record finds no file open.
  std::string noFileReason() const;
  // Writes out, closes and forgets the current file (no footer).
  void closeFile();
  // Makes the opened file the current one, closing the old one with its
  // footer first.
  void switchTo(const OpenedFile& file, const BasicString<Utf8>& path,
                const BasicString<Utf8>& name);
  // Appends to the buffer, writing it out first when the bytes do not fit.
  void append(const char* data, std::size_t size);
  // The same for the formatter's row of item, made in the buffer itself.
  void appendRow(GorlogFormatter& formatter, const Rc::Pointer<GorlogItem>& item);
  // Ends the piece of size bytes just appended to the buffer.
  void endPiece(std::size_t size);
  // rotate(false), unless a rotation failed less than a second ago.
  void retryableRotate();
  // Where the open file stands: under its name in the held folder, under
  // another name only (moved), or with no name at all (removed).
  enum class FileState { named, elsewhere, gone };
  FileState fileState() const;
  // Whether the held folder was removed.
  bool folderGone() const;
  // Opens the folder again by its path under the chain rule, made anew
  // when it is missing; a failure is kept as the reason of the losses.
  void reopenFolder();
  // The current file lost its name: the buffered records that end within
  // the first upTo bytes go into a new file after that file's header (the
  // others did not reach the old file and were counted lost). False when
  // no new file could be opened (those records are then counted lost).
  bool moveToNewFile(std::size_t upTo);

  // On cache lines apart from the base's fields, which callers of an
  // asynchronous sink read with every record while the writer changes these.
  alignas(64) DateRotationMode m_dateRotation = DateRotationMode::daily;
  int m_sizeRotationKB = 0;
  int m_maximumArchivedLogs = 100;
  int m_maximumArchivedDays = 30;
  bool m_appendExistingLog = true;
  bool m_zipArchiveLogs = false;
  System::Path m_logDir;
  BasicString<Utf8> m_logFilePrefix;
  BasicString<Utf8> m_currentLogFile;
  int m_fd = -1;
  // The folder, held from init on (O_PATH); files are made relative to it.
  int m_dirFd = -1;
  OpenLogFile m_fileId;
  WriteBuffer m_buffer;
  // Where each piece appended to m_buffer ends, and whether it is a record
  // (not a header or footer).
  struct Piece {
    std::size_t end;
    bool record;
  };
  std::vector<Piece> m_pieces;
  // True while a record's text or bytes are being appended.
  bool m_writingRecord = false;
  // True while the current file is being closed: what is buffered goes
  // into it or is lost, never into a new file.
  bool m_closing = false;
  // True while the buffered records move into a new file (moveToNewFile).
  bool m_moving = false;
  // When the current file was last seen under its name.
  std::chrono::steady_clock::time_point m_nameCheckedAt;
  // Why the last rotation opened no file ("" once one opened).
  std::string m_openFailure;
  bool m_initialised = false;
  long long m_bytesWritten = 0;
  System::Time::DateTime m_nextRotation;
  // The local form of the records' times, for the date rotation.
  LocalSecond m_recordSecond;
  bool m_firstFile = true;
  // A rotation that opened no file, and when it was last tried.
  bool m_rotationPending = false;
  System::Time::DateTime m_lastFailedRotation;
  std::priority_queue<LogFileInfo, std::vector<LogFileInfo>, FileInfoComparator> m_archive;
  // The first clean-up's folder sweep, until its files join m_archive.
  std::shared_ptr<FolderSweep> m_sweep;
  mutable RecursiveLock m_mutex;
};

}  // namespace Gorlog
