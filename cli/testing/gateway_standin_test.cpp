// The gateway stand-in: scripted answers, exact records, and its start
// inside the end-to-end sandbox.
#include "testing/gateway_standin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/sandbox.h"
#include "web/connection.h"

namespace {

using RestClient::Connection;
using RestClient::Response;
using Testing::Gateway;
using Testing::GatewayStandin;
using Testing::Sandbox;
using ::testing::HasSubstr;

class GatewayStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RestClient::init(), 0); }
  GatewayStandin gateway;
};

TEST_F(GatewayStandinTest, FirstMatchingRuleWithUsesLeftAnswers) {
  // The four /token rules overlap, so their order decides. A password request fails the body check
  // here and gets 401 from the second rule; the next one finds that rule used up, lacks the header
  // for the third and reaches "later".
  gateway.on(Gateway::Main, "POST", "/token").bodyContains("grant_type=refresh_token").body("refreshed");
  gateway.on(Gateway::Main, "POST", "/token").status(401).body("first").times(1);
  gateway.on(Gateway::Main, "POST", "/token").headerEquals("authorization", "Bearer B").body("with B");
  gateway.on(Gateway::Main, "POST", "/token").body("later");
  gateway.onPrefix(Gateway::Main, "GET", "/cat/").body("prefix");
  gateway.onAny(Gateway::Main).target("/exact?q=1").body("target");
  gateway.on(Gateway::Main, "GET", "/path").body("path");
  gateway.on(Gateway::Second, "GET", "/path").body("second server");
  gateway.start();

  struct Case {
    const char* name;
    std::function<Response(Connection&)> request;
    int code;
    const char* body;
  };
  const Case cases[] = {
      {"once_rule", [](Connection& c) { return c.post("/token", "grant_type=password"); }, 401, "first"},
      {"once_rule_used_up", [](Connection& c) { return c.post("/token", "grant_type=password"); }, 200, "later"},
      {"body_match", [](Connection& c) { return c.post("/token", "grant_type=refresh_token&x"); }, 200, "refreshed"},
      {"header_match",
       [](Connection& c) {
         // The rule spells the name "authorization", so this also checks that header names match
         // in any case.
         c.AppendHeader("Authorization", "Bearer B");
         return c.post("/token", "");
       },
       200, "with B"},
      {"prefix", [](Connection& c) { return c.get("/cat/products?OS=Linux"); }, 200, "prefix"},
      {"path_ignores_query", [](Connection& c) { return c.get("/path?x=1"); }, 200, "path"},
      {"exact_target", [](Connection& c) { return c.get("/exact?q=1"); }, 200, "target"},
      {"target_differs", [](Connection& c) { return c.get("/exact?q=2"); }, 404, nullptr},
      {"method_differs", [](Connection& c) { return c.post("/path", ""); }, 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, so the Authorization header of header_match does not reach
    // the cases after it.
    Connection conn(gateway.url(Gateway::Main));
    const Response r = c.request(conn);
    EXPECT_EQ(r.code, c.code);
    if (c.body) EXPECT_EQ(r.body, c.body);
    else EXPECT_THAT(r.body, HasSubstr(GatewayStandin::NO_RULE_TEXT));
  }
  // The same path on the other servers: the second one has its own rule, and the image host has
  // none, so a rule counts for its own server only.
  EXPECT_EQ(RestClient::get(gateway.url(Gateway::Second) + "/path").body, "second server");
  EXPECT_EQ(RestClient::get(gateway.url(Gateway::Image) + "/path").code, 404);
}

TEST_F(GatewayStandinTest, RecordsEveryRequestExactly) {
  std::string binary;
  // All 256 byte values, with null, newline and bytes that are not valid UTF-8, go out as a
  // request body and come back as an answer.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  gateway.on(Gateway::Image, "PUT", "/upload").body(binary);
  gateway.start();

  Connection conn(gateway.url(Gateway::Image));
  conn.AppendHeader("B-Second", "2");
  conn.AppendHeader("A-First", "1");
  const Response r = conn.put("/upload", binary);
  // Compared inside EXPECT_TRUE so that a failure does not print the raw bytes.
  EXPECT_TRUE(r.body == binary);
  // No rule fits this request, yet it has to be recorded, with its double slashes and %20
  // untouched.
  RestClient::get(gateway.url(Gateway::Main) + "//double//slash?a=%20");

  const auto sent = gateway.requests();
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].server, "image");
  EXPECT_EQ(sent[0].port, gateway.port(Gateway::Image));
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].target, "/upload");
  EXPECT_TRUE(sent[0].body == binary);
  EXPECT_EQ(sent[0].rule, 0);
  std::vector<std::string> names;
  for (const auto& [name, value] : sent[0].headers) names.push_back(name);
  EXPECT_THAT(names, ::testing::IsSupersetOf({"Host", "A-First", "B-Second"}));
  // The headers were appended the other way round: the record shows the order in which the client
  // sent them, not the order of the AppendHeader calls.
  EXPECT_LT(std::find(names.begin(), names.end(), "A-First"), std::find(names.begin(), names.end(), "B-Second"));
  EXPECT_EQ(sent[0].header("a-first"), "1");

  EXPECT_EQ(sent[1].server, "main");
  EXPECT_EQ(sent[1].target, "//double//slash?a=%20");
  EXPECT_EQ(sent[1].rule, -1);

  gateway.clearRequests();
  EXPECT_TRUE(gateway.requests().empty());
  RestClient::get(gateway.url(Gateway::Main) + "/again");
  EXPECT_EQ(gateway.requests().size(), 1u);
}

TEST_F(GatewayStandinTest, AnswersFromFilesAndNamesItsOwnUrls) {
  {
    std::ofstream(gateway.folder() / "package.bin", std::ios::binary) << "package bytes";
  }
  gateway.on(Gateway::Image, "GET", "/package").bodyFile("package.bin");
  // The image port is unknown until start(), so the rule carries the placeholder in a header and
  // in the body; both must come back as the real URL.
  gateway.on(Gateway::Main, "GET", "/where")
      .header("Location", GatewayStandin::urlPlaceholder(Gateway::Image) + "/package")
      .json(R"({"url":")" + GatewayStandin::urlPlaceholder(Gateway::Image) + R"(/package"})");
  gateway.start();

  const Response where = RestClient::get(gateway.url(Gateway::Main) + "/where");
  const std::string imageUrl = gateway.url(Gateway::Image) + "/package";
  EXPECT_EQ(where.body, R"({"url":")" + imageUrl + R"("})");
  EXPECT_EQ(where.headers.at("Location"), imageUrl);
  EXPECT_EQ(where.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(RestClient::get(imageUrl).body, "package bytes");
}

TEST(GatewayStandinSandboxTest, ProgramsInTheSandboxReachEveryServer) {
  std::string why;
  if (!Sandbox::available(&why)) GTEST_SKIP() << why;
  Sandbox box;
  GatewayStandin gateway(box);
  // One use, although two cases below ask for it: the last passes only because a new run counts
  // from zero.
  gateway.on(Gateway::Main, "GET", "/hello").body("main gateway").times(1);
  gateway.on(Gateway::Second, "GET", "/hello").body("second gateway");
  gateway.on(Gateway::Image, "GET", "/hello").body("image host");

  struct Case {
    Gateway gateway;
    const char* url;
    const char* out;
  };
  // Fixed addresses, since the sandbox service listens on the default ports. The expected output
  // is the status code, a newline and the body.
  const Case cases[] = {
      {Gateway::Main, "http://127.0.0.1:18443/hello", "200\nmain gateway"},
      {Gateway::Second, "http://127.0.0.1:18444/hello", "200\nsecond gateway"},
      {Gateway::Image, "http://127.0.0.1:18081/hello", "200\nimage host"},
      {Gateway::Main, "http://127.0.0.1:18443/hello", "200\nmain gateway"},  // a new run, uses counted anew
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Sandbox::Result r = box.run({WEB_FETCH, c.url, "X-TARV-ClientType", "CLI"});
    EXPECT_EQ(r.status, 0) << r.err << gateway.log();
    EXPECT_EQ(r.out, c.out);
  }
  const auto sent = gateway.requests();
  // The record file is not emptied between runs, so the requests of all four stand in it in the
  // order of the cases.
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].server, Testing::gatewayName(cases[i].gateway));
    EXPECT_EQ(sent[i].port, Testing::defaultPort(cases[i].gateway));
    EXPECT_EQ(sent[i].header("X-TARV-ClientType"), "CLI");
  }
}

// Process identifiers whose command line names the given text.
std::vector<std::string> processesNaming(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Folders in /proc with a purely numeric name are processes; the others, such as /proc/sys,
    // are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = Testing::readHostFile(entry.path() / "cmdline");
    // The arguments in cmdline are separated by null characters; spaces make the line readable in
    // a failure message.
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) found.push_back(name + ": " + line);
  }
  return found;
}

// The stand-in serves every run of its sandbox: each run sees the rules of
// that moment, a bound folder made again between runs is the one the next
// run sees, and nothing of the sandbox outlives it.
TEST(GatewayStandinSandboxTest, OneStandinServesEveryRunOfItsSandbox) {
  std::string why;
  if (!Sandbox::available(&why)) GTEST_SKIP() << why;
  // Declared outside the block because the last check needs the path after the sandbox is gone.
  std::string root;
  {
    Sandbox box;
    root = box.root().string();
    GatewayStandin gateway(box);
    gateway.on(Gateway::Main, "GET", "/hello").body("first rules");
    Sandbox::Result r = box.run({WEB_FETCH, "http://127.0.0.1:18443/hello"});
    EXPECT_EQ(r.out, "200\nfirst rules") << r.err << gateway.log();
    const std::vector<std::string> running = processesNaming(root + "/gateway-standin/script.json");
    EXPECT_EQ(running.size(), 1u);

    gateway.clearRules();
    gateway.on(Gateway::Main, "GET", "/hello").body("second rules");
    r = box.run({WEB_FETCH, "http://127.0.0.1:18443/hello"});
    EXPECT_EQ(r.out, "200\nsecond rules") << r.err << gateway.log();
    // Equal lists mean the same process number, so the new rules were read without a restart.
    EXPECT_EQ(processesNaming(root + "/gateway-standin/script.json"), running) << "the same stand-in";

    // Removing the folder and writing into it again makes a different folder under the same path.
    // A run still tied to the old one would not find the file.
    std::filesystem::remove_all(box.hostPath("/var/tmp/tarv"));
    box.writeFile("/var/tmp/tarv/made-again", "seen");
    r = box.run({"/bin/cat", "/var/tmp/tarv/made-again"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "seen");

    // A service added later: the next run starts in a fresh namespace with both.
    box.addService("touch /var/lib/tarv/second-service");
    r = box.run({WEB_FETCH, "http://127.0.0.1:18443/hello"});
    EXPECT_EQ(r.out, "200\nsecond rules") << r.err << gateway.log();
    EXPECT_TRUE(box.exists("/var/lib/tarv/second-service"));
  }
  // Both objects have been destroyed by now, the gateway before the sandbox. No process may still
  // name the sandbox root on its command line.
  EXPECT_EQ(processesNaming(root), std::vector<std::string>{});
}

// A service that cannot start fails the run with its reason.
TEST(GatewayStandinSandboxTest, AServiceThatCannotStartFailsTheRun) {
  std::string why;
  if (!Sandbox::available(&why)) GTEST_SKIP() << why;
  Sandbox box;
  box.addService("echo 'no such service' >&2; exit 3");
  const Sandbox::Result r = box.run({"/bin/true"});
  // Neither the 3 of the service nor the 0 of /bin/true: a run whose service fails reports 125,
  // and the service's error output arrives in r.err.
  EXPECT_EQ(r.status, 125);
  EXPECT_THAT(r.err, HasSubstr("no such service"));
}

}  // namespace
