// The HTTP connection against the scripted gateway stand-in on free ports.
#include "web/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testing/gateway_standin.h"
#include "testing/sandbox.h"

namespace {

using RestClient::Connection;
using RestClient::Response;
using Testing::Gateway;
using Testing::GatewayStandin;
using Testing::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

// libcurl result codes the connection reports.
constexpr int CURL_UNSUPPORTED_PROTOCOL = 1;
// These values share Response::code with HTTP statuses. They stay below 100, so a test can tell a
// failed transfer from an answer by the number alone.
constexpr int CURL_COULDNT_CONNECT = 7;
constexpr int CURL_PARTIAL_FILE = 18;
constexpr int CURL_TOO_MANY_REDIRECTS = 47;
constexpr int CURL_GOT_NOTHING = 52;

class ConnectionTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, because libcurl's global set-up belongs to the
  // process and not to a single connection.
  static void SetUpTestSuite() { ASSERT_EQ(RestClient::init(), 0); }

  std::string url(Gateway g = Gateway::Main) const { return gateway.url(g); }
  // Returns a copy, so the result stays valid after the local list is gone. The throw matters
  // because back() on an empty list is undefined; with it, a request that was never sent shows up
  // as a failed test.
  RecordedRequest last() const {
    const auto all = gateway.requests();
    if (all.empty()) throw std::runtime_error("no request recorded");
    return all.back();
  }
  // Names of the given headers in the order the request carried them.
  static std::vector<std::string> namesAmong(const RecordedRequest& r, const std::vector<std::string>& wanted) {
    // Filters without sorting or removing duplicates. A header that was sent twice or out of order
    // therefore makes a comparison with the wanted list fail.
    std::vector<std::string> names;
    for (const auto& [name, value] : r.headers)
      if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) names.push_back(name);
    return names;
  }

  // GoogleTest builds a new fixture object for each test, so rules and recorded requests do not
  // leak from one test into the next. Within a test the requests pile up until clearRequests().
  GatewayStandin gateway;
};

// unique_ptr skips the deleter for a null pointer, so fclose never sees one. Closing a
// std::tmpfile() also deletes it, which is why no test removes its download.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The flush and rewind are needed because the download has just written through the same stream:
// reading straight after writing, without repositioning, is undefined. The position is left at the
// end of the file.
std::string contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  // fread returns 0 both at the end of the file and on an error, so a read error shows up as a
  // text that is too short.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// The request member is what the test does; method, target and body are what the gateway must then
// have recorded. The target includes the path of the base URL.
struct MethodCase {
  const char* name;
  std::function<Response(Connection&)> request;
  const char* method;
  const char* target;
  const char* body;
};

TEST_F(ConnectionTest, EachMethodSendsItsRequestAndNothingCarriesOverToTheNext) {
  gateway.onAny(Gateway::Main).body("answer");
  gateway.start();
  // The base URL ends in a slash, so "form" becomes "/base/form" while "/twice" becomes
  // "/base//twice": the two parts are concatenated without tidying.
  Connection conn(url() + "/base/");
  // One connection for all: a GET after a POST or HEAD must be a plain GET.
  const MethodCase cases[] = {
      {"post", [](Connection& c) { return c.post("form", "a=1&b=%20"); }, "POST", "/base/form", "a=1&b=%20"},
      {"get_after_post", [](Connection& c) { return c.get("x?y=1"); }, "GET", "/base/x?y=1", ""},
      {"put", [](Connection& c) { return c.put("item", R"({"k":1})"); }, "PUT", "/base/item", R"({"k":1})"},
      {"patch", [](Connection& c) { return c.patch("item", "p"); }, "PATCH", "/base/item", "p"},
      {"delete", [](Connection& c) { return c.del("item"); }, "DELETE", "/base/item", ""},
      {"head", [](Connection& c) { return c.head("h"); }, "HEAD", "/base/h", ""},
      {"get_after_head", [](Connection& c) { return c.get("g"); }, "GET", "/base/g", ""},
      {"options", [](Connection& c) { return c.options("o"); }, "OPTIONS", "/base/o", ""},
      {"double_slash_kept", [](Connection& c) { return c.get("/twice"); }, "GET", "/base//twice", ""},
      {"empty_body_post", [](Connection& c) { return c.post("e", ""); }, "POST", "/base/e", ""},
  };
  // The order of the cases is part of the test. They share one libcurl handle, whose options
  // persist between transfers, so a body left over from "post" or a no-body setting left over from
  // "head" would show in the GET that follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = c.request(conn);
    EXPECT_EQ(r.code, 200);
    // The gateway has the same rule for every method, yet for HEAD and OPTIONS the connection is
    // expected to report an empty body.
    const bool noBody = std::string(c.method) == "HEAD" || std::string(c.method) == "OPTIONS";
    EXPECT_EQ(r.body, noBody ? "" : "answer");
    const RecordedRequest sent = last();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.body, c.body);
  }
  // Ten cases must give exactly ten requests. A hidden retry or an extra probe would leave the
  // per-case checks green but break this count.
  EXPECT_EQ(gateway.requests().size(), std::size(cases));
}

TEST_F(ConnectionTest, BaseUrlAndPathAreJoinedAsTheyStandAndDownloadsUseTheirOwnUrl) {
  gateway.onAny(Gateway::Main).body("x");
  gateway.start();
  // Without a slash at the end of the base or the start of the path, "/base" and "name" run
  // together into "/basename". Callers have to supply the separator themselves.
  Connection noSlash(url() + "/base");
  noSlash.get("name");
  EXPECT_EQ(last().target, "/basename");
  File file(std::tmpfile());
  noSlash.download(url() + "/elsewhere//file.bin", file.get());
  // The download ignores the connection's base URL, and the double slash inside the given URL is
  // not collapsed.
  EXPECT_EQ(last().target, "/elsewhere//file.bin");
}

TEST_F(ConnectionTest, HeadersGoOutSortedByNameWithTheLastValueSet) {
  gateway.onAny(Gateway::Main);
  gateway.start();
  // The headers are added in an order that differs from the sorted one, so the order check below
  // cannot pass by keeping the insertion order.
  Connection conn(url() + "/");
  conn.AppendHeader("X-TARV-TracingID", "first");
  conn.AppendHeader("X-TARV-TokenType", "OAuth");
  conn.AppendHeader("X-TARV-ClientType", "CLI");
  conn.AppendHeader("X-TARV-ClientId", "id");
  conn.AppendHeader("X-TARV-AppName", "VORPAKCLI:1.0.118.3");
  conn.AppendHeader("Content-Type", "application/json");
  conn.AppendHeader("Authorization", "Bearer token");
  conn.AppendHeader("X-TARV-TracingID", "second");
  conn.get("a");

  // This is the byte order of the std::map that holds the headers. "X-TARV-ClientId" comes before
  // "X-TARV-ClientType" because 'I' sorts before 'T' at the first differing character.
  const std::vector<std::string> order = {"Authorization",     "Content-Type",     "X-TARV-AppName",
                                          "X-TARV-ClientId",   "X-TARV-ClientType", "X-TARV-TokenType",
                                          "X-TARV-TracingID"};
  RecordedRequest sent = last();
  EXPECT_EQ(namesAmong(sent, order), order);
  EXPECT_EQ(sent.header("X-TARV-TracingID"), "second");
  EXPECT_EQ(sent.header("User-Agent"), "restclient-cpp/1.0");
  // Eight AppendHeader calls leave seven entries, since the second X-TARV-TracingID replaced the
  // first instead of adding a line.
  EXPECT_EQ(conn.GetHeaders().size(), order.size());

  // SetHeaders replaces the whole set and does not merge. The earlier Authorization header must be
  // gone from the next request even though the same handle is reused.
  conn.SetHeaders({{"Only", "this"}});
  conn.get("b");
  sent = last();
  EXPECT_EQ(sent.header("Only"), "this");
  EXPECT_FALSE(sent.hasHeader("Authorization"));
  EXPECT_FALSE(sent.hasHeader("X-TARV-TracingID"));
}

TEST_F(ConnectionTest, ResponseCarriesStatusBodyAndTrimmedHeaders) {
  gateway.on(Gateway::Main, "GET", "/made")
      .status(201)
      .header("X-Blank", "   spaced value  ")
      .header("X-Port", "host:8080")
      .header("X-Time", "12:30:45")
      .header("x-case", "lower")
      .header("X-Case", "upper")
      .header("X-Twice", "one")
      .header("X-Twice", "two")
      .body("created");
  gateway.start();
  Connection conn(url());
  const Response r = conn.get("/made");
  EXPECT_EQ(r.code, 201);
  EXPECT_EQ(r.body, "created");
  // Names are compared with their case, so "x-case" and "X-Case" are two entries, while a repeated
  // "X-Twice" keeps the later value. The line is split at its first colon only, which leaves
  // "host:8080" and "12:30:45" whole.
  const std::map<std::string, std::string> expected = {
      {"HTTP/1.1 201 Created", "present"}, {"X-Blank", "spaced value"}, {"X-Port", "host:8080"},
      {"X-Time", "12:30:45"},              {"x-case", "lower"},          {"X-Case", "upper"},
      {"X-Twice", "two"},                  {"Content-Length", "7"}};
  // Checks that the listed headers are present and does not compare the whole map, so further
  // headers added by the server do not break the test.
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(r.headers.count(name), 1u);
    EXPECT_EQ(r.headers.at(name), value);
  }
  EXPECT_EQ(r.totalBytes, 0);  // counted for downloads only
  EXPECT_EQ(r.downloadedBytes, 0);
}

TEST_F(ConnectionTest, HttpErrorsAreAnswersAndTransportFailuresCarryLibcurlCodes) {
  gateway.on(Gateway::Main, "GET", "/missing").status(404).body(R"({"errorDescription":"no such thing"})");
  gateway.on(Gateway::Main, "GET", "/busy").status(503).body("busy");
  gateway.on(Gateway::Main, "GET", "/drop").drop();
  // The answer announces ten bytes and ends after four, which libcurl reports as a partial file.
  // "/drop" differs in that no byte of an answer arrives at all, which gives code 52.
  gateway.on(Gateway::Main, "GET", "/half").body("0123456789").truncateAt(4);
  gateway.start();

  struct Case {
    const char* name;
    std::string url;
    int code;
    const char* body;  // exact body, or null for libcurl's error text
  };
  // The "refused" case relies on nothing listening on port 1 of the loopback address, so the
  // connection attempt fails at once without waiting for a time-out.
  const Case cases[] = {
      {"not_found", url() + "/missing", 404, R"({"errorDescription":"no such thing"})"},
      {"unavailable", url() + "/busy", 503, "busy"},
      {"dropped", url() + "/drop", CURL_GOT_NOTHING, nullptr},
      {"cut_short", url() + "/half", CURL_PARTIAL_FILE, nullptr},
      {"refused", "http://127.0.0.1:1/x", CURL_COULDNT_CONNECT, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection with an empty base URL is made for each case, so the full URL is used as it
    // stands and one failure cannot influence the next case.
    Connection conn("");
    const Response r = conn.get(c.url);
    EXPECT_EQ(r.code, c.code);
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    } else {
      EXPECT_FALSE(r.body.empty());
      EXPECT_THAT(r.body, Not(HasSubstr("0123")));  // the error text replaces what arrived
    }
  }
  // Uses the one-shot function to show that a path without a rule still produces an HTTP answer, a
  // 404, and not a transport failure.
  const Response unmatched = RestClient::get(url() + "/nothing/here");
  EXPECT_EQ(unmatched.code, 404);
  EXPECT_THAT(unmatched.body, HasSubstr(GatewayStandin::NO_RULE_TEXT));
}

// A peer that accepts the request and then sends nothing (more) ends the
// request as a time-out once nothing moved for the no-progress span (lowered
// here to one second); whatever came before stays a download's.
TEST_F(ConnectionTest, APeerThatStopsSendingEndsTheRequestAsATimeOut) {
  constexpr int CURL_TIMED_OUT = 28;
  gateway.on(Gateway::Main, "GET", "/silent").stall();
  gateway.on(Gateway::Main, "PUT", "/silent").stall();
  gateway.on(Gateway::Main, "POST", "/silent").stall();
  gateway.on(Gateway::Main, "GET", "/halfway").body("0123456789").truncateAt(4).stall();
  gateway.on(Gateway::Image, "GET", "/pkg.bin").generatedBody(100000).truncateAt(1000).stall();
  gateway.start();
  // The setting applies to all requests that follow, not just to this connection, so it has to be
  // restored at the end of the test. Otherwise later tests would run with the short span.
  RestClient::setNoProgressSecondsForTesting(3);

  Connection conn(url());
  // Covers a request without a body, a 70000-byte upload, a small form and an answer that stops
  // after 4 of 10 bytes. The braced list is evaluated from left to right, so the four requests run
  // one after another on the same handle.
  const Response answers[] = {conn.get("/silent"), conn.put("/silent", std::string(70000, 'x')),
                              conn.post("/silent", "a=b"), conn.get("/halfway")};
  for (const Response& r : answers) {
    EXPECT_EQ(r.code, CURL_TIMED_OUT);
    EXPECT_EQ(r.body, "No data moved for 3 seconds from " + url() + ": request abandoned");
  }
  File file(std::tmpfile());
  const Response r = conn.download(url(Gateway::Image) + "/pkg.bin", file.get());
  EXPECT_EQ(r.code, CURL_TIMED_OUT);
  // The message must name the image server that stalled, not the main gateway that is this
  // connection's base URL.
  EXPECT_EQ(r.body, "No data moved for 3 seconds from " + url(Gateway::Image) + ": request abandoned");
  // A failed download reports zero bytes although 1000 are in the file. A caller that wants to
  // know how much arrived has to look at the file.
  EXPECT_EQ(r.downloadedBytes, 0);
  EXPECT_EQ(contents(file.get()).size(), 1000u);
  RestClient::setNoProgressSecondsForTesting(0);
}

// An answer held in memory stops at the cap: announced beyond it, it is not
// received at all. A download into a file has no such limit.
TEST_F(ConnectionTest, AnswersBeyondTheCapAreNotHeldInMemory) {
  constexpr int CURL_FILESIZE_EXCEEDED = 63;
  // One byte past the cap: 64 * 1024 * 1024 + 1 = 67108865. The cast to a signed type comes first
  // because generatedBody and the byte count below work with signed values.
  const long long beyond = static_cast<long long>(RestClient::ANSWER_MAX_BYTES) + 1;
  gateway.on(Gateway::Main, "GET", "/huge").generatedBody(300LL << 20);
  gateway.on(Gateway::Main, "GET", "/just-beyond").generatedBody(beyond);
  gateway.on(Gateway::Main, "GET", "/refusal").status(500).generatedBody(beyond);
  gateway.on(Gateway::Main, "GET", "/file").generatedBody(beyond);
  gateway.start();
  Connection conn(url());
  // A status of 500 does not lift the cap, so "/refusal" ends with the same code 63 and its HTTP
  // status is not reported. Running all three paths on one connection also shows that it stays
  // usable after an abandoned answer.
  for (const char* path : {"/huge", "/just-beyond", "/refusal"}) {
    SCOPED_TRACE(path);
    const Response r = conn.get(path);
    EXPECT_EQ(r.code, CURL_FILESIZE_EXCEEDED);
    EXPECT_EQ(r.body, "The answer is larger than 64 MiB: not read");
  }
  File file(std::tmpfile());
  // The same size that get() turns down is accepted here, because no SetDownloadLimit was called
  // and a limit of 0 means none.
  const Response r = conn.download(url() + "/file", file.get());
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.downloadedBytes, beyond);
}

// Header bytes keep a transfer alive, so a header block that never ends
// must be cut by its size (libcurl's bound on a response's headers): for
// answers held in memory and downloads alike, with little of it kept.
TEST_F(ConnectionTest, AHeaderBlockThatNeverEndsIsCutAtABound) {
  constexpr int CURL_RECV_ERROR = 56;
  // 16 << 20 is 16777216 header bytes, far more than the 65536 of "/long-but-usual", which has to
  // pass. The bound lies between the two and the test does not pin its exact value.
  const long long sent = 16LL << 20;
  gateway.on(Gateway::Main, "GET", "/endless").hugeHeader(sent);
  gateway.on(Gateway::Image, "GET", "/pkg.bin").hugeHeader(sent);
  gateway.on(Gateway::Main, "GET", "/long-but-usual").hugeHeader(64 * 1024);
  gateway.start();
  Connection conn(url());
  const Response answer = conn.get("/endless");
  EXPECT_EQ(answer.code, CURL_RECV_ERROR) << answer.body;
  EXPECT_THAT(answer.body, HasSubstr("Too large response headers"));
  // 1024 * 1024 / 64 is 16384 entries, a loose ceiling showing that the collected headers stopped
  // growing long before the whole block was stored.
  EXPECT_LT(answer.headers.size(), 1024u * 1024 / 64);
  File file(std::tmpfile());
  const Response download = conn.download(url(Gateway::Image) + "/pkg.bin", file.get());
  EXPECT_EQ(download.code, CURL_RECV_ERROR) << download.body;
  EXPECT_EQ(download.downloadedBytes, 0);
  // Comes last on purpose: it shows both that an ordinary large header is accepted and that the
  // connection still works after two cut transfers.
  EXPECT_EQ(conn.get("/long-but-usual").code, 200);
}

TEST_F(ConnectionTest, DownloadWritesTheFileAndCountsItsBytes) {
  std::string payload;
  // The multiplier 7 is odd, so i * 7 runs through all 256 byte values before it repeats. The
  // payload thus contains NUL, CR and LF, and any handling of the data as text would damage it.
  for (int i = 0; i < 300000; ++i) payload += static_cast<char>(i * 7);
  gateway.on(Gateway::Image, "GET", "/pkg.bin").header("Content-Type", "application/octet-stream").body(payload);
  gateway.on(Gateway::Image, "GET", "/cut.bin").body(payload).truncateAt(1000);
  gateway.start();

  Connection conn(url(Gateway::Image));
  File whole(std::tmpfile());
  Response r = conn.download(url(Gateway::Image) + "/pkg.bin", whole.get());
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.downloadedBytes, static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(r.totalBytes, static_cast<std::int64_t>(payload.size()));
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 binary bytes, as
  // EXPECT_EQ would.
  EXPECT_TRUE(contents(whole.get()) == payload);

  File cut(std::tmpfile());
  r = conn.download(url(Gateway::Image) + "/cut.bin", cut.get());
  EXPECT_EQ(r.code, CURL_PARTIAL_FILE);
  // Both counters are zero after a failure, even though the server had announced the size and 1000
  // bytes were written.
  EXPECT_EQ(r.downloadedBytes, 0);
  EXPECT_EQ(r.totalBytes, 0);
  EXPECT_TRUE(contents(cut.get()) == payload.substr(0, 1000));  // what arrived stays
}

// A download given a limit stops at it: an answer announced longer is not
// received at all. Refusals and redirects are answers of their own, not the
// download's body; of a refusal the first 64 KiB are kept, whatever follows.
TEST_F(ConnectionTest, ADownloadStopsAtItsLimit) {
  // Announced as 1 GiB against a limit of 100, so it is turned down from its announced length and
  // the file stays empty.
  gateway.on(Gateway::Image, "GET", "/longer").generatedBody(1LL << 30);
  // The limit is inclusive: exactly 100 bytes pass with a limit of 100.
  gateway.on(Gateway::Image, "GET", "/exact").generatedBody(100);
  gateway.on(Gateway::Image, "GET", "/refused").status(404).generatedBody(300);
  gateway.on(Gateway::Image, "GET", "/refused-long").status(404).generatedBody(1LL << 30);
  // The redirect's own body of 300 bytes exceeds the limit, but it must neither end the request
  // nor reach the file. Only the 100 bytes of "/exact" are kept.
  gateway.on(Gateway::Image, "GET", "/moved").status(302).header("Location", "/exact").generatedBody(300);
  gateway.start();
  Connection conn(url(Gateway::Image));
  conn.SetDownloadLimit(100);
  const struct {
    const char* path;
    int code;
    std::size_t kept;
  } cases[] = {{"/longer", RestClient::TOO_LARGE_CODE, 0}, {"/exact", 200, 100}, {"/refused", 404, 300},
               {"/refused-long", 404, 64 * 1024}, {"/moved", 200, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    File file(std::tmpfile());
    conn.FollowRedirects(true);
    const Response r = conn.download(url(Gateway::Image) + c.path, file.get());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(contents(file.get()).size(), c.kept);
    if (c.code == RestClient::TOO_LARGE_CODE) {
      EXPECT_EQ(r.body, "The answer is longer than the expected 100 bytes: not read further");
    }
  }
  // Zero switches the limit off again on a connection that already had one.
  conn.SetDownloadLimit(0);
  File file(std::tmpfile());
  EXPECT_EQ(conn.download(url(Gateway::Image) + "/refused", file.get()).code, 404);
}

TEST(ServerOfTest, NamesSchemeHostAndPortOnly) {
  // This test has no fixture and may be run alone through a filter, so it sets libcurl up itself.
  // A repeated init() must therefore also return 0.
  ASSERT_EQ(RestClient::init(), 0);
  const struct {
    const char* url;
    // The cases cover the lower-casing of the host, the default ports 443 and 80, the removal of
    // user name, password and query, and the brackets an IPv6 address keeps. These names end up in
    // error texts, so a signed query must not appear in them.
    const char* server;
  } cases[] = {
      {"https://Files.Example/p/q?sig=secret", "https://files.example:443"},
      {"http://user:pw@127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"http://[::1]/", "http://[::1]:80"},
      {"not a url", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(RestClient::serverOf(c.url), c.server);
  }
}

// A rule's Location header is written before start(), when the port is not known yet, so it
// carries a placeholder for the server's URL. Both strings are built before main() runs, so
// urlPlaceholder must not depend on a global that another source file initialises at run time.
const std::string MAIN_URL = GatewayStandin::urlPlaceholder(Gateway::Main);
const std::string SECOND_URL = GatewayStandin::urlPlaceholder(Gateway::Second);

TEST_F(ConnectionTest, RedirectsWithinTheGatewayKeepHeadersAndFollowMethodRules) {
  // After a 302 a POST is repeated as a GET without its body, so "/new" needs a GET rule. After a
  // 307 method and body are kept, so "/kept" needs a POST rule. A wrong choice of method would
  // meet no rule and end in a 404.
  gateway.on(Gateway::Main, "POST", "/old").status(302).header("Location", "/new").body("redirect body");
  gateway.on(Gateway::Main, "GET", "/new").body("landed");
  gateway.on(Gateway::Main, "POST", "/temp").status(307).header("Location", "/kept").body("redirect body");
  gateway.on(Gateway::Main, "POST", "/kept").body("kept");
  gateway.on(Gateway::Main, "GET", "/moved").status(301).header("Location", MAIN_URL + "/file").body("redirect body");
  gateway.on(Gateway::Main, "GET", "/file").body("file body");
  gateway.start();

  Connection conn(url());
  conn.AppendHeader("Authorization", "Bearer token");
  conn.AppendHeader("X-TARV-ClientId", "id");
  conn.FollowRedirects(true, -1);

  Response r = conn.post("/old", "a=1");
  // The body is that of the last hop alone; "redirect body" from the first answer must not be put
  // in front of it.
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.body, "landed");
  EXPECT_EQ(r.headers.count("Location"), 1u);  // headers of every hop are kept
  EXPECT_EQ(conn.GetInfo().lastRequest.redirectCount, 1);
  auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].body, "");
  // The target has the same scheme, host and port as the base URL, so the secret headers may
  // travel along with the redirect.
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer token");
  EXPECT_EQ(sent[1].header("X-TARV-ClientId"), "id");

  r = conn.post("/temp", "b=2");
  EXPECT_EQ(r.body, "kept");
  sent = gateway.requests();
  EXPECT_EQ(sent.back().method, "POST");
  EXPECT_EQ(sent.back().body, "b=2");

  File file(std::tmpfile());
  r = conn.download(url() + "/moved", file.get());
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(contents(file.get()), "file body");  // no redirect body in the file
  // "file body" has nine bytes. The 13 bytes of the redirect's body are left out of the count as
  // well as out of the file.
  EXPECT_EQ(r.downloadedBytes, 9);
  EXPECT_EQ(last().header("Authorization"), "Bearer token");

  // Following is off unless it is asked for. The 302 then comes back as an ordinary answer with
  // its own body.
  Connection staying(url());
  r = staying.post("/old", "a=1");
  EXPECT_EQ(r.code, 302);
  EXPECT_EQ(r.body, "redirect body");
}

TEST_F(ConnectionTest, SecretHeadersNeverLeaveTheGatewaysOrigin) {
  gateway.on(Gateway::Main, "GET", "/go").status(302).header("Location", SECOND_URL + "/landing");
  gateway.on(Gateway::Second, "GET", "/landing").body("elsewhere");
  gateway.on(Gateway::Second, "GET", "/signed.bin").body("signed");
  gateway.start();

  // Each case installs a different kind of secret; the requests and the checks after that are the
  // same for both.
  struct Case {
    const char* name;
    std::function<void(Connection&)> setUp;
  };
  const Case cases[] = {
      {"bearer_and_client_headers",
       [](Connection& c) {
         c.AppendHeader("Authorization", "Bearer secret-token");
         c.AppendHeader("X-TARV-ClientId", "client");
         // Spelled in lower case to show that the "X-TARV-" prefix is recognised whatever its
         // case. HTTP header names are case-insensitive, so an exact comparison would let this one
         // through to the other host.
         c.AppendHeader("x-tarv-tracingid", "trace");
         c.AppendHeader("Cookie", "session=1");
       }},
      {"basic_authentication", [](Connection& c) { c.SetBasicAuth("client", "client-secret"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway.clearRequests();
    Connection conn(url() + "/");
    c.setUp(conn);
    conn.AppendHeader("Content-Type", "application/json");
    conn.FollowRedirects(true, -1);

    const Response r = conn.get("go");
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body, "elsewhere");
    File file(std::tmpfile());
    // The second way to another host: no redirect is involved, the download URL itself lies
    // outside the origin of the base URL.
    EXPECT_EQ(conn.download(url(Gateway::Second) + "/signed.bin", file.get()).code, 200);

    const auto sent = gateway.requests();
    // The three requests are "/go" on the main gateway, "/landing" after the redirect and
    // "/signed.bin" from the download. Index 0 is the one that may carry the secrets, so the loop
    // below starts at 1.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].server, "main");
    EXPECT_TRUE(sent[0].hasHeader("Authorization"));
    for (size_t i = 1; i < sent.size(); ++i) {
      SCOPED_TRACE(sent[i].target);
      EXPECT_EQ(sent[i].server, "second");
      // An ordinary header still reaches the other host. Without this check, dropping all headers
      // would pass the test too.
      EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
      for (const auto& [name, value] : sent[i].headers) {
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // rfind with position 0 tests for a prefix: it yields 0 if the name starts with "x-tarv-".
        // The check on the value catches a secret sent under another name, but basic credentials
        // travel base64-encoded, so for them the name check decides.
        EXPECT_TRUE(lower != "authorization" && lower != "cookie" && lower.rfind("x-tarv-", 0) != 0) << name;
        EXPECT_THAT(value, Not(HasSubstr("secret")));
      }
    }
  }
}

TEST_F(ConnectionTest, RedirectsStopAtTheLimitAndAtOtherProtocols) {
  // The rule redirects to its own path, so the chain has no end and the connection's limit alone
  // stops it.
  gateway.onPrefix(Gateway::Main, "GET", "/loop").status(302).header("Location", "/loop").body("again");
  gateway.on(Gateway::Main, "GET", "/ftp").status(302).header("Location", "ftp://127.0.0.1/file");
  gateway.on(Gateway::Main, "GET", "/local").status(302).header("Location", "file:///etc/passwd");
  gateway.start();

  struct Case {
    const char* name;
    const char* path;
    int maxRedirects;
    int code;
    // The first request plus the redirects followed: ten redirects give 11 requests, two give 3
    // and none gives 1. The redirect that breaks the limit is reported without being requested.
    size_t requests;
  };
  // A caller may lower the limit but not raise it: 50 ends after the same 11 requests as -1. With
  // ftp and file the first answer is received, and the request then fails without touching the
  // target.
  const Case cases[] = {
      {"no_limit_asked", "/loop", -1, CURL_TOO_MANY_REDIRECTS, 11},
      {"limit_above_ten", "/loop", 50, CURL_TOO_MANY_REDIRECTS, 11},
      {"limit_two", "/loop", 2, CURL_TOO_MANY_REDIRECTS, 3},
      {"limit_zero", "/loop", 0, CURL_TOO_MANY_REDIRECTS, 1},
      {"ftp", "/ftp", -1, CURL_UNSUPPORTED_PROTOCOL, 1},
      {"file", "/local", -1, CURL_UNSUPPORTED_PROTOCOL, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway.clearRequests();
    Connection conn(url());
    conn.FollowRedirects(true, c.maxRedirects);
    const Response r = conn.get(c.path);
    EXPECT_EQ(r.code, c.code);
    EXPECT_FALSE(r.body.empty());
    // The body must be the error text and not the last redirect's own body, which a caller could
    // mistake for an answer.
    EXPECT_NE(r.body, "again");
    EXPECT_EQ(gateway.requests().size(), c.requests);
  }
}

TEST_F(ConnectionTest, HeaderValuesWithLineBreaksAreRefusedBeforeSending) {
  gateway.onAny(Gateway::Main);
  gateway.start();
  struct Case {
    const char* name;
    std::string header;
    std::string value;
  };
  // A bare CR or LF is refused as well as the pair, and names are checked like values. Any of them
  // could end the header line early and turn the rest into a header of its own.
  const Case cases[] = {
      {"crlf_in_value", "Authorization", "Bearer abc\r\nX-Injected: 1"},
      {"lf_in_value", "X-TARV-TracingID", "id\nmore"},
      {"cr_in_value", "Content-Type", "text/plain\r"},
      {"lf_in_name", "Bad\nName", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(url());
    // A valid header next to the bad one shows that the whole request is refused and not just the
    // offending line.
    conn.AppendHeader("Good", "fine");
    conn.AppendHeader(c.header, c.value);
    const Response r = conn.get("/x");
    EXPECT_EQ(r.code, RestClient::REFUSED_REQUEST_CODE);
    EXPECT_THAT(r.body, HasSubstr("line break"));
    EXPECT_THAT(r.body, Not(HasSubstr("abc")));  // never echoes the value
  }
  Connection agent(url());
  // The user agent is set by its own method and does not go through the header map, so it needs a
  // check of its own.
  agent.SetUserAgent("tool\r\nX-Injected: 1");
  EXPECT_EQ(agent.get("/x").code, RestClient::REFUSED_REQUEST_CODE);
  // Looks back over all five connections of this test. The gateway was running and would have
  // answered, so an empty list proves that the refusal came before sending.
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(ConnectionTest, ProxySettingIsNormalisedAndUsedWithATunnel) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {
      {"proxy.local:3128", "http://proxy.local:3128"}, {"http://p:1", "http://p:1"},
      {"HTTPS://p:1", "HTTPS://p:1"},                   {"https://p:1", "https://p:1"},
      {"", ""},
  };
  Connection conn("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    conn.SetProxy(c.given);
    EXPECT_EQ(conn.GetInfo().proxy, c.stored);
  }

  gateway.on(Gateway::Main, "GET", "/direct").body("direct");
  gateway.start();
  Connection viaProxy(url(Gateway::Main));
  // The second gateway server plays the proxy. Given without a scheme, its address also passes
  // through the normalisation tested above.
  viaProxy.SetProxy("127.0.0.1:" + std::to_string(gateway.port(Gateway::Second)));
  EXPECT_NE(viaProxy.get("/direct").code, 200);  // the stand-in refuses the tunnel
  const RecordedRequest tunnel = last();
  EXPECT_EQ(tunnel.server, "second");
  // The connection asks for a tunnel even for a plain http URL. The proxy thus sees a CONNECT with
  // host and port, and neither the path nor the headers meant for the gateway.
  EXPECT_EQ(tunnel.method, "CONNECT");
  EXPECT_EQ(tunnel.target, "127.0.0.1:" + std::to_string(gateway.port(Gateway::Main)));

  // An inherited NO_PROXY names no host that bypasses the proxy set.
  gateway.clearRequests();
  ::setenv("NO_PROXY", "*", 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  // The variables are set before the request and removed before the checks, so they do not reach
  // later tests. The list of requests was cleared first, so last() below cannot return the earlier
  // tunnel.
  EXPECT_NE(viaProxy.get("/direct").code, 200);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  EXPECT_EQ(last().server, "second");
  EXPECT_EQ(last().method, "CONNECT");

  // An empty text on a connection that has used a proxy must clear it on the handle too, so this
  // request reaches the main gateway directly.
  viaProxy.SetProxy("");
  EXPECT_EQ(viaProxy.get("/direct").body, "direct");
}

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
void makeCertificate(const std::string& certificatePath, const std::string& keyPath) {
  // The steps below are chained through the flag "made": after a failure the later ones are
  // skipped, and the clean-up at the end still runs before the exception is thrown.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  X509V3_CTX context;
  // The stored version 2 stands for X.509 version 3, which is required for the extensions added
  // below. The validity starts an hour in the past, so that a small clock difference does not
  // matter, and ends after a day.
  bool made = key != nullptr && certificate != nullptr && X509_set_version(certificate, 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(certificate), 86400) != nullptr &&
              X509_set_pubkey(certificate, key) == 1;
  // This pointer belongs to the certificate and must not be freed. Entries added through it change
  // the subject directly, and the same name is then set as issuer because the certificate signs
  // itself.
  X509_NAME* name = X509_get_subject_name(certificate);
  made = made && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
         X509_set_issuer_name(certificate, name) == 1;
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  // The alternative name is needed because the client connects to an IP address and checks it
  // against an entry of that type, not against the common name. CA:TRUE lets the certificate serve
  // as its own trust anchor.
  for (const auto& [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, "IP:127.0.0.1"},
                                   {NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = made ? X509V3_EXT_conf_nid(nullptr, &context, nid, value) : nullptr;
    made = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here in every round. Freeing a null
    // pointer does nothing.
    X509_EXTENSION_free(extension);
  }
  // Signing has to come last, since the signature covers the subject, the dates and the
  // extensions. The result is the signature's length, so success is any value above zero and not
  // just 1.
  made = made && X509_sign(certificate, key, EVP_sha256()) > 0;
  std::FILE* keyFile = made ? std::fopen(keyPath.c_str(), "w") : nullptr;
  made = keyFile != nullptr && PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands on the left so that it also runs if the write failed. Its result counts because
  // buffered data may fail to reach the disk only at this point.
  if (keyFile != nullptr) made = std::fclose(keyFile) == 0 && made;
  std::FILE* certificateFile = made ? std::fopen(certificatePath.c_str(), "w") : nullptr;
  made = certificateFile != nullptr && PEM_write_X509(certificateFile, certificate) == 1;
  if (certificateFile != nullptr) made = std::fclose(certificateFile) == 0 && made;
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (!made) throw std::runtime_error("cannot make a certificate");
}

// A TLS server on loopback (its own certificate, which the connection is
// told to trust) whose every answer is a redirect to where /to-<n> says:
// /to-http to the plain gateway, /to-https to its own /stay, which answers.
class TlsRedirector {
 public:
  TlsRedirector(const std::string& plainTarget) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/tlsredirect.XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    m_folder = folder;
    makeCertificate(certificate(), key());
    // Run with "-c", Python puts the first extra argument into sys.argv[1]: certificate, key and
    // plain target, in that order. Port 0 lets the system pick a free port, and the script prints
    // it once the socket is listening, so the reader needs no waiting or retrying.
    static const char* const SCRIPT = R"(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b'secure' if self.path == '/stay' else b''
        self.send_response(200 if body else 302)
        if not body:
            self.send_header('Location', sys.argv[3] if self.path == '/to-http' else '/stay')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, which is how the printed port
    // reaches this process.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // certificate() and key() return temporaries. The named copies keep the c_str() pointers in
    // argv valid until the process has been started.
    const std::string cert = certificate(), keyFile = key();
    const char* argv[] = {Testing::pythonInterpreter(), "-c", SCRIPT, cert.c_str(), keyFile.c_str(),
                          plainTarget.c_str(), nullptr};
    const int rc = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Reads byte by byte up to the line break, since the child keeps running and the pipe would
    // not reach its end. The parent has closed its own write end, so if the child dies early the
    // read returns 0, the line stays empty and the constructor throws.
    std::string line;
    char c = 0;
    while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (rc != 0 || line.empty()) throw std::runtime_error("the TLS redirector did not start");
    m_url = "https://127.0.0.1:" + line;
  }
  ~TlsRedirector() {
    // The guard is essential: kill() with -1, the initial value of m_pid, would signal every
    // process this user may signal. The waitpid after it collects the child, so no zombie remains
    // and the server is gone before its folder is deleted.
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    std::filesystem::remove_all(m_folder);
  }
  std::string certificate() const { return m_folder + "/cert.pem"; }
  std::string key() const { return m_folder + "/key.pem"; }
  const std::string& url() const { return m_url; }

 private:
  std::string m_folder;
  std::string m_url;
  pid_t m_pid = -1;
};

// A download over https is never handed over to plain http by a redirect
// (the file would come in clear, and root installs it); a redirect that
// stays on https is followed.
TEST_F(ConnectionTest, AnHttpsRequestNeverFollowsARedirectToHttp) {
  gateway.on(Gateway::Main, "GET", "/landed").body("landed in clear");
  gateway.start();
  // Created after gateway.start(), because the redirect target needs the gateway's real port.
  TlsRedirector tls(url() + "/landed");
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "get");
    gateway.clearRequests();
    // For the download the base URL is empty, so the rule is tested without a base URL whose
    // scheme could be compared. For get() the https server is itself the base.
    Connection conn(download ? "" : tls.url());
    // The certificate is self-signed and verification stays on, so without this both requests
    // would fail in the TLS handshake and say nothing about redirects.
    conn.SetCAInfoFilePath(tls.certificate());
    conn.FollowRedirects(true, -1);
    File file(std::tmpfile());
    const Response refused = download ? conn.download(tls.url() + "/to-http", file.get()) : conn.get("/to-http");
    EXPECT_EQ(refused.code, CURL_UNSUPPORTED_PROTOCOL) << refused.body;
    // The returned code alone would not show whether a request had gone out first; the empty list
    // proves that nothing reached the plain server.
    EXPECT_TRUE(gateway.requests().empty());
    if (download) {
      EXPECT_EQ(contents(file.get()), "");
    }
    // A separate file, so the content check below sees what this download wrote and nothing from
    // the refused one.
    File kept(std::tmpfile());
    const Response followed = download ? conn.download(tls.url() + "/to-https", kept.get()) : conn.get("/to-https");
    EXPECT_EQ(followed.code, 200) << followed.body;
    EXPECT_EQ(download ? contents(kept.get()) : followed.body, "secure");
  }
}

TEST_F(ConnectionTest, UrlEncodeEscapesEverythingButUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"p&ss w", "p%26ss%20w"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a=b+c/d?e%", "a%3Db%2Bc%2Fd%3Fe%25"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  // Encoding sends nothing, so neither a base URL nor a running gateway is needed.
  Connection conn("");
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(conn.urlEncode(plain), encoded);
  }
}

TEST_F(ConnectionTest, OneShotFunctionsSendTheirContentType) {
  gateway.onAny(Gateway::Main).body("ok");
  gateway.start();
  // Each one-shot call makes its own temporary connection, so the content type given here cannot
  // carry over to the PUT below.
  EXPECT_EQ(RestClient::post(url() + "/p", "application/x-www-form-urlencoded", "a=1").body, "ok");
  RecordedRequest sent = last();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.body, "a=1");
  EXPECT_EQ(RestClient::put(url() + "/u", "application/json", "{}").code, 200);
  sent = last();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(RestClient::del(url() + "/d").code, 200);
  EXPECT_EQ(last().method, "DELETE");
}

TEST(ConnectionSettingsTest, UserAgentAndInfoSnapshot) {
  Connection conn("http://gateway/base/");
  EXPECT_EQ(conn.GetUserAgent(), "restclient-cpp/1.0");
  conn.SetUserAgent("tool");
  EXPECT_EQ(conn.GetUserAgent(), "tool restclient-cpp/1.0");
  conn.FollowRedirects(true, 5);
  conn.SetTimeout(30);
  conn.SetBasicAuth("u", "p");
  conn.AppendHeader("A", "1");
  // GetInfo returns a copy of the settings at this moment; later changes to the connection do not
  // alter it.
  const Connection::Info info = conn.GetInfo();
  EXPECT_EQ(info.baseUrl, "http://gateway/base/");
  EXPECT_EQ(info.headers, (RestClient::HeaderFields{{"A", "1"}}));
  EXPECT_TRUE(info.followRedirects);
  EXPECT_EQ(info.maxRedirects, 5);
  EXPECT_EQ(info.timeout, 30);
  EXPECT_EQ(info.basicAuth.username, "u");
  // The snapshot holds the text as it was set, while GetUserAgent() returns what is sent, with the
  // library's own name appended.
  EXPECT_EQ(info.userAgent, "tool");
}

TEST(ConnectionHelpersTest, TrimAndCallbacks) {
  const std::pair<std::string, std::string> trims[] = {
      {"  a b \r\n", "a b"}, {"\t\r\n", ""}, {"x", "x"}, {"", ""}};
  // Takes each pair by value, because trim changes its argument in place and the table is const.
  for (auto [text, trimmed] : trims) {
    SCOPED_TRACE(trimmed);
    RestClient::Helpers::trim(text);
    EXPECT_EQ(text, trimmed);
  }
  EXPECT_EQ(RestClient::Helpers::progress_callback(nullptr, 10, 5, 0, 0), 1);  // no Response: abort

  RestClient::Response response;
  // The loop variable is a copy because the callback takes a non-const pointer. The blank line
  // that ends a header block adds no entry, and "Key :  v:w " is split at the first colon with
  // both halves trimmed, giving "Key" and "v:w".
  for (std::string line : {"HTTP/1.1 200 OK\r\n", "Key :  v:w \r\n", "\r\n"})
    RestClient::Helpers::header_callback(line.data(), 1, line.size(), &response);
  EXPECT_EQ(response.headers, (RestClient::HeaderFields{{"HTTP/1.1 200 OK", "present"}, {"Key", "v:w"}}));

  const std::string body = "abcdefg";
  // The upload object holds just a pointer and the remaining length, so the body must outlive it.
  RestClient::Helpers::UploadObject upload{body.data(), body.size()};
  char chunk[4];
  // Seven bytes through a four-byte buffer come out as 4, 3 and 0. Each call advances the cursor,
  // and the final 0 is how libcurl learns that the body is complete.
  EXPECT_EQ(RestClient::Helpers::read_callback(chunk, 1, sizeof chunk, &upload), 4u);
  EXPECT_EQ(RestClient::Helpers::read_callback(chunk, 1, sizeof chunk, &upload), 3u);
  // Only the first three bytes belong to the second call; the fourth still holds the 'd' of the
  // first, so the returned count must be respected.
  EXPECT_EQ(std::string(chunk, 3), "efg");
  EXPECT_EQ(RestClient::Helpers::read_callback(chunk, 1, sizeof chunk, &upload), 0u);
}

}  // namespace
