/*
 * Checks how an application name is cut from a program name, and what the process-wide manager
 * holds before it is initialised.
 */
#include "logging/manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace Gorlog {
namespace {

TEST(ManagerTest, ApplicationNameIsTheProgramNameBeforeItsLastDot) {
  // Only the last dot cuts: node.v20.bin keeps its first dot, and .app leaves nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"app.bin", "app"}, {"app", "app"}, {".app", ""}, {"node.v20.bin", "node.v20"}, {"", ""}};
  for (const auto& [program, app] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(std::string(Private::applicationName(program)), app);
  }
}

TEST(ManagerTest, OneManagerWithTheProcessIdentity) {
  GorlogManager& manager = GorlogManager::getInstance();
  EXPECT_EQ(&manager, &GorlogManager::getInstance());
  EXPECT_EQ(manager.pid, ::getpid());
  // Without a dot in the program name, both names are the same text.
  EXPECT_EQ(std::string(manager.processName), "gorlog_logging_tests");
  EXPECT_EQ(std::string(manager.appName), "gorlog_logging_tests");
  EXPECT_FALSE(manager.hostName.empty());
  EXPECT_FALSE(manager.userName.empty());
  // The instance outlives each test, so an earlier one in the same process that fills it makes
  // these fail.
  EXPECT_TRUE(manager.appVersion.empty());
  EXPECT_TRUE(manager.logRootFolder.isEmpty());
  EXPECT_TRUE(manager.loggers.empty());
  EXPECT_TRUE(manager.levelNames.empty());
  EXPECT_FALSE(manager.configuration);
}

}  // namespace
}  // namespace Gorlog
