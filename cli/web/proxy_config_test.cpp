#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "common/held_secrets.h"
#include "web/tamb_web_client.h"
#include "web/web_client_fixture.h"

namespace {

using namespace WebClientTesting;

class ProxyConfigTest : public WebClientTest {
 protected:
  fs::path configPath() const { return m_proxyFolder / Tamb::PROXY_CONFIG_FILE; }
};

TEST_F(ProxyConfigTest, WritingReplacesTheWholeFileOwnerOnly) {
  std::string error = "unchanged";
  ASSERT_EQ(client()->writeProxyUrl("http://carl:secret@proxy.local:3128", error), 0);
  EXPECT_EQ(readFile(configPath()), R"({"proxy_url":"http://carl:secret@proxy.local:3128"})" "\n");
  EXPECT_EQ(permissions(configPath()), 0600u);
  ASSERT_EQ(client()->writeProxyUrl("p2:8080", error), 0);
  EXPECT_EQ(readFile(configPath()), R"({"proxy_url":"p2:8080"})" "\n");
  EXPECT_EQ(error, "unchanged");
  EXPECT_FALSE(fs::exists(configPath().string() + ".temp"));

  std::string url;
  ASSERT_TRUE(client()->getProxySettings(url));
  EXPECT_EQ(url, "p2:8080");
  EXPECT_TRUE(m_log.reported("Detected Vorpak proxy settings"));
  expectNoneReported({"secret"});
}

TEST_F(ProxyConfigTest, WriteThatFailsIsReported) {
  // In place of the folder lies a file: it cannot be made.
  std::ofstream(m_root / "blocked") << "x";
  Tamb::WebClientPrivate::setProxyFolderForTesting((m_root / "blocked" / "zel").string() + "/");
  std::string error;
  EXPECT_EQ(client()->writeProxyUrl("carl:secret@p:1", error), 1);
  EXPECT_NE(error.find(R"("errorId":"1")"), std::string::npos) << error;
  EXPECT_TRUE(m_log.reported("Failed to write Vorpak config file"));
  // Logged as error JSON, so that its message reaches the terminal.
  EXPECT_TRUE(m_log.reported(error));
  expectNoneReported({"secret"});
}

TEST_F(ProxyConfigTest, WriteMakesTheMissingFolders) {
  const fs::path folder = m_root / "home" / "zel";
  Tamb::WebClientPrivate::setProxyFolderForTesting(folder.string() + "/");
  std::string error = "unchanged";
  ASSERT_EQ(client()->writeProxyUrl("p:1", error), 0) << error;
  EXPECT_EQ(readFile(folder / "vorpak_config.txt"), R"({"proxy_url":"p:1"})" "\n");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
}

TEST_F(ProxyConfigTest, ReadingTheStoredFile) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool result;
    std::string url;  // starts as "before"
    bool fileStays;
    const char* logged;
  } cases[] = {
      {"no file", nullptr, false, "before", false, ""},
      {"zero length", "", false, "before", false, ""},
      {"plain", R"({"proxy_url":"p:1"})" "\n", true, "p:1", true, ""},
      {"last member wins", R"({"proxy_url":"a","x":1,"proxy_url":"b"})", true, "b", true, ""},
      {"no member", "{}\n", true, "before", true, "Detected Vorpak proxy settings"},
      {"first line empty", "\n{\"proxy_url\":\"p:1\"}\n", false, "before", true, "Failed parsing : "},
      {"not json", "proxy http://carl:secret@p:1\n", false, "before", true,
       "Failed parsing : proxy http://****@p:1"},
      {"an array", "[1]\n", false, "before", true, "Failed parsing : [1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    fs::remove(configPath());
    if (c.content != nullptr) writeFile(configPath(), c.content);
    std::string url = "before";
    EXPECT_EQ(client()->getProxySettings(url), c.result);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(fs::exists(configPath()), c.fileStays);
    if (*c.logged != '\0') {
      EXPECT_TRUE(m_log.reported(c.logged));
    }
  }
  expectNoneReported({"secret"});

  // A FIFO in the file's place is no proxy setting, and no hang.
  fs::remove(configPath());
  ASSERT_EQ(::mkfifo(configPath().c_str(), 0600), 0);
  std::string fifoUrl = "before";
  EXPECT_FALSE(client()->getProxySettings(fifoUrl));
  EXPECT_EQ(fifoUrl, "before");
  EXPECT_TRUE(m_log.reported("Cannot read Vorpak config file " + configPath().string() + ": it is not a regular file"));
  fs::remove(configPath());

  // A "proxy_url" of another kind is an unusable file, not the end of the
  // command.
  writeFile(configPath(), R"({"proxy_url":5})");
  std::string url = "before";
  m_log.clear();
  EXPECT_FALSE(client()->getProxySettings(url));
  EXPECT_EQ(url, "before");
  EXPECT_TRUE(m_log.reported(R"(Failed parsing : {"proxy_url":5})"));
}

TEST_F(ProxyConfigTest, Deleting) {
  writeFile(configPath(), "{}\n");
  EXPECT_EQ(client()->DeleteVORPAKConfigFile(), 0);
  EXPECT_FALSE(fs::exists(configPath()));
  EXPECT_TRUE(m_log.reported("Deleted Vorpak config file"));
  EXPECT_EQ(client()->DeleteVORPAKConfigFile(), 1);
  EXPECT_TRUE(m_log.reported("Failed to delete Vorpak config file"));
}

// A file that cannot be used, in every shape a password may break it: the
// password is held before the line is logged, and the line as it reaches
// the log (through the log's mask) shows none of it.
TEST_F(ProxyConfigTest, NoPasswordOfAnUnusableFileReachesTheLog) {
  struct Case {
    const char* name;
    std::string content;
    std::string password;  // as the proxy would be given it
  } cases[] = {
      {"blank", R"({"proxy_url":"http://carl:pa ss-9x@p:1")", "pa ss-9x"},
      {"quote", R"({"proxy_url":"http://carl:pa"ss-9x@p:1"})", "pa\"ss-9x"},
      {"escaped_quote_unclosed", R"({"proxy_url":"http://carl:pa\"ss-9x@p:1)", "pa\"ss-9x"},
      {"u0040_in_password", R"({"proxy_url":"http://carl:pa\u0040ss-9x@p:1")", "pa@ss-9x"},
      {"percent40_in_password", R"({"proxy_url":"http://carl:pa%40ss-9x@p:1")", "pa@ss-9x"},
      {"u0040_as_separator", R"({"proxy_url":"http://carl:pass-9x\u0040p:1"])", "pass-9x"},
      {"backslash", R"({"proxy_url":"http://carl:pa\\ss-9x@p:1" x})", "pa\\ss-9x"},
      {"no_scheme_blank", R"({"proxy_url":"carl:pa ss-9x@p:1",,})", "pa ss-9x"},
      {"unquoted", R"({"proxy_url":http://carl:pass-9x@p:1})", "pass-9x"},
      {"not_json", "proxy http://carl:pa ss-9x@p:1", "pa ss-9x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::forgetHeldSecretsForTesting();
    m_log.clear();
    writeFile(configPath(), c.content + "\n");
    std::string url = "before";
    EXPECT_FALSE(client()->getProxySettings(url));
    EXPECT_EQ(url, "before");
    EXPECT_TRUE(m_log.reported("Failed parsing : "));
    for (const std::string& text : m_log.all()) {
      EXPECT_EQ(text.find("ss-9x"), std::string::npos) << text;
      EXPECT_EQ(Utils::maskedExcerpt(text).find("ss-9x"), std::string::npos) << text;
    }
    EXPECT_EQ(Utils::maskHeldSecrets("x " + c.password + " y"), "x ***** y");
  }
  Utils::forgetHeldSecretsForTesting();
}

}  // namespace
