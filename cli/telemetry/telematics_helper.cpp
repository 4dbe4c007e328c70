#include "telemetry/telematics_helper.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "common/atomic_file.h"
#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/tamb_log_callback.h"
#include "web/tamb_web_client.h"

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_NOT_INITIALIZED = 99;

int record(const std::string& eventName, const Json::Value& payload, bool logPayload) {
  if (!TelematicsHelper::initialize()) {
    LogHelper::logInfo("Telematics is not initialized");
    return STATUS_NOT_INITIALIZED;
  }
  const std::string json = Json::write(payload);
  if (logPayload) LogHelper::logInfo("Telematics: " + json);
  return TelematicsHelper::TelematicsClient->trackEvent(eventName, json);
}

}  // namespace

TelmaticsCallback telmaticsCallback;

bool TelematicsHelper::bInitialized = false;
Telematics::cTelematicsClient* TelematicsHelper::TelematicsClient = Telematics::cTelematicsClient::getInstance();

void TelmaticsCallback::error(std::string text) {
  m_lastError = text;
  // The same routing as the gateway and catalog clients' texts.
  TambCallback().error(std::move(text));
}

bool TelematicsHelper::initialize() {
  if (bInitialized || TelematicsClient == nullptr) return bInitialized;
  try {
    TelematicsClient->setCallback(&telmaticsCallback);
    const int recorder = TelematicsClient->initialize(VORPAK3ProductID, "");
    const int web = Tamb::cTambWebClient::getInstance()->initialize(ApplicationName, AppVersion, AppType, false);
    // A product folder holding too many files only stops recording; the
    // sweep and the upload still run and drain it.
    if ((recorder != 0 && !TelematicsClient->storageReady()) || web != 0) {
      LogHelper::logError("Cannot initialize telematics Telematics Error Code : " + std::to_string(recorder) +
                          " Tamb Error Code: " + std::to_string(web));
      return false;
    }
  } catch (const std::exception&) {
    LogHelper::logError("Exception occured in initializing telematics");
    bInitialized = false;
    return false;
  }
  bInitialized = true;
  return true;
}

int TelematicsHelper::LogEvent(std::string eventName, std::string productName, std::string productId, bool success,
                               std::string productVersion) {
  const Json::Value payload(Json::Object{{"productID", Json::Value(std::move(productId))},
                                         {"productName", Json::Value(std::move(productName))},
                                         {"eventStatus", Json::Value(success)},
                                         {"Duration", Json::Value(0)},
                                         {"productVer", Json::Value(std::move(productVersion))}});
  return record(eventName, payload, false);
}

int TelematicsHelper::LogProductInfo(std::string productName, std::string productId, std::string productVersion,
                                     const std::list<std::string>& features) {
  Json::Array names;
  for (const std::string& feature : features) names.emplace_back(feature);
  const Json::Value payload(Json::Object{{"productID", Json::Value(std::move(productId))},
                                         {"productName", Json::Value(std::move(productName))},
                                         {"productVer", Json::Value(std::move(productVersion))},
                                         {"features", Json::Value(std::move(names))}});
  return record("EVT_PRODUCT_INFO", payload, true);
}

int TelematicsHelper::UploadTelematics(bool force) {
  // Standard output stays as it is; a failure says its reason on standard
  // error, once. A file that was not sent, or not removed once sent, stays
  // for the next upload: said, and the run still succeeds once every file
  // was listed.
  std::string reason;
  const auto failed = [&reason](int status, const std::string& why) {
    if (reason.empty()) reason = why;
    return status;
  };
  // What the telemetry client said last, for a step that failed inside it.
  const auto clientSaid = [](const char* step) {
    const std::string& last = telmaticsCallback.lastError();
    const std::string message = LogHelper::parseCallBack(last);
    return std::string(step) + (last.empty() ? "" : ": " + (message.empty() ? last : message));
  };
  const int result = [&]() -> int {
    if (!initialize() || TelematicsClient == nullptr)
      return failed(STATUS_NOT_INITIALIZED, "telemetry cannot be initialized");
    const std::string storage = Telematics::gpTelematicsClient->storageBase();
    // One sweep and upload at a time: a second run waits, then finds what
    // the first one left.
    Utils::FolderLock lock(storage);
    if (!lock) {
      const std::string why = "cannot lock " + storage + ": " +
                              (lock.why().empty() ? std::string(std::strerror(lock.error())) : lock.why());
      // A lock that another process kept past the wait, or a lock file that
      // is not ours, said so on standard error already: logged here, once.
      if (lock.error() == EWOULDBLOCK || lock.error() == EPERM) {
        LogHelper::logError("Uploading telemetry failed: " + why);
        return STATUS_FAILED;
      }
      return failed(STATUS_FAILED, why);
    }
    if (const int rc = TelematicsClient->compress(force); rc != 0)
      return failed(rc, clientSaid(("cannot compact the records in " + storage).c_str()));
    std::list<std::string> files;
    if (const int rc = TelematicsClient->getAvailableTelematicsList(files); rc != 0)
      return failed(rc, clientSaid(("cannot list the records in " + storage).c_str()));

    for (const std::string& path : files) {
      LogHelper::logInfo("Uploading Telematics File Name " + path);
      std::string error;
      const int rc = Tamb::cTambWebClient::getInstance()->uploadTelematicsData(path, error);
      if (rc != 0) {
        LogHelper::logError("Upload Failed: " + error);
        const std::string message = LogHelper::parseCallBack(error);
        (void)failed(rc, "cannot send " + path + (message.empty() ? "" : ": " + message) +
                             " (it is kept for the next upload)");
        continue;
      }
      LogHelper::logInfo("Uploaded Telematics Data");
      // A bucket that stays would be sent again: the run has not done its job.
      if (const int error = Utils::removeStateFile(path); error != 0) {
        LogHelper::logError("Cannot Remove File " + path);
        (void)failed(STATUS_FAILED, "cannot remove the sent file " + path + ": " + std::strerror(error) +
                                        " (it stays and is sent again with the next upload)");
      }
    }
    // A step of the sweep that failed left its files for the next run; this
    // run still says so.
    if (reason.empty() && Telematics::gpTelematicsClient->lastSweepFailures() != 0) {
      LogHelper::logError("Telematics compaction left " +
                          std::to_string(Telematics::gpTelematicsClient->lastSweepFailures()) + " failed steps");
      return failed(STATUS_FAILED, clientSaid(("the records in " + storage + " could not all be compacted").c_str()));
    }
    return STATUS_OK;
  }();
  if (!reason.empty()) LogHelper::sayError("Uploading telemetry failed: " + reason);
  return result;
}
