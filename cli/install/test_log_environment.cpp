// The install tests log into a private folder, never to the console (where
// the records would mix with the output under test) nor the program's folder.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/log_helper.h"

namespace {

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder = testing::TempDir() + "install_tests_" + std::to_string(::getpid());
    LogHelper::initLoggerWithPattern(m_folder + "/VORPAKCLI_%Y%m%d_%H%M%S_%2N.log");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

 private:
  std::string m_folder;
};

const ::testing::Environment* const g_logEnvironment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

}  // namespace
