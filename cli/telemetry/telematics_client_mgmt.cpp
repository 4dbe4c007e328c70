// The recorder's state, its folders and the record files.
#include "telemetry/telematics_client_mgmt.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <vorpak/deployment_settings.h>

#include "TelematicsData.pb.h"
#include "common/atomic_file.h"
#include "common/child_process.h"
#include "common/json.h"
#include "common/machine_id.h"
#include "common/utils.h"

namespace Telematics {

namespace {

// encryptData takes only the first character of this string.
const std::string ENCRY_KEY = Settings::TELEMETRY_KEY;
const std::string SMALL_RECORD_PRODUCT_ID = Settings::SMALL_RECORD_PRODUCT_ID;
const std::string EVT_CMP_FILE_OVERFLOW = "EVT_CMP_FILE_OVERFLOW";
constexpr std::size_t OS_VERSION_MAX = 63;  // characters kept of lsb_release's line
constexpr int OS_VERSION_TIMEOUT_MS = 5000;  // lsb_release answers at once or not at all
constexpr std::size_t OS_RELEASE_CAP = 64 * 1024;

// Makes every missing folder above the storage base (the data home), 0755,
// from its root down, following no link; a failure shows at the storage base.
void makeParents(const std::string& folder) {
  std::string why;
  (void)Utils::ensureOwnFolders("", Utils::folderOf(Utils::folderOf(folder)), 0755, why);  // folder ends in "/"
}

}  // namespace

// One lock for all recorders of the process, held by the track methods while a record is built and
// written. It is not recursive: writeTelematicsData must not take it, and a callback must not call
// a track method from error(), which can run with the lock held.
std::mutex cTelematicsClientMgmt::mutex;
// Year 0, month 2, the remaining fields 0. initialize sets the same span again but leaves the
// other fields at -1, so only year and month may be relied on.
_systemtime gMaxDataBackUpTime{0, 2, 0, 0, 0, 0, 0, 0};
cTelematicsClientMgmt* gpTelematicsClient = nullptr;

// ---- Records -----------------------------------------------------------

int GetGuidString(std::string& out) {
  // Boost's generator draws from the system's random source.
  boost::uuids::random_generator generator;
  out = boost::uuids::to_string(generator());
  return 0;
}

// std::tm counts years from 1900 and months and weekdays from 0, hence the offsets: Wednesday 4
// March 2026 arrives as 126, 2 and 3 and is stored as 2026, 3 and 4.
void getCurrentTime(_systemtime& out) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out.wYear = local.tm_year + 1900;
  out.wMonth = local.tm_mon + 1;
  out.wDayOfWeek = local.tm_wday + 1;
  out.wDay = local.tm_mday;
  out.wHour = local.tm_hour;
  out.wMinute = local.tm_min;
  out.wSecond = local.tm_sec;
  out.wMilliseconds = 0;
}

std::string getTelematicsFileName(const std::string& recordId) {
  _systemtime t;
  getCurrentTime(t);
  char buffer[64];
  // Zero padding gives a date part of 24 characters, as in "2026-03-04-09-15-02-000-", and makes
  // names sort by time. The identifier part added below tells apart records of the same second.
  std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d-%.2d-%.2d-%.2d-%.3d-", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  // The C library's generator is left alone: the upload draws its own.
  const std::size_t dash = recordId.find('-');
  if (dash == std::string::npos) return std::string(buffer) + "1";
  // The count is the position of the first dash, at most 5, but reading starts at index 1, so a
  // dash at 2 or 3 is itself included: "abc-d" gives "bc-". A leading dash gives a count of 0 and
  // adds nothing.
  return std::string(buffer) + recordId.substr(1, std::min<std::size_t>(dash, 5));
}

// Works in place and returns the same pointer. XOR with the same key undoes itself, so a second
// call restores the bytes, and the length stays as it was, which keeps the size checked before
// scrambling equal to the size of the file.
char* encryptData(char* buffer, std::size_t length) {
  const char key = ENCRY_KEY.empty() ? '\0' : ENCRY_KEY[0];
  for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(buffer[i] ^ key);
  return buffer;
}

// The unique_ptr closes the folder on every return. An unreadable folder counts as 0 and so passes
// the limit check in initialize.
int GetNumberOfFilesInDir(std::string path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    // "." and ".." are folders and drop out here with the real subfolders such as "CFiles"; lock
    // files are left out too, so they do not use up the record limit. A symbolic link counts as a
    // file.
    if (entry->d_type != DT_DIR && !Utils::isLockFileName(entry->d_name)) ++count;
  }
  return count;
}

// ---- The recorder ------------------------------------------------------

cTelematicsClientMgmt::cTelematicsClientMgmt() : mFileCounter(0), mEnabled(false), mCallback(nullptr) {}

cTelematicsClientMgmt::~cTelematicsClientMgmt() = default;

std::string cTelematicsClientMgmt::getVersion() { return "1.01.005"; }

// The pointer is kept, not owned: the callback must outlive its use here, or be replaced by
// nullptr, which silences both log methods.
void cTelematicsClientMgmt::setCallback(cTelematicsCallback* cb) { mCallback = cb; }

void cTelematicsClientMgmt::LogError(std::string text) {
  if (mCallback != nullptr) mCallback->error(std::move(text));
}

void cTelematicsClientMgmt::LogInfo(std::string text) {
  if (mCallback != nullptr) mCallback->info(std::move(text));
}

std::string cTelematicsClientMgmt::getErrorString() {
  std::lock_guard<std::mutex> lock(mutex);
  return "Error In Telematics Client";
}

int cTelematicsClientMgmt::findStorageLocation(std::string& prefix, std::string& out) {
  // The data home is joined without a separator and so has to end in "/", while a given prefix
  // gets one added. The result ends in "/" either way, which the later path building depends on.
  out = prefix.empty() ? Utils::dataHome() + "telematics/" : prefix + "/";
  return 0;
}

int cTelematicsClientMgmt::setFilePermission(std::string& /*path*/) { return 0; }

int cTelematicsClientMgmt::getOsVersion(std::string& out) {
  (void)Utils::readFirstLine({"lsb_release", "-d", "-s"}, OS_VERSION_MAX, OS_VERSION_TIMEOUT_MS, out);
  // A line shorter than the limit keeps its newline, so the version text stored in records can end
  // in one.
  if (!out.empty()) return 0;
  // A description of a few hundred bytes: more is not read.
  std::ifstream file("/etc/os-release", std::ios::binary);
  std::string text(OS_RELEASE_CAP, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file that cannot be opened reads as 0 bytes, so the text becomes empty, the loop below finds
  // nothing and the fallback applies.
  text.resize(static_cast<std::size_t>(file.gcount()));
  std::istringstream release(text);
  const std::string key = "PRETTY_NAME";
  for (std::string line; std::getline(release, line);) {
    // The line must be longer than the key, so the cut one past it, over the "=", stays within the
    // line. PRETTY_NAME="X" gives "X" with its quotes; a bare PRETTY_NAME= gives an empty text and
    // ends in the fallback.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0) {
      out = line.substr(key.size() + 1);
      break;
    }
  }
  if (out.empty()) {
    LogError("Cannot Get OS Version from release file");
    out = "LINUX";
  }
  return 0;
}

// May be called again, also for another product: it resets the state before building the new
// paths. It takes no lock, so no other thread may be recording meanwhile.
int cTelematicsClientMgmt::initialize(std::string productId, std::string metaData) {
  gMaxDataBackUpTime = _systemtime{};
  gMaxDataBackUpTime.wYear = 0;
  gMaxDataBackUpTime.wMonth = 2;
  mProductId = std::move(productId);
  mMetaData = std::move(metaData);
  mFileCounter = 0;
  mEnabled = true;
  mStorageReady = false;
  mRootDir.clear();
  mComputerKey.clear();
  mOsName.clear();
  mOsVersion.clear();

  std::string none;
  findStorageLocation(none, mRootDir);
  getOsVersion(mOsVersion);
  std::string why;
  // A missing machine identifier is reported but does not stop the setup.
  if (!Utils::UniqueMachineID::get(mComputerKey, why)) LogError("Cannot read the machine identifier: " + why);
  mOsName = Utils::UniqueMachineID::getOS();
  // The base has to be copied before the product is appended to mRootDir. With
  // "/srv/home/telematics/" and product "P" the three paths are that base,
  // "/srv/home/telematics/P/" and "/srv/home/telematics/P/CFiles/".
  mStorageBase = mRootDir;
  mRootDir = mRootDir + mProductId + "/";
  mCompressDir = mRootDir + COMPRESS_FOLDER + "/";

  // The storage base holds records with the machine identifier: ours alone.
  makeParents(mStorageBase);
  // Outermost folder first, as each one lies in the one before. The first failure ends the setup
  // with mStorageReady still false. Only the first element names std::pair; the type of the list
  // is deduced from it.
  for (const auto& [folder, mode] : {std::pair{mStorageBase, 0700}, {mRootDir, 0755}, {mCompressDir, 0755}}) {
    if (const int error = Utils::ensureOwnFolder(folder, static_cast<mode_t>(mode), why)) {
      LogError("Failed mkdir: " + folder + ";" + "Error No: " + std::to_string(error) + " " + why);
      return TELEMATICS_FAILED;
    }
  }
  // Set before the files are counted, so a folder that is too full turns off recording but can
  // still be compacted and uploaded.
  mStorageReady = true;

  int result = TELEMATICS_OK;
  // Exactly 1000 files still pass; 1001 do not. The count is taken only here, not again for each
  // record.
  if (GetNumberOfFilesInDir(mRootDir) > MAX_FILES_IN_FOLDER) {
    LogError("Telematics Directory " + mRootDir + " exeeded max number of files : " +
             std::to_string(MAX_FILES_IN_FOLDER));
    mEnabled = false;
    result = TELEMATICS_FAILED;
  }
  // Also reached when the folder is too full, so the return value, not this text, tells whether
  // recording is on.
  LogInfo("Telematics Successfully initialized with root dir " + mRootDir + " on " + mOsVersion);
  return result;
}

int cTelematicsClientMgmt::trackEvent(std::string eventName, std::string jsonText) {
  std::lock_guard<std::mutex> lock(mutex);
  return writeTelematicsData("event", std::move(eventName), std::move(jsonText), mRootDir);
}

int cTelematicsClientMgmt::trackMetric(std::string name, double value) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::string json = Json::write(Json::Value(Json::Object{{"metricsValue", Json::Value(value)}}));
  return writeTelematicsData("metric", std::move(name), json, mRootDir);
}

int cTelematicsClientMgmt::trackException(std::exception e) {
  std::lock_guard<std::mutex> lock(mutex);
  // The parameter is a plain std::exception copied by value, so what() gives the base class text
  // and not the message of a derived exception.
  const std::string json = Json::write(Json::Value(Json::Object{{"exception", Json::Value(e.what())}}));
  return writeTelematicsData("exception", "EXCEPTION", json, mRootDir);
}

// Stored under the "exception" type with the message as the data id. Severity and properties
// become numbers in the JSON value: Warning gives a traceLevel of 2.
int cTelematicsClientMgmt::trackTrace(std::string message, cTelematicsSeverity severity,
                                      cTelematicsProperties properties) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::string json = Json::write(Json::Value(Json::Object{
      {"traceLevel", Json::Value(static_cast<int>(severity))},
      {"traceProperties", Json::Value(static_cast<int>(properties))}}));
  return writeTelematicsData("exception", std::move(message), json, mRootDir);
}

// Fills a list with a single record, checks its encoded size, scrambles the bytes and writes them
// through a temporary file. A disabled recorder returns before any of this and logs nothing; an
// exception on the way is logged and becomes TELEMATICS_DISABLED, so it does not reach the caller.
int cTelematicsClientMgmt::writeTelematicsData(std::string type, std::string dataId, std::string dataVal,
                                               std::string /*folder*/) {
  if (!mEnabled) return TELEMATICS_DISABLED;
  try {
    std::string recordId;
    if (GetGuidString(recordId) != 0) {
      LogError("Not able to create GUID String.");
      return TELEMATICS_DISABLED;
    }
    telematicsData::telematicsDataList list;
    telematicsData::tmData* record = list.add_tmlist();
    if (type == "event")
      record->set_datatype(telematicsData::tmData::EVENT);
    else if (type == "metric")
      record->set_datatype(telematicsData::tmData::METRIC);
    else if (type == "exception")
      record->set_datatype(telematicsData::tmData::EXCEPTION);
    record->set_dataval(dataVal);
    record->set_dataid(dataId);
    record->set_tid(recordId);
    record->set_productid(mProductId);
    record->set_computerkey(mComputerKey);
    record->set_date(Utils::formatDate(Utils::getCurrentTime()));
    record->set_os(mOsName);
    record->set_osver(mOsVersion);
    record->set_metadata(mMetaData);

    const std::size_t limit = mProductId == SMALL_RECORD_PRODUCT_ID ? MAX_SMALL_RECORD_SIZE : MAX_RECORD_SIZE;
    const std::size_t size = list.ByteSizeLong();
    // The limit is inclusive and covers the whole encoded list, not just the payload: 7168 bytes
    // pass for an ordinary product, 7169 do not. Checking before encoding means an oversized
    // record never touches the disk.
    if (size > limit) {
      LogError("Line size " + std::to_string(size) + " is greater than max value: " + std::to_string(limit));
      return TELEMATICS_FAILED;
    }
    std::string bytes;
    // The partial form does not insist on required fields being set. Comparing with the measured
    // size catches an encoding that differs from what the limit was checked against.
    if (!list.SerializePartialToString(&bytes) || bytes.size() != size) {
      LogError("Cannot encode the telematics record");
      return TELEMATICS_FAILED;
    }
    encryptData(bytes.data(), bytes.size());

    const std::string name = getTelematicsFileName(recordId);
    // Both paths share a folder, so the last step can be a plain rename and the record appears
    // under its final name only when complete.
    const std::string tempPath = mRootDir + name + ".tmp";
    std::string finalPath = mRootDir + name + SUFFIX;
    const char* step = nullptr;
    if (const int error = Utils::replaceFile(finalPath, tempPath, bytes, 0600, step)) {
      // On failure step names the call that failed, which selects the text; it is read only when
      // replaceFile returned an error.
      if (std::strcmp(step, "rename") == 0)
        LogError("Cannot rename temp file: " + tempPath + " to " + finalPath);
      else
        LogError(std::string("Cannot ") + step + " temp file: " + tempPath + " : " + std::strerror(error));
      return TELEMATICS_FAILED;
    }
    if (setFilePermission(finalPath) != 0) {
      LogError("Cannot set File permissions " + finalPath);
      return TELEMATICS_FAILED;
    }
    return TELEMATICS_OK;
  } catch (const std::exception& e) {
    LogError(std::string("Caught exception ") + e.what());
    return TELEMATICS_DISABLED;
  }
}

int cTelematicsClientMgmt::writeTelematicsFile(std::string& folder, std::string& name, std::string& text) {
  // folder must end in "/". The text is stored unscrambled with a newline added, and the temporary
  // name ends in ".tlx.temp", which keeps it apart from the ".tmp" files of records that a sweep
  // may adopt.
  std::string finalPath = folder + name + SUFFIX;
  const std::string tempPath = finalPath + TEMP;
  const char* step = nullptr;
  // Replaced in one rename: the old file is never removed first.
  if (Utils::replaceFile(finalPath, tempPath, text + "\n", 0600, step) != 0) {
    LogError("Cannot rename temp file: " + tempPath + " to " + finalPath);
    return TELEMATICS_FAILED;
  }
  (void)setFilePermission(finalPath);
  return TELEMATICS_OK;
}

int cTelematicsClientMgmt::removeTelematicsFile(std::string& folder, std::string& name) {
  const std::string path = folder + name + SUFFIX;
  struct stat info {};
  // lstat comes first so that a file that does not exist is reported as a failure. It looks at the
  // entry itself and does not follow a link.
  if (::lstat(path.c_str(), &info) != 0 || Utils::removeStateFile(path) != 0) {
    LogError("Cannot remove old file: " + path);
    return TELEMATICS_FAILED;
  }
  return TELEMATICS_OK;
}

}  // namespace Telematics
