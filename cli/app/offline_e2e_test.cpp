// Offline folders and bundles, provenance verification and product start:
// the installer tool's command lines and the exit status a script sees; the
// checks in front of an upgrade. The
// tools are stand-ins that record their argument vectors.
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

// These paths stand first in the expected calls. They are defined ahead of OFFLINE_CASES because
// that table copies them while it is initialised, and objects of one file are initialised in the
// order of their definition.
const std::string T = ToolStandin::ZEL;
const std::string V3 = ToolStandin::ZELV3;
// This text has no line break, unlike the two below; it still matches because printed texts are
// looked for as substrings.
const char* const NO_TOOL = "[Error] : Required binary zeltool not present for installation.";
const char* const FAILED = "[Error] : Installation failed\n";
const char* const NO_BUNDLE = "[Error] : Expected a product bundle file path.\n";

struct Rule {
  std::string program;
  Argv args;
  int status;
};

enum class Tools { None, Zel, ZelV3, Both };

// One run of the command line and what must come of it. The status here is the command's own,
// while the one in a rule is the tool's. Empty calls are a real expectation: no tool may have been
// started. Empty text lists check nothing.
struct OfflineCase {
  const char* name;
  Argv args;
  std::vector<Rule> rules;
  int status;
  std::vector<Argv> calls;  // full argument vectors, program path first
  std::vector<std::string> printed;
  std::vector<std::string> notPrinted;
  std::vector<std::string> logged;
  Tools tools = Tools::Zel;
  // Left empty, standard error is not compared at all, so a row cannot use it to demand that
  // nothing was written there.
  std::string err = {};  // exact standard error, when given
};

// Rows pair the command's words with the tool's. Relative paths reach the tool as absolute ones
// (tmp/d becomes /tmp/d), --extract of a bundle file turns into install, and --refresh passes
// neither --branch nor --all but adds -Silent and -force. Tool status 211 counts as success, so
// the command ends with 0, while tool status 2 from install gives 1. For bundles and start, the
// tool's status appears as a name on standard error, as 5 does with ReadError. Fields left out at
// the end of a row take their defaults, so the tool is then Zel.
const OfflineCase OFFLINE_CASES[] = {
    {"install_from_folder",
     {"--install", "P", "--install-dir", "/tmp/d", "--all", "--version", "1.2"},
     {},
     0,
     {{T, "install", "P", "-installdir", "/tmp/d", "-all", "-version", "1.2"}},
     {},
     {FAILED},
     {"Successfully Installed"}},
    {"every_word_in_order",
     {"--install", "P", "--install-dir", "tmp/d", "--config", "tmp/c.json", "--userargs", "a b", "--silent", "--force",
      "--version", "1", "--branch", "B"},
     {},
     0,
     {{T, "install", "P", "-installdir", "/tmp/d", "-config", "/tmp/c.json", "-userargs", "a b", "-Silent", "-force",
       "-version", "1", "-branch", "B"}},
     {},
     {},
     {}},
    {"install_from_folder_fails",
     {"--install", "P", "--install-dir", "/tmp/d"},
     {{"zel", {"install"}, 2}},
     1,
     {{T, "install", "P", "-installdir", "/tmp/d"}},
     {FAILED},
     {},
     {}},
    {"already_installed_is_success",
     {"--install", "P", "--install-dir", "/tmp/d"},
     {{"zel", {"install"}, 211}},
     0,
     {{T, "install", "P", "-installdir", "/tmp/d"}},
     {},
     {FAILED},
     {}},
    {"extract_of_a_bundle_installs_it",
     {"--extract", "P", "--install-dir", "/tmp/d/b.zelz", "--all"},
     {},
     0,
     {{T, "install", "/tmp/d/b.zelz"}},
     {},
     {},
     {}},
    {"extract_from_folder",
     {"--extract", "P", "--install-dir", "/tmp/d"},
     {},
     0,
     {{T, "extract", "P", "-installdir", "/tmp/d"}},
     {},
     {},
     {}},
    {"refresh_from_folder_is_silent_and_forced",
     {"--refresh", "P", "--install-dir", "/tmp/d", "--branch", "B", "--all"},
     {},
     0,
     {{T, "install", "P", "-installdir", "/tmp/d", "-Silent", "-force"}},
     {},
     {},
     {}},
    {"missing_install_folder",
     {"--install", "P", "--install-dir", "/tmp/none"},
     {},
     1,
     {},
     {"[Error] : Install directory doesnot exists \n"},
     {},
     {}},
    {"install_folder_without_tool", {"--install", "P", "--install-dir", "/tmp/d"}, {}, 1, {}, {NO_TOOL}, {}, {},
     Tools::None},
    {"bundle_download_of_a_folder",
     {"--download-bundle", "/tmp/d", "--output-dir", "/tmp/o"},
     {},
     1,
     {},
     {NO_BUNDLE},
     {},
     {}},
    {"bundle_download",
     {"--download-bundle", "/tmp/b", "--output-dir", "/tmp/o", "--recursive"},
     {},
     0,
     {{T, "fetchbundle", "/tmp/b", "-outputdir", "/tmp/o", "-recursive"}},
     {},
     {},
     {"Offline download for Bundle File."}},
    {"bundle_download_fails",
     {"--download-bundle", "/tmp/b", "--output-dir", "/tmp/o"},
     {{"zel", {"fetchbundle"}, 5}},
     1,
     {{T, "fetchbundle", "/tmp/b", "-outputdir", "/tmp/o"}},
     {},
     {},
     {},
     Tools::Zel,
     "[Error] : Offline download for the bundle /tmp/b failed with ReadError\n"},
    {"bundle_download_without_output_folder", {"--download-bundle", "/tmp/b"}, {}, 3, {}, {}, {}, {}, Tools::Zel,
     "[Error] : --download-bundle needs --output-dir <folder>\n"},
    {"bundle_download_without_tool",
     {"--download-bundle", "/tmp/b", "--output-dir", "/tmp/o"},
     {},
     1,
     {},
     {NO_TOOL},
     {},
     {},
     Tools::None},
    {"bundle_install_keeps_the_older_tool",
     {"--install-bundle", "/tmp/b", "--force"},
     {},
     0,
     {{T, "installbundle", "/tmp/b", "-force"}},
     {},
     {},
     {"Installation for Bundle File."},
     Tools::Both},
    {"bundle_install_of_a_folder", {"--install-bundle", "/tmp/d"}, {}, 0, {{T, "installbundle", "/tmp/d"}}, {}, {}, {}},
    {"bundle_install_fails",
     {"--install-bundle", "/tmp/b"},
     {{"zel", {"installbundle"}, 4}},
     1,
     {{T, "installbundle", "/tmp/b"}},
     {},
     {},
     {},
     Tools::Zel,
     "[Error] : Installation of the bundle /tmp/b failed with BadProject\n"},
    {"bundle_install_already_installed",
     {"--install-bundle", "/tmp/b"},
     {{"zel", {"installbundle"}, 211}},
     0,
     {{T, "installbundle", "/tmp/b"}},
     {},
     {},
     {}},
    {"bundle_install_of_nothing", {"--install-bundle", "/tmp/none"}, {}, 1, {}, {NO_BUNDLE}, {}, {}},
    {"provenance_verified",
     {"--provenance-verify", "ID", "/tmp/f"},
     {},
     0,
     {{V3, "provenance_verify", "ID", "/tmp/f"}},
     {"[Info] : Provenance verified for /tmp/f\n"},
     {"Unable"},
     {},
     Tools::ZelV3},
    {"provenance_rejected",
     {"--provenance-verify", "ID", "/tmp/f"},
     {{"zelv3", {"provenance_verify"}, 1}},
     1,
     {{V3, "provenance_verify", "ID", "/tmp/f"}},
     {"[Info] : Unable to verify Provenance\n"},
     {"verified for"},
     {},
     Tools::ZelV3},
    {"provenance_of_a_file_alone",
     {"--provenance-verify", "tmp/f"},
     {},
     0,
     {{V3, "provenance_verify", "/tmp/f"}},
     {"[Info] : Provenance verified for tmp/f\n"},
     {},
     {},
     Tools::ZelV3},
    {"provenance_with_three_values",
     {"--provenance-verify", "x", "y", "z"},
     {},
     1,
     {},
     {"Inputs: id and file path\n"},
     {},
     {},
     Tools::ZelV3},
    {"provenance_with_the_older_tool_only",
     {"--provenance-verify", "ID", "/tmp/f"},
     {},
     1,
     {},
     {"[Info] : Unable to verify Provenance\n"},
     {},
     {}},
    {"provenance_without_tool", {"--provenance-verify", "ID", "/tmp/f"}, {}, 1, {}, {NO_TOOL}, {}, {}, Tools::None},
    {"start", {"--start", "Prod"}, {}, 0, {{V3, "start", "Prod"}}, {}, {"Prod"}, {"Prodhas started"}, Tools::ZelV3},
    {"start_fails",
     {"--start", "Prod"},
     {{"zelv3", {"start"}, 9}},
     1,
     {{V3, "start", "Prod"}},
     {},
     {"Prod"},
     {"Unable to start Prod"},
     Tools::ZelV3,
     "[Error] : Unable to start Prod: the installer tool ended with LowDiskSpace\n"},
    {"start_without_tool", {"--start", "Prod"}, {}, 1, {}, {NO_TOOL}, {}, {}, Tools::None},
    // Upgrades check for the tool first; only a named upgrade needs a login.
    {"upgrade_without_tool", {"--upgrade", "--auto"}, {}, 1, {}, {NO_TOOL}, {}, {}, Tools::None},
    {"named_upgrade_without_login", {"--upgrade", "Prod"}, {}, 1, {}, {}, {"Upgrad"}, {}},
    {"automatic_upgrade_without_catalog", {"--upgrade", "--auto"}, {}, 2, {}, {}, {"Number of products"}, {}},
};

// GoogleTest finds this through the namespace of OfflineCase, so it must stay beside the type.
// Without it a failure would show the row as raw bytes instead of its name.
void PrintTo(const OfflineCase& c, std::ostream* out) { *out << c.name; }

class OfflineTest : public Testing::CliSandboxTest, public ::testing::WithParamInterface<OfflineCase> {
 protected:
  // Bound to the base class's box, which is constructed before this member.
  ToolStandin tools{box};
};

TEST_P(OfflineTest, Runs) {
  const OfflineCase& c = GetParam();
  // Writing the bundle below /tmp/d also makes that folder, which the rows with --install-dir
  // need. /tmp/b and /tmp/f are plain files, so a row can tell a bundle file from a folder.
  // /tmp/none is left out on purpose for the rows about missing paths.
  box.writeFile("/tmp/d/b.zelz", "bundle");
  box.writeFile("/tmp/b", "bundle");
  box.writeFile("/tmp/f", "file");
  if (c.tools == Tools::Zel || c.tools == Tools::Both) tools.placeTool(ToolStandin::ZEL);
  if (c.tools == Tools::ZelV3 || c.tools == Tools::Both) tools.placeTool(ToolStandin::ZELV3);
  for (const Rule& rule : c.rules) tools.on(rule.program, rule.args, rule.status);

  const auto r = run(c.args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  // Compares whole vectors in order, so an extra, missing or reordered word or call fails the row.
  EXPECT_EQ(tools.calls(), c.calls);
  if (!c.err.empty()) {
    EXPECT_EQ(r.err, c.err);
  }
  for (const std::string& text : c.printed) EXPECT_THAT(r.out, HasSubstr(text));
  // Looks at standard output only: start_fails forbids "Prod" here although its standard error
  // names the product.
  for (const std::string& text : c.notPrinted) EXPECT_THAT(r.out, Not(HasSubstr(text)));
  const std::string log = logText();
  for (const std::string& text : c.logged) EXPECT_THAT(log, HasSubstr(text));
  // Only every_word_in_order passes this value, but the check runs for each row. As a plain
  // substring it is also found in words such as "a bundle", so a log message with those words
  // would fail the row.
  EXPECT_THAT(log, Not(HasSubstr("a b")));  // the user's arguments stay out of the log
}

// The row's name becomes the end of the test's name, as in Offline/OfflineTest.Runs/start_fails.
// It must therefore be unique in the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Offline, OfflineTest, ::testing::ValuesIn(OFFLINE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
