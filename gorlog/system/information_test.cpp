/*
 * Checks that facts not gathered here keep their placeholders and that the user name follows the
 * effective user id. The second check needs a process running as another user, so a helper forks a
 * child, switches it and receives the name through a pipe.
 */
#include "system/information.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(InformationTest, FreshObjectReportsPlaceholders) {
  const System::Information info;
  const unsigned long long unknown = ~0ULL;
  EXPECT_EQ(info.getTotalPhysicalMemory(), unknown);
  EXPECT_EQ(info.getAvailableVirtualMemory(), unknown);
  EXPECT_EQ(info.getProcessPeakPagefileUsage(), unknown);
  EXPECT_EQ(info.getTotalDriveSpace(), unknown);
  EXPECT_EQ(info.getMonitorWidth(), unknown);
  EXPECT_TRUE(std::isinf(info.getCpuLoad()) && info.getCpuLoad() < 0);
  EXPECT_TRUE(std::isinf(info.getMemoryLoad()) && info.getMemoryLoad() < 0);
  EXPECT_EQ(info.getDriveName(), "");
  EXPECT_EQ(info.getFileSystemName(), "");
  EXPECT_EQ(System::Information::getOsMajorVersion(), unknown);
  EXPECT_EQ(System::Information::getOsName(), "");
  EXPECT_EQ(System::Information::getComputerName(), "");
  EXPECT_EQ(info.getNumProcesses(), 0u);
  // Two different non-zero values, so a write to either argument would show.
  unsigned int width = 7;
  unsigned int height = 9;
  EXPECT_FALSE(info.getDesktopResolution(width, height));
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(height, 9u);
  EXPECT_EQ(info.getNumLogicalProcessor(), std::thread::hardware_concurrency());
}

// Runs getUserName in a child that has switched to the given user id and
// returns what it found.
std::string userNameAs(uid_t uid) {
  int fds[2];
  if (pipe(fds) != 0) {
    return "pipe failed";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setuid(uid) != 0) {
      // _exit skips the exit handlers and stdio flushing inherited from the test process. Status 2
      // means the switch failed, 3 that the name was not written in full.
      _exit(2);
    }
    const std::string name = System::Information::getUserName();
    const ssize_t written = write(fds[1], name.data(), name.size());
    _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 3);
  }
  // The parent must drop its own write end before reading; otherwise read would never report the
  // end of the pipe.
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Collects the child only after the pipe is drained, so a child blocked on a full pipe could not
  // leave both waiting.
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

TEST(InformationTest, UserNameOfTheEffectiveUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "switching users needs root";
  }
  EXPECT_EQ(System::Information::getUserName(), "root");
  // An id that no user database holds.
  EXPECT_EQ(userNameAs(54321), "No username found.");
}

}  // namespace
