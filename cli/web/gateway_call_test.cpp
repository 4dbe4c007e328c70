/*
 * Checks how the web client builds, sends, repeats and reports gateway calls by running it against
 * a scripted gateway. Most tests register answers first, then start the gateway, set up the client
 * with initClient or loginAs, make a call, and finally look at the status, the error JSON, the log
 * and the requests the gateway recorded. The tracing identifier and error text tests need no
 * gateway and ask the client directly. The renewal tests at the end log in with a token pair, so
 * that a rejected token can be exchanged and the call repeated.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "web/tamb_web_client.h"
#include "web/web_client_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;

class GatewayCallTest : public WebClientTest {};

TEST_F(GatewayCallTest, TracingIdentifiersAreFreshLowerCaseHex) {
  // regex_match has to cover the whole string, so braces, capitals or trailing characters fail.
  // The version and variant digits are not pinned: any hex digit passes there.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = client()->generateTracingId();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // The set swallows duplicates, so 50 entries after 50 rounds means that no identifier came
  // twice.
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(GatewayCallTest, ErrorTextsByCode) {
  const std::string unexpected =
      "An unexpected error occurred connecting to Tarvelin servers. Please check your internet connection.";
  struct Case {
    // HTTP statuses and libcurl result codes share this one number: 404 is an answer, while 28 is
    // libcurl's timeout. The rows also mark an edge: 598 still gets the server error text, 599
    // gets an empty one.
    int code;
    const char* detail;
    std::string text;
  } cases[] = {
      {401, "", "Invalid Credentials"},
      {401, "x", "Invalid Credentials"},  // a one-character detail is ignored
      {404, "no such thing", "no such thing"},
      {403, "", "Token Invalid/Expired"},
      {429, "", "Too many requests from IP"},
      {500, "", "Unable to Communicate with LDAP for Authentication"},
      {502, "", "Request got terminated due to an unexpected error"},
      {503, "", "Unable to Communicate with Vorpak"},
      {504, "", "Unable to Communicate with Vorpak"},
      {501, "", "Internal Server Error. Please try again later."},
      {598, "", "Internal Server Error. Please try again later."},
      {60, "", "Unable to validate the certificate chain. Please retry after checking the server's certificate."},
      {56, "", "Unable to connect to Tarvelin servers. Please check your firewall settings."},
      {5, "", "Unable to connect to Tarvelin servers. Please check your proxy settings."},
      {28, "", "Request timed out while connecting to Tarvelin servers. Please check your network settings."},
      {7, "", unexpected},
      {0, "", unexpected},
      {-1, "", unexpected},
      {404, "", ""},
      {100, "", ""},
      {599, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.detail);
    EXPECT_EQ(client()->extractErrorMsg(c.code, c.detail), c.text);
  }
}

// The targets are relative: slot 0 puts "down" below /vorpak/v1/tamb/, slot 2 puts "up" below the
// telematics storage path. The status returned is also the errorId in the JSON, for example 12 for
// a 503 and 7 for a 404.
TEST_F(GatewayCallTest, FailedAnswersGiveStatusAndErrorJson) {
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/ok").json(R"({"a":1})");
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/down").status(503).body("down");
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/gone").status(404).body("gone");
  // Carries both a description and details; the expected message "no such package : 404" shows
  // that the details win.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/described")
      .status(404)
      .json(R"({"errorCode":"404","errorDescription":"first","errorDetails":"no such package"})");
  // Valid JSON whose errorCode is neither text nor number. No message can be drawn from it, which
  // leaves " : 400" with nothing before the colon.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/oddcode").status(400).json(R"({"errorCode":true})");
  // The body is not JSON, so the message falls back to the text for the code: "Invalid Credentials
  // : 401". The raw "x" survives only in errorDetails and in the log.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/refused").status(401).body("x");
  m_gateway.on(Gateway::Main, "PUT", "/vorpak/v1/telematics/storage/zv-telematics-prod/up").status(403).body("no");
  startGateway();
  ASSERT_EQ(initClient(), 0);

  struct Case {
    const char* name;
    int slot;
    const char* method;
    const char* target;
    // When set, errorMessage is taken from the answer's body or the text for its code; otherwise
    // it is the general "Error response from License Server : 404" wording.
    bool detailed;
    // Makes errorDetails name the Telematics Server instead of the License Server.
    bool telemetry;
    int status;
    std::string errorJson;
    // An empty text means the log is not checked for this row, not that nothing may be logged.
    const char* logged;
  } cases[] = {
      {"ok", 0, "GET", "ok", false, false, 0, "unchanged", ""},
      {"503", 0, "GET", "down", false, false, 12,
       R"({"errorId":"12","errorCode":"503","errorMessage":"Error response from License Server : 503",)"
       R"("errorDetails":"Error response from License Server : 503 down"})",
       "Error getting thing : Response : 503 down"},
      {"404", 0, "GET", "gone", false, false, 7,
       R"({"errorId":"7","errorCode":"404","errorMessage":"Error response from License Server : 404",)"
       R"("errorDetails":"Error response from License Server : 404 gone"})",
       "Error getting thing : Response : 404 gone"},
      {"detailed", 0, "GET", "described", true, false, 7,
       R"({"errorId":"7","errorCode":"404","errorMessage":"no such package : 404","errorDetails":)"
       R"("Error response from License Server : 404 {\"errorCode\":\"404\",\"errorDescription\":\"first\",)"
       R"(\"errorDetails\":\"no such package\"}"})",
       ""},
      {"odd error code", 0, "GET", "oddcode", true, false, 7,
       R"({"errorId":"7","errorCode":"400","errorMessage":" : 400","errorDetails":)"
       R"("Error response from License Server : 400 {\"errorCode\":true}"})",
       "Could not get the type of error code"},
      {"not json", 0, "GET", "refused", true, false, 7,
       R"({"errorId":"7","errorCode":"401","errorMessage":"Invalid Credentials : 401",)"
       R"("errorDetails":"Error response from License Server : 401 x"})",
       "Failed parsing : x"},
      {"telemetry", 2, "PUT", "up", true, true, 11,
       R"({"errorId":"11","errorCode":"403","errorMessage":"Token Invalid/Expired : 403",)"
       R"("errorDetails":"Error response from Telematics Server : 403 no"})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a message logged by an earlier row could satisfy the check of a later one.
    m_log.clear();
    Tamb::GatewayCall call;
    call.slot = c.slot;
    call.method = c.method;
    call.target = c.target;
    call.body = "payload";
    call.errorPrefix = "Error getting thing : ";
    call.detailedError = c.detailed;
    call.telemetry = c.telemetry;
    RestClient::Response response;
    // A marker value: the "ok" row expects it back, which proves that a successful call leaves the
    // error text alone.
    std::string error = "unchanged";
    EXPECT_EQ(client()->callGateway(call, response, error), c.status);
    EXPECT_EQ(error, c.errorJson);
    if (*c.logged != '\0') {
      EXPECT_TRUE(m_log.reported(c.logged));
    }
  }
}

TEST_F(GatewayCallTest, TransportFailureGivesTheLibcurlCode) {
  startGateway();
  ASSERT_EQ(initClient(), 0);
  // Nothing listens on port 1 of the loopback.
  Tamb::cTambWebConnection::getInstance()->setConnection(0, std::make_unique<RestClient::Connection>("http://127.0.0.1:1/"));
  Tamb::GatewayCall call;
  call.target = "catalog";
  call.detailedError = true;
  RestClient::Response response;
  std::string error;
  EXPECT_EQ(client()->callGateway(call, response, error), 7);
  // The returned 7 alone would not prove a transport failure, since a plain 404 also returns 7.
  // The response code tells them apart: here it is libcurl's 7, could not connect.
  EXPECT_EQ(response.code, 7);
  EXPECT_NE(error.find(R"("errorCode":"7")"), std::string::npos) << error;
  EXPECT_NE(error.find("An unexpected error occurred connecting to Tarvelin servers."), std::string::npos) << error;
}

TEST_F(GatewayCallTest, CallsThatCannotBeMadeSendNothing) {
  startGateway();
  ASSERT_EQ(initClient(), 0);
  // The next call is refused only because nobody is logged in, so that state is made certain
  // first.
  ASSERT_EQ(client()->getLoggedInUser(), "");
  RestClient::Response response;
  std::string error;

  Tamb::GatewayCall userCall;
  userCall.needsUser = true;
  userCall.target = "catalog/user";
  EXPECT_EQ(client()->callGateway(userCall, response, error), 11);
  EXPECT_NE(error.find(R"("errorId":"11")"), std::string::npos) << error;
  EXPECT_TRUE(m_log.reported("Cannot Fetch User Name . Are you logged in"));

  Tamb::GatewayCall emptySlot;
  emptySlot.slot = 5;
  EXPECT_EQ(client()->callGateway(emptySlot, response, error), 99);
  EXPECT_TRUE(m_log.reported("Rest Connection is NULL"));
  // Covers both refused calls and the set-up before them: initClient must not send a request
  // either.
  EXPECT_TRUE(m_gateway.requests().empty());
}

// A 401 whose body speaks of an invalid token ends in 11, unlike the 401 with body "x" above,
// which gives 7.
TEST_F(GatewayCallTest, InvalidTokenWithoutRenewalEndsWithExpiredCredentials) {
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/catalog").status(401).body(R"({"fault":"invalid token"})");
  startGateway();
  ASSERT_EQ(initClient(), 0);
  Tamb::GatewayCall call;
  call.target = "catalog";
  RestClient::Response response;
  std::string error;
  EXPECT_EQ(client()->callGateway(call, response, error), 11);
  EXPECT_TRUE(m_log.reported("Unauthorized Access error Refreshing token"));
  // No token file: nothing to refresh with, and no retry.
  int catalogRequests = 0;
  // Each comparison adds 0 or 1. Only the catalog target counts, so requests to other paths do not
  // disturb the result.
  for (const auto& request : m_gateway.requests()) catalogRequests += request.target == "/vorpak/v1/tamb/catalog";
  EXPECT_EQ(catalogRequests, 1);
}

TEST_F(GatewayCallTest, TransportCheckAndProxyList) {
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/error").status(500).body("boom");
  // The gateway does answer here, but the body reads like libcurl's unresolved proxy message, and
  // that is enough for the check to report failure.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/proxyless").body("Could not resolve proxy: p");
  startGateway();
  ASSERT_EQ(initClient(), 0);
  RestClient::Connection& connection = *client()->slot(0);
  RestClient::Response response;
  // True means that an answer arrived, not that it was a good one: a 500 passes, and the caller
  // has to look at response.code.
  EXPECT_TRUE(client()->isApiCallSuccessful(connection, "error", "", nullptr, "GET", response));
  EXPECT_EQ(response.code, 500);
  EXPECT_FALSE(client()->isApiCallSuccessful(connection, "proxyless", "", nullptr, "GET", response));
  response = RestClient::Response{};
  // A code no server sends; finding it again afterwards shows that the response was not touched.
  response.code = 1234;
  EXPECT_TRUE(client()->isApiCallSuccessful(connection, "error", "", nullptr, "DELETE", response));
  EXPECT_EQ(response.code, 1234);  // unknown method: nothing sent
  RestClient::Connection closed("http://127.0.0.1:1/");
  EXPECT_FALSE(client()->isApiCallSuccessful(closed, "x", "", nullptr, "GET", response));
  EXPECT_EQ(response.code, 7);

  // A proxy list that fails falls back to a direct request without a proxy.
  m_gateway.clearRequests();
  m_log.clear();
  client()->tryProxies({"http://127.0.0.1:1"}, connection, "error", "", nullptr, "GET", response);
  EXPECT_EQ(response.code, 500);
  // The failed proxy must not stay set on the connection, or later requests would still go through
  // it.
  EXPECT_EQ(connection.GetInfo().proxy, "");
  EXPECT_TRUE(m_log.reported("None of the proxy servers worked."));
  EXPECT_TRUE(m_log.reported("Connected without a proxy"));
  // The attempt through the dead proxy never reached the gateway; the one request is the direct
  // one.
  EXPECT_EQ(m_gateway.requests().size(), 1u);

  m_log.clear();
  client()->tryProxies({}, connection, "error", "", nullptr, "GET", response);
  EXPECT_TRUE(m_log.reported("None of the proxy servers worked."));
  // The requests were not cleared in between, so this is the earlier one plus one more: an empty
  // list also ends in a direct request.
  EXPECT_EQ(m_gateway.requests().size(), 2u);
}

}  // namespace

namespace {

using namespace WebClientTesting;
using Testing::Gateway;

class GatewayRenewalTest : public WebClientTest {
 protected:
  // Returns copies in the order of recording, so index 0 is the first attempt and index 1 the
  // repeat.
  std::vector<Testing::RecordedRequest> requestsTo(const std::string& target) const {
    std::vector<Testing::RecordedRequest> found;
    for (const auto& request : m_gateway.requests())
      if (request.target == target) found.push_back(request);
    return found;
  }
};

TEST_F(GatewayRenewalTest, InvalidTokenIsRenewedOnceAndTheCallRepeatedOnce) {
  // This answer never changes, so the repeated call is rejected as well. It differs from the 401
  // case in status and in capitals, and must still set off a renewal.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/catalog").status(403).json(R"({"message":"Invalid Token"})");
  m_gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/refresh-token")
      .json(R"({"access_token":"NEW-A","refresh_token":"NEW-R"})");
  startGateway();
  loginAs("OLD-A", "OLD-R");

  Tamb::GatewayCall call;
  call.target = "catalog";
  call.needsUser = true;
  RestClient::Response response;
  std::string error;
  // The second rejection is reported as an ordinary failure, 7, rather than setting off another
  // renewal.
  EXPECT_EQ(client()->callGateway(call, response, error), 7);
  EXPECT_EQ(response.code, 403);

  const auto calls = requestsTo("/vorpak/v1/tamb/catalog");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].header("Authorization"), "Bearer OLD-A");
  EXPECT_EQ(calls[1].header("Authorization"), "Bearer NEW-A");
  const auto refreshes = requestsTo("/ent/v1/oauth-ropc/refresh-token");
  ASSERT_EQ(refreshes.size(), 1u);
  // The original call, the refresh and the repeat each need their own identifier. One empty value
  // would still count as distinct, hence the separate check for "".
  const std::set<std::string> ids{calls[0].header("X-TARV-TracingID"), calls[1].header("X-TARV-TracingID"),
                                  refreshes[0].header("X-TARV-TracingID")};
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.count(""), 0u);
  expectNoneReported({"OLD-A", "OLD-R", "NEW-A", "NEW-R"});
}

TEST_F(GatewayRenewalTest, RepeatedDownloadStartsTheFileAfresh) {
  // Serves the first request only; the repeat falls through to the next registration for the same
  // path.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/pkg").status(401).body("invalid token").times(1);
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/pkg").body("PACKAGE");
  // No refresh_token in this answer: a new access token alone must be enough to repeat the call.
  m_gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/refresh-token").json(R"({"access_token":"NEW-A"})");
  startGateway();
  loginAs("OLD-A", "OLD-R");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Tamb::GatewayCall call;
  call.method = "DOWNLOAD";
  // The download is given a full URL here, unlike the relative targets of the other calls.
  call.target = client()->endpoints().endpointUrl + "pkg";
  call.file = file;
  RestClient::Response response;
  std::string error;
  EXPECT_EQ(client()->callGateway(call, response, error), 0);
  std::fflush(file);
  std::rewind(file);
  char buffer[64] = {};
  const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
  // The file belongs to the caller: callGateway leaves it open, and it is read above after the
  // call.
  std::fclose(file);
  // Nothing of the rejected answer may remain. Had its 13 characters been written and the file
  // only rewound, the 7 of "PACKAGE" would leave "PACKAGE token".
  EXPECT_EQ(std::string(buffer, size), "PACKAGE");
}

}  // namespace
