#include "common/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RunCase {
  std::vector<std::string> argv;
  int status;
  std::string out;
};

TEST(ChildProcessTest, StatusAndOutputOfEachEnding) {
  const std::string big(100000, 'x');  // more than a pipe holds
  const RunCase cases[] = {
      {{"sh", "-c", "printf 'one\\ntwo'"}, 0, "one\ntwo"},
      {{"sh", "-c", "echo out; exit 3"}, 3, "out\n"},
      {{"sh", "-c", "kill -9 $$"}, 9, ""},
      {{"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x"}, 0, big},
      {{"/nonexistent/program"}, -1, ""},
      {{"no-such-program-on-the-path"}, -1, ""},
      {{}, -1, ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? std::string("(empty)") : c.argv.back());
    std::string out;
    int chunks = 0;
    EXPECT_EQ(Utils::runProgram(c.argv,
                                [&](const char* data, std::size_t size) {
                                  ASSERT_GT(size, 0u);
                                  out.append(data, size);
                                  ++chunks;
                                }),
              c.status);
    EXPECT_EQ(out, c.out);
    if (c.out.empty()) {
      EXPECT_EQ(chunks, 0);
    }
  }
}

TEST(ChildProcessTest, ErrorsAreSharedOrDiscarded) {
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    std::string out;
    testing::internal::CaptureStderr();
    const int status = Utils::runProgram({"sh", "-c", "echo to-out; echo to-err >&2"},
                                         [&](const char* data, std::size_t size) { out.append(data, size); }, discard);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "to-out\n");
    EXPECT_EQ(err, discard ? "" : "to-err\n");
  }
}

// The first line only, and never waiting on a program that keeps writing,
// leaves a child holding the pipe, or writes nothing at all.
TEST(ChildProcessTest, FirstLineIsReadAndTheRunIsBounded) {
  const struct {
    std::vector<std::string> argv;
    std::size_t max;
    int status;  // -2: any
    std::string line;
    int boundMs;
  } cases[] = {
      // Runs that end by themselves get a bound far above their need; the
      // ones that never end get a short one, which is what they test.
      {{"sh", "-c", "printf 'one\\ntwo\\n'"}, 63, 0, "one\n", 30000},
      {{"sh", "-c", "printf 'no line end'"}, 63, 0, "no line end", 30000},
      {{"sh", "-c", "printf '%0100d\\n' 0"}, 63, -2, std::string(63, '0'), 30000},
      {{"yes", "a long line that goes on"}, 63, -2, "a long line that goes on\n", 30000},
      {{"sh", "-c", "echo first; sleep 5 & exit 0"}, 63, 0, "first\n", 30000},
      {{"sh", "-c", "exec sleep 600"}, 63, 9, "", 1000},
      {{"sh", "-c", "echo late; exec sleep 600"}, 63, 9, "late\n", 5000},
      {{"no-such-program-on-the-path"}, 63, -1, "", 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    std::string line = "stale";
    const int status = Utils::readFirstLine(c.argv, c.max, c.boundMs, line);
    if (c.status != -2) {
      EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(line, c.line);
  }
}

}  // namespace
