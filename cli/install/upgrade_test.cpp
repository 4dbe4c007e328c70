// Upgrades against a scripted catalog and the stand-in tool, which writes the
// installed-component record on install as the real tool does: the upgrade
// is judged by reading the record again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "install/fake_catalog.h"
#include "install/tool_test_fixture.h"
#include "install/install_helper.h"
#include "install/install_private.h"
#include "products/catalog_helper.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using InstallTesting::FakeCatalog;
using InstallTesting::InstalledState;
using ::testing::HasSubstr;
using ::testing::Not;
using Argv = std::vector<std::string>;

// The ids key the record files, the catalog's latest versions and the package lists alike, while
// component C is keyed by its plain name.
const char* const N_ID = "a1000000-0000-4000-8000-000000000001";
const char* const M_ID = "a1000000-0000-4000-8000-000000000002";

// Builds the JSON text of one installed record. The caller's extra members go in before the
// closing brace, so more must begin with a comma, as in ,"Installations":[...].
std::string record(const std::string& version, const std::string& more = "") {
  return "{\"ComponentName\":\"x.Core\",\"Version\":\"" + version + "\"" + more + "}";
}

// Sets just the three members that the automatic upgrade cases vary; the rest keep their defaults.
Tamb::cPackageDetails package(const std::string& version, bool autoUpdate, const std::string& level) {
  Tamb::cPackageDetails details;
  details.version = version;
  details.isAutoUpdateEnabled = autoUpdate;
  details.updateLevel = level;
  return details;
}

// Wires the catalog port so that installed state is read from files under root/records, the same
// files a scripted tool call rewrites. An upgrade that looks up the state before and after the
// tool runs therefore sees a real change, or the lack of one.
class UpgradeTest : public InstallTesting::ToolTest {
 public:  // the case tables' setup steps plant records and tool answers
  // The base set-up runs first because the lambdas and helpers here use its root and tools. The
  // port lambdas capture this fixture, so they are usable only while it lives.
  void SetUp() override {
    ToolTest::SetUp();
    // The catalog finds a product by its lower-cased name as well.
    catalog.products = {{"N", N_ID}, {"M", M_ID}, {"n", N_ID}, {"m", M_ID}};
    catalog.components = {"C"};
    // Every case starts from these latest versions: an N recorded as 1.0 is behind 2.0, and a C
    // recorded as 4.0 is behind 5.0.
    catalog.latest = {{N_ID, "2.0"}, {M_ID, "3.0"}, {"C", "5.0"}};
    catalog.use();
    InstallHelperPrivate::CatalogPort& port = InstallHelperPrivate::catalog();
    // Installed state from the record files, which the stand-in rewrites.
    const auto fromRecord = [this](const std::string& key, InstalledState& state) {
      std::ifstream in(recordPath(key));
      // A missing file is a successful lookup that leaves the state as it came, which is how the
      // not-installed cases arise. It is not a failed query.
      if (!in) return 0;
      std::ostringstream text;
      text << in.rdbuf();
      std::string date;
      // The parser's status becomes the port's result; the date is read because the parser needs
      // somewhere to put it, and is then dropped.
      return CatalogHelper::parsePackage(text.str(), state.found, state.version, state.packageFile,
                                         state.installLocation, date, state.installs);
    };
    // One lookup serves both ports, since the key is merely a file name: a product id for
    // products, a component name for components.
    port.installedProduct = fromRecord;
    port.installedComponent = fromRecord;
    // A nonzero mapStatus makes the query fail before the map is filled. Otherwise the keys are
    // the lower-cased names, which as a std::map are walked m before n.
    port.productMap = [this](std::map<std::string, std::string>& products) {
      if (mapStatus != 0) return mapStatus;
      products = {{"n", N_ID}, {"m", M_ID}};
      return 0;
    };
    // The range bounds are ignored and the whole scripted list is returned. An id without an entry
    // yields an empty list.
    port.productPackages = [this](const std::string& id, std::list<Tamb::cPackageDetails>& list,
                                  const std::string&, const std::string&) {
      list = packages[id];
      return 0;
    };
  }

  // No records, downloads, tool answers or calls from an earlier case.
  void reset() {
    // The error code overload keeps a directory that does not exist yet from throwing, as in the
    // first case of a table.
    std::error_code ignored;
    fs::remove_all(root / "records", ignored);
    fs::remove_all(root / "tmp" / "ZELCache", ignored);
    catalog.downloads.clear();
    tools->clearRules();
    tools->clearCalls();
  }

  std::string recordPath(const std::string& key) const { return (root / "records" / (key + ".dat")).string(); }
  // Plants the state before an upgrade. The directory is created each time because reset() removes
  // it.
  void installed(const std::string& key, const std::string& text) {
    fs::create_directories(root / "records");
    std::ofstream(recordPath(key)) << text;
  }
  // The tool installs the download of key and records version.
  void installWrites(const std::string& downloadKey, const std::string& version, int status = 0) {
    tools->onWriting("zel", {"install", catalog.downloadPath(downloadKey, version)}, status,
                     {{recordPath(downloadKey), record(version)}});
  }

  // Package lists by product id, handed out by the productPackages port.
  std::map<std::string, std::list<Tamb::cPackageDetails>> packages;
  // Result of the product map query; 0 lets it succeed.
  int mapStatus = 0;
};

TEST_F(UpgradeTest, NamedUpgradesAreJudgedByTheRecordsAfterwards) {
  // The setup runs after reset() and scripts the world; the remaining fields are the arguments and
  // everything that may be observed: status, downloads, tool calls and output.
  struct Case {
    const char* name;
    std::function<void(UpgradeTest&)> setup;
    std::string upgrade;  // name
    std::string version;
    int status;
    std::vector<std::string> downloads;
    Argv zelCall;  // "" no installation; "<download>" the cache file
    std::vector<std::string> printed;
    std::vector<std::string> notPrinted;
  };
  // Downloads are compared as whole strings, so the two spaces before the dash are part of the
  // expectation.
  const std::string downloadN2 = "package " + std::string(N_ID) + " 2.0  -";
  const Case cases[] = {
      {"product_to_latest",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         t.installWrites(N_ID, "2.0");
       },
       "N", "", 0, {downloadN2}, {"install", "<download>", "-Silent"},
       {"[Info] : Upgrading 'N'....\n", "[Info] : Upgraded 'N' to the latest available version : 2.0\n"}, {}},
      {"product_record_unchanged",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         // The tool reports success but leaves 1.0 in the record. Rereading it shows that 2.0 was
         // not reached, so the result is 1 with a failure message.
         t.installWrites(N_ID, "1.0");
       },
       "N", "", 1, {downloadN2}, {"install", "<download>", "-Silent"}, {"[Info] : Upgrade failed!\n"}, {"Upgraded"}},
      {"product_install_fails",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         // A nonzero tool status fails the upgrade even though the scripted record says 2.0. The
         // caller gets 1, not the tool's 5.
         t.installWrites(N_ID, "2.0", 5);
       },
       "N", "", 1, {downloadN2}, {"install", "<download>", "-Silent"}, {"[Error] : Installation failed with"},
       {"Upgraded"}},
      // A package of ours the tool finds bad goes, so that the next upgrade
      // fetches it again instead of failing on it.
      {"product_bad_file",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         t.installWrites(N_ID, "2.0", 3);
       },
       "N", "", 1, {downloadN2}, {"install", "<download>", "-Silent"},
       {"[Error] : Installation failed with BadFile\n"}, {"Upgraded"}},
      {"component_bad_file",
       [](UpgradeTest& t) {
         t.installed("C", record("4.0"));
         t.installWrites("C", "5.0", 3);
       },
       "C", "", 1, {"component C 5.0 "}, {"install", "<download>", "-Silent"},
       {"[Error] : Installation failed with BadFile\n"}, {"Upgraded"}},
      {"product_at_latest", [](UpgradeTest& t) { t.installed(N_ID, record("2.0")); }, "N", "", 0, {}, {},
       {"[Info] : The product- 'N' is already on the latest version.\n"}, {}},
      {"product_above_requested", [](UpgradeTest& t) { t.installed(N_ID, record("2.0")); }, "N", "1.5", 0, {}, {},
       {"[Info] : The product- 'N' is already on the higher version.\n"}, {}},
      {"product_to_requested_version",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         // The request of 1.5 lies between the installed 1.0 and the latest 2.0, so the download
         // shows that the request wins over the latest version.
         t.installWrites(N_ID, "1.5");
       },
       "N", "1.5", 0, {"package " + std::string(N_ID) + " 1.5  -"}, {"install", "<download>", "-Silent"},
       {"[Info] : Upgraded N to version : 1.5\n"}, {}},
      {"product_of_multiple_install_type",
       [](UpgradeTest& t) {
         // A single entry under Installations is enough to count as multiple install type, and the
         // upgrade is refused before any download.
         t.installed(N_ID, record("1.0", ",\"Installations\":[{\"Version\":\"1.0\",\"InstallLocation\":\"/a\"}]"));
       },
       "N", "", 1, {}, {}, {"[Error] : Upgrade not supported for products of multiple install type.\n"}, {}},
      {"product_not_installed", [](UpgradeTest&) {}, "N", "", 1, {}, {},
       {"[Error] : Cannot upgrade as product- 'N' is not installed.\n"}, {}},
      {"product_without_latest_version",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         // With no latest version known there is nothing to compare with. The forbidden text is
         // cut to "Upgrad" so that it covers Upgrading, Upgraded and Upgrade failed at once.
         t.catalog.latest.erase(N_ID);
       },
       "N", "", 1, {}, {}, {}, {"Upgrad"}},
      {"product_download_fails",
       [](UpgradeTest& t) {
         t.installed(N_ID, record("1.0"));
         // A download failure comes back unchanged as 7, unlike a failed installation, which is
         // turned into 1. The attempt is still logged, but the tool is not called.
         t.catalog.downloadStatus = 7;
       },
       "N", "", 7, {downloadN2}, {}, {}, {"Upgrading"}},
      {"component_to_latest",
       [](UpgradeTest& t) {
         t.installed("C", record("4.0"));
         t.installWrites("C", "5.0");
       },
       "C", "", 0, {"component C 5.0 "}, {"install", "<download>", "-Silent"},
       {"[Info] : Downloading package file for component: C 5.0\n", "[Info] : Upgrading 'C' ....\n",
        "[Info] : Upgraded C to the latest available version : 5.0\n"},
       {}},
      {"component_at_latest", [](UpgradeTest& t) { t.installed("C", record("5.0")); }, "C", "", 1, {}, {},
       {"[Info] : The component- 'C' is already on the latest version.\n"}, {}},
      {"component_record_unchanged",
       [](UpgradeTest& t) {
         t.installed("C", record("4.0"));
         // Same check as for a product: success from the tool with 4.0 still recorded counts as a
         // failed upgrade.
         t.installWrites("C", "4.0");
       },
       "C", "", 1, {"component C 5.0 "}, {"install", "<download>", "-Silent"}, {"[Info] : Upgrade failed!\n"}, {}},
      {"component_of_multiple_install_type",
       [](UpgradeTest& t) {
         t.installed("C", record("4.0", ",\"Installations\":[{\"Version\":\"4.0\",\"InstallLocation\":\"/a\"}]"));
       },
       "C", "", 1, {}, {}, {"[Info] : Upgrade for components of multiple install type is not supported yet\n"}, {}},
      {"component_not_installed", [](UpgradeTest&) {}, "C", "", 1, {}, {},
       {"[Error] : Cannot upgrade as component- 'C' is not installed.\n"}, {}},
      {"unknown_name", [](UpgradeTest&) {}, "nothing", "", 4, {}, {},
       {"[Info] : Please enter a valid product or component name\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // These two lines undo what the failed download and missing latest version cases change, which
    // reset() leaves alone. They must come before the setup, or they would cancel it.
    catalog.downloadStatus = 0;
    catalog.latest[N_ID] = "2.0";
    c.setup(*this);

    EXPECT_EQ(run([&] { return InstallHelper::UpgradeTool(c.upgrade, c.version); }), c.status) << out;
    EXPECT_EQ(catalog.downloads, c.downloads);
    // The full call list is compared, so an unexpected or repeated tool call fails the case too.
    EXPECT_EQ(tools->calls("zel"), expectedCalls(c.zelCall));
    for (const std::string& text : c.printed) EXPECT_THAT(out, HasSubstr(text));
    for (const std::string& text : c.notPrinted) EXPECT_THAT(out, Not(HasSubstr(text)));
    // The upgrade package stays (the installed records may name it) unless
    // the tool found it bad.
    if (!c.zelCall.empty()) {
      // The expectation hangs on the case name: only names containing bad_file expect the download
      // to be gone. Renaming a case can therefore change what is checked.
      EXPECT_EQ(fs::exists(catalog.lastPath), std::string(c.name).find("bad_file") == std::string::npos);
    }
  }
}

// A product needs upgrading here only if the first listed package whose version text equals the
// latest has the flag on and the level critical in any letter case. 2.0.0 does not match 2.0, and
// a later duplicate of 2.0 is not considered.
TEST_F(UpgradeTest, AutomaticUpgradeTakesOnlyCriticalAutoUpdatesOfTheExactLatestPackage) {
  struct Case {
    const char* name;
    std::list<Tamb::cPackageDetails> nPackages;
    std::list<Tamb::cPackageDetails> mPackages;
    // Stays 0 even when one upgrade fails; the failure shows only in the two counts, such as 2
    // needing and 1 upgraded.
    int status;
    int needing;
    int upgraded;
    std::vector<std::string> downloads;
  };
  const std::string downloadN = "package " + std::string(N_ID) + " 2.0  -";
  const std::string downloadM = "package " + std::string(M_ID) + " 3.0  -";
  const Case cases[] = {
      {"both_qualify_one_fails",
       {package("1.0", true, "CRITICAL"), package("2.0", true, "CRITICAL")},
       {package("3.0", true, "Critical")},
       0, 2, 1, {downloadM, downloadN}},
      {"level_high", {package("2.0", true, "high")}, {package("3.0", true, "critical")}, 0, 1, 1, {downloadM}},
      {"flag_off", {package("2.0", false, "critical")}, {}, 0, 0, 0, {}},
      {"latest_spelled_otherwise", {package("2.0.0", true, "critical")}, {}, 0, 0, 0, {}},
      {"first_package_of_the_version_decides",
       {package("2.0", false, "critical"), package("2.0", true, "critical")}, {}, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    installed(N_ID, record("1.0"));
    installed(M_ID, record("1.0"));
    // The failure matters only where N qualifies. In the first case M is downloaded first and N
    // still follows, giving one success out of two.
    installWrites(N_ID, "2.0", 9);  // this one fails
    installWrites(M_ID, "3.0");
    // Assigning the whole map drops the lists of the previous case.
    packages = {{N_ID, c.nPackages}, {M_ID, c.mPackages}};

    EXPECT_EQ(run([] { return InstallHelper::UpgradeAutoUpgradableProducts(); }), c.status) << out;
    EXPECT_EQ(catalog.downloads, c.downloads);
    // Both lines are matched as one string, which also fixes their order and that nothing is
    // printed between them.
    EXPECT_THAT(out, HasSubstr("[Info] : Number of products needing upgrade: " + std::to_string(c.needing) +
                               "\n[Info] : Number of products upgraded: " + std::to_string(c.upgraded) + "\n"));
  }
}

// Both products offer a critical automatic package at the latest version, so only their installed
// state can keep them out: N is already at 2.0 and M has an Installations entry.
TEST_F(UpgradeTest, AutomaticUpgradeSkipsWhatIsNotSinglyInstalledOrCurrent) {
  installed(N_ID, record("2.0"));  // current
  installed(M_ID, record("1.0", ",\"Installations\":[{\"Version\":\"1.0\",\"InstallLocation\":\"/a\"}]"));
  packages = {{N_ID, {package("2.0", true, "critical")}}, {M_ID, {package("3.0", true, "critical")}}};
  EXPECT_EQ(run([] { return InstallHelper::UpgradeAutoUpgradableProducts(); }), 0);
  EXPECT_THAT(out, HasSubstr("[Info] : Number of products needing upgrade: 0\n"));
  EXPECT_TRUE(catalog.downloads.empty());

  // A failed product map query ends the run with its own status, before either count is printed.
  mapStatus = 3;
  EXPECT_EQ(run([] { return InstallHelper::UpgradeAutoUpgradableProducts(); }), 3);
  EXPECT_EQ(out, "");
}

}  // namespace
