// Login, refresh, revocation and logout of the web client against the
// stand-in gateways, in process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/atomic_file.h"
#include "common/json.h"
#include "web/tamb_web_client.h"
#include "web/web_client_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Request paths at which the tests register gateway answers. The password login, the refresh and
// the revocation append different last parts to one base on the main gateway, and the older
// refresh posts to that bare base.
const char* const MAIN_TOKEN_PATH = "/ent/v1/oauth-ropc/access-token";
const char* const MAIN_REFRESH_PATH = "/ent/v1/oauth-ropc/refresh-token";
const char* const MAIN_REVOKE_PATH = "/ent/v1/oauth-ropc/revoke-token";
const char* const SECOND_TOKEN_PATH = "/api/tamb/token";
const char* const SECOND_REVOKE_PATH = "/api/tamb/revoke";

// The string members of an error JSON, in order.
std::vector<std::string> errorFields(const std::string& text) {
  // An unreadable text or one that is no object gives an empty list, so a test that asks for a
  // position with at() then fails by std::out_of_range. The positions in the error JSON are 0 the
  // error code, 1 the HTTP status, 2 the message and 3 the details.
  std::vector<std::string> fields;
  Json::Value value;
  if (!Json::read(text, value) || value.type() != Json::Type::Object) return fields;
  for (const Json::Pair& member : value.getObject()) fields.push_back(member.value.getString());
  return fields;
}

std::string header(int slot, const std::string& name) {
  // Reads the header from the connection that the process-wide instance holds for the slot, so it
  // shows what later requests on that slot would carry. A missing connection gives its own marker,
  // which keeps it apart from a connection without the header, reported as an empty string.
  const RestClient::Connection* connection = Tamb::cTambWebConnection::getInstance()->getConnection(slot);
  if (connection == nullptr) return "<no connection>";
  const auto headers = connection->GetHeaders();
  const auto found = headers.find(name);
  return found == headers.end() ? "" : found->second;
}

// Adds helpers that write and read token files through the client's own functions, so the tests
// need not know the file format.
class WebSessionTest : public WebClientTest {
 protected:
  // The main gateway's token files as a password login leaves them.
  void storeMainToken(const std::string& access, const std::string& refresh, const std::string& user) {
    std::string error;
    // The last argument true stores the file under its encoded name, which is where stored()
    // looks. ASSERT_EQ in a helper returns only from the helper, so a failed write is recorded but
    // the calling test goes on.
    ASSERT_EQ(client()->writeTokenFile(client()->getTokenDir(), access, refresh, user, Tamb::MAIN_TOKEN_FILE, error,
                                       true),
              0);
  }
  void storeSecondToken(const std::string& access, const std::string& refresh, const std::string& user) {
    std::string error;
    ASSERT_EQ(client()->writeTokenFile(client()->getTokenDir(), access, refresh, user, Tamb::SECOND_TOKEN_FILE,
                                       error, true),
              0);
  }
  // Result of reading one token file back: status is what readTokenFile returned, 0 for a file
  // that was read and 1 where the tests expect none under that name.
  struct Stored {
    int status;
    std::string access, refresh, user;
  };
  // Looks for the encoded form of the logical name. A copy kept under its plain name is therefore
  // not found here and has to be checked with tokenPath(name, false).
  Stored stored(const char* logicalName) {
    Stored s;
    s.status = client()->readTokenFile(client()->getTokenDir(), s.access, s.refresh, s.user, logicalName);
    return s;
  }
};

const char* const kUnsendable =
    "access_token cannot be sent (empty, longer than 16 KiB, or holding control or non-ASCII characters)";
const char* const kCannotAuthenticate = "Cannot authenticate user : u";

TEST_F(WebSessionTest, TokenAnswersOfTheMainGateway) {
  // One answer and what doLogin must make of it. Result 0 means the token was taken, 7 that the
  // gateway refused or the object named no token, 8 that the answer was no JSON object or held an
  // unusable token, and 11 that a 200 answer carried an error member, even next to an access
  // token.
  struct Case {
    const char* path;  // below the main gateway; the request goes to path + "access-token"
    int status;
    // The sizes in the expected texts count the raw body, so a JSON escape such as \n counts as
    // two bytes. For /huge/ the text around the token takes 19 bytes and the token 16385, together
    // 16404, which is 16 * 1024 + 20. /longest/ is one character shorter and is accepted, which
    // fixes the limit at exactly 16384.
    std::string body;
    // The return value need not equal the first error field. For /refusedtext/ doLogin returns 7
    // while the JSON starts with 8, as the body is no JSON; the 401 and 503 answers with an object
    // body give 7 in both places.
    int result;
    // Null skips the comparison, as for /longest/, where a mismatch would print 16 KiB of text. On
    // failure the output must be empty.
    const char* access;  // access token output afterwards
    std::vector<std::string> error;  // error JSON fields; empty: left as "before"
    std::string said = "";           // the start of the reason said on standard error, if any
  } cases[] = {
      {"/ok/", 200, R"({"refresh_token":"R","access_token":"A","scope":"x"})", 0, "A", {}},
      {"/onlyaccess/", 200, R"({"access_token":"A"})", 0, "A", {}},
      {"/errorafter/", 200, R"({"access_token":"A","error":"locked"})", 11, "",
       {"11", "200", "Cannot authenticate user : u", "Cannot authenticate user : u, Error: (answer of 37 bytes, content type application/json)"}},
      // An answer that cannot be used: the error text is the fixed one (none
      // when the object names no token), why is said on standard error.
      {"/neither/", 200, R"({"scope":"x"})", 7, "", {},
       "it holds no access_token (answer of 13 bytes, content type application/json)"},
      {"/notjson/", 200, "<html>", 8, "",
       {"8", "200", "Cannot authenticate user : u", "Failed parsing : (answer of 6 bytes, content type application/json)"},
       "it is no JSON object (answer of 6 bytes, content type application/json)"},
      // Every token member is checked for its kind, and a token is taken
      // only when it can be sent; the answer is never quoted, only described.
      {"/accessint/", 200, R"({"refresh_token":"R","access_token":5})", 8, "",
       {"8", "200", kCannotAuthenticate, "Failed parsing : (answer of 38 bytes, content type application/json)"},
       "access_token is no text (answer of 38 bytes"},
      {"/refreshnull/", 200, R"({"access_token":"A","refresh_token":null})", 8, "",
       {"8", "200", kCannotAuthenticate, "Failed parsing : (answer of 41 bytes, content type application/json)"},
       "refresh_token is no text (answer of 41 bytes"},
      {"/crlf/", 200, R"({"access_token":"A\r\nX-Evil: 1","refresh_token":"R"})", 8, "",
       {"8", "200", kCannotAuthenticate, "Failed parsing : (answer of 53 bytes, content type application/json)"},
       kUnsendable},
      {"/empty/", 200, R"({"access_token":"","refresh_token":"R"})", 8, "",
       {"8", "200", kCannotAuthenticate, "Failed parsing : (answer of 39 bytes, content type application/json)"},
       kUnsendable},
      {"/huge/", 200, R"({"access_token":")" + std::string(16 * 1024 + 1, 'A') + R"("})", 8, "",
       {"8", "200", kCannotAuthenticate,
        "Failed parsing : (answer of " + std::to_string(16 * 1024 + 20) + " bytes, content type application/json)"},
       kUnsendable},
      {"/cutoff/", 200, R"({"access_token":"A","refresh_token":"R)", 8, "",
       {"8", "200", kCannotAuthenticate, "Failed parsing : (answer of 38 bytes, content type application/json)"},
       "it is no JSON object (answer of 38 bytes"},
      {"/longest/", 200, R"({"access_token":")" + std::string(16 * 1024, 'A') + R"("})", 0,
       nullptr, {}},
      {"/refusedtext/", 401, "denied", 7, "",
       {"8", "401", "Invalid Credentials : 401", "Error response from License Server : 401 (answer of 6 bytes, content type application/json)"}},
      // The gateway's description is shown, the rest of its answer never.
      {"/described/", 401, R"({"errorDescription":"bad password"})", 7, "",
       {"7", "401", "bad password : 401",
        "Error response from License Server : 401 (answer of 35 bytes, content type application/json)"}},
      {"/unavailable/", 503, "{}", 7, "",
       {"7", "503", "Unable to Communicate with Vorpak : 503", "Error response from License Server : 503 (answer of 2 bytes, content type application/json)"}},
  };
  // Each case has a path of its own, so the answers cannot be mixed up whatever the order of the
  // requests. They are registered before the gateway starts, and the client is initialised after
  // that.
  for (const Case& c : cases) {
    m_gateway.on(Gateway::Main, "POST", std::string(c.path) + "access-token").status(c.status).json(c.body);
  }
  startGateway();
  ASSERT_EQ(initClient(), 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The sentinel text in error shows whether doLogin wrote to it. An empty start value could not
    // tell an untouched text from one that was cleared.
    std::string access, refresh = "kept", error = "before";
    ::testing::internal::CaptureStderr();
    // With the last argument true doLogin appends "access-token" to the URL itself, so c.path ends
    // in a slash. Standard error is captured around this one call, and a case without a reason
    // therefore also proves that nothing was printed.
    const int result = client()->doLogin(m_gateway.url(Gateway::Main) + c.path, "grant_type=password", "u", access,
                                         refresh, error, true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    } else {
      // Only the start is compared, since several cases leave out the size description that
      // follows the reason. The count of line feeds proves that the reason takes one line, also
      // for /crlf/, whose token contains a line break.
      EXPECT_THAT(said, StartsWith("[Error] : Cannot read the login answer: " + c.said));
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    if (c.access != nullptr) {
      EXPECT_EQ(access, c.access);
    }
    if (c.error.empty()) {
      EXPECT_EQ(error, "before");
    } else {
      EXPECT_EQ(errorFields(error), c.error) << error;
    }
  }
  // Without the main-gateway flag the URL is used as it is and failures
  // leave the error text alone.
  std::string access, refresh, error = "before";
  // The same 401 answer as in the table still gives 7, but here the caller spells out the whole
  // path.
  EXPECT_EQ(client()->doLogin(m_gateway.url(Gateway::Main) + "/described/access-token", "", "u", access, refresh,
                              error, false),
            7);
  EXPECT_EQ(error, "before");
  // A transport failure: the libcurl result is the error code.
  EXPECT_EQ(client()->doLogin("http://127.0.0.1:1/", "", "u", access, refresh, error, true), 7);
  // Code 7 is libcurl's "could not connect". It stands in the field that holds the HTTP status
  // when there was an answer.
  EXPECT_EQ(errorFields(error).at(1), "7");
  // The one-letter tokens are given with their JSON quotes, because a bare A or R also occurs in
  // ordinary messages. The run of eight letters stands for the long tokens.
  expectNoneReported({"\"A\"", "\"R", "AAAAAAAA"});
}

TEST_F(WebSessionTest, PasswordLoginPutsTheTokensOnTheSlotsAndInTheFiles) {
  // The two gateways hand out different pairs, so each check below can tell whose token reached a
  // slot or a file.
  m_gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).json(R"({"access_token":"MA","refresh_token":"MR"})");
  m_gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(R"({"access_token":"SA","refresh_token":"SR"})");
  startGateway();
  ASSERT_EQ(initClient(), 0);

  std::string error;
  // This overload takes a password and asks both gateways. The overload without a password, used
  // further down, relies on the stored files and gives the user name back.
  ASSERT_EQ(client()->loginV2("user", "pw", error), 0);
  for (int slot : {Tamb::SLOT_OSTREL, Tamb::SLOT_ENDPOINT, Tamb::SLOT_TLX}) {
    EXPECT_EQ(header(slot, "Authorization"), "Bearer MA") << slot;
  }
  // A password login leaves this slot without a token. The login from stored files and a
  // successful refresh do fill it, so the three paths must not be assumed to set the same slots.
  EXPECT_EQ(header(Tamb::SLOT_OSTREL_NON_AWS, "Authorization"), "");
  for (int slot : {Tamb::SLOT_BRASK_OSTREL, Tamb::SLOT_BRASK, Tamb::SLOT_BRASK_TLX}) {
    EXPECT_EQ(header(slot, "Authorization"), "Bearer SA") << slot;
  }
  // On this slot the second gateway's login sets the user name in a header of its own and no
  // bearer token.
  EXPECT_EQ(header(Tamb::SLOT_BRASK_OSTREL_NON_AWS, "vordeluser"), "user");
  EXPECT_EQ(header(Tamb::SLOT_BRASK_OSTREL_NON_AWS, "Authorization"), "");

  const Stored main = stored(Tamb::MAIN_TOKEN_FILE);
  EXPECT_EQ(main.status, 0);
  EXPECT_EQ(main.access, "MA");
  EXPECT_EQ(main.refresh, "MR");
  EXPECT_EQ(main.user, "user");
  const Stored second = stored(Tamb::SECOND_TOKEN_FILE);
  EXPECT_EQ(second.access, "SA");
  EXPECT_EQ(second.refresh, "SR");
  // The copies lie beside the token files under their plain names, hence the false argument.
  EXPECT_TRUE(fs::exists(tokenPath(Tamb::MAIN_TOKEN_COPY, false)));
  EXPECT_TRUE(fs::exists(tokenPath(Tamb::SECOND_TOKEN_COPY, false)));

  // A new process finds the user and puts the token on four slots.
  ASSERT_EQ(initClient(), 0);
  std::string user;
  // No password is passed, so the user name and the token have to come from the files that the
  // login above wrote.
  EXPECT_EQ(client()->loginV2(user, error), 0);
  EXPECT_EQ(user, "user");
  for (int slot : {Tamb::SLOT_OSTREL, Tamb::SLOT_ENDPOINT, Tamb::SLOT_TLX, Tamb::SLOT_OSTREL_NON_AWS}) {
    EXPECT_EQ(header(slot, "Authorization"), "Bearer MA") << slot;
  }
  expectNoneReported({"MA", "MR", "SA", "SR", "pw"});
}

// Leaves out the member name, so the cases can put access_token or refresh_token in front of the
// same text.
const char* const kRefreshUnsendable =
    "cannot be sent (empty, longer than 16 KiB, or holding control or non-ASCII characters)";
const char* const kRefreshUnreadable = "Error parsing refresh response from server";

TEST_F(WebSessionTest, RefreshAnswers) {
  // The cases share one session and depend on their order. Starting from A1 and R1, the first
  // stores A2 and keeps R1, the second stores A3 and R3, and each later case fails and must leave
  // A3 and R3 in place. A new case that succeeds changes what all the following ones must expect.
  struct Case {
    const char* name;
    int status;
    std::string body;
    int result;
    const char* storedAccess;  // main token file afterwards
    const char* storedRefresh;
    // Null is also right for a failure: the answer with an error member returns 7 and still leaves
    // the text alone.
    const char* errorMessage;  // null: error text left as "before"
    std::string reason = "";   // in the details and said on standard error: why the answer cannot be used
  } cases[] = {
      {"new_access_only", 200, R"({"access_token":"A2"})", 0, "A2", "R1", nullptr},
      {"both_new", 200, R"({"access_token":"A3","refresh_token":"R3"})", 0, "A3", "R3", nullptr},
      {"error_member", 200, R"({"error":"expired"})", 7, "A3", "R3", nullptr},
      // The message of an answer that cannot be used is the fixed one; why
      // is in the details and on standard error, never in the message.
      {"neither", 200, R"({"scope":"x"})", 7, "A3", "R3", kRefreshUnreadable, "it holds no access_token"},
      {"not_an_object", 200, "[1]", 8, "A3", "R3", kRefreshUnreadable, "it is no JSON object"},
      // A bad answer never replaces the stored pair.
      {"empty_tokens", 200, R"({"access_token":"","refresh_token":""})", 8, "A3", "R3", kRefreshUnreadable,
       std::string("access_token ") + kRefreshUnsendable},
      {"empty_refresh", 200, R"({"access_token":"A4","refresh_token":""})", 8, "A3", "R3", kRefreshUnreadable,
       std::string("refresh_token ") + kRefreshUnsendable},
      {"line_feed", 200, R"({"access_token":"A4\n","refresh_token":"R4"})", 8, "A3", "R3", kRefreshUnreadable,
       std::string("access_token ") + kRefreshUnsendable},
      {"wrong_kind", 200, R"({"access_token":5})", 8, "A3", "R3", kRefreshUnreadable, "access_token is no text"},
      {"cut_off", 200, R"({"access_token":"A4","refresh_token":"R4)", 8, "A3", "R3", kRefreshUnreadable,
       "it is no JSON object"},
      {"refused", 401, "{}", 7, "A3", "R3", "Invalid Credentials : 401"},
  };
  for (const Case& c : cases) {
    // All cases use the same path. Limiting each answer to one use makes the gateway work through
    // them in the order of the table.
    m_gateway.on(Gateway::Main, "POST", MAIN_REFRESH_PATH).status(c.status).json(c.body).times(1);
  }
  startGateway();
  ASSERT_EQ(initClient(), 0);

  std::string error = "before";
  // This has to run before any token is stored. A request sent here would use up the first answer
  // and shift all the cases by one.
  EXPECT_EQ(client()->refreshAccessTokenV2(error), 1);  // no token file: no request
  EXPECT_TRUE(m_gateway.requests().empty());
  EXPECT_EQ(error, "before");

  storeMainToken("A1", "R1", "user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error = "before";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(client()->refreshAccessTokenV2(error), c.result);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.reason.empty()) {
      EXPECT_EQ(said, "");
    } else {
      // The whole output is compared, which rules out a second line. For the body [1] it ends in
      // "it is no JSON object (answer of 3 bytes, content type application/json)".
      EXPECT_EQ(said, "[Error] : " + std::string(kRefreshUnreadable) + ": " + c.reason + " (answer of " +
                          std::to_string(c.body.size()) + " bytes, content type application/json)\n");
      EXPECT_EQ(errorFields(error).at(3),
                c.reason + " (answer of " + std::to_string(c.body.size()) + " bytes, content type application/json)");
    }
    // Read after each case, failed ones included. The user name must survive a refresh although no
    // answer contains it.
    const Stored main = stored(Tamb::MAIN_TOKEN_FILE);
    EXPECT_EQ(main.access, c.storedAccess);
    EXPECT_EQ(main.refresh, c.storedRefresh);
    EXPECT_EQ(main.user, "user");
    if (c.errorMessage) {
      EXPECT_EQ(errorFields(error).at(2), c.errorMessage) << error;
    } else {
      EXPECT_EQ(error, "before");
    }
    if (c.result == 0) {
      // A refresh puts the new token on the same four slots as the login from stored files.
      for (int slot : {Tamb::SLOT_OSTREL_NON_AWS, Tamb::SLOT_OSTREL, Tamb::SLOT_ENDPOINT, Tamb::SLOT_TLX}) {
        EXPECT_EQ(header(slot, "Authorization"), std::string("Bearer ") + c.storedAccess) << slot;
      }
      // Only the main file was stored before the loop, so a copy found here was written by the
      // refresh.
      EXPECT_EQ(stored(Tamb::MAIN_TOKEN_COPY).status, 1) << "the copy is stored under its own name";
      EXPECT_TRUE(fs::exists(tokenPath(Tamb::MAIN_TOKEN_COPY, false)));
    }
  }
  const auto sent = m_gateway.requests();
  // One request for each case, so a failed refresh is not repeated.
  ASSERT_EQ(sent.size(), std::size(cases));
  // The request must carry the refresh token stored at that moment. Request 0 sends R1, and
  // request 2 already sends the R3 that the case before it stored.
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&refresh_token=R1");
  EXPECT_EQ(sent[2].body, "grant_type=refresh_token&refresh_token=R3");
  EXPECT_TRUE(m_log.reported("Refresh Access token failed."));
  expectNoneReported({"A1", "A2", "A3", "A4", "R1", "R3", "R4"});
}

TEST_F(WebSessionTest, SecondGatewayOperationsWithoutTheirFileSendNothing) {
  startGateway();
  ASSERT_EQ(initClient(), 0);
  std::string error = "before";
  // Status 1 again means that the token file is missing, and the error text is left alone.
  EXPECT_EQ(client()->refreshBraskAccessTokenV2(error), 1);
  EXPECT_EQ(client()->revokeBraskAccessTokenV2(), 1);
  EXPECT_EQ(error, "before");
  // The shared-credential store holds nothing.
  m_log.clear();
  // An empty store counts as unreadable credentials, so the result is 8 and not 1. The log was
  // cleared just before because the next check compares the complete list of errors.
  EXPECT_EQ(client()->tryAuthenticationWithStandeeCreds(), 8);
  EXPECT_EQ(m_log.errors, std::vector<std::string>{"Failed parsing the stored credentials (0 bytes)"});
  EXPECT_TRUE(m_gateway.requests().empty());
}

// The older refresh and revocation read the second gateway's token file and
// post the client form to the main gateway.
TEST_F(WebSessionTest, OlderRefreshAndRevocationPostTheClientForm) {
  const std::string mainBase = "/ent/v1/oauth-ropc/";
  // The new refresh token contains a space, and the stored one an ampersand, so the request bodies
  // show whether the token is percent-encoded. Each path has two answers, used in turn: first a
  // success, then a refusal.
  m_gateway.on(Gateway::Main, "POST", mainBase).json(R"({"access_token":"SA2","refresh_token":"S R2"})").times(1);
  m_gateway.on(Gateway::Main, "POST", mainBase).status(401).json("{}").times(1);
  m_gateway.on(Gateway::Main, "POST", MAIN_REVOKE_PATH).json("{}").times(1);
  m_gateway.on(Gateway::Main, "POST", MAIN_REVOKE_PATH).status(400).json("{}").times(1);
  startGateway();
  ASSERT_EQ(initClient(), 0);

  std::string error = "before";
  EXPECT_EQ(client()->refreshAccessToken(error), 1);  // no token file: no request
  EXPECT_EQ(client()->RevokeAccessToken(), 1);
  EXPECT_EQ(error, "before");
  EXPECT_TRUE(m_gateway.requests().empty());
  EXPECT_TRUE(m_log.reported(std::string("Cannot open file for reading: ") + Tamb::SECOND_TOKEN_FILE));

  storeSecondToken("SA", "S&R1", "user");
  EXPECT_EQ(client()->refreshAccessToken(error), 0);
  EXPECT_EQ(error, "before");
  EXPECT_EQ(stored(Tamb::SECOND_TOKEN_FILE).access, "SA2");
  EXPECT_EQ(stored(Tamb::SECOND_TOKEN_FILE).refresh, "S R2");
  // The second refresh is refused with 401. It must keep the pair from the first, which the
  // revocation below shows by still sending "S R2".
  EXPECT_EQ(client()->refreshAccessToken(error), 7);
  EXPECT_EQ(errorFields(error).at(2), "Error response from License Server : 401") << error;
  // Revoking leaves the token file as it is, so the second call finds the same token and sends an
  // identical body, this time answered with 400.
  EXPECT_EQ(client()->RevokeAccessToken(), 0);
  EXPECT_EQ(client()->RevokeAccessToken(), 7);
  EXPECT_TRUE(m_log.reported("Error revoking oauth token. Response : (answer of 2 bytes, content type application/json)"));

  // This connection sends nothing and only lends its urlEncode. The expected bodies thus fit
  // whatever client id and secret the endpoints hold.
  RestClient::Connection encoder("");
  const std::string clientPart = "&client_id=" + encoder.urlEncode(client()->endpoints().clientId) +
                                 "&client_secret=" + encoder.urlEncode(client()->endpoints().clientSecret);
  const auto sent = m_gateway.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].target, mainBase);
  // Without the encoding the ampersand in S&R1 would end the form field, and the gateway would
  // read the token as S.
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token" + clientPart + "&refresh_token=S%26R1");
  EXPECT_EQ(sent[1].body, "grant_type=refresh_token" + clientPart + "&refresh_token=S%20R2");
  EXPECT_EQ(sent[2].target, MAIN_REVOKE_PATH);
  EXPECT_EQ(sent[2].body, "token_type_hint=refresh_token" + clientPart + "&token=S%20R2");
  EXPECT_EQ(sent[3].body, sent[2].body);
  expectNoneReported({"SA2", "S R2", "S&R1"});
}

TEST_F(WebSessionTest, LogoutKeepsEverythingUnlessTheMainTokenIsRevoked) {
  m_gateway.on(Gateway::Main, "POST", MAIN_REVOKE_PATH).json("{}");
  m_gateway.on(Gateway::Second, "POST", SECOND_REVOKE_PATH).json("{}");
  startGateway();
  ASSERT_EQ(initClient(), 0);

  // Nobody logged in: no request.
  std::string error = "before";
  // The error JSON names status 500 although no request is sent, so that field does not prove that
  // a gateway answered.
  EXPECT_EQ(client()->logoutV2(error), 1);
  EXPECT_EQ(errorFields(error),
            (std::vector<std::string>{"1", "500", "Cannot logout from VorpakThis is OK if you were never logged in",
                                      "You are not logged in to Vorpak "}));
  EXPECT_TRUE(m_gateway.requests().empty());

  // Only the second gateway's file: its token is revoked, the main revocation
  // fails for want of its file, and every file stays.
  storeSecondToken("SA", "SR", "user");
  error = "before";
  EXPECT_EQ(client()->logoutV2(error), 1);
  EXPECT_EQ(error, "before");
  auto sent = m_gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].server, "second");
  // The file stays although its token has just been revoked, so a later logout sends the same
  // token again.
  EXPECT_EQ(stored(Tamb::SECOND_TOKEN_FILE).status, 0);

  // Both files: revoked on both gateways, the folder emptied, the error text
  // left alone.
  storeMainToken("MA", "MR", "user");
  // Drops the request of the partial logout, so the count below covers this logout alone.
  m_gateway.clearRequests();
  EXPECT_EQ(client()->logoutV2(error), 0);
  EXPECT_EQ(error, "before");
  sent = m_gateway.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The main gateway comes first. Its revocation carries the access token in a header, while the
  // second gateway gets the refresh token in the form body.
  EXPECT_EQ(sent[0].target, MAIN_REVOKE_PATH);
  EXPECT_EQ(sent[0].header("access_token"), "MA");
  EXPECT_EQ(sent[1].target, SECOND_REVOKE_PATH);
  EXPECT_NE(sent[1].body.find("&token=SR"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(tokenDir()));
  EXPECT_TRUE(tokenDirEmpty());
  std::string user;
  EXPECT_EQ(client()->loginV2(user, error), 1);
  expectNoneReported({"MA", "MR", "SA", "SR"});
}

// ---- The session as one state ----------------------------------------------

// Fails the file layer's call on a file whose name ends in nameEnd.
void failOn(const char* call, const std::string& nameEnd) {
  // The hook returns an errno value for the call, and 0 lets it go ahead. The lambda copies its
  // captures because it outlives this function. The size is compared first, since otherwise the
  // subtraction would wrap around for a path shorter than nameEnd and compare() would throw.
  Utils::StateFilePrivate::setFaultHookForTesting([=](const char* c, const std::string& path) {
    return std::string(c) == call && path.size() >= nameEnd.size() &&
                   path.compare(path.size() - nameEnd.size(), nameEnd.size(), nameEnd) == 0
               ? EIO
               : 0;
  });
}

// Tests that make single file operations fail and then look at what is left in the token folder.
class SessionStateTest : public WebSessionTest {
 protected:
  void TearDown() override {
    // The hook belongs to the process, not to the fixture. It is removed here in case an ASSERT
    // ended the test while it was set, and before the base class tears down, so that neither the
    // cleanup nor the next test meets the fault.
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    WebSessionTest::TearDown();
  }
  std::vector<std::string> tokenFiles() const {
    // Lists what is in the folder except the lock file, so a temporary file left behind is noticed
    // as well. The names are sorted because a directory iterator promises no order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tokenDir()))
      if (entry.path().filename() != Utils::LOCK_FILE_NAME) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Logged in as the login check of a later run sees it.
  bool loggedIn() {
    // Uses the login from stored files, so a positive answer also puts the stored token on the
    // slots.
    std::string user, error;
    return client()->loginV2(user, error) == 0;
  }
};

TEST_F(SessionStateTest, AFailedLoginLeavesNobodyLoggedInAndNoFileOfItsSession) {
  m_gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).json(R"({"access_token":"MA","refresh_token":"MR"})");
  m_gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(R"({"access_token":"SA","refresh_token":"SR"})");
  startGateway();
  ASSERT_EQ(initClient(), 0);
  // The fault hook sees real paths, so the two token files have to be named by their encoded
  // names.
  const std::string mainName = Tamb::cTambWebClient::encodedTokenName(Tamb::MAIN_TOKEN_FILE);
  const std::string secondName = Tamb::cTambWebClient::encodedTokenName(Tamb::SECOND_TOKEN_FILE);

  // Every file of the session failing in turn: the main copy, the main file
  // itself, and the second gateway's files.
  for (const std::string& failing : {std::string(Tamb::MAIN_TOKEN_COPY) + ".temp", mainName,
                                     std::string(Tamb::SECOND_TOKEN_COPY) + ".temp", secondName}) {
    SCOPED_TRACE(failing);
    // The two copies fail while their temporary file is written, the two token files when the
    // finished file is renamed into place. Both stages of replacing a file are covered that way.
    failOn(failing == mainName || failing == secondName ? "rename" : "write", failing);
    std::string error;
    EXPECT_EQ(client()->loginV2("user", "pw", error), 1);
    // Removed before the checks, so that they see the state the login left and not another
    // injected failure.
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(tokenFiles(), std::vector<std::string>{}) << "nothing of the failed session stays";
  }
  std::string error;
  ASSERT_EQ(client()->loginV2("user", "pw", error), 0);
  EXPECT_TRUE(loggedIn());
  // The four are the main and the second token file and a copy of each. This also shows that the
  // failed attempts do not block a later login.
  EXPECT_EQ(tokenFiles().size(), 4u);

  // A failed login over an earlier session leaves nobody logged in either,
  // not the earlier user with half of their files.
  for (const std::string& failing : {mainName, secondName}) {
    SCOPED_TRACE("over an earlier session: " + failing);
    // Each round needs a complete session to start from, since the failed login of the round
    // before has emptied the folder.
    ASSERT_EQ(client()->loginV2("user", "pw", error), 0);
    failOn("rename", failing);
    EXPECT_EQ(client()->loginV2("user", "pw", error), 1);
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(tokenFiles(), std::vector<std::string>{});
  }
}

TEST_F(SessionStateTest, SecondGatewayFilesOfAnEarlierSessionNeverJoinANewOne) {
  m_gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).json(R"({"access_token":"MA","refresh_token":"MR"})");
  m_gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).status(503).json("{}");
  startGateway();
  ASSERT_EQ(initClient(), 0);
  storeSecondToken("OLD-SA", "OLD-SR", "earlier");
  std::string error;
  // The second gateway answers 503 and the login still succeeds, so only the main gateway decides
  // the result. That is why the old file has to go: otherwise the new user's session would carry
  // the token of "earlier".
  ASSERT_EQ(client()->loginV2("user", "pw", error), 0);
  EXPECT_EQ(stored(Tamb::MAIN_TOKEN_FILE).access, "MA");
  EXPECT_EQ(stored(Tamb::SECOND_TOKEN_FILE).status, 1) << "the earlier session's file is gone";
  EXPECT_FALSE(fs::exists(tokenPath(Tamb::SECOND_TOKEN_COPY, false)));
  EXPECT_TRUE(m_log.reported("Brask login Failed"));
}

TEST_F(SessionStateTest, LogoutSucceedsOnlyWhenTheMainTokenFileIsGone) {
  m_gateway.on(Gateway::Main, "POST", MAIN_REVOKE_PATH).json("{}");
  m_gateway.on(Gateway::Second, "POST", SECOND_REVOKE_PATH).json("{}");
  startGateway();
  ASSERT_EQ(initClient(), 0);
  const std::string mainName = Tamb::cTambWebClient::encodedTokenName(Tamb::MAIN_TOKEN_FILE);

  // A removal failing anywhere, the main token file or one removed before
  // it: the logout fails and the user is still logged in.
  for (const std::string& failing : {mainName, Tamb::cTambWebClient::encodedTokenName(Tamb::SECOND_TOKEN_FILE),
                                     std::string(Tamb::MAIN_TOKEN_COPY)}) {
    SCOPED_TRACE(failing);
    // Stored afresh in each round, because the failed logout before may already have removed some
    // of the files.
    storeMainToken("MA", "MR", "user");
    storeSecondToken("SA", "SR", "user");
    std::string error;
    // The helpers write only the token files. The copy is added under its plain name, as a login
    // would leave it, so that there is something whose removal can fail.
    ASSERT_EQ(client()->writeTokenFile(client()->getTokenDir(), "MA", "MR", "user", Tamb::MAIN_TOKEN_COPY, error,
                                       false),
              0);
    failOn("unlink", failing);
    error = "before";
    EXPECT_EQ(client()->logoutV2(error), 1);
    Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
    EXPECT_EQ(errorFields(error).at(0), "1") << error;
    // Holds for all three files only if the main token file is removed last, since the login check
    // depends on it. Removing it earlier would leave files behind with nobody logged in.
    EXPECT_TRUE(loggedIn());
    EXPECT_TRUE(fs::exists(tokenDir() / failing));
  }
  std::string error = "before";
  // With the fault gone the logout can simply be repeated, and it clears whatever the last failed
  // round left.
  EXPECT_EQ(client()->logoutV2(error), 0);
  EXPECT_FALSE(loggedIn());
  EXPECT_TRUE(tokenDirEmpty());
}

}  // namespace
