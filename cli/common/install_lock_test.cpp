#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <vorpak/deployment_settings.h>

#include "common/aes_string.h"
#include "common/client_mgmt.h"

namespace {

namespace fs = std::filesystem;
using namespace Tamb;

const char* const LOCK_NAME = "aW5zdGFsbC5sb2Nr";
const char* const CLEARED = R"({"state":0,"errorMessage":"Lock state cleared, Vorpak can install/uninstall"})";
const char* const LOCKED =
    R"({"state":1,"errorMessage":"Vorpak is locked by Harrow Launcher. Tool install/uninstall/upgradeand login/logout are disabled until Harrow Launcher unlocks Vorpak."})";
const char* const UNREADABLE = R"({"state":-1,"errorMessage":"Failed to read lock state, restart machine and try"})";

struct Recorder : cTambCallback {
  std::vector<std::string> errors, infos;
  void error(std::string t) override { errors.push_back(t); }
  void info(std::string t) override { infos.push_back(t); }
  std::string all() const {
    std::string s;
    for (const auto& t : errors) s += t + "\n";
    for (const auto& t : infos) s += t + "\n";
    return s;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

unsigned modeOf(const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::all); }

std::string encryptWithLockKey(const std::string& plain) {
  std::string key = Settings::LOCK_AES_KEY, iv = Settings::LOCK_AES_IV, out;
  EXPECT_EQ(Utils::Aes::encryptString(plain, key, iv, out, {}), 0);
  return out;
}

class InstallLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TARV_DATA_HOME");
    if (old) m_oldHome = old;
    m_hadHome = old != nullptr;
    std::string templ = (fs::temp_directory_path() / "install_lock.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_home = templ;
    ::setenv("TARV_DATA_HOME", (m_home.string() + "/").c_str(), 1);
    m_mgmt.setCallback(&m_reports);
  }
  void TearDown() override {
    if (m_hadHome)
      ::setenv("TARV_DATA_HOME", m_oldHome.c_str(), 1);
    else
      ::unsetenv("TARV_DATA_HOME");
    fs::remove_all(m_home);
  }

  fs::path lockPath() const { return m_home / "zel" / LOCK_NAME; }
  fs::path tempPath() const { return m_home / "zel" / "install.lock.temp"; }
  void writeLock(const std::string& text) {
    fs::create_directories(m_home / "zel");
    std::ofstream(lockPath(), std::ios::binary) << text;
  }
  // The lock file's plain text; checks it is one Base64 line.
  std::string decryptedLock() {
    std::string text = slurp(lockPath());
    EXPECT_FALSE(text.empty());
    if (text.empty()) return "";
    EXPECT_EQ(text.back(), '\n');
    text.pop_back();
    EXPECT_TRUE(Utils::Aes::isBase64(text)) << text;
    std::string plain;
    EXPECT_EQ(Utils::Aes::decryptString(text, Settings::LOCK_AES_KEY, Settings::LOCK_AES_IV, plain, {}), 0);
    return plain;
  }
  std::string answer(int expectedStatus) {
    std::string a;
    EXPECT_EQ(m_mgmt.getLockState(a), expectedStatus);
    return a;
  }

  fs::path m_home;
  std::string m_oldHome;
  bool m_hadHome = false;
  Recorder m_reports;
  cTambClientMgmt m_mgmt;
};

TEST_F(InstallLockTest, MissingOrBlankFileReadsAsCleared) {
  EXPECT_EQ(answer(0), CLEARED);
  ASSERT_EQ(m_reports.errors.size(), 1u);
  EXPECT_EQ(m_reports.errors[0], "Failed to open lockfile-" + lockPath().string() + " rc=0");
  EXPECT_TRUE(fs::is_directory(m_home / "zel"));
  EXPECT_EQ(modeOf(m_home / "zel"), 0755 & ~currentUmask());

  writeLock("\n \t\r\n\f\v");
  m_reports.errors.clear();
  EXPECT_EQ(answer(0), CLEARED);
  ASSERT_EQ(m_reports.errors.size(), 1u);
  EXPECT_EQ(m_reports.errors[0], "Empty lockfile " + lockPath().string() + " return TAMB_UNLOCKED");
}

TEST_F(InstallLockTest, OnlyTheLockingKeyChangesASetLock) {
  ASSERT_EQ(m_mgmt.setLockState("A", TAMB_LOCKED), 0);
  EXPECT_EQ(decryptedLock(), R"({"key":"A","state":1})");
  EXPECT_EQ(answer(0), LOCKED);
  const std::string locked = slurp(lockPath());

  EXPECT_EQ(m_mgmt.setLockState("B", TAMB_UNLOCKED), LOCK_STATUS_KEY_MISMATCH);
  EXPECT_EQ(m_reports.errors.back(), "Input key doesn't match : ");
  EXPECT_EQ(m_mgmt.setLockState("B", TAMB_LOCKED), LOCK_STATUS_KEY_MISMATCH);
  EXPECT_EQ(slurp(lockPath()), locked);

  ASSERT_EQ(m_mgmt.setLockState("A", TAMB_LOCKED), 0);  // relocking with the same key rewrites
  EXPECT_EQ(decryptedLock(), R"({"key":"A","state":1})");
  ASSERT_EQ(m_mgmt.setLockState("A", TAMB_UNLOCKED), 0);
  EXPECT_EQ(decryptedLock(), R"({"key":"A","state":0})");
  EXPECT_EQ(answer(0), CLEARED);

  ASSERT_EQ(m_mgmt.setLockState("B", TAMB_UNLOCKED), 0);  // cleared: any key, stored
  EXPECT_EQ(decryptedLock(), R"({"key":"B","state":0})");
  ASSERT_EQ(m_mgmt.setLockState("C \"quoted\"", TAMB_LOCKED), 0);
  EXPECT_EQ(decryptedLock(), R"({"key":"C \"quoted\"","state":1})");
  EXPECT_FALSE(fs::exists(tempPath()));

  std::string key;
  eTambLockState state = TAMB_UNLOCKED;
  ASSERT_EQ(m_mgmt.getLockState(key, state), 0);
  EXPECT_EQ(key, "C \"quoted\"");
  EXPECT_EQ(state, TAMB_LOCKED);
}

TEST_F(InstallLockTest, UnreadableLockBlocksEveryChange) {
  struct Case {
    const char* name;
    std::string file;
    int status;
    const char* report;
  } cases[] = {
      {"not base64", "this is not a lock\n", LOCK_STATUS_DECRYPT_FAILED, "Failed Decryption: "},
      {"base64 but no cipher text", "AAAAAAAAAAAAAAAAAAAAAA==\n", LOCK_STATUS_DECRYPT_FAILED, "Failed Decryption: "},
      {"not json", encryptWithLockKey("locked!") + "\n", LOCK_STATUS_NOT_PARSEABLE,
       "Failed parsing Lock state JSON: "},
      {"json array", encryptWithLockKey(R"(["key",1])") + "\n", LOCK_STATUS_NOT_PARSEABLE,
       "Failed parsing Lock state JSON: "},
      {"state of the wrong kind", encryptWithLockKey(R"({"key":"A","state":"1"})"), LOCK_STATUS_NOT_PARSEABLE,
       "Failed parsing Lock state JSON: "},
      {"key of the wrong kind", encryptWithLockKey(R"({"key":7,"state":0})"), LOCK_STATUS_NOT_PARSEABLE,
       "Failed parsing Lock state JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeLock(c.file);
    m_reports.errors.clear();
    EXPECT_EQ(answer(c.status), UNREADABLE);
    EXPECT_EQ(m_mgmt.setLockState("A", TAMB_LOCKED), c.status);
    EXPECT_EQ(m_mgmt.setLockState("A", TAMB_UNLOCKED), c.status);
    EXPECT_EQ(slurp(lockPath()), c.file);
    ASSERT_FALSE(m_reports.errors.empty());
    EXPECT_NE(std::find(m_reports.errors.begin(), m_reports.errors.end(), c.report), m_reports.errors.end());
    EXPECT_EQ(m_reports.errors.back(), "Failed to read current lock state info");
  }
}

TEST_F(InstallLockTest, StoredMembersInOrder) {
  // Later duplicates win; other members are skipped; no "state" means locked.
  writeLock(encryptWithLockKey(R"({"key":"A","state":1,"x":[1],"key":"B","state":0})") + "\n");
  EXPECT_EQ(answer(0), CLEARED);
  writeLock(encryptWithLockKey(R"({"key":"A","state":7})") + "\n");
  EXPECT_EQ(answer(0), R"({"state":7,"errorMessage":""})");
  EXPECT_EQ(m_mgmt.setLockState("B", TAMB_LOCKED), 0);  // only state 1 locks

  writeLock(encryptWithLockKey(R"({"key":"A"})") + "\n");
  EXPECT_EQ(answer(0), LOCKED);
  EXPECT_EQ(m_mgmt.setLockState("B", TAMB_UNLOCKED), LOCK_STATUS_KEY_MISMATCH);
  EXPECT_EQ(m_mgmt.setLockState("A", TAMB_UNLOCKED), 0);
}

TEST_F(InstallLockTest, LockFolderFollowsTheDataHome) {
  std::string folder;
  // Below the data home, with or without its final slash.
  fs::create_directories(m_home / "data");
  for (const std::string& home : {(m_home / "data").string(), (m_home / "data").string() + "/"}) {
    ::setenv("TARV_DATA_HOME", home.c_str(), 1);
    ASSERT_EQ(m_mgmt.getLockFileLocation(folder), 0);
    EXPECT_EQ(folder, (m_home / "data/zel/").string());
    EXPECT_TRUE(fs::is_directory(folder));
  }

  ::setenv("TARV_DATA_HOME", (m_home.string() + "/missing/").c_str(), 1);
  m_reports.errors.clear();
  EXPECT_EQ(m_mgmt.getLockFileLocation(folder), LOCK_STATUS_FILE_ERROR);
  ASSERT_EQ(m_reports.errors.size(), 1u);
  EXPECT_EQ(m_reports.errors[0], "Failed mkdir: " + m_home.string() + "/missing/zel/;Error No: 2");
  EXPECT_EQ(m_mgmt.setLockState("A", TAMB_LOCKED), LOCK_STATUS_FILE_ERROR);
  EXPECT_EQ(answer(LOCK_STATUS_FILE_ERROR), UNREADABLE);
}

TEST_F(InstallLockTest, FailedWriteLeavesTheEarlierLock) {
  ASSERT_EQ(m_mgmt.setLockState("A", TAMB_LOCKED), 0);
  const std::string before = slurp(lockPath());

  // A file-size limit makes the write of the temporary file fail part-way.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int status = m_mgmt.setLockState("A", TAMB_UNLOCKED);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(status, LOCK_STATUS_FILE_ERROR);
  EXPECT_EQ(m_reports.errors.back().rfind("Cannot write temp file: " + tempPath().string(), 0), 0u)
      << m_reports.errors.back();
  EXPECT_EQ(slurp(lockPath()), before);
  EXPECT_FALSE(fs::exists(tempPath()));
}

TEST_F(InstallLockTest, StaleTemporaryFiles) {
  fs::create_directories(m_home / "zel");
  // A stale link is removed, never followed.
  const fs::path victim = m_home / "victim";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, tempPath());
  ASSERT_EQ(m_mgmt.setLockState("A", TAMB_LOCKED), 0);
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(decryptedLock(), R"({"key":"A","state":1})");
  EXPECT_EQ(modeOf(lockPath()), 0644 & ~currentUmask());

  // A temporary path that cannot be cleared fails before anything changes.
  const std::string before = slurp(lockPath());
  fs::create_directories(tempPath() / "busy");
  EXPECT_EQ(m_mgmt.setLockState("A", TAMB_UNLOCKED), LOCK_STATUS_FILE_ERROR);
  EXPECT_EQ(slurp(lockPath()), before);
}

TEST_F(InstallLockTest, ReportsHoldNoKeyOrContents) {
  ASSERT_EQ(m_mgmt.setLockState("SECRETKEY1", TAMB_LOCKED), 0);
  const std::string cipher = slurp(lockPath());
  EXPECT_EQ(m_mgmt.setLockState("SECRETKEY2", TAMB_UNLOCKED), LOCK_STATUS_KEY_MISMATCH);
  writeLock("garbage-garbage-garbage=\n");
  EXPECT_NE(m_mgmt.setLockState("SECRETKEY1", TAMB_UNLOCKED), 0);
  const std::string all = m_reports.all();
  EXPECT_EQ(all.find("SECRETKEY"), std::string::npos) << all;
  EXPECT_EQ(all.find(cipher.substr(0, 16)), std::string::npos) << all;
  EXPECT_EQ(all.find("garbage"), std::string::npos) << all;
  EXPECT_EQ(all.find(Settings::LOCK_AES_KEY), std::string::npos) << all;
}

}  // namespace
