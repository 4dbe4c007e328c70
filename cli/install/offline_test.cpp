// The offline download against a scripted catalog and the stand-in tool: what
// is refused before the tool runs, the fetch command line, and the status a
// script sees afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/json.h"
#include "install/fake_catalog.h"
#include "install/tool_test_fixture.h"
#include "install/install_helper.h"
#include "install/install_private.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using InstallTesting::FakeCatalog;
using ::testing::HasSubstr;
using Argv = std::vector<std::string>;

const char* const P_ID = "c1000000-0000-4000-8000-000000000001";

class DownloadOfflineTest : public InstallTesting::ToolTest {
 protected:
  // P has one version that is also its latest, while Bare has an identifier but no versions and no
  // latest. That lets one table tell an unknown name from a known product with nothing to
  // download.
  void SetUp() override {
    ToolTest::SetUp();
    catalog.products = {{"P", P_ID}, {"Bare", "c1000000-0000-4000-8000-000000000002"}};
    catalog.versions = {{"P", {"1.2"}}, {"Bare", {}}};
    catalog.latest = {{P_ID, "1.2"}};
    catalog.use();
    // The port is shared by the whole process. ToolTest::TearDown resets it, so the lambda holding
    // this does not outlive the fixture.
    InstallHelperPrivate::CatalogPort& port = InstallHelperPrivate::catalog();
    port.suiteIdFromName = [](const std::string& name, std::string& suiteId) {
      if (name == "Suite") suiteId = "s-1";
      return 0;  // the catalog answers 0 with no identifier for an unknown suite
    };
    // Notes each identifier asked for and leaves the JSON value untouched, which shows whether a
    // call got as far as the product's record.
    port.productJson = [this](const std::string& id, Json::Value&) {
      productRecords.push_back(id);
      return 0;
    };
  }

  std::vector<std::string> productRecords;
};

TEST_F(DownloadOfflineTest, RefusalsFetchAndToolStatus) {
  struct Case {
    const char* name;
    std::string product;
    std::string version;
    std::string branch;
    bool recursive;
    int toolStatus;
    int status;
    // Empty when the request must be refused before the tool runs.
    std::vector<Argv> zelCalls;
    std::string printed;
    std::vector<std::string> productRecords;
  };
  const Case cases[] = {
      {"product", "P", "1.2", "", true, 0, 0, {{"fetch", "P", "-outputdir", "/o", "-recursive", "-version", "1.2"}},
       "", {P_ID}},
      {"branch", "P", "", "beta", false, 0, 0, {{"fetch", "P", "-outputdir", "/o", "-branch", "beta"}}, "", {P_ID}},
      {"tool_fails", "P", "", "", false, 5, 1, {{"fetch", "P", "-outputdir", "/o"}}, "", {P_ID}},
      {"suite", "Suite", "", "", true, 0, 0, {{"fetch", "Suite", "-outputdir", "/o", "-recursive"}}, "", {}},
      {"unknown_name", "nothing", "", "", false, 0, 1, {},
       "[Error] : Please enter a valid product or product suite name\n", {}},
      {"unlisted_version", "P", "9.9", "", false, 0, 1, {}, "[Error] : P Version 9.9 is not available\n", {}},
      {"product_without_release", "Bare", "", "", false, 0, 1, {}, "[Info] : Product is not available\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools->clearRules();
    tools->clearCalls();
    tools->on("zel", {"fetch"}, c.toolStatus);
    productRecords.clear();
    EXPECT_EQ(run([&] { return InstallHelper::DownloadOffline(c.product, "/o", c.version, c.branch, c.recursive); }),
              c.status)
        << out;
    EXPECT_EQ(tools->calls("zel"), c.zelCalls);
    // An empty text matches any output, so the rows that reach the tool leave their output
    // unchecked.
    EXPECT_THAT(out, HasSubstr(c.printed));
    EXPECT_EQ(productRecords, c.productRecords);
  }
}

}  // namespace
