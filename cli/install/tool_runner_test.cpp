// The runner's exit-status rule, its two output modes and the terms prompt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "install/install_helper.h"

namespace {

struct StatusCase {
  const char* name;
  std::vector<std::string> argv;
  int status;
};

// An exit code and a signal share one range: the shell that kills itself with TERM gives 15, just
// as an exit with 15 would. Only the negative value tells that nothing was started.
TEST(ToolRunnerTest, StatusIsTheExitCodeTheSignalOrMinusOneWhenNothingStarts) {
  const StatusCase cases[] = {
      {"exit_0", {"/bin/sh", "-c", "exit 0"}, 0},
      {"exit_1", {"/bin/sh", "-c", "exit 1"}, 1},
      {"exit_3", {"/bin/sh", "-c", "exit 3"}, 3},
      {"exit_211", {"/bin/sh", "-c", "exit 211"}, 211},
      {"exit_255", {"/bin/sh", "-c", "exit 255"}, 255},
      {"signal_term", {"/bin/sh", "-c", "kill -TERM $$"}, 15},
      {"looked_up_in_path", {"true"}, 0},
      {"missing_program", {"/nonexistent/program"}, -1},
      {"missing_in_path", {"no-such-program-anywhere"}, -1},
      {"empty_vector", {}, -1},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The old text must go even in the rows where no program starts, because executeShellCommand
    // clears the output before it looks at argv.
    std::string output = "stale";
    EXPECT_EQ(InstallHelper::executeShellCommand(c.argv, false, output), c.status);
    EXPECT_EQ(output, "");
  }
}

TEST(ToolRunnerTest, CollectKeepsTheOutputAndEchoPrintsIt) {
  const std::string longLine(300, 'x');
  // The doubled backslashes leave \n for printf to turn into line ends, so the child prints 8 +
  // 300 + 1 = 309 characters.
  const std::vector<std::string> argv = {"/bin/sh", "-c", "printf 'one\\ntwo\\n%s\\n' " + longLine};
  const std::string expected = "one\ntwo\n" + longLine + "\n";

  std::string output;
  EXPECT_EQ(InstallHelper::executeShellCommand(argv, false, output), 0);
  EXPECT_EQ(output, expected);

  testing::internal::CaptureStdout();
  std::cout << "before ";  // printed earlier, so it must come first
  // output still holds the first run's text here; the check for an empty string below shows that
  // echo mode clears it and collects nothing.
  EXPECT_EQ(InstallHelper::executeShellCommand(argv, true, output), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "before " + expected);
  EXPECT_EQ(output, "");
}

TEST(ToolRunnerTest, ArgumentsReachTheProgramUnchanged) {
  // No shell between us and the program: quotes, blanks and ";" stay text.
  std::string output;
  // echo joins its arguments with single blanks, so a shell in between would show up as an
  // expanded $HOME, lost quotes or a command split at the semicolon.
  EXPECT_EQ(InstallHelper::executeShellCommand({"/bin/echo", "a b", "x;touch /nonexistent/p", "$HOME", "'q'"}, false,
                                               output),
            0);
  EXPECT_EQ(output, "a b x;touch /nonexistent/p $HOME 'q'\n");
}

TEST(ToolRunnerTest, ResultWords) {
  EXPECT_EQ(InstallHelper::resultWord(0), "OK");
  EXPECT_EQ(InstallHelper::resultWord(3), "BadFile");
  EXPECT_EQ(InstallHelper::resultWord(211), "AlreadyInstalled");
  // The runner's own status for a program that never started has a word too; 38 and 255 are not in
  // the map and get the fallback.
  EXPECT_EQ(InstallHelper::resultWord(-1), "UnableToOpenZEL");
  EXPECT_EQ(InstallHelper::resultWord(38), "UnknownError");
  EXPECT_EQ(InstallHelper::resultWord(255), "UnknownError");
}

// A line starting with any other letter is passed over: "maybe", a blank line, then "  Yes"
// accepts. "maybe" alone is read, then the input ends, which counts as a refusal.
TEST(TermsPromptTest, FirstNonBlankLetterDecides) {
  struct Case {
    const char* input;
    int result;
  } cases[] = {
      {"y\n", 0}, {"Yes\n", 0}, {"   y\n", 0}, {"maybe\n\n  Yes\n", 0}, {"n\n", 1}, {"No\n", 1},
      {"quit\n", 1}, {"Q\n", 1}, {"maybe\nno\n", 1}, {"", 1}, {"\n\n", 1}, {"maybe", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
    std::cin.clear();
    testing::internal::CaptureStdout();
    const int result = InstallHelper::showEULA();
    const std::string out = testing::internal::GetCapturedStdout();
    // std::cin must get its own buffer back before the string stream goes out of scope, or later
    // reads would use a destroyed buffer.
    std::cin.rdbuf(saved);
    std::cin.clear();
    EXPECT_EQ(result, c.result);
    EXPECT_THAT(out, ::testing::StartsWith("\n" + std::string(55, '-') + "\n"));
    EXPECT_THAT(out, ::testing::EndsWith("\nAccept and continue with installation [y/n] : "));
  }
}

}  // namespace
