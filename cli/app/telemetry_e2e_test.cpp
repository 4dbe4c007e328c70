// Telemetry from the command line against the stand-in gateway: the records
// that installations and log-product-info leave, the buckets that
// upload-telematics sends, and what it keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include <vorpak/deployment_settings.h>

#include "TelematicsData.pb.h"
#include "app/cli_e2e_fixture.h"
#include "testing/catalog_routes.h"
#include "testing/gateway_standin.h"
#include "testing/tool_standin.h"

namespace {

using Testing::Gateway;
using Testing::GatewayStandin;
using Testing::RecordedRequest;
using ::testing::HasSubstr;

const char* const ACCESS = "telemetry-access-11aa";
const char* const NEW_ACCESS = "telemetry-access-new-22bb";
const char* const REFRESH_PATH = "/ent/v1/oauth-ropc/refresh-token";
const char* const STORAGE = "/vorpak/v1/telematics/storage/zv-telematics-prod/";
const char* const TELEMATICS = "/var/lib/tarv/data/telematics/";
const char* const PRODUCT = "a0000001-0000-4000-8000-000000000001";
const char* const OTHER = "a0000002-0000-4000-8000-000000000002";
const char* const OS_TEXT = "Debian GNU/Linux 12 (bookworm) stand-in";

bool isTracingId(const std::string& text) {
  static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(text, pattern);
}

// The month bucket of the current month: inside the retention span, and not
// rolled up by the sweep that runs before the upload.
std::string currentMonthBucket() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m.ctlx", &local);
  return name;
}

// The local time of the last day of last month at this time of day; today
// is set to now.
std::tm lastDayOfLastMonth(std::tm& today) {
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &today);
  const std::time_t lastMonth = now - static_cast<std::time_t>(today.tm_mday) * 24 * 3600;
  std::tm local{};
  localtime_r(&lastMonth, &local);
  return local;
}

class TelemetryCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(box.hostPath(Testing::DATA_HOME));
    tools.on("lsb_release", {"-d", "-s"}, 0, std::string(OS_TEXT) + "\n");
    bucket = currentMonthBucket();
  }

  void logIn() {
    gateway.clearRules();
    gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/access-token")
        .json(std::string(R"({"access_token":")") + ACCESS + R"(","refresh_token":"R"})");
    gateway.on(Gateway::Second, "POST", "/api/tamb/token").json(R"({"access_token":"S","refresh_token":"SR"})");
    const auto r = run({"--login", "user", "pw", "--skip-catalog"});
    ASSERT_EQ(r.status, 0) << r.out << gateway.log();
    gateway.clearRules();
    gateway.clearRequests();
  }

  std::string bucketPath(const std::string& product) const {
    return std::string(TELEMATICS) + product + "/CFiles/" + bucket;
  }
  // Scrambled records stand for themselves: the upload sends bytes as they are.
  std::string storeBucket(const std::string& product) {
    const std::string bytes = std::string("bucket of ") + product + std::string("\0\x01\xff", 3);
    box.writeFile(bucketPath(product), bytes);
    return bytes;
  }

  std::vector<RecordedRequest> puts() const {
    std::vector<RecordedRequest> sent;
    for (const RecordedRequest& r : gateway.requests())
      if (r.method == "PUT") sent.push_back(r);
    return sent;
  }

  // The request of one bucket: below the storage path, five characters of
  // the alphabet, "_" and the bucket's name.
  void expectUpload(const RecordedRequest& sent, const std::string& product, const std::string& body,
                    const std::string& token) {
    const std::regex target(std::string(STORAGE) + product + "/[acdefghijklmnopqrstuvwxyz1-9]{5}_" + bucket);
    EXPECT_TRUE(std::regex_match(sent.target, target)) << sent.target;
    EXPECT_EQ(sent.body, body);
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + token);
    EXPECT_TRUE(isTracingId(sent.header("X-TARV-TracingID")));
  }

  std::string bucket;
  GatewayStandin gateway{box};
  Testing::ToolStandin tools{box};
};

TEST_F(TelemetryCliTest, AcceptedBucketsOfEveryProductAreSentAndRemoved) {
  logIn();
  const std::string mine = storeBucket(PRODUCT);
  const std::string other = storeBucket(OTHER);
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);

  const auto r = run({"--upload-telematics"});
  EXPECT_EQ(r.status, 0) << r.out << gateway.log();
  const auto sent = puts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(gateway.requests().size(), 2u);
  expectUpload(sent[0], PRODUCT, mine, ACCESS);
  expectUpload(sent[1], OTHER, other, ACCESS);
  EXPECT_FALSE(box.exists(bucketPath(PRODUCT)));
  EXPECT_FALSE(box.exists(bucketPath(OTHER)));
  // The package manager's own folders were made on the way.
  EXPECT_TRUE(box.exists(std::string(TELEMATICS) + Settings::VORPAK3_PRODUCT_ID + "/CFiles"));
  EXPECT_THAT(logText(), HasSubstr("Uploaded Telematics Data"));
}

// An accepted bucket that cannot be removed would be sent again: the run
// says so, and ends as an upload whose files were all listed does.
TEST_F(TelemetryCliTest, AcceptedBucketThatStaysIsSaid) {
  logIn();
  storeBucket(PRODUCT);
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);
  // Nothing in the bucket folder can be removed, not even by root.
  const std::string folder = box.hostPath(std::string(TELEMATICS) + PRODUCT + "/CFiles").string();
  if (std::system(("chattr +i " + folder + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no immutable folders here";
  const auto r = run({"--upload-telematics"});
  ASSERT_EQ(std::system(("chattr -i " + folder).c_str()), 0);
  EXPECT_EQ(r.status, 0) << r.out << r.err << gateway.log();
  EXPECT_THAT(r.err, HasSubstr("[Error] : Uploading telemetry failed: cannot remove the sent file "));
  EXPECT_EQ(puts().size(), 1u);
  EXPECT_TRUE(box.exists(bucketPath(PRODUCT)));
  EXPECT_THAT(logText(), HasSubstr("Cannot Remove File "));
}

// Killed at any removal, rename, truncation or flush of the sweep, the next
// run sends every record exactly once.
TEST_F(TelemetryCliTest, RecordsAreSentOnceWhereverASweepIsKilled) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  logIn();
  std::tm today{};
  std::tm local = lastDayOfLastMonth(today);
  const std::string folder = std::string(TELEMATICS) + Settings::VORPAK3_PRODUCT_ID + "/";
  const std::vector<std::string> records = {"<one>", "<two>", "<three>"};
  const std::string calls = "unlink,unlinkat,rename,renameat,renameat2,fsync,fdatasync,ftruncate";
  bool finished = false;
  int runs = 0;
  for (int n = 1; n <= 60 && !finished; ++n) {
    runs = n;
    SCOPED_TRACE(n);
    box.run({"rm", "-rf", folder});
    for (size_t i = 0; i < records.size(); ++i) {
      local.tm_sec = static_cast<int>(i);
      char name[64];
      std::strftime(name, sizeof name, "%Y-%m-%d-%H-%M-%S-000-7c41e.tlx", &local);
      box.writeFile(folder + name, records[i]);
    }
    // The killed run's uploads are refused: what counts is what the next
    // run finds. strace runs below a shell, so that it does not wait for the
    // stand-in gateway, a child of the sandbox's first process.
    gateway.clearRules();
    gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(500);
    const auto killed = box.run({"sh", "-c",
                                 "strace -f -qq -o /dev/null -e trace=" + calls + " -e inject=" + calls +
                                     ":signal=KILL:when=" + std::to_string(n) + " \"$0\" --upload-telematics",
                                 VORPAK_CLI});
    finished = killed.status != 128 + 9;
    gateway.clearRules();
    gateway.clearRequests();
    gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);
    const auto r = run({"--upload-telematics"});
    EXPECT_EQ(r.status, 0) << r.out << gateway.log();
    std::string sent;
    for (const RecordedRequest& put : puts()) sent += put.body;
    for (const std::string& record : records) {
      const size_t first = sent.find(record);
      EXPECT_NE(first, std::string::npos) << record << " in " << sent;
      EXPECT_EQ(sent.find(record, first + 1), std::string::npos) << record << " twice in " << sent;
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(runs, 1) << "no run was killed";
}

// A refused upload keeps its bucket for the next one and says why; the run
// ends as an upload whose files were all listed does.
TEST_F(TelemetryCliTest, RefusedUploadsKeepTheirBuckets) {
  const struct {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"unavailable", 503, "down"},
      {"server_error", 500, R"({"errorDescription":"storage is full"})"},
      {"forbidden", 403, "forbidden"},
      {"refused_without_token_text", 401, "no access"},
      {"not_found", 404, R"({"errorCode":"404","errorDetails":"nowhere"})"},
      // Nested far beyond the JSON bound: an ordinary unreadable refusal.
      {"deeply_nested_refusal", 400, std::string(100000, '[')},
  };
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = storeBucket(PRODUCT);
    gateway.clearRules();
    gateway.clearRequests();
    gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(c.status).body(c.body);
    const auto r = run({"--upload-telematics"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "[Info] : Current logged in user is user\n");
    EXPECT_THAT(r.err, ::testing::StartsWith("[Error] : Uploading telemetry failed: cannot send /"));
    EXPECT_THAT(r.err, HasSubstr(std::to_string(c.status)));
    EXPECT_THAT(r.err, HasSubstr("kept for the next upload"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // One PUT: no token refresh for an answer that names no invalid token.
    ASSERT_EQ(gateway.requests().size(), 1u);
    expectUpload(gateway.requests()[0], PRODUCT, bytes, ACCESS);
    EXPECT_EQ(box.readFile(bucketPath(PRODUCT)), bytes);
    EXPECT_THAT(logText(), HasSubstr("Upload Failed: {\"errorId\":\""));
  }
}

// Telemetry records that cannot be removed once sent (their folder, or the
// whole telemetry folder, mounted read-only): the upload says why in one
// line on standard error, naming the file and the reason.
TEST_F(TelemetryCliTest, ARecordThatCannotBeRemovedIsSaid) {
  logIn();
  for (const std::string& readOnly : {std::string(TELEMATICS) + PRODUCT + "/CFiles", std::string(TELEMATICS)}) {
    SCOPED_TRACE(readOnly);
    const std::string bytes = storeBucket(PRODUCT);
    gateway.clearRules();
    gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);
    box.setSetup("mount --bind " + readOnly + " " + readOnly + " && mount -o remount,ro,bind " + readOnly);
    const auto r = run({"--upload-telematics"});
    box.setSetup("");
    // A bucket that stays fails nothing; a sweep that cannot compact the
    // records does.
    EXPECT_EQ(r.status, readOnly == TELEMATICS ? 1 : 0);
    EXPECT_EQ(r.out, "[Info] : Current logged in user is user\n");
    EXPECT_THAT(r.err, ::testing::StartsWith("[Error] : Uploading telemetry failed: "));
    EXPECT_THAT(r.err, HasSubstr("Read-only file system"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(box.readFile(bucketPath(PRODUCT)), bytes);
    std::filesystem::remove(box.hostPath(bucketPath(PRODUCT)));
  }
}

// A storage service that takes the request and never answers: the upload
// ends with an error after the no-progress time-out (one wait, not one per
// bucket), keeps the buckets and leaves the telemetry lock free.
TEST_F(TelemetryCliTest, AStorageServiceThatNeverAnswersEndsTheUpload) {
  logIn();
  const std::string mine = storeBucket(PRODUCT);
  const std::string other = storeBucket(OTHER);
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).stall().times(1);
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);

  // The command must end within 50 seconds (the time-out is 30).
  auto r = box.run({VORPAK_CLI, "--upload-telematics"}, "", 50);
  EXPECT_EQ(r.status, 0) << r.out;
  // Standard output keeps the login check's line; the reason is one line
  // on standard error.
  EXPECT_EQ(r.out, "[Info] : Current logged in user is user\n");
  EXPECT_THAT(r.err, ::testing::StartsWith("[Error] : Uploading telemetry failed: cannot send /"));
  EXPECT_THAT(r.err, HasSubstr(": Request timed out"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(puts().size(), 1u);
  EXPECT_EQ(box.readFile(bucketPath(PRODUCT)), mine);
  EXPECT_EQ(box.readFile(bucketPath(OTHER)), other);
  EXPECT_THAT(logText(), HasSubstr("No data moved for 30 seconds"));

  gateway.clearRules();
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);
  gateway.clearRequests();
  r = run({"--upload-telematics"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(puts().size(), 2u);
  EXPECT_FALSE(box.exists(bucketPath(PRODUCT)));
}

TEST_F(TelemetryCliTest, InvalidTokenIsRenewedOnceAndTheBucketSentAgain) {
  logIn();
  const std::string bytes = storeBucket(PRODUCT);
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(401).body("invalid token").times(1);
  gateway.on(Gateway::Main, "POST", REFRESH_PATH)
      .json(std::string(R"({"access_token":")") + NEW_ACCESS + R"(","refresh_token":"R2"})");
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);

  const auto r = run({"--upload-telematics"});
  EXPECT_EQ(r.status, 0) << r.out << gateway.log();
  const auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].target, REFRESH_PATH);
  expectUpload(sent[0], PRODUCT, bytes, ACCESS);
  expectUpload(sent[2], PRODUCT, bytes, NEW_ACCESS);
  EXPECT_EQ(sent[2].target, sent[0].target);
  EXPECT_NE(sent[2].header("X-TARV-TracingID"), sent[0].header("X-TARV-TracingID"));
  EXPECT_FALSE(box.exists(bucketPath(PRODUCT)));
  EXPECT_THAT(logText(), ::testing::Not(HasSubstr(NEW_ACCESS)));
}

TEST_F(TelemetryCliTest, NobodyLoggedInSendsNothing) {
  storeBucket(PRODUCT);
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);
  const auto r = run({"--upload-telematics"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, Testing::NOT_LOGGED_IN);
  EXPECT_TRUE(gateway.requests().empty());
  EXPECT_TRUE(box.exists(bucketPath(PRODUCT)));
}

TEST_F(TelemetryCliTest, RecordsAreSweptIntoBucketsBeforeTheUpload) {
  logIn();
  // A record of the last day of last month: swept into that month's bucket
  // (the year's, in January), then sent.
  std::tm today{};
  const std::tm local = lastDayOfLastMonth(today);
  char record[64], month[32];
  std::strftime(record, sizeof record, "%Y-%m-%d-%H-%M-%S-000-7c41e.tlx", &local);
  std::strftime(month, sizeof month, local.tm_year < today.tm_year ? "%Y.ctlx" : "%Y-%m.ctlx", &local);
  const std::string folder = std::string(TELEMATICS) + Settings::VORPAK3_PRODUCT_ID + "/";
  box.writeFile(folder + record, "one record");
  gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(201);

  const auto r = run({"--upload-telematics"});
  EXPECT_EQ(r.status, 0) << r.out << gateway.log();
  ASSERT_EQ(gateway.requests().size(), 1u);
  EXPECT_THAT(gateway.requests()[0].target, ::testing::EndsWith(std::string("_") + month));
  EXPECT_EQ(gateway.requests()[0].body, "one record");
  EXPECT_TRUE(box.listFiles(std::string(TELEMATICS) + Settings::VORPAK3_PRODUCT_ID).empty());
}

// ---- Records of the commands --------------------------------------------

const char* const TOOL = "b0000001-0000-4000-8000-000000000001";
const char* const TOOL_CORE = "d0000000-0000-4000-8000-000000000001";
const char* const FEATURED = "b0000002-0000-4000-8000-000000000002";
const char* const FEATURED_CORE = "d0000000-0000-4000-8000-000000000002";
const char* const UNVERSIONED = "b0000003-0000-4000-8000-000000000003";
const char* const UNVERSIONED_CORE = "d0000000-0000-4000-8000-000000000003";
const std::string CATALOG = "/var/lib/tarv/data/catalog";
const std::string RECORDS = "/var/lib/tarv/data/zel/components";
const std::string PACKAGES = "/var/lib/tarv/data/zel/packages";

std::string productEntry(const std::string& name, const std::string& id) {
  return R"({"productName":")" + name + R"(","productUUID":")" + id + R"(","displayName":")" + name + R"("})";
}

std::string releasesOf(const std::string& id, const std::string& core) {
  return R"({"productUUID":")" + id + R"(","componentID":")" + core +
         R"(","releases":[{"version":"1.0","releaseID":"r1"},{"version":"2.0","releaseID":"r2"}]})";
}

// The seconds since the epoch of "YYYY-MM-DD?hh?mm?ss" read as UTC.
std::time_t secondsOf(const std::string& text) {
  std::tm t{};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*c%2d%*c%2d%*c%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return timegm(&t);
}

class RecordCliTest : public TelemetryCliTest {
 protected:
  void SetUp() override {
    TelemetryCliTest::SetUp();
    if (IsSkipped()) return;
    // Local time five and a half hours ahead of UTC.
    box.setEnv("TZ", "XST-05:30");
    tools.placeTool(Testing::ToolStandin::ZEL);
    box.writeFile(CATALOG + "/catalogV3.json", R"({"products":[)" + productEntry("Tool", TOOL) + "," +
                                                   productEntry("a", FEATURED) + "," +
                                                   productEntry("b", UNVERSIONED) + "]}");
    for (const auto& [id, core] : {std::pair{TOOL, TOOL_CORE}, {FEATURED, FEATURED_CORE}, {UNVERSIONED, UNVERSIONED_CORE}}) {
      box.writeFile(CATALOG + "/productV3/" + id + ".json", releasesOf(id, core));
      box.writeFile(CATALOG + "/component/" + core + ".json", R"([{"id":"p1","version":"1.0"},{"id":"p2","version":"2.0"}])");
    }
  }

  // The gateway's answers for a download of Tool 2.0.
  void serveDownload() {
    const std::string release = R"({"version":"2.0","releaseBranch":"main","targetArch":"any","osDistType":"Debian",)"
                                R"("installType":"zel","files":[{"tokenId":"tok-2","filename":"tool.zel","filesize":7}]})";
    gateway.onPrefix(Gateway::Main, "GET", "/vorpak/v1/tamb//catalog/v3/components/").json("[" + release + "]");
    gateway.onPrefix(Gateway::Main, "GET", "/vorpak/v1/tamb//download/")
        .body(GatewayStandin::urlPlaceholder(Gateway::Image) + "/files/tool.zel");
    gateway.on(Gateway::Image, "GET", "/files/tool.zel").body("package");
    gateway.onAny(Gateway::Main).target(Testing::CatalogRoutes::releasesTarget(TOOL, "user")).json(releasesOf(TOOL, TOOL_CORE));
  }

  std::string folder() const { return std::string(TELEMATICS) + Settings::VORPAK3_PRODUCT_ID; }

  // The record files of the package manager's folder (not its buckets).
  std::vector<std::string> recordFiles() const {
    std::vector<std::string> found;
    for (const std::string& f : box.listFiles(folder()))
      if (f.find("/CFiles/") == std::string::npos) found.push_back(f);
    return found;
  }

  // The one record file, decoded, after checking its name and mode.
  telematicsData::tmData onlyRecord() {
    const std::vector<std::string> files = recordFiles();
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    const std::string name = std::filesystem::path(files[0]).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-000-[0-9a-f]{5}\.tlx)"))) << name;
    EXPECT_EQ(std::filesystem::status(box.hostPath(files[0])).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string bytes = box.readFile(files[0]);
    for (char& c : bytes) c = static_cast<char>(c ^ Settings::TELEMETRY_KEY[0]);
    telematicsData::telematicsDataList list;
    EXPECT_TRUE(list.ParseFromString(bytes));
    EXPECT_EQ(list.tmlist_size(), 1);
    if (list.tmlist_size() != 1) return {};
    const telematicsData::tmData r = list.tmlist(0);
    EXPECT_TRUE(r.IsInitialized());
    EXPECT_TRUE(std::regex_match(r.tid(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(name.substr(24, 5), r.tid().substr(1, 5));
    EXPECT_EQ(r.datatype(), telematicsData::tmData::EVENT);
    EXPECT_EQ(r.productid(), Settings::VORPAK3_PRODUCT_ID);
    EXPECT_EQ(r.os(), "LINUX");
    EXPECT_EQ(r.osver(), std::string(OS_TEXT) + "\n");
    EXPECT_EQ(r.metadata(), "");
    EXPECT_TRUE(std::regex_match(r.date(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.0)"))) << r.date();
    // The name in local time, the date in UTC, of the same second.
    EXPECT_EQ(secondsOf(name) - secondsOf(r.date()), 5 * 3600 + 30 * 60) << name << " " << r.date();
    return r;
  }

  void clearRecords() {
    for (const std::string& f : recordFiles()) std::filesystem::remove(box.hostPath(f));
  }
};

TEST_F(RecordCliTest, InstallationsRecordTheirOutcome) {
  logIn();
  serveDownload();
  const std::string tool = std::string(R"({"productID":")") + TOOL + R"(","productName":"Tool",)";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int zelStatus;
    int status;
    const char* dataId;
    std::string dataVal;
  } cases[] = {
      {"install", {"--install", "Tool", "--silent"}, 0, 0, "EVT_INSTALL",
       tool + R"("eventStatus":true,"Duration":0,"productVer":"2.0"})"},
      {"failed_install", {"--install", "Tool", "--silent"}, 3, 1, "EVT_INSTALL",
       tool + R"("eventStatus":false,"Duration":0,"productVer":"2.0"})"},
      {"extract_of_an_install_type_product", {"--extract", "Tool", "--silent"}, 0, 0, "EVT_EXTRACT",
       tool + R"("eventStatus":true,"Duration":0,"productVer":"2.0"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearRecords();
    tools.clearRules();
    tools.on("lsb_release", {"-d", "-s"}, 0, std::string(OS_TEXT) + "\n");
    tools.on("zel", {}, c.zelStatus);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << gateway.log();
    const telematicsData::tmData record = onlyRecord();
    EXPECT_EQ(record.dataid(), c.dataId);
    EXPECT_EQ(record.dataval(), c.dataVal);
  }
  EXPECT_EQ(std::filesystem::status(box.hostPath(std::string(TELEMATICS))).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(box.hostPath(folder() + "/CFiles")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
}

TEST_F(RecordCliTest, UninstallRecordsTheInstalledVersionAndTheTruth) {
  box.writeFile(PACKAGES + "/one.zel", "package");
  const std::string recordFile = RECORDS + "/zelcomponent_" + TOOL_CORE + ".dat";
  const std::string installed = std::string(R"({"ComponentName":"Tool.Core","ProductName":"Tool","ProductID":")") +
                                TOOL + R"(","Version":"1.0","InstallLocation":"/opt/tool","packageFile":")" + PACKAGES +
                                R"(/one.zel"})";
  const std::string event = std::string(R"({"productID":")") + TOOL + R"(","productName":"Tool","eventStatus":)";
  for (const int zelStatus : {0, 51}) {
    SCOPED_TRACE(zelStatus);
    clearRecords();
    box.writeFile(recordFile, installed);
    tools.clearRules();
    tools.on("lsb_release", {"-d", "-s"}, 0, std::string(OS_TEXT) + "\n");
    tools.on("zel", {"uninstall"}, zelStatus);
    const auto r = run({"--uninstall", "Tool"});
    EXPECT_EQ(r.status, zelStatus == 0 ? 0 : 1) << r.out;
    const telematicsData::tmData record = onlyRecord();
    EXPECT_EQ(record.dataid(), "EVT_UNINSTALL");
    EXPECT_EQ(record.dataval(),
              event + (zelStatus == 0 ? "true" : "false") + R"(,"Duration":0,"productVer":"1.0"})");
  }

  // A record that cannot be read (a FIFO in its place) is no "not installed".
  std::filesystem::remove(box.hostPath(recordFile));
  ASSERT_EQ(::mkfifo(box.hostPath(recordFile).c_str(), 0644), 0);
  tools.clearCalls();
  clearRecords();
  const auto r = run({"--uninstall", "Tool"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[Error] : Error occured while handling installed product\n"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Product is not installed\n")));
  EXPECT_TRUE(tools.calls("zel").empty());
  // One failed event: a product's name is not tried again as a component.
  const telematicsData::tmData failed = onlyRecord();
  EXPECT_EQ(failed.dataid(), "EVT_UNINSTALL");
  EXPECT_THAT(failed.dataval(), HasSubstr(R"("eventStatus":false)"));

  // Nor is a record that is no JSON.
  std::filesystem::remove(box.hostPath(recordFile));
  box.writeFile(recordFile, "not a record");
  const auto garbled = run({"--uninstall", "Tool"});
  EXPECT_NE(garbled.status, 0) << garbled.out;
  EXPECT_THAT(garbled.out, ::testing::Not(HasSubstr("Product is not installed\n")));
  EXPECT_TRUE(tools.calls("zel").empty());
}

TEST_F(RecordCliTest, LogProductInfoRecordsEachInstalledProduct) {
  // Nothing installed: no record.
  auto r = run({"--log-product-info"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[Info] : Logged Available Product Info for Telematics\n");
  EXPECT_TRUE(recordFiles().empty());

  // a is installed at 1.2 with two features, b with no version.
  box.writeFile(RECORDS + "/zelcomponent_" + FEATURED_CORE + ".dat",
                std::string(R"({"ComponentName":"a.Core","ProductName":"a","ProductID":")") + FEATURED +
                    R"(","Version":"1.2","InstallLocation":"/opt/a"})");
  box.writeFile(RECORDS + "/zelcomponent_" + UNVERSIONED_CORE + ".dat",
                std::string(R"({"ComponentName":"b.Core","ProductName":"b","ProductID":")") + UNVERSIONED +
                    R"(","Version":"","InstallLocation":"/opt/b"})");
  box.writeFile(CATALOG + "/product/" + FEATURED + ".json",
                R"({"features":[{"name":"f1"},{"name":"f2"}]})");
  r = run({"--log-product-info"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[Info] : Logged Available Product Info for Telematics\n");
  const telematicsData::tmData record = onlyRecord();
  EXPECT_EQ(record.dataid(), "EVT_PRODUCT_INFO");
  EXPECT_EQ(record.dataval(), std::string(R"({"productID":")") + FEATURED +
                                  R"(","productName":"a","productVer":"1.2","features":["f1","f2"]})");

  // A record that cannot be written fails the command.
  clearRecords();
  const std::string products = box.hostPath(folder()).string();
  if (std::system(("chattr +i " + products + " 2>/dev/null").c_str()) != 0) return;  // no immutable folders here
  r = run({"--log-product-info"});
  ASSERT_EQ(std::system(("chattr -i " + products).c_str()), 0);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[Error] : Cannot record the product information of a"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Logged Available Product Info")));
  EXPECT_TRUE(recordFiles().empty());
}

}  // namespace
