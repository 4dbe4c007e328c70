// Compaction and retention of the record files, and the list of buckets to
// upload.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <vector>

#include "common/atomic_file.h"
#include "common/json.h"
#include "telemetry/telematics_client_mgmt.h"

namespace Telematics {

namespace {

constexpr int STRAY_FILE_AGE = 60;  // seconds; a younger ".tmp" may still be renamed by its writer
constexpr int MAX_OVERFLOWS = 6;  // per product folder and pass
constexpr std::size_t COPY_CHUNK = 64 * 1024;
constexpr const char* JOURNAL_SUFFIX = ".jrnl";  // beside its bucket, never a bucket itself
constexpr const char* JOURNAL_OPEN = "open";
constexpr const char* JOURNAL_DONE = "done";

std::optional<_systemtime> g_nowOverride;
int g_strayFileAge = STRAY_FILE_AGE;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

enum class EntryKind { File, Folder, Other };

// The names of an open folder's entries of one kind (links are no folder
// and no file), sorted (record and bucket names sort by time, so older files
// are appended first). False when the folder cannot be listed.
bool listEntries(int folder, EntryKind kind, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> all;
  if (!Utils::listFolder(folder, all)) return false;
  for (const std::string& name : all) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    const EntryKind found = S_ISREG(info.st_mode) ? EntryKind::File : S_ISDIR(info.st_mode) ? EntryKind::Folder
                                                                                         : EntryKind::Other;
    if (found == kind) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return true;
}

// A folder of the telemetry store, reached by a walk that follows no link
// and accepts only folders of ours (Utils::openOwnFolder).
Fd openStoreFolder(const std::string& folder, std::string& why) { return Fd(Utils::openOwnFolder(folder, why)); }

bool isDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A bucket's period text: the name without ".ctlx" and an overflow "_N".
std::string bucketPeriod(const std::string& name) {
  std::string period = name.substr(0, name.find(CMPSUFFIX));
  const std::size_t underscore = period.rfind('_');
  if (underscore != std::string::npos && isDigits(period.substr(underscore + 1))) period.erase(underscore);
  return period;
}

// The journal of a bucket: "2026-03.ctlx" => "2026-03.jrnl".
std::string journalOf(const std::string& bucket) {
  return bucket.substr(0, bucket.rfind(CMPSUFFIX)) + JOURNAL_SUFFIX;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Copies the rest of in to the end of out: true, or false with readFailed
// telling which side failed.
bool copyAll(int in, int out, bool& readFailed) {
  std::vector<char> chunk(COPY_CHUNK);
  for (;;) {
    const ssize_t got = ::read(in, chunk.data(), chunk.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      readFailed = true;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, chunk.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        readFailed = false;
        return false;
      }
      done += put;
    }
  }
}

// Renames without ever replacing a file: false with errno (EEXIST when the
// new name is taken).
bool renameNoReplace(const std::string& from, const std::string& to, int folder = AT_FDCWD) {
  return ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

namespace Private {
void setNowForTesting(std::optional<_systemtime> now) { g_nowOverride = now; }
void setStrayFileAgeForTesting(int seconds) { g_strayFileAge = seconds < 0 ? STRAY_FILE_AGE : seconds; }
}  // namespace Private

// ---- Names and periods ---------------------------------------------------

_systemtime getTimeFromString(std::string name) {
  _systemtime t;
  if (name.find(CMPSUFFIX) != std::string::npos) name = bucketPeriod(name);
  std::int32_t* fields[] = {&t.wYear, &t.wMonth, &t.wDay, &t.wHour, &t.wMinute};
  const std::size_t widths[] = {4, 2, 2, 2, 2};
  constexpr std::size_t FIELD_COUNT = 5;
  std::size_t state = 0;
  std::string rest = name;
  for (std::size_t dash = rest.find('-'); dash != std::string::npos && state < FIELD_COUNT; dash = rest.find('-')) {
    const std::string token = rest.substr(0, dash);
    rest = rest.substr(dash + 1);
    std::size_t field = state;
    while (field < FIELD_COUNT && widths[field] != token.size()) ++field;
    if (field == FIELD_COUNT || !isDigits(token)) return t;
    *fields[field] = std::stoi(token);
    ++state;
    if (field == FIELD_COUNT - 1) return t;
  }
  if (state < FIELD_COUNT && rest.size() == widths[state] && isDigits(rest)) *fields[state] = std::stoi(rest);
  return t;
}

bool IsFileInBackUpPeriod(_systemtime fileTime, _systemtime now) {
  // Calendar months between the file's month and now's, whole years counted;
  // a negative distance is a file dated in the future.
  const long long distance =
      (static_cast<long long>(now.wYear) - fileTime.wYear) * 12 + now.wMonth - fileTime.wMonth;
  return distance < static_cast<long long>(gMaxDataBackUpTime.wYear) * 12 + gMaxDataBackUpTime.wMonth;
}

std::string getYearString(_systemtime t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4d", t.wYear);
  return buffer;
}

std::string getMonthString(_systemtime t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4d-%.2d", t.wYear, t.wMonth);
  return buffer;
}

std::string getDayString(_systemtime t) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d", t.wYear, t.wMonth, t.wDay);
  return buffer;
}

std::string getHourString(_systemtime t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d-%.2d", t.wYear, t.wMonth, t.wDay, t.wHour);
  return buffer;
}

std::string getCompressDestDirectory(std::string path) {
  const std::string marker = std::string("/") + COMPRESS_FOLDER + "/";
  const std::size_t at = path.find(marker);
  if (at != std::string::npos) return path.substr(0, at) + marker;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash) + marker;
}

int getUtcTimeFromJson(std::string json, std::string& out) {
  Json::Value value;
  if (!Json::read(json, value) || value.type() != Json::Type::Object) return TELEMATICS_DISABLED;
  int result = TELEMATICS_DISABLED;
  for (const Json::Pair& member : value.getObject()) {
    result = TELEMATICS_DISABLED;
    if (member.name == "clientTimeUTC" && member.value.type() == Json::Type::String) {
      out = member.value.getString();
      result = TELEMATICS_OK;
    }
  }
  return result;
}

// ---- The sweep -----------------------------------------------------------

int cTelematicsClientMgmt::compress(bool force) {
  std::lock_guard<std::mutex> lock(mutex);
  mSweepFailures = 0;
  return compressLocked(force);
}

void cTelematicsClientMgmt::sweepFailed(const std::string& text) {
  ++mSweepFailures;
  LogError(text);
}

int cTelematicsClientMgmt::compressLocked(bool force) {
  _systemtime now;
  if (g_nowOverride)
    now = *g_nowOverride;
  else
    getCurrentTime(now);
  std::vector<std::string> products;
  std::string why;
  const Fd base = openStoreFolder(mStorageBase, why);
  if (base.fd < 0 || !listEntries(base.fd, EntryKind::Folder, products)) {
    LogError("Could not open directory : " + mStorageBase + (why.empty() ? "" : " (" + why + ")"));
    return TELEMATICS_FAILED;
  }
  for (const std::string& product : products) {
    mFileCounter = 0;
    (void)compressClient(mStorageBase + product + "/", now, force);
  }
  return TELEMATICS_OK;
}

int cTelematicsClientMgmt::compressClient(std::string productFolder, _systemtime now, bool force) {
  // The product's folder and its bucket folder are opened by a walk that
  // follows no link; files are listed, renamed and removed below those
  // descriptors. A bucket folder that is a link or someone else's stops the
  // product's sweep: nothing is appended there or removed from there.
  std::string why;
  const Fd product = openStoreFolder(productFolder, why);
  if (product.fd < 0) {
    LogError("Could not open directory : " + productFolder + " (" + why + ")");
    return TELEMATICS_OK;
  }
  const std::string bucketFolder = productFolder + COMPRESS_FOLDER + "/";
  const Fd buckets(Utils::openOwnFolderAt(product.fd, COMPRESS_FOLDER, bucketFolder, why));
  if (buckets.fd < 0 && Utils::isRefusal(errno)) {
    LogError("Could not open directory : " + bucketFolder + " (" + why + ")");
    return TELEMATICS_OK;
  }
  // What a killed run left half done is settled before anything moves.
  if (buckets.fd >= 0) recoverBatches(bucketFolder);

  std::vector<std::string> names;
  if (!listEntries(product.fd, EntryKind::File, names)) {
    LogError("Could not open directory : " + productFolder);
  } else {
    const std::time_t clock = std::time(nullptr);
    for (std::string name : names) {
      const std::size_t tmp = name.find(".tmp");
      if (tmp != std::string::npos) {
        // A writer of another process may be between its write and its
        // rename: only an old temporary file is adopted, and never over a
        // record of the same name.
        struct stat info {};
        if (::fstatat(product.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            clock - info.st_mtime < g_strayFileAge)
          continue;
        const std::string adopted = name.substr(0, tmp) + SUFFIX;
        if (!renameNoReplace(name, adopted, product.fd)) continue;
        name = adopted;
      }
      if (name.find(SUFFIX) == std::string::npos) continue;
      if (compressFile(productFolder + name, getTimeFromString(name), now, force) == TELEMATICS_OVERFLOW_LIMIT) break;
    }
  }
  (void)commitBatch();

  if (buckets.fd < 0 || !listEntries(buckets.fd, EntryKind::File, names)) {
    LogError("Could not open directory : " + bucketFolder);
    return TELEMATICS_OK;
  }
  for (const std::string& name : names) {
    if (name.find(CMPSUFFIX) == std::string::npos) continue;
    // A bucket about to be moved or removed holds its batch's appends first.
    if (mBatch.fd >= 0 && mBatch.bucket == bucketFolder + name) (void)commitBatch();
    const _systemtime fileTime = getTimeFromString(name);
    // A year bucket is kept until its December leaves the span.
    _systemtime retention = fileTime;
    if (retention.wYear >= 0 && retention.wMonth < 0) retention.wMonth = 12;
    if (!IsFileInBackUpPeriod(retention, now)) {
      if (::unlinkat(buckets.fd, name.c_str(), 0) != 0 && errno != ENOENT)
        sweepFailed("Cannot remove compressed file: " + bucketFolder + name);
      continue;
    }
    if (compressInPeriod(bucketFolder + name, fileTime, now, force) == TELEMATICS_OVERFLOW_LIMIT) break;
  }
  (void)commitBatch();
  return TELEMATICS_OK;
}

int cTelematicsClientMgmt::compressFile(std::string path, _systemtime fileTime, _systemtime now, bool force) {
  if (!IsFileInBackUpPeriod(fileTime, now)) {
    if (::unlink(path.c_str()) != 0) {
      sweepFailed("Cannot remove compressed file: " + path);
      return TELEMATICS_FAILED;
    }
    return TELEMATICS_OK;
  }
  return compressInPeriod(path, fileTime, now, force);
}

int cTelematicsClientMgmt::compressInPeriod(const std::string& path, const _systemtime& fileTime,
                                            const _systemtime& now, bool force) {
  std::string bucket;
  if (fileTime.wYear < now.wYear && fileTime.wMonth != -1)
    bucket = getYearString(fileTime);
  else if (fileTime.wMonth < now.wMonth && fileTime.wDay != -1)
    bucket = getMonthString(fileTime);
  else if (fileTime.wDay < now.wDay && fileTime.wHour != -1)
    bucket = getDayString(fileTime);
  else if (fileTime.wHour < now.wHour && fileTime.wMinute != -1)
    bucket = getHourString(fileTime);
  else if (force && fileTime.wHour == now.wHour && fileTime.wMinute != -1)
    bucket = getHourString(fileTime);
  else
    return TELEMATICS_OK;
  return appendToBatch(path, getCompressDestDirectory(path) + bucket + CMPSUFFIX);
}

int cTelematicsClientMgmt::AppendFile(std::string source, std::string bucket) {
  if (const int rc = appendToBatch(source, bucket); rc != TELEMATICS_OK) return rc;
  return commitBatch();
}

int cTelematicsClientMgmt::appendToBatch(const std::string& source, const std::string& bucket) {
  Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat sourceInfo {};
  if (in.fd < 0 || ::fstat(in.fd, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) return TELEMATICS_FAILED;
  if (sourceInfo.st_size > MAX_BUCKET_SIZE) return TELEMATICS_FAILED;
  // One batch at a time; a bucket that is itself the source holds its
  // appends first.
  if (mBatch.fd >= 0 && (mBatch.bucket != bucket || mBatch.bucket == source) && commitBatch() != TELEMATICS_OK)
    return TELEMATICS_FAILED;

  struct stat bucketInfo {};
  bool exists = false;
  if (mBatch.fd >= 0) {
    exists = ::fstat(mBatch.fd, &bucketInfo) == 0;
  } else if (::lstat(bucket.c_str(), &bucketInfo) == 0) {
    if (!S_ISREG(bucketInfo.st_mode)) {
      LogError("Not a compressed file: " + bucket);
      return TELEMATICS_FAILED;
    }
    exists = true;
  }
  if (exists && static_cast<long long>(sourceInfo.st_size) + bucketInfo.st_size > MAX_BUCKET_SIZE) {
    if (mFileCounter >= MAX_OVERFLOWS) return TELEMATICS_OVERFLOW_LIMIT;
    if (commitBatch() != TELEMATICS_OK) return TELEMATICS_FAILED;
    ++mFileCounter;
    const std::size_t suffix = bucket.find(CMPSUFFIX);
    const std::string stem = suffix == std::string::npos ? bucket : bucket.substr(0, suffix);
    // The next free overflow name: files left by earlier sweeps stay.
    for (int n = mFileCounter;; ++n) {
      const std::string overflow = stem + "_" + std::to_string(n) + CMPSUFFIX;
      if (renameNoReplace(bucket, overflow)) break;
      if (errno != EEXIST) {
        sweepFailed("Cannot rename temp file: " + bucket + " to " + overflow);
        return TELEMATICS_FAILED;
      }
    }
    exists = false;
  }

  if (mBatch.fd < 0) {
    // The journal comes first: a run killed from here on leaves the bucket
    // to be put back to this length (or removed) by the next sweep.
    Batch batch;
    batch.bucket = bucket;
    batch.journal = journalOf(bucket);
    batch.start = exists ? static_cast<long long>(bucketInfo.st_size) : 0;
    batch.created = !exists;
    const char* step = nullptr;
    const std::string opened = std::string(JOURNAL_OPEN) + " " + std::to_string(batch.start) + " " +
                               (batch.created ? "1" : "0") + "\n";
    if (const int error = Utils::replaceFile(batch.journal, batch.journal + TEMP, opened, 0600, step)) {
      sweepFailed(std::string("Cannot ") + step + " journal " + batch.journal + " : " + std::strerror(error));
      return TELEMATICS_FAILED;
    }
    batch.fd = ::open(bucket.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat outInfo {};
    if (batch.fd < 0 || ::fstat(batch.fd, &outInfo) != 0 || !S_ISREG(outInfo.st_mode) ||
        outInfo.st_size != batch.start) {
      if (batch.fd >= 0) ::close(batch.fd);
      // Nothing was appended: a bucket that came out of the open goes.
      if (batch.created && batch.fd >= 0) ::unlink(bucket.c_str());
      ::unlink(batch.journal.c_str());
      sweepFailed("Cannot open compressed file: " + bucket);
      return TELEMATICS_FAILED;
    }
    mBatch = std::move(batch);
  }

  bool readFailed = false;
  if (!copyAll(in.fd, mBatch.fd, readFailed)) {
    abortBatch();
    sweepFailed(readFailed ? "Cannot read file: " + source : "Cannot append to compressed file: " + bucket);
    return TELEMATICS_FAILED;
  }
  mBatch.sources.push_back(source);
  return TELEMATICS_OK;
}

int cTelematicsClientMgmt::commitBatch() {
  if (mBatch.fd < 0) return TELEMATICS_OK;
  std::string done = std::string(JOURNAL_DONE) + "\n";
  for (const std::string& source : mBatch.sources) done += source + "\n";
  const char* step = nullptr;
  if (::fsync(mBatch.fd) != 0) {
    const std::string bucket = mBatch.bucket;
    abortBatch();
    sweepFailed("Cannot append to compressed file: " + bucket);
    return TELEMATICS_FAILED;
  }
  if (const int error = Utils::replaceFile(mBatch.journal, mBatch.journal + TEMP, done, 0600, step)) {
    const std::string journal = mBatch.journal;
    abortBatch();
    sweepFailed(std::string("Cannot ") + step + " journal " + journal + " : " + std::strerror(error));
    return TELEMATICS_FAILED;
  }
  int result = TELEMATICS_OK;
  if (::close(mBatch.fd) != 0) sweepFailed("Cannot close compressed file: " + mBatch.bucket);
  mBatch.fd = -1;
  // From here the appends count: the sources go, and a source that stays is
  // removed by the next sweep from the journal, never appended again.
  bool allGone = true;
  for (const std::string& source : mBatch.sources) {
    if (::unlink(source.c_str()) != 0 && errno != ENOENT) {
      sweepFailed("Cannot remove compressed file: " + source);
      allGone = false;
      result = TELEMATICS_FAILED;
    }
  }
  if (allGone) ::unlink(mBatch.journal.c_str());
  mBatch = Batch{};
  return result;
}

void cTelematicsClientMgmt::abortBatch() {
  if (mBatch.fd < 0) return;
  bool undone = false;
  if (mBatch.created) {
    undone = ::unlink(mBatch.bucket.c_str()) == 0 || errno == ENOENT;
  } else {
    undone = ::ftruncate(mBatch.fd, static_cast<off_t>(mBatch.start)) == 0 && ::fsync(mBatch.fd) == 0;
  }
  ::close(mBatch.fd);
  // A journal of a batch that could not be undone stays for the next sweep.
  if (undone) ::unlink(mBatch.journal.c_str());
  mBatch = Batch{};
}

void cTelematicsClientMgmt::recoverBatches(const std::string& bucketFolder) {
  std::vector<std::string> names;
  std::string refused;
  const Fd folder = openStoreFolder(bucketFolder, refused);
  if (folder.fd < 0 || !listEntries(folder.fd, EntryKind::File, names)) return;
  for (const std::string& name : names) {
    if (!endsWith(name, JOURNAL_SUFFIX)) continue;
    const std::string journal = bucketFolder + name;
    const std::string bucket = journal.substr(0, journal.size() - std::strlen(JOURNAL_SUFFIX)) + CMPSUFFIX;
    std::string text;
    std::string why;
    if (Utils::readStateFile(journal, text, &why) != Utils::ReadStatus::Ok) {
      sweepFailed("Cannot read journal " + journal + " : " + why);
      continue;
    }
    std::istringstream lines(text);
    std::string state;
    lines >> state;
    bool settled = false;
    if (state == JOURNAL_OPEN) {
      // Killed while appending: the bucket goes back to where it was.
      long long start = -1;
      int created = -1;
      lines >> start >> created;
      if (created == 1) {
        settled = ::unlink(bucket.c_str()) == 0 || errno == ENOENT;
      } else if (created == 0 && start >= 0) {
        Fd out(::open(bucket.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        settled = out.fd >= 0 && ::fstat(out.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= start &&
                  ::ftruncate(out.fd, static_cast<off_t>(start)) == 0 && ::fsync(out.fd) == 0;
      }
    } else if (state == JOURNAL_DONE) {
      // Killed while removing the sources: the appends count, the rest go.
      // A source is a record or bucket file of this product, never any
      // other path that a damaged journal might name.
      const std::string productFolder = Utils::folderOf(bucketFolder.substr(0, bucketFolder.size() - 1)) + "/";
      const auto isSource = [&](const std::string& source) {
        for (const std::string& folder : {productFolder, bucketFolder}) {
          if (source.size() <= folder.size() || source.compare(0, folder.size(), folder) != 0 ||
              source.find('/', folder.size()) != std::string::npos)
            continue;
          const std::string name = source.substr(folder.size());
          return name.find(SUFFIX) != std::string::npos || name.find(CMPSUFFIX) != std::string::npos;
        }
        return false;
      };
      settled = true;
      std::string source;
      std::getline(lines, source);
      while (std::getline(lines, source)) {
        if (source.empty()) continue;
        if (!isSource(source)) {
          settled = false;
          continue;
        }
        if (::unlink(source.c_str()) != 0 && errno != ENOENT) settled = false;
      }
    }
    if (!settled) {
      sweepFailed("Cannot settle the batch of journal " + journal);
      continue;
    }
    ::unlink(journal.c_str());
  }
}

// ---- The upload list -----------------------------------------------------

int cTelematicsClientMgmt::getAvailableTelematicsList(std::list<std::string>& files) {
  files.clear();
  std::vector<std::string> products;
  std::string why;
  const Fd base = openStoreFolder(mStorageBase, why);
  if (base.fd < 0 || !listEntries(base.fd, EntryKind::Folder, products)) {
    LogError("Could not open directory : " + mStorageBase + (why.empty() ? "" : " (" + why + ")"));
    return TELEMATICS_FAILED;
  }
  for (const std::string& product : products) {
    const std::string folder = mStorageBase + product + "/" + COMPRESS_FOLDER + "/";
    const Fd buckets = openStoreFolder(folder, why);
    std::vector<std::string> names;
    if (buckets.fd < 0 || !listEntries(buckets.fd, EntryKind::File, names)) {
      LogError("Could not open directory : " + folder + (buckets.fd < 0 ? " (" + why + ")" : ""));
      continue;
    }
    for (const std::string& name : names)
      if (name.find(CMPSUFFIX) != std::string::npos) files.push_back(folder + name);
  }
  return TELEMATICS_OK;
}

int cTelematicsClientMgmt::getAvailableTelematics(std::string& files) {
  std::lock_guard<std::mutex> lock(mutex);
  std::list<std::string> list;
  const int result = getAvailableTelematicsList(list);
  if (result != TELEMATICS_OK) return result;
  for (const std::string& path : list) files += path + ",";
  if (!files.empty() && files.back() == ',') files.pop_back();
  return result;
}

}  // namespace Telematics
