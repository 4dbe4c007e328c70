#include "products/catalog_helper.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/log/core.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "products/catalog_helper_fixture.h"
#include "testing/catalog_routes.h"
#include "testing/gateway_standin.h"
#include "web/tamb_web_client.h"

namespace {

using namespace CatalogHelperTesting;

TEST_F(CatalogHelperTest, InitializeRunsOnceAfterSuccessAndAgainAfterFailure) {
  // A data home whose folder is missing: no token or chipset folder can be made.
  ::setenv("TARV_DATA_HOME", (m_home / "missing" / "home").c_str(), 1);
  EXPECT_FALSE(CatalogHelper::initialize());
  EXPECT_FALSE(CatalogHelper::isInitialized);
  EXPECT_NE(testLog().find("Initialization failed"), std::string::npos);
  ::setenv("TARV_DATA_HOME", m_home.c_str(), 1);
  EXPECT_TRUE(CatalogHelper::initialize());
  EXPECT_TRUE(fs::is_directory(catalog() / "productV3"));
  EXPECT_TRUE(fs::is_directory(m_home / "tamb2" / "ChipDetails"));
  // Once initialised, a later call does not initialise again.
  fs::remove_all(catalog());
  EXPECT_TRUE(CatalogHelper::initialize());
  // A second start-up would have made the catalog folder again, as the first made productV3 below
  // it. A true answer therefore does not promise that the folders still exist.
  EXPECT_FALSE(fs::exists(catalog()));
}

TEST_F(CatalogHelperTest, RefreshCommandsReportTheirOutcome) {
  const auto products = FakeProduct::many(1);
  // The entitlements request is refused, and the next rule refuses the token refresh too, so the
  // login cannot be renewed. The refreshAll(false) row still succeeds with these answers; the
  // chipset row ends in the credentials error.
  m_gateway.onAny(Gateway::Main).target(Routes::entitlementsTarget()).status(401).body("Invalid Token");
  m_gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/refresh-token").status(401).json("{}");
  Routes::serve(m_gateway, "carl", products);
  startGateway();

  struct Case {
    const char* name;
    bool loggedIn;
    std::function<int()> run;
    int status;
    std::string out;
  } cases[] = {
      {"nobody logged in", false, [] { return CatalogHelper::refreshAll(true); }, 1,
       "[Info] : Fetching product catalog ....\n[Error] : Error: 11 Credentials have expired, Please login using "
       "command: vorpak-cli --login.\n"},
      {"refresh", true, [] { return CatalogHelper::refreshAll(false); }, 0,
       "[Info] : Fetching product catalog ....\n[Info] : Product catalog refreshed successfully\n"},
      {"chipset with expired token", true, [] { return CatalogHelper::refreshChipsetCatalog(); }, 1,
       "[Info] : Fetching chipset catalog ....\n[Error] : Invalid Credentials : 401\n"
       "[Error] : Error: 11 Credentials have expired, Please login using command: vorpak-cli --login.\n"},
  };
  // The order of the rows matters: the first needs a state without a login, and nothing in the
  // loop logs out after logIn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.loggedIn) logIn();
    // The flag outlives a row, so it is cleared to make the next command start up again with its
    // own row's login state.
    CatalogHelper::isInitialized = false;
    ::testing::internal::CaptureStdout();
    // The status is compared after the capture ends, because a failed expectation before that
    // would print into the text under test.
    const int status = c.run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(CatalogHelperTest, RefreshFailsWith2WhenTheClientsCannotStart) {
  ::setenv("TARV_DATA_HOME", (m_home / "missing" / "home").c_str(), 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CatalogHelper::refreshAll(true), 2);
  EXPECT_EQ(CatalogHelper::refreshChipsetCatalog(), 2);
  EXPECT_EQ(CatalogHelper::updateInstallation(), 2);
  std::map<std::string, std::string> map;
  EXPECT_EQ(CatalogHelper::getProductMap(map), 2);
  // Four calls give five lines: the two refreshes print a pair each, and updateInstallation and
  // getProductMap share the last one.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[Info] : Fetching product catalog ....\n[Error] : Product catalog refresh failed\n"
            "[Info] : Fetching chipset catalog ....\n[Error] : chipset catalog refresh failed\n"
            "[Error] : Initializing Product catalog failed\n");  // once per run
}

TEST_F(CatalogHelperTest, VerifyProductRelease) {
  ASSERT_TRUE(CatalogHelper::initialize());
  struct Case {
    const char* name;
    std::string document;  // empty: no file
    int result;
  } cases[] = {
      {"one real release", releases({"1.0.0.0"}), 0},
      {"only the placeholder release", releases({"0.0.0.0"}), 1},
      {"placeholder among others", releases({"0.0.0.0", "1.0.0.0"}), 0},
      {"empty releases", R"({"releases":[]})", 1},
      {"no releases member", R"({"componentID":"x"})", 0},
      {"not an object", "[1]", 1},
      {"no file", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the last row, which stores no file, would read the "[1]" document of the row
    // before and get its 1 from the wrong cause.
    fs::remove(catalog() / "productV3" / (std::string(P1) + ".json"));
    if (!c.document.empty()) storeReleases(P1, c.document);
    EXPECT_EQ(CatalogHelper::verifyProductRelease(P1), c.result);
  }
  EXPECT_NE(testLog().find(std::string(P1) + " has no release"), std::string::npos);
}

TEST_F(CatalogHelperTest, ProductMapKeepsTheFirstOfEqualNamesAndOnlyReleasedProducts) {
  ASSERT_TRUE(CatalogHelper::initialize());
  std::map<std::string, std::string> map;
  EXPECT_EQ(CatalogHelper::getProductMap(map), 1);  // no catalog yet
  EXPECT_NE(testLog().find("Unable to get products, rc=8"), std::string::npos);

  // Five entries give one new map entry. Names are compared in lower case, so "TOOL" duplicates
  // "Tool" and P1 stays; "Other" has just the placeholder release; "NoId" lacks an id; the name 7
  // is not a string. Such entries are skipped without failing the call.
  storeCatalog(std::string(R"({"products":[{"productName":"Tool","productUUID":")") + P1 +
               R"("},{"productName":"TOOL","productUUID":")" + P2 + R"("},{"productName":"Other","productUUID":")" +
               P3 + R"("},{"productName":"NoId"},{"productName":7,"productUUID":")" + P1 + R"("}]})");
  storeReleases(P1, releases({"1.0.0.0"}));
  storeReleases(P2, releases({"2.0.0.0"}));
  storeReleases(P3, releases({"0.0.0.0"}));
  // The map is added to, not replaced, so a caller that reuses one must clear it first, as the
  // later steps do.
  map["kept"] = "earlier";
  EXPECT_EQ(CatalogHelper::getProductMap(map), 0);
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"kept", "earlier"}, {"tool", P1}}));

  // A non-object entry is the catalog's read error: nothing is taken.
  storeCatalog(std::string(R"({"products":[{"productName":"Tool","productUUID":")") + P1 + R"("},3]})");
  map.clear();
  EXPECT_EQ(CatalogHelper::getProductMap(map), 1);
  EXPECT_EQ(map.size(), 0u);
  storeCatalog(R"({"products":[]})");
  map.clear();
  EXPECT_EQ(CatalogHelper::getProductMap(map), 0);
  EXPECT_TRUE(map.empty());
}

TEST_F(CatalogHelperTest, ProductDocumentLookups) {
  ASSERT_TRUE(CatalogHelper::initialize());
  // Three names match "core" when case is ignored, with the ids f1, f3 and f4. The package count
  // is the array's length: its two plain numbers count although they are no package objects.
  storeProduct(P1, R"({"name":"Tool","packages":[1,2],"features":[{"name":"Core","id":"f1"},)"
                   R"({"name":"Extra","id":"f2"},{"name":"CORE","id":"f3"},{"name":"core","id":"f4"}]})");
  std::string name;
  int count = -1;
  EXPECT_EQ(CatalogHelper::getProductName(P1, name, count), 0);
  EXPECT_EQ(name, "Tool");
  EXPECT_EQ(count, 2);
  std::list<std::string> features = {"before"};
  EXPECT_EQ(CatalogHelper::getFeatureList(P1, features), 0);
  EXPECT_EQ(features, (std::list<std::string>{"before", "Core", "Extra", "CORE", "core"}));
  std::string core;
  EXPECT_EQ(CatalogHelper::getCoreFeature(P1, core), 0);
  EXPECT_EQ(core, "f4");  // the last core feature

  // A missing features member is an empty list to getFeatureList but a failure to getCoreFeature,
  // and a missing name or packages member does not fail getProductName. With members of the wrong
  // type all three fail.
  struct Case {
    const char* name;
    std::string document;
    int nameResult, featuresResult, coreResult;
  } cases[] = {
      {"no features", R"({"name":"T"})", 0, 0, 1},
      {"core without id", R"({"features":[{"name":"core"}]})", 0, 0, 1},
      {"no core", R"({"features":[{"name":"extra","id":"x"}]})", 0, 0, 1},
      {"wrong member types", R"({"name":1,"packages":{},"features":{}})", 1, 1, 1},
      {"array document", "[]", 1, 1, 1},
      {"not json", "{oops", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeProduct(P2, c.document);
    std::list<std::string> list;
    std::string id;
    EXPECT_EQ(CatalogHelper::getProductName(P2, name, count), c.nameResult);
    EXPECT_EQ(CatalogHelper::getFeatureList(P2, list), c.featuresResult);
    EXPECT_EQ(CatalogHelper::getCoreFeature(P2, id), c.coreResult);
  }
  EXPECT_NE(testLog().find("Exception occured while parsing product feature details"), std::string::npos);
}

TEST_F(CatalogHelperTest, MissingProductDocumentIsFetchedOnce) {
  const FakeProduct product = FakeProduct::many(1)[0];
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(product.id)).json(Routes::productAnswer(product));
  startGateway();
  ASSERT_TRUE(CatalogHelper::initialize());
  Json::Value document;
  EXPECT_EQ(CatalogHelper::getProductJson(product.id, document), 0);
  EXPECT_EQ(Json::write(document), Routes::productAnswer(product));
  // Answered without another request: the document fetched by the first call is reused, so the
  // count stays at 1.
  EXPECT_EQ(CatalogHelper::getProductJson(product.id, document), 0);
  EXPECT_EQ(m_gateway.requests().size(), 1u);

  const std::string missing = FakeProduct::many(2)[1].id;
  // No route serves this id, so the lookup fails after a single request, without a retry: the
  // count goes from 1 to 2.
  EXPECT_EQ(CatalogHelper::getProductJson(missing, document), 1);
  EXPECT_EQ(m_gateway.requests().size(), 2u);
}

TEST_F(CatalogHelperTest, CoreComponentSuiteAndComponentLookups) {
  ASSERT_TRUE(CatalogHelper::initialize());
  storeReleases(P1, R"({"componentID":"first","componentID":"last"})");
  storeReleases(P2, R"({"releases":[]})");
  std::string component = "stale";
  EXPECT_EQ(CatalogHelper::getCoreComponentForProduct(P1, component), 0);
  EXPECT_EQ(component, "last");
  // The output is cleared even when the lookup fails, so an id from an earlier call cannot be
  // mistaken for this product's.
  EXPECT_EQ(CatalogHelper::getCoreComponentForProduct(P2, component), 1);
  EXPECT_EQ(component, "");
  EXPECT_EQ(CatalogHelper::getCoreComponentForProduct(P3, component), 1);

  // The delimiter j is needed because the text holds a closing parenthesis followed by a quote,
  // which would end a plain raw string.
  storeCatalog(R"j({"products":[],"productSuites":[{"id":"s1","name":"Suite (One)"}]})j");
  std::string suite;
  // Parentheses in the catalog's name are ignored, so "Suite (One)" is found as "Suite One".
  EXPECT_EQ(CatalogHelper::getSuiteIdFromSuiteName("Suite One", suite), 0);
  EXPECT_EQ(suite, "s1");
  suite.clear();
  // An unknown suite still returns 0, so a caller must look at the id: empty means not found.
  EXPECT_EQ(CatalogHelper::getSuiteIdFromSuiteName("Nothing", suite), 0);
  EXPECT_EQ(suite, "");
  // A suite entry of the wrong shape is a failed lookup, not an exception.
  storeCatalog(R"({"productSuites":[{"id":5,"name":"S"}]})");
  EXPECT_EQ(CatalogHelper::getSuiteIdFromSuiteName("S", suite), 1);
  EXPECT_NE(testLog().find("Unable to get S"), std::string::npos);

  spit(catalog() / "component" / "component.json",
       std::string(R"([{"id":")") + COMPONENT + R"(","name":"ToolCore"}])");
  ::testing::internal::CaptureStdout();
  std::string id;
  EXPECT_EQ(CatalogHelper::getComponentID("toolcore", id), 0);
  EXPECT_EQ(id, COMPONENT);
  id.clear();
  // An unknown name gives 4 and a missing component file 1, yet the user sees the same message for
  // both.
  EXPECT_EQ(CatalogHelper::getComponentID("nothing", id), 4);
  fs::remove(catalog() / "component" / "component.json");
  EXPECT_EQ(CatalogHelper::getComponentID("toolcore", id), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[Error] : Please enter a valid product or component name\n"
            "[Error] : Please enter a valid product or component name\n");
}

TEST_F(CatalogHelperTest, ProductDetailsFromTheCatalogEntry) {
  storeCatalog(std::string(R"({"products":[{"productUUID":")") + P2 + R"(","displayName":"Other"},)" +
               R"({"productUUID":")" + P1 + R"(","isInternal":true,"productClassification":"Tools",)" +
               R"j("displayName":"Tools (x86)","vorpakdId":1234},{"productUUID":")j" + P1 +
               R"(","displayName":"Second"}]})");
  // The dashes show which outputs are written: a member missing from the entry, or a product
  // without an entry, leaves the caller's text as it was and still returns 0.
  std::string internal = "-", classification = "-", display = "-", vorpakd = "-";
  // Of the two entries for P1 the first is used, so "Second" does not appear. The boolean and the
  // number come back as text, and "Tools (x86)" loses its parentheses.
  EXPECT_EQ(CatalogHelper::getProductDetails(P1, internal, classification, display, vorpakd), 0);
  EXPECT_EQ(internal, "true");
  EXPECT_EQ(classification, "Tools");
  EXPECT_EQ(display, "Tools x86");
  EXPECT_EQ(vorpakd, "1234");

  internal = classification = display = vorpakd = "-";
  EXPECT_EQ(CatalogHelper::getProductDetails(P3, internal, classification, display, vorpakd), 0);
  EXPECT_EQ(internal + classification + display + vorpakd, "----");
  EXPECT_EQ(CatalogHelper::getProductDetails(P2, internal, classification, display, vorpakd), 0);
  EXPECT_EQ(internal + classification + display + vorpakd, "--Other-");
}

TEST_F(CatalogHelperTest, ErrorMessageOfAnErrorJson) {
  // The first of two equal members counts here, whereas componentID above takes the last. Text
  // without a usable message gives an empty string, and setProxyUrl then shows the raw text
  // instead.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"errorId":"7","errorMessage":"first","errorMessage":"second"})", "first"},
      {"{}", ""},
      {"not json", ""},
      {R"({"errorMessage":5})", ""},
      {R"(["errorMessage"])", ""},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(CatalogHelper::extractErrorMessage(text), message) << text;
}

TEST_F(CatalogHelperTest, UpdateInstallationMergesThePackagesWithoutRequests) {
  startGateway();
  ASSERT_TRUE(CatalogHelper::initialize());
  const std::string package = "d0000001-0000-4000-8000-00000000000a";
  // The product's own package list is empty, so the package file checked below can come from
  // sharedPackages alone.
  spit(catalog() / "catalog.json",
       std::string(R"({"products":[{"id":")") + P1 + R"("}],"sharedPackages":[{"id":")" + package + R"("}]})");
  storeProduct(P1, R"({"packages":[]})");
  EXPECT_EQ(CatalogHelper::updateInstallation(), 0);
  EXPECT_TRUE(fs::exists(catalog() / "package" / (package + ".json")));
  spit(catalog() / "catalog.json", "[]");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CatalogHelper::updateInstallation(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[Error] : Unable to get products. Refresh catalog.\n[Error] : Updating Package Installation failed\n");
  EXPECT_TRUE(m_gateway.requests().empty());
}

}  // namespace
