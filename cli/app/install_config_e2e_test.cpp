// The install configuration dialogue of a package file: the installer tool's
// dependency and add-on answers, the configuration the user gave, and the
// file the tool receives. The tools are stand-ins that record their argument
// vectors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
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
// Stands for the configuration file the run wrote: a name of its own,
// "/tmp/a.zel-XXXXXX-installConfig.json".
const char* const CONFIG_FILE = "<config>";
const char* const NO_DEPENDENCIES = "{\"errorCode\":0,\"Dependencies\":[]}";
const char* const NO_ADDONS = "[Info] : {\"errorCode\":0,\"Addons\":[]}";
const char* const DEPENDENCIES_FAILED = "[Error] : Failed to get Dependencies Components from package\n";
const char* const INSTALL_FAILED = "[Error] : Installation failed\n";
const Argv GET_DEPENDENCIES = {T, "GetDependencies", PACKAGE};
const Argv GET_ADDONS = {T, "getAddons", PACKAGE};

// The configuration files of a.zel under /tmp.
std::vector<std::string> configFiles(const Testing::Sandbox& box, const std::string& package = "a.zel") {
  std::vector<std::string> files;
  for (const std::string& file : box.listFiles("/tmp")) {
    const std::string name = fs::path(file).filename().string();
    if (fs::path(file).parent_path() == "/tmp" && name.rfind(package + "-", 0) == 0 &&
        name.size() == package.size() + 26 && name.compare(name.size() - 19, 19, "-installConfig.json") == 0)
      files.push_back(file);
  }
  return files;
}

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
  // Only the file the tool got stays; an earlier pass's file is gone.
  const std::vector<std::string> written = configFiles(box);
  ASSERT_EQ(written.size(), c.written.empty() ? 0u : 1u);
  std::vector<Argv> calls = c.calls;
  for (Argv& call : calls)
    for (std::string& arg : call)
      if (arg == CONFIG_FILE) arg = written.at(0);
  EXPECT_EQ(tools.calls(), calls);
  if (!c.written.empty()) {
    EXPECT_EQ(box.readFile(written[0]), c.written);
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

// Twelve installs of packages of one file name at once: each run writes a
// file of its own, each tool call gets its own run's configuration, and a
// link planted at a fixed name is never written through.
TEST_F(ConfigFileTest, ParallelInstallsEachGetTheirOwnConfiguration) {
  constexpr int RUNS = 12;
  box.writeFile("/tmp/p/target", "kept");
  fs::create_symlink("/tmp/p/target", box.hostPath("/tmp//a.zel-installConfig.json"));
  std::string script;
  for (int i = 0; i < RUNS; ++i) {
    const std::string folder = "/tmp/p" + std::to_string(i);
    box.writeFile(folder + "/a.zel", "package");
    box.writeFile(folder + "/c.json", "{\"Run\":" + std::to_string(i) + "}");
    script += "(echo y | " + std::string(VORPAK_CLI) + " --install " + folder + "/a.zel --config " + folder +
              "/c.json >/dev/null 2>&1; echo " + std::to_string(i) + " $? >>/tmp/statuses) &\n";
  }
  script += "wait\n";
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, NO_DEPENDENCIES).on("zel", {"getAddons"}, 0, NO_ADDONS);

  const auto r = box.run({"sh", "-c", script});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> statuses;
  for (int i = 0; i < RUNS; ++i) statuses.push_back(std::to_string(i) + " 0");
  std::istringstream lines(box.readFile("/tmp/statuses"));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(statuses));

  int installs = 0;
  std::set<std::string> configs;
  for (const Argv& call : tools.calls("zel")) {
    if (call.at(0) != "install") continue;
    ++installs;
    ASSERT_EQ(call.size(), 4u);
    const std::string run = fs::path(call[1]).parent_path().filename().string().substr(1);
    EXPECT_EQ(box.readFile(call[3]), "{\"InstallCheckedAddons\":true,\"Run\":" + run + "}") << call[3];
    configs.insert(call[3]);
  }
  EXPECT_EQ(installs, RUNS);
  EXPECT_EQ(configs.size(), static_cast<size_t>(RUNS));
  EXPECT_EQ(configFiles(box).size(), static_cast<size_t>(RUNS));
  EXPECT_EQ(box.readFile("/tmp/p/target"), "kept");
}

// Another user's lock on the shared folder holds nothing up: the
// configuration file is written without locking /tmp.
TEST_F(ConfigFileTest, ALockOnTmpDoesNotHoldTheDialogueUp) {
  box.writeFile(PACKAGE, "package");
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, NO_DEPENDENCIES).on("zel", {"getAddons"}, 0, NO_ADDONS);
  // flock holds /tmp (its descriptor closed for the command) while the
  // installation runs.
  const auto r = box.run({"flock", "-o", "/tmp", "sh", "-c", "echo y | \"$0\" --install " + std::string(PACKAGE),
                          VORPAK_CLI},
                         "", 60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(configFiles(box).size(), 1u);
}

// A --config that is no regular file of sensible size is refused before it
// is read: nothing hangs on a FIFO or reads a device or a huge file whole.
TEST_F(ConfigFileTest, ConfigurationThatCannotBeReadFailsTheInstallation) {
  box.writeFile(PACKAGE, "package");
  ASSERT_EQ(::mkfifo(box.hostPath("/tmp/p/fifo").c_str(), 0644), 0);
  box.writeFile("/tmp/p/huge.json", "");
  fs::resize_file(box.hostPath("/tmp/p/huge.json"), 300u << 20);  // sparse: one line of 300 MiB
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, NO_DEPENDENCIES).on("zel", {"getAddons"}, 0, NO_ADDONS);
  // A FIFO or device is no file to hand the installer tool either: the
  // command line refuses it before anything else, on standard error.
  for (const char* config : {"/tmp/p/fifo", "/dev/zero", "/tmp/p/huge.json"}) {
    SCOPED_TRACE(config);
    tools.clearCalls();
    const auto r = run({"--install", PACKAGE, "--config", config}, "y\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    if (std::string(config) == "/tmp/p/huge.json") {
      EXPECT_THAT(r.out, HasSubstr(std::string("[Error] : Cannot read install configuration ") + config));
      EXPECT_THAT(r.out, HasSubstr(INSTALL_FAILED));
    } else {
      EXPECT_THAT(r.err, HasSubstr(std::string("The path ") + config + " of --config is not handed to the installer "
                                   "tool: refusing " + config + ": it is not a regular file"));
    }
    EXPECT_EQ(tools.calls(), std::vector<Argv>{});
    EXPECT_EQ(configFiles(box), std::vector<std::string>{});
  }
}

TEST_F(ConfigFileTest, AFailedWriteFailsTheInstallation) {
  box.writeFile(PACKAGE, "package");
  tools.placeTool(ToolStandin::ZEL);
  tools.on("zel", {"GetDependencies"}, 0, NO_DEPENDENCIES).on("zel", {"getAddons"}, 0, NO_ADDONS);

  // The configuration file's only fchmod fails.
  const auto r = box.run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fchmod", "-e",
                          "inject=fchmod:error=EIO", VORPAK_CLI, "--install", PACKAGE},
                         "y\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[Error] : Failed to write install configuration under /tmp/: "));
  EXPECT_THAT(r.out, HasSubstr(INSTALL_FAILED));
  EXPECT_EQ(tools.calls(), (std::vector<Argv>{GET_DEPENDENCIES, GET_ADDONS}));
  EXPECT_EQ(configFiles(box), std::vector<std::string>{});
}

}  // namespace
