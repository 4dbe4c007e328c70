// A test base whose log records go to a private folder, with the text this
// test wrote.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/log/core.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/log_helper.h"

namespace Testing {

class LoggedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder() = std::filesystem::temp_directory_path() / ("products_log_" + std::to_string(::getpid()));
    LogHelper::initLoggerWithPattern((folder() / "VORPAKCLI_%Y%m%d_%H%M%S_%2N.log").string());
  }
  static void TearDownTestSuite() {
    boost::log::core::get()->remove_all_sinks();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  }
  void SetUp() override { m_logStart = logText().size(); }

  // What this test wrote to the log file.
  std::string testLog() const { return logText().substr(m_logStart); }

  // A new empty folder below the temporary folder, its name starting with
  // prefix; fails the test when none can be made.
  static std::filesystem::path makeTempFolder(const std::string& prefix) {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    EXPECT_NE(::mkdtemp(templ.data()), nullptr) << templ;
    return templ;
  }

 private:
  static std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
  }
  static std::string logText() {
    boost::log::core::get()->flush();
    std::string path;
    LogHelper::getLogFilePath(path);
    if (path.empty()) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::size_t m_logStart = 0;
};

}  // namespace Testing
