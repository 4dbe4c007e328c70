#include "common/log_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/log/core.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <regex>
#include <sstream>
#include <vector>

#include "common/held_secrets.h"
#include "common/utils.h"

namespace {

struct CallbackCase {
  const char* name;
  std::string text;
  std::string message;
};

TEST(ParseCallBackTest, ReadsFirstErrorMessageOrGivesEmpty) {
  std::string built;
  Utils::ErrorMessage::generateErrorJson("1", "2", "boom", "details", built);
  const CallbackCase cases[] = {
      {"built", built, "boom"},
      {"first wins", R"({"errorMessage":"a","errorMessage":"b"})", "a"},
      {"not json", "no json here", ""},
      {"array", R"(["errorMessage"])", ""},
      {"number", R"({"errorMessage":5})", ""},
      {"missing", R"({"other":"x"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogHelper::parseCallBack(c.text), c.message);
  }
}

TEST(LogHelperTest, PrintFlagEchoesWithPrefix) {
  boost::log::core::get()->set_logging_enabled(false);  // no default console sink in the captured text
  testing::internal::CaptureStdout();
  LogHelper::logInfo("shown", true);
  LogHelper::logInfo("file only");
  LogHelper::logError("bad", true);
  LogHelper::logWarn("careful", true);
  LogHelper::logDebug("never");
  std::string detail;
  Utils::ErrorMessage::generateErrorJson("1", "2", "msg", "d", detail);
  LogHelper::logError("failed: ", detail, true);
  LogHelper::logError("quiet: ", "not json", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Info] : shown\n[Error] : bad\n[Warning] : careful\n[Error] : failed: msg\n");
  boost::log::core::get()->set_logging_enabled(true);
}

// What goes to the terminal is what may go to the log: an answer that echoes
// the request's Authorization header or form shows no secret, and no
// control character of it reaches the terminal, on either stream.
TEST(LogHelperTest, EchoedAndSaidTextsShowNoSecretAndNoControlCharacter) {
  boost::log::core::get()->set_logging_enabled(false);
  std::string detail;
  Utils::ErrorMessage::generateErrorJson("1", "400", "refused:\r\nAuthorization: Bearer AT1", "d", detail);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LogHelper::logError("Upload Failed: ", detail, true);
  LogHelper::logInfo("echo of grant_type=password&password=PW1&x=1", true);
  LogHelper::sayError("Unable to start \x1b]0;title\x07x: refresh_token=RT1");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Error] : Upload Failed: refused:\\x0d\\x0aAuthorization: *****\n"
            "[Info] : echo of grant_type=password&password=*****&x=1\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] : Unable to start \\x1b]0;title\\x07x: refresh_token=*****\n");
  boost::log::core::get()->set_logging_enabled(true);
}

}  // namespace

namespace {

TEST(LogHelperFileTest, WritesFormattedLinesAtInfoAndAbove) {
  const std::string dir = testing::TempDir() + "log_helper_test_" + std::to_string(::getpid());
  std::string path;
  LogHelper::getLogFilePath(path);
  EXPECT_EQ(path, "");  // nothing written yet
  LogHelper::initLoggerWithPattern(dir + "/VORPAKCLI_%Y%m%d_%H%M%S_%2N.log");
  LogHelper::logInfo("first line");
  LogHelper::logDebug("dropped");
  LogHelper::logWarn("second line");
  LogHelper::logError("third line");
  LogHelper::getLogFilePath(path);
  ASSERT_EQ(path.rfind(dir + "/VORPAKCLI_", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 7), "_00.log");

  boost::log::core::get()->flush();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  // [2024-Mar-05 14:07:09.123456] [info] first line
  const std::regex form(R"(\[\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\] \[(info|warning|error)\] .+)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_NE(lines[0].find("] [info] first line"), std::string::npos);
  EXPECT_NE(lines[1].find("] [warning] second line"), std::string::npos);
  EXPECT_NE(lines[2].find("] [error] third line"), std::string::npos);

  // A text quoted whole by mistake is cut to one record of at most 64 KiB,
  // which says how long the whole was.
  LogHelper::logError(std::string(100 * 1024, 'q'));
  boost::log::core::get()->flush();
  std::ifstream again(path);
  std::string last;
  for (std::string line; std::getline(again, line);) last = line;
  EXPECT_LE(last.size(), 64u * 1024);
  EXPECT_NE(last.find("(102400 bytes in all)"), std::string::npos) << last.substr(0, 100);

  // A line that quotes an answer holding secrets keeps none of them, also
  // when it is cut.
  LogHelper::logError(R"(Failed parsing : {"error":{"refresh_token":"RT-SECRET-1"},"access_token":"AT-SECRET-2)");
  LogHelper::logInfo(std::string(70 * 1024, 'q') + R"({"id_token":"IT-SECRET-3"})");
  LogHelper::logError(R"(Failed parsing : {"access_token":")" + std::string(70 * 1024, 'S'));
  boost::log::core::get()->flush();
  std::ifstream third(path);
  const std::string all((std::istreambuf_iterator<char>(third)), std::istreambuf_iterator<char>());
  for (const char* secret : {"RT-SECRET-1", "AT-SECRET-2", "IT-SECRET-3", "SSSS"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  EXPECT_NE(all.find(R"({"error":{"refresh_token":"*****"},"access_token":"*****)"), std::string::npos);
  boost::log::core::get()->remove_all_sinks();
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(LogHelperFileTest, RotatesPastTenMebibytesIntoTheNextCounter) {
  const std::string dir = testing::TempDir() + "log_rotation_test_" + std::to_string(::getpid());
  LogHelper::initLoggerWithPattern(dir + "/VORPAKCLI_%Y%m%d_%H%M%S_%2N.log");
  const std::string line(1024, 'x');
  for (int i = 0; i < 10 * 1024 + 16; ++i) LogHelper::logInfo(line);
  std::string current;
  LogHelper::getLogFilePath(current);
  boost::log::core::get()->flush();
  boost::log::core::get()->remove_all_sinks();

  std::vector<std::string> names;
  std::uintmax_t firstSize = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
    if (names.back().find("_00.log") != std::string::npos) firstSize = entry.file_size();
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0].find("_00.log"), std::string::npos);
  EXPECT_NE(names[1].find("_01.log"), std::string::npos);
  EXPECT_NE(current.find("_01.log"), std::string::npos);
  EXPECT_LT(firstSize, 10u * 1024 * 1024);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A stream buffer that keeps what it is given, or refuses it.
class Keeper : public std::stringbuf {
 public:
  bool refuse = false;
  int syncs = 0;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    return refuse ? 0 : std::stringbuf::xsputn(data, count);
  }
  int sync() override {
    ++syncs;
    return refuse ? -1 : 0;
  }
};

// What the terminal mask does wrong, or "" (run in a child process: the mask
// stays on the process's streams).
std::string terminalMaskFault() {
  static Keeper& out = *new Keeper();  // the streams' buffers to the end
  static Keeper& err = *new Keeper();
  std::cout.rdbuf(&out);
  std::cerr.rdbuf(&err);
  LogHelper::maskTerminal();
  Utils::holdSecret("tok-4711-secret");

  std::cout << "a tok-4711-" << "secret b" << std::endl;  // one value in two pieces
  std::cout << "Password: " << std::flush;
  if (out.str() != "a ***** b\nPassword: ") return "standard output: " + out.str();
  std::cerr << "[Error] : %74ok-4711-secret" << '\n';
  if (err.str() != "[Error] : *****\n") return "standard error: " + err.str();
  if (err.syncs < 1) return "standard error is no longer written line by line";

  out.refuse = true;
  std::cout << "lost\n";
  if (!std::cout.fail()) return "a refused line leaves the stream good";
  std::cout.clear();
  std::cout << "held";
  std::cout.flush();
  if (!std::cout.fail()) return "a refused flush leaves the stream good";
  std::cout.clear();
  out.refuse = false;

  // A line handed on in pieces (a flush in the middle of it, as a child's
  // output echoed as it comes; a line beyond the longest one kept whole):
  // a held secret that the piece boundary splits is masked all the same.
  out.str("");
  std::cout << "tool says tok-47" << std::flush << "11-secret in two reads\n" << std::flush;
  if (out.str() != "tool says ***** in two reads\n") return "a flush split a secret: " + out.str();
  out.str("");
  const std::string longLine(1024 * 1024 - 3, 'x');
  std::cout << longLine + "tok-4711" << "-secret end\n" << std::flush;
  if (out.str() != longLine + "***** end\n") return "an overlong line split a secret: " + out.str().substr(longLine.size());
  out.str("");
  std::cout << "Password: " << std::flush;
  if (out.str() != "Password: ") return "a prompt is kept back: " + out.str();
  return "";
}

// The terminal mask over standard output and error: each line whole with
// every held secret masked, a prompt on its flush, and a failed write a
// failed stream, as without the mask.
TEST(TerminalMaskTest, LinesPassMaskedAndFailuresStayFailures) {
  EXPECT_EXIT(
      {
        const std::string fault = terminalMaskFault();
        if (!fault.empty() && ::write(STDERR_FILENO, fault.data(), fault.size()) < 0) std::_Exit(2);
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
