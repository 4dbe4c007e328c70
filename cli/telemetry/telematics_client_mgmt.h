// Telematics::cTelematicsClientMgmt: the telemetry state of one vorpak-cli
// process and everything it does on disk. Each event becomes one record file
// (a scrambled telematicsDataList with one tmData) in the product folder
//
//   <data home>/telematics/<product id>/2026-03-04-09-15-02-000-7c41e.tlx
//
// and before an upload the records and older buckets of every product folder
// are swept into period buckets of at most 1 MiB in its "CFiles" folder
// (2026-03-04-09.ctlx, 2026-03-01.ctlx, 2026-02.ctlx, 2025.ctlx), or deleted
// once they are two calendar months old.
//
// Record and bucket files hold the machine identifier: they are written 0600
// in folders that no other user may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Telematics {

// A local date and time; -1 marks a field without a value.
struct _systemtime {
  std::int32_t wYear = -1;
  std::int32_t wMonth = -1;  // 1 to 12
  std::int32_t wDayOfWeek = -1;  // 1 to 7, Sunday 1
  std::int32_t wDay = -1;
  std::int32_t wHour = -1;
  std::int32_t wMinute = -1;
  std::int32_t wSecond = -1;
  std::int32_t wMilliseconds = -1;
};

// Receiver of the telemetry client's texts; every operation does nothing
// unless overridden.
class cTelematicsCallback {
 public:
  virtual void error(std::string /*text*/) {}
  virtual void warning(std::string /*text*/) {}
  virtual void info(std::string /*text*/) {}

 protected:
  ~cTelematicsCallback() = default;
};

enum cTelematicsSeverity : int { Verbose = 0, Information = 1, Warning = 2, Error = 3, Critical = 4 };
enum cTelematicsProperties : int { NoProperties = 0 };

// Statuses of the telemetry operations.
constexpr int TELEMATICS_OK = 0;
constexpr int TELEMATICS_FAILED = 1;  // file, folder or size failure
constexpr int TELEMATICS_OVERFLOW_LIMIT = 10;  // compaction stopped in a folder
constexpr int TELEMATICS_DISABLED = 99;  // not initialised, disabled or an exception

constexpr const char* SUFFIX = ".tlx";
constexpr const char* CMPSUFFIX = ".ctlx";
constexpr const char* TEMP = ".temp";
constexpr const char* COMPRESS_FOLDER = "CFiles";
constexpr std::size_t MAX_RECORD_SIZE = 7168;
constexpr std::size_t MAX_SMALL_RECORD_SIZE = 4096;  // records of the small-record product
constexpr long long MAX_BUCKET_SIZE = 1048576;
constexpr int MAX_FILES_IN_FOLDER = 1000;  // more disables recording

class cTelematicsClientMgmt {
 public:
  cTelematicsClientMgmt();
  ~cTelematicsClientMgmt();
  cTelematicsClientMgmt(const cTelematicsClientMgmt&) = delete;
  cTelematicsClientMgmt& operator=(const cTelematicsClientMgmt&) = delete;

  std::string getVersion();  // "1.01.005"
  void setCallback(cTelematicsCallback* cb);

  // Makes the storage base (0700), the product folder and its "CFiles"
  // folder (0755) and enables recording. 0 ready; 1 a folder cannot be made,
  // or the product folder holds more than 1000 files (recording disabled).
  int initialize(std::string productId, std::string metaData);
  // True once initialize has made (or found) the folders: compaction and
  // upload can run, whether or not recording is enabled.
  bool storageReady() const { return mStorageReady; }

  // One record each: 0 written, 1 size or file failure, 99 disabled.
  int trackEvent(std::string eventName, std::string jsonText);
  int trackMetric(std::string name, double value);
  int trackException(std::exception e);
  int trackTrace(std::string message, cTelematicsSeverity severity, cTelematicsProperties properties);

  // Builds, scrambles and writes one record; the caller holds the mutex.
  // folder is not used: the record goes into the product folder.
  int writeTelematicsData(std::string type, std::string dataId, std::string dataVal, std::string folder);

  // Sweeps every product folder under the storage base: 0, or 1 when the
  // storage base cannot be opened. Records are appended to their buckets in
  // batches, one flush per bucket; a journal beside the bucket makes each
  // batch count once whatever point a run is killed at (the next sweep
  // finishes or undoes it first).
  int compress(bool force);
  // Steps of the last sweep that failed (an append, a removal, a rename);
  // what they concern stays for the next sweep.
  int lastSweepFailures() const { return mSweepFailures; }
  // Sweeps one product folder (records, then its buckets): always 0.
  int compressClient(std::string productFolder, _systemtime now, bool force);
  // Deletes a file outside the retention span or appends it to its period's
  // bucket; a recent file stays. 0, 1 on a failure, 10 at the overflow limit.
  int compressFile(std::string path, _systemtime fileTime, _systemtime now, bool force);
  // Appends source to bucket and removes source: 0; 1 a failure or a source
  // above 1 MiB (nothing changed); 10 overflow limit reached. A batch of its
  // own (the sweep gathers many sources into one).
  int AppendFile(std::string source, std::string bucket);

  // Every bucket of every product: storage base + product + "/CFiles/" +
  // name. 0, or 1 when the storage base cannot be opened. No lock.
  int getAvailableTelematicsList(std::list<std::string>& files);
  // The same list joined by ",", under the mutex.
  int getAvailableTelematics(std::string& files);

  std::string getErrorString();
  int getOsVersion(std::string& out);
  int findStorageLocation(std::string& prefix, std::string& out);
  // Leaves the permissions as they were written: 0.
  int setFilePermission(std::string& path);
  void LogError(std::string text);
  void LogInfo(std::string text);

  // Plain-text state files of the product: folder + name + ".tlx".
  int writeTelematicsFile(std::string& folder, std::string& name, std::string& text);
  int removeTelematicsFile(std::string& folder, std::string& name);

  const std::string& storageBase() const { return mStorageBase; }
  const std::string& rootDir() const { return mRootDir; }

  static std::mutex mutex;

 private:
  int compressLocked(bool force);
  // The open batch: sources appended to one bucket since it was opened,
  // removed only once the bucket is flushed and the journal says so.
  struct Batch {
    std::string bucket;
    std::string journal;
    int fd = -1;
    long long start = 0;  // the bucket's length before the batch
    bool created = false;  // the batch made the bucket
    std::vector<std::string> sources;
  };
  // Appends source to bucket within the open batch (opening one, or closing
  // one of another bucket first): 0, 1, or 10 at the overflow limit.
  int appendToBatch(const std::string& source, const std::string& bucket);
  // Flushes the bucket once, records the batch as done, removes its sources:
  // 0, or 1 (a failed flush undoes the batch).
  int commitBatch();
  // Takes the batch's appends back out of the bucket (a bucket it made goes).
  void abortBatch();
  // Finishes or undoes the batches a killed run left in a bucket folder.
  void recoverBatches(const std::string& bucketFolder);
  void sweepFailed(const std::string& text);
  // The period rules of compressFile for a file inside the retention span.
  int compressInPeriod(const std::string& path, const _systemtime& fileTime, const _systemtime& now, bool force);

  std::string mRootDir;
  std::string mOsVersion;
  std::string mComputerKey;
  std::string mOsName;
  std::string mCompressDir;
  std::string mStorageBase;
  std::string mProductId;
  std::string mMetaData;
  std::int32_t mFileCounter;
  bool mEnabled;
  cTelematicsCallback* mCallback;
  bool mStorageReady = false;
  Batch mBatch;
  int mSweepFailures = 0;
};

// The single recorder, owned by the facade.
extern cTelematicsClientMgmt* gpTelematicsClient;
// Retention span: year 0, month 2.
extern _systemtime gMaxDataBackUpTime;

// A new random version-4 UUID, lower case with dashes: 0.
int GetGuidString(std::string& out);
// Local date and time of the current second; milliseconds 0.
void getCurrentTime(_systemtime& out);
// "YYYY-MM-DD-hh-mm-ss-000-" (local time) + up to five characters of the
// record identifier from its index 1 ("1" without a "-"):
// "3f9a1c2e-..." => "...-000-f9a1c", "ab-x" => "...-000-b-".
std::string getTelematicsFileName(const std::string& recordId);
// XORs the first length bytes with the key's first character.
char* encryptData(char* buffer, std::size_t length);
// Number of entries of a folder that are not folders; 0 when unreadable.
int GetNumberOfFilesInDir(std::string path);

// Date fields of a record or bucket name. A record name gives year to
// minute; a bucket name (read without ".ctlx" and any "_N") exactly the
// fields of its period: "2026-02.ctlx" => 2026, 2, the rest -1.
_systemtime getTimeFromString(std::string name);
// Within the retention span: dated in the future, or fewer than two calendar
// months before now (whole years counted; a year bucket counts as December).
bool IsFileInBackUpPeriod(_systemtime fileTime, _systemtime now);
std::string getYearString(_systemtime t);  // "2025"
std::string getMonthString(_systemtime t);  // "2026-02"
std::string getDayString(_systemtime t);  // "2026-03-02"
std::string getHourString(_systemtime t);  // "2026-03-04-07"
// The "CFiles" folder of a record or bucket path.
std::string getCompressDestDirectory(std::string path);
// "clientTimeUTC" of a JSON object: 0 when its last member is that one.
int getUtcTimeFromJson(std::string json, std::string& out);

// Seams for tests.
namespace Private {
// The "now" of the next sweeps; nullopt restores the clock.
void setNowForTesting(std::optional<_systemtime> now);
// How old a stray ".tmp" file must be before a sweep adopts it (seconds);
// a negative value restores 60.
void setStrayFileAgeForTesting(int seconds);
}  // namespace Private

}  // namespace Telematics
