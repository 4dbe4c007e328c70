// The installation commands from the command line, with stand-ins for the
// installer tool and the native tools: uninstall by name over a planted
// catalog and planted installer records (the choice of installation, Debian
// packages, the own product, the older package manager's record), the JSON
// result of a failed package-file installation, and install, download,
// offline download and upgrade by name against the stand-in gateway.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <vorpak/deployment_settings.h>

#include "app/cli_e2e_fixture.h"
#include "common/json.h"
#include "testing/gateway_standin.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using Testing::ToolStandin;
using ::testing::HasSubstr;
using ::testing::Not;
using Argv = std::vector<std::string>;

const std::string CATALOG = "/var/lib/tarv/data/catalog";
const std::string RECORDS = "/var/lib/tarv/data/zel/components";
const std::string PACKAGES = "/var/lib/tarv/data/zel/packages";
const char* const TOOL = "b0000001-0000-4000-8000-000000000001";
const char* const TOOL_CORE = "d0000000-0000-4000-8000-000000000001";
const char* const OWN_CORE = "d0000000-0000-4000-8000-000000000002";

std::string product(const std::string& name, const std::string& id) {
  return R"({"productName":")" + name + R"(","productUUID":")" + id + R"(","displayName":")" + name + R"("})";
}

std::string releases(const std::string& id, const std::string& component) {
  return R"({"productUUID":")" + id + R"(","componentID":")" + component +
         R"(","releases":[{"version":"1.0","releaseID":"r1"},{"version":"2.0","releaseID":"r2"}]})";
}

std::string record(const std::string& name, const std::string& id, const std::string& rest) {
  return R"({"ComponentName":")" + name + R"(.Core","ProductName":")" + name + R"(","ProductID":")" + id +
         R"(","Version":"2.0",)" + rest + "}";
}

class InstallCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    tools.placeTool(ToolStandin::ZEL);
    box.writeFile(CATALOG + "/catalogV3.json", R"({"products":[)" + product("Tool", TOOL) + "," +
                                                   product("Vorpak3", Settings::VORPAK3_PRODUCT_ID) + "]}");
    box.writeFile(CATALOG + "/productV3/" + TOOL + ".json", releases(TOOL, TOOL_CORE));
    box.writeFile(CATALOG + "/productV3/" + Settings::VORPAK3_PRODUCT_ID + ".json",
                  releases(Settings::VORPAK3_PRODUCT_ID, OWN_CORE));
    for (const char* core : {TOOL_CORE, OWN_CORE})
      box.writeFile(CATALOG + "/component/" + core + ".json",
                    R"([{"id":"p1","version":"1.0"},{"id":"p2","version":"2.0"}])");
    box.writeFile(PACKAGES + "/one.zel", "package");
    box.writeFile(PACKAGES + "/two.zel", "package");
  }

  // Tool installed twice: 1.0 at /a and 2.0 at /b.
  void installTwice() {
    box.writeFile(RECORDS + "/zelcomponent_" + TOOL_CORE + ".dat",
                  record("Tool", TOOL,
                         R"("InstallLocation":"/b","packageFile":")" + PACKAGES + R"(/two.zel","Installations":[)"
                         R"({"Version":"1.0","InstallLocation":"/a","packageFile":")" + PACKAGES + R"(/one.zel"},)"
                         R"({"Version":"2.0","InstallLocation":"/b","packageFile":")" + PACKAGES + R"(/two.zel"}])"));
  }

  ToolStandin tools{box};
};

TEST_F(InstallCliTest, UninstallAsksWhichInstallationToRemove) {
  installTwice();
  const std::string list = "    (1) 1.0 : /a\n    (2) 2.0 : /b\nSelect the version to uninstall[1-2] : \n";
  const struct {
    const char* name;
    Argv args;
    std::string input;
    int status;
    std::vector<Argv> zelCalls;
    bool listed;
  } cases[] = {
      {"second", {"--uninstall", "Tool"}, "2\n", 0, {{"uninstall", PACKAGES + "/two.zel", "-config", "/b", "-force"}},
       true},
      {"zero", {"--uninstall", "Tool"}, "0\n", 1, {}, true},
      {"above", {"--uninstall", "Tool"}, "3\n", 1, {}, true},
      {"end_of_input", {"--uninstall", "Tool"}, "", 1, {}, true},
      {"version_given", {"--uninstall", "Tool", "--version", "1.0"}, "", 0,
       {{"uninstall", PACKAGES + "/one.zel", "-config", "/a", "-force"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools.clearCalls();
    const auto r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(tools.calls("zel"), c.zelCalls);
    EXPECT_EQ(r.out.find(list) != std::string::npos, c.listed) << r.out;
  }
}

TEST_F(InstallCliTest, UninstallOfDebianPackageAndOfTheOwnProduct) {
  box.writeFile("/var/tmp/tarv/t.deb", "package");
  box.writeFile(RECORDS + "/zelcomponent_" + TOOL_CORE + ".dat",
                record("Tool", TOOL, R"("InstallLocation":"","packageFile":"/var/tmp/tarv/t.deb")"));
  box.writeFile(RECORDS + "/zelcomponent_" + OWN_CORE + ".dat",
                record("Vorpak3", Settings::VORPAK3_PRODUCT_ID, R"("packageFile":")" + PACKAGES + R"(/one.zel")"));

  tools.on("dpkg-deb", {}, 0, "tool-x\n");
  auto r = run({"--uninstall", "Tool"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(tools.calls("dpkg-deb"), (std::vector<Argv>{{"-f", "/var/tmp/tarv/t.deb", "Package"}}));
  EXPECT_EQ(tools.calls("sudo"),
            (std::vector<Argv>{{"apt", "remove", "-y", "tool-x"}, {"apt", "clean"}, {"apt", "autoremove"}}));

  tools.clearRules();
  tools.clearCalls();
  tools.on("dpkg-deb", {}, 0, "x;touch /tmp/p\n");
  r = run({"--uninstall", "Tool"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("[Error] : Uninstallation of x;touch /tmp/p failed \n"));
  EXPECT_TRUE(tools.calls("sudo").empty());
  EXPECT_FALSE(box.exists("/tmp/p"));

  tools.clearCalls();
  r = run({"--uninstall", "Vorpak3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[Info] : Tarvelin Package Manager 3 cannot be uninstalled\n");
  EXPECT_TRUE(tools.calls().empty());
}

TEST_F(InstallCliTest, JsonResultOfAFailedPackageFileInstallation) {
  box.writeFile("/tmp/p/a.zel", "package");
  tools.on("zel", {"install"}, 3);
  const auto r = run({"--install", "/tmp/p/a.zel", "--json"}, "y\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tools.calls("zel"), (std::vector<Argv>{{"install", "/tmp/p/a.zel", "-json"}}));
  EXPECT_THAT(r.out, Not(HasSubstr("[y/n]")));
  // The output ends with the result object, which reads as JSON.
  const size_t start = r.out.find('{');
  ASSERT_NE(start, std::string::npos) << r.out;
  Json::Value result;
  ASSERT_TRUE(Json::read(r.out.substr(start), result)) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
  const Json::Object& members = result.getObject();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].name, "returnCode");
  EXPECT_EQ(members[0].value.getInt(), 3);
  EXPECT_EQ(members[1].value.getString(), "BadFile");
  EXPECT_EQ(members[2].name, "logPath");
  EXPECT_THAT(members[2].value.getString(), HasSubstr("/var/tmp/tarv/vorpakcli/logs/"));
  const Json::Object& info = members[3].value.getObject();
  EXPECT_EQ(Json::write(Json::Value(info)), R"({"returnInfo":"[Error installing product]","commands":"[]"})");
  EXPECT_TRUE(box.exists("/tmp/p/a.zel"));
}

TEST_F(InstallCliTest, FailedReinstallOfTheOlderPackageManagerWithoutItsPackageKeepsItsComponentRecord) {
  const std::string legacyRecord = RECORDS + "/zelcomponent_" + Settings::LEGACY_COMPONENT_ID + ".dat";
  const std::string otherRecord = RECORDS + "/zelcomponent_" + TOOL_CORE + ".dat";
  box.writeFile(CATALOG + "/catalogV3.json", R"({"products":[)" + product("Vorpak", Settings::VORPAK_PRODUCT_ID) +
                                                 "," + product("Tool", TOOL) + "]}");
  box.writeFile(CATALOG + "/productV3/" + Settings::VORPAK_PRODUCT_ID + ".json",
                releases(Settings::VORPAK_PRODUCT_ID, OWN_CORE));
  box.writeFile(RECORDS + "/zelcomponent_" + OWN_CORE + ".dat",
                record("Vorpak", Settings::VORPAK_PRODUCT_ID, R"("packageFile":")" + PACKAGES + R"(/gone.zel")"));
  box.writeFile(legacyRecord, "{}");
  box.writeFile(otherRecord, record("Tool", TOOL, R"("packageFile":")" + PACKAGES + R"(/one.zel")"));

  // No gateway answers here: the download fails, and the record stays.
  const auto r = run({"--uninstall", "Vorpak"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(box.exists(legacyRecord));
  EXPECT_TRUE(box.exists(otherRecord));
  // No tool ran but the operating-system query of the telemetry record.
  EXPECT_EQ(tools.calls().size(), tools.calls("lsb_release").size());
  EXPECT_THAT(logText(), HasSubstr("Failed to find product installation"));
}

// The installer stand-in as the given script (run with sh).
void placeInstaller(Testing::Sandbox& box, const std::string& script) {
  box.writeFile(ToolStandin::ZEL, "#!/bin/sh\n" + script);
  fs::permissions(box.hostPath(ToolStandin::ZEL), fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec | fs::perms::others_read |
                                                      fs::perms::others_exec);
}

// By name against the stand-in gateway serving the demo catalog and one
// package download.
class InstallByNameCliTest : public Testing::CliSandboxTest {
 protected:
  static constexpr const char* SCRIPT = "/var/lib/tarv/install-demo.json";
  static constexpr const char* CACHE = "/tmp/ZELCache/c0000001-0000-4000-8000-000000000001";
  // The latest release of any branch.
  static constexpr const char* CACHE_FILE =
      "/tmp/ZELCache/c0000001-0000-4000-8000-000000000001/t-demotool-2.2.0.0-beta1/demotool-2.2.0.0-beta1.zel";

  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(box.hostPath("/var/lib/tarv/data"));
    tools.placeTool(ToolStandin::ZEL);

    Json::Value script;
    ASSERT_TRUE(Json::read(Testing::readHostFile(VORPAK_DEMO_GATEWAY), script));
    Json::Array& rules = Json::findFirst(script.getObject(), "rules") == nullptr
                             ? script.getObject().emplace_back(Json::Pair{"rules", Json::Array{}}).value.getArray()
                             : const_cast<Json::Value*>(Json::findFirst(script.getObject(), "rules"))->getArray();
    for (const std::string version : {"2.2.0.0-beta1", "2.1.0.0", "1.10.0.0"}) {
      rules.push_back(Json::Value(Json::Object{{"server", "main"},
                                               {"method", "GET"},
                                               {"path", "/vorpak/v1/tamb//download/v2/t-demotool-" + version},
                                               {"body", "{{url:main}}/files/demotool-" + version + ".zel"}}));
      rules.push_back(Json::Value(Json::Object{{"server", "main"},
                                               {"method", "GET"},
                                               {"path", "/files/demotool-" + version + ".zel"},
                                               {"generatedBytes", 1048576}}));
    }
    box.writeFile(SCRIPT, Json::write(script));
    // Services start before /tmp is the sandbox's own: the stand-in's files
    // go below /var/tmp/tarv.
    box.addService(Testing::GatewayStandin::serviceSnippet(SCRIPT, "/var/tmp/tarv/requests.jsonl",
                                                           "/var/tmp/tarv/ready.json", "/dev/null"));
    const auto login = run({"--login", "demo", "demo-password"});
    ASSERT_EQ(login.status, 0) << login.out << login.err;
  }

  ToolStandin tools{box};
};

TEST_F(InstallByNameCliTest, InstallDownloadsRunsTheToolAndRemovesTheDownload) {
  auto r = run({"--install", "Demo Tool", "--silent"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(tools.calls("zel"), (std::vector<Argv>{{"install", CACHE_FILE, "-Silent"}}));
  EXPECT_FALSE(box.exists(CACHE_FILE));

  // download-only keeps what it fetched.
  r = run({"--download-only", "Demo Tool"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string label = "[Info] : Downloaded file : ";
  const size_t at = r.out.find(label);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string kept = r.out.substr(at + label.size(), r.out.find('\n', at) - at - label.size());
  EXPECT_THAT(kept, ::testing::StartsWith(std::string(CACHE) + "/"));
  EXPECT_TRUE(box.exists(kept)) << kept;
  EXPECT_EQ(tools.calls("zel").size(), 1u);
}

// Parallel installs of one product share its cache entry one after the
// other: none replaces or removes the package another one is installing.
TEST_F(InstallByNameCliTest, ParallelInstallsOfOneProductAllSucceed) {
  // An installer that looks at its package twice, a while apart.
  placeInstaller(box, "[ \"$1\" = install ] || exit 0\n[ -s \"$2\" ] || exit 2\nsleep 0.3\n"
                      "[ -s \"$2\" ] || exit 3\necho \"$2\" >>/tmp/installed\n");
  std::string script;
  for (int i = 0; i < 4; ++i)
    script += std::string("(") + VORPAK_CLI + " --install 'Demo Tool' --silent >/dev/null 2>&1; echo $? >>/tmp/statuses) &\n";
  const auto r = box.run({"sh", "-c", script + "wait\n"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box.readFile("/tmp/statuses"), "0\n0\n0\n0\n");
  EXPECT_EQ(box.readFile("/tmp/installed"), std::string(CACHE_FILE) + "\n" + CACHE_FILE + "\n" + CACHE_FILE + "\n" +
                                                CACHE_FILE + "\n");
  EXPECT_FALSE(box.exists(CACHE_FILE));
}

// The installer stand-in of the cache tests: answers the configuration
// questions with nothing to choose, and installs only a package that is there
// when it starts and still there a moment later (as a real installer reads it
// more than once).
// An installer whose configuration questions have nothing to choose and
// whose installation is the given script.
void placeInstallerWithoutChoices(Testing::Sandbox& box, const std::string& install) {
  placeInstaller(box,
                 "case \"$1\" in\n"
                 "  GetDependencies) echo '{\"errorCode\":0,\"Dependencies\":[]}'; exit 0;;\n"
                 "  getAddons) echo '{\"errorCode\":0,\"Addons\":[]}'; exit 0;;\n"
                 "  install) ;;\n"
                 "  *) exit 0;;\n"
                 "esac\n" +
                     install);
}

void placeCarefulInstaller(Testing::Sandbox& box) {
  placeInstallerWithoutChoices(
      box, "[ -s \"$2\" ] || exit 2\nsleep 0.2\n[ -s \"$2\" ] || exit 3\necho \"$2\" >>/tmp/installed\n");
}

const std::string DEMO_RECORD = RECORDS + "/zelcomponent_c0000001-0000-4000-8000-000000000001.dat";

std::string demoRecord(const std::string& version, const std::string& packageFile) {
  return R"({"ComponentName":"demotool.Core","ProductName":"Demo Tool",)"
         R"("ProductID":"d0000001-0000-4000-8000-000000000001","Version":)" +
         version + R"(,"packageFile":")" + packageFile + R"("})";
}

// A clean-up in the middle of installations and refreshes never takes their
// package away: it waits for them, or they for it (and fetch the package
// again when it went).
TEST_F(InstallByNameCliTest, CleanupRacingInstallsAndRefreshesTakesNoPackageAway) {
  placeCarefulInstaller(box);
  // Installed, with its package left in the cache (as an upgrade leaves it).
  box.writeFile(DEMO_RECORD, demoRecord("\"2.2.0.0-beta1\"", CACHE_FILE));
  box.writeFile(CACHE_FILE, std::string(1048576, 'x'));
  const std::string cli = VORPAK_CLI;
  const std::string round =
      "(" + cli + " --cleanup >/dev/null 2>&1) &\n" +
      "(" + cli + " --install 'Demo Tool' --silent --force >>/tmp/out 2>&1; echo install $? >>/tmp/statuses) &\n" +
      "(" + cli + " --refresh 'Demo Tool' >>/tmp/out 2>&1; echo refresh $? >>/tmp/statuses) &\n" + "wait\n";
  const auto r = box.run({"sh", "-c", "for i in $(seq 20); do\n" + round + "done\n"}, "", 600);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string statuses = box.readFile("/tmp/statuses");
  size_t installs = 0;
  size_t refreshes = 0;
  std::istringstream lines(statuses);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line, ::testing::EndsWith(" 0")) << box.readFile("/tmp/out");
    installs += line.rfind("install", 0) == 0;
    refreshes += line.rfind("refresh", 0) == 0;
  }
  EXPECT_EQ(installs, 20u);
  EXPECT_EQ(refreshes, 20u);
  EXPECT_THAT(box.readFile("/tmp/out"), Not(HasSubstr("BadFile")));
  EXPECT_THAT(box.readFile("/tmp/out"), Not(HasSubstr("FileNotFound")));
}

// An installation waiting for the user's answer to the terms holds no lock:
// a second installation of the same product runs to its end meanwhile, and
// the first one then installs its own package.
TEST_F(InstallByNameCliTest, InstallWaitingAtThePromptHoldsNobodyUp) {
  placeCarefulInstaller(box);
  const std::string cli = VORPAK_CLI;
  const std::string script =
      "mkfifo /tmp/answer\n" +
      cli + " --install 'Demo Tool' </tmp/answer >/tmp/first.out 2>&1 & first=$!\n" +
      "exec 3>/tmp/answer\n"
      // Until the first run shows the question (bounded by the run's limit).
      "until grep -q 'Accept and continue with installation' /tmp/first.out; do sleep 0.05; done\n"
      "timeout 30 " + cli + " --install 'Demo Tool' --silent >/tmp/second.out 2>&1; echo second $?\n"
      "echo y >&3; exec 3>&-\n"
      "wait $first; echo first $?\n";
  const auto r = box.run({"sh", "-c", script}, "", 120);
  EXPECT_EQ(r.out, "second 0\nfirst 0\n") << r.err << box.readFile("/tmp/first.out") << box.readFile("/tmp/second.out");
  // Each run installed a package that stayed in place while the tool ran.
  const std::string installed = box.readFile("/tmp/installed");
  EXPECT_EQ(std::count(installed.begin(), installed.end(), '\n'), 2) << installed;
  EXPECT_THAT(box.readFile("/tmp/second.out"), Not(HasSubstr("Waiting for the lock")));
  EXPECT_FALSE(box.exists(CACHE_FILE));
}

// An installation killed at the prompt leaves its package set aside; the
// next run that takes the cache removes it. One killed while its installer
// runs leaves the installer running: the package it installs from stays
// until that installer is done, and goes with the next run after it.
TEST_F(InstallByNameCliTest, KilledInteractiveInstallsLeaveNothingAndTakeNothingAway) {
  placeInstallerWithoutChoices(
      box,
      "[ -e /tmp/hold ] && { touch /tmp/in-tool; until [ -e /tmp/go ]; do sleep 0.05; done; }\n"
      "[ -s \"$2\" ] && echo \"$2\" >>/tmp/installed\nstatus=$?\necho >>/tmp/ended\nexit $status\n");
  const std::string cli = VORPAK_CLI;
  const std::string claims = "ls -d /tmp/ZELCache-claim-* 2>/dev/null | wc -l\n";
  const std::string script =
      // Killed at the prompt.
      "mkfifo /tmp/answer\n" +
      cli + " --install 'Demo Tool' </tmp/answer >/tmp/first.out 2>&1 & first=$!\n" +
      "exec 3>/tmp/answer\n"
      "until grep -q 'Accept and continue with installation' /tmp/first.out; do sleep 0.05; done\n"
      "kill -9 $first; wait $first; exec 3>&-\n" + claims +
      cli + " --install 'Demo Tool' --silent >/tmp/second.out 2>&1; echo second $?\n" + claims +
      // Killed while its installer runs.
      "touch /tmp/hold\n" +
      "echo y | " + cli + " --install 'Demo Tool' >/tmp/third.out 2>&1 & third=$!\n" +
      "until [ -e /tmp/in-tool ]; do sleep 0.05; done\n"
      "kill -9 $third; wait $third\n" +
      cli + " --cleanup >/dev/null 2>&1\n" + claims +
      "touch /tmp/go\n"
      "until [ $(wc -l </tmp/ended) -eq 2 ]; do sleep 0.05; done\n" +
      // The installer ends right after its line, and its lock of the claim
      // with it: a later run then removes the claim.
      "until [ $(" + claims.substr(0, claims.size() - 1) + ") -eq 0 ]; do " + cli +
      " --cleanup >/dev/null 2>&1; done; echo swept\n";
  const auto r = box.run({"sh", "-c", script}, "", 120);
  EXPECT_EQ(r.out, "1\nsecond 0\n0\n1\nswept\n") << r.err << box.readFile("/tmp/second.out");
  // Both installers found their package in place.
  const std::string installed = box.readFile("/tmp/installed");
  EXPECT_EQ(std::count(installed.begin(), installed.end(), '\n'), 2) << installed;
  EXPECT_THAT(installed, HasSubstr("/tmp/ZELCache-claim-"));
}

// A run that needs the cache while another one installs from it says that
// it waits, on standard error, and goes on once the other is done.
TEST_F(InstallByNameCliTest, ARunThatWaitsForTheCacheSaysSo) {
  // An installer that stays until the test lets it go.
  placeInstaller(box, "[ \"$1\" = install ] || exit 0\ntouch /tmp/in-tool\n"
                      "until [ -e /tmp/go ]; do sleep 0.05; done\n");
  const std::string cli = VORPAK_CLI;
  const std::string script =
      cli + " --install 'Demo Tool' --silent >/dev/null 2>&1 & first=$!\n" +
      "until [ -e /tmp/in-tool ]; do sleep 0.05; done\n" +
      cli + " --download-only 'Demo Tool' >/tmp/second.out 2>/tmp/second.err & second=$!\n" +
      "until grep -q 'Waiting for the lock' /tmp/second.err; do sleep 0.05; done\n"
      "touch /tmp/go\n"
      "wait $first; echo first $?\nwait $second; echo second $?\n";
  const auto r = box.run({"sh", "-c", script}, "", 120);
  EXPECT_EQ(r.out, "first 0\nsecond 0\n") << r.err << box.readFile("/tmp/second.err");
  EXPECT_EQ(box.readFile("/tmp/second.err"),
            "[Info] : Waiting for the lock on /tmp/ZELCache/.vorpak-cli.lock, which another process holds\n");
  EXPECT_THAT(box.readFile("/tmp/second.out"), HasSubstr("[Info] : Downloaded file : "));
}

// A record of the installed product whose members are of another kind than
// the installer tool writes cannot be read: uninstall and refresh say so,
// fail and run nothing; the record stays.
TEST_F(InstallByNameCliTest, InstalledRecordOfTheWrongKindFailsUninstallAndRefresh) {
  box.writeFile(CACHE_FILE, "package");
  const struct {
    const char* name;
    std::string record;
  } records[] = {
      {"version_number", demoRecord("5", CACHE_FILE)},
      {"version_bool", demoRecord("true", CACHE_FILE)},
      {"version_object", demoRecord("{}", CACHE_FILE)},
      {"installations_number",
       R"({"ComponentName":"demotool.Core","ProductName":"Demo Tool","ProductID":"d0000001-0000-4000-8000-000000000001",)"
       R"("Version":"2.2.0.0-beta1","packageFile":")" + std::string(CACHE_FILE) + R"(","Installations":3})"},
      {"package_file_number",
       R"({"ComponentName":"demotool.Core","ProductName":"Demo Tool","ProductID":"d0000001-0000-4000-8000-000000000001",)"
       R"("Version":"2.2.0.0-beta1","packageFile":7})"},
  };
  for (const auto& c : records) {
    for (const char* command : {"--uninstall", "--refresh"}) {
      SCOPED_TRACE(std::string(c.name) + " " + command);
      box.writeFile(DEMO_RECORD, c.record);
      tools.clearCalls();
      const auto r = run({command, "Demo Tool"});
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_THAT(r.out + r.err, HasSubstr("Error occured while handling installed product"));
      EXPECT_THAT(r.out, Not(HasSubstr("Product is not installed")));
      EXPECT_TRUE(tools.calls("zel").empty());
      EXPECT_EQ(box.readFile(DEMO_RECORD), c.record);
    }
  }
}

// TMPDIR with trailing slashes, relative or naming no folder: the downloads
// go below one spelling of a usable folder.
TEST_F(InstallByNameCliTest, TmpdirIsNormalised) {
  for (const char* tmpdir : {"/tmp/", "/tmp//", "relative/folder", "/no/such/folder"}) {
    SCOPED_TRACE(tmpdir);
    box.setEnv("TMPDIR", tmpdir);
    tools.clearCalls();
    auto r = run({"--install", "Demo Tool", "--silent"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tools.calls("zel"), (std::vector<Argv>{{"install", CACHE_FILE, "-Silent"}}));
    r = run({"--download-only", "Demo Tool"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("[Info] : Downloaded file : ") + CACHE + "/"));
  }
}

TEST_F(InstallByNameCliTest, RefusalsBeforeTheDownload) {
  const struct {
    const char* name;
    Argv args;
    int status;
    std::string printed;
  } cases[] = {
      {"unknown_name", {"--install", "nothing", "--silent"}, 4,
       "[Error] : Please enter a valid product or component name\n"},
      {"unlisted_version", {"--install", "Demo Tool", "--version", "9.9", "--silent"}, 1,
       "[Error] : Demo Tool Version 9.9 is not available\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.printed));
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_FALSE(box.exists(CACHE_FILE));
  }

  // At the latest version already: nothing is downloaded.
  box.writeFile(RECORDS + "/zelcomponent_c0000001-0000-4000-8000-000000000001.dat",
                R"({"ComponentName":"demotool.Core","ProductName":"Demo Tool",)"
                R"("ProductID":"d0000001-0000-4000-8000-000000000001","Version":"2.2.0.0-beta1","packageFile":""})");
  const auto r = run({"--install", "Demo Tool", "--silent"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[Info] : A higher/identical version of the tool is already installed.\n"));
  // No tool ran but the operating-system query of the telemetry record.
  EXPECT_EQ(tools.calls().size(), tools.calls("lsb_release").size());
  EXPECT_FALSE(box.exists(CACHE_FILE));
}

TEST_F(InstallByNameCliTest, CacheFolderOthersCanWriteToInstallsNothing) {
  // Planted by another user, open to everyone.
  const fs::path planted = box.hostPath(CACHE);
  fs::create_directories(planted);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);

  const auto r = run({"--install", "Demo Tool", "--silent"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(tools.calls().size(), tools.calls("lsb_release").size());
  EXPECT_FALSE(box.exists(CACHE_FILE));
}

TEST_F(InstallByNameCliTest, UpgradeIsJudgedByTheRecordTheToolWrites) {
  const std::string recordFile = RECORDS + "/zelcomponent_c0000001-0000-4000-8000-000000000001.dat";
  const auto recordOf = [](const std::string& version) {
    return R"({"ComponentName":"demotool.Core","ProductName":"Demo Tool",)"
           R"("ProductID":"d0000001-0000-4000-8000-000000000001","Version":")" +
           version + R"(","packageFile":""})";
  };
  const struct {
    const char* name;
    std::string written;  // the version the tool records
    int status;
    std::string printed;
  } cases[] = {
      {"upgraded", "2.2.0.0-beta1", 0,
       "[Info] : Upgraded 'Demo Tool' to the latest available version : 2.2.0.0-beta1\n"},
      {"record_unchanged", "2.1.0.0", 1, "[Info] : Upgrade failed!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.writeFile(recordFile, recordOf("2.1.0.0"));
    tools.clearRules();
    tools.clearCalls();
    tools.onWriting("zel", {"install"}, 0, {{recordFile, recordOf(c.written)}});
    const auto r = run({"--upgrade", "Demo Tool"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("[Info] : Upgrading 'Demo Tool'....\n"));
    EXPECT_THAT(r.out, HasSubstr(c.printed));
    EXPECT_EQ(tools.calls("zel"), (std::vector<Argv>{{"install", CACHE_FILE, "-Silent"}}));
    EXPECT_TRUE(box.exists(CACHE_FILE));  // installed records may name it
  }

  // At the latest version: nothing to do.
  box.writeFile(recordFile, recordOf("2.2.0.0-beta1"));
  tools.clearCalls();
  const auto r = run({"--upgrade", "Demo Tool"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[Info] : The product- 'Demo Tool' is already on the latest version.\n"));
  EXPECT_EQ(tools.calls().size(), tools.calls("lsb_release").size());  // only the recorder
}

TEST_F(InstallByNameCliTest, OfflineDownloadAndAutomaticUpgradeOverTheCatalog) {
  auto r = run({"--download-only", "Demo Tool", "--output-dir", "/tmp/o", "--recursive", "--version", "2.1.0.0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(tools.calls(), (std::vector<Argv>{{ToolStandin::ZEL, "fetch", "Demo Tool", "-outputdir", "/tmp/o",
                                               "-recursive", "-version", "2.1.0.0"}}));
  tools.clearCalls();
  r = run({"--download-only", "nothing", "--output-dir", "/tmp/o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("[Error] : Please enter a valid product or product suite name\n"));
  EXPECT_TRUE(tools.calls().empty());

  // An older version installed, but the latest package is not marked for
  // automatic updates.
  box.writeFile(RECORDS + "/zelcomponent_c0000001-0000-4000-8000-000000000001.dat",
                R"({"ComponentName":"demotool.Core","ProductName":"Demo Tool",)"
                R"("ProductID":"d0000001-0000-4000-8000-000000000001","Version":"2.1.0.0","packageFile":""})");
  r = run({"--upgrade", "--auto"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "[Info] : Number of products needing upgrade: 0\n[Info] : Number of products upgraded: 0\n");
  EXPECT_TRUE(tools.calls().empty());}

}  // namespace
