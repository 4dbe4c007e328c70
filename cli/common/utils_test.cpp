#include "common/utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/json.h"
#include "common/log_helper.h"

namespace {

TEST(FormatDateTest, WritesFixedTextWithTrailingZero) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  EXPECT_EQ(Utils::formatDate(t), "2024-03-05 14:07:09.0");
  t.tm_year = -1900;
  EXPECT_EQ(Utils::formatDate(t).substr(0, 5), "0000-");
}

TEST(MaskUrlPasswordTest, OnlyThePasswordOfAUrlLikeValueIsHidden) {
  struct Case {
    const char* value;
    const char* masked;
  } cases[] = {
      {"http://puser:pw9secret@proxy.example:3128", "http://puser:****@proxy.example:3128"},
      {"puser:pw9secret@proxy.example:3128", "puser:****@proxy.example:3128"},
      {"http://puser:pw9secret@[2001:db8::1]:3128", "http://puser:****@[2001:db8::1]:3128"},
      {"puser:pw9secret@[::1]:3128", "puser:****@[::1]:3128"},
      {"https://u:p@ss w:rd@host/x", "https://u:****@host/x"},  // the last "@" ends it, blanks and all
      {"--set=http://u:secret@h", "--set=http://u:****@h"},
      {"http://:secret@h", "http://:****@h"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"user@example.com", "user@example.com"},
      {"--install", "--install"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Utils::maskUrlPassword(c.value), c.masked);
  }
}

TEST(MaskSecretValuesTest, MasksTheValueOfEverySecretMemberWhateverTheShapeOfTheText) {
  const struct {
    const char* name;
    std::string text;
    std::string masked;
  } cases[] = {
      {"answer", R"({"access_token":"AT1","token_type":"bearer","refresh_token":"RT1","expires_in":3600})",
       R"({"access_token":"*****","token_type":"bearer","refresh_token":"*****","expires_in":3600})"},
      {"blanks_and_case", "{ \"ID_Token\" :\n \"IT1\" }", "{ \"ID_Token\" :\n \"*****\" }"},
      {"nested_in_error", R"({"error":{"refresh_token":"RT1"},"access_token":"AT1"})",
       R"({"error":{"refresh_token":"*****"},"access_token":"*****"})"},
      {"cut_mid_value", R"({"access_token":"AT1-and-m)", R"({"access_token":"*****)"},
      {"cut_after_colon", R"({"access_token": )", R"({"access_token": )"},
      {"escaped_quote_inside", R"({"access_token":"A\"T1","x":1})", R"({"access_token":"*****","x":1})"},
      {"wrong_kinds", R"({"access_token":5,"refresh_token":null,"id_token":["IT1",{"a":"]"}],"client_secret":{"s":"S1"}})",
       R"({"access_token":*****,"refresh_token":*****,"id_token":*****,"client_secret":*****})"},
      {"escaped_name", R"({"\u0061ccess_\u0054oken":"AT1"})", R"({"\u0061ccess_\u0054oken":"*****"})"},
      {"quoted_in_error_json", R"({"errorDetails":"Failed parsing : {\"access_token\":\"AT1\",\"n\":1}"})",
       R"({"errorDetails":"Failed parsing : {\"access_token\":\"*****\",\"n\":1}"})"},
      {"quoted_twice", R"({"d":"{\"e\":\"{\\\"password\\\":\\\"P\\\\\\\"W\\\"}\"}"})",
       R"({"d":"{\"e\":\"{\\\"password\\\":\\\"*****\\\"}\"}"})"},
      {"cut_inside_quoted", R"({"errorDetails":"{\"refresh_token\":\"RT1"})",
       R"({"errorDetails":"{\"refresh_token\":\"*****"})"},
      {"single_quotes", "{'password': 'PW1'}", "{'password': '*****'}"},
      {"no_secret", R"({"tokens":"x","token_type":"bearer","a":"token"})",
       R"({"tokens":"x","token_type":"bearer","a":"token"})"},
      {"not_json", "access token : x, token x", "access token : x, token x"},
      // A path or a sentence that merely holds such a word before a colon.
      {"path_and_prose", "refusing /var/lib/data//token: it is a link; the password: unset, a.token: b",
       "refusing /var/lib/data//token: it is a link; the password: unset, a.token: b"},
      // A server that echoes the request it refuses: the form, the query and
      // the header lines carry the same secrets.
      {"echoed_form", "grant_type=password&username=u&password=p%26w&client_secret=CS1&refresh_token=RT1",
       "grant_type=password&username=u&password=*****&client_secret=*****&refresh_token=*****"},
      {"form_in_error_json", R"({"errorDescription":"bad request: password=PW1&x=1"})",
       R"({"errorDescription":"bad request: password=*****&x=1"})"},
      {"echoed_query", "GET /a?access_token=AT1 HTTP/1.1", "GET /a?access_token=***** HTTP/1.1"},
      {"echoed_headers", "Authorization: Bearer AT1\r\naccess_token:AT2\nHost: h",
       "Authorization: *****\r\naccess_token:*****\nHost: h"},
      {"headers_quoted_in_json", R"({"headers":"Authorization: Basic Q1M=\r\nX: 1"})",
       R"({"headers":"Authorization: *****\r\nX: 1"})"},
      {"header_value_with_backslash", "Authorization: Bearer A\\B\\C\r\nHost: h", "Authorization: *****\r\nHost: h"},
      {"header_line_ending_its_string", R"({"e":"access_token: AT1","n":1})", R"({"e":"access_token: *****","n":1})"},
      {"header_value_with_quotes_in_json", R"({"h":"access_token: A\"B\\C\nHost: h"})",
       R"({"h":"access_token: *****\nHost: h"})"},
      {"authorization_member", R"({"Authorization":"Bearer AT1"})", R"({"Authorization":"*****"})"},
      {"unquoted_name_quoted_value", "{access_token: 'AT1', n: 1}", "{access_token: '*****', n: 1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utils::maskSecretValues(c.text), c.masked);
    EXPECT_EQ(Utils::maskSecretValues(c.masked), c.masked);
  }
}

TEST(ErrorJsonTest, WritesFourStringMembersInOrder) {
  std::string out = "old";
  EXPECT_EQ(Utils::ErrorMessage::generateErrorJson("8", "500", "say \"hi\"\n", "d\\x", out), 1);
  EXPECT_EQ(out, R"({"errorId":"8","errorCode":"500","errorMessage":"say \"hi\"\n","errorDetails":"d\\x"})");
  EXPECT_EQ(LogHelper::parseCallBack(out), "say \"hi\"\n");
}

TEST(SetFilePermissionTest, UsesOrdinaryModesAndIgnoresMissingPaths) {
  const auto dir = std::filesystem::temp_directory_path() / ("perm_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "f";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ::chmod(file.c_str(), 0600);
  ::chmod(dir.c_str(), 0700);

  std::string filePath = file.string(), dirPath = dir.string(), missing = (dir / "missing").string();
  EXPECT_EQ(Utils::setFilePermission(filePath), 0);
  EXPECT_EQ(Utils::setFilePermission(dirPath), 0);
  EXPECT_EQ(Utils::setFilePermission(missing), 0);

  struct stat st {};
  ASSERT_EQ(::stat(filePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(dirPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(TempRootTest, UsesAnAbsoluteExistingTmpdirWithoutTrailingSlashesElseTmp) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  const std::string folder = testing::TempDir() + "temp_root_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(Utils::tempRoot(), "/tmp");
  const struct {
    std::string value;
    std::string root;
  } cases[] = {
      {"", "/tmp"},
      {folder, folder},
      {folder + "/", folder},
      {folder + "///", folder},
      {"/tmp/", "/tmp"},
      {"relative/folder", "/tmp"},
      {".", "/tmp"},
      {folder + "/missing", "/tmp"},
      {"/", "/"},
      {folder + "/../" + std::filesystem::path(folder).filename().string(), folder},
      {folder + "/./", folder},
      {folder + "/link", folder + "/a"},
      {folder + "/link/", folder + "/a"},
  };
  std::filesystem::create_directories(folder + "/a");
  std::filesystem::create_directories(folder + "/b");
  std::filesystem::create_directory_symlink(folder + "/a", folder + "/link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("TMPDIR", c.value.c_str(), 1);
    EXPECT_EQ(Utils::tempRoot(), c.root);
  }
  // A link that its owner points elsewhere during a run moves none of the
  // run's paths: the run keeps the folder it found first.
  ::setenv("TMPDIR", (folder + "/link").c_str(), 1);
  EXPECT_EQ(Utils::tempRoot(), folder + "/a");
  std::filesystem::remove(folder + "/link");
  std::filesystem::create_directory_symlink(folder + "/b", folder + "/link");
  EXPECT_EQ(Utils::tempRoot(), folder + "/a");
  std::filesystem::remove_all(folder);
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(ToLowerTest, LowersAsciiLettersOnly) {
  EXPECT_EQ(Utils::toLower("Arm64-RC.Core_Z@[`{"), "arm64-rc.core_z@[`{");
  EXPECT_EQ(Utils::toLower("\xC3\x84\xC9"), "\xC3\x84\xC9");  // bytes above ASCII untouched
  EXPECT_EQ(Utils::toLower(""), "");
}

// The variable names a folder, whatever its final slashes: the data home
// always ends in exactly one "/".
TEST(DataHomeTest, TheVariableIsAFolderWithOrWithoutAFinalSlash) {
  const char* saved = std::getenv("TARV_DATA_HOME");
  const std::string savedText = saved ? saved : "";
  ::unsetenv("TARV_DATA_HOME");
  EXPECT_EQ(Utils::dataHome(), "/var/lib/tarv/data/");
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/home", "/srv/home/"}, {"/srv/home/", "/srv/home/"}, {"/srv/home///", "/srv/home/"},
      {"/", "/"},                  {"", "/var/lib/tarv/data/"},
  };
  for (const auto& [value, home] : cases) {
    ::setenv("TARV_DATA_HOME", value, 1);
    EXPECT_EQ(Utils::dataHome(), home) << value;
  }
  if (saved) {
    ::setenv("TARV_DATA_HOME", savedText.c_str(), 1);
  } else {
    ::unsetenv("TARV_DATA_HOME");
  }
}

}  // namespace

TEST(UtilsTest, ExcerptCutsLongTextsAtACharacterBoundaryAndSaysHowLongTheyWere) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"short", 8, "short"},
      {"exactly8", 8, "exactly8"},
      {"0123456789", 4, "0123 ... (10 bytes in all)"},
      // "é" is two bytes: a cut inside it keeps the character whole out.
      {"abc\xC3\xA9xyz", 4, "abc ... (8 bytes in all)"},
      {"abc\xC3\xA9xyz", 5, "abc\xC3\xA9 ... (8 bytes in all)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utils::excerpt(c.text, c.max), c.expected);
  }
  EXPECT_EQ(Utils::excerpt(std::string(300000, 'x')).size(), Utils::EXCERPT_BYTES + std::strlen(" ... (300000 bytes in all)"));
}

// Server text on a terminal: no control character gets through raw, all
// other text (UTF-8 included) is shown as it is.
TEST(PrintableTest, EscapesEveryControlCharacterAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string terminal;
    std::string json;  // in a JSON text
    bool control;  // refused as a file name
  } cases[] = {
      {"plain", "Tool 1.0", "Tool 1.0", "Tool 1.0", false},
      {"tab", "a\tb", "a\tb", "a\\u0009b", true},
      {"title sequence", "x\x1b]0;owned\x07y", "x\\x1b]0;owned\\x07y", "x\\u001b]0;owned\\u0007y", true},
      {"clear screen", "\x1b[2J", "\\x1b[2J", "\\u001b[2J", true},
      {"line feed", "pkg\n[Info] : forged", "pkg\\x0a[Info] : forged", "pkg\\u000a[Info] : forged", true},
      {"carriage return", "a\rb", "a\\x0db", "a\\u000db", true},
      {"nul", std::string("a\0b", 3), "a\\x00b", "a\\u0000b", true},
      {"DEL", "a\x7f", "a\\x7f", "a\\u007f", true},
      {"C1 CSI", "a\xc2\x9b" "2J", "a\\u009b2J", "a\\u009b2J", true},
      {"C1 first and last", "\xc2\x80\xc2\x9f", "\\u0080\\u009f", "\\u0080\\u009f", true},
      {"first after C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", false},
      {"accents and symbols", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", false},
      {"raw C1 byte", "a\x9b" "b", "a\\x9bb", "a\\u009bb", true},
      {"overlong ESC", "\xc0\x9b", "\\xc0\\x9b", "\\u00c0\\u009b", true},
      {"cut off character", "a\xe2\x82", "a\\xe2\\x82", "a\\u00e2\\u0082", true},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\u00ed\\u00a0\\u0080", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utils::printable(c.text), c.terminal);
    EXPECT_EQ(Utils::printable(c.text, Utils::EscapeForm::Json), c.json);
    EXPECT_EQ(Utils::hasControlCharacter(c.text), c.control);
    // Nothing below U+0020 but tab, no DEL and no C1 is left.
    for (unsigned char b : Utils::printable(c.text)) EXPECT_TRUE(b >= 0x20 || b == '\t') << int(b);
    EXPECT_FALSE(Utils::hasControlCharacter(Utils::printable(c.text, Utils::EscapeForm::Json)));
  }
}
