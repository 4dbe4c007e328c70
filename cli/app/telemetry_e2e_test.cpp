// Telemetry from the command line against the stand-in gateway: the buckets
// that upload-telematics sends, and what it keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include <vorpak/deployment_settings.h>

#include "app/cli_e2e_fixture.h"
#include "testing/gateway_standin.h"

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

class TelemetryCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(box.hostPath(Testing::DATA_HOME));
    box.addSetup(std::string("export PATH=") + LSB_RELEASE_STANDIN + ":$PATH");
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

TEST_F(TelemetryCliTest, RefusedUploadsKeepTheirBuckets) {
  const struct {
    const char* name;
    int status;
    const char* body;
  } cases[] = {
      {"unavailable", 503, "down"},
      {"refused_without_token_text", 401, "no access"},
      {"not_found", 404, R"({"errorCode":"404","errorDetails":"nowhere"})"},
  };
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = storeBucket(PRODUCT);
    gateway.clearRules();
    gateway.clearRequests();
    gateway.onPrefix(Gateway::Main, "PUT", STORAGE).status(c.status).body(c.body);
    const auto r = run({"--upload-telematics"});
    EXPECT_EQ(r.status, 1) << r.out;
    // One PUT: no token refresh for an answer that names no invalid token.
    ASSERT_EQ(gateway.requests().size(), 1u);
    expectUpload(gateway.requests()[0], PRODUCT, bytes, ACCESS);
    EXPECT_EQ(box.readFile(bucketPath(PRODUCT)), bytes);
    EXPECT_THAT(logText(), HasSubstr("Upload Failed: {\"errorId\":\""));
  }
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
  const std::time_t now = std::time(nullptr);
  std::tm today{}, local{};
  localtime_r(&now, &today);
  const std::time_t lastMonth = now - static_cast<std::time_t>(today.tm_mday) * 24 * 3600;
  localtime_r(&lastMonth, &local);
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

}  // namespace
