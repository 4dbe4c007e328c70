// The install configuration dialogue against a scripted catalog and the
// stand-in tool: version menus, primary components and their install
// locations, the merge with the user's configuration, and the tool's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/constants.h"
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
using ::testing::HasSubstr;
using ::testing::Not;

// A dependency answer of the tool with the given component objects.
std::string dependencies(const std::string& components) {
  // The text is pasted in unchecked, so a row can also pass elements that are not objects.
  return "{\"errorCode\":0,\"Dependencies\":[" + components + "]}";
}
// Success with nothing to ask: the add-on pass then only merges what the dependency pass left.
const char* const NO_ADDONS = "{\"errorCode\":0,\"Addons\":[]}";

class InstallConfigTest : public InstallTesting::ToolTest {
 protected:
  void SetUp() override {
    // The base goes first because root, read just below, names the package.
    ToolTest::SetUp();
    // The configuration files' folder is fixed; a package name of its own
    // keeps the test apart from anything else there.
    packageName = "cfgtest_" + root.filename().string() + ".zel";
    package = (root / packageName).string();
    std::ofstream(package) << "package";

    // "Q" is left out on purpose: a component in neither this set nor the installed table makes
    // the installed query fail, which one row needs.
    catalog.components = {"D1", "D2", "P", "A1"};
    catalog.use();
    // The fake's use() leaves this entry alone, so the fixture fills it from packages. A name
    // without an entry fails with 1, and the dialogue goes on to the next component; a name with
    // an empty list succeeds with no packages, which ends the pass.
    InstallHelperPrivate::catalog().componentPackages = [this](const std::string& name,
                                                               std::list<Tamb::cPackageDetails>& list,
                                                               const std::string& minimum,
                                                               const std::string& maximum) {
      // Logged before the lookup, so failed queries count too. Bounds "1" and "2" give "D1 [1-2]";
      // a component without bounds gives "D1 [-]".
      packageQueries.push_back(name + " [" + minimum + "-" + maximum + "]");
      const auto found = packages.find(name);
      if (found == packages.end()) return 1;
      for (const std::string& version : found->second) {
        Tamb::cPackageDetails details;
        details.version = version;
        list.push_back(details);
      }
      return 0;
    };
  }

  void TearDown() override {
    ToolTest::TearDown();
    // These files lie outside the test's root, so they are removed one by one.
    for (const std::string& file : configFiles()) fs::remove(file);
  }

  // The configuration files written for the test's package, sorted.
  std::vector<std::string> configFiles() const {
    std::vector<std::string> files;
    // With an error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ignored;
    // rfind with position 0 tests for a prefix. The dash after the package name is the one
    // writeConfigFile puts before the random characters.
    for (const auto& entry : fs::directory_iterator(TEMP_FOLDER_PATH, ignored))
      if (entry.path().filename().string().rfind(packageName + "-", 0) == 0) files.push_back(entry.path().string());
    // A directory is listed in no defined order.
    std::sort(files.begin(), files.end());
    return files;
  }

  // installPackage of the test's package file with standard input "y" for the
  // terms and then answers; its output goes to out.
  int install(const std::string& config, const std::string& answers) {
    return run([&] { return InstallHelper::installPackage(package, false, false, false, config, "", false); },
               "y\n" + answers);
  }

  // A file that cannot be opened reads as "", so a comparison with the expected text fails rather
  // than the helper.
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string packageName;
  std::string package;
  std::map<std::string, std::vector<std::string>> packages;  // component -> versions
  std::vector<std::string> packageQueries;
};

// One row is one complete installation: what the tool and the catalog answer, what the user types,
// and what must come out. The printed texts are looked for anywhere in the output, while written
// and packageQueries must match exactly.
struct DialogueCase {
  const char* name;
  std::string dependencies;  // the tool's answer
  std::string input;         // the user's configuration ("" none)
  std::map<std::string, InstalledState> installed;
  std::map<std::string, std::vector<std::string>> packages;
  std::string answers;
  int status;
  std::string written;  // the file the tool gets ("" none: no -config)
  std::vector<std::string> printed;
  std::vector<std::string> packageQueries;
};

// Without bounds and without a Primary member, so the component goes straight to the version
// choice and its query reads "D1 [-]".
const std::string D1_SHOWN = "{\"ComponentName\":\"D1\",\"ShowVersion\":\"True\"}";
const std::string D2_SHOWN = "{\"ComponentName\":\"D2\",\"ShowVersion\":\"True\"}";
// The bounds decide which installations are offered, and whether a single installed version is
// accepted: 2.0 passes, 4.0 fails the installation.
const std::string PRIMARY = "{\"ComponentName\":\"P\",\"ShowVersion\":\"True\",\"Primary\":\"True\","
                            "\"MinVersion\":\"1.0\",\"MaxVersion\":\"3.0\"}";
// No bounds, so that both installations of a row stay in range and the selection menu appears.
const std::string PRIMARY_OPEN = "{\"ComponentName\":\"P\",\"ShowVersion\":\"True\",\"Primary\":\"True\"}";
// What remains when no dependency was chosen: the dependency pass writes no file, and the add-on
// pass adds this member because no add-on was preselected.
const std::string ADDONS_ONLY = "{\"InstallCheckedAddons\":true}";
// Versions appear highest first with all four numbers. A repeated "2.0" takes one line, so the
// range stays 1-2 even for three packages.
const std::string D1_MENU =
    "\nAvailable versions for Component: D1\n    (1) 2.0.0.0\n    (2) 1.0.0.0\n"
    "Select the version to be installed [1-2, Any other value to skip] : ";

const DialogueCase DIALOGUE_CASES[] = {
    {"menu_choice", dependencies(D1_SHOWN), "", {}, {{"D1", {"1.0", "2.0", "2.0"}}}, "2\n", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D1::1.0.0.0\"]}", {D1_MENU}, {"D1 [-]"}},
    {"menu_answer_after_blank_lines", dependencies(D1_SHOWN), "", {}, {{"D1", {"1.0", "2.0"}}}, "\n  \n +1 x\n", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D1::2.0.0.0\"]}", {}, {"D1 [-]"}},
    {"menu_skipped", dependencies(D1_SHOWN), "", {}, {{"D1", {"1.0", "2.0"}}}, "9\n", 0, ADDONS_ONLY, {D1_MENU},
     {"D1 [-]"}},
    {"menu_negative_is_skipped", dependencies(D1_SHOWN), "", {}, {{"D1", {"1.0", "2.0"}}}, "-1\n", 0, ADDONS_ONLY,
     {}, {"D1 [-]"}},
    {"menu_at_end_of_input", dependencies(D1_SHOWN), "", {}, {{"D1", {"1.0", "2.0"}}}, "", 0, ADDONS_ONLY, {},
     {"D1 [-]"}},
    {"single_package_is_taken", dependencies(D1_SHOWN), "", {}, {{"D1", {"3.1"}}}, "", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D1::3.1.0.0\"]}", {}, {"D1 [-]"}},
    {"choices_in_name_order", dependencies(D2_SHOWN + "," + D1_SHOWN), "", {}, {{"D1", {"1"}}, {"D2", {"2"}}}, "", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D1::1.0.0.0\",\"D2::2.0.0.0\"]}", {}, {"D2 [-]", "D1 [-]"}},
    {"no_package_ends_the_pass", dependencies(D1_SHOWN + "," + D2_SHOWN), "", {}, {{"D1", {}}, {"D2", {"2"}}}, "", 0,
     ADDONS_ONLY, {}, {"D1 [-]"}},
    {"failed_package_query_goes_on", dependencies(D1_SHOWN + "," + D2_SHOWN), "", {}, {{"D2", {"2"}}}, "", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D2::2.0.0.0\"]}", {}, {"D1 [-]", "D2 [-]"}},
    {"bare_input_entry_is_asked_and_replaced", dependencies(D1_SHOWN), "{\"Dependencies\":[\"D1\"],\"Y\":\"z\"}", {},
     {{"D1", {"1.0", "2.0"}}}, "1\n", 0,
     "{\"InstallCheckedAddons\":true,\"Y\":\"z\",\"Dependencies\":[\"D1::2.0.0.0\"]}", {D1_MENU}, {"D1 [-]"}},
    {"bounds_reach_the_package_query",
     dependencies("{\"ComponentName\":\"D1\",\"ShowVersion\":\"True\",\"MinVersion\":\"1\",\"MaxVersion\":\"2\"}"), "",
     {}, {{"D1", {"1.5"}}}, "", 0, "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D1::1.5.0.0\"]}", {},
     {"D1 [1-2]"}},
    {"failed_installed_query_still_offers_versions",
     dependencies("{\"ComponentName\":\"Q\",\"ShowVersion\":\"True\"}"), "", {}, {{"Q", {"4"}}}, "", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"Q::4.0.0.0\"]}",
     {"[Error] : Error occured while getting installed component information\n"}, {"Q [-]"}},
    {"primary_installed_without_a_list_gives_the_install_path", dependencies(PRIMARY), "",
     {{"P", InstalledState{true, "2.0", "/p.zel", "/opt/p", {}}}}, {}, "", 0,
     "{\"InstallCheckedAddons\":true,\"CustomInstallPath\":\"/opt/p\",\"NoAppendVersion\":true}",
     {"[Info] : Primary Component: P::2.0 was installed\n"}, {}},
    {"later_ordinary_component_clears_the_install_path",
     dependencies(PRIMARY + ",{\"ComponentName\":\"D2\",\"ShowVersion\":\"True\",\"Primary\":\"False\"}"), "",
     {{"P", InstalledState{true, "2.0", "/p.zel", "/opt/p", {}}}}, {{"D2", {"2"}}}, "", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D2::2.0.0.0\"]}", {}, {"D2 [-]"}},
    {"primary_outside_its_bounds", dependencies(PRIMARY), "",
     {{"P", InstalledState{true, "4.0", "/p.zel", "/opt/p", {}}}}, {}, "", 1, "",
     {"[Error] : Please install a version of P within [1.0-3.0]\n", "[Error] : Installation failed\n"}, {}},
    {"primary_installed_once_in_range", dependencies(PRIMARY), "",
     {{"P", InstalledState{true, "2.0", "", "", {{"2.0", "/p2.zel", "/opt/p2", ""}, {"5.0", "", "/opt/p5", ""}}}}},
     {}, "", 0, "{\"InstallCheckedAddons\":true,\"CustomInstallPath\":\"/opt/p2\",\"NoAppendVersion\":true}",
     {"[Info] : Primary Component: P::2.0 was installed\n"}, {}},
    {"primary_choice_among_installations", dependencies(PRIMARY_OPEN), "",
     {{"P", InstalledState{true, "2.0.0.0", "", "",
                           {{"1.0.0.0", "", "/opt/a", ""}, {"2.0.0.0", "", "/opt/b", ""}}}}},
     {}, "2\n", 0, "{\"InstallCheckedAddons\":true,\"CustomInstallPath\":\"/opt/a\",\"NoAppendVersion\":true}",
     {"[Info] : Primary Component: P : Multiple versions were installed\n    (1) 2.0.0.0 : /opt/b\n    (2) 1.0.0.0 : "
      "/opt/a\nSelect the version of Primary Component to be installed [1-2] : "},
     {}},
    {"primary_choice_keeps_the_given_install_path", dependencies(PRIMARY_OPEN), "{\"CustomInstallPath\":\"/given\"}",
     {{"P", InstalledState{true, "2.0.0.0", "", "",
                           {{"1.0.0.0", "", "/opt/a", ""}, {"2.0.0.0", "", "/opt/b", ""}}}}},
     {}, "1\n", 0, "{\"InstallCheckedAddons\":true,\"CustomInstallPath\":\"/given\",\"NoAppendVersion\":true}", {},
     {}},
    {"primary_choice_cannot_be_skipped", dependencies(PRIMARY_OPEN), "",
     {{"P", InstalledState{true, "2.0.0.0", "", "",
                           {{"1.0.0.0", "", "/opt/a", ""}, {"2.0.0.0", "", "/opt/b", ""}}}}},
     {}, "x\n", 1, "", {"[Error] : Installation failed\n"}, {}},
    {"check_only_primary_is_not_offered",
     dependencies("{\"ComponentName\":\"P\",\"ShowVersion\":\"True\",\"Primary\":\"True\","
                  "\"InstallOption\":\"CheckOnly\"}"),
     "", {}, {{"P", {"1", "2"}}}, "", 0, ADDONS_ONLY, {}, {}},
    {"uninstalled_primary_is_offered", dependencies(PRIMARY), "", {}, {{"P", {"1.5"}}}, "", 0,
     "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"P::1.5.0.0\"]}", {}, {"P [1.0-3.0]"}},
    {"elements_of_the_wrong_type_are_skipped",
     dependencies("7,\"D2\"," + D1_SHOWN + ",{\"ComponentName\":\"D2\",\"ShowVersion\":true}"), "", {},
     {{"D1", {"1"}}, {"D2", {"2"}}}, "", 0, "{\"InstallCheckedAddons\":true,\"Dependencies\":[\"D1::1.0.0.0\"]}", {},
     {"D1 [-]"}},
    {"flags_are_compared_exactly", dependencies("{\"ComponentName\":\"D1\",\"ShowVersion\":\"true\"}"), "", {},
     {{"D1", {"1"}}}, "", 0, ADDONS_ONLY, {}, {}},
};

// Checks the whole road for each row: the tool is asked for dependencies, then for add-ons, and
// then installs with the merged file.
TEST_F(InstallConfigTest, DialogueRows) {
  // A file of this run's own under /tmp: "<package name>-XXXXXX-installConfig.json".
  const std::regex ownName(std::regex_replace(std::string(TEMP_FOLDER_PATH) + packageName, std::regex("[.]"), "\\.") +
                           "-[A-Za-z0-9]{6}-installConfig\\.json");
  // The rows share one fixture, so the state a row leaves behind is cleared or overwritten before
  // the next one runs.
  for (const DialogueCase& c : DIALOGUE_CASES) {
    SCOPED_TRACE(c.name);
    // A successful row leaves its file for the tool; left here it would break the count of one
    // below.
    for (const std::string& file : configFiles()) fs::remove(file);
    tools->clearRules();
    tools->clearCalls();
    // The add-on answer is the same for every row, so differences in the result come from the
    // dependency dialogue.
    tools->on("zel", {"GetDependencies"}, 0, c.dependencies).on("zel", {"getAddons"}, 0, NO_ADDONS);
    catalog.installed = c.installed;
    packages = c.packages;
    packageQueries.clear();
    std::string input;
    // Without text no file is made and the path stays empty, which readInputConfig takes as no
    // configuration.
    if (!c.input.empty()) {
      input = (root / "input.json").string();
      std::ofstream(input) << c.input;
    }

    EXPECT_EQ(install(input, c.answers), c.status) << out;
    const auto calls = tools->calls("zel");
    // An ASSERT, since calls[0] is read next; a failure here ends the test, and the later rows do
    // not run.
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"GetDependencies", package}));
    // Only the file the tool gets stays; an earlier pass's file is gone.
    const std::vector<std::string> files = configFiles();
    if (c.status == 0) {
      // The two queries and the installation, and no further call of the tool.
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_EQ(calls[1], (std::vector<std::string>{"getAddons", package}));
      std::vector<std::string> last = {"install", package};
      if (!c.written.empty()) {
        // When a dependency was chosen both passes wrote a file under a name of its own, so a
        // count of one also proves that the first was removed.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(std::regex_match(files[0], ownName)) << files[0];
        last.insert(last.end(), {"-config", files[0]});
        EXPECT_EQ(contents(files[0]), c.written);
      } else if (!input.empty()) {
        // With nothing written, the user's own file is what the tool should receive.
        last.insert(last.end(), {"-config", input});
      }
      EXPECT_EQ(calls[2], last);
    } else {
      // getInstallConfig returns the failed status of the dialogue, so the road ends after the
      // first query.
      EXPECT_EQ(calls.size(), 1u);  // neither the add-on pass nor the install ran
    }
    // Covers the failing rows too: a pass that fails in the dialogue has not written its file yet.
    if (c.written.empty()) {
      EXPECT_EQ(files, std::vector<std::string>{});
    }
    for (const std::string& text : c.printed) EXPECT_THAT(out, HasSubstr(text));
    // Compared whole and in order, so an extra query fails as well, for example one for a primary
    // component that is already installed.
    EXPECT_EQ(packageQueries, c.packageQueries);
    EXPECT_TRUE(fs::exists(package));  // a file the user named is never deleted
  }
}

// A configuration that cannot be read, the user's or the one the dependency
// pass wrote, fails the installation: it is never dropped silently.
TEST_F(InstallConfigTest, ReadErrorOfAConfigurationFailsTheInstallation) {
  const std::string input = (root / "input.json").string();
  // D1 comes with a version, so it is not asked about and needs no packages entry. The entry still
  // goes into the file the dependency pass writes, which gives the second round its intermediate
  // file.
  std::ofstream(input) << "{\"Dependencies\":[\"D1::1.0\"]}";
  tools->on("zel", {"GetDependencies"}, 0, dependencies(D1_SHOWN)).on("zel", {"getAddons"}, 0, NO_ADDONS);
  // The first round fails on the user's file, before the tool is asked for dependencies. The
  // second fails when the add-on pass reads the intermediate file; its name has random characters,
  // so it is matched by its suffix.
  for (const std::string& failing : {input, std::string("-installConfig.json")}) {
    SCOPED_TRACE(failing);
    tools->clearCalls();
    // Returns EIO for reads of the chosen file and 0 for other calls. The hook refers to the
    // loop's variable, so it must not outlive the round.
    Utils::StateFilePrivate::setFaultHookForTesting([&](const char* call, const std::string& path) {
      return std::string(call) == "read" && path.find(failing) != std::string::npos ? EIO : 0;
    });
    // The status is kept so that the hook is gone before anything is checked; the checks read
    // files and must not meet the fault.
    const int status = install(input, "");
    Utils::StateFilePrivate::setFaultHookForTesting({});
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("[Error] : Cannot read install configuration "));
    EXPECT_THAT(out, HasSubstr("[Error] : Installation failed\n"));
    // The rounds differ in how many queries ran, so the check is just that no installation did.
    for (const auto& call : tools->calls("zel")) EXPECT_NE(call.at(0), "install");
    EXPECT_EQ(configFiles(), std::vector<std::string>{});  // the intermediate file went too
  }
}

// Calls the parser directly, without catalog or tool. Parsing is lenient about elements and fields
// but strict about the code, because the caller takes 0 as success.
TEST(ComponentsInfoTest, AnswersAreReadMemberByMember) {
  struct Case {
    const char* answer;
    int errorCode;  // after starting at -1
    std::vector<std::string> names;
    std::string firstMinVersion;
  };
  // Repeated arrays add up, while the last of repeated codes wins. An object whose name is missing
  // or not a string still counts, under the name "". The code 4294967296 is 2 to the power 32 and
  // would be 0 if cut to 32 bits, so it has to become 1. A code given as "0", 0.0 or true is not
  // an integer and leaves the -1.
  const Case cases[] = {
      {"{\"errorCode\":0,\"Dependencies\":[{\"ComponentName\":\"A\",\"MinVersion\":\"1\",\"X\":\"y\"},{}]}", 0,
       {"A", ""}, "1"},
      {"{\"Dependencies\":[{\"ComponentName\":\"A\"}],\"errorCode\":3}", 3, {"A"}, ""},
      {"{\"errorCode\":0,\"Dependencies\":[{\"ComponentName\":\"A\"}],\"Dependencies\":[{\"ComponentName\":\"B\"}]}", 0,
       {"A", "B"}, ""},
      {"{\"errorCode\":0,\"Addons\":[{\"ComponentName\":\"A\"}]}", 0, {}, ""},
      {"{\"errorCode\":0,\"Dependencies\":{\"ComponentName\":\"A\"}}", 0, {}, ""},
      {"{\"errorCode\":0,\"Dependencies\":[1,\"A\",null,[{}],{\"ComponentName\":7,\"MinVersion\":\"2\"}]}", 0, {""},
       "2"},
      {"{\"errorCode\":\"0\"}", -1, {}, ""},
      {"{\"errorCode\":0.0}", -1, {}, ""},
      {"{\"errorCode\":true}", -1, {}, ""},
      {"{\"errorCode\":4294967296}", 1, {}, ""},
      {"{\"errorCode\":0,\"errorCode\":2}", 2, {}, ""},
      {"[{\"errorCode\":0}]", -1, {}, ""},
      {"\"errorCode\"", -1, {}, ""},
      {"garbage", -1, {}, ""},
      {"", -1, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<ComponentInfo> components;
    // The same start value as in getInstallConfig; it survives when the answer holds no integer
    // code.
    int errorCode = -1;
    // The key is fixed, so the array under "Addons" in one of the cases must be passed over.
    InstallHelper::parseComponentsInfo(c.answer, "Dependencies", components, errorCode);
    EXPECT_EQ(errorCode, c.errorCode);
    std::vector<std::string> names;
    for (const ComponentInfo& component : components) names.push_back(component.ComponentName);
    EXPECT_EQ(names, c.names);
    // Several cases give no component, and there is no first element to look at then.
    if (!components.empty()) {
      EXPECT_EQ(components[0].MinVersion, c.firstMinVersion);
    }
  }
}

// The field values differ from one another, so a value stored in the wrong member would show.
// Primary has to be "True" in the first object, since the second half of the test needs two
// primary components.
TEST(ComponentsInfoTest, EveryFieldIsFilledAndTheLastPrimaryWins) {
  std::vector<ComponentInfo> components;
  int errorCode = -1;
  InstallHelper::parseComponentsInfo(
      "{\"errorCode\":0,\"Addons\":[{\"ComponentName\":\"a\",\"MinVersion\":\"b\",\"MaxVersion\":\"c\","
      "\"InstallOption\":\"d\",\"AskUser\":\"e\",\"ShowVersion\":\"f\",\"Primary\":\"True\",\"EmbedFileName\":\"h\"},"
      "{\"ComponentName\":\"x\",\"Primary\":\"False\"},{\"ComponentName\":\"y\",\"Primary\":\"True\"}]}",
      "Addons", components, errorCode);
  // Stops the test before the elements are accessed by index.
  ASSERT_EQ(components.size(), 3u);
  const ComponentInfo& first = components[0];
  EXPECT_EQ(std::vector<std::string>({first.ComponentName, first.MinVersion, first.MaxVersion, first.InstallOption,
                                      first.AskUser, first.ShowVersion, first.Primary, first.EmbedFileName}),
            std::vector<std::string>({"a", "b", "c", "d", "e", "f", "True", "h"}));

  ComponentInfo primary;
  // Both "a" and "y" are primary; the search does not stop at the first match, so the later one
  // replaces it.
  EXPECT_EQ(InstallHelper::getPrimaryComponent(components, primary), 0);
  EXPECT_EQ(primary.ComponentName, "y");
  ComponentInfo none;
  // The component at index 1 is "x" with Primary "False": the status is 1 and the output argument
  // stays as it was.
  EXPECT_EQ(InstallHelper::getPrimaryComponent({components[1]}, none), 1);
  EXPECT_EQ(none.ComponentName, "");
}

}  // namespace
