// Product names, release lists and their freshness, version checks and
// downloads by product, against the gateway stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "products/catalog_helper_fixture.h"
#include "products/product_helper.h"
#include "web/download_test_fixture.h"

namespace {

using namespace CatalogHelperTesting;
using WebClientTesting::IMAGE;
using WebClientTesting::list;
using WebClientTesting::release;

// The slash at the end is doubled in packagesPath() and in the "/download/v2/t1" rule, which add
// their own, but not in the release notes path, which starts with "download/". The requests are
// expected with the same doubled slash.
const char* const API = "/vorpak/v1/tamb/";

// Holds no query: the tests compare it as the start of a request's target, so whatever follows the
// path is accepted.
std::string packagesPath() { return std::string(API) + "/catalog/v3/components/" + COMPONENT + "/packages"; }

// Builds the catalog text with the products in the order given, which matters when two names
// differ only in case. Names and ids go in unescaped, so they must hold no quote or backslash.
// {{"MyTool", P1}} gives one object in "products", an empty list gives {"products":[]}.
std::string catalogOf(const std::vector<std::pair<std::string, std::string>>& products) {
  std::string text = R"({"products":[)";
  for (std::size_t i = 0; i < products.size(); ++i)
    text += (i ? "," : "") + (R"({"productName":")" + products[i].first + R"(","productUUID":")" + products[i].second +
                              "\"}");
  return text + "]}";
}

// Gives each test an empty product map and a temporary folder of its own below m_home. Tests first
// write catalog files, then set gateway rules, then call startGateway() and logIn(), and judge a
// call by its status, its printed text, the log and the recorded requests.
class ProductQueriesTest : public CatalogHelperTest {
 protected:
  void SetUp() override {
    CatalogHelperTest::SetUp();
    // The map is static and outlives a test, so names left in it would answer lookups meant for
    // this test's catalog. It is cleared again in TearDown for the tests that follow.
    ProductHelper::productMap.clear();
    m_tmp = m_home / "tmp";
    fs::create_directories(m_tmp);
    ::setenv("TMPDIR", m_tmp.c_str(), 1);
    Tamb::WebClientPrivate::setOSDistTypeForTesting(1);  // a Debian host, whatever this one is
  }
  void TearDown() override {
    ProductHelper::productMap.clear();
    ::unsetenv("TMPDIR");
    Tamb::WebClientPrivate::setOSDistTypeForTesting(0);
    CatalogHelperTest::TearDown();
  }

  // "MyTool" (P1) with its core component COMPONENT, logged in.
  void storeMyTool() {
    // Writes files only: a test that needs the gateway starts it and logs in afterwards. Both
    // documents are needed, the catalog for the name and the release document for the component
    // behind it.
    storeCatalog(catalogOf({{"MyTool", P1}}));
    storeReleases(P1, releases({"1.0.0.0"}));
  }
  // Writes the stored package list of COMPONENT and dates it back by age. The time has to be set
  // after the write, which would otherwise make the file new again.
  void storePackages(const std::string& text, std::chrono::minutes age) {
    const fs::path file = catalog() / "component" / (std::string(COMPONENT) + ".json");
    spit(file, text);
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
  }
  // Each request as method and target, "GET /vorpak/...", in the order recorded since the last
  // clearRequests().
  std::vector<std::string> targets() const {
    std::vector<std::string> sent;
    for (const Testing::RecordedRequest& r : m_gateway.requests()) sent.push_back(r.method + " " + r.target);
    return sent;
  }
  template <class Fn>
  std::string captured(Fn&& body) {
    ::testing::internal::CaptureStdout();
    // A failed expectation inside body prints to the captured output too, so it also shows up in
    // the returned text. Captures cannot be nested.
    body();
    return ::testing::internal::GetCapturedStdout();
  }

  fs::path m_tmp;
};

TEST_F(ProductQueriesTest, ProductNamesResolveInAnyAsciiCase) {
  // "MyTool" and "mytool" become the same key once lowered, so P1 takes it and P3 is left without
  // a name. The second name starts with a two-byte UTF-8 letter, which lowering leaves alone.
  storeCatalog(catalogOf({{"MyTool", P1}, {"\xc3\x84rger", P2}, {"mytool", P3}}));
  for (const char* id : {P1, P2, P3}) storeReleases(id, releases({"1.0"}));

  for (const char* name : {"MyTool", "mytool", "MYTOOL"}) EXPECT_EQ(ProductHelper::getProductID(name), P1) << name;
  // Only "RGER" is folded here; the bytes of the first letter already equal those in the catalog.
  EXPECT_EQ(ProductHelper::getProductID("\xc3\x84RGER"), P2);
  EXPECT_EQ(ProductHelper::getProductID("\xc3\xa4rger"), "");  // non-ASCII letters keep their case
  // The map keeps the lowered name, not the catalog's spelling "MyTool".
  EXPECT_EQ(ProductHelper::getProductName(P1), "mytool");
  EXPECT_EQ(ProductHelper::getProductName("A0000001-0000-4000-8000-000000000001"), "");
  EXPECT_EQ(ProductHelper::getProductName(P3), "");  // the first product of a name stays
  EXPECT_NE(testLog().find("Input product \xc3\xa4rger not found, check if it is component"), std::string::npos);
}

TEST_F(ProductQueriesTest, WithoutProductsEveryLookupTriesTheBuildAgain) {
  storeCatalog(R"({"products":[]})");
  // Without products not even the title line is printed.
  EXPECT_EQ(captured([] { EXPECT_EQ(ProductHelper::listProducts(), 1); }), "");
  EXPECT_EQ(ProductHelper::getProductID("mytool"), "");
  const std::string log = testLog();
  // The first and last places differ only if the message was logged at least twice, once for each
  // of the two calls above. With no message at all both are npos and the check fails.
  EXPECT_NE(log.find("Failed to get products"), log.rfind("Failed to get products"));

  // The map is not cleared here: the next lookup has to notice the new catalog by itself, so an
  // empty map must not count as built.
  storeMyTool();
  EXPECT_EQ(ProductHelper::getProductID("mytool"), P1);
  EXPECT_EQ(captured([] { EXPECT_EQ(ProductHelper::listProducts(), 0); }), "---- List of products ----\nmytool\n");
}

TEST_F(ProductQueriesTest, InfoReleaseListsAskTheGatewayOnlyForStaleFiles) {
  storeMyTool();
  // The gateway offers only 5.0 and the stored file never does, so the versions returned tell
  // which of the two was used.
  m_gateway.on(Gateway::Main, "GET", packagesPath()).json(list({release("5.0", "t5", "a.zel", 1)}));
  startGateway();
  logIn();
  // Deliberately unsorted, so that file order, sorted order and reverse order can be told apart.
  const std::string fileList = list({release("1.0", "t1", "a.zel", 1), release("3.0", "t3", "a.zel", 1),
                                     release("2.0", "t2", "a.zel", 1)});

  // One minute short of the two hours after which the file counts as stale.
  storePackages(fileList, std::chrono::minutes(119));
  std::list<Tamb::cPackageDetails> packages;
  ASSERT_EQ(CatalogHelper::getPackageListForInfo(P1, packages, "", ""), 0);
  EXPECT_TRUE(m_gateway.requests().empty());
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages.front().version, "1.0");  // file order

  // With a bound, the accepted releases go to the front in reverse file order.
  packages = {Tamb::cPackageDetails{}};
  // An entry already in the list shows that accepted releases are added before it and that it is
  // kept. Going through the file, 1.0 is below the bound, 3.0 goes to the front, then 2.0 goes
  // before it; the bound itself is accepted.
  packages.front().version = "held";
  ASSERT_EQ(CatalogHelper::getPackageListForInfo(P1, packages, "2.0", ""), 0);
  std::vector<std::string> versions;
  for (const auto& p : packages) versions.push_back(p.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"2.0", "3.0", "held"}));

  // Past two hours by a minute: the age is read with the coarse clock of
  // time(), which may still be a second behind the time set here.
  storePackages(fileList, std::chrono::minutes(121));
  packages.clear();
  ASSERT_EQ(CatalogHelper::getPackageListForInfo(P1, packages, "", ""), 0);
  // Counts the whole test so far: the two calls on the fresh file added nothing.
  ASSERT_EQ(targets().size(), 1u);
  EXPECT_EQ(targets()[0].rfind("GET " + packagesPath(), 0), 0u) << targets()[0];
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages.front().version, "5.0");

  // A product whose release document names no core component asks nothing.
  storeReleases(P2, R"({"releases":[{"version":"1.0"}]})");
  // Drops the request made for the stale file, so that the check below covers only the call for
  // P2.
  m_gateway.clearRequests();
  EXPECT_EQ(CatalogHelper::getPackageList(P2, packages, "", ""), 1);
  EXPECT_TRUE(m_gateway.requests().empty());
  EXPECT_NE(testLog().find(std::string("Failed to get List of packages for product:") + P2), std::string::npos);
}

TEST_F(ProductQueriesTest, AvailableVersionChecks) {
  storeMyTool();
  m_gateway.on(Gateway::Main, "GET", packagesPath())
      .json(list({release("1.0", "t1", "a.zel", 1), release("1.2.0.0", "t2", "a.zel", 1)}));
  startGateway();
  logIn();
  struct Case {
    const char* version;
    bool found;
  } cases[] = {{"1.2", true}, {"1.2.0.0", true}, {"1.3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    bool found = false;
    EXPECT_EQ(ProductHelper::CheckProductAvailableVersion("MYTOOL", found, c.version), 0);
    EXPECT_EQ(found, c.found);
  }
  // Starts as true to show that a failed product lookup leaves the caller's flag as it was.
  bool found = true;
  EXPECT_EQ(captured([&] { EXPECT_EQ(ProductHelper::CheckProductAvailableVersion("toolcore", found, "1.0"), 1); }),
            "[Error] : toolcore not found\n");
  EXPECT_TRUE(found);

  spit(catalog() / "component" / "component.json", Routes::componentsAnswer());
  bool flag = false;
  // 4 is STATUS_NO_COMPONENT, the answer for a name that is neither a product nor a component.
  EXPECT_EQ(CatalogHelper::CheckZipTypeProducts("neither", flag), 4);
  EXPECT_FALSE(flag);
}

TEST_F(ProductQueriesTest, ProductDownloadsAcceptOnlyAFileThatIsThere) {
  storeMyTool();
  const std::string expired =
      "[Error] : Error: 11 Credentials have expired, Please login using command: vorpak-cli --login.\n";
  // An empty out is not compared, and an empty errorText is the start of any text, so neither
  // checks anything in its case. packageListRequests separates a plain download, with one request,
  // from one that went on to the size query, with two.
  struct Case {
    const char* name;
    std::function<void(Testing::GatewayStandin&)> rules;
    bool quiet;
    int status;
    std::string errorText;  // prefix
    std::string out;
    std::size_t packageListRequests;
  } cases[] = {
      {"downloaded",
       [](Testing::GatewayStandin& g) {
         // A download takes three answers: the list gives the token t1, the request for t1 gives
         // the file's address on the image host, and that host gives the content. The size 5 is
         // the length of "hello".
         g.on(Gateway::Main, "GET", packagesPath()).json(list({release("1.0", "t1", "pkg.zel", 5)}));
         g.on(Gateway::Main, "GET", std::string(API) + "/download/v2/t1").body(IMAGE + "/files/pkg.zel");
         g.on(Gateway::Image, "GET", "/files/pkg.zel").body("hello");
       },
       false, 0, "", "[Info] : Downloading mytool  ....\n", 1},
      {"no releases, quiet", [](Testing::GatewayStandin& g) { g.on(Gateway::Main, "GET", packagesPath()).body(""); },
       true, 1, "Download failed as releases are not available for the input product: mytool",
       "[Error] : Download failed as releases are not available for the input product: mytool\n", 1},
      {"unusable answer, size query finds no release either",
       [](Testing::GatewayStandin& g) {
         // times(1) uses this rule up on the download's own request, so the size query that
         // follows gets the next rule's empty answer.
         g.on(Gateway::Main, "GET", packagesPath()).json("{}").times(1);
         g.on(Gateway::Main, "GET", packagesPath()).body("");
       },
       false, 1, "Download failed as there are no releases available.",
       "[Info] : Downloading mytool  ....\n[Error] : Download failed as there are no releases available.\n", 2},
      {"refused, enough space",
       [](Testing::GatewayStandin& g) {
         // The size query finds a release of 5 bytes, which fits, so the error stays the 503 of
         // the first request.
         g.on(Gateway::Main, "GET", packagesPath()).status(503).body("down").times(1);
         g.on(Gateway::Main, "GET", packagesPath()).json(list({release("1.0", "t1", "pkg.zel", 5)}));
       },
       false, 1, "Download failed due to : Error fetching package from server Cannot get package details: 503", "",
       2},
      {"refused, too little space",
       [](Testing::GatewayStandin& g) {
         g.on(Gateway::Main, "GET", packagesPath()).status(503).body("down").times(1);
         // Close to the largest signed 64-bit value, about 9.22e18, so no real drive has room for
         // it and the space message takes the place of the 503.
         g.on(Gateway::Main, "GET", packagesPath())
             .json(list({release("1.0", "t1", "pkg.zel", 9000000000000000000LL)}));
       },
       true, 1, "Insufficient Space for download in drive : ", "", 2},
      {"credentials expired",
       [](Testing::GatewayStandin& g) {
         g.on(Gateway::Main, "GET", packagesPath()).status(401).body("Invalid Token");
         // The refresh is refused as well, which turns the 401 into status 11 in the text while
         // the call itself returns 1. The list is not asked for again, neither for a retry nor for
         // the size.
         g.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/refresh-token").status(401).json("{}");
       },
       false, 1, "Error: 11 Credentials",
       "[Info] : Downloading mytool  ....\n[Error] : Invalid Credentials : 401\n" + expired, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rule left from the case before would answer in place of the new ones, and its requests
    // would be counted here, so both are cleared before the gateway starts again.
    m_gateway.stop();
    m_gateway.clearRules();
    m_gateway.clearRequests();
    c.rules(m_gateway);
    startGateway();
    logIn();
    std::string path, errorText;
    int status = -1;
    const std::string out =
        captured([&] { status = CatalogHelper::downloadPackage(P1, path, errorText, false, "", "", c.quiet); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(errorText.rfind(c.errorText, 0), 0u) << errorText;
    if (!c.out.empty()) {
      EXPECT_EQ(out, c.out);
    }
    std::size_t lists = 0;
    // rfind with position 0 tests only the start of the text, and each match adds 1. The leading
    // "GET " keeps the token refresh out of the count.
    for (const std::string& t : targets()) lists += t.rfind("GET " + packagesPath(), 0) == 0;
    EXPECT_EQ(lists, c.packageListRequests);
    if (status == 0) {
      EXPECT_TRUE(fs::is_regular_file(path));
    }
  }
  // The free space is that of the folder the download uses.
  EXPECT_NE(testLog().find("Insufficient Space for download in drive : " + m_tmp.string()), std::string::npos);
}

TEST_F(ProductQueriesTest, DownloadByDistributionAndComponentDownloadsWordTheirFailures) {
  storeMyTool();
  m_gateway.on(Gateway::Main, "GET", packagesPath()).status(404).json(R"({"errorDetails":"gone"})");
  startGateway();
  logIn();
  std::string path, errorText;
  const std::string out = captured(
      [&] { EXPECT_EQ(CatalogHelper::downloadPackagebyOSDistType(P1, path, errorText, false, "", "", "Debian", false), 1); });
  EXPECT_EQ(errorText.rfind("Download failed{", 0), 0u) << errorText;
  std::size_t lists = 0;
  for (const std::string& t : targets()) lists += t.rfind("GET " + packagesPath(), 0) == 0;
  EXPECT_EQ(lists, 1u);  // no size query

  m_gateway.stop();
  // The 404 rule has no limit on its uses and would go on answering for the same path.
  m_gateway.clearRules();
  m_gateway.on(Gateway::Main, "GET", packagesPath()).body("");
  startGateway();
  logIn();
  // An empty list is worded with the component's id here, where downloadPackage names the product.
  EXPECT_EQ(captured([&] { EXPECT_EQ(CatalogHelper::downloadComponent(COMPONENT, path, false, "", ""), 1); }),
            std::string("[Error] : Download failed as releases are not available for the input component: ") +
                COMPONENT + "\n");
}

TEST_F(ProductQueriesTest, ReleaseNotesDownloads) {
  storeMyTool();
  // Replaces the release document written by storeMyTool(): the notes path below is made of this
  // component, version and target system.
  storeReleases(P1, std::string(R"({"componentID":")") + COMPONENT +
                        R"(","releases":[{"releaseID":"r12","version":"1.2","releaseBranch":"main","targetOS":"Linux"}]})");
  const std::string notes = std::string(API) + "download/releasenotes/direct/" + COMPONENT + "/1.2/Linux";
  const std::string start = "[Info] : Downloading Release Notes....\n";
  // The second case returns 0 although there is nothing to download: an answer that no files were
  // found is reported as information, while a 404 is an error.
  struct Case {
    const char* name;
    bool coreFeature;
    int httpStatus;
    const char* answer;
    int status;
    std::string out;
  } cases[] = {
      {"no core feature", false, 200, "", 1, "[Error] : Failed to get feature details for download\n"},
      {"no notes for the release", true, 200,
       R"({"success":false,"status":"No files found for given component, version, targetos details"})", 0,
       start + "[Info] : No Release Notes present for given product and version branch combination\n"},
      {"refused", true, 404, "gone", 1, start + "[Error] : Download failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the product document a previous case stored, so the Core feature exists only
    // where the case asks for it. Removing a file that is not there is no error.
    fs::remove(catalog() / "product" / (std::string(P1) + ".json"));
    if (c.coreFeature) storeProduct(P1, R"({"id":"x","features":[{"name":"Core","id":"f1"}]})");
    m_gateway.stop();
    m_gateway.clearRules();
    m_gateway.on(Gateway::Main, "GET", notes).status(c.httpStatus).body(c.answer);
    startGateway();
    logIn();
    std::string folder;
    int status = -1;
    EXPECT_EQ(captured([&] { status = CatalogHelper::downloadPackageReleaseNotes(P1, folder, "1.2", ""); }), c.out);
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace
