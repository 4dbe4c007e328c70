// The session commands from the command line against the stand-in gateways:
// login, login check, logout, the two token refreshes, the lock test in
// front of login and logout, and the prompts on a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <tuple>

#include <vorpak/deployment_settings.h>

#include "common/base64.h"
#include "testing/gateway_standin.h"
#include "testing/tool_standin.h"
#include "app/cli_e2e_fixture.h"

namespace {

using Testing::DATA_HOME;
using Testing::NOT_LOGGED_IN;
using Testing::TOKEN_FOLDER;
using Testing::Gateway;
using Testing::GatewayStandin;
using Testing::RecordedRequest;
using Testing::Sandbox;
using Testing::StandinRule;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The four token files: the Base64 names of "OstrelApigeeToken.txt" and
// "OstrelToken.txt", and the plain-name copies.
const std::vector<std::string> TOKEN_FILES = {"/var/lib/tarv/data/token/T3N0cmVsQXBpZ2VlVG9rZW4udHh0",
                                              "/var/lib/tarv/data/token/T3N0cmVsVG9rZW4udHh0",
                                              "/var/lib/tarv/data/token/token.txt",
                                              "/var/lib/tarv/data/token/vorpak_token.txt"};

const char* const MAIN_TOKEN_PATH = "/ent/v1/oauth-ropc/access-token";
const char* const MAIN_REFRESH_PATH = "/ent/v1/oauth-ropc/refresh-token";
const char* const MAIN_REVOKE_PATH = "/ent/v1/oauth-ropc/revoke-token";
const char* const SECOND_TOKEN_PATH = "/api/tamb/token";
const char* const SECOND_REFRESH_PATH = "/api/tamb/tokenrefresh-token";
const char* const SECOND_REVOKE_PATH = "/api/tamb/revoke";

// Tokens of the stand-in's answers; none of them may reach a log. The
// refresh tokens need percent-encoding in a form.
const char* const MAIN_ACCESS = "main-access-7f3a";
const char* const MAIN_REFRESH = "main/refresh+9c=";
const char* const MAIN_REFRESH_FORM = "main%2Frefresh%2B9c%3D";
const char* const NEW_MAIN_ACCESS = "main-access-new-51b2";
const char* const SECOND_ACCESS = "second-access-4d1e";
const char* const SECOND_REFRESH = "second/refresh+2b=";
const char* const SECOND_REFRESH_FORM = "second%2Frefresh%2B2b%3D";
const char* const NEW_SECOND_ACCESS = "second-access-new-88c0";
const char* const PASSWORD = "p&ss w";
const char* const PASSWORD_FORM = "p%26ss%20w";

const char* const LOCK_MESSAGE =
    "[Info] : Vorpak is locked by Harrow Launcher. Tool install/uninstall/upgradeand login/logout are disabled until "
    "Harrow Launcher unlocks Vorpak.\n";

std::string mainTokenAnswer() {
  return std::string(R"({"access_token":")") + MAIN_ACCESS + R"(","refresh_token":")" + MAIN_REFRESH + R"("})";
}
std::string secondTokenAnswer() {
  return std::string(R"({"access_token":")") + SECOND_ACCESS + R"(","refresh_token":")" + SECOND_REFRESH + R"("})";
}
std::string secondLoginForm(const std::string& user, const std::string& passwordForm) {
  return std::string("grant_type=password&client_id=") + Settings::SECOND_CLIENT_ID +
         "&client_secret=" + Settings::SECOND_CLIENT_SECRET + "&username=" + user + "&password=" + passwordForm;
}
std::string basicAuthorization() {
  return "Basic " + macaron::Base64::Encode(std::string(Settings::CLIENT_ID) + ":" + Settings::CLIENT_SECRET);
}
bool isTracingId(const std::string& text) {
  static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(text, pattern);
}

// One scripted answer of a stand-in.
struct Reply {
  Gateway gateway;
  const char* path;
  int status;
  std::string body;
};

// One request the stand-ins must have recorded (all are POSTs).
struct Sent {
  const char* server;
  const char* target;
  std::string body;
};

class SessionCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(box.hostPath(DATA_HOME));
  }
  void answer(const std::vector<Reply>& replies) {
    gateway.clearRules();
    for (const Reply& r : replies) gateway.on(r.gateway, "POST", r.path).status(r.status).json(r.body);
  }
  // A successful login, then the stand-ins' records are cleared.
  void logIn() {
    answer({{Gateway::Main, MAIN_TOKEN_PATH, 200, mainTokenAnswer()},
            {Gateway::Second, SECOND_TOKEN_PATH, 200, secondTokenAnswer()}});
    const auto r = run({"--login", "user", PASSWORD, "--skip-catalog"});
    ASSERT_EQ(r.status, 0) << r.out << gateway.log();
    gateway.clearRequests();
    gateway.clearRules();
  }
  std::vector<std::string> tokenFiles() const { return box.listFiles(TOKEN_FOLDER); }
  void expectRequests(const std::vector<Sent>& expected) {
    const std::vector<RecordedRequest> sent = gateway.requests();
    ASSERT_EQ(sent.size(), expected.size()) << gateway.log();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(expected[i].target);
      EXPECT_EQ(sent[i].server, expected[i].server);
      EXPECT_EQ(sent[i].method, "POST");
      EXPECT_EQ(sent[i].target, expected[i].target);
      EXPECT_EQ(sent[i].body, expected[i].body);
      EXPECT_EQ(sent[i].header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    }
  }
  // No password, token or client secret in any log file.
  void expectCleanLogs() {
    const std::string log = logText();
    for (const char* secret : {PASSWORD, PASSWORD_FORM, MAIN_ACCESS, MAIN_REFRESH, MAIN_REFRESH_FORM, NEW_MAIN_ACCESS,
                               SECOND_ACCESS, SECOND_REFRESH, NEW_SECOND_ACCESS, Settings::CLIENT_SECRET,
                               Settings::SECOND_CLIENT_SECRET}) {
      EXPECT_THAT(log, Not(HasSubstr(secret)));
    }
  }

  GatewayStandin gateway{box};
};

TEST_F(SessionCliTest, PasswordLoginPostsBothFormsAndStoresFourTokenFiles) {
  answer({{Gateway::Main, MAIN_TOKEN_PATH, 200, mainTokenAnswer()},
          {Gateway::Second, SECOND_TOKEN_PATH, 200, secondTokenAnswer()}});
  const auto r = run({"--login", "user", PASSWORD, "--skip-catalog"});
  EXPECT_EQ(r.status, 0) << gateway.log();
  EXPECT_EQ(r.out, "[Info] : Login is successful\n");
  EXPECT_EQ(r.err, "");

  expectRequests({{"main", MAIN_TOKEN_PATH, "grant_type=password&username=user&password=p%26ss%20w"},
                  {"second", SECOND_TOKEN_PATH, secondLoginForm("user", PASSWORD_FORM)}});
  const auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 2u);
  const RecordedRequest& main = sent[0];
  EXPECT_EQ(main.header("Authorization"), basicAuthorization());
  EXPECT_EQ(main.header("X-TARV-ClientId"), Settings::CLIENT_ID);
  EXPECT_EQ(main.header("X-TARV-TokenType"), "OAuth");
  EXPECT_EQ(main.header("X-TARV-AppName"), "VORPAKCLI:1.0.118.3");
  EXPECT_EQ(main.header("X-TARV-ClientType"), "CLI");
  EXPECT_TRUE(isTracingId(main.header("X-TARV-TracingID"))) << main.header("X-TARV-TracingID");
  const RecordedRequest& second = sent[1];
  EXPECT_FALSE(second.hasHeader("Authorization"));
  EXPECT_FALSE(second.hasHeader("X-TARV-ClientId"));
  EXPECT_TRUE(isTracingId(second.header("X-TARV-TracingID")));
  EXPECT_NE(second.header("X-TARV-TracingID"), main.header("X-TARV-TracingID"));

  // Four one-line Base64 files, owner-only, in an owner-only folder.
  EXPECT_EQ(tokenFiles(), TOKEN_FILES);
  struct stat info {};
  ASSERT_EQ(::stat(box.hostPath(TOKEN_FOLDER).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const std::regex oneBase64Line("[A-Za-z0-9+/]+=*\n");
  for (const auto& file : tokenFiles()) {
    SCOPED_TRACE(file);
    const std::string text = box.readFile(file);
    EXPECT_TRUE(std::regex_match(text, oneBase64Line)) << text;
    ASSERT_EQ(::stat(box.hostPath(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }

  // The next run finds the user without asking the gateway.
  gateway.clearRequests();
  const auto check = run({"--check-login"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "[Info] : Current logged in user is user\n");
  EXPECT_TRUE(gateway.requests().empty());

  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Command arguments: --login user\n"));
  expectCleanLogs();
}

// A scenario: the gateway replies, the command line, the exit status, the
// exact standard output and the requests the stand-ins must record.
struct SessionScenario {
  const char* name;
  bool loggedIn;  // a successful login runs first
  bool locked;  // the install lock is set first
  std::vector<std::string> args;
  std::vector<Reply> replies;
  int status;
  std::string out;
  std::vector<Sent> requests;
  bool tokensAfter;  // the four token files are there afterwards
  std::string err = "";  // standard error: the reason of a failure whose standard output is fixed
};

void PrintTo(const SessionScenario& scenario, std::ostream* os) { *os << scenario.name; }

// A logout's two revocation requests, one to each gateway.
std::vector<Sent> bothRevocations() {
  return {{"main", MAIN_REVOKE_PATH, std::string("token_type_hint=refresh_token&token=") + MAIN_REFRESH_FORM},
          {"second", SECOND_REVOKE_PATH,
           std::string("token_type_hint=refresh_token&client_id=") + Settings::SECOND_CLIENT_ID +
               "&client_secret=" + Settings::SECOND_CLIENT_SECRET + "&token=" + SECOND_REFRESH_FORM}};
}

const std::string REFRESH_FAILED_401 =
    R"([Error] : Refresh login access token failed, Error:{"errorId":"7","errorCode":"401","errorMessage":"Invalid )"
    R"(Credentials : 401","errorDetails":"Error response from License Server : 401 (answer of 2 bytes, content )"
    R"x(type application/json)"})x"
    "\n";

const SessionScenario SESSION_SCENARIOS[] = {
    {"login_refused_with_description",
     false,
     false,
     {"--login", "user", PASSWORD, "--skip-catalog"},
     {{Gateway::Main, MAIN_TOKEN_PATH, 401, R"({"errorDescription":"bad password"})"},
      {Gateway::Second, SECOND_TOKEN_PATH, 401, "{}"}},
     1,
     // The gateway's description is shown; the rest of its answer never is.
     "[Error] : bad password : 401\n[Info] : Login failed\n",
     // The second gateway's login follows also a failed main login.
     {{"main", MAIN_TOKEN_PATH, "grant_type=password&username=user&password=p%26ss%20w"},
      {"second", SECOND_TOKEN_PATH, secondLoginForm("user", PASSWORD_FORM)}},
     false},
    {"login_answer_with_error_member",
     false,
     false,
     {"--login", "a+b=c", "pw", "--skip-catalog"},
     {{Gateway::Main, MAIN_TOKEN_PATH, 200, R"({"access_token":"main-access-7f3a","error":"denied"})"},
      {Gateway::Second, SECOND_TOKEN_PATH, 500, "{}"}},
     1,
     "[Info] : Login failed\n",
     {{"main", MAIN_TOKEN_PATH, "grant_type=password&username=a%2Bb%3Dc&password=pw"},
      {"second", SECOND_TOKEN_PATH, secondLoginForm("a%2Bb%3Dc", "pw")}},
     false},
    {"login_while_logged_in", true, false, {"--login", "other", "pw"}, {}, 1,
     "[Error] : Sorry, user: user already logged in. Please logout before attempting to login again.\n", {}, true},
    {"login_while_locked", false, true, {"--login", "user", "pw"}, {}, 0, LOCK_MESSAGE, {}, false},
    {"logout_while_locked", true, true, {"--logout"}, {}, 0, LOCK_MESSAGE, {}, true},
    {"login_too_many_values", false, false, {"--login", "a", "b", "c"}, {}, 3,
     "ERROR: Please pass username and password\n", {}, false},
    // The shared-credential store holds nothing.
    {"standee_login", false, false, {"--login", "--standee"}, {}, 1,
     "[Info] : Login with Standee credentials failed\n", {}, false},
    {"check_login_without_token", false, false, {"--check-login"}, {}, 4, NOT_LOGGED_IN, {}, false},
    {"logout_without_token", false, false, {"--logout"}, {}, 1, "[Error] : Logout failed\n", {}, false,
     "[Error] : Logout failed: You are not logged in to Vorpak\n"},
    {"logout_revokes_both_tokens",
     true,
     false,
     {"--logout"},
     {{Gateway::Main, MAIN_REVOKE_PATH, 200, "{}"}, {Gateway::Second, SECOND_REVOKE_PATH, 200, "{}"}},
     0,
     "[Info] : Logout is successful\n",
     bothRevocations(),
     false},
    {"logout_with_refused_revocation_keeps_tokens",
     true,
     false,
     {"--logout"},
     {{Gateway::Main, MAIN_REVOKE_PATH, 500, R"({"errorDescription":"down"})"},
      {Gateway::Second, SECOND_REVOKE_PATH, 200, "{}"}},
     1,
     "[Error] : Logout failed\n",
     bothRevocations(),
     true,
     "[Error] : Logout failed: cannot revoke the session's tokens: down : 500\n"},
    // Stopping the desktop application decides the status, also after a
    // successful logout.
    {"logout_nogui",
     true,
     false,
     {"--logout", "--nogui"},
     {{Gateway::Main, MAIN_REVOKE_PATH, 200, "{}"}, {Gateway::Second, SECOND_REVOKE_PATH, 200, "{}"}},
     0,
     "[Info] : Logout is successful\n",
     bothRevocations(),
     false},
    {"refresh_access_token",
     true,
     false,
     {"--refresh-access-token"},
     {{Gateway::Main, MAIN_REFRESH_PATH, 200, std::string(R"({"access_token":")") + NEW_MAIN_ACCESS + R"("})"}},
     0,
     "[Info] : Refreshed Login Access Token\n",
     {{"main", MAIN_REFRESH_PATH, std::string("grant_type=refresh_token&refresh_token=") + MAIN_REFRESH_FORM}},
     true},
    {"refresh_access_token_refused",
     true,
     false,
     {"--refresh-access-token"},
     {{Gateway::Main, MAIN_REFRESH_PATH, 401, "{}"}},
     1,
     REFRESH_FAILED_401,
     {{"main", MAIN_REFRESH_PATH, std::string("grant_type=refresh_token&refresh_token=") + MAIN_REFRESH_FORM}},
     true},
    {"refresh_access_token_refused_with_description",
     true,
     false,
     {"--refresh-access-token"},
     {{Gateway::Main, MAIN_REFRESH_PATH, 503, R"({"errorCode":"503","errorDescription":"maintenance"})"}},
     1,
     R"([Error] : Refresh login access token failed, Error:{"errorId":"7","errorCode":"503","errorMessage":)"
     R"("maintenance : 503","errorDetails":"Error response from License Server : 503 (answer of 52 bytes, )"
     R"x(content type application/json)"})x"
     "\n",
     {{"main", MAIN_REFRESH_PATH, std::string("grant_type=refresh_token&refresh_token=") + MAIN_REFRESH_FORM}},
     true},
    {"refresh_second_access_token_refused_with_description",
     true,
     false,
     {"--refresh-braskaccess-token"},
     {{Gateway::Second, SECOND_REFRESH_PATH, 503, R"({"errorDetails":"maintenance"})"}},
     1,
     R"([Error] : Refresh Brask login access token failed, Error:{"errorId":"7","errorCode":"503","errorMessage":)"
     R"("maintenance : 503","errorDetails":"Error response from License Server : 503 (answer of 30 bytes, )"
     R"x(content type application/json)"})x"
     "\n",
     {{"second", SECOND_REFRESH_PATH,
       std::string("grant_type=refresh_token&client_id=") + Settings::SECOND_CLIENT_ID +
           "&client_secret=" + Settings::SECOND_CLIENT_SECRET + "&refresh_token=" + SECOND_REFRESH_FORM}},
     true},
    {"refresh_access_token_without_token", false, false, {"--refresh-access-token"}, {}, 1,
     "[Error] : Refresh login access token failed, Error:\n", {}, false,
     "[Error] : Refresh login access token failed: cannot read the token file "
     "/var/lib/tarv/data/token/T3N0cmVsQXBpZ2VlVG9rZW4udHh0 (OstrelApigeeToken.txt): there is no such file (log in "
     "with vorpak-cli --login)\n"},
    {"refresh_second_access_token",
     true,
     false,
     {"--refresh-braskaccess-token"},
     {{Gateway::Second, SECOND_REFRESH_PATH, 200,
       std::string(R"({"access_token":")") + NEW_SECOND_ACCESS + R"(","refresh_token":"second-refresh-new"})"}},
     0,
     "[Info] : Refreshed Brask Login Access Token\n",
     {{"second", SECOND_REFRESH_PATH,
       std::string("grant_type=refresh_token&client_id=") + Settings::SECOND_CLIENT_ID +
           "&client_secret=" + Settings::SECOND_CLIENT_SECRET + "&refresh_token=" + SECOND_REFRESH_FORM}},
     true},
};

class SessionScenarioTest : public SessionCliTest, public ::testing::WithParamInterface<SessionScenario> {
 protected:
  // --nogui looks for the desktop application with the stand-in pgrep.
  Testing::ToolStandin tools{box};
};

TEST_P(SessionScenarioTest, Runs) {
  const SessionScenario& s = GetParam();
  if (s.loggedIn) logIn();
  if (s.locked) {
    ASSERT_EQ(run({"--lock", "LOCKKEY-31"}).status, 0);
  }
  answer(s.replies);
  const std::vector<std::string> before = tokenFiles();
  std::vector<std::string> contents;
  for (const auto& f : before) contents.push_back(box.readFile(f));

  const auto r = run(s.args);
  EXPECT_EQ(r.status, s.status) << r.out << r.err;
  EXPECT_EQ(r.out, s.out);
  EXPECT_EQ(r.err, s.err);
  expectRequests(s.requests);
  if (s.tokensAfter) {
    EXPECT_EQ(tokenFiles(), TOKEN_FILES);
  } else {
    EXPECT_TRUE(tokenFiles().empty());
  }
  if (s.status != 0 && s.loggedIn && s.tokensAfter) {
    // A failed command that keeps the session leaves the tokens byte for byte.
    EXPECT_EQ(tokenFiles(), before);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(box.readFile(before[i]), contents[i]) << before[i];
  }
  expectCleanLogs();
  EXPECT_THAT(logText(), Not(HasSubstr("LOCKKEY-31")));
}

INSTANTIATE_TEST_SUITE_P(Session, SessionScenarioTest, ::testing::ValuesIn(SESSION_SCENARIOS),
                         [](const auto& info) { return std::string(info.param.name); });

// The one member of a token answer that is shown, the gateway's description
// of a refusal, passes the value mask, has its control characters escaped
// and is cut at 200 characters; the rest of the answer is never shown.
TEST_F(SessionCliTest, AGatewayDescriptionIsShownMaskedEscapedAndCut) {
  answer({{Gateway::Main, MAIN_TOKEN_PATH, 401,
           std::string(R"({"errorDescription":"wrong p&ss w \u001b[2J)") + std::string(300, 'd') +
               R"(","note":"left-out-member"})"},
          {Gateway::Second, SECOND_TOKEN_PATH, 401, "{}"}});
  const auto r = run({"--login", "user", PASSWORD, "--skip-catalog"});
  EXPECT_EQ(r.status, 1);
  // "wrong ***** ESC[2J" is 16 characters: 184 of the 300 follow.
  EXPECT_EQ(r.out, "[Error] : wrong ***** \\x1b[2J" + std::string(184, 'd') + " : 401\n[Info] : Login failed\n");
  EXPECT_EQ(r.err, "");
  const std::string log = logText();
  EXPECT_THAT(log, Not(HasSubstr("left-out-member")));
  EXPECT_THAT(log, Not(HasSubstr(std::string(185, 'd'))));
  expectCleanLogs();
}

// Stored token files that cannot be used (empty, or saved with a byte-order
// mark in front): the refreshes keep their fixed line with no error text,
// and say on standard error which file and why.
TEST_F(SessionCliTest, UnusableTokenFilesAreSaidByTheRefreshes) {
  const struct {
    const char* option;
    std::string file;
    std::string out;
  } refreshes[] = {
      {"--refresh-access-token", TOKEN_FILES[0], "[Error] : Refresh login access token failed, Error:\n"},
      {"--refresh-braskaccess-token", TOKEN_FILES[1], "[Error] : Refresh Brask login access token failed, Error:\n"},
  };
  for (const auto& refresh : refreshes) {
    for (const bool byteOrderMark : {false, true}) {
      SCOPED_TRACE(std::string(refresh.option) + (byteOrderMark ? ": byte-order mark" : ": empty"));
      std::filesystem::remove_all(box.hostPath(TOKEN_FOLDER));
      logIn();
      box.writeFile(refresh.file, byteOrderMark ? "\xEF\xBB\xBF" + box.readFile(refresh.file) : "");
      const auto r = run({refresh.option});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, refresh.out);
      EXPECT_THAT(r.err, StartsWith("[Error] : "));
      EXPECT_THAT(r.err, HasSubstr(refresh.file)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(gateway.requests().empty());
    }
  }
}

TEST_F(SessionCliTest, RefreshedTokenIsStoredAndUsedForTheRevocation) {
  logIn();
  answer({{Gateway::Main, MAIN_REFRESH_PATH, 200,
           std::string(R"({"access_token":")") + NEW_MAIN_ACCESS + R"(","refresh_token":"main-refresh-new"})"},
          {Gateway::Main, MAIN_REVOKE_PATH, 200, "{}"},
          {Gateway::Second, SECOND_REVOKE_PATH, 200, "{}"}});
  ASSERT_EQ(run({"--refresh-access-token"}).status, 0);
  const auto r = run({"--logout"});
  EXPECT_EQ(r.status, 0) << r.out;
  const auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("Authorization"), basicAuthorization());
  EXPECT_TRUE(isTracingId(sent[0].header("X-TARV-TracingID")));
  const RecordedRequest& revoke = sent[1];
  EXPECT_EQ(revoke.target, MAIN_REVOKE_PATH);
  EXPECT_EQ(revoke.body, "token_type_hint=refresh_token&token=main-refresh-new");
  EXPECT_EQ(revoke.header("Authorization"), basicAuthorization());
  EXPECT_EQ(revoke.header("access_token"), NEW_MAIN_ACCESS);
  EXPECT_TRUE(isTracingId(revoke.header("X-TARV-TracingID")));
  EXPECT_NE(revoke.header("X-TARV-TracingID"), sent[0].header("X-TARV-TracingID"));
  EXPECT_TRUE(tokenFiles().empty());
  EXPECT_TRUE(std::filesystem::is_directory(box.hostPath(TOKEN_FOLDER)));
  expectCleanLogs();
}

TEST_F(SessionCliTest, CommandsThatNeedAnAccountStopWithoutOne) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--download-only", "tool"}, 1, NOT_LOGGED_IN},
      {{"--upload-telematics"}, 4, NOT_LOGGED_IN},
      {{"--proxy-settings"}, 3, ""},
      {{"--download-bundle", "b.zelb"}, 3, ""},
      {{"--provenance-verify", "a", "b", "c"}, 1, "Inputs: id and file path\n"},
      {{"--install", "tool"},
       1,
       "[Error] : Required binary zeltool not present for installation. Please install Tarvelin Package Manager "
       "again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_TRUE(gateway.requests().empty());

  logIn();
  const auto r = run({"--download-only", "tool"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::StartsWith("[Info] : Current logged in user is user\n"));
}

// Tokens of hostile or broken answers: none may reach any file below
// /var/tmp/tarv or any output, whatever the answer's shape.
const char* const LEAK_ACCESS = "leak-access-91e2";
const char* const LEAK_REFRESH = "leak-refresh-3c7d";

std::string leakAnswer(const std::string& access, const std::string& refresh) {
  return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_in":3600})";
}

// One bad answer to a token request.
struct BadAnswer {
  const char* name;
  int status;
  std::string body;
  long long cutAt;       // >= 0: the connection drops after this many bytes
  const char* printed;   // a line the command must print
};

// The answer cut off right after its refresh token's value.
long long afterRefreshToken(const std::string& body) {
  return static_cast<long long>(body.find(LEAK_REFRESH) + std::strlen(LEAK_REFRESH));
}

std::vector<BadAnswer> badTokenAnswers(const char* unreadable) {
  const std::string whole = leakAnswer(LEAK_ACCESS, LEAK_REFRESH);
  return {
      {"cut_off_after_the_tokens", 200, whole, afterRefreshToken(whole), nullptr},
      {"refused_with_tokens_nested_in_error", 400,
       std::string(R"({"error":{"access_token":")") + LEAK_ACCESS + R"(","refresh_token":")" + LEAK_REFRESH + R"("}})",
       -1, nullptr},
      {"not_json_around_the_tokens", 200, std::string("<html>") + whole + "</html>", -1, unreadable},
      {"access_token_a_number", 200, std::string(R"({"refresh_token":")") + LEAK_REFRESH + R"(","access_token":5})",
       -1, unreadable},
      {"refresh_token_null", 200, std::string(R"({"access_token":")") + LEAK_ACCESS + R"(","refresh_token":null})",
       -1, unreadable},
      {"line_break_in_the_access_token", 200, leakAnswer(std::string(LEAK_ACCESS) + "\\r\\nX-Extra: 1", LEAK_REFRESH),
       -1, unreadable},
      {"access_token_of_4_mib", 200, leakAnswer(LEAK_ACCESS + std::string(4 << 20, 'x'), LEAK_REFRESH), -1,
       unreadable},
      {"empty_tokens", 200, R"({"access_token":"","refresh_token":""})", -1, unreadable},
  };
}

class BadTokenAnswerTest : public SessionCliTest {
 protected:
  // No token of a bad answer in any file below /var/tmp/tarv, in the token
  // files or in what the command printed.
  void expectNoLeak(const Sandbox::Result& r) {
    std::string everything = r.out + r.err;
    for (const char* root : {"/var/tmp/tarv", TOKEN_FOLDER}) {
      const std::filesystem::path host = box.hostPath(root);
      if (!std::filesystem::exists(host)) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(host)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        everything += std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    for (const char* token : {LEAK_ACCESS, LEAK_REFRESH}) EXPECT_THAT(everything, Not(HasSubstr(token)));
  }
  void serve(Gateway which, const char* path, const BadAnswer& bad) {
    StandinRule& rule = gateway.on(which, "POST", path).status(bad.status).json(bad.body);
    if (bad.cutAt >= 0) rule.truncateAt(bad.cutAt);
  }
  std::map<std::string, std::string> tokenContents() {
    std::map<std::string, std::string> contents;
    for (const std::string& f : tokenFiles()) contents[f] = box.readFile(f);
    return contents;
  }
};

TEST_F(BadTokenAnswerTest, ABadLoginAnswerIsAFailedLoginThatStoresAndLogsNoToken) {
  for (const BadAnswer& bad : badTokenAnswers("[Error] : Cannot read the login answer: ")) {
    SCOPED_TRACE(bad.name);
    gateway.clearRules();
    serve(Gateway::Main, MAIN_TOKEN_PATH, bad);
    gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(secondTokenAnswer());
    const auto r = run({"--login", "user", PASSWORD, "--skip-catalog"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("[Info] : Login failed\n"));
    if (bad.printed) {
      // An answer that cannot be used: standard output holds the login's
      // own line only, the reason is one line on standard error.
      EXPECT_EQ(r.out, "[Info] : Login failed\n");
      EXPECT_THAT(r.err, StartsWith(bad.printed));
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(tokenFiles().empty());
    expectNoLeak(r);
  }
  // The second gateway's bad answer costs only its own session.
  for (const BadAnswer& bad : badTokenAnswers("")) {
    SCOPED_TRACE(std::string("second gateway: ") + bad.name);
    gateway.clearRules();
    gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).json(mainTokenAnswer());
    serve(Gateway::Second, SECOND_TOKEN_PATH, bad);
    const auto r = run({"--login", "user", PASSWORD, "--skip-catalog"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(tokenFiles().size(), 2u);
    expectNoLeak(r);
    for (const std::string& f : tokenFiles()) std::filesystem::remove(box.hostPath(f));
  }
  expectCleanLogs();
}

TEST_F(BadTokenAnswerTest, AGoodStoredLoginSurvivesEveryBadRefreshAnswer) {
  logIn();
  const auto stored = tokenContents();
  ASSERT_EQ(stored.size(), 4u);
  const char* unreadable = "[Error] : Error parsing refresh response from server: ";
  for (const BadAnswer& bad : badTokenAnswers(unreadable)) {
    for (const auto& [option, which, path] :
         {std::tuple{"--refresh-access-token", Gateway::Main, MAIN_REFRESH_PATH},
          std::tuple{"--refresh-braskaccess-token", Gateway::Second, SECOND_REFRESH_PATH}}) {
      SCOPED_TRACE(std::string(bad.name) + " " + option);
      gateway.clearRules();
      serve(which, path, bad);
      const auto r = run({option});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_THAT(r.out, HasSubstr("access token failed, Error:"));
      if (bad.printed) {
        // The message is exactly the fixed one; the reason is one line on
        // standard error.
        EXPECT_THAT(r.out, HasSubstr(R"("errorMessage":"Error parsing refresh response from server","errorDetails")"));
        EXPECT_THAT(r.err, StartsWith(bad.printed));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
      EXPECT_EQ(tokenContents(), stored) << "the stored pair stays byte for byte";
      expectNoLeak(r);
    }
  }
  // A renewal that a refused catalog request asks for says why it failed,
  // and the session stays.
  gateway.clearRules();
  gateway.on(Gateway::Main, "POST", MAIN_REFRESH_PATH).json(R"({"access_token":5})");
  gateway.onAny(Gateway::Main).status(401).json(R"({"message":"invalid token"})");
  const auto r = run({"--catalog-refresh"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[Error] : Error parsing refresh response from server\n"));
  EXPECT_THAT(r.err, HasSubstr("access_token is no text"));
  EXPECT_EQ(tokenContents(), stored);
  gateway.clearRules();
  EXPECT_EQ(run({"--check-login"}).out, "[Info] : Current logged in user is user\n");
  expectCleanLogs();
}

// A gateway that quotes the request it refuses (its form and its header
// lines) in the description it answers: the description is shown, but
// neither the password, the client's credentials nor a token it names reach
// a log file or the terminal.
TEST_F(BadTokenAnswerTest, ARefusalQuotingTheRequestShowsNoSecret) {
  const std::string form = "grant_type=password&username=user&password=" + std::string(PASSWORD_FORM);
  const std::string quoted = "invalid_request: " + form + "\\r\\nAuthorization: " + basicAuthorization() +
                             "\\r\\naccess_token: " + LEAK_ACCESS;
  for (const int status : {400, 401}) {
    SCOPED_TRACE(status);
    gateway.clearRules();
    gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).status(status).json(R"({"errorDescription":")" + quoted + "\"}");
    gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).status(status).json(R"({"errorDescription":")" +
                                                                                secondLoginForm("user", PASSWORD_FORM) + "\"}");
    const auto r = run({"--login", "user", PASSWORD, "--skip-catalog"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, StartsWith("[Error] : invalid_request: grant_type=password&username=user&password=*****"));
    EXPECT_THAT(r.out, ::testing::EndsWith(" : " + std::to_string(status) + "\n[Info] : Login failed\n"));
    expectNoLeak(r);
    for (const std::string& secret : {std::string(PASSWORD_FORM), basicAuthorization().substr(6)})
      EXPECT_THAT(r.out + r.err + logText(), Not(HasSubstr(secret)));
  }
  expectCleanLogs();
}

// Two logins at the same moment: exactly one stores its session, the other
// is told that somebody is logged in and fails.
TEST_F(SessionCliTest, OfTwoLoginsAtTheSameMomentExactlyOneSucceeds) {
  // Both run in one sandbox, each with its own output files.
  const std::string both = std::string("for u in alice bob; do (") + VORPAK_CLI +
                           " --login $u pw --skip-catalog </dev/null >/tmp/$u.out 2>&1; echo $? >/tmp/$u.status) & "
                           "done; wait";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    gateway.clearRules();
    gateway.clearRequests();
    // The main gateway answers both logins at once, so both have passed the
    // check in front of the login before either stores anything.
    gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).together(2).json(mainTokenAnswer());
    gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(secondTokenAnswer());
    ASSERT_EQ(box.run({"/bin/sh", "-c", both}).status, 0);
    std::map<std::string, std::string> out, status;
    // A run that meets the other one's lock of the token folder says so.
    const std::string waited =
        "[Info] : Waiting for the lock on /var/lib/tarv/data/token/.vorpak-cli.lock, which another process holds\n";
    for (const char* user : {"alice", "bob"}) {
      out[user] = box.readFile(std::string("/tmp/") + user + ".out");
      if (out[user].rfind(waited, 0) == 0) out[user].erase(0, waited.size());
      status[user] = box.readFile(std::string("/tmp/") + user + ".status");
    }
    const int winners = (status["alice"] == "0\n") + (status["bob"] == "0\n");
    ASSERT_EQ(winners, 1) << out["alice"] << out["bob"];
    const std::string winner = status["alice"] == "0\n" ? "alice" : "bob";
    const std::string loser = winner == "alice" ? "bob" : "alice";
    EXPECT_EQ(out[winner], "[Info] : Login is successful\n");
    EXPECT_EQ(status[loser], "1\n");
    EXPECT_EQ(out[loser], "[Error] : Sorry, user: " + winner +
                              " already logged in. Please logout before attempting to login again.\n");
    EXPECT_EQ(run({"--check-login"}).out, "[Info] : Current logged in user is " + winner + "\n");
    for (const std::string& f : tokenFiles()) std::filesystem::remove(box.hostPath(f));
  }
}

// A login with its input at the end (a script, a scheduled job) asks for
// nothing it cannot get and sends nothing.
TEST_F(SessionCliTest, LoginWithoutInputStopsBeforeAnyRequest) {
  answer({{Gateway::Main, MAIN_TOKEN_PATH, 200, mainTokenAnswer()},
          {Gateway::Second, SECOND_TOKEN_PATH, 200, secondTokenAnswer()}});
  const auto r = run({"--login", "--skip-catalog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "User: [Error] : Login stopped: the input ended before a user name was entered.\n");
  EXPECT_TRUE(gateway.requests().empty()) << gateway.log();
  EXPECT_TRUE(tokenFiles().empty());
}

// A line longer than any user name or password (input that never ends a
// line, such as /dev/zero) stops the login at the bound, before any request.
TEST_F(SessionCliTest, AnOverlongLoginEntryStopsBeforeAnyRequest) {
  answer({{Gateway::Main, MAIN_TOKEN_PATH, 200, mainTokenAnswer()},
          {Gateway::Second, SECOND_TOKEN_PATH, 200, secondTokenAnswer()}});
  const std::string overlong(1 << 20, 'x');
  const struct {
    std::vector<std::string> args;
    std::string input;
    const char* printed;
  } cases[] = {
      {{"--login", "--skip-catalog"}, overlong, "[Error] : Login stopped: the user name is longer than 16384 bytes.\n"},
      {{"--login", "--skip-catalog"}, "user\n" + overlong + "\n",
       "[Error] : Login stopped: the password is longer than 16384 bytes.\n"},
      {{"--login", "user", "--skip-catalog"}, overlong, "[Error] : Login stopped: the password is longer than 16384 bytes.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const auto r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(c.printed));
    EXPECT_TRUE(gateway.requests().empty()) << gateway.log();
    EXPECT_TRUE(tokenFiles().empty());
  }
}

// Ctrl-C at the password prompt ends the login with the terminal's echo
// back on, as the user's shell needs it.
TEST_F(SessionCliTest, InterruptedPasswordPromptGivesTheEchoBack) {
  const std::string login = std::string(VORPAK_CLI) + " --login user --skip-catalog";
  const auto r = box.run({Testing::pythonInterpreter(), VORPAK_PTY_DRIVER, "--expect", "Password: ", "--send", "\\x03",
                          "--", "/bin/sh", "-c", "trap : INT; " + login + "; echo status $?; stty -a"});
  EXPECT_THAT(r.out, HasSubstr("status 130")) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(" echo ")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("-echo "))) << r.out;
  EXPECT_TRUE(gateway.requests().empty()) << gateway.log();
}

// A proxy is set before anything else has made the data home's folders.
TEST_F(SessionCliTest, ProxySettingOnAFreshDataHome) {
  // Not even the data home is there yet.
  std::filesystem::remove_all(box.hostPath(DATA_HOME));
  auto r = run({"--proxy-settings", "--set", "http://u:secret@proxy.local:3128"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "[Info] : Proxy Settings Updated.\n");
  EXPECT_EQ(box.readFile("/var/lib/tarv/data/zel/vorpak_config.txt"),
            R"({"proxy_url":"http://u:secret@proxy.local:3128"})" "\n");
  // In place of the folder lies a file: the failure is said once, on
  // standard error, and standard output stays empty.
  std::filesystem::remove_all(box.hostPath("/var/lib/tarv/data/zel"));
  std::ofstream(box.hostPath("/var/lib/tarv/data/zel")) << "x";
  r = run({"--proxy-settings", "--set", "http://proxy.local:3128"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("[Error] : Setting Proxy URL failed : Cannot save proxy settings in "
                                           "/var/lib/tarv/data/zel/vorpak_config.txt : "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_THAT(logText(), Not(HasSubstr("secret")));
}

// The prompts, typed on a pseudo-terminal.
TEST_F(SessionCliTest, LoginAsksForWhatIsMissing) {
  struct Case {
    const char* name;
    std::vector<std::string> login;  // values after --login
    std::vector<std::string> script;  // --expect/--send pairs of the terminal driver
    int status;
    std::string mainBody;  // empty: no request may go out
  } cases[] = {
      {"user_and_password", {}, {"--expect", "User: ", "--send", "usr\\x7fer\\n", "--expect", "Password: ", "--send",
                                  "p&ss w\\n"}, 0, "grant_type=password&username=user&password=p%26ss%20w"},
      {"password_only", {"user"}, {"--expect", "Password: ", "--send", "p&ss w\\n"}, 0,
       "grant_type=password&username=user&password=p%26ss%20w"},
      // Input that ends before a user name or a password stops the login
      // before any request.
      {"end_of_input_at_user", {}, {"--expect", "User: ", "--send", "\\x04"}, 1, ""},
      {"end_of_input_at_password", {}, {"--expect", "User: ", "--send", "user\\n", "--expect", "Password: ",
                                        "--send", "\\x04"}, 1, ""},
      {"end_of_input_at_password_only", {"user"}, {"--expect", "Password: ", "--send", "\\x04"}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox fresh;
    std::filesystem::create_directories(fresh.hostPath(DATA_HOME));
    GatewayStandin standin(fresh);
    standin.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).bodyContains("username=user&").json(mainTokenAnswer());
    standin.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).status(401).json("{}");
    standin.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(secondTokenAnswer());

    std::vector<std::string> command = {Testing::pythonInterpreter(), VORPAK_PTY_DRIVER};
    command.insert(command.end(), c.script.begin(), c.script.end());
    command.insert(command.end(), {"--", VORPAK_CLI, "--login"});
    command.insert(command.end(), c.login.begin(), c.login.end());
    command.push_back("--skip-catalog");
    const auto r = fresh.run(command);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("p&ss w"))) << "the password is not echoed";
    const auto sent = standin.requests();
    if (c.mainBody.empty()) {
      EXPECT_THAT(r.out, HasSubstr("[Error] : Login stopped: the input ended before a "));
      EXPECT_TRUE(sent.empty()) << standin.log();
      continue;
    }
    if (c.status == 0) {
      EXPECT_THAT(r.out, HasSubstr("[Info] : Login is successful"));
    } else {
      EXPECT_THAT(r.out, HasSubstr("[Info] : Login failed"));
    }
    ASSERT_EQ(sent.size(), 2u) << standin.log();
    EXPECT_EQ(sent[0].body, c.mainBody);
  }
}

}  // namespace
