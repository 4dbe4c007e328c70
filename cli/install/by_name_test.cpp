// The by-name roads against a scripted catalog and the stand-in tools:
// install, extract, uninstall, refresh and downloads of a product or
// component named by the user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/json.h"
#include "common/atomic_file.h"
#include "install/fake_catalog.h"
#include "install/tool_test_fixture.h"
#include "install/install_helper.h"
#include "install/install_private.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using InstallTesting::FakeCatalog;
using InstallTesting::Installation;
using InstallTesting::InstalledState;
using Testing::ToolStandin;
using ::testing::HasSubstr;
using ::testing::Not;
using Argv = std::vector<std::string>;

const char* const TOOL_ID = "7d0e4b1a-2c3d-4e5f-8a9b-0c1d2e3f4a5b";
const char* const ALREADY = "[Info] : A higher/identical version of the tool is already installed.\n";

// The scripted catalog, the recording tools and the captured output come from ToolTest. Each test
// starts from the tables that SetUp fills and changes only what its cases need.
class ByNameTest : public InstallTesting::ToolTest {
 public:  // the case tables' setup steps reach the catalog and the files
  void SetUp() override {
    ToolTest::SetUp();
    fs::create_directories(root / "packages");
    // "Own" carries the id of the product that handleInstalled refuses to uninstall.
    catalog.products = {{"Tool", TOOL_ID}, {"Own", VORPAK3ProductID}};
    catalog.versions = {{"Tool", {"1.0", "2.0", "2.2.0.0-beta1"}}, {"comp", {"3.1"}}};
    // What an install without a version resolves to: 2.0 for Tool and 3.1 for comp. The no_release
    // cases erase Tool's entry to make the product look unreleased.
    catalog.latest = {{TOOL_ID, "2.0"}, {"comp", "3.1"}, {VORPAK3ProductID, "1.0"}};
    catalog.components = {"comp"};
    catalog.use();
  }

  // A package file of an installation, on disk.
  std::string package(const std::string& name) {
    const std::string path = (root / "packages" / name).string();
    std::ofstream(path) << "package";
    return path;
  }
};

// Drives installProduct through its roads with one table. A case sets what is installed and what
// is asked for, then expects an exit status, one tool call or none, the catalog's downloads and
// some messages. The cases share one fixture object, so the loop resets its state before each.
TEST_F(ByNameTest, InstallDownloadsInstallsAndRemovesTheDownload) {
  struct Case {
    const char* name;
    std::function<void(FakeCatalog&)> setup;
    std::function<int()> call;
    int status;
    Argv zelCall;  // empty: the tool does not run; "<download>" stands for the cache file
    // Lines recorded by the scripted catalog. For a package: the kind, the id, the version, the
    // branch, and "-" when no distribution was passed. An empty field leaves two blanks in a row,
    // so "2.0  -" is version 2.0 without a branch.
    std::vector<std::string> downloads;
    std::vector<std::string> printed;
  };
  // Has nothing to do, since the loop empties the installed table before each case.
  const auto notInstalled = [](FakeCatalog&) {};
  // Found, at 2.0, with no package file, no location and no list of installations. That equals the
  // latest version, so an install without force or configuration must run nothing.
  const auto atLatest = [](FakeCatalog& c) { c.installed[TOOL_ID] = InstalledState{true, "2.0", "", "", {}}; };
  // A few rows need explaining. version_and_branch_take_the_branch asks for 1.0 but expects 2.0
  // with "beta", because the version is cleared and the latest one looked up. unlisted_version
  // expects two messages: one with the product's name from the version check and one from
  // installProduct itself. component_with_configuration_skips_the_test runs the tool although 3.1
  // is installed, since a configuration turns the installation test off.
  const Case cases[] = {
      {"not_installed", notInstalled,
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 0,
       {"install", "<download>", "-Silent"}, {"package " + std::string(TOOL_ID) + " 2.0  -"}, {}},
      {"at_latest", atLatest,
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 0, {}, {},
       {ALREADY}},
      {"older_installed",
       [](FakeCatalog& c) { c.installed[TOOL_ID] = InstalledState{true, "1.0", "", "", {}}; },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 0,
       {"install", "<download>", "-Silent"}, {"package " + std::string(TOOL_ID) + " 2.0  -"}, {}},
      {"forced_at_latest", atLatest,
       [] { return InstallHelper::installProduct("Tool", true, true, false, "", "", "", "", false); }, 0,
       {"install", "<download>", "-Silent", "-force"}, {"package " + std::string(TOOL_ID) + " 2.0  -"}, {}},
      {"several_installations_always_install",
       [](FakeCatalog& c) {
         // Both entries are at the latest version, and the install still has to run: with several
         // installations an equal version does not count as already installed.
         c.installed[TOOL_ID] = InstalledState{true, "2.0", "", "", {{"2.0", "", "/a", ""}, {"2.0", "", "/b", ""}}};
       },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 0,
       {"install", "<download>", "-Silent"}, {"package " + std::string(TOOL_ID) + " 2.0  -"}, {}},
      {"requested_version", atLatest,
       [] { return InstallHelper::installProduct("Tool", true, true, false, "", "", "1.0", "", false); }, 0,
       {"install", "<download>", "-Silent", "-force"}, {"package " + std::string(TOOL_ID) + " 1.0  -"}, {}},
      {"version_and_branch_take_the_branch", notInstalled,
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "1.0", "beta", false); }, 0,
       {"install", "<download>", "-Silent"}, {"package " + std::string(TOOL_ID) + " 2.0 beta -"},
       {"[Info] : Both version and branch have been provided,proceeding with branch only.\n"}},
      {"unlisted_version", notInstalled,
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "9.9", "", false); }, 1, {}, {},
       {"[Error] : Tool Version 9.9 is not available\n", "[Error] : Version 9.9 is not available\n"}},
      {"unknown_name", notInstalled,
       [] { return InstallHelper::installProduct("nothing", false, true, false, "", "", "", "", false); }, 4, {}, {},
       {"[Error] : Please enter a valid product or component name\n"}},
      {"zip_type", [](FakeCatalog& c) { c.zipNames = {"Tool"}; },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 1, {}, {},
       {"[Error] : Zip type products can't be installed or extracted\n"}},
      {"extract_only_type_is_extracted", [](FakeCatalog& c) { c.extractOnlyNames = {"Tool"}; },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 0,
       {"extract", "<download>", "-Silent"}, {"package " + std::string(TOOL_ID) + " 2.0  -"},
       {"[Warning] : Install can't be used for ExtractOnly Type products, proceeding with extract command "
        "instead.\n"}},
      {"install_type_is_installed_when_extracting", notInstalled,
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", true); }, 0,
       {"install", "<download>", "-Silent"}, {"package " + std::string(TOOL_ID) + " 2.0  -"},
       {"[Warning] : Extract can't be used for Install Type products, proceeding with install command "
        "instead.\n"}},
      {"no_release", [](FakeCatalog& c) { c.latest.erase(TOOL_ID); },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 1, {}, {},
       {"[Info] : Product is not available\n"}},
      {"download_failed", [](FakeCatalog& c) { c.downloadStatus = 7; },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 7, {},
       {"package " + std::string(TOOL_ID) + " 2.0  -"}, {"[Error] : Failed downloading latest package of Tool\n"}},
      {"cache_folder_writable_by_others", [](FakeCatalog& c) { c.cacheFolderMode = 0777; },
       [] { return InstallHelper::installProduct("Tool", false, true, false, "", "", "", "", false); }, 1, {},
       {"package " + std::string(TOOL_ID) + " 2.0  -"}, {"[Error] : Failed downloading latest package of Tool\n"}},
      {"component", notInstalled,
       [] { return InstallHelper::installProduct("comp", false, true, false, "", "", "", "", false); }, 0,
       {"install", "<download>", "-Silent"}, {"component comp 3.1 "},
       {"[Info] : Downloading package file for component: comp 3.1\n"}},
      {"component_at_latest", [](FakeCatalog& c) { c.installed["comp"] = InstalledState{true, "3.1", "", "", {}}; },
       [] { return InstallHelper::installProduct("comp", false, true, false, "", "", "", "", false); }, 0, {}, {},
       {ALREADY}},
      {"component_with_configuration_skips_the_test",
       [](FakeCatalog& c) { c.installed["comp"] = InstalledState{true, "3.1", "", "", {}}; },
       [] { return InstallHelper::installProduct("comp", false, true, false, "/c.json", "", "", "", false); }, 0,
       {"install", "<download>", "-config", "/c.json", "-Silent"}, {"component comp 3.1 "}, {}},
      {"component_bad_file", [](FakeCatalog&) {},
       [] { return InstallHelper::installProduct("comp", false, true, false, "", "", "", "", false); }, 1,
       {"install", "<download>", "-Silent"}, {"component comp 3.1 "},
       {"[Error] : Installation failed with BadFile\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    catalog.downloads.clear();
    catalog.installed.clear();
    catalog.zipNames.clear();
    catalog.extractOnlyNames.clear();
    catalog.downloadStatus = 0;
    catalog.cacheFolderMode = 0755;
    // The no_release case erases this entry, so it is put back for the cases after it.
    catalog.latest[TOOL_ID] = "2.0";
    // Removes the whole cache folder, so a file left behind by one case is not blamed on the next.
    fs::remove_all(root / "tmp" / "ZELCache");
    tools->clearCalls();
    c.setup(catalog);
    tools->clearRules();
    // The setup step reaches the catalog only, so the one case that needs a failing tool is picked
    // out by its name. The tool's exit code 3 is worded as BadFile, while the command itself
    // returns 1.
    if (std::string(c.name) == "component_bad_file") tools->on("zel", {"install"}, 3);

    const int status = run(c.call);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_EQ(catalog.downloads, c.downloads);
    EXPECT_EQ(tools->calls("zel"), expectedCalls(c.zelCall));
    for (const std::string& line : c.printed) EXPECT_THAT(out, HasSubstr(line));
    // Nothing downloaded is left behind.
    std::error_code ignored;
    // In the case with mode 0777 the download is refused, and installProduct removes nothing on
    // that road. Only the cases with the normal mode are searched for leftovers.
    if (catalog.cacheFolderMode == 0755) {
      // The walk goes through all subfolders of tmp, and the error_code keeps it from throwing
      // when the folder does not exist.
      for (const auto& entry : fs::recursive_directory_iterator(root / "tmp", ignored)) {
        // The cache's lock file stays; it is no download.
        if (entry.path().filename() == Utils::LOCK_FILE_NAME) continue;
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
      }
    }
  }
}

// The result object of the JSON mode, as the printer was handed it.
Json::Value printedResult(const std::string& out) {
  Json::Value value;
  // Text before the first brace is skipped, because a tool may have printed something first: "tool
  // says" on its own line, then the object. Without a brace, or when reading fails, a default
  // value comes back.
  const size_t start = out.find('{');
  if (start == std::string::npos || !Json::read(out.substr(start), value)) return Json::Value();
  return value;
}

std::string member(const Json::Value& object, const char* name) {
  const Json::Value* found = object.type() == Json::Type::Object ? Json::findFirst(object.getObject(), name) : nullptr;
  if (found == nullptr) return "<none>";
  return found->type() == Json::Type::String ? "\"" + found->getString() + "\"" : Json::write(*found);
}

// In JSON mode the outcome is one object with a code, a word and details, and the worded messages
// must be absent. The first three cases end inside installProduct, which writes its codes as
// quoted text. In tool_failed the code is the tool's exit status, written as a number.
TEST_F(ByNameTest, JsonModePrintsOneResultObjectInsteadOfMessages) {
  struct Case {
    const char* name;
    std::function<void(FakeCatalog&, ToolStandin&)> setup;
    int status;
    const char* code;  // as written: a number or a quoted text
    const char* word;
    // The member to read inside the object's returnInfo: "messages" for the unavailable product,
    // and a nested "returnInfo" in the other cases.
    const char* infoMember;
    std::string info;
  };
  const Case cases[] = {
      {"already_installed",
       [](FakeCatalog& c, ToolStandin&) { c.installed[TOOL_ID] = InstalledState{true, "2.0", "", "", {}}; }, 0,
       "\"211\"", "\"AlreadyInstalled\"", "returnInfo", "\"[Component Tool v2.0 is already installed]\""},
      {"no_release", [](FakeCatalog& c, ToolStandin&) { c.latest.erase(TOOL_ID); }, 1, "\"214\"", "\"Unknown\"",
       "messages", "\"[Unknown product/component: 'Tool']\""},
      {"download_failed", [](FakeCatalog& c, ToolStandin&) { c.downloadStatus = 7; }, 7, "\"198\"",
       "\"no releases\"", "returnInfo", "\"[ Failed downloading latest package of Tool]\""},
      {"tool_failed", [](FakeCatalog&, ToolStandin& t) { t.on("zel", {"install"}, 3, "tool says\n"); }, 1, "3",
       "\"BadFile\"", "returnInfo", "\"[Error installing product]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    catalog.installed.clear();
    catalog.downloadStatus = 0;
    catalog.latest[TOOL_ID] = "2.0";
    tools->clearRules();
    tools->clearCalls();
    c.setup(catalog, *tools);
    // silent is false in this call, so the missing prompt checked below is due to the JSON mode
    // alone.
    EXPECT_EQ(run([] { return InstallHelper::installProduct("Tool", false, false, true, "", "", "", "", false); }),
              c.status);
    const Json::Value result = printedResult(out);
    EXPECT_EQ(member(result, "returnCode"), c.code) << out;
    EXPECT_EQ(member(result, "returnMessage"), c.word);
    EXPECT_NE(member(result, "logPath"), "<none>");
    const Json::Value* info = result.type() == Json::Type::Object ? Json::findFirst(result.getObject(), "returnInfo")
                                                                  : nullptr;
    // An ASSERT and not an EXPECT, because the next lines dereference info.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(member(*info, c.infoMember), c.info);
    EXPECT_EQ(member(*info, "commands"), "\"[]\"");
    // No prompt and no worded messages in JSON mode.
    EXPECT_THAT(out, Not(HasSubstr("[y/n]")));
    EXPECT_THAT(out, Not(HasSubstr("[Info] : ")));
    EXPECT_THAT(out, Not(HasSubstr("[Error] : ")));
    // In JSON mode installAndRemove does not claim the package, so the tool gets the very path the
    // catalog wrote, with -json and without -Silent. The tool's own output has to come before the
    // object.
    if (std::string(c.name) == "tool_failed") {
      EXPECT_EQ(tools->calls("zel"), (std::vector<Argv>{{"install", catalog.lastPath, "-json"}}));
      EXPECT_THAT(out, ::testing::StartsWith("tool says\n"));
    }
  }
}

// Two installations of one product are on record. The user picks one by number or names a version,
// and the tool must get the package file and the location of that one.
TEST_F(ByNameTest, UninstallAndRefreshTakeTheChosenInstallation) {
  const std::string one = package("one.zel");
  const std::string two = package("two.zel");
  // The record's own package file and location are those of the second entry, so the cases that
  // take 1.0 show that the choice replaces them. An entry starts with its version, its package
  // file and its location.
  const InstalledState both{true, "2.0", two, "/b", {{"1.0", one, "/a", ""}, {"2.0", two, "/b", ""}}};
  // The exact list and prompt of an uninstall. A refresh puts another verb into the prompt, which
  // is why refresh_asks_too has listed as false although it does ask.
  const std::string list = "    (1) 1.0 : /a\n    (2) 2.0 : /b\nSelect the version to uninstall[1-2] : \n";
  struct Case {
    const char* name;
    std::function<int()> call;
    // Becomes the standard input of the call; an empty text is the end of input at once.
    std::string input;
    int status;
    std::vector<Argv> zelCalls;
    bool listed;
  };
  // leading_number shows how an answer is read: the empty line and the blanks are skipped and the
  // number ends at the first other character, so "2x" picks 2. zero, above_the_list, no_number and
  // end_of_input must all end with 1 and run no tool. In the json case the tool gets -json in
  // place of the location and -force.
  const Case cases[] = {
      {"second", [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, "2\n", 0,
       {{"uninstall", two, "-config", "/b", "-force"}}, true},
      {"leading_number", [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, "\n  2x\n", 0,
       {{"uninstall", two, "-config", "/b", "-force"}}, true},
      {"zero", [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, "0\n", 1, {}, true},
      {"above_the_list", [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, "3\n", 1, {}, true},
      {"no_number", [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, "second\n", 1, {}, true},
      {"end_of_input", [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, "", 1, {}, true},
      {"version_given", [] { return InstallHelper::uninstallProduct("Tool", false, "1.0"); }, "", 0,
       {{"uninstall", one, "-config", "/a", "-force"}}, false},
      {"json", [] { return InstallHelper::uninstallProduct("Tool", true, "1.0"); }, "", 0,
       {{"uninstall", one, "-json"}}, false},
      {"refresh_asks_too", [] { return InstallHelper::refreshProduct("Tool", ""); }, "1\n", 0,
       {{"install", one, "-config", "/a", "-Silent", "-force"}}, false},
      // A catalog version that is not installed removes nothing at all.
      {"version_not_installed", [] { return InstallHelper::uninstallProduct("Tool", false, "2.2.0.0-beta1"); }, "", 1,
       {}, false},
      {"version_not_installed_json", [] { return InstallHelper::uninstallProduct("Tool", true, "2.2.0.0-beta1"); }, "",
       1, {}, false},
      {"refresh_version_not_installed", [] { return InstallHelper::refreshProduct("Tool", "2.2.0.0-beta1"); }, "", 1,
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so no case depends on what an earlier one left in the table.
    catalog.installed[TOOL_ID] = both;
    tools->clearCalls();
    tools->clearRules();
    EXPECT_EQ(run(c.call, c.input), c.status) << out;
    EXPECT_EQ(tools->calls("zel"), c.zelCalls);
    EXPECT_EQ(out.find(list) != std::string::npos, c.listed) << out;
    // Picks out the cases that name a version which is not installed: no tool call, status 1 and
    // no list. The refused answers fail with 1 as well, but only after the list was shown.
    if (c.zelCalls.empty() && c.status == 1 && !c.listed) {
      EXPECT_THAT(out, HasSubstr("[Error] : Version 2.2.0.0-beta1 is not installed\n"));
      EXPECT_THAT(out, Not(HasSubstr("Error occured")));  // no second pass
    }
    // Both package files belong to installations and must survive every case, as handleInstalled
    // deletes only what it downloaded itself.
    EXPECT_TRUE(fs::exists(one) && fs::exists(two));
  }
}

// At most one installation is on record here, so nothing is asked. The table covers the three
// package types, names that are refused, unknown or not installed, the second pass for a
// component, and tools that fail, which must end the command with 1.
TEST_F(ByNameTest, UninstallAndRefreshOfSingleInstallations) {
  struct Case {
    const char* name;
    std::function<std::string(ByNameTest&)> setup;  // gives the package file
    std::function<int()> call;
    int status;
    std::vector<Argv> zelCalls;  // "<pkg>" stands for the package file
    // The arguments that sudo was given, so the first word is the command it runs, apt or rpm.
    std::vector<Argv> sudoCalls;
    std::vector<std::string> printed;
  };
  // Builds a setup step that creates the package file and records Tool as installed from it at
  // 2.0. file is captured by value, because the step runs long after toolAt has returned.
  const auto toolAt = [](const std::string& file) {
    return [file](ByNameTest& t) {
      const std::string path = file.empty() ? "" : t.package(file);
      t.catalog.installed[TOOL_ID] = InstalledState{true, "2.0", path, "", {}};
      return path;
    };
  };
  const Case cases[] = {
      {"refresh", toolAt("t.zel"), [] { return InstallHelper::refreshProduct("Tool", ""); }, 0,
       {{"install", "<pkg>", "-Silent", "-force"}}, {}, {"[Info] : Refreshing ....\n"}},
      {"uninstall", toolAt("t.zel"), [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, 0,
       {{"uninstall", "<pkg>", "-force"}}, {}, {"[Info] : Uninstalling ....\n"}},
      {"debian_package", toolAt("t.deb"), [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, 0, {},
       {{"apt", "remove", "-y", "tool-x"}, {"apt", "clean"}, {"apt", "autoremove"}},
       {"[Info] : Uninstallation of tool-x was successful \n", "[Info] : Post uninstall clean up was successful.\n"}},
      {"own_product", [](ByNameTest&) { return std::string(); },
       [] { return InstallHelper::uninstallProduct("Own", false, ""); }, 0, {}, {},
       {"[Info] : Tarvelin Package Manager 3 cannot be uninstalled\n"}},
      {"not_installed", [](ByNameTest&) { return std::string(); },
       [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, 0, {}, {},
       {"[Info] : Product is not installed\n"}},
      {"unknown_name", [](ByNameTest&) { return std::string(); },
       [] { return InstallHelper::uninstallProduct("nothing", false, ""); }, 1, {}, {},
       {"[Error] : Product is not installed or nothing is not a valid product name\n",
        "[Error] : Error occured while handling installed product\n"}},
      {"component_in_the_second_pass",
       [](ByNameTest& t) {
         // comp has no product id, so the first pass fails without settling the matter, and the
         // second one finds this record by the component's name.
         const std::string path = t.package("c.zel");
         t.catalog.installed["comp"] = InstalledState{true, "3.1", path, "", {}};
         return path;
       },
       [] { return InstallHelper::uninstallProduct("comp", false, ""); }, 0, {{"uninstall", "<pkg>", "-force"}}, {},
       {}},
      {"unlisted_version", toolAt("t.zel"), [] { return InstallHelper::uninstallProduct("Tool", false, "9.9"); }, 1,
       {}, {}, {"[Error] : Tool Version 9.9 is not available\n"}},
      // A catalog version other than the installed one: nothing runs.
      {"version_not_installed", toolAt("t.zel"), [] { return InstallHelper::uninstallProduct("Tool", false, "1.0"); },
       1, {}, {}, {"[Error] : Version 1.0 is not installed\n"}},
      {"refresh_version_not_installed", toolAt("t.zel"), [] { return InstallHelper::refreshProduct("Tool", "1.0"); },
       1, {}, {}, {"[Error] : Version 1.0 is not installed\n"}},
      {"installed_version_spelled_otherwise", toolAt("t.zel"),
       [] { return InstallHelper::uninstallProduct("Tool", false, "2.0.0.0"); }, 0, {{"uninstall", "<pkg>", "-force"}},
       {}, {}},
      // Failing tools are failures, whatever road removes.
      {"tool_removal_fails",
       [toolAt](ByNameTest& t) {
         // The exit code 51 shows up as a word in the message, while the command returns 1.
         // settled is true by then, so the failed removal is not tried again as a component and
         // one call is expected.
         t.tools->on("zel", {"uninstall"}, 51);
         return toolAt("t.zel")(t);
       },
       [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, 1, {{"uninstall", "<pkg>", "-force"}}, {},
       {"[Error] : Uninstallation failed with UninstallationError\n"}},
      {"json_removal_fails",
       [toolAt](ByNameTest& t) {
         // The same failure in JSON mode: the status is 1 again, and the call carries -json
         // instead of -force.
         t.tools->on("zel", {"uninstall"}, 51);
         return toolAt("t.zel")(t);
       },
       [] { return InstallHelper::uninstallProduct("Tool", true, ""); }, 1, {{"uninstall", "<pkg>", "-json"}}, {}, {}},
      {"rpm_removal", toolAt("t.rpm"), [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, 0, {},
       {{"rpm", "-e", "--file", "<pkg>"}}, {}},
      {"rpm_removal_fails",
       [toolAt](ByNameTest& t) {
         // The rule goes by the leading arguments of the sudo call, so here it is the rpm command
         // that fails.
         t.tools->on("sudo", {"rpm"}, 1);
         return toolAt("t.rpm")(t);
       },
       [] { return InstallHelper::uninstallProduct("Tool", false, ""); }, 1, {}, {{"rpm", "-e", "--file", "<pkg>"}},
       {"failed \n"}},
      {"refresh_fails",
       [toolAt](ByNameTest& t) {
         // A refresh runs the tool's install command, so the rule has to name install.
         t.tools->on("zel", {"install"}, 51);
         return toolAt("t.zel")(t);
       },
       [] { return InstallHelper::refreshProduct("Tool", ""); }, 1, {{"install", "<pkg>", "-Silent", "-force"}}, {},
       {"[Error] : Installation failed with UninstallationError\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    catalog.installed.clear();
    tools->clearCalls();
    tools->clearRules();
    // Removing a .deb asks dpkg-deb for the name of the package; only the debian_package case
    // makes use of this answer.
    tools->on("dpkg-deb", {}, 0, "tool-x\n");
    // Has to come after the rules are cleared, because some setups add a rule of their own.
    const std::string file = c.setup(*this);
    EXPECT_EQ(run(c.call), c.status) << out;
    // The path is known only once the setup has run, so the table holds "<pkg>" and the real file
    // is filled in here. The list is taken by value, which leaves the table as it is.
    const auto withFile = [&file](std::vector<Argv> calls) {
      for (Argv& call : calls)
        for (std::string& arg : call)
          if (arg == "<pkg>") arg = file;
      return calls;
    };
    EXPECT_EQ(tools->calls("zel"), withFile(c.zelCalls));
    EXPECT_EQ(tools->calls("sudo"), withFile(c.sudoCalls));
    for (const std::string& line : c.printed) EXPECT_THAT(out, HasSubstr(line));
    // The package file of an installation stays on disk even after a successful uninstall, since
    // this run did not download it.
    if (!file.empty()) {
      EXPECT_TRUE(fs::exists(file));
    }
  }
}

// The name read out of a .deb is handed to apt under sudo, so it must have the form of a package
// name. The samples are shell text, an option, an empty name, a single letter, capitals and a name
// with a blank. Each has to end with 1 before sudo is called.
TEST_F(ByNameTest, DebianPackageNameThatIsNoPackageNameReachesNoTool) {
  for (const char* name : {"x;touch /tmp/p", "-y", "", "a", "Tool-X", "tool x"}) {
    SCOPED_TRACE(name);
    tools->clearCalls();
    tools->clearRules();
    // The answer ends with a line break, as a command's output does. The message checked below has
    // the name without it, so the break must have been cut off.
    tools->on("dpkg-deb", {}, 0, std::string(name) + "\n");
    catalog.installed[TOOL_ID] = InstalledState{true, "2.0", package("t.deb"), "", {}};
    EXPECT_EQ(run([] { return InstallHelper::uninstallProduct("Tool", false, ""); }), 1);
    EXPECT_TRUE(tools->calls("sudo").empty());
    EXPECT_THAT(out, HasSubstr("[Error] : Uninstallation of " + std::string(name) + " failed \n"));
  }
  // apt's own failures: the first one ends the clean-up.
  const struct {
    const char* step;
    size_t calls;
  } failures[] = {{"remove", 1}, {"clean", 2}, {"autoremove", 3}};
  // The steps run in the order remove, clean, autoremove, so the position of the failing step is
  // also the number of sudo calls: clean is the second and gives 2.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.step);
    tools->clearCalls();
    tools->clearRules();
    // Tool is still on record with t.deb from the loop above. The rules were cleared, so dpkg-deb
    // needs its answer again.
    tools->on("dpkg-deb", {}, 0, "tool-x\n").on("sudo", {"apt", f.step}, 100);
    EXPECT_EQ(run([] { return InstallHelper::uninstallProduct("Tool", false, ""); }), 1);
    EXPECT_EQ(tools->calls("sudo").size(), f.calls);
  }
}

TEST_F(ByNameTest, MissingPackageFileIsDownloadedAgainUsedAndRemoved) {
  // The installed version is fetched again, not the latest of any branch.
  catalog.installed[TOOL_ID] = InstalledState{true, "1.0", (root / "gone.zel").string(), "", {}};
  // The recorded package file was never created, so handleInstalled has to fetch the package
  // before it can run the tool.
  EXPECT_EQ(run([] { return InstallHelper::refreshProduct("Tool", ""); }), 0) << out;
  EXPECT_EQ(catalog.downloads, (std::vector<std::string>{"package " + std::string(TOOL_ID) + " 1.0  -"}));
  // handleInstalled runs the tool on the download where it lies, so the path in the call is the
  // one the catalog wrote. It is deleted only after the tool is done.
  EXPECT_EQ(tools->calls("zel"), (std::vector<Argv>{{"install", catalog.lastPath, "-Silent", "-force"}}));
  EXPECT_FALSE(fs::exists(catalog.lastPath));

  // A failed download ends the command; nothing runs.
  tools->clearCalls();
  catalog.downloadStatus = 7;
  // The catalog's 7 does not come through: handleInstalled ends with 1 here, whereas
  // installProduct passes the download's status on.
  EXPECT_EQ(run([] { return InstallHelper::uninstallProduct("Tool", false, ""); }), 1);
  EXPECT_TRUE(tools->calls("zel").empty());
}

// The older package manager's own product without its package file: the
// record of its legacy component goes once the package is in hand, found
// where the catalog keeps the records; a failed download leaves it.
TEST_F(ByNameTest, OlderPackageManagerWithoutItsPackageDropsTheLegacyRecordOnceThePackageIsThere) {
  // This id sends handleInstalled down the legacy road, where the download gets a distribution and
  // one installed record is deleted.
  catalog.products["Older"] = VORPAKProductID;
  catalog.installed[VORPAKProductID] = InstalledState{true, "1.0", (root / "gone.zel").string(), "", {}};
  const std::string legacy = catalog.installedRecordPathFor(Settings::LEGACY_COMPONENT_ID);
  // A second record beside the legacy one, to show that nothing else in that place is deleted.
  const std::string other = catalog.installedRecordPathFor("other");
  for (const std::string& path : {legacy, other}) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "{}";
  }
  // The failing download is tried first, while both records exist. The record is unlinked only
  // after a usable download, so the legacy one must still be there.
  catalog.downloadStatus = 7;
  EXPECT_EQ(run([] { return InstallHelper::uninstallProduct("Older", false, ""); }), 1);
  EXPECT_TRUE(fs::exists(legacy));
  EXPECT_TRUE(tools->calls("zel").empty());

  catalog.downloadStatus = 0;
  // Forgets the failed attempt, so the count below covers the second run alone.
  catalog.downloads.clear();
  EXPECT_EQ(run([] { return InstallHelper::uninstallProduct("Older", false, ""); }), 0) << out;
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(fs::exists(other));
  ASSERT_EQ(catalog.downloads.size(), 1u);
  EXPECT_THAT(catalog.downloads[0], HasSubstr(" 1.0 "));  // the installed version
  EXPECT_THAT(catalog.downloads[0], Not(HasSubstr(" -")));  // the distribution's download
  EXPECT_EQ(tools->calls("zel"), (std::vector<Argv>{{"uninstall", catalog.lastPath, "-force"}}));
}

// A record that cannot be read says nothing about what is installed: the
// command fails and runs nothing.
TEST_F(ByNameTest, UnreadableInstalledRecordIsAnErrorNotNotInstalled) {
  // Replaces one lookup of the catalog with a failing one. handleInstalled then asks for the core
  // component's record, finds none for Tool and keeps the failure.
  InstallHelperPrivate::catalog().installedProduct = [](const std::string&, InstalledState&) { return 1; };
  // Uninstall and refresh share this lookup. If either took the failure for an absent product, it
  // would print that the product is not installed and return 0.
  for (const auto& call : {std::function<int()>([] { return InstallHelper::uninstallProduct("Tool", false, ""); }),
                           std::function<int()>([] { return InstallHelper::refreshProduct("Tool", ""); })}) {
    EXPECT_NE(run(call), 0);
    EXPECT_THAT(out, HasSubstr("[Error] : Error occured while handling installed product\n"));
    EXPECT_THAT(out, Not(HasSubstr("Product is not installed\n")));
  }
  EXPECT_TRUE(tools->calls("zel").empty());
}

// downloadProduct and downloadReleaseNotes fetch without installing, so a downloaded file must
// still exist afterwards and no package tool may have run.
TEST_F(ByNameTest, DownloadOnlyKeepsTheFile) {
  struct Case {
    const char* name;
    std::function<int()> call;
    int status;
    std::vector<std::string> downloads;
    std::string printed;  // "<path>" stands for the download
  };
  // Where the scripted catalog puts release notes: the product id, an underscore and the version.
  // It is 2.0 because nothing is installed here and the latest version is taken.
  const std::string notes = (root / "tmp").string() + "/" + TOOL_ID + "_2.0";
  // Without a version downloadProduct hands an empty one to the catalog, so the recorded line has
  // blanks where installProduct would have filled in 2.0. The unknown name gets its 4 from the
  // component lookup; its empty printed text matches whatever the call wrote.
  const Case cases[] = {
      {"product", [] { return InstallHelper::downloadProduct("Tool", "", "", false); }, 0,
       {"package " + std::string(TOOL_ID) + "   -"}, "[Info] : Downloaded file : <path>\n"},
      {"product_version", [] { return InstallHelper::downloadProduct("Tool", "1.0", "", true); }, 0,
       {"package " + std::string(TOOL_ID) + " 1.0  -"}, "[Info] : Downloaded file : <path>\n"},
      {"component", [] { return InstallHelper::downloadProduct("comp", "", "", false); }, 0, {"component comp  "},
       "[Info] : Downloaded file : <path>\n"},
      {"unknown", [] { return InstallHelper::downloadProduct("nothing", "", "", false); }, 4, {}, ""},
      {"unlisted_version", [] { return InstallHelper::downloadProduct("Tool", "9.9", "", false); }, 1, {},
       "[Error] : Tool Version 9.9 is not available\n"},
      {"release_notes_of_the_latest", [] { return InstallHelper::downloadReleaseNotes("Tool", "", ""); }, 0,
       {"notes " + std::string(TOOL_ID) + " 2.0 "}, "[Info] : Downloaded Release Notes : " + notes + "\n"},
      {"release_notes_no_product", [] { return InstallHelper::downloadReleaseNotes("comp", "", ""); }, 1, {},
       "[Error] : Please enter a valid product name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    catalog.downloads.clear();
    // Stays empty in a case that downloads nothing, and the check for the file below is then
    // skipped.
    catalog.lastPath.clear();
    EXPECT_EQ(run(c.call), c.status) << out;
    EXPECT_EQ(catalog.downloads, c.downloads);
    std::string printed = c.printed;
    // The path is known only after the call, so the placeholder is replaced here; 6 is its length.
    if (const size_t at = printed.find("<path>"); at != std::string::npos) printed.replace(at, 6, catalog.lastPath);
    EXPECT_THAT(out, HasSubstr(printed));
    if (!catalog.lastPath.empty()) {
      EXPECT_TRUE(fs::exists(catalog.lastPath));
    }
    // Compares the number of all recorded calls with those of lsb_release, so a run of another
    // tool makes the two differ.
    EXPECT_EQ(tools->calls().size(), tools->calls("lsb_release").size());  // only the recorder
  }
}

}  // namespace
