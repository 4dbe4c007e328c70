// The gate for paths handed to another program (Utils::HandedPath) and the
// run's temporary paths that an ending signal removes (Utils::TemporaryPath).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/temporary_paths.h"

namespace {

namespace fs = std::filesystem;
using Utils::HandedCopy;
using Utils::HandedPath;
using Utils::HandedRule;

constexpr unsigned OTHER = 65534;

// A folder of root's (below the system's temporary folder) holding what a
// case needs: "trusted" (root's, 0755) and "shared" (sticky, open to all, as
// /tmp), where the other user plants its entries.
class HandedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    std::string templ = (fs::temp_directory_path() / "handed_path.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    base = templ;
    ::chmod(base.c_str(), 0755);
    trusted = base / "trusted";
    shared = base / "shared";
    fs::create_directory(trusted);
    fs::create_directory(shared);
    ::chmod(trusted.c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
  }
  void TearDown() override {
    if (!base.empty()) fs::remove_all(base);
  }
  // A file with text, owned by uid, mode 0644.
  std::string file(const fs::path& path, unsigned uid, const std::string& text = "bytes") {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(::lchown(path.c_str(), uid, uid), 0);
    return path.string();
  }
  std::string link(const fs::path& path, const fs::path& target, unsigned uid) {
    fs::create_symlink(target, path);
    EXPECT_EQ(::lchown(path.c_str(), uid, uid), 0);
    return path.string();
  }

  fs::path base, trusted, shared;
};

// Existing paths: handed on as resolved when no other user can change them,
// opened once for a copy where they could (a file only), refused otherwise,
// each refusal naming the level.
TEST_F(HandedPathTest, ExistingPathsAreHandedCopiedOrRefused) {
  const std::string own = file(trusted / "own.zel", 0);
  const std::string theirs = file(shared / "theirs.zel", OTHER);
  const std::string ownLink = link(shared / "own-link.zel", own, 0);
  const std::string theirLink = link(shared / "their-link.zel", own, OTHER);
  const std::string theirFolderLink = link(shared / "out", trusted, OTHER);
  ASSERT_EQ(::mkfifo((trusted / "fifo").c_str(), 0644), 0);
  fs::create_directories(trusted / "tree" / "inner");
  file(trusted / "tree" / "inner" / "theirs", OTHER);
  struct Case {
    std::string path;
    HandedRule rule;
    HandedCopy copy;
    int error;               // 0: handed
    std::string handedPath;  // handed: the path to hand on
    bool copied;             // handed: opened for a copy
    std::string why;         // refused: the reason
  } cases[] = {
      {own, Utils::HANDED_FILE, HandedCopy::Never, 0, own, false, ""},
      {ownLink, Utils::HANDED_FILE, HandedCopy::Never, 0, own, false, ""},
      {theirs, Utils::HANDED_FILE, HandedCopy::WhenUntrusted, 0, theirs, true, ""},
      {theirs, Utils::HANDED_FILE, HandedCopy::Never, EPERM, "", false,
       "refusing " + theirs + ": it belongs to another user (65534)"},
      {theirLink, Utils::HANDED_FILE, HandedCopy::WhenUntrusted, EPERM, "", false,
       "refusing " + theirLink + ": it is a link of another user (65534)"},
      {theirFolderLink + "/own.zel", Utils::HANDED_FILE, HandedCopy::WhenUntrusted, EPERM, "", false,
       "refusing " + theirFolderLink + ": it is a link of another user (65534)"},
      {theirFolderLink, Utils::HANDED_OUTPUT_FOLDER, HandedCopy::Never, EPERM, "", false,
       "refusing " + theirFolderLink + ": it is a link of another user (65534)"},
      {(trusted / "fifo").string(), Utils::HANDED_FILE, HandedCopy::WhenUntrusted, EPERM, "", false,
       "refusing " + (trusted / "fifo").string() + ": it is not a regular file"},
      {(trusted / "tree").string(), Utils::HANDED_OUTPUT_FOLDER, HandedCopy::Never, EPERM, "", false,
       "refusing " + (trusted / "tree" / "inner" / "theirs").string() + ": it belongs to another user (65534)"},
      {shared.string(), Utils::HANDED_OUTPUT_FOLDER, HandedCopy::Never, EPERM, "", false,
       "refusing " + shared.string() + ": others may write to it"},
      {own, Utils::HANDED_FOLDER, HandedCopy::Never, ENOTDIR, "", false, "refusing " + own + ": it is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(static_cast<int>(c.copy)));
    HandedPath handed;
    std::string why;
    EXPECT_EQ(handed.open(c.path, c.rule, c.copy, why), c.error) << why;
    if (c.error != 0) {
      EXPECT_EQ(why, c.why);
      continue;
    }
    EXPECT_EQ(handed.path(), c.handedPath);
    EXPECT_EQ(handed.source() >= 0, c.copied);
  }
  // The copy is read from the one opening: a swap afterwards changes nothing.
  HandedPath handed;
  std::string why;
  ASSERT_EQ(handed.open(theirs, Utils::HANDED_FILE, HandedCopy::WhenUntrusted, why), 0) << why;
  fs::remove(theirs);
  file(theirs, OTHER, "EVIL");
  char buffer[16] = {};
  EXPECT_EQ(::pread(handed.source(), buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer), "bytes");
}

// A path that is not there yet, below a shared folder no other user can
// change, is made here and goes again with the object while it stays
// empty; below a folder of another user, or where the rule wants it to
// exist, it is refused.
TEST_F(HandedPathTest, MissingPathsAreMadeBelowATrustedFolderOrRefused) {
  const HandedRule madeFile{true, true, HandedRule::Missing::MadeFile};
  const fs::path config = shared / "cfg.json";
  {
    HandedPath handed;
    std::string why;
    ASSERT_EQ(handed.open(config.string(), madeFile, HandedCopy::WhenUntrusted, why), 0) << why;
    EXPECT_TRUE(handed.made());
    struct stat info {};
    ASSERT_EQ(::lstat(config.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_size, 0);
  }
  EXPECT_FALSE(fs::exists(config)) << "an empty file made for the tool stays";

  const fs::path output = shared / "out" / "deeper";
  {
    HandedPath handed;
    std::string why;
    ASSERT_EQ(handed.open(output.string(), Utils::HANDED_OUTPUT_FOLDER, HandedCopy::Never, why), 0) << why;
    EXPECT_EQ(handed.path(), output.string());
    EXPECT_TRUE(fs::is_directory(output));
  }
  EXPECT_FALSE(fs::exists(shared / "out")) << "empty folders made for the tool stay";
  {
    HandedPath handed;
    std::string why;
    ASSERT_EQ(handed.open(output.string(), Utils::HANDED_OUTPUT_FOLDER, HandedCopy::Never, why), 0) << why;
    file(output / "fetched.zel", 0);
  }
  EXPECT_TRUE(fs::exists(output / "fetched.zel")) << "what the tool wrote goes with its folder";

  // Below a folder that no one else may write to, no one else can make it:
  // handed on as it is, nothing made.
  for (const HandedRule& rule : {madeFile, Utils::HANDED_OUTPUT_FOLDER}) {
    HandedPath handed;
    std::string why;
    const fs::path closed = trusted / "new" / "cfg.json";
    ASSERT_EQ(handed.open(closed.string(), rule, HandedCopy::WhenUntrusted, why), 0) << why;
    EXPECT_EQ(handed.path(), closed.string());
    EXPECT_FALSE(handed.made());
    EXPECT_FALSE(fs::exists(trusted / "new"));
  }

  const fs::path theirs = shared / "theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), OTHER, OTHER), 0);
  struct Refused {
    fs::path path;
    HandedRule rule;
    int error;
    std::string why;
  } refused[] = {
      {theirs / "out", Utils::HANDED_OUTPUT_FOLDER, EPERM,
       "refusing " + theirs.string() + ": it belongs to another user (65534)"},
      {shared / "missing.zel", Utils::HANDED_FILE, ENOENT,
       "cannot open " + (shared / "missing.zel").string() + ": No such file or directory"},
      {shared / "none" / "cfg.json", madeFile, ENOENT,
       "cannot open " + (shared / "none").string() + ": No such file or directory"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.path.string());
    HandedPath handed;
    std::string why;
    EXPECT_EQ(handed.open(c.path.string(), c.rule, HandedCopy::WhenUntrusted, why), c.error);
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(fs::exists(c.path));
  }
}

// An ending signal removes every held path, newest first (a file before its
// folder), after the registered step; a path kept or removed is forgotten.
TEST(TemporaryPathTest, AnEndingSignalRemovesWhatIsHeld) {
  std::string templ = (fs::temp_directory_path() / "temporary_paths.XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path dir = templ;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    // One that this test runs under as ignored ends nothing, and is left so.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    const fs::path folder = dir / "claim";
    const fs::path kept = dir / "kept";
    const fs::path step = dir / "step";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static std::string s_step;
      s_step = step.string();
      Utils::TemporaryPath heldFolder, heldFile, keptFile;
      ::mkdir(folder.c_str(), 0700);
      heldFolder.hold(folder.string(), Utils::TemporaryPath::Kind::EmptyFolder);
      std::ofstream((folder / "copy").string()) << "x";
      heldFile.hold((folder / "copy").string(), Utils::TemporaryPath::Kind::File);
      std::ofstream(kept.string()) << "x";
      keptFile.hold(kept.string(), Utils::TemporaryPath::Kind::File);
      keptFile.keep();
      Utils::setEndingStep([] { ::close(::open(s_step.c_str(), O_WRONLY | O_CREAT, 0600)); });
      (void)::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(fs::exists(folder)) << "the claim folder stayed";
    EXPECT_TRUE(fs::exists(kept)) << "a kept path was removed";
    EXPECT_TRUE(fs::exists(step)) << "the step did not run";
    fs::remove(kept);
    fs::remove(step);
  }
  fs::remove_all(dir);
}

}  // namespace
