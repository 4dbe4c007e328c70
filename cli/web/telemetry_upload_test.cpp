#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "web/web_client_fixture.h"

namespace {

using namespace WebClientTesting;

class TelemetryUploadTest : public WebClientTest {};

TEST_F(TelemetryUploadTest, RequestPathOfABucket) {
  const struct {
    const char* path;
    const char* product;  // "" : no request path
    const char* file;
  } cases[] = {
      {"/var/lib/tarv/data//telematics/P/CFiles/2026-03.ctlx", "P", "2026-03.ctlx"},
      {"/h/telematics/8a9b0c1d-2e3f-4a5b-8c6d-7e8f9a0b1c2d/CFiles/2026-03-02_1.ctlx",
       "8a9b0c1d-2e3f-4a5b-8c6d-7e8f9a0b1c2d", "2026-03-02_1.ctlx"},
      {"/h/telematics/a b?#/CFiles/x y%.ctlx", "a%20b%3F%23", "x%20y%25.ctlx"},
      {"/h/telematics/../CFiles/..", "%2E%2E", "%2E%2E"},  // never a step of the path
      {"/h/telematics/P/2026-03.ctlx", "", ""},
      {"CFiles/2026-03.ctlx", "", ""},
      {"/CFiles/2026-03.ctlx", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string relative;
    const int rc = client()->GetTelematicsEndPoint(c.path, relative);
    if (*c.product == '\0') {
      EXPECT_EQ(rc, 99);
      continue;
    }
    ASSERT_EQ(rc, 0);
    const std::regex shape(std::string("(.*)/([acdefghijklmnopqrstuvwxyz1-9]{5})_(.*)"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(relative, m, shape)) << relative;
    EXPECT_EQ(m[1], c.product);
    EXPECT_EQ(m[3], c.file);
  }
  // Names are drawn afresh for every file: a generator seeded again for each
  // name would repeat it. Two of fifty five-character draws may meet by chance
  // (about once in 30,000 runs), so one repeat is allowed.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string relative;
    ASSERT_EQ(client()->GetTelematicsEndPoint("/h/P/CFiles/2026.ctlx", relative), 0);
    seen.insert(relative);
  }
  EXPECT_GE(seen.size(), 49u);
}

TEST_F(TelemetryUploadTest, UploadNeedsItsConnectionAPathAndARegularFile) {
  std::string error;
  EXPECT_EQ(client()->uploadTelematicsData("/h/P/CFiles/2026.ctlx", error), 99);
  EXPECT_TRUE(m_log.reported("Rest Connection is NULL"));
  startGateway();
  ASSERT_EQ(initClient(), 0);
  EXPECT_EQ(client()->uploadTelematicsData(m_root / "P/2026.ctlx", error), 99);
  EXPECT_TRUE(m_log.reported("Failed in creating end point URL"));
  const fs::path bucket = m_root / "P" / "CFiles" / "2026.ctlx";
  EXPECT_EQ(client()->uploadTelematicsData(bucket, error), 1);
  EXPECT_TRUE(m_log.reported("Cannot open file for reading: " + bucket.string()));
  fs::create_directories(bucket.parent_path());
  fs::create_symlink(m_root / "elsewhere", bucket);
  writeFile(m_root / "elsewhere", "secret");
  EXPECT_EQ(client()->uploadTelematicsData(bucket, error), 1);
  EXPECT_TRUE(m_gateway.requests().empty());
}

}  // namespace
