// Package files named on the command line: install, extract, refresh and
// uninstall through the installer tool and the native package tools, and
// the stop of the desktop application after --logout --nogui. The tools are
// stand-ins that record their argument vectors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli_e2e_fixture.h"
#include "testing/tool_standin.h"

namespace {

using Testing::ToolStandin;
using ::testing::HasSubstr;
using ::testing::Not;
using Argv = std::vector<std::string>;

// Runs plants a file at this path before each command line. The file name a.zel also fixes the
// offsets 17 and 36 used there to recognise the configuration file, so a longer name needs new
// numbers.
const char* const ZEL_FILE = "/tmp/p/a.zel";
const char* const DEB_FILE = "/tmp/p/b.deb";
// Compared as a substring of standard output, so the text and its closing line break must match
// the program letter for letter.
const char* const NO_TOOL =
    "[Error] : Required binary zeltool not present for installation. Please install Tarvelin Package Manager "
    "again\n";
// Besides being looked for in the output, this text is searched from both ends in Runs to show
// that it is printed once.
const char* const PROMPT = "Accept and continue with installation [y/n] : ";

struct Rule {
  std::string program;
  Argv args;
  int status;
  std::string out;
};

// Says which installer tools Runs puts in place. ZelV3 places both zel and zelv3, because a
// preference can be shown only when there is a choice.
enum class Tools { None, Zel, ZelV3 };

// The configuration questions of a package that declares nothing.
const std::vector<Rule> NO_COMPONENTS = {
    {"zel", {"GetDependencies"}, 0, "{\"errorCode\":0,\"Dependencies\":[]}"},
    {"zel", {"getAddons"}, 0, "[Info] : {\"errorCode\":0,\"Addons\":[]}"}};
// Stands for the configuration file of the run's own under /tmp.
const char* const CONFIG_FILE = "<config>";

// One command line with its scripted tools and its expected results. The rows fill the members by
// position, so a new member belongs at the end with a default, as tools has, or each row must
// change.
struct FileCase {
  const char* name;
  Argv args;
  std::string input;
  std::vector<Rule> rules;
  // The exit status of the command line itself, not that of the tool: the tool's 211 in
  // already_installed_is_success becomes 0 here, while its 3 in bad_file_keeps_the_named_file
  // becomes 1.
  int status;
  // Compared whole and in order, so an empty list demands that the installer tool was not called
  // at all. The terms_declined row relies on this: the refusal must come before any question to
  // the tool.
  std::vector<Argv> zelCalls;  // arguments after the program
  std::vector<Argv> sudoCalls;
  // Looked for in standard output alone; text on standard error does not satisfy a row.
  std::vector<std::string> printed;  // lines the output must hold
  Tools tools = Tools::Zel;
};

// The expected calls fix the order the tool receives, not the order typed: every_flag_in_order
// types --silent and --force first, yet the call has -config, -userargs, -Silent, -force. Rows
// with a failing tool also fix how its code is named: 3 gives BadFile, 38 has no name and gives
// UnknownError, 51 gives UninstallationError.
const FileCase FILE_CASES[] = {
    {"no_installer_tool", {"--install", ZEL_FILE}, "y\n", {}, 1, {}, {}, {NO_TOOL}, Tools::None},
    {"every_flag_in_order",
     {"--install", ZEL_FILE, "--silent", "--force", "--config", "/tmp/p/c.json", "--userargs", "x y"},
     "",
     {},
     0,
     {{"install", ZEL_FILE, "-config", "/tmp/p/c.json", "-userargs", "x y", "-Silent", "-force"}},
     {},
     {}},
    {"short_user_arguments",
     {"--install", ZEL_FILE, "--silent", "-u", "x y"}, "", {}, 0, {{"install", ZEL_FILE, "-userargs", "x y", "-Silent"}},
     {}, {}},
    {"joined_user_arguments",
     {"--install", ZEL_FILE, "--silent", "--userargs=x y"}, "", {}, 0,
     {{"install", ZEL_FILE, "-userargs", "x y", "-Silent"}}, {}, {}},
    {"windows_installer_goes_to_the_tool",
     {"--install", "/tmp/p/c.exe", "--silent"}, "", {}, 0, {{"install", "/tmp/p/c.exe", "-Silent"}}, {}, {}},
    // Extensions compare case-sensitively: no package file, so a name that
    // needs a login.
    {"upper_case_extension_is_a_name",
     {"--install", "/tmp/p/c.DEB", "--silent"}, "", {}, 1, {}, {}, {}},
    {"path_is_the_configuration_fallback",
     {"--install", ZEL_FILE, "--silent", "--path", "/tmp/p/d"},
     "",
     {},
     0,
     {{"install", ZEL_FILE, "-config", "/tmp/p/d", "-Silent"}},
     {},
     {}},
    {"already_installed_is_success",
     {"--install", ZEL_FILE, "--silent"}, "", {{"zel", {"install"}, 211, ""}}, 0, {{"install", ZEL_FILE, "-Silent"}}, {}, {}},
    {"bad_file_keeps_the_named_file",
     {"--install", ZEL_FILE, "--silent"},
     "",
     {{"zel", {"install"}, 3, ""}},
     1,
     {{"install", ZEL_FILE, "-Silent"}},
     {},
     {"[Error] : Installation failed with BadFile\n"}},
    {"code_without_a_name",
     {"--install", ZEL_FILE, "--silent"},
     "",
     {{"zel", {"install"}, 38, ""}},
     1,
     {{"install", ZEL_FILE, "-Silent"}},
     {},
     {"[Error] : Installation failed with UnknownError\n"}},
    {"relative_path_made_absolute",
     {"--install", "tmp/p/a.zel", "--silent"}, "", {}, 0, {{"install", ZEL_FILE, "-Silent"}}, {}, {}},
    {"version_3_tool_preferred",
     {"--install", ZEL_FILE, "--silent"}, "", {}, 0, {{"install", ZEL_FILE, "-Silent"}}, {}, {}, Tools::ZelV3},
    {"terms_accepted_after_other_answers",
     {"--install", ZEL_FILE},
     "maybe\n\n  Yes\n",
     NO_COMPONENTS,
     0,
     {{"GetDependencies", ZEL_FILE}, {"getAddons", ZEL_FILE}, {"install", ZEL_FILE, "-config", CONFIG_FILE}},
     {},
     {PROMPT}},
    {"terms_declined", {"--install", ZEL_FILE}, "q\n", {}, 1, {}, {}, {"[Error] : Error installing product\n"}},
    {"terms_at_end_of_input", {"--install", ZEL_FILE}, "", {}, 1, {}, {}, {"[Error] : Error installing product\n"}},
    {"extract_verb", {"--extract", ZEL_FILE, "--silent"}, "", {}, 0, {{"extract", ZEL_FILE, "-Silent"}}, {}, {}},
    {"debian_package",
     {"--install", DEB_FILE},
     "y\n",
     {},
     0,
     {},
     {{"apt", "install", DEB_FILE, "-y"}},
     {"[Info] : Installation of Package /tmp/p/b.deb was successful.\n"}},
    {"debian_package_forced",
     {"--install", DEB_FILE, "--force"},
     "y\n",
     {},
     0,
     {},
     {{"apt", "install", DEB_FILE, "-y", "--allow-downgrades", "--reinstall"}},
     {}},
    {"debian_package_refused",
     {"--install", DEB_FILE},
     "y\n",
     {{"sudo", {"apt"}, 100, ""}},
     1,
     {},
     {{"apt", "install", DEB_FILE, "-y"}},
     {"[Error] : Failed to install Package /tmp/p/b.deb\n"}},
    {"uninstall_file",
     {"--uninstall", ZEL_FILE},
     "",
     {},
     0,
     {{"uninstall", ZEL_FILE, "-force"}},
     {},
     {"[Info] : Uninstalling ....\n"}},
    {"uninstall_file_refused",
     {"--uninstall", ZEL_FILE},
     "",
     {{"zel", {"uninstall"}, 51, ""}},
     1,
     {{"uninstall", ZEL_FILE, "-force"}},
     {},
     {"[Error] : Uninstallation failed with UninstallationError\n"}},
    {"macos_package",
     {"--install", "/tmp/p/d.pkg"},
     "y\n",
     {},
     0,
     {},
     {{"installer", "-pkg", "/tmp/p/d.pkg", "-target", "/"}},
     {}},
    {"macos_package_refused",
     {"--install", "/tmp/p/d.pkg"},
     "y\n",
     {{"sudo", {"installer"}, 1, ""}},
     1,
     {},
     {{"installer", "-pkg", "/tmp/p/d.pkg", "-target", "/"}},
     {"[Error] : Failed to install Package /tmp/p/d.pkg\n"}},
    {"refresh_file",
     {"--refresh", ZEL_FILE},
     "y\n",
     NO_COMPONENTS,
     0,
     {{"GetDependencies", ZEL_FILE}, {"getAddons", ZEL_FILE}, {"install", ZEL_FILE, "-config", CONFIG_FILE, "-force"}},
     {},
     {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failing row would be shown as a dump of bytes instead of its name.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class PackageFileTest : public Testing::CliSandboxTest, public ::testing::WithParamInterface<FileCase> {
 protected:
  // Built from box, which exists by then because base class members are constructed before those
  // of the derived class.
  ToolStandin tools{box};
};

// Plants the files, places the tools, loads the row's rules, runs the command line once and then
// compares status, recorded calls, output and log with the row.
TEST_P(PackageFileTest, Runs) {
  const FileCase& c = GetParam();
  // All five files are planted for each row, so a refusal cannot come from an absent file. For
  // c.DEB this matters most: the row must fail because of the extension, not because nothing is
  // there.
  box.writeFile(ZEL_FILE, "package");
  box.writeFile(DEB_FILE, "package");
  box.writeFile("/tmp/p/c.exe", "package");
  box.writeFile("/tmp/p/c.DEB", "package");
  box.writeFile("/tmp/p/d.pkg", "package");
  if (c.tools != Tools::None) tools.placeTool(ToolStandin::ZEL);
  if (c.tools == Tools::ZelV3) tools.placeTool(ToolStandin::ZELV3);
  for (const Rule& rule : c.rules) {
    // Each rule is loaded under its own program and again with zel replaced by zelv3, so a row
    // need not know which of the two tools will be picked. A rule for sudo is simply loaded twice.
    tools.on(rule.program, rule.args, rule.status, rule.out);
    tools.on(rule.program == "zel" ? "zelv3" : rule.program, rule.args, rule.status, rule.out);
  }

  const auto r = run(c.args, c.input);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  const std::string tool = c.tools == Tools::ZelV3 ? "zelv3" : "zel";
  // A copy, because the row is constant and the CONFIG_FILE mark in it has to be replaced by the
  // real name before the comparison.
  std::vector<Argv> zelCalls = c.zelCalls;
  for (Argv& call : zelCalls)
    for (std::string& arg : call)
      if (arg == CONFIG_FILE) {
        // A name of the run's own: "/tmp/a.zel-XXXXXX-installConfig.json".
        std::vector<std::string> written;
        // The length check follows from the parts: "/tmp/a.zel-" has 11 characters, the random
        // part 6 and "-installConfig.json" 19. The suffix therefore starts at 17 and the whole
        // name has 36.
        for (const std::string& file : box.listFiles("/tmp"))
          if (file.rfind("/tmp/a.zel-", 0) == 0 && file.size() == 36 && file.find("-installConfig.json") == 17)
            written.push_back(file);
        // Exactly one such file must be there after the run. The assertion ends the test
        // otherwise, so the next line cannot read from an empty list.
        ASSERT_EQ(written.size(), 1u);
        arg = written[0];
      }
  EXPECT_EQ(tools.calls(tool), zelCalls);
  EXPECT_EQ(tools.calls("sudo"), c.sudoCalls);
  for (const std::string& line : c.printed) EXPECT_THAT(r.out, HasSubstr(line));
  if (c.tools == Tools::ZelV3) {
    // Without an argument, calls() gives full vectors with the program first. Checking argv[0] of
    // each shows that the older zel, although present, was not started even once.
    for (const Argv& argv : tools.calls()) EXPECT_EQ(argv[0], ToolStandin::ZELV3);
  }
  // The prompt comes once, whatever was answered before.
  if (c.input == "maybe\n\n  Yes\n") {
    // First and last position agree when the text occurs once. They would also agree if it were
    // missing, but this row lists PROMPT in printed, which rules that out.
    EXPECT_EQ(r.out.find(PROMPT), r.out.rfind(PROMPT));
  }
  // A file the user named is never deleted; the user's arguments never logged.
  EXPECT_TRUE(box.exists(ZEL_FILE));
  EXPECT_THAT(logText(), Not(HasSubstr("x y")));
}

// Carries no parameter, since the JSON cases are looped over inside one test body.
class PackageFileJsonTest : public Testing::CliSandboxTest {
 protected:
  ToolStandin tools{box};
};

// The row's name becomes the last part of the test name, so it must be unique and made of letters,
// digits and underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Install, PackageFileTest, ::testing::ValuesIn(FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A package file removed with --json: the installer tool's JSON report is
// all of standard output (no progress line in front of it), and a refusal
// is said as one line on standard error.
TEST_F(PackageFileJsonTest, UninstallOfAFileWithJsonGivesTheToolsReportAlone) {
  const std::string report = "{\"returnCode\" : 0, \"returnMessage\" : \"OK\"}\n";
  const struct {
    const char* name;
    int toolStatus;
    int status;
    const char* said;
  } cases[] = {{"removed", 0, 0, ""},
               {"refused", 51, 1, "[Error] : Uninstallation failed with UninstallationError\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rounds share one box. Without clearing, the second round would see two recorded calls
    // and might still be answered by the first round's rule.
    tools.clearCalls();
    tools.clearRules();
    box.writeFile(ZEL_FILE, "package");
    tools.placeTool(ToolStandin::ZEL);
    tools.on("zel", {"uninstall"}, c.toolStatus, report);
    const auto r = run({"--uninstall", ZEL_FILE, "--json"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // With --json the tool gets -json and no -force, unlike the plain uninstall rows above, which
    // expect -force.
    EXPECT_EQ(tools.calls("zel"), (std::vector<Argv>{{"uninstall", ZEL_FILE, "-json"}}));
    EXPECT_EQ(r.out, report);
    EXPECT_EQ(r.err, c.said);
  }
}

class DesktopStopTest : public Testing::CliSandboxTest {
 protected:
  ToolStandin tools{box};
};

TEST_F(DesktopStopTest, LogoutWithNoGuiStopsTheApplicationAndReportsAFailedStop) {
  struct Case {
    const char* name;
    int pgrepStatus;
    std::string pgrepOut;
    int killallStatus;
    int status;
    bool killed;
  };
  // pgrep ends with 1 when no process matches, and that is the one case in which killall must not
  // run. A failed pgrep (3) does not prove that nothing runs, so the stop is still tried. The exit
  // status follows killall: its 1 in stop_failed becomes the command's 1.
  const Case cases[] = {
      {"none_running", 1, "", 0, 0, false},
      {"stopped", 0, "123\n", 0, 0, true},
      {"stop_failed", 0, "123\n", 1, 1, true},
      {"pgrep_failed", 3, "", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::Sandbox fresh;
    ToolStandin standin(fresh);
    // The empty argument lists let these rules answer calls with any arguments; which arguments
    // were used is checked afterwards.
    standin.on("pgrep", {}, c.pgrepStatus, c.pgrepOut).on("killall", {}, c.killallStatus);
    // The sandbox takes a full argument vector, so the program comes first here, unlike in the
    // fixture's run().
    const auto r = fresh.run({VORPAK_CLI, "--logout", "--nogui"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(standin.calls("pgrep"), (std::vector<Argv>{{"-x", "vorpak3"}}));
    const std::vector<Argv> killed = c.killed ? std::vector<Argv>{{"-e", "vorpak3"}} : std::vector<Argv>{};
    EXPECT_EQ(standin.calls("killall"), killed);
  }
}

}  // namespace
