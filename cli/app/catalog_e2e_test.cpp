// The catalog refresh commands from the command line against the stand-in
// gateway: catalog-refresh, the refresh after a login and
// chipset-catalog-refresh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <vorpak/deployment_settings.h>

#include "app/cli_e2e_fixture.h"
#include "common/aes_string.h"
#include "common/json.h"
#include "testing/catalog_routes.h"
#include "testing/gateway_standin.h"
#include "testing/tool_standin.h"

namespace {

using Testing::FakeProduct;
using Testing::Gateway;
using Testing::GatewayStandin;
using Testing::RecordedRequest;
namespace Routes = Testing::CatalogRoutes;
using ::testing::HasSubstr;
using ::testing::Contains;
using ::testing::Not;

const char* const DATA_HOME = "/var/lib/tarv/data";
const char* const CATALOG = "/var/lib/tarv/data/catalog";
const char* const USER = "user";
const char* const ACCESS = "catalog-access-11aa";
const char* const REFRESH = "catalog-refresh-22bb";
const char* const NEW_ACCESS = "catalog-access-new-33cc";
const char* const REFRESH_PATH = "/ent/v1/oauth-ropc/refresh-token";

const char* const FETCHING = "[Info] : Fetching product catalog ....\n";
const char* const REFRESHED = "[Info] : Product catalog refreshed successfully\n";
const char* const REFRESH_FAILED = "[Error] : Product catalog refresh failed\n";
const char* const EXPIRED =
    "[Error] : Error: 11 Credentials have expired, Please login using command: vorpak-cli --login.\n";

bool isTracingId(const std::string& text) {
  static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(text, pattern);
}

// Runs the command of its arguments and writes the peak resident size of it
// (KiB) to standard error, as the last line.
const char* const MEASURED =
    "import resource, subprocess, sys\n"
    "status = subprocess.run(sys.argv[1:]).returncode\n"
    "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
    "sys.exit(status)\n";

long peakKib(const std::string& err) { return std::stol(err.substr(err.find_last_of('\n', err.size() - 2) + 1)); }

// The bound of a measured peak. A program built with AddressSanitizer keeps
// freed memory in quarantine (256 MiB by default) and redzones around every
// block, so there the bound is twice as wide; the plain build holds the real one.
#if defined(__SANITIZE_ADDRESS__)
constexpr long PEAK_SCALE = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long PEAK_SCALE = 2;
#else
constexpr long PEAK_SCALE = 1;
#endif
#else
constexpr long PEAK_SCALE = 1;
#endif
constexpr long peakBoundKib(long mib) { return mib * 1024 * PEAK_SCALE; }

class CatalogCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(box.hostPath(DATA_HOME));
    products = FakeProduct::many(3);
  }

  // The answer of the current products with copies of element after them,
  // 60 MiB in all.
  std::string sixtyMebibyteList(const std::string& element) const {
    std::string list = Routes::productsAnswer(products);
    list.resize(list.size() - 2);  // "]}"
    list.reserve(60u << 20);
    while (list.size() < (60u << 20) - element.size() - 2) list += element;
    return list + "]}";
  }

  // A login with skip-catalog; the stand-in then forgets it.
  void logIn() {
    gateway.clearRules();
    gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/access-token")
        .json(std::string(R"({"access_token":")") + ACCESS + R"(","refresh_token":")" + REFRESH + R"("})");
    gateway.on(Gateway::Second, "POST", "/api/tamb/token").json(R"({"access_token":"S","refresh_token":"SR"})");
    const auto r = run({"--login", USER, "pw", "--skip-catalog"});
    ASSERT_EQ(r.status, 0) << r.out << gateway.log();
    // skip-catalog: the two token requests and nothing else.
    EXPECT_EQ(r.out, "[Info] : Login is successful\n");
    EXPECT_EQ(gateway.requests().size(), 2u);
    gateway.clearRules();
    gateway.clearRequests();
  }

  // The stand-in answers the current products; earlier rules go.
  void serveCatalog() {
    gateway.clearRules();
    Routes::serve(gateway, USER, products);
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> sent;
    for (const RecordedRequest& r : gateway.requests()) sent.push_back(r.target);
    return sent;
  }

  // The catalog's files and their contents.
  std::map<std::string, std::string> catalogFiles() const {
    std::map<std::string, std::string> files;
    for (const std::string& f : box.listFiles(CATALOG)) files[f] = box.readFile(f);
    return files;
  }
  std::string releaseFile(const FakeProduct& p) const { return std::string(CATALOG) + "/productV3/" + p.id + ".json"; }
  std::string productFile(const FakeProduct& p) const { return std::string(CATALOG) + "/product/" + p.id + ".json"; }

  // The targets of a full refresh of the given products, in order.
  std::vector<std::string> fullRefresh(const std::vector<FakeProduct>& refreshed) const {
    std::vector<std::string> expected = {Routes::productsTarget(USER)};
    for (const FakeProduct& p : refreshed) {
      expected.push_back(Routes::releasesTarget(p.id, USER));
      expected.push_back(Routes::productTarget(p.id));
    }
    expected.push_back(Routes::componentsTarget());
    return expected;
  }

  std::vector<FakeProduct> products;
  GatewayStandin gateway{box};
};

TEST_F(CatalogCliTest, FirstRefreshFetchesEveryProductInIdentifierOrderAndStoresTheAnswers) {
  logIn();
  // The catalog lists the products out of identifier order.
  std::vector<FakeProduct> listed = {products[2], products[0], products[1]};
  gateway.clearRules();
  Routes::serve(gateway, USER, listed);

  const auto r = run({"--catalog-refresh"});
  EXPECT_EQ(r.status, 0) << r.out << gateway.log();
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESHED);
  EXPECT_EQ(targets(), fullRefresh(products));

  for (const RecordedRequest& sent : gateway.requests()) {
    SCOPED_TRACE(sent.target);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + ACCESS);
    EXPECT_EQ(sent.header("X-TARV-ClientType"), "CLI");
    EXPECT_TRUE(isTracingId(sent.header("X-TARV-TracingID")));
  }

  // Every answer stored byte for byte.
  EXPECT_EQ(box.readFile(std::string(CATALOG) + "/catalogV3.json"), Routes::productsAnswer(listed));
  for (const FakeProduct& p : products) {
    EXPECT_EQ(box.readFile(releaseFile(p)), Routes::releasesAnswer(p));
    EXPECT_EQ(box.readFile(productFile(p)), Routes::productAnswer(p));
  }
  EXPECT_EQ(box.readFile(std::string(CATALOG) + "/component/component.json"), Routes::componentsAnswer());
  EXPECT_THAT(logText(), Not(HasSubstr(ACCESS)));
}

TEST_F(CatalogCliTest, AutomaticUpgradeIsAskedForOnlyAfterASuccessfulRefresh) {
  logIn();
  serveCatalog();
  auto r = run({"--catalog-refresh", "--upgrade", "--auto"});
  EXPECT_EQ(r.status, 0) << gateway.log();
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESHED +
                       "[Info] : Triggering auto upgrade\n"
                       "[Info] : Number of products needing upgrade: 0\n"
                       "[Info] : Number of products upgraded: 0\n");
  gateway.clearRules();
  r = run({"--catalog-refresh", "--upgrade", "--auto"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESH_FAILED);
}

TEST_F(CatalogCliTest, LaterRefreshesFetchOnlyChangedOrBrokenProducts) {
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0) << gateway.log();

  // Unchanged ETags: the two lists only.
  gateway.clearRequests();
  auto r = run({"--catalog-refresh"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESHED);
  EXPECT_EQ(targets(), fullRefresh({}));

  // A changed ETag: that product alone.
  products[1].etag = 2;
  serveCatalog();
  gateway.clearRequests();
  EXPECT_EQ(run({"--catalog-refresh"}).status, 0);
  EXPECT_EQ(targets(), fullRefresh({products[1]}));
  EXPECT_EQ(box.readFile(releaseFile(products[1])), Routes::releasesAnswer(products[1]));

  // A broken release file: that product again, whatever its ETag.
  // (one the readers cannot read: a fraction for a version)
  for (const char* broken : {"{not json", "[1,2]", R"({"etag":1,"releases":[{"version":2.1}]})"}) {
    SCOPED_TRACE(broken);
    box.writeFile(releaseFile(products[2]), broken);
    gateway.clearRequests();
    EXPECT_EQ(run({"--catalog-refresh"}).status, 0);
    EXPECT_EQ(targets(), fullRefresh({products[2]}));
    EXPECT_EQ(box.readFile(releaseFile(products[2])), Routes::releasesAnswer(products[2]));
  }

  // A missing release file likewise.
  std::filesystem::remove(box.hostPath(releaseFile(products[0])));
  gateway.clearRequests();
  EXPECT_EQ(run({"--catalog-refresh"}).status, 0);
  EXPECT_EQ(targets(), fullRefresh({products[0]}));
}

TEST_F(CatalogCliTest, InvalidTokenIsRenewedOnceAndTheListAskedForAgain) {
  logIn();
  serveCatalog();
  // The first product-list request meets an expired token.
  gateway.clearRules();
  gateway.onAny(Gateway::Main)
      .method("GET")
      .target(Routes::productsTarget(USER))
      .status(401)
      .json(R"({"fault":"Invalid Token"})")
      .times(1);
  gateway.on(Gateway::Main, "POST", REFRESH_PATH)
      .json(std::string(R"({"access_token":")") + NEW_ACCESS + R"(","refresh_token":"R2"})");
  Routes::serve(gateway, USER, products);

  const auto r = run({"--catalog-refresh"});
  EXPECT_EQ(r.status, 0) << r.out << gateway.log();
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESHED);

  std::vector<std::string> expected = fullRefresh(products);
  expected.insert(expected.begin(), {Routes::productsTarget(USER), REFRESH_PATH});
  EXPECT_EQ(targets(), expected);
  const auto sent = gateway.requests();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + ACCESS);
  EXPECT_EQ(sent[2].header("Authorization"), std::string("Bearer ") + NEW_ACCESS);
  EXPECT_NE(sent[2].header("X-TARV-TracingID"), sent[0].header("X-TARV-TracingID"));
  EXPECT_TRUE(isTracingId(sent[2].header("X-TARV-TracingID")));
  // The later requests carry the new token too.
  EXPECT_EQ(sent.back().header("Authorization"), std::string("Bearer ") + NEW_ACCESS);
  const std::string log = logText();
  EXPECT_THAT(log, Not(HasSubstr(ACCESS)));
  EXPECT_THAT(log, Not(HasSubstr(NEW_ACCESS)));
}

// One failing refresh: what the stand-in answers differently from a healthy
// catalog, the exit status, the exact output, and the requests sent.
struct FailureCase {
  const char* name;
  std::function<void(GatewayStandin&, const std::vector<FakeProduct>&)> breakIt;
  std::string out;
  bool listReplaced;  // catalogV3.json was replaced by the new list
  std::function<std::vector<std::string>(const std::vector<FakeProduct>&)> requests;
};

TEST_F(CatalogCliTest, FailedStepsReportFailureAndKeepWhatCannotBeReplaced) {
  const std::string listTarget = Routes::productsTarget(USER);
  // The requests of a refresh that goes through all its steps.
  const auto everyStep = [&](const std::vector<FakeProduct>& changed) { return fullRefresh(changed); };
  const FailureCase cases[] = {
      {"list_503",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).status(503).body("down");
       },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      {"list_transport_failure",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) { g.onAny(Gateway::Main).target(listTarget).drop(); },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      // A 200 that is no product list does not replace the stored one.
      {"list_not_a_product_list",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).header("Content-Type", "text/html").body("<html>portal</html>");
       },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      // The token cannot be renewed: no retry, the credentials message.
      {"list_invalid_token_not_renewed",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).status(401).body("Invalid Token");
         g.on(Gateway::Main, "POST", REFRESH_PATH).status(401).json(R"({"errorDescription":"refresh refused"})");
       },
       // Of the refresh answer only its description is shown.
       std::string(FETCHING) + "[Error] : refresh refused : 401\n" + EXPIRED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget, REFRESH_PATH}; }},
      // A 403 without the token text is no expired token: no renewal.
      {"list_forbidden",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).status(403).body("invalid TOKEN");
       },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      // The rest is still refreshed; the failure is told at the end.
      {"component_list_500",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(Routes::componentsTarget()).status(500).body("{}");
       },
       std::string(FETCHING) + "[Error] : Unable to get Components list. Refresh catalog.\n" + REFRESH_FAILED, true,
       everyStep},
      {"one_product_404",
       [&](GatewayStandin& g, const std::vector<FakeProduct>& changed) {
         g.onAny(Gateway::Main).target(Routes::releasesTarget(changed[0].id, USER)).status(404).body("gone");
       },
       std::string(FETCHING) + REFRESH_FAILED, true,
       everyStep},
      // Answers with 200 that the readers could not read are refused: the
      // stored files stay and the refresh says it failed.
      {"list_of_numbers",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).json(R"({"products":[1,2,3]})");
       },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      {"list_of_empty_objects",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).json(R"({"products":[{},{}]})");
       },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      {"list_beyond_the_read_cap",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(listTarget).generatedBody(65LL << 20);
       },
       std::string(FETCHING) + REFRESH_FAILED, false,
       [&](const std::vector<FakeProduct>&) { return std::vector<std::string>{listTarget}; }},
      {"releases_with_a_fraction_for_a_version",
       [&](GatewayStandin& g, const std::vector<FakeProduct>& changed) {
         g.onAny(Gateway::Main)
             .target(Routes::releasesTarget(changed[0].id, USER))
             .json(R"({"releases":[{"version":2.1,"releaseID":"r"}]})");
       },
       std::string(FETCHING) + REFRESH_FAILED, true, everyStep},
      {"releases_that_are_no_json",
       [&](GatewayStandin& g, const std::vector<FakeProduct>& changed) {
         g.onAny(Gateway::Main).target(Routes::releasesTarget(changed[0].id, USER)).body("Service Unavailable");
       },
       std::string(FETCHING) + REFRESH_FAILED, true, everyStep},
      {"component_list_with_a_number_for_an_id",
       [&](GatewayStandin& g, const std::vector<FakeProduct>&) {
         g.onAny(Gateway::Main).target(Routes::componentsTarget()).json(R"([{"id":5,"name":"x"}])");
       },
       std::string(FETCHING) + "[Error] : Unable to get Components list. Refresh catalog.\n" + REFRESH_FAILED, true,
       everyStep},
      // A description whose "id" names no product file is not stored.
      {"product_answer_with_bad_id",
       [&](GatewayStandin& g, const std::vector<FakeProduct>& changed) {
         g.onAny(Gateway::Main).target(Routes::productTarget(changed[1].id)).json(R"({"id":"../../escape"})");
       },
       std::string(FETCHING) + REFRESH_FAILED, true,
       everyStep},
  };

  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0) << gateway.log();
  const std::map<std::string, std::string> before = catalogFiles();

  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two products changed on the gateway; the failing rule comes first.
    std::vector<FakeProduct> changed = {products[0], products[2]};
    for (auto& p : changed) p.etag = 9;
    std::vector<FakeProduct> served = {changed[0], products[1], changed[1]};
    gateway.clearRules();
    c.breakIt(gateway, changed);
    Routes::serve(gateway, USER, served);
    gateway.clearRequests();

    const auto r = run({"--catalog-refresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(targets(), c.requests(changed));
    if (!c.listReplaced) {
      EXPECT_EQ(catalogFiles(), before);
    }
    // Every product can still be listed and shown.
    const auto list = run({"--product-list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "---- List of products ----\ntool 0\ntool 1\ntool 2\n");
    const auto info = run({"--info", "--json"});
    EXPECT_EQ(info.status, 0);
    Json::Value document;
    ASSERT_TRUE(Json::read(info.out, document)) << info.out;
    EXPECT_EQ(document.getObject()[0].value.getArray().size(), products.size());
    // Put the healthy catalog back for the next case.
    serveCatalog();
    ASSERT_EQ(run({"--catalog-refresh"}).status, 0) << gateway.log();
  }
  EXPECT_FALSE(box.exists("/var/lib/tarv/escape.json"));
}

// The stored product list cannot be read (every read of it fails with EIO):
// the refresh takes the new list from the answer it checked, never from the
// file, so it needs no read of it, and fetches every product, since none is
// known to be fresh.
TEST_F(CatalogCliTest, AStoredListThatCannotBeReadLeavesEveryProductToFetch) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  box.setEnv("ASAN_OPTIONS", "detect_leaks=0");  // no leak check under ptrace
  logIn();
  serveCatalog();
  const auto r = box.run({"/bin/sh", "-c",
                          std::string("strace -f -qq -o /dev/null -P ") + CATALOG +
                              "/catalogV3.json -e inject=read:error=EIO " + VORPAK_CLI + " --catalog-refresh"},
                         "", 60);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESHED);
  EXPECT_EQ(targets(), fullRefresh(products));
  // Readable again: the list is all that is asked for.
  gateway.clearRequests();
  EXPECT_EQ(run({"--catalog-refresh"}).status, 0);
  EXPECT_EQ(targets(), fullRefresh({}));
}

// A 300 MB answer, accepted or refused: not received beyond the read cap,
// not logged beyond an excerpt, and the refresh fails with the stored list
// kept.
TEST_F(CatalogCliTest, AHugeAnswerIsNeitherHeldNorLogged) {
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  const std::map<std::string, std::string> before = catalogFiles();
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    gateway.clearRules();
    gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).status(status).generatedBody(300LL << 20);
    for (const std::string& f : box.listFiles(LOG_FOLDER)) std::filesystem::remove(box.hostPath(f));
    const auto r = box.run({"python3", "-c", MEASURED, VORPAK_CLI, "--catalog-refresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(FETCHING) + REFRESH_FAILED);
    EXPECT_LT(peakKib(r.err), peakBoundKib(256));
    EXPECT_LT(logText().size(), 1u << 20);
    EXPECT_EQ(catalogFiles(), before);
  }
}

// A gateway that takes every request and never answers: each command ends
// within 50 seconds (one no-progress time-out of 30, however many requests
// it would make) with an error, and the stored catalog stays.
// A 60 MiB product list of empty entries after real products: refused as a
// list that is mostly no products, the stored list kept byte for byte; and
// the same list stored by an older program is read by every later command
// well within 512 MiB.
TEST_F(CatalogCliTest, ASixtyMebibyteListOfEmptyEntriesIsRefusedAndReadCheaply) {
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  const std::map<std::string, std::string> before = catalogFiles();
  const std::string list = sixtyMebibyteList(",{}");
  std::ofstream(gateway.folder() / "tiny.json", std::ios::binary) << list;
  gateway.clearRules();
  gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).bodyFile("tiny.json");
  auto r = box.run({"python3", "-c", MEASURED, VORPAK_CLI, "--catalog-refresh"}, "", 120);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESH_FAILED);
  EXPECT_LT(peakKib(r.err), peakBoundKib(512));
  EXPECT_EQ(catalogFiles(), before);
  EXPECT_THAT(logText(), HasSubstr("Not storing the product list: the answer.products has "));

  box.writeFile(std::string(CATALOG) + "/catalogV3.json", list);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--product-list"}, {"--info", products[0].name}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> command = {"python3", "-c", MEASURED, VORPAK_CLI};
    command.insert(command.end(), args.begin(), args.end());
    r = box.run(command, "", 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(peakKib(r.err), peakBoundKib(512));
  }
}

// A 60 MiB product list whose tail is lists nested twenty deep (a container
// per two bytes of text) is refused within 512 MiB too: what the reader
// keeps beside the tree is part of the tree's bound.
TEST_F(CatalogCliTest, ASixtyMebibyteListOfNestedListsIsRefusedWithin512MiB) {
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  const std::map<std::string, std::string> before = catalogFiles();
  const std::string list = sixtyMebibyteList("," + std::string(20, '[') + "0" + std::string(20, ']'));
  std::ofstream(gateway.folder() / "nested.json", std::ios::binary) << list;
  gateway.clearRules();
  gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).bodyFile("nested.json");
  auto r = box.run({"python3", "-c", MEASURED, VORPAK_CLI, "--catalog-refresh"}, "", 120);
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(peakKib(r.err), peakBoundKib(512)) << r.err;
  EXPECT_EQ(catalogFiles(), before);
}

TEST_F(CatalogCliTest, AGatewayThatNeverAnswersEndsTheRefresh) {
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  const std::map<std::string, std::string> before = catalogFiles();
  gateway.clearRules();
  gateway.onAny(Gateway::Main).stall();

  const auto r = box.run({VORPAK_CLI, "--catalog-refresh"}, "", 50);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(FETCHING) + REFRESH_FAILED);
  EXPECT_EQ(catalogFiles(), before);
  EXPECT_THAT(logText(), HasSubstr("No data moved for 30 seconds"));
}

// Info asks the gateway for the package list of each product whose list is
// missing or stale: one wait in all.
TEST_F(CatalogCliTest, AGatewayThatNeverAnswersEndsInfo) {
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  gateway.clearRules();
  gateway.clearRequests();
  gateway.onAny(Gateway::Main).stall();

  const auto r = box.run({VORPAK_CLI, "--info", "--json"}, "", 50);
  EXPECT_EQ(r.status, 0);
  Json::Value document;
  ASSERT_TRUE(Json::read(r.out, document)) << r.out;
  EXPECT_EQ(document.getObject()[0].value.getArray().size(), products.size());
  EXPECT_EQ(gateway.requests().size(), 1u);
  EXPECT_THAT(logText(), HasSubstr("No data moved for 30 seconds"));
}

// A stored list of the wrong JSON kind is that file's read error for every
// command that reads it: said on the terminal, non-zero, nothing acted on.
TEST_F(CatalogCliTest, AStoredListOfTheWrongKindIsAReadErrorOfEveryReader) {
  Testing::ToolStandin tools{box};
  tools.placeTool(Testing::ToolStandin::ZEL);
  logIn();
  serveCatalog();
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  const std::string name = products[0].name;
  const std::string wrongKinds[] = {"[]", R"("text")", R"({"products":{}})", R"({"products":[5]})", "7",
                                    // Written by hand, with a byte-order mark.
                                    "\xEF\xBB\xBF" R"({"products":[{"productName":")" + name +
                                        R"(","productUUID":")" + products[0].id + R"("}]})"};
  for (const std::string& stored : wrongKinds) {
    box.writeFile(std::string(CATALOG) + "/catalogV3.json", stored);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--product-list"}, {"--info", name}, {"--install", name}}) {
      SCOPED_TRACE(stored + " " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
      gateway.clearRequests();
      const auto r = run(args, "y\n");
      EXPECT_NE(r.status, 0);
      // Said once, on standard error.
      const std::string& said = r.err;
      const std::string line =
          "[Error] : The product catalog " + std::string(CATALOG) + "/catalogV3.json cannot be read: ";
      ASSERT_NE(said.find(line), std::string::npos) << r.out << said;
      EXPECT_EQ(said.find(line), said.rfind(line)) << said;  // once
      EXPECT_THAT(r.out, Not(HasSubstr(line)));
      EXPECT_THAT(targets(), Not(Contains(HasSubstr("/packages"))));
      EXPECT_TRUE(tools.calls().empty());
    }
  }
}

TEST_F(CatalogCliTest, NobodyLoggedInAsksNothing) {
  serveCatalog();
  const auto r = run({"--catalog-refresh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(FETCHING) + EXPIRED);
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(CatalogCliTest, UserNameIsPercentEncodedInTheTargets) {
  gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/access-token")
      .json(std::string(R"({"access_token":")") + ACCESS + R"(","refresh_token":")" + REFRESH + R"("})");
  gateway.on(Gateway::Second, "POST", "/api/tamb/token").json(R"({"access_token":"S","refresh_token":"SR"})");
  // The login itself runs the catalog refresh.
  const std::string encoded = "a%20b%2F..%3Fx%3D1@corp.example";
  Routes::serve(gateway, encoded, {products[0]});
  const auto r = run({"--login", "a b/..?x=1@corp.example", "pw"});
  EXPECT_EQ(r.status, 0) << gateway.log();
  EXPECT_EQ(r.out, std::string("[Info] : Login is successful\n") + FETCHING + REFRESHED);
  const auto sent = targets();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 2, sent.end()),
            (std::vector<std::string>{Routes::productsTarget(encoded), Routes::releasesTarget(products[0].id, encoded),
                                      Routes::productTarget(products[0].id), Routes::componentsTarget()}));
}

TEST_F(CatalogCliTest, LoginRefreshFailureKeepsTheLogin) {
  gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/access-token")
      .json(std::string(R"({"access_token":")") + ACCESS + R"(","refresh_token":")" + REFRESH + R"("})");
  gateway.on(Gateway::Second, "POST", "/api/tamb/token").json(R"({"access_token":"S","refresh_token":"SR"})");
  auto r = run({"--login", USER, "pw"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("[Info] : Login is successful\n") + FETCHING + REFRESH_FAILED);
  EXPECT_EQ(run({"--check-login"}).status, 0);
}

TEST_F(CatalogCliTest, ChipsetRefreshStoresTheEntitlementsEncrypted) {
  logIn();
  const std::string entitlements = R"({"chipProducts":[{"name":"chip-x","id":7}]})";
  gateway.onAny(Gateway::Main).method("GET").target(Routes::entitlementsTarget()).json(entitlements);
  auto r = run({"--chipset-catalog-refresh"});
  EXPECT_EQ(r.status, 0) << gateway.log();
  EXPECT_EQ(r.out, "[Info] : Fetching chipset catalog ....\n[Info] : chipset catalog refreshed successfully\n");
  ASSERT_EQ(targets(), std::vector<std::string>{Routes::entitlementsTarget()});
  EXPECT_EQ(gateway.requests()[0].header("Authorization"), std::string("Bearer ") + ACCESS);

  const std::string path = std::string(DATA_HOME) + "/tamb2/ChipCatalog.json";
  std::string line = box.readFile(path);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  line.pop_back();
  EXPECT_THAT(line, Not(HasSubstr("chip-x")));
  std::string plain;
  ASSERT_EQ(Utils::Aes::decryptString(line, Settings::LOCK_AES_KEY, Settings::LOCK_AES_IV, plain, {}), 0);
  EXPECT_EQ(plain, entitlements);
  EXPECT_THAT(logText(), Not(HasSubstr("chip-x")));

  // A refusal keeps the stored entitlements.
  gateway.clearRules();
  gateway.onAny(Gateway::Main).method("GET").target(Routes::entitlementsTarget()).status(503).body("down");
  r = run({"--chipset-catalog-refresh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "[Info] : Fetching chipset catalog ....\n[Error] : chipset catalog refresh failed\n");
  EXPECT_EQ(box.readFile(path), line + "\n");
}

}  // namespace
