// The install configuration dialogue of a package file: the installer tool's
// dependency and add-on answers, the configuration the user gave, and the
// file the tool receives. The tools are stand-ins that record their argument
// vectors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_e2e_fixture.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using Testing::ToolStandin;
using ::testing::HasSubstr;
using Argv = std::vector<std::string>;

const std::string T = ToolStandin::ZEL;
const char* const PACKAGE = "/tmp/p/a.zel";
const char* const INPUT = "/tmp/p/c.json";
const char* const CONFIG_FILE = "/tmp//a.zel-installConfig.json";
const char* const NO_DEPENDENCIES = "{\"errorCode\":0,\"Dependencies\":[]}";
const char* const NO_ADDONS = "[Info] : {\"errorCode\":0,\"Addons\":[]}";
const char* const DEPENDENCIES_FAILED = "[Error] : Failed to get Dependencies Components from package\n";
const char* const INSTALL_FAILED = "[Error] : Installation failed\n";
const Argv GET_DEPENDENCIES = {T, "GetDependencies", PACKAGE};
const Argv GET_ADDONS = {T, "getAddons", PACKAGE};

struct DialogueCase {
  const char* name;
  Argv args;
  std::string dependencies;  // the tool's answers
  std::string addons;
  std::string input;  // the --config file's text ("" none)
  int status;
  std::vector<Argv> calls;
  std::string written;  // the configuration file afterwards ("" none)
  std::vector<std::string> printed;
  std::string logged;
};

const DialogueCase DIALOGUE_CASES[] = {
    {"nothing_declared",
     {"--install", PACKAGE},
     NO_DEPENDENCIES,
     NO_ADDONS,
     "",
     0,
     {GET_DEPENDENCIES, GET_ADDONS, {T, "install", PACKAGE, "-config", CONFIG_FILE}},
     "{\"InstallCheckedAddons\":true}",
     {},
     ""},
    {"refresh_of_a_file",
     {"--refresh", PACKAGE},
     NO_DEPENDENCIES,
     NO_ADDONS,
     "",
     0,
     {GET_DEPENDENCIES, GET_ADDONS, {T, "install", PACKAGE, "-config", CONFIG_FILE, "-force"}},
     "{\"InstallCheckedAddons\":true}",
     {},
     ""},
    {"preselected_version_is_not_asked",
     {"--install", PACKAGE, "--config", INPUT},
     "noise {\"errorCode\":0,\"Dependencies\":[{\"ComponentName\":\"D1\",\"ShowVersion\":\"True\"}]}",
     NO_ADDONS,
     "{\"X\":1,\n\"Dependencies\":[\"D1::1.5\"]}",
     0,
     {GET_DEPENDENCIES, GET_ADDONS, {T, "install", PACKAGE, "-config", CONFIG_FILE}},
     "{\"InstallCheckedAddons\":true,\"X\":1,\"Dependencies\":[\"D1::1.5\"]}",
     {},
     ""},
    {"hidden_component_kept_from_the_input",
     {"--install", PACKAGE, "--config", INPUT},
     "{\"errorCode\":0,\"Dependencies\":[{\"ComponentName\":\"D1\",\"ShowVersion\":\"False\"}]}",
     "{\"errorCode\":0,\"Addons\":[{\"ComponentName\":\"A1\",\"ShowVersion\":\"False\"}]}",
     "{\"CustomInstallPath\":\"/opt/x\",\"Dependencies\":[\"D1\",\"D1::9\",7],\"Addons\":[\"A1::2\"]}",
     0,
     {GET_DEPENDENCIES, GET_ADDONS, {T, "install", PACKAGE, "-config", CONFIG_FILE}},
     // the add-on pass puts its own entries last
     "{\"Dependencies\":[\"D1\"],\"CustomInstallPath\":\"/opt/x\",\"NoAppendVersion\":true,\"Addons\":[\"A1::2\"]}",
     {},
     ""},
    {"input_that_is_no_object",
     {"--install", PACKAGE, "--config", INPUT},
     NO_DEPENDENCIES,
     NO_ADDONS,
     "[\"Dependencies\"]",
     0,
     {GET_DEPENDENCIES, GET_ADDONS, {T, "install", PACKAGE, "-config", CONFIG_FILE}},
     "{\"InstallCheckedAddons\":true}",
     {},
     "Failed parsing JSON: [\"Dependencies\"]"},
    {"answer_that_is_no_json",
     {"--install", PACKAGE},
     "garbage",
     NO_ADDONS,
     "",
     1,
     {GET_DEPENDENCIES},
     "",
     {DEPENDENCIES_FAILED, INSTALL_FAILED},
     "Failed parsing JSON: garbage"},
    {"error_code_that_is_text",
     {"--install", PACKAGE},
     "{\"errorCode\":\"0\"}",
     NO_ADDONS,
     "",
     1,
     {GET_DEPENDENCIES},
     "",
     {DEPENDENCIES_FAILED, INSTALL_FAILED},
     ""},
    {"answer_that_is_no_object",
     {"--install", PACKAGE},
     "[Info] : [1]",
     NO_ADDONS,
     "",
     1,
     {GET_DEPENDENCIES},
     "",
     {DEPENDENCIES_FAILED},
     ""},
    {"silent_tool",
     {"--install", PACKAGE},
     "",
     NO_ADDONS,
     "",
     1,
     {GET_DEPENDENCIES},
     "",
     {DEPENDENCIES_FAILED, INSTALL_FAILED},
     ""},
    {"tool_error_code",
     {"--install", PACKAGE},
     NO_DEPENDENCIES,
     "{\"errorCode\":7,\"Addons\":[]}",
     "",
     1,
     {GET_DEPENDENCIES, GET_ADDONS},
     "",
     {"[Error] : Failed to get Addons Components from package\n", INSTALL_FAILED},
     ""},
    {"configuration_folder_skips_the_dialogue",
     {"--install", PACKAGE, "--config", "/tmp/p"},
     "garbage",
     "garbage",
     "",
     0,
     {{T, "install", PACKAGE, "-config", "/tmp/p"}},
     "",
     {},
     ""},
    {"silent_skips_the_dialogue",
     {"--install", PACKAGE, "--silent"},
     "garbage",
     "garbage",
     "",
     0,
     {{T, "install", PACKAGE, "-Silent"}},
     "",
     {},
     ""},
};

void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class InstallConfigTest : public Testing::CliSandboxTest, public ::testing::WithParamInterface<DialogueCase> {
 protected:
  ToolStandin tools{box};
};

TEST_P(InstallConfigTest, Runs) {
  const DialogueCase& c = GetParam();
  box.writeFile(PACKAGE, "package");
  if (!c.input.empty()) box.writeFile(INPUT, c.input);
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, c.dependencies).on("zel", {"getAddons"}, 0, c.addons);

  const auto r = run(c.args, "y\n");
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(tools.calls(), c.calls);
  EXPECT_EQ(box.exists(CONFIG_FILE), !c.written.empty());
  if (!c.written.empty()) {
    EXPECT_EQ(box.readFile(CONFIG_FILE), c.written);
  }
  for (const std::string& text : c.printed) EXPECT_THAT(r.out, HasSubstr(text));
  EXPECT_THAT(logText(), HasSubstr(c.logged));
  EXPECT_TRUE(box.exists(PACKAGE));  // a file the user named is never deleted
}

INSTANTIATE_TEST_SUITE_P(Dialogue, InstallConfigTest, ::testing::ValuesIn(DIALOGUE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfigFileTest : public Testing::CliSandboxTest {
 protected:
  ToolStandin tools{box};
};

TEST_F(ConfigFileTest, ALinkAtTheConfigurationPathIsReplacedNotFollowed) {
  box.writeFile(PACKAGE, "package");
  box.writeFile("/tmp/p/target", "kept");
  fs::create_symlink("/tmp/p/target", box.hostPath(CONFIG_FILE));
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, NO_DEPENDENCIES).on("zel", {"getAddons"}, 0, NO_ADDONS);

  const auto r = run({"--install", PACKAGE}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::is_symlink(box.hostPath(CONFIG_FILE)));
  EXPECT_EQ(box.readFile(CONFIG_FILE), "{\"InstallCheckedAddons\":true}");
  EXPECT_EQ(box.readFile("/tmp/p/target"), "kept");
}

TEST_F(ConfigFileTest, AFailedWriteFailsTheInstallation) {
  box.writeFile(PACKAGE, "package");
  fs::create_directories(box.hostPath(CONFIG_FILE) / "occupied");
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, NO_DEPENDENCIES).on("zel", {"getAddons"}, 0, NO_ADDONS);

  const auto r = run({"--install", PACKAGE}, "y\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(std::string("[Error] : Failed to write install configuration ") + CONFIG_FILE + "\n"));
  EXPECT_THAT(r.out, HasSubstr(INSTALL_FAILED));
  EXPECT_EQ(tools.calls(), (std::vector<Argv>{GET_DEPENDENCIES, GET_ADDONS}));
}

}  // namespace
