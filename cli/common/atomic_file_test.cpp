#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("replace_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = (dir / "state.json").string();
    temp = target + ".temp";
    std::ofstream(target) << "old";
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string target, temp;
  const char* step = nullptr;
};

TEST_F(ReplaceFileTest, ReplacesWithModeAndLeavesNoTemporary) {
  EXPECT_EQ(Utils::replaceFile(target, temp, "new contents", 0600, step), 0);
  EXPECT_EQ(slurp(target), "new contents");
  EXPECT_FALSE(fs::exists(temp));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ReplaceFileTest, StaleLinkUnderTheTemporaryNameIsNotFollowed) {
  const std::string victim = (dir / "victim").string();
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, temp);
  EXPECT_EQ(Utils::replaceFile(target, temp, "new", 0644, step), 0);
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(ReplaceFileTest, FailuresKeepTheOldFile) {
  // A short write: the file-size limit stops the write half way.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const int error = Utils::replaceFile(target, temp, "much longer than four bytes", 0644, step);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_NE(error, 0);
  EXPECT_STREQ(step, "write");
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(temp));

  // The temporary name is taken by a folder that cannot be removed.
  fs::create_directories(fs::path(temp) / "child");
  EXPECT_NE(Utils::replaceFile(target, temp, "new", 0644, step), 0);
  EXPECT_STREQ(step, "remove");
  EXPECT_EQ(slurp(target), "old");
}

}  // namespace
