#include "app/prompts.h"

#include <gtest/gtest.h>

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Feeds text to standard input for one call.
class StdinFixture : public ::testing::Test {
 protected:
  void feed(const std::string& text) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fputs(text.c_str(), in);
    std::rewind(in);
    __fpurge(stdin);  // drop what the previous case left buffered
    ASSERT_NE(::dup2(fileno(in), fileno(stdin)), -1);
    std::fclose(in);
    std::clearerr(stdin);
  }
};

struct PromptCase {
  const char* name;
  std::string typed;
  std::optional<std::string> entered;  // nothing: the input ended first
};

const PromptCase USER_CASES[] = {
    {"plain", "alice\nrest", "alice"},
    {"delete", "ab\x7f" "c\n", "ac"},
    {"delete_on_empty", "\x7f\x7fz\n", "z"},
    {"empty_line", "\n", ""},
    {"end_of_input", "bob", "bob"},
    {"nothing", "", std::nullopt},
};

TEST_F(StdinFixture, UserPromptReadsOneEditedLine) {
  for (const auto& c : USER_CASES) {
    SCOPED_TRACE(c.name);
    feed(c.typed);
    testing::internal::CaptureStdout();
    EXPECT_EQ(getuser("User: "), c.entered);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "User: ");
  }
}

TEST_F(StdinFixture, MaskedPromptEchoesStars) {
  feed("ab\x7f" "c\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(getpass(std::string("Secret: ")), "ac");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Secret: **\b \b*\n");
  feed("xy");  // input ends without a line feed
  testing::internal::CaptureStdout();
  EXPECT_EQ(getpass(std::string("Secret: ")), "xy");
  testing::internal::GetCapturedStdout();
}

}  // namespace
