/*
 * Runs the lock, login-check and initialisation paths of SessionManager on the real clients and
 * compares what the user is told character by character. The fixture gives each test an empty data
 * home and clears the shared isInitialized flag, so the first member called in a test sets the
 * clients up for that folder. State then passes through files: one call stores a lock or a token
 * and a later one reads it back. The clients, the flag and the environment belong to the whole
 * process, so these tests cannot run side by side in one process.
 */
#include "web/session_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/log/core.hpp>
#include <filesystem>
#include <fstream>

#include "client/client_startup.h"
#include "common/tamb_client.h"
#include "web/tamb_web_client.h"

namespace {

namespace fs = std::filesystem;

class SessionLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boost::log::core::get()->set_logging_enabled(false);  // no default console sink in captured output
    std::string templ = (fs::temp_directory_path() / "session_lock.XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so templ has to be a writable
    // string.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    // The variable set next ends in a slash because the web client appends to it as plain text:
    // the data home + "token/" is its token folder.
    m_home = templ;
    ::setenv("TARV_DATA_HOME", (m_home.string() + "/").c_str(), 1);
    SessionManager::isInitialized = false;  // the clients take this test's data home
  }
  // The variable and the logging switch outlive the fixture, so both are put back for later tests
  // in the process.
  void TearDown() override {
    ::unsetenv("TARV_DATA_HOME");
    fs::remove_all(m_home);
    boost::log::core::get()->set_logging_enabled(true);
  }
  fs::path m_home;
};

// The steps depend on their order: K1 takes the lock, K2 can then neither take nor release it, and
// K1 releases it. The last step shows that unlocking with nothing locked succeeds under another
// key too.
TEST_F(SessionLockTest, LockAndUnlockTellTheUser) {
  struct Step {
    int (*run)(std::string);
    const char* key;
    int status;
    const char* out;
  } steps[] = {
      {SessionManager::lock, "K1", 0, "[Info] : Vorpak lock successful\n"},
      {SessionManager::lock, "K2", 1, "[Error] : Vorpak lock failed\n"},
      {SessionManager::unlock, "K2", 1, "[Error] : Vorpak unlock failed\n"},
      {SessionManager::unlock, "K1", 0, "[Info] : Vorpak unlock successful\n"},
      {SessionManager::unlock, "K2", 0, "[Info] : Vorpak unlock successful\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.run(s.key), s.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), s.out);
  }
  EXPECT_TRUE(SessionManager::isInitialized);
}

TEST_F(SessionLockTest, OnlyAReadableSetLockStopsTheCaller) {
  EXPECT_EQ(SessionManager::checkLock(), 1);  // no lock file
  ASSERT_EQ(tambClient->setLockState("K", Tamb::TAMB_LOCKED), 0);
  EXPECT_EQ(SessionManager::checkLock(), 0);
  ASSERT_EQ(tambClient->setLockState("K", Tamb::TAMB_UNLOCKED), 0);
  EXPECT_EQ(SessionManager::checkLock(), 1);

  // Written straight to disk, past setLockState, to leave text that is no lock. Standard error is
  // captured only to keep it out of the test output.
  std::ofstream(m_home / "zel" / "aW5zdGFsbC5sb2Nr") << "not a lock\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(SessionManager::checkLock(), 1);  // unreadable: never blocks
  testing::internal::GetCapturedStderr();
}

TEST_F(SessionLockTest, CheckLoginNamesTheStoredUser) {
  const std::string notLoggedIn =
      "[Info] : Vorpak is not logged in, please login with username and password using command: vorpak-cli --login\n";
  struct Case {
    const char* name;
    const char* storedUser;  // null: no token file
    bool print;
    int status;
    std::string user;
    std::string out;
  } cases[] = {
      {"no_token", nullptr, true, 4, "", notLoggedIn},
      {"no_token_quiet", nullptr, false, 4, "", ""},
      {"named_user", "alice", true, 0, "alice", "[Info] : Current logged in user is alice\n"},
      {"nameless_token", "", true, 0, "unknown", "[Info] : Current logged in user is unknown\n"},
      {"nameless_token_quiet", "", false, 0, "unknown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SessionManager::initialize());
    Tamb::cTambWebClient* web = Tamb::cTambWebClient::getInstance();
    // Initialisation comes first because it sets the token folder's path and the key of the token
    // files. Emptying the folder keeps one case's token from answering for the next.
    fs::remove_all(web->getTokenDir());
    fs::create_directories(web->getTokenDir());
    if (c.storedUser) {
      std::string error;
      ASSERT_EQ(web->writeTokenFile(web->getTokenDir(), "A", "R", c.storedUser, "OstrelApigeeToken.txt", error, true),
                0);
    }
    std::string user;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SessionManager::checkLogin(c.print, user), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(user, c.user);
  }
}

TEST_F(SessionLockTest, MembersStopWhenTheClientsCannotBeInitialised) {
  fs::remove_all(m_home);  // no data home: no token folder
  std::string user;
  // One capture spans all three calls, so a repeated message would show up in the comparison.
  testing::internal::CaptureStdout();
  EXPECT_EQ(SessionManager::checkLogin(true, user), 2);
  EXPECT_EQ(SessionManager::logout(), 2);
  EXPECT_EQ(SessionManager::refreshAccessToken(), 2);
  // Said once per run, not once per member that tried.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Error] : Initialization failed\n");
  EXPECT_FALSE(SessionManager::isInitialized);
}

}  // namespace
