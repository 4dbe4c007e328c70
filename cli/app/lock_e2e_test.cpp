// The install lock from the command line: --lock and --unlock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <vorpak/deployment_settings.h>

#include "common/aes_string.h"
#include "app/cli_e2e_fixture.h"

namespace {

using Testing::Sandbox;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const LOCK_FILE = "/var/lib/tarv/data/zel/aW5zdGFsbC5sb2Nr";
const char* const LOCK_TEMP = "/var/lib/tarv/data/zel/install.lock.temp";

class LockCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked about here,
    // before the sandbox is touched.
    if (IsSkipped()) return;
    // An installed machine has its data home.
    std::filesystem::create_directories(box.hostPath("/var/lib/tarv/data"));
  }
  // The lock file's plain text, after checking it is one Base64 line.
  std::string decryptedLock() {
    std::string text = box.readFile(LOCK_FILE);
    // An EXPECT does not leave the function, so the empty case returns by itself: pop_back on an
    // empty string is undefined.
    EXPECT_FALSE(text.empty());
    if (text.empty()) return "";
    // The first line break must be the last character: "QUJD\n" has 5 characters and its break at
    // 4. With no break, find gives npos, which fails as well.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    text.pop_back();
    EXPECT_TRUE(Utils::Aes::isBase64(text)) << text;
    std::string plain;
    EXPECT_EQ(Utils::Aes::decryptString(text, Settings::LOCK_AES_KEY, Settings::LOCK_AES_IV, plain, {}), 0);
    return plain;
  }
};

// The steps share one sandbox and each starts from the lock file the previous one left, so their
// order matters. A refused command leaves K1 in state 1, locking again with K1 succeeds, and
// unlocking keeps the key but sets state 0, after which K2 can take the lock.
TEST_F(LockCliTest, OnlyTheLockingKeyUnlocks) {
  struct Step {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* content;  // the lock file's plain text afterwards
  } steps[] = {
      {{"--lock", "K1"}, 0, "[Info] : Vorpak lock successful\n", R"({"key":"K1","state":1})"},
      {{"--unlock", "K2"}, 1, "[Error] : Vorpak unlock failed\n", R"({"key":"K1","state":1})"},
      {{"--lock", "K2"}, 1, "[Error] : Vorpak lock failed\n", R"({"key":"K1","state":1})"},
      {{"--lock", "K1"}, 0, "[Info] : Vorpak lock successful\n", R"({"key":"K1","state":1})"},
      {{"--unlock", "K1"}, 0, "[Info] : Vorpak unlock successful\n", R"({"key":"K1","state":0})"},
      {{"--lock=K2"}, 0, "[Info] : Vorpak lock successful\n", R"({"key":"K2","state":1})"},
  };
  for (const auto& s : steps) {
    // --lock=K2 is a single argument, so args[1] exists only for the other steps.
    SCOPED_TRACE(s.args.front() + " " + (s.args.size() > 1 ? s.args[1] : ""));
    const std::string before = box.exists(LOCK_FILE) ? box.readFile(LOCK_FILE) : "";
    const auto r = run(s.args);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, "");
    if (s.status != 0) {
      EXPECT_EQ(box.readFile(LOCK_FILE), before) << "left byte for byte";
    }
    EXPECT_EQ(decryptedLock(), s.content);
    EXPECT_FALSE(box.exists(LOCK_TEMP));
  }
  const std::string log = logText();
  // The line break right after the option name and its space shows that the key was left out of
  // the logged arguments.
  EXPECT_THAT(log, HasSubstr("Command arguments:  --lock \n"));
  EXPECT_THAT(log, HasSubstr("Command arguments:  --unlock \n"));
  EXPECT_THAT(log, HasSubstr("Input key doesn't match : \n"));
  EXPECT_THAT(log, Not(HasSubstr("K1")));
  EXPECT_THAT(log, Not(HasSubstr("K2")));
  std::string cipher = box.readFile(LOCK_FILE);
  // An empty text would break pop_back, and it is a substring of every log. The line break is
  // dropped because the log could hold the cipher text without one.
  ASSERT_FALSE(cipher.empty());
  cipher.pop_back();
  EXPECT_THAT(log, Not(HasSubstr(cipher)));
  EXPECT_THAT(log, Not(HasSubstr(Settings::LOCK_AES_KEY)));
}

TEST_F(LockCliTest, UnusableLockFileOrFolderFailsAndKeepsTheFile) {
  struct Case {
    const char* name;
    const char* lockFile;  // written before the run; null: none
    bool blockTemp;        // the temporary name is a folder that cannot be removed
  } cases[] = {
      {"not base64", "this is no lock file\n", false},
      {"base64 of no cipher text", "SGVsbG8sIGxvY2sh\n", false},
      {"temporary path blocked", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sandbox for each case keeps one case's files from the next. Its run takes the program path
    // first, unlike the fixture's run.
    Sandbox fresh;
    std::filesystem::create_directories(fresh.hostPath("/var/lib/tarv/data/zel"));
    if (c.lockFile) fresh.writeFile(LOCK_FILE, c.lockFile);
    if (c.blockTemp) fresh.writeFile(std::string(LOCK_TEMP) + "/busy", "x");
    const auto r = fresh.run({VORPAK_CLI, "--lock", "K1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[Error] : Vorpak lock failed\n");
    // With a null lockFile the failed command must not create the lock file; otherwise the file
    // has to stay with the bytes written above.
    EXPECT_EQ(fresh.exists(LOCK_FILE), c.lockFile != nullptr);
    if (c.lockFile) {
      EXPECT_EQ(fresh.readFile(LOCK_FILE), c.lockFile);
    }
  }
}

// A lock of the folder that cannot be taken (its lock file a link that is
// no lock file of ours): said once on the terminal, and its reason once in
// the log.
TEST_F(LockCliTest, ALockThatCannotBeTakenIsSaidOnceAndLoggedOnce) {
  std::filesystem::create_directories(box.hostPath("/var/lib/tarv/data/zel"));
  std::filesystem::create_symlink("/var/lib/tarv/elsewhere", box.hostPath("/var/lib/tarv/data/zel/.vorpak-cli.lock"));
  const auto r = run({"--lock", "K1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "[Error] : Vorpak lock failed\n");
  EXPECT_THAT(r.err, ::testing::StartsWith("[Error] : Cannot lock /var/lib/tarv/data/zel"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const std::string log = logText();
  const std::size_t start = r.err.find("refusing ");
  ASSERT_NE(start, std::string::npos) << r.err;
  // The reason runs from "refusing " up to the closing line break: in "ab refusing x\n", 14
  // characters with start 3, its length is 14 - 3 - 1 = 10.
  const std::string reason = r.err.substr(start, r.err.size() - start - 1);
  std::size_t logged = 0;
  for (std::size_t at = log.find(reason); at != std::string::npos; at = log.find(reason, at + 1)) ++logged;
  EXPECT_EQ(logged, 1u) << log;
  EXPECT_FALSE(box.exists(LOCK_FILE));
}

TEST_F(LockCliTest, MissingDataHomeFails) {
  // SetUp made this folder. The status here is 2, not the 1 of a refused lock, and the failed run
  // must not make the folder again.
  std::filesystem::remove_all(box.hostPath("/var/lib/tarv/data"));
  const auto r = run({"--unlock", "K1"});
  // The clients cannot be initialised without the data home.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "[Error] : Initialization failed\n");
  EXPECT_THAT(logText(), HasSubstr("Failed create_directories : /var/lib/tarv/data/token/ Error Code : 2"));
  EXPECT_FALSE(box.exists("/var/lib/tarv/data"));
}

}  // namespace
