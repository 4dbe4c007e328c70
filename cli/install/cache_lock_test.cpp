// The package cache lock: shared within a process, waited for (said on
// standard error) and given up on when another run does not let go.
#include "install/cache_lock.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class CacheLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/cache-lock-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    const char* old = std::getenv("TMPDIR");
    m_oldTmpdir = old != nullptr ? old : "";
    m_hadTmpdir = old != nullptr;
    ::setenv("TMPDIR", m_root.c_str(), 1);
  }
  void TearDown() override {
    PackageCache::Private::setWaitLimitForTesting(m_savedLimit);
    if (m_hadTmpdir)
      ::setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code error;
    fs::remove_all(m_root, error);
  }
  // The lock as another run holds it: its own open file description.
  int holdAsAnotherRun() {
    fs::create_directories(m_root + "/ZELCache");
    const int fd = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  std::string lockFile() const { return m_root + "/ZELCache/.vorpak-cli.lock"; }

  std::string m_root;
  std::string m_oldTmpdir;
  bool m_hadTmpdir = false;
  std::chrono::milliseconds m_savedLimit = PackageCache::Private::waitLimit();
};

TEST_F(CacheLockTest, NestsWithinOneProcessAndLetsGoWithTheOuterHolder) {
  {
    PackageCache::CacheLock outer;
    ASSERT_TRUE(outer);
    PackageCache::CacheLock inner;  // would wait for itself without nesting
    EXPECT_TRUE(inner);
    inner.release();
    // Still held by the outer one.
    const int fd = ::open(lockFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
  const int fd = holdAsAnotherRun();  // free again
  ::close(fd);
}

TEST_F(CacheLockTest, AWaitIsSaidAndEndsWithAnErrorWhenTheHolderDoesNotLetGo) {
  const int held = holdAsAnotherRun();
  PackageCache::Private::setWaitLimitForTesting(std::chrono::milliseconds(100));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    const PackageCache::CacheLock lock;
    EXPECT_FALSE(lock);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "");  // standard output stays as it was
  EXPECT_THAT(err, HasSubstr("[Info] : Waiting for the lock on " + lockFile() + ", which another process holds\n"));
  EXPECT_THAT(err, HasSubstr("[Error] : Cannot use the package cache " + m_root + "/ZELCache: the lock on " +
                             lockFile() + " stayed taken\n"));
  EXPECT_THAT(err, Not(HasSubstr("vorpak-cli run"))) << "who holds it is not known";
  ::close(held);
  // Let go: the next one takes it at once, without a word.
  testing::internal::CaptureStderr();
  const PackageCache::CacheLock lock;
  EXPECT_TRUE(lock);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The lock is a file of ours that nobody else may open: a flock on the
// folder itself, which anyone may open, holds up nothing. The lock file is
// 0600 whatever the umask, and a link in its place is refused.
TEST_F(CacheLockTest, OnlyTheLockFileOfOursIsTheLock) {
  fs::create_directories(m_root + "/ZELCache");
  const int folder = ::open((m_root + "/ZELCache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_SH | LOCK_NB), 0);
  const mode_t umask = ::umask(0);
  testing::internal::CaptureStderr();
  {
    const PackageCache::CacheLock lock;
    EXPECT_TRUE(lock);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::umask(umask);
  ::close(folder);
  EXPECT_EQ(fs::status(lockFile()).permissions() & fs::perms::all, fs::perms(0600));

  fs::remove(lockFile());
  fs::create_symlink(m_root + "/elsewhere", lockFile());
  testing::internal::CaptureStderr();
  {
    const PackageCache::CacheLock lock;
    EXPECT_FALSE(lock);
  }
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("refusing " + lockFile() + ": it is a link"));
  EXPECT_FALSE(fs::exists(m_root + "/elsewhere"));
}

TEST_F(CacheLockTest, AClaimedPackageLeavesTheCacheAndGoesWithTheClaim) {
  const std::string cached = m_root + "/ZELCache/c1/t1/p.zel";
  fs::create_directories(fs::path(cached).parent_path());
  { std::ofstream(cached) << "package"; }
  std::string claimedPath;
  {
    PackageCache::ClaimedPackage claimed;
    ASSERT_TRUE(claimed.claim(cached));
    claimedPath = claimed.path();
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_EQ(fs::path(claimedPath).filename(), "p.zel");
    EXPECT_EQ(fs::file_size(claimedPath), 7u);
    // Out of the cache folder: a clean-up of the cache leaves it alone.
    EXPECT_NE(claimedPath.rfind(m_root + "/ZELCache/", 0), 0u);
    EXPECT_EQ(fs::status(fs::path(claimedPath).parent_path()).permissions() & fs::perms::others_all, fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(fs::path(claimedPath).parent_path()));
}

// A run killed at a prompt leaves its claim behind: the next run that takes
// the cache lock removes it, but never the claim of a run that still lives.
TEST_F(CacheLockTest, ClaimsOfEndedRunsGoWithTheNextLock) {
  const std::string cached = m_root + "/ZELCache/c1/t1/p.zel";
  fs::create_directories(fs::path(cached).parent_path());
  { std::ofstream(cached) << "package"; }
  fs::create_directories(m_root + "/ZELCache-claim-ended");
  { std::ofstream(m_root + "/ZELCache-claim-ended/old.zel") << "package"; }
  fs::create_directories(m_root + "/elsewhere");
  { std::ofstream(m_root + "/elsewhere/keep") << "x"; }
  fs::create_directory_symlink(m_root + "/elsewhere", m_root + "/ZELCache-claim-link");

  PackageCache::ClaimedPackage live;
  {
    const PackageCache::CacheLock lock;
    ASSERT_TRUE(lock);
    ASSERT_TRUE(live.claim(cached));
  }
  const PackageCache::CacheLock lock;
  ASSERT_TRUE(lock);
  EXPECT_FALSE(fs::exists(m_root + "/ZELCache-claim-ended"));
  EXPECT_TRUE(fs::exists(live.path()));
  // A link is no claim of ours: neither it nor what it points to goes.
  EXPECT_TRUE(fs::is_symlink(m_root + "/ZELCache-claim-link"));
  EXPECT_TRUE(fs::exists(m_root + "/elsewhere/keep"));
}

// A run killed while its tool installs from the claimed package leaves the
// tool running: the claim stays while the tool lives (it holds the claim's
// lock too), and goes with the next lock once the tool has ended.
TEST_F(CacheLockTest, AClaimStaysWhileTheToolOfAKilledRunLives) {
  const std::string cached = m_root + "/ZELCache/c1/t1/p.zel";
  fs::create_directories(fs::path(cached).parent_path());
  { std::ofstream(cached) << "package"; }
  int toolInput[2];
  int told[2];
  ASSERT_EQ(::pipe2(toolInput, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    // The run: claims, starts its tool (which waits for its input to end),
    // says where the claim is and is killed.
    auto* claimed = new PackageCache::ClaimedPackage;
    {
      const PackageCache::CacheLock lock;
      if (!lock || !claimed->claim(cached)) ::_exit(1);
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toolInput[0], STDIN_FILENO);
    const char* argv[] = {"sh", "-c", "read line", nullptr};
    pid_t tool = 0;
    if (::posix_spawnp(&tool, "sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0) ::_exit(1);
    const std::string path = claimed->path();
    if (::write(told[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(1);
    ::raise(SIGKILL);
  }
  ::close(toolInput[0]);
  ::close(told[1]);
  std::string claimedPath;
  char buffer[512];
  for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) claimedPath.append(buffer, n);
  ::close(told[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_FALSE(claimedPath.empty());

  { const PackageCache::CacheLock lock; ASSERT_TRUE(lock); }
  EXPECT_TRUE(fs::exists(claimedPath));

  // The tool ends; once its lock of the claim is gone, the claim goes too.
  ::close(toolInput[1]);
  const std::string folder = fs::path(claimedPath).parent_path().string();
  const int claim = ::open((folder + "/.vorpak-cli.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(claim, 0);
  ASSERT_EQ(::flock(claim, LOCK_EX), 0);
  ::close(claim);
  { const PackageCache::CacheLock lock; ASSERT_TRUE(lock); }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace

namespace {

// The claim folders below root.
std::vector<std::string> claimsIn(const std::string& root) {
  std::vector<std::string> claims;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path().filename().string().rfind("ZELCache-claim-", 0) == 0) claims.push_back(entry.path());
  return claims;
}

}  // namespace

// A copy holds the bytes of one opening of the file, is this user's alone,
// and goes with the object; what is no regular file at the name (a link of
// another user, a pipe that would never answer, a folder) or cannot be
// copied whole (the file system takes no more) is refused with nothing left
// behind.
TEST_F(CacheLockTest, ACopyOfANamedPackageIsWholeAndPrivateOrNothing) {
  const std::string given = m_root + "/given";
  fs::create_directories(given + "/folder.zel");
  { std::ofstream(given + "/p.zel") << std::string(200000, 'p'); }
  std::string copied;
  {
    PackageCache::ClaimedPackage copy;
    ASSERT_TRUE(copy.copyOf(given + "/p.zel"));
    copied = copy.path();
    EXPECT_EQ(fs::path(copied).filename(), "p.zel");
    EXPECT_EQ(fs::path(copied).parent_path().parent_path(), m_root);
    std::ifstream in(copied);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(200000, 'p'));
    EXPECT_EQ(fs::status(copied).permissions() & fs::perms::all, fs::perms(0600));
  }
  EXPECT_FALSE(fs::exists(fs::path(copied).parent_path()));
  {
    // A file that reads on past the size it had when it was opened (as one
    // its owner keeps growing): the copy stops at that size.
    PackageCache::ClaimedPackage copy;
    ASSERT_TRUE(copy.copyOf("/proc/self/status"));
    EXPECT_EQ(fs::file_size(copy.path()), 0u);
  }

  ASSERT_EQ(::mkfifo((given + "/pipe.zel").c_str(), 0644), 0);
  // A link of ours leads to what we chose; one of another user is refused.
  fs::create_symlink(given + "/p.zel", given + "/link.zel");
  {
    PackageCache::ClaimedPackage copy;
    EXPECT_TRUE(copy.copyOf(given + "/link.zel"));
    EXPECT_EQ(fs::path(copy.path()).filename(), "link.zel");
  }
  fs::create_symlink(given + "/p.zel", given + "/theirs.zel");
  const bool root = ::geteuid() == 0 && ::lchown((given + "/theirs.zel").c_str(), 65534, 65534) == 0;
  const struct {
    std::string name;
    std::string reason;
  } refused[] = {
      {"theirs.zel", root ? "refusing " + given + "/theirs.zel: it is a link of another user (65534)" : ""},
      {"pipe.zel", "refusing " + given + "/pipe.zel: it is not a regular file"},
      {"folder.zel", "refusing " + given + "/folder.zel: it is a folder"},
      {"missing.zel", "cannot open " + given + "/missing.zel: No such file or directory"},
  };
  for (const auto& c : refused) {
    if (c.reason.empty()) continue;
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    PackageCache::ClaimedPackage copy;
    EXPECT_FALSE(copy.copyOf(given + "/" + c.name));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("Cannot copy the package " + given + "/" + c.name + ": " + c.reason));
  }
  EXPECT_TRUE(claimsIn(m_root).empty());

  // A full file system, as a file size limit makes it: refused, said, and
  // the partial copy gone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    PackageCache::ClaimedPackage copy;
    ::_exit(copy.copyOf(given + "/p.zel") ? 1 : claimsIn(m_root).empty() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(claimsIn(m_root).empty());
}
