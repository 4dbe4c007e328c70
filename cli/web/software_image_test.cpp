/*
 * Drives the three software-image members of the web client against a local test gateway and
 * checks both sides: what the service receives and what the caller gets back. Each test scripts
 * the gateway's answers before starting it, calls a member and compares the status, the answer
 * text and, where it matters, the recorded requests. Covered are plain success, refusals, a token
 * renewed after a refusal and a token that cannot be renewed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/download_test_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;

// Gives the members one signature, so that tests can loop over them. "ship" and "cred" are matched
// by name; any other text runs the download request.
class SoftwareImageTest : public DownloadTest {
 protected:
  // Runs one of the three members by name.
  int call(const std::string& which, std::string& answer, std::string& error) {
    if (which == "ship") return client()->shipSoftwareProduct(R"({"image":"x"})", answer, error);
    if (which == "cred") return client()->getAwsTempCredentials(answer, error);
    return client()->requestDownloadSoftwareImage(R"({"image":"y"})", answer, error);
  }
};

// The expected targets are base URL plus path, joined as they stand. The private image base ends
// in "/" and the path starts with one, hence "//ship/softwareProduct/"; the main gateway's base
// ends in "ostrel" without a slash, hence a single one before "fetch".
TEST_F(SoftwareImageTest, RequestsAndAnswersPassUnchanged) {
  struct Case {
    const char* which;
    Gateway server;
    const char* method;
    const char* target;  // as the service sees it
    const char* body;
    const char* answer;
  } cases[] = {
      {"ship", Gateway::Image, "POST", "//ship/softwareProduct/", R"({"image":"x"})", "answer of ship\r\n"},
      {"cred", Gateway::Main, "GET", "/vorpak/v1/ostrel/fetch/cred", "", "answer of cred"},
      {"download", Gateway::Main, "POST", "/vorpak/v1/ostrel/download/softwareProduct/", R"({"image":"y"})", ""},
  };
  for (const Case& c : cases) m_gateway.onAny(c.server).method(c.method).target(c.target).body(c.answer);
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    m_gateway.clearRequests();
    // The starting text proves that an empty answer, as in the download case, still overwrites
    // what the caller had.
    std::string answer = "before", error;
    EXPECT_EQ(call(c.which, answer, error), 0);
    EXPECT_EQ(answer, c.answer);  // byte for byte, also when empty
    const std::vector<Testing::RecordedRequest> sent = m_gateway.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer ACCESS");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  }
  EXPECT_FALSE(m_log.reported("answer of cred"));  // credentials are not logged
}

// The 503 gives 7 here and not the service-unavailable status 12, because these calls switch
// statusBy503 off. The refusal's body reaches the caller twice: as the answer and as errorDetails
// in the error JSON.
TEST_F(SoftwareImageTest, RefusalsGiveSevenWithTheAnswer) {
  m_gateway.onAny(Gateway::Main).status(503).body("busy");
  m_gateway.onAny(Gateway::Image).status(400).body("bad");
  start();
  for (const char* which : {"ship", "cred", "download"}) {
    SCOPED_TRACE(which);
    std::string answer, error;
    EXPECT_EQ(call(which, answer, error), 7);
    const std::string code = std::string(which) == "ship" ? "400" : "503";
    EXPECT_EQ(answer, code == "400" ? "bad" : "busy");
    EXPECT_EQ(error, R"({"errorId":"0","errorCode":")" + code +
                         R"(","errorMessage":"Error response from License Server : )" + code +
                         R"(","errorDetails":")" + answer + R"("})");
  }
}

TEST_F(SoftwareImageTest, AnyRefusedTokenIsRenewedOnce) {
  // Both entries match the same request. The first serves once, so the refused call meets the 403
  // and its retry gets "creds". The body "forbidden" shows that the renewal does not depend on the
  // refusal's text.
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/ostrel/fetch/cred").status(403).body("forbidden").times(1);
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/ostrel/fetch/cred").body("creds");
  m_gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/refresh-token")
      .json(R"({"access_token":"NEW-A","refresh_token":"NEW-R"})");
  startGateway();
  loginAs("OLD-A", "OLD-R");
  std::string user, answer, error;
  ASSERT_EQ(client()->loginV2(user, error), 0);  // the login check puts the token on the image slots
  EXPECT_EQ(client()->getAwsTempCredentials(answer, error), 0) << error;
  EXPECT_EQ(answer, "creds");
  std::vector<std::string> authorizations;
  // The refresh request is recorded too, so only the credential requests are kept: one with the
  // old token, one with the new.
  for (const Testing::RecordedRequest& r : m_gateway.requests())
    if (r.target == "/vorpak/v1/ostrel/fetch/cred") authorizations.push_back(r.header("Authorization"));
  EXPECT_EQ(authorizations, (std::vector<std::string>{"Bearer OLD-A", "Bearer NEW-A"}));
}

// Status 11 returns before the answer is copied out, so the body "expired" does not reach the
// caller.
TEST_F(SoftwareImageTest, UnrenewableTokenGivesElevenAndLeavesTheAnswer) {
  m_gateway.onAny(Gateway::Image).status(401).body("expired");
  start();  // no stored token to renew
  std::string answer = "unchanged", error;
  EXPECT_EQ(client()->shipSoftwareProduct("{}", answer, error), 11);
  EXPECT_EQ(answer, "unchanged");
}

}  // namespace
