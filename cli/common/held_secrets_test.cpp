#include "held_secrets.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "base64.h"

namespace {

class HeldSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override { Utils::forgetHeldSecretsForTesting(); }
  void TearDown() override { Utils::forgetHeldSecretsForTesting(); }
};

struct Row {
  const char* name;
  std::vector<std::string> held;
  std::string text;
  std::string masked;
  bool cut = false;
};

TEST_F(HeldSecretsTest, EveryFormOfAHeldValueIsMaskedWhereverItStands) {
  const std::string pw = "p&ss w/\"\xC3\xA9";  // needs every kind of escape
  const std::string token = "eyJhbGciOi.main-access-7f3a";
  const std::vector<Row> rows = {
      {"plain_in_prose", {token}, "the token " + token + " expired", "the token ***** expired"},
      {"inside_a_longer_word", {token}, "x" + token + "y", "x*****y"},
      {"xml_element", {token}, "<access_token>" + token + "</access_token>", "<access_token>*****</access_token>"},
      {"html_form_value", {pw}, "<input name=\"pw\" value=\"p&amp;ss w/&quot;&#xE9;\">",
       "<input name=\"pw\" value=\"*****\">"},
      {"html_decimal_references", {pw}, "p&#38;ss&#32;w&#47;&#34;&#233;!", "*****!"},
      {"json_escaped", {pw}, R"({"errorDescription":"wrong p&ss w\/\"\u00e9"})", R"({"errorDescription":"wrong *****"})"},
      {"json_escaped_twice", {pw}, R"({"errorDetails":"{\"d\":\"p&ss w/\\\"\u00e9\"}"})",
       R"({"errorDetails":"{\"d\":\"*****\"}"})"},
      {"json_escaped_three_times", {pw}, R"(x p&ss w/\\\\\\\"\\\\u00e9 y)", "x ***** y"},
      {"percent_encoded_upper", {pw}, "password=p%26ss%20w%2F%22%C3%A9&x=1", "password=*****&x=1"},
      {"percent_encoded_lower", {pw}, "password=p%26ss%20w%2f%22%c3%a9&x=1", "password=*****&x=1"},
      {"form_encoded_blank", {pw}, "password=p%26ss+w%2F%22%C3%A9&x=1", "password=*****&x=1"},
      {"percent_encoded_twice_in_a_redirect", {token},
       "Location: https://h/cb?next=https%3A%2F%2Fh%2F%3Ft%3D" + std::string("eyJhbGciOi.main-access-7f3a") + "%26x",
       "Location: https://h/cb?next=https%3A%2F%2Fh%2F%3Ft%3D*****%26x"},
      {"percent_encoded_twice", {pw}, "next=p%2526ss%2520w%252F%2522%25C3%25A9", "next=*****"},
      {"percent_inside_json", {pw}, R"({"echo":"a=p%26ss%20w%2F%22%C3%A9"})", R"({"echo":"a=*****"})"},
      {"terminal_escape", {"ab\x01" "cdef"}, "shown: ab\\x01cdef.", "shown: *****."},
      {"inline_bearer_header", {token}, "<td>Host: x | Authorization: Bearer " + token + " | Accept: */*</td>",
       "<td>Host: x | Authorization: Bearer ***** | Accept: */*</td>"},
      {"base64_alone", {token}, "echo " + macaron::Base64::Encode(token), "echo *****"},
      {"base64_at_every_alignment", {token},
       macaron::Base64::Encode("u:" + token) + " " + macaron::Base64::Encode("us:" + token) + " " +
           macaron::Base64::Encode("use:" + token),
       "dTp*****E= dXM6***** dXNlOm*****Q=="},  // the edge characters hold bits of the neighbours
      {"two_values", {token, pw}, "a " + token + " b " + pw + " c", "a ***** b ***** c"},
      {"overlapping_values", {"abcdefgh", "efghijkl"}, "1 abcdefghijkl 2", "1 ***** 2"},
      {"value_inside_another", {"abcdefgh", "cdef"}, "1 abcdefgh 2 cdef 3", "1 ***** 2 ***** 3"},
      {"adjacent_values", {"abcd", "efgh"}, "abcdefgh", "*****"},
      {"nothing_held_in_the_text", {token}, "nothing here", "nothing here"},
      {"short_value_not_held", {"abc"}, "abc abc", "abc abc"},
      {"cut_inside_a_value", {token}, "refused: " + token.substr(0, 9), "refused: *****", true},
      {"cut_inside_an_escape", {pw}, "x=p%26ss%20w%2", "x=*****", true},
      {"cut_start_too_short", {token}, "refused: eyJ", "refused: eyJ", true},
      {"whole_text_not_cut", {token}, "refused: " + token.substr(0, 9), "refused: " + token.substr(0, 9)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Utils::forgetHeldSecretsForTesting();
    for (const std::string& value : row.held) Utils::holdSecret(value);
    EXPECT_EQ(Utils::maskHeldSecrets(row.text, row.cut), row.masked);
  }
}

TEST_F(HeldSecretsTest, NothingIsHeldBeforeAValueAndShortValuesAreNeverHeld) {
  EXPECT_FALSE(Utils::holdsSecrets());
  EXPECT_EQ(Utils::maskHeldSecrets("a b c"), "a b c");
  for (const char* tooShort : {"", "a", "ab", "abc"}) Utils::holdSecret(tooShort);
  EXPECT_FALSE(Utils::holdsSecrets());
  EXPECT_EQ(Utils::maskHeldSecrets("a ab abc"), "a ab abc");
  Utils::holdSecret("abcd");
  EXPECT_TRUE(Utils::holdsSecrets());
  EXPECT_EQ(Utils::maskHeldSecrets("a ab abcd"), "a ab *****");
}

TEST_F(HeldSecretsTest, AnOverlongValueIsHeldByItsStart) {
  const std::string huge(Utils::HELD_SECRET_MAX_BYTES + 100, 'k');
  Utils::holdSecret(huge);
  EXPECT_EQ(Utils::maskHeldSecrets("<" + huge + ">"), "<*****>");
}

TEST_F(HeldSecretsTest, HoldingASecretMakesTheProcessNotDumpable) {
  ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  Utils::holdSecret("xy");  // too short to count
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  Utils::holdSecret("a-real-secret");
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

TEST_F(HeldSecretsTest, ALoggedUrlKeepsSchemeServerAndPathOnly) {
  Utils::holdSecret("Tk9heldToken77");
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://files.example/p/pkg.zel", "https://files.example/p/pkg.zel"},
      {"https://files.example:8443/p/pkg.zel?X-Signature=abc?d", "https://files.example:8443/p/pkg.zel"},
      {"https://carl:pw@files.example/p", "https://files.example/p"},
      {"https://Tk9other@files.example/p", "https://files.example/p"},
      {"https://carl:p/w@proxy", "https://proxy"},
      {"https://carl:p@ss@proxy:3128/x", "https://proxy:3128/x"},
      {"https://files.example/p#access_token=at-1", "https://files.example/p"},
      {"https://files.example/p/#/x?y", "https://files.example/p/"},
      {"https://files.example/dl/Tk9heldToken77/pkg.zel", "https://files.example/dl/*****/pkg.zel"},
      {"https://files.example/dl/Tk9heldToken77%2Fx/pkg.zel", "https://files.example/dl/*****/pkg.zel"},
      {"carl:pw@proxy:3128", "proxy:3128"},
      {"proxy:3128", "proxy:3128"},
      {"/download/direct/Tk9heldToken77?x=1", "/download/direct/*****"},
      {"//carl:pw@host/a", "//host/a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Utils::maskUrl(c.url), c.logged);
  }
}

TEST_F(HeldSecretsTest, AUrlPasswordIsHeldAsWrittenAndDecoded) {
  const std::string url = "http://carl:pa%40ss+w%2Frd@proxy:3128";
  const auto [start, length] = Utils::holdUrlPassword(url);
  EXPECT_EQ(url.substr(start, length), "pa%40ss+w%2Frd");
  EXPECT_EQ(Utils::maskHeldSecrets("a pa@ss+w/rd b"), "a ***** b");
  EXPECT_EQ(Utils::maskHeldSecrets("a pa%40ss+w%2Frd b"), "a ***** b");
  EXPECT_EQ(Utils::holdUrlPassword("http://proxy:3128").first, std::string::npos);
}

// Every place that logs a URL (a log call naming a value whose name ends in
// "url" or "proxy") passes it through Utils::maskUrl on the same call, so a
// new site without the mask fails here.
TEST(LoggedUrlSitesTest, EveryLoggedUrlPassesTheUrlMask) {
  namespace fs = std::filesystem;
  const std::regex logCall(R"((\bLog(Error|Info|Warn)|\blog(Error|Info|Warn|Debug)|\bsayError|->(error|info))\s*\()");
  const std::regex literal(R"("([^"\\]|\\.)*")");
  const std::regex urlValue(R"(\b[A-Za-z0-9_.]*([uU]rl|URL|[pP]roxy)\b\s*(\)|\+|;|,))");
  std::size_t masked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(VORPAK_CLI_SOURCE)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".cpp" || name.find("_test") != std::string::npos ||
        entry.path().parent_path().filename() == "testing")
      continue;
    std::ifstream in(entry.path());
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    // Each statement that holds a log call, string literals left out.
    for (auto call = std::sregex_iterator(source.begin(), source.end(), logCall); call != std::sregex_iterator();
         ++call) {
      const std::size_t start = static_cast<std::size_t>(call->position());
      const std::size_t end = source.find(';', start);
      const std::string statement = std::regex_replace(source.substr(start, end - start + 1), literal, "\"\"");
      if (!std::regex_search(statement, urlValue)) continue;
      SCOPED_TRACE(entry.path().string() + ": " + statement);
      EXPECT_NE(statement.find("Utils::maskUrl("), std::string::npos);
      ++masked;
    }
  }
  // The download's and the proxy's sites are found.
  EXPECT_GE(masked, 7u);
}

}  // namespace
