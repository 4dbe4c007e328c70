/*
 * Exercises the client's token file calls against a private data home and checks three things:
 * returned status, bytes and permissions on disk, and what reached the log. The fixture
 * initialises the client singleton and keeps its token folder; the write and read helpers then
 * pass the fixture's members to the client, so results gather there. Some tests plant file
 * contents directly to reach cases the writer does not produce. A replaced free-space probe stays
 * in force until it is set again or the base TearDown resets it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/base64.h"
#include "common/json.h"
#include "common/machine_id.h"
#include "web/tamb_web_client.h"
#include "web/web_client_fixture.h"

namespace {

using namespace WebClientTesting;

long long noSpace(const std::string&) { return 10; }
// The LL suffix is needed: shifting a plain int by 40 bits would be undefined.
long long plentyOfSpace(const std::string&) { return 1LL << 40; }
// Fails the way statvfs does, with -1 and errno set.
long long failedStatvfs(const std::string&) {
  errno = EIO;
  return -1;
}

class TokenFileTest : public WebClientTest {
 protected:
  void SetUp() override {
    // Must come first: it creates the data home and sets TARV_DATA_HOME before the client is
    // initialised and asked for its folder.
    WebClientTest::SetUp();
    ASSERT_EQ(initClient(), 0);
    m_dir = client()->getTokenDir();
  }
  // Encrypts a text as the token files are encrypted on this machine.
  static std::string encrypt(std::string plain) {
    std::string key = macaron::Base64::Encode(Utils::UniqueMachineID::get());
    std::string iv = Tamb::cTambWebClient::aesInitVector;
    std::string cipher;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so need a void
    // function.
    EXPECT_EQ(client()->aesEncryptString(plain, key, iv, cipher), 0);
    return cipher;
  }
  int write(const std::string& access, const std::string& refresh, const std::string& user,
            const std::string& name = Tamb::MAIN_TOKEN_FILE, bool encoded = true) {
    return client()->writeTokenFile(m_dir, access, refresh, user, name, m_error, encoded);
  }
  int read(const std::string& name = Tamb::MAIN_TOKEN_FILE) {
    return client()->readTokenFile(m_dir, m_access, m_refresh, m_user, name);
  }
  std::string m_dir;
  // Start value that shows whether a call wrote an error text at all.
  std::string m_error = "unchanged";
  // Non-empty start values, so a test can tell an output left alone from one that was overwritten.
  std::string m_access = "a0", m_refresh = "r0", m_user = "u0";
};

TEST_F(TokenFileTest, RoundTripAndFormat) {
  ASSERT_EQ(write("ACCESS-1", "REFRESH-1", "carl"), 0);
  const fs::path stored = tokenPath(Tamb::MAIN_TOKEN_FILE);
  // A literal on purpose: tokenPath gets the name from encodedTokenName, so only a fixed string
  // notices a change in that encoding.
  EXPECT_EQ(stored.filename(), "T3N0cmVsQXBpZ2VlVG9rZW4udHh0");
  EXPECT_EQ(permissions(stored), 0600u);
  EXPECT_EQ(permissions(tokenDir()), 0700u);
  EXPECT_FALSE(fs::exists(m_dir + Tamb::MAIN_TOKEN_FILE + ".temp"));
  const std::string text = readFile(stored);
  EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9+/]+={0,2}\n"))) << text;

  ASSERT_EQ(read(), 0);
  EXPECT_EQ(m_access, "ACCESS-1");
  EXPECT_EQ(m_refresh, "REFRESH-1");
  EXPECT_EQ(m_user, "carl");

  std::string plain;
  ASSERT_EQ(client()->getToken(plain, m_error), 0);
  // Pins the member order as well; the time varies between runs, so only its shape is checked.
  EXPECT_TRUE(std::regex_match(plain, std::regex(R"(\{"access_token":"ACCESS-1","refresh_token":"REFRESH-1",)"
                                                 R"("user_name":"carl","hostTimeUTC":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.0"\})")))
      << plain;

  // The plain-name copy, and a line ending in CR LF reads the same.
  ASSERT_EQ(write("ACCESS-2", "", "", Tamb::MAIN_TOKEN_COPY, false), 0);
  EXPECT_TRUE(fs::exists(tokenDir() / Tamb::MAIN_TOKEN_COPY));
  // Swaps the final line feed for CR LF and leaves the cipher text as it was.
  writeFile(stored, text.substr(0, text.size() - 1) + "\r\n");
  m_access.clear();
  ASSERT_EQ(read(), 0);
  // ACCESS-1, not ACCESS-2: the plain-name copy does not affect what is read from the encoded
  // file.
  EXPECT_EQ(m_access, "ACCESS-1");
  EXPECT_EQ(m_error, "unchanged");
  expectNoneReported({"ACCESS-1", "REFRESH-1", "ACCESS-2", text.substr(0, 20)});
}

TEST_F(TokenFileTest, EmptyValuesAreLeftOutAndKeepTheCallersOnes) {
  ASSERT_EQ(write("ACCESS-1", "", ""), 0);
  std::string plain;
  ASSERT_EQ(client()->getToken(plain, m_error), 0);
  EXPECT_EQ(plain.find("refresh_token"), std::string::npos);
  EXPECT_EQ(plain.find("user_name"), std::string::npos);
  ASSERT_EQ(read(), 0);
  EXPECT_EQ(m_access, "ACCESS-1");
  EXPECT_EQ(m_refresh, "r0");
  EXPECT_EQ(m_user, "u0");
}

TEST_F(TokenFileTest, ContentThatIsNoObjectIsRemoved) {
  // Decrypts and parses well, so the failure comes only from the array where an object is
  // expected.
  writeFile(tokenPath(Tamb::MAIN_TOKEN_FILE), encrypt("[\"a\"]") + "\n");
  EXPECT_EQ(read(), 8);
  EXPECT_FALSE(fs::exists(tokenPath(Tamb::MAIN_TOKEN_FILE)));
  // The first read removed the file, so the status changes from 8 to 1.
  EXPECT_EQ(read(), 1);
  EXPECT_TRUE(m_log.reported("Cannot open file for reading: " + m_dir + Tamb::MAIN_TOKEN_FILE));
  EXPECT_EQ(m_access, "a0");
}

TEST_F(TokenFileTest, OlderPlainTokenIsConvertedWhenItsRefreshTokenIsThere) {
  const fs::path stored = tokenPath(Tamb::MAIN_TOKEN_FILE);
  writeFile(stored, "PLAIN-ACCESS \n");
  // Without the old refresh token file the read fails and leaves the plain file untouched, so a
  // later read can still convert it.
  EXPECT_EQ(read(), 1);
  EXPECT_EQ(readFile(stored), "PLAIN-ACCESS \n");
  EXPECT_TRUE(m_log.reported("Cannot Get refresh token"));

  writeFile(tokenDir() / Tamb::OLD_REFRESH_TOKEN_FILE, "PLAIN-REFRESH\r\n");
  ASSERT_EQ(read(), 0);
  EXPECT_EQ(m_access, "PLAIN-ACCESS");
  EXPECT_EQ(m_refresh, "PLAIN-REFRESH");
  // The plain form names no user, so the start value "u0" is replaced by an empty one.
  EXPECT_EQ(m_user, "");
  EXPECT_NE(readFile(stored), "PLAIN-ACCESS \n");
  EXPECT_EQ(permissions(stored), 0600u);
  m_access = m_refresh = "";
  ASSERT_EQ(read(), 0);  // now the current form
  EXPECT_EQ(m_access, "PLAIN-ACCESS");
  EXPECT_EQ(m_refresh, "PLAIN-REFRESH");
  expectNoneReported({"PLAIN-ACCESS", "PLAIN-REFRESH"});
}

TEST_F(TokenFileTest, FailedWritesKeepTheOldFile) {
  ASSERT_EQ(write("OLD", "OLD-R", "carl"), 0);
  const fs::path stored = tokenPath(Tamb::MAIN_TOKEN_FILE);
  const std::string old = readFile(stored);

  Tamb::WebClientPrivate::setFreeSpaceProbeForTesting(noSpace);
  EXPECT_EQ(write("NEW", "NEW-R", "carl"), 15);
  // The details name only the first path component: for "/tmp/x/" the slash is found at 4,
  // substr(1, 4) gives "tmp/", and the text ends in "/tmp/".
  EXPECT_EQ(m_error, R"({"errorId":"15","errorCode":"500","errorMessage":"Insufficient Disk Space",)"
                     R"("errorDetails":"Insufficient Disk Space at /)" +
                         m_dir.substr(1, m_dir.find('/', 1)) + "\"}");
  EXPECT_EQ(readFile(stored), old);

  m_error = "unchanged";
  Tamb::WebClientPrivate::setFreeSpaceProbeForTesting(failedStatvfs);
  // A failing probe gives 1, not 15, and leaves the error text alone, which is why m_error was
  // reset above.
  EXPECT_EQ(write("NEW", "NEW-R", "carl"), 1);
  EXPECT_EQ(m_error, "unchanged");
  EXPECT_TRUE(m_log.reported("Failed statvfs on Path- " + m_dir + " with error "));

  // The temporary file cannot be made: the folder is gone.
  Tamb::WebClientPrivate::setFreeSpaceProbeForTesting(plentyOfSpace);
  // Ends in a slash because file names are appended directly to the folder. The roomy probe
  // replaces the failing one, so the write gets past the space check.
  const std::string missing = (m_root / "gone").string() + "/";
  EXPECT_EQ(client()->writeTokenFile(missing, "NEW", "", "", Tamb::MAIN_TOKEN_FILE, m_error, true), 1);
  EXPECT_EQ(m_error, R"({"errorId":"1","errorCode":"500","errorMessage":"Couldn't write token file",)"
                     R"("errorDetails":"Couldn't write token file at )" +
                         missing + "\"}");

  // The target cannot be replaced (a folder holding a file stands there).
  const fs::path blocked = tokenPath(Tamb::SECOND_TOKEN_FILE);
  fs::create_directories(blocked / "inside");
  EXPECT_EQ(write("NEW", "", "", Tamb::SECOND_TOKEN_FILE), 1);
  EXPECT_TRUE(m_log.reported("Cannot rename temp file: " + m_dir + Tamb::SECOND_TOKEN_FILE + ".temp to " + m_dir +
                             Tamb::SECOND_TOKEN_FILE + " Error Code : "));
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_FALSE(fs::exists(m_dir + Tamb::SECOND_TOKEN_FILE + ".temp"));
  EXPECT_EQ(readFile(stored), old);
  // The search is by substring, so these two also cover "NEW-R" and "OLD-R".
  expectNoneReported({"NEW", "OLD"});
}

TEST_F(TokenFileTest, LoggedInUserAndItsStatus) {
  std::string user = "x";
  std::string status;
  EXPECT_EQ(client()->getLoggedinUser(user, status), 1);
  EXPECT_EQ(user, "");
  EXPECT_EQ(status, R"({"errorId":"1","errorCode":"500","errorMessage":"Couldn't find existing token",)"
                    R"("errorDetails":"Couldn't find token at )" +
                        m_dir + "\"}");
  ASSERT_EQ(write("A", "R", "carl"), 0);
  EXPECT_EQ(client()->getLoggedinUser(user, status), 0);
  EXPECT_EQ(user, "carl");
  EXPECT_EQ(status, R"({"errorId":"0","errorCode":"0","errorMessage":"OK","errorDetails":"OK"})");
  std::string access;
  EXPECT_EQ(client()->getAccessToken(access, status), 0);
  EXPECT_EQ(access, "A");
  // initClient read the user before a token existed, so it must be read again. getLoggedInUser and
  // getLoggedinUser are different methods.
  client()->setLoggedInUser();
  EXPECT_EQ(client()->getLoggedInUser(), "carl");
}

TEST_F(TokenFileTest, TokenTextThatCannotBeRead) {
  std::string plain = "before";
  EXPECT_EQ(client()->getToken(plain, m_error), 1);
  EXPECT_NE(m_error.find("Cannot read token file. Are you logged in ?"), std::string::npos);
  writeFile(tokenPath(Tamb::MAIN_TOKEN_FILE), "U0VDUkVUQ0lQSEVS\n");
  EXPECT_EQ(client()->getToken(plain, m_error), 5);
  EXPECT_EQ(plain, "before");
  // The stored line has 16 characters before its line feed; the log may give that length but not
  // the text.
  EXPECT_TRUE(m_log.reported("Failed Decryption: 16 bytes"));
  expectNoneReported({"U0VDUkVUQ0lQSEVS"});
}

TEST_F(TokenFileTest, DeletingTheFolderContents) {
  ASSERT_EQ(write("A", "R", "carl"), 0);
  ASSERT_EQ(write("A", "R", "carl", Tamb::SECOND_TOKEN_COPY, false), 0);
  EXPECT_EQ(client()->DeleteTokenFolder(), 0);
  EXPECT_TRUE(fs::is_directory(tokenDir()));
  // Allows for the lock file, which may remain in the folder.
  EXPECT_TRUE(tokenDirEmpty());
  EXPECT_TRUE(m_log.reported("Removed file: token.txt"));
  EXPECT_EQ(client()->DeleteTokenFolder(), 0);  // empty: nothing to do
  fs::remove_all(tokenDir());
  // A missing folder is an error, unlike an empty one.
  EXPECT_EQ(client()->DeleteTokenFolder(), 1);
  EXPECT_TRUE(m_log.reported("Failed to open directory: " + m_dir));
}

}  // namespace
