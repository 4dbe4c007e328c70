/*
 * Runs the state-file layer against real files in a scratch folder and checks both the returned
 * errno and what is left on disk. Both fixtures start with a state.json holding "old" and a free
 * temporary name beside it, so a failed replacement shows as "old" still being there. Failures
 * come from real causes (a file-size limit, links, other owners) or from the fault hook, which is
 * asked before a system call. The hook, the lock wait, the umask and the environment belong to the
 * whole process, so a change to one must be undone before the next test. Cases that change owners
 * run only as root.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/utils.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with "old" or "keep" also
// proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder. A
    // leftover of an earlier run with the same id is cleared before the folder is made.
    dir = fs::path(testing::TempDir()) / ("replace_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = (dir / "state.json").string();
    // The temporary name lies beside the target because replaceFile needs both in one folder; a
    // rename replaces a file in one step only within a file system.
    temp = target + ".temp";
    // The unnamed stream is destroyed at the end of the statement, so "old" is flushed and the
    // file closed before the test body runs.
    std::ofstream(target) << "old";
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string target, temp;
  const char* step = nullptr;
};

TEST_F(ReplaceFileTest, ReplacesWithModeAndLeavesNoTemporary) {
  // The file from SetUp got its mode from the umask, commonly 0644. Finding 0600 afterwards shows
  // that the mode comes from the argument and is not carried over from the replaced file.
  EXPECT_EQ(Utils::replaceFile(target, temp, "new contents", 0600, step), 0);
  EXPECT_EQ(slurp(target), "new contents");
  EXPECT_FALSE(fs::exists(temp));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file-type bits, which st_mode holds next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// If the temporary file were opened through the old link, "new" would land in victim. The link
// itself has to be removed and a fresh file created under its name.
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
  // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending the process.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so a process without privileges may
  // raise the soft one again afterwards.
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // Of the 27 bytes the first 4 fit and the next write fails, so code that took the short count
  // for success would leave a cut file. The result is kept in a variable so that the limit is
  // lifted before a failing expectation may have to write to a report file.
  const int error = Utils::replaceFile(target, temp, "much longer than four bytes", 0644, step);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_NE(error, 0);
  EXPECT_STREQ(step, "write");
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(temp));

  // The temporary name is taken by a folder that cannot be removed.
  fs::create_directories(fs::path(temp) / "child");
  // The temporary name now holds a folder with an entry in it, which neither unlink nor rmdir can
  // remove. The call has to stop at its first change, with the target untouched.
  EXPECT_NE(Utils::replaceFile(target, temp, "new", 0644, step), 0);
  EXPECT_STREQ(step, "remove");
  EXPECT_EQ(slurp(target), "old");
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using Utils::ReadStatus;

// True when another open file description can take the folder's lock now:
// the flock of its lock file.
bool folderIsFree(const std::string& folder) {
  // The name has to match the lock file that FolderLock uses; a probe of the folder itself would
  // find it free even while the lock is held.
  const std::string lock = folder + "/" + Utils::LOCK_FILE_NAME;
  // O_CREAT lets the probe work in a folder that was never locked. The mode is the one FolderLock
  // gives its lock file, so a file made here can be used by it later.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A failed open counts as not free, so an expectation that the folder is free fails instead of
  // passing by accident.
  if (fd < 0) return false;
  // flock belongs to the open file description, so this separate open conflicts with a lock held
  // by the same process. LOCK_NB answers at once instead of waiting for a holder that may be the
  // caller itself; closing the descriptor gives up what the probe took.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the template, hence the modifiable string, and makes the
    // folder with mode 0700, so no other user can plant entries in it.
    std::string templ = (fs::temp_directory_path() / "state_file.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    target = (dir / "state.json").string();
    temp = target + ".temp";
    std::ofstream(target) << "old";
  }
  void TearDown() override {
    // The hooks capture locals of the test body by reference, and those are gone by now. One left
    // in place would be called with dangling references by the next test.
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    fs::remove_all(dir);
  }

  fs::path dir;
  std::string target, temp;
  const char* step = nullptr;
};

TEST_F(StateFileTest, FolderLockIsExclusiveAndNestsWithinTheProcess) {
  {
    // The outer path ends in a slash and the inner one does not, so nesting has to recognise the
    // same folder under two spellings.
    Utils::FolderLock outer(dir.string() + "/");
    ASSERT_TRUE(outer);
    EXPECT_FALSE(folderIsFree(dir.string()));
    {
      Utils::FolderLock inner(dir.string());  // same folder: no deadlock
      ASSERT_TRUE(inner);
      // The inner holder shares the outer one's descriptor. If it opened and locked the file anew,
      // it would wait for its own process.
      EXPECT_EQ(inner.fd(), outer.fd());
    }
    // Destroying the inner object must not release the lock, or a caller writing several files as
    // one state would lose it after the first.
    EXPECT_FALSE(folderIsFree(dir.string())) << "the outer holder still has it";
  }
  EXPECT_TRUE(folderIsFree(dir.string()));

  // A link in the folder's place is not followed.
  fs::create_directory_symlink(dir, dir / "link");
  // With a trailing slash the system follows the link even under O_NOFOLLOW. ELOOP therefore
  // depends on the slash being stripped before the last level is opened.
  Utils::FolderLock viaLink((dir / "link").string() + "/");
  EXPECT_FALSE(viaLink);
  EXPECT_EQ(viaLink.error(), ELOOP);
}

// The lock is a file of ours that nobody else may open (0600 whatever the
// umask, never through a link, never one of another user): a flock on the
// folder itself, which anyone who may read it can take, holds up nobody. A
// wait for a lock file someone holds is bounded and said, naming the lock.
TEST_F(StateFileTest, OnlyTheFoldersOwnLockFileIsTheLock) {
  const std::string lockFile = (dir / Utils::LOCK_FILE_NAME).string();
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // This shared lock on the folder stays held during the write below. An exclusive flock on the
  // folder itself would collide with it and run into the 100 ms limit.
  ASSERT_EQ(::flock(folder, LOCK_SH | LOCK_NB), 0);
  Utils::StateFilePrivate::setLockWaitForTesting(std::chrono::milliseconds(100));
  // With an empty umask nothing is filtered out of the modes, so the 0600 seen below has to come
  // from the layer.
  const mode_t umask = ::umask(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Utils::replaceFile(target, temp, "new", 0644, step), 0);
  // Silence on standard error shows that the call did not have to wait for the lock.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::umask(umask);
  ::close(folder);
  EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::all, fs::perms(0600));
  std::vector<std::string> names;
  const int listed = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_TRUE(Utils::listFolder(listed, names));
  ::close(listed);
  EXPECT_EQ(names, std::vector<std::string>{"state.json"}) << "the lock file is no state file";

  // Held by another open file description: waited for, said, given up.
  const int held = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  // This succeeds only if replaceFile released its lock on return. From here on the test holds the
  // lock through a description of its own, which blocks the next call although both are in one
  // process.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Utils::replaceFile(target, temp, "newer", 0644, step), EWOULDBLOCK);
  // The give-up message counts whole seconds, so the 100 ms limit appears as 0.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Info] : Waiting for the lock on " + lockFile + ", which another process holds\n" +
                "[Error] : Gave up waiting for the lock on " + lockFile + " after 0 seconds\n");
  // The write that gave up changed nothing: "new" is from the earlier call, made while the lock
  // was free.
  EXPECT_EQ(slurp(target), "new");
  ::close(held);

  // A link in its place, or a lock file of another user: refused.
  fs::remove(lockFile);
  // The link points to a name that does not exist. An open with O_CREAT that followed it would
  // create "elsewhere", and the check after the lock attempt looks for that file.
  fs::create_symlink(dir / "elsewhere", lockFile);
  testing::internal::CaptureStderr();
  Utils::FolderLock viaLink(dir.string());
  EXPECT_FALSE(viaLink);
  EXPECT_EQ(viaLink.why(), "refusing " + lockFile + ": it is a link");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Error] : Cannot lock " + dir.string() + ": refusing " + lockFile + ": it is a link\n");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  if (::geteuid() == 0) {
    fs::remove(lockFile);
    std::ofstream(lockFile) << "";
    // Only root can give a file away, so this part depends on the effective user. The lock file is
    // empty and otherwise ordinary; its owner alone has to cause the refusal.
    ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
    Utils::FolderLock theirs(dir.string());
    EXPECT_FALSE(theirs);
    EXPECT_EQ(theirs.why(), "refusing " + lockFile + ": it is not a lock file of this user");
  }
  // The limit outlives the fixture, so the regular five minutes are put back for the tests that
  // follow.
  Utils::StateFilePrivate::setLockWaitForTesting(std::chrono::minutes(5));
}

// A root of ours is used only when no other user can change a level from "/"
// down to it: a TMPDIR of another user, or one others may write to without
// being sticky, is refused with the level named; a sticky one is fine.
TEST_F(StateFileTest, ARootIsUsedOnlyWhenEveryLevelAboveItIsTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const fs::path root = dir / "tmpdir";
  fs::create_directory(root);
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. The pointer itself
  // is later only compared with null, to tell a variable that was set from one that was not.
  const std::string savedTmp = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", root.c_str(), 1);
  const std::string cache = (root / "ZELCache").string();
  // Group write (0775) and world write (0757) are refused alike, since either lets someone else
  // rename an entry. The sticky bit of 01777 stops that for root's folder, but not for a foreign
  // one: the owner of a sticky folder may still rename what is in it, and may change the mode of a
  // 0755 one.
  struct Case {
    unsigned uid;
    mode_t mode;
    const char* why;  // "" when usable
  } cases[] = {
      {0, 0755, ""},
      {0, 01777, ""},
      {0, 0775, "others may write to it"},
      {0, 0757, "others may write to it"},
      {65534, 0755, "it belongs to another user (65534)"},
      {65534, 01777, "it belongs to another user (65534)"},
  };
  for (const Case& c : cases) {
    // The mode is printed in decimal: 0755 shows up as 493 in a failure message.
    SCOPED_TRACE(std::to_string(c.uid) + " " + std::to_string(c.mode));
    ASSERT_EQ(::chown(root.c_str(), c.uid, c.uid), 0);
    // The mode is set with chmod because one passed at creation would be cut by the umask and
    // could lose the write bits the case needs.
    ASSERT_EQ(::chmod(root.c_str(), c.mode), 0);
    std::string why;
    const int error = Utils::ensureOwnFolders(root.string(), cache, 0755, why);
    if (*c.why == 0) {
      EXPECT_EQ(error, 0) << why;
    } else {
      EXPECT_EQ(error, EPERM);
      EXPECT_EQ(why, "refusing " + root.string() + ": " + c.why);
      EXPECT_FALSE(fs::exists(cache)) << "nothing made below a refused level";
    }
    // The usable cases make the cache folder. It goes before the next round so that the check for
    // "nothing made" starts from an empty root.
    fs::remove_all(cache);
  }
  if (saved != nullptr) ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

// A TMPDIR reached through a link of another user is that user's choice
// of folder, even when the link leads to a folder of root's: it is not
// followed, and the walk below it refuses the link by name, making nothing
// where it leads. A link of root's is followed.
TEST_F(StateFileTest, ATmpdirThroughALinkOfAnotherUserIsRefusedNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  // This local hides the fixture's target: here it is the folder the link leads to, not the state
  // file.
  const fs::path target = dir / "rootonly";
  fs::create_directory(target);
  ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
  const fs::path link = dir / "tmplink";
  fs::create_directory_symlink(target, link);
  const char* saved = std::getenv("TMPDIR");
  const std::string savedTmp = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", link.c_str(), 1);
  EXPECT_EQ(Utils::tempRoot(), target.string()) << "a link of root's is followed";

  // lchown changes the owner of the link itself; chown would follow it and give away the folder,
  // which would test a different refusal.
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  ::setenv("TMPDIR", (link.string() + "/").c_str(), 1);  // another value: resolved anew
  // The untrusted link comes back unresolved, only without its slash. The walk can then meet the
  // link itself and name it, where a resolved path would hide it behind root's folder.
  EXPECT_EQ(Utils::tempRoot(), link.string());
  std::string why;
  EXPECT_EQ(Utils::ensureOwnFolders(Utils::tempRoot(), Utils::packageCacheFolder(), 0755, why), EPERM);
  EXPECT_EQ(why, "refusing " + link.string() + ": it is a link of another user (65534)");
  EXPECT_TRUE(fs::is_empty(target)) << "nothing made where the link leads";
  if (saved != nullptr) ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST_F(StateFileTest, EveryStepRunsUnderTheFolderLockAndTheFolderIsSynced) {
  std::vector<std::string> calls;
  // The hook runs just before the real call, so probing the lock here shows whether it is held at
  // that step. The probe makes its system calls directly and does not come back into the hook.
  Utils::StateFilePrivate::setFaultHookForTesting([&](const char* call, const std::string& path) {
    calls.push_back(std::string(call) + " " + fs::path(path).filename().string());
    // Calls on the folder are left out because its open and flock come before the lock is held.
    if (path != dir.string()) {
      EXPECT_FALSE(folderIsFree(dir.string())) << call;
    }
    return 0;
  });
  ASSERT_EQ(Utils::replaceFile(target, temp, "new", 0644, step), 0);
  // The order carries the guarantee. The contents are synced before the rename, or a crash could
  // leave the target's name on an empty file, and the folder is synced afterwards to make the
  // rename itself durable. The flock is reported under the folder's name, not the lock file's.
  EXPECT_EQ(calls, (std::vector<std::string>{"open " + dir.filename().string(), "flock " + dir.filename().string(),
                                             "unlink state.json.temp", "open state.json.temp",
                                             "write state.json.temp", "fsync state.json.temp", "rename state.json",
                                             "fsync " + dir.filename().string()}));
  EXPECT_TRUE(folderIsFree(dir.string()));
}

TEST_F(StateFileTest, AFailureAtAnyStepBeforeTheRenameKeepsTheOldFile) {
  for (const char* failing : {"flock", "unlink", "open", "write", "fsync", "rename"}) {
    SCOPED_TRACE(failing);
    // The hook matches the call's name and not the path, so "open" already fails at the folder,
    // the first open of the sequence, before a temporary file exists.
    Utils::StateFilePrivate::setFaultHookForTesting([&](const char* call, const std::string&) {
      return std::string(call) == failing ? EIO : 0;
    });
    EXPECT_EQ(Utils::replaceFile(target, temp, "new", 0644, step), EIO);
    EXPECT_EQ(slurp(target), "old");
    // For "write", "fsync" and "rename" the temporary file had been created by then, so its
    // absence shows the clean-up at work.
    EXPECT_FALSE(fs::exists(temp));
  }
  // The folder's own sync comes after the rename: the change is made.
  int syncs = 0;
  // The counter moves only on fsync calls, as && skips it for other names. The first is the
  // temporary file's and passes; the second is the folder's and fails.
  Utils::StateFilePrivate::setFaultHookForTesting([&](const char* call, const std::string&) {
    return std::string(call) == "fsync" && ++syncs == 2 ? EIO : 0;
  });
  EXPECT_EQ(Utils::replaceFile(target, temp, "new", 0644, step), 0);
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(StateFileTest, ParallelWritersNeverFailOrTearTheFile) {
  // Without the folder lock, writers unlink and rename each other's
  // temporary files: some fail, and a still-empty file can win.
  constexpr int WRITERS = 6, ROUNDS = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < WRITERS; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on this path, so it never reaches TearDown, which would
    // delete the folder while its siblings still write.
    if (pid == 0) {
      // Each writer fills its 4096 bytes with a letter of its own, 'a' to 'f', so a mixture of two
      // writers can be seen in the contents.
      const std::string content(4096, static_cast<char>('a' + w));
      int failures = 0;
      for (int i = 0; i < ROUNDS; ++i) {
        const char* s = nullptr;
        if (Utils::replaceFile(target, temp, content, 0644, s) != 0) ++failures;
        std::string read;
        // Another writer may have replaced the file in the meantime, so the letter is not checked
        // here. The full size is enough to rule out an empty or half-written file.
        if (Utils::readStateFile(target, read) != ReadStatus::Ok || read.size() != 4096) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status of its own, so WIFEXITED is checked before the
    // value counts.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string final = slurp(target);
  ASSERT_EQ(final.size(), 4096u);
  // Which of the writers came last is open; all 4096 bytes just have to be the same letter as the
  // first.
  EXPECT_EQ(final, std::string(4096, final[0]));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(StateFileTest, ReadsOnlyRegularFilesUpToTheCap) {
  const std::string victim = (dir / "victim").string();
  std::ofstream(victim) << "secret";
  fs::create_symlink(victim, dir / "link");
  // Following this link would reach a source that never ends, so a reader relying on end of file
  // would not return.
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // a reader would block on it
  // At 100 bytes this lies above the cap of 64 passed below, while the 3 bytes of state.json lie
  // well under it.
  std::ofstream(dir / "big") << std::string(100, 'x');

  struct Case {
    const char* name;
    ReadStatus status;
    const char* why;
  } cases[] = {
      {"state.json", ReadStatus::Ok, ""},
      {"absent", ReadStatus::Missing, "No such file or directory"},
      {"link", ReadStatus::Unreadable, "it is a link"},
      {"zero", ReadStatus::Unreadable, "it is a link"},
      {"folder", ReadStatus::Unreadable, "it is a folder"},
      {"fifo", ReadStatus::Unreadable, "it is not a regular file"},
      {"big", ReadStatus::Unreadable, "it is larger than 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting text shows that a failed read leaves the caller's string alone instead of
    // clearing or partly filling it.
    std::string content = "unchanged", why;
    EXPECT_EQ(Utils::readStateFile((dir / c.name).string(), content, &why, 64), c.status);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(content, c.status == ReadStatus::Ok ? "old" : "unchanged");
  }
  std::string content, why;
  // The file opens normally and only the read fails, which has to be told apart from a missing
  // file and must not pass for empty contents.
  Utils::StateFilePrivate::setFaultHookForTesting(
      [](const char* call, const std::string&) { return std::string(call) == "read" ? EIO : 0; });
  EXPECT_EQ(Utils::readStateFile(target, content, &why), ReadStatus::Unreadable);
  EXPECT_EQ(why, "Input/output error");
}

TEST_F(StateFileTest, OwnFoldersAreMadeNarrowedOrRefused) {
  // Under this umask a plain mkdir with 0755 would yield 0700, so the mode has to be set
  // separately after the folder is made.
  const mode_t saved = ::umask(077);
  std::string why;
  const fs::path made = dir / "made";
  EXPECT_EQ(Utils::ensureOwnFolder(made.string() + "/", 0755, why), 0) << why;
  ::umask(saved);
  EXPECT_EQ(fs::status(made).permissions(), static_cast<fs::perms>(0755)) << "whatever the umask";

  const fs::path open = dir / "open";
  fs::create_directory(open);
  fs::permissions(open, static_cast<fs::perms>(0777));
  // Only bits beyond the requested mode are taken away: 0777 becomes 0755, then 0700, and asking
  // for 0755 again leaves 0700 because nothing exceeds it.
  EXPECT_EQ(Utils::ensureOwnFolder(open.string(), 0755, why), 0);
  EXPECT_EQ(fs::status(open).permissions(), static_cast<fs::perms>(0755));
  EXPECT_EQ(Utils::ensureOwnFolder(open.string(), 0700, why), 0);
  EXPECT_EQ(fs::status(open).permissions(), static_cast<fs::perms>(0700));
  EXPECT_EQ(Utils::ensureOwnFolder(open.string(), 0755, why), 0);
  EXPECT_EQ(fs::status(open).permissions(), static_cast<fs::perms>(0700)) << "never widened";

  // A link to a folder: refused, and the folder it points to keeps its mode.
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, static_cast<fs::perms>(0777));
  fs::create_directory_symlink(elsewhere, dir / "link");
  bool refused = false;
  // As with the lock, the trailing slash would make the system follow the link. The reason below
  // names the path without it.
  EXPECT_EQ(Utils::ensureOwnFolder((dir / "link").string() + "/", 0700, why, &refused), ELOOP);
  EXPECT_TRUE(refused);
  EXPECT_EQ(why, "refusing " + (dir / "link").string() + ": it is a link");
  EXPECT_EQ(fs::status(elsewhere).permissions(), static_cast<fs::perms>(0777));

  EXPECT_EQ(Utils::ensureOwnFolder(target, 0755, why), EEXIST);  // a file in the way

  if (::geteuid() == 0) {
    const fs::path theirs = dir / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Utils::ensureOwnFolder(theirs.string(), 0755, why, &refused), EPERM);
    EXPECT_TRUE(refused);
  }

  // A chain below a trusted parent, level by level.
  EXPECT_EQ(Utils::ensureOwnFolders(dir.string(), (dir / "a" / "b" / "c").string(), 0755, why), 0) << why;
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  fs::create_directory_symlink(elsewhere, dir / "a" / "l");
  // The walk stops at l, the second level. A creation by whole path would go through the link and
  // leave c in the other folder.
  EXPECT_EQ(Utils::ensureOwnFolders(dir.string(), (dir / "a" / "l" / "c").string(), 0755, why), ELOOP);
  EXPECT_FALSE(fs::exists(elsewhere / "c"));
}

// The temporary-files folder itself, and folders outside the program's
// roots, are shared or the user's: a state file read there leaves them as
// they are, and no folder that everyone may write to with the sticky bit is
// ever narrowed, even when it is ours to change (as /tmp is root's).
TEST_F(StateFileTest, SharedAndForeignFoldersAreNeverNarrowed) {
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, static_cast<fs::perms>(01777));
  const fs::path open = dir / "open";
  fs::create_directory(open);
  fs::permissions(open, static_cast<fs::perms>(0777));
  std::ofstream(shared / "a.json") << "{}";
  std::ofstream(open / "b.json") << "{}";

  const char* saved = std::getenv("TMPDIR");
  const std::string savedTmp = saved != nullptr ? saved : "";
  // In the first round shared is the temporary-files folder itself, in the second it lies outside
  // that root. The open folder is outside it in both, so neither role may lead to a changed mode.
  for (const fs::path& root : {shared, dir / "elsewhere"}) {
    fs::create_directories(root);
    ::setenv("TMPDIR", root.c_str(), 1);
    std::string text, why;
    EXPECT_EQ(Utils::readStateFile((shared / "a.json").string(), text, &why), Utils::ReadStatus::Ok) << why;
    EXPECT_EQ(Utils::readStateFile((open / "b.json").string(), text, &why), Utils::ReadStatus::Ok) << why;
    EXPECT_EQ(fs::status(shared).permissions(), static_cast<fs::perms>(01777)) << root;
    EXPECT_EQ(fs::status(open).permissions(), static_cast<fs::perms>(0777)) << root;
  }
  if (saved != nullptr) ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else ::unsetenv("TMPDIR");

  std::string why;
  bool refused = false;
  // Asking for a shared folder as one of ours gives a refusal, where an ordinary 0777 folder would
  // be narrowed. Taking the write bits from a folder like /tmp would lock out its other users.
  EXPECT_EQ(Utils::ensureOwnFolder(shared.string(), 0755, why, &refused), EPERM);
  EXPECT_TRUE(refused);
  EXPECT_EQ(fs::status(shared).permissions(), static_cast<fs::perms>(01777));
}

// Every level from the data home down to a state file, planted as a link, as
// another user's open folder, or as an open folder of ours: each operation
// either narrows ours and goes on, or refuses without reading or writing
// anything behind the planted level.
TEST_F(StateFileTest, EveryLevelBelowTheDataHomeIsWalkedWithoutFollowingLinks) {
  enum class Plant { Link, Foreign, OpenOurs };
  const fs::path home = dir / "home";
  const char* const saved = std::getenv("TARV_DATA_HOME");
  const std::string savedHome = saved != nullptr ? saved : "";
  ::setenv("TARV_DATA_HOME", (home.string() + "/").c_str(), 1);
  const fs::path folder = home / "catalog" / "productV3";
  const fs::path levels[] = {home, home / "catalog", folder};
  // Three levels times three plants make nine rounds as root, and six otherwise, because a foreign
  // owner cannot be set up. The tree is rebuilt for each round.
  for (const fs::path& level : levels) {
    for (Plant plant : {Plant::Link, Plant::Foreign, Plant::OpenOurs}) {
      if (plant == Plant::Foreign && ::geteuid() != 0) continue;
      SCOPED_TRACE(level.string() + " planted as " + std::to_string(static_cast<int>(plant)));
      fs::remove_all(home);
      fs::remove_all(dir / "elsewhere");
      fs::create_directories(folder);
      std::ofstream(folder / "f") << "planted";
      if (plant == Plant::Link) {
        // The same tree behind a link: a walk that followed it would succeed.
        fs::create_directories(dir / "elsewhere");
        // The whole subtree moves along: with catalog as the level, the planted file ends up in
        // elsewhere/moved/productV3/f and can still be reached through the link.
        fs::rename(level, dir / "elsewhere" / "moved");
        fs::create_directory_symlink(dir / "elsewhere" / "moved", level);
      } else {
        if (plant == Plant::Foreign) {
          ASSERT_EQ(::chown(level.c_str(), 65534, 65534), 0);
        }
        fs::permissions(level, static_cast<fs::perms>(0777));
      }
      const bool usable = plant == Plant::OpenOurs;
      // For a link the real contents are looked up at the place they were moved to, so the checks
      // do not depend on the planted link.
      const fs::path behind = plant == Plant::Link ? dir / "elsewhere" / "moved" : level;

      std::string why, text;
      bool refused = false;
      EXPECT_EQ(Utils::ensureOwnFolder(folder.string(), 0755, why, &refused) == 0, usable) << why;
      EXPECT_EQ(refused, !usable);
      const Utils::ReadStatus read = Utils::readStateFile((folder / "f").string(), text, &why);
      EXPECT_EQ(read, usable ? Utils::ReadStatus::Ok : Utils::ReadStatus::Unreadable);
      if (!usable) {
        EXPECT_EQ(text, "") << "nothing read through " << level;
      }
      EXPECT_EQ(Utils::replaceFile((folder / "g").string(), (folder / "g.temp").string(), "new", 0644, step) == 0,
                usable);
      EXPECT_EQ(Utils::removeFolderEntries(folder.string(), [](const std::string& n) { return n == "f"; },
                                           [](const std::string&, int) {}) == 0,
                usable);
      if (usable) {
        EXPECT_EQ(fs::status(level).permissions(), static_cast<fs::perms>(0755)) << "narrowed";
      } else {
        if (plant == Plant::Foreign) {
          EXPECT_EQ(fs::status(behind).permissions(), static_cast<fs::perms>(0777));
        }
        // Both paths are resolved before they are compared, so this also works through the link:
        // for home it gives catalog/productV3, for the last level just ".".
        const fs::path inside = behind / fs::relative(folder, level);
        EXPECT_EQ(slurp(inside / "f"), "planted");
        EXPECT_FALSE(fs::exists(inside / "g"));
        // rfind with position 0 tests for a prefix. The reason comes from the failed read and has
        // to name the planted level, even when that lies above the folder asked for.
        EXPECT_EQ(why.rfind("refusing " + level.string() + ": ", 0), 0u) << why;
      }
    }
  }
  fs::remove_all(home);
  if (saved != nullptr) ::setenv("TARV_DATA_HOME", savedHome.c_str(), 1);
  else ::unsetenv("TARV_DATA_HOME");
}

TEST_F(StateFileTest, RemovingEntriesNeverFollowsLinksAndCountsFailures) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "keep") << "x";
  const fs::path folder = dir / "tokens";
  fs::create_directory(folder);
  std::ofstream(folder / "one") << "1";
  std::ofstream(folder / "two") << "2";
  std::ofstream(folder / "main") << "m";
  fs::create_directory_symlink(elsewhere, folder / "link");
  fs::create_directory(folder / "empty");

  // Only the removal of "two" fails. The entries after it still have to be tried, whatever order
  // the folder lists them in.
  Utils::StateFilePrivate::setFaultHookForTesting([](const char* call, const std::string& path) {
    return std::string(call) == "unlink" && fs::path(path).filename() == "two" ? EIO : 0;
  });
  std::vector<std::string> reported;
  // Four of the five entries are selected: three go and one fails, so the count is 1 while the
  // report hears four names.
  const int failures = Utils::removeFolderEntries(
      folder.string() + "/", [](const std::string& name) { return name != "main"; },
      [&](const std::string& name, int error) { reported.push_back(name + " " + std::to_string(error)); });
  EXPECT_EQ(failures, 1);
  // The order in which a folder lists its entries is not defined, so the names are sorted before
  // comparing.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"empty 0", "link 0", "one 0", "two " + std::to_string(EIO)}));
  EXPECT_TRUE(fs::exists(folder / "main"));
  EXPECT_TRUE(fs::exists(folder / "two"));
  // The link was removed as an entry of its own; a removal that descended through it would have
  // deleted this file.
  EXPECT_TRUE(fs::exists(elsewhere / "keep"));

  // A file that is already gone counts as removed, so a caller need not check first. The hook is
  // still active here but matches neither of these names.
  EXPECT_EQ(Utils::removeStateFile((folder / "absent").string()), 0);
  EXPECT_EQ(Utils::removeStateFile((folder / "main").string()), 0);
  EXPECT_FALSE(fs::exists(folder / "main"));
  // A missing folder gives -1 and not 0, which would mean that it was opened and no removal
  // failed.
  EXPECT_EQ(Utils::removeFolderEntries((dir / "absent").string(), [](const std::string&) { return true; },
                                       [](const std::string&, int) {}),
            -1);
}

}  // namespace
