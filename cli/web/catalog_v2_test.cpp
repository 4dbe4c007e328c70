/*
 * Runs the web client's catalog calls against a gateway with scripted answers and checks the
 * status, the requests sent and their order, the files in the catalog folder and the log. A test
 * that needs answers registers them on m_gateway, calls startLoggedIn and then asks client();
 * targets() gives the requests in the order sent. The local refresh works on files alone, so its
 * tests write the stored texts themselves. Requests pile up across calls, so a test clears them
 * between steps.
 */
#include <gtest/gtest.h>

#include "common/utils.h"
#include "web/catalog_web_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;
namespace Routes = Testing::CatalogRoutes;

// The packages are reached by different routes: the catalog text names PRODUCT and SHARED, and
// only the product's own text names PACKAGE_A and PACKAGE_B.
const char* const PRODUCT = "b0000001-0000-4000-8000-000000000001";
const char* const PACKAGE_A = "d0000001-0000-4000-8000-00000000000a";
const char* const PACKAGE_B = "d0000001-0000-4000-8000-00000000000b";
const char* const SHARED = "d0000001-0000-4000-8000-0000000000ff";

// The whole refresh compares the stored catalog.json with this same string, so the file must hold
// the gateway's answer unchanged.
std::string olderCatalog(int version) {
  return "{\"version\":" + std::to_string(version) + ",\"products\":[{\"id\":\"" + PRODUCT +
         "\"}],\"sharedPackages\":[{\"id\":\"" + SHARED + "\"}]}";
}
std::string productWithPackages() {
  return std::string("{\"id\":\"") + PRODUCT + "\",\"packages\":[{\"id\":\"" + PACKAGE_A + "\"},{\"id\":\"" +
         PACKAGE_B + "\"}]}";
}
std::string package(const char* id) { return std::string("{\"id\":\"") + id + "\",\"version\":\"1.0\"}"; }

class CatalogV2Test : public CatalogWebTest {
 protected:
  // None of these answers is limited by times(), so they serve repeated refreshes. The version
  // answer and the catalog text carry the same number, which lets a second refresh without force
  // find its stored catalog up to date.
  void serveOlderCatalog(int version) {
    m_gateway.onAny(Gateway::Main).target(Routes::catalogVersionTarget()).json(R"({"version":)" +
                                                                              std::to_string(version) + "}");
    m_gateway.onAny(Gateway::Main).target(Routes::catalogV2Target()).json(olderCatalog(version));
    m_gateway.onAny(Gateway::Main).target(Routes::productTarget(PRODUCT)).json(productWithPackages());
    for (const char* id : {PACKAGE_A, PACKAGE_B, SHARED})
      m_gateway.onAny(Gateway::Main).target(Routes::packageTarget(id)).json(package(id));
    m_gateway.onAny(Gateway::Main).target(Routes::componentsTarget()).json("[]");
  }
  // The version request is left out because a forced refresh does not send it; the test of an
  // unforced refresh puts it in front itself.
  std::vector<std::string> wholeRefresh() const {
    return {Routes::catalogV2Target(),       Routes::productTarget(PRODUCT), Routes::packageTarget(PACKAGE_A),
            Routes::packageTarget(PACKAGE_B), Routes::packageTarget(SHARED),  Routes::componentsTarget()};
  }
};

TEST_F(CatalogV2Test, CatalogVersionAnswers) {
  struct Case {
    const char* body;
    int status;
    std::string version;
    bool errorSet;
  } cases[] = {
      {R"({"version":42})", 0, "42", false},
      // The first of "error" and "version" decides.
      {R"({"error":"denied","version":42})", 0, "", false},
      {R"({"other":1})", 0, "", false},
      {R"({"version":"42"})", 8, "", true},
      {"[42]", 8, "", true},
      {"not json", 8, "", true},
  };
  // Each answer serves one request, and they are used up in the order of registration, so the n-th
  // call below gets the n-th body. Both loops must walk the cases in the same order.
  for (const Case& c : cases)
    m_gateway.onAny(Gateway::Main).target(Routes::catalogVersionTarget()).json(c.body).times(1);
  startLoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string version, error;
    EXPECT_EQ(client()->getCatalogVersion(version, error), c.status);
    EXPECT_EQ(version, c.version);
    std::string expected;
    // Only an answer that cannot be parsed as expected fills error. For the body [42] the details
    // end in " : [42]", so they show what the server sent.
    if (c.errorSet) {
      const std::string message = "Error parsing Get Version response from server";
      Utils::ErrorMessage::generateErrorJson("8", "500", message, message + " : " + c.body, expected);
    }
    EXPECT_EQ(error, expected);
  }
  // The denied answer gives status 0 with version and error empty, so the log is the one place
  // where this test can see the denial.
  EXPECT_TRUE(m_log.reported(R"(Cannot authenticate user{"error":"denied","version":42})"));
}

TEST_F(CatalogV2Test, WholeRefreshWalksCatalogProductsPackagesSharedPackagesAndComponents) {
  serveOlderCatalog(3);
  startLoggedIn();
  std::string error;
  ASSERT_EQ(client()->refreshAll(error, false), 0) << error;
  std::vector<std::string> expected = {Routes::catalogVersionTarget()};
  for (const auto& t : wholeRefresh()) expected.push_back(t);
  EXPECT_EQ(targets(), expected);
  EXPECT_EQ(readFile(catalogFolder() / "catalog.json"), olderCatalog(3));
  // The .download file is the answer as received; the .json file is the record the merge builds,
  // checked here only for being there.
  for (const char* id : {PACKAGE_A, PACKAGE_B, SHARED}) {
    EXPECT_EQ(readFile(catalogFolder() / "package" / (std::string(id) + ".download")), package(id));
    EXPECT_TRUE(fs::exists(catalogFolder() / "package" / (std::string(id) + ".json")));
  }

  // Same version again: one request only. With force: no version request.
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAll(error, false), 0);
  EXPECT_EQ(targets(), std::vector<std::string>{Routes::catalogVersionTarget()});
  EXPECT_TRUE(m_log.reported("Updated Catalog already Present"));
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAll(error, true), 0);
  EXPECT_EQ(targets(), wholeRefresh());
}

TEST_F(CatalogV2Test, FailuresOfTheWholeRefresh) {
  // The one-time failures are registered before the lasting answers of serveOlderCatalog and are
  // used first. Each refresh below uses up one and gets a step further: 503 on the version, 404 on
  // the catalog, 500 on the components, then success.
  m_gateway.onAny(Gateway::Main).target(Routes::catalogVersionTarget()).status(503).body("busy").times(1);
  m_gateway.onAny(Gateway::Main).target(Routes::catalogV2Target()).status(404).body("gone").times(1);
  // Without times(1) this failure lasts through the whole test, so the final refresh returning 0
  // shows that a failed package does not decide the status.
  m_gateway.onAny(Gateway::Main).target(Routes::packageTarget(PACKAGE_A)).status(500).body("oops");
  m_gateway.onAny(Gateway::Main).target(Routes::componentsTarget()).status(500).body("oops").times(1);
  serveOlderCatalog(4);
  startLoggedIn();
  std::string error;
  // The version query fails: nothing else is asked.
  EXPECT_EQ(client()->refreshAll(error, false), 12);
  EXPECT_EQ(targets(), std::vector<std::string>{Routes::catalogVersionTarget()});
  // The catalog request fails.
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAll(error, true), 7);
  EXPECT_EQ(targets(), std::vector<std::string>{Routes::catalogV2Target()});
  // A failed package is logged and passed over; the component step decides.
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAll(error, true), 7);
  EXPECT_EQ(targets(), wholeRefresh());
  EXPECT_EQ(error,
            R"({"errorId":"7","errorCode":"500","errorMessage":"Unable to get Components list. Refresh catalog.",)"
            R"("errorDetails":"Unable to get Components list. Refresh catalog."})");
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAll(error, true), 0);
  EXPECT_TRUE(m_log.reported("Error getting package : Response : 500 oops"));
}

TEST_F(CatalogV2Test, StoredTextsOfTheWrongShapeEndTheWalkWith8) {
  struct Case {
    const char* name;
    std::string catalog;
    std::string product;
    int status;
    const char* logged;
  } cases[] = {
      {"products no array", R"({"products":{},"sharedPackages":[]})", "", 8, "Failed parsing : {}"},
      {"product entry no object", R"({"products":[1],"sharedPackages":[]})", "", 8, "Failed parsing : [1]"},
      {"product text no object", olderCatalog(1), "[]", 8, "Failed parsing : []"},
      {"packages no array", olderCatalog(1), R"({"packages":{}})", 8, "Failed parsing product details "},
      {"no products", R"({"sharedPackages":[]})", "", 8, "Couldn't find Product Ids: "},
  };
  startLoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases expect similar messages; an emptied log makes sure that the one found belongs
    // to this case.
    m_log.clear();
    writeFile(catalogFolder() / "catalog.json", c.catalog);
    writeFile(catalogFolder() / "product" / (std::string(PRODUCT) + ".json"), c.product);
    std::string error;
    EXPECT_EQ(client()->refreshLocalCatalog(error), c.status);
    EXPECT_TRUE(m_log.reported(c.logged));
  }
}

// Four refreshes of one folder pin down the status: all merges good gives 0, a broken product
// package 0, no shared packages 0, a broken shared package 8. Files carry over from step to step.
TEST_F(CatalogV2Test, LocalRefreshMergesEveryPackageAndAnswersWithTheLastSharedMerge) {
  startLoggedIn();
  writeFile(catalogFolder() / "catalog.json", olderCatalog(1));
  writeFile(catalogFolder() / "product" / (std::string(PRODUCT) + ".json"), productWithPackages());
  for (const char* id : {PACKAGE_A, PACKAGE_B, SHARED})
    writeFile(catalogFolder() / "package" / (std::string(id) + ".download"), package(id));
  std::string error;
  EXPECT_EQ(client()->refreshLocalCatalog(error), 0);
  for (const char* id : {PACKAGE_A, PACKAGE_B, SHARED})
    EXPECT_TRUE(fs::exists(catalogFolder() / "package" / (std::string(id) + ".json"))) << id;
  EXPECT_TRUE(m_gateway.requests().empty());

  // A product package whose merge fails does not decide the status when the
  // shared packages merge.
  writeFile(catalogFolder() / "package" / (std::string(PACKAGE_A) + ".download"), "{broken");
  EXPECT_EQ(client()->refreshLocalCatalog(error), 0);
  // Without shared packages the status is 0 whatever the product merges gave.
  writeFile(catalogFolder() / "catalog.json",
            std::string("{\"products\":[{\"id\":\"") + PRODUCT + "\"}],\"sharedPackages\":[]}");
  EXPECT_EQ(client()->refreshLocalCatalog(error), 0);
  // A shared package whose merge fails gives the merge's status.
  writeFile(catalogFolder() / "catalog.json", olderCatalog(1));
  // PACKAGE_A is still broken here, but the steps above gave 0 with it, so the 8 can only come
  // from SHARED.
  writeFile(catalogFolder() / "package" / (std::string(SHARED) + ".download"), "{broken");
  EXPECT_EQ(client()->refreshLocalCatalog(error), 8);
}

TEST_F(CatalogV2Test, PackageRefreshGivesTheMergesStatusAndComponentRefreshDoesNothing) {
  // An answer without "id" is not stored; the merge still builds the record.
  m_gateway.onAny(Gateway::Main).target(Routes::packageTarget(PACKAGE_A)).json(R"({"version":"1.0"})");
  startLoggedIn();
  std::string error;
  EXPECT_EQ(client()->refreshPackage(PACKAGE_A, error), 0);
  // refreshPackage returned 0 although nothing was stored, so status 0 does not promise a
  // .download file.
  EXPECT_FALSE(fs::exists(catalogFolder() / "package" / (std::string(PACKAGE_A) + ".download")));
  EXPECT_TRUE(fs::exists(catalogFolder() / "package" / (std::string(PACKAGE_A) + ".json")));
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshComponent(PACKAGE_A, error), 0);
  EXPECT_TRUE(m_gateway.requests().empty());
}

}  // namespace
