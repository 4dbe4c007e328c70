// The front door of vorpak-cli, run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/cli_e2e_fixture.h"

namespace {

using ::testing::HasSubstr;

const char* const SYNTAX_ERROR =
    "ERROR: Invalid command line arguments or syntax.\n \nPlease run 'vorpak-cli --help' to see valid parameters\n";

class CliTest : public Testing::CliSandboxTest {};

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* out;  // exact standard output, or null to skip
  const char* err;  // exact standard error
};

const UsageCase USAGE_CASES[] = {
    {"version", {"--version"}, 0, "1.0.118.3\n", ""},
    {"version_short", {"-v"}, 0, "1.0.118.3\n", ""},
    {"unknown_option", {"--bogus"}, 3, "", SYNTAX_ERROR},
    {"missing_value", {"--install"}, 3, "", SYNTAX_ERROR},
    {"extra_value", {"--install", "a", "b"}, 3, "", SYNTAX_ERROR},
    {"value_for_switch", {"--logout=yes"}, 3, "", SYNTAX_ERROR},
    {"provenance_without_value", {"--provenance-verify"}, 3, "", SYNTAX_ERROR},
    {"no_arguments", {}, 3, nullptr, "Unsupported input command\n\n"},
    {"stray_token", {"stray"}, 3, nullptr, "Unsupported input command\n\n"},
    {"version_with_value", {"--version", "2.0"}, 3, nullptr, "Unsupported input command\n\n"},
    {"help_beats_commands", {"--install", "p", "--help"}, 0, nullptr, ""},
};

TEST_F(CliTest, UsageAnswersAndErrors) {
  for (const auto& c : USAGE_CASES) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.out) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliTest, HelpPrintsTheVisibleGroupOnly) {
  const auto r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.rfind("Supported options:\n", 0), 0u) << r.out;
  const char* const visible[] = {"--help",  "--version", "--login",   "--check-login", "--logout", "--product-list",
                                 "--info",  "--download-only", "--install", "--uninstall", "--upgrade", "--refresh",
                                 "--provenance-verify", "--install-bundle", "--start", "--extract"};
  for (const char* option : visible) EXPECT_THAT(r.out, HasSubstr(option));
  for (const char* hidden : {"--cleanup", "--lock", "--json", "--offline", "--config"})
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr(hidden)));
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");  // the group, then one more line end

  const auto offline = run({"--help", "--offline"});
  EXPECT_EQ(offline.status, 0);
  EXPECT_THAT(offline.out, HasSubstr("--install offline"));
  EXPECT_THAT(offline.out, HasSubstr("Downloading Installers in online"));
  EXPECT_THAT(offline.out, ::testing::Not(HasSubstr("--extract")));

  const auto none = run({});
  EXPECT_EQ(none.out, r.out);  // the unsupported-command answer shows the same group
}

TEST_F(CliTest, EveryRunLeavesANamedLogWithTheVersionLine) {
  run({"--version"});
  run({"--cleanup-packages", "--lock", "SECRETKEY1", "--unlock=SECRETKEY2"});
  const auto files = box.listFiles(LOG_FOLDER);
  ASSERT_FALSE(files.empty());
  const std::regex name(R"(/var/tmp/tarv/vorpakcli/logs/VORPAKCLI_\d{8}_\d{6}_00\.log)");
  for (const auto& f : files) EXPECT_TRUE(std::regex_match(f, name)) << f;

  const std::string log = logText();
  const std::regex line(R"(\[\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\] \[info\] Vorpak-CLI Version: 1\.0\.118\.3)");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()), 2);
  EXPECT_THAT(log, HasSubstr("] [info] Command arguments:  --version \n"));
  EXPECT_THAT(log, HasSubstr("] [info] Command arguments:  --cleanup-packages --lock --unlock \n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("SECRETKEY")));
}

TEST_F(CliTest, ProxyPasswordsNeverReachTheLogOrTheTerminal) {
  const char* urls[] = {"http://puser:pw9secret@proxy.example:3128", "puser:pw9secret@proxy.example:3128",
                        "http://puser:pw9secret@[2001:db8::1]:3128"};
  std::filesystem::create_directories(box.hostPath("/var/lib/tarv/data/zel"));
  std::string shown;
  for (const char* url : urls) {
    const auto r = run({"--proxy-settings", "--set", url});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    shown += r.out + r.err;
  }
  const std::string log = logText();
  EXPECT_THAT(log + shown, ::testing::Not(HasSubstr("pw9secret")));
  EXPECT_THAT(log, HasSubstr("Command arguments:  --proxy-settings --set http://puser:****@proxy.example:3128 \n"));
  EXPECT_THAT(log, HasSubstr("--set puser:****@proxy.example:3128 \n"));
  EXPECT_THAT(log, HasSubstr("--set http://puser:****@[2001:db8::1]:3128 \n"));
}

TEST_F(CliTest, NoArgumentsLogsOnlyTheVersionLine) {
  run({});
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Vorpak-CLI Version: 1.0.118.3"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Command arguments")));
}

}  // namespace
