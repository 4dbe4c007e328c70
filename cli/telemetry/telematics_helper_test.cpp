/*
 * Drives the telemetry helper against real files in a private data home, then checks the returned
 * status, the decoded record files and the log text. The helper's initialised flag is static and
 * outlives a test, so it is cleared before and after each one to make the helper set itself up
 * again. One log file serves the whole suite, so a test looks only at the text added since its own
 * SetUp. The upload tests cover failed initialisation, a run with nothing to send and waiting for
 * the storage lock.
 */
#include "telemetry/telematics_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <boost/log/core.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "common/constants.h"
#include "common/log_helper.h"
#include "telemetry/telemetry_test_fixture.h"
#include "web/tamb_web_client.h"

namespace {

using namespace TelemetryTesting;

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TelematicsHelperTest : public TelemetryTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's log
    // folder.
    s_logFolder = fs::temp_directory_path() / ("telematics_helper_log_" + std::to_string(::getpid()));
    LogHelper::initLoggerWithPattern((s_logFolder / "VORPAKCLI_%Y%m%d_%H%M%S_%2N.log").string());
  }
  static void TearDownTestSuite() {
    // The sinks go first, so that nothing still writes to the log file when its folder is deleted.
    boost::log::core::get()->remove_all_sinks();
    std::error_code ignored;
    fs::remove_all(s_logFolder, ignored);
  }
  void SetUp() override {
    TelemetryTest::SetUp();
    Tamb::WebClientPrivate::setProxyFolderForTesting((m_root / "zel").string() + "/");
    // Without this reset, a test that follows a successful one would skip initialisation and never
    // set the client up for its own data home.
    TelematicsHelper::bInitialized = false;
    // Taken last, so that log lines written during setup are not counted by the test.
    m_logStart = logText().size();
  }
  void TearDown() override {
    TelematicsHelper::bInitialized = false;
    Tamb::cTambWebConnection::getInstance()->clear();
    Tamb::WebClientPrivate::setProxyFolderForTesting("");
    TelemetryTest::TearDown();
  }
  static std::string logText() {
    // Records may still be buffered in the sinks; flushing brings them into the file before it is
    // read.
    boost::log::core::get()->flush();
    std::string path;
    LogHelper::getLogFilePath(path);
    return path.empty() ? "" : readFile(path);
  }
  // Relies on the log file only growing during a test: the start offset must still lie within the
  // text, or substr throws.
  std::string testLog() const { return logText().substr(m_logStart); }

  // The records of the package manager's folder, decoded, oldest first.
  std::vector<telematicsData::tmData> records() const {
    std::vector<telematicsData::tmData> all;
    for (const std::string& name : filesIn(productFolder(VORPAK3ProductID))) {
      const auto list = decode(readFile(productFolder(VORPAK3ProductID) / name));
      // ASSERT macros need a function returning void, so a wrong record count is reported here and
      // the next line guards the access to element 0.
      EXPECT_EQ(list.tmlist_size(), 1);
      if (list.tmlist_size() == 1) all.push_back(list.tmlist(0));
    }
    return all;
  }

  static fs::path s_logFolder;
  std::size_t m_logStart = 0;
};

fs::path TelematicsHelperTest::s_logFolder;

TEST_F(TelematicsHelperTest, EventsAreRecordedWithTheirExactPayload) {
  ASSERT_EQ(TelematicsHelper::LogEvent("EVT_INSTALL", "N", "I", true, "V"), 0);
  ASSERT_EQ(TelematicsHelper::LogEvent("EVT_UNINSTALL", "N", "I", false, "1.2"), 0);
  const std::list<std::string> none;
  ASSERT_EQ(TelematicsHelper::LogProductInfo("a", "A", "1.2", {"f1", "f2"}), 0);
  ASSERT_EQ(TelematicsHelper::LogProductInfo("b", "B", "2", none), 0);

  std::vector<telematicsData::tmData> all = records();
  ASSERT_EQ(all.size(), 4u);
  // The key joins event name and payload, so the comparison does not depend on the order of the
  // files, and the two EVT_PRODUCT_INFO records stay apart. Equal records would merge into one
  // key; the size check above rules out extra ones.
  std::map<std::string, std::string> payloads;
  for (const auto& r : all) {
    EXPECT_EQ(r.productid(), VORPAK3ProductID);
    EXPECT_EQ(r.metadata(), "");
    EXPECT_EQ(r.datatype(), telematicsData::tmData::EVENT);
    payloads[r.dataid() + " " + r.dataval()] = r.dataid();
  }
  const std::map<std::string, std::string> expected = {
      {R"(EVT_INSTALL {"productID":"I","productName":"N","eventStatus":true,"Duration":0,"productVer":"V"})",
       "EVT_INSTALL"},
      {R"(EVT_UNINSTALL {"productID":"I","productName":"N","eventStatus":false,"Duration":0,"productVer":"1.2"})",
       "EVT_UNINSTALL"},
      {R"(EVT_PRODUCT_INFO {"productID":"A","productName":"a","productVer":"1.2","features":["f1","f2"]})",
       "EVT_PRODUCT_INFO"},
      {R"(EVT_PRODUCT_INFO {"productID":"B","productName":"b","productVer":"2","features":[]})", "EVT_PRODUCT_INFO"},
  };
  EXPECT_EQ(payloads, expected);
  const std::string log = testLog();
  // Only product information has its payload logged; LogEvent passes false for that.
  EXPECT_NE(log.find(R"(Telematics: {"productID":"A","productName":"a","productVer":"1.2","features":["f1","f2"]})"),
            std::string::npos);
  // Initialised once for the four events.
  EXPECT_EQ(m_tools->calls("lsb_release").size(), 1u);
}

TEST_F(TelematicsHelperTest, FailedInitialisationIsTriedAgainByEveryEvent) {
  // The data home is a file: no folder can be made below it.
  writeFile(m_home, "not a folder");
  EXPECT_EQ(TelematicsHelper::LogEvent("EVT_INSTALL", "N", "I", true, "V"), 99);
  EXPECT_EQ(TelematicsHelper::LogEvent("EVT_INSTALL", "N", "I", true, "V"), 99);
  EXPECT_EQ(TelematicsHelper::UploadTelematics(true), 99);
  const std::string log = testLog();
  // Two events and one upload make three attempts, each logging its own failure. The "not
  // initialized" line comes from the recording path alone, which the upload does not use, hence
  // two.
  EXPECT_EQ(count(log, "Cannot initialize telematics Telematics Error Code : 1 Tamb Error Code: "), 3u) << log;
  EXPECT_EQ(count(log, "Telematics is not initialized"), 2u) << log;
  EXPECT_EQ(count(log, "Failed mkdir: "), 3u) << log;
}

TEST_F(TelematicsHelperTest, FullProductFolderStopsRecordingButNotTheSweep) {
  fs::create_directories(productFolder(VORPAK3ProductID));
  // 1001 files are one more than the limit of 1000 named in the log text below.
  for (int i = 0; i < 1001; ++i) writeFile(productFolder(VORPAK3ProductID) / ("f" + std::to_string(i)), "");
  EXPECT_EQ(TelematicsHelper::LogEvent("EVT_INSTALL", "N", "I", true, "V"), 99);
  // Shows that the 99 came from the recorder refusing the event, not from failed initialisation:
  // the helper accepts a recorder error while the storage is still ready.
  EXPECT_TRUE(TelematicsHelper::bInitialized);
  EXPECT_NE(testLog().find(" exeeded max number of files : 1000"), std::string::npos);
  // No bucket to send: the sweep and listing run, nothing is uploaded.
  EXPECT_EQ(TelematicsHelper::UploadTelematics(true), 0);
}

TEST_F(TelematicsHelperTest, OneSweepAtATime) {
  // A record far outside the retention span: the sweep deletes it, and
  // nothing is left to send.
  const fs::path old = productFolder(VORPAK3ProductID) / "2020-01-01-00-00-00-000-aaaaa.tlx";
  // Also creates the storage base, which must exist before the lock file can be opened in it.
  writeFile(old, "old");
  fs::permissions(base(), fs::perms::owner_all);
  // Another run holds the storage base's lock file.
  const int fd = ::open((base() / Utils::LOCK_FILE_NAME).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file description, so this one blocks the upload even though both
  // run in the same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The async policy forces a real thread; a deferred task would not start until get() and
  // wait_for would not report a timeout.
  auto upload = std::async(std::launch::async, [] { return TelematicsHelper::UploadTelematics(true); });
  // Still waiting after 300 ms, with the old record untouched, means the sweep has not passed the
  // lock. The time must stay shorter than the lock's own wait limit, or the upload would give up
  // instead.
  EXPECT_EQ(upload.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(old));
  ::flock(fd, LOCK_UN);
  ::close(fd);
  EXPECT_EQ(upload.get(), 0);
  EXPECT_FALSE(fs::exists(old));
}

}  // namespace
