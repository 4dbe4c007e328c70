/*
 * Checks the recorder through what it leaves on disk, what it returns and what it logs. The tests
 * call initialize on the fixture's recorder, track something, then list the product folder and
 * decode the record found there. Several run more than one case in the same folder, so they delete
 * files and clear the collected errors in between. Time zone, data home and fault hook are shared
 * by the whole process and have to be put back after use.
 */
#include "telemetry/telematics_client_mgmt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <regex>

#include "common/atomic_file.h"
#include "common/machine_id.h"
#include "telemetry/telemetry_test_fixture.h"

namespace {

using namespace TelemetryTesting;

class RecorderTest : public TelemetryTest {
 protected:
  // The hook and the time zone outlive a test that stops early at an ASSERT, so they are reset
  // here, before the base fixture takes its own parts down.
  void TearDown() override {
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    ::unsetenv("TZ");
    ::tzset();
    TelemetryTest::TearDown();
  }
  // The one record file of the product folder.
  fs::path onlyRecord() const {
    std::vector<std::string> names = filesIn(productFolder());
    // A function that returns a value cannot use ASSERT, so a wrong count is only noted, and an
    // empty path is returned rather than reading past the end of the list.
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? fs::path() : productFolder() / names[0];
  }
};

std::string formatted(const char* format, const std::tm& t) {
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &t);
  return buffer;
}

// In a POSIX zone string the sign is reversed, so "XST-05:30" lies five and a half hours ahead of
// UTC. Local and UTC texts then differ in hour and minute, and mixing them up cannot pass unseen.
TEST_F(RecorderTest, RecordFileHoldsOneCompleteScrambledRecord) {
  // A zone far from UTC: the name is local time, the date field UTC.
  ::setenv("TZ", "XST-05:30", 1);
  ::tzset();
  ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  // The two clock readings enclose the moment of writing, which the loop at the end searches
  // second by second.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(m_recorder.trackEvent("EVT_INSTALL", R"({"productID":"I"})"), 0);
  const std::time_t after = std::time(nullptr);

  const fs::path file = onlyRecord();
  const std::string name = file.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-000-[0-9a-f]{5}\.tlx)"))) << name;
  EXPECT_EQ(modeOf(file), 0600u);

  const std::string bytes = readFile(file);
  const telematicsData::telematicsDataList list = decode(bytes);
  EXPECT_EQ(list.ByteSizeLong(), bytes.size());  // no filler
  ASSERT_EQ(list.tmlist_size(), 1);
  const telematicsData::tmData& r = list.tmlist(0);
  EXPECT_TRUE(r.IsInitialized());  // all ten required fields present
  // The fixed 4 is the UUID version and [89ab] the variant, as in a random version-4 UUID.
  EXPECT_TRUE(std::regex_match(r.tid(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << r.tid();
  // The date part fills indexes 0 to 23, so the identifier part starts at 24. It has to match the
  // record's own tid from index 1, which ties the file name to its content.
  EXPECT_EQ(name.substr(24, 5), r.tid().substr(1, 5));
  EXPECT_EQ(r.computerkey(), Utils::UniqueMachineID::get());
  EXPECT_EQ(r.productid(), PRODUCT);
  EXPECT_EQ(r.dataval(), R"({"productID":"I"})");
  EXPECT_EQ(r.datatype(), telematicsData::tmData::EVENT);
  EXPECT_EQ(r.dataid(), "EVT_INSTALL");
  EXPECT_EQ(r.os(), "LINUX");
  EXPECT_EQ(r.osver(), std::string(OS_TEXT) + "\n");
  EXPECT_EQ(r.metadata(), "");

  // The date in UTC, the name in local time, of the same second.
  bool matched = false;
  // The clock may tick between the readings, so each second in the span is tried. Date and name
  // must both match the same one; two separate searches would accept texts of different seconds.
  for (std::time_t t = before; t <= after && !matched; ++t) {
    std::tm utc{}, local{};
    gmtime_r(&t, &utc);
    localtime_r(&t, &local);
    matched = r.date() == formatted("%Y-%m-%d %H:%M:%S.0", utc) &&
              name.compare(0, 24, formatted("%Y-%m-%d-%H-%M-%S-000-", local)) == 0;
  }
  EXPECT_TRUE(matched) << r.date() << " " << name;
  EXPECT_FALSE(m_log.reported("Caught exception"));
}

// The folder exists before initialize with mode 0777, so the test covers narrowing a folder that
// is already there as well as making new ones.
TEST_F(RecorderTest, FoldersAreMadeOursWithTheirModes) {
  // A product folder left world-writable by an earlier version is narrowed.
  fs::create_directories(productFolder());
  ::chmod(productFolder().c_str(), 0777);
  ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  EXPECT_EQ(modeOf(base()), 0700u);
  EXPECT_EQ(modeOf(productFolder()), 0755u);
  EXPECT_EQ(modeOf(buckets()), 0755u);
  EXPECT_EQ(m_recorder.storageBase(), m_home.string() + "/telematics/");
  EXPECT_EQ(m_recorder.rootDir(), m_home.string() + "/telematics/" + PRODUCT + "/");
  EXPECT_TRUE(m_log.reported("Telematics Successfully initialized with root dir " + m_recorder.rootDir() + " on " +
                             OS_TEXT + "\n"));
}

TEST_F(RecorderTest, StorageBaseThatIsALinkIsRefused) {
  fs::create_directories(m_home);
  fs::create_directories(m_root / "elsewhere");
  fs::create_directory_symlink(m_root / "elsewhere", m_home / "telematics");
  EXPECT_EQ(m_recorder.initialize(PRODUCT, ""), 1);
  EXPECT_FALSE(m_recorder.storageReady());
  EXPECT_TRUE(m_log.reported("Failed mkdir: " + m_home.string() + "/telematics/;Error No: "));
  // The refusal must come before anything is made behind the link, so the target has to stay
  // empty.
  EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
}

// findStorageLocation only builds a text and creates nothing, so absolute paths can be tried
// without touching them. The data home is read afresh at each call, and a given prefix takes its
// place entirely.
TEST_F(RecorderTest, StorageBaseFollowsTheDataHome) {
  std::string none, out;
  ::unsetenv("TARV_DATA_HOME");
  m_recorder.findStorageLocation(none, out);
  EXPECT_EQ(out, "/var/lib/tarv/data/telematics/");
  ::setenv("TARV_DATA_HOME", "/srv/home", 1);
  m_recorder.findStorageLocation(none, out);
  EXPECT_EQ(out, "/srv/home/telematics/");
  std::string prefix = "/given";
  m_recorder.findStorageLocation(prefix, out);
  EXPECT_EQ(out, "/given/");
}

// The cases cover a dash beyond index 5, where five characters are taken, dashes at 2 and 3, where
// the dash itself is included, and no dash, where "1" stands in.
TEST_F(RecorderTest, FileNameTakesUpToFiveCharactersOfTheIdentifier) {
  const struct {
    const char* id;
    const char* part;
  } cases[] = {
      {"3f9a1c2e-0b3d-4c6e-9a8f-1d2e3f4a5b6c", "f9a1c"},
      {"ab-x", "b-"},
      {"abc-d", "bc-"},
      {"abcdefgh", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string name = Telematics::getTelematicsFileName(c.id);
    ASSERT_GE(name.size(), 24u);
    // The date and time down to the second take 19 characters, so the milliseconds with their
    // dashes sit at 19 to 23.
    EXPECT_EQ(name.substr(19, 5), "-000-");
    EXPECT_EQ(name.substr(24), c.part);
  }
}

TEST_F(RecorderTest, RecordSizeLimits) {
  const struct {
    const char* product;
    std::size_t limit;
  } cases[] = {{PRODUCT, 7168}, {Settings::SMALL_RECORD_PRODUCT_ID, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    m_log.errors.clear();
    ASSERT_EQ(m_recorder.initialize(c.product, ""), 0);
    const fs::path folder = base() / c.product;
    // Measure one record; the sizes of the length fields stay the same for
    // payloads of 1000 bytes up to the limit.
    ASSERT_EQ(m_recorder.trackEvent("EVT", std::string(1000, 'x')), 0);
    std::vector<std::string> names = filesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    const std::size_t measured = fs::file_size(folder / names[0]);
    // The measuring record has to go, or the checks for an empty folder and for a single file
    // below would count it.
    fs::remove(folder / names[0]);

    // measured - 1000 is the overhead around the payload. If a record measured 1300 bytes, the
    // overhead would be 300 and a limit of 7168 would leave 6868 for the payload.
    const std::size_t exact = 1000 + c.limit - measured;
    // The oversized record is tried first, while the folder is empty, so a file left by the
    // refusal would show at once.
    ASSERT_EQ(m_recorder.trackEvent("EVT", std::string(exact + 1, 'x')), 1);
    EXPECT_TRUE(filesIn(folder).empty());
    EXPECT_EQ(m_log.errors, std::vector<std::string>{"Line size " + std::to_string(c.limit + 1) +
                                                     " is greater than max value: " + std::to_string(c.limit)});
    ASSERT_EQ(m_recorder.trackEvent("EVT", std::string(exact, 'x')), 0);
    names = filesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(fs::file_size(folder / names[0]), c.limit);
  }
}

TEST_F(RecorderTest, DisabledRecorderWritesNothing) {
  // Never initialised.
  EXPECT_EQ(m_recorder.trackEvent("EVT", "{}"), 99);
  EXPECT_TRUE(m_log.errors.empty());
  EXPECT_FALSE(fs::exists(base()));

  // 1000 files are fine; the 1001st disables recording, folders not counted.
  fs::create_directories(buckets());
  fs::create_directories(productFolder() / "more");
  for (int i = 0; i < 1000; ++i) writeFile(productFolder() / ("f" + std::to_string(i)), "");
  // The folder holds 1000 files and two subfolders; counting either subfolder would already exceed
  // the limit and fail here.
  EXPECT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  writeFile(productFolder() / "one-more", "");
  EXPECT_EQ(m_recorder.initialize(PRODUCT, ""), 1);
  EXPECT_TRUE(m_recorder.storageReady());
  EXPECT_TRUE(m_log.reported("Telematics Directory " + m_recorder.rootDir() + " exeeded max number of files : 1000"));
  EXPECT_TRUE(m_log.reported("Telematics Successfully initialized"));
  // Cleared so that the next check proves a disabled recorder refuses without logging.
  m_log.errors.clear();
  EXPECT_EQ(m_recorder.trackEvent("EVT", "{}"), 99);
  EXPECT_TRUE(m_log.errors.empty());
  // The 1000 files and "one-more", with no record added by the refused call.
  EXPECT_EQ(filesIn(productFolder()).size(), 1001u);
}

TEST_F(RecorderTest, FailedWriteLeavesNoFile) {
  ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  for (const char* call : {"write", "fsync", "rename"}) {
    SCOPED_TRACE(call);
    m_log.errors.clear();
    // The hook sees the name of each call and returns the error to inject, or 0 to let it through.
    // Converting to std::string compares the characters; comparing the two pointers would not.
    Utils::StateFilePrivate::setFaultHookForTesting([call](const char* c, const std::string&) {
      return std::string(c) == call ? EIO : 0;
    });
    EXPECT_EQ(m_recorder.trackEvent("EVT", "{}"), 1);
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    // This also rules out a leftover temporary file, since the whole folder is listed.
    EXPECT_TRUE(filesIn(productFolder()).empty());
    ASSERT_EQ(m_log.errors.size(), 1u);
    if (std::string(call) == "rename") {
      EXPECT_EQ(m_log.errors[0].rfind("Cannot rename temp file: ", 0), 0u);
    }
  }
}

TEST_F(RecorderTest, OtherRecordKinds) {
  ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  ASSERT_EQ(m_recorder.trackException(std::runtime_error("boom")), 0);
  telematicsData::tmData r = decode(readFile(onlyRecord())).tmlist(0);
  EXPECT_EQ(r.datatype(), telematicsData::tmData::EXCEPTION);
  EXPECT_EQ(r.dataid(), "EXCEPTION");
  EXPECT_EQ(r.dataval(), R"({"exception":"std::exception"})");  // only the base part is kept
  // onlyRecord expects a single file, so the first record goes before the next kind is written.
  fs::remove(onlyRecord());

  ASSERT_EQ(m_recorder.trackMetric("m", 2.5), 0);
  r = decode(readFile(onlyRecord())).tmlist(0);
  EXPECT_EQ(r.datatype(), telematicsData::tmData::METRIC);
  EXPECT_EQ(r.dataval(), R"({"metricsValue":2.5})");
}

TEST_F(RecorderTest, OsVersionFromLsbReleaseElseOsRelease) {
  std::string out;
  m_recorder.getOsVersion(out);
  EXPECT_EQ(out, std::string(OS_TEXT) + "\n");
  EXPECT_EQ(m_tools->calls("lsb_release"), (std::vector<std::vector<std::string>>{{"-d", "-s"}}));

  m_tools->clearRules();
  // The line is longer than the 63 characters kept, so the cut removes its newline as well as the
  // rest, and the second line is not read.
  m_tools->on("lsb_release", {}, 0, std::string(80, 'd') + "\nsecond line\n");
  m_recorder.getOsVersion(out);
  EXPECT_EQ(out, std::string(63, 'd'));

  // No answer: the PRETTY_NAME line of os-release, quotes kept.
  m_tools->clearRules();
  // The expected value is worked out from the machine running the test, with the recorder's own
  // fallback as the start value, so the test does not depend on one distribution.
  std::string expected = "LINUX";
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);)
    if (line.rfind("PRETTY_NAME=", 0) == 0 && line.size() > 11) {
      expected = line.substr(12);
      break;
    }
  // out still holds the 63 characters of the previous case, so this also shows that an old value
  // is replaced when lsb_release gives no answer.
  m_recorder.getOsVersion(out);
  EXPECT_EQ(out, expected);
}

}  // namespace
