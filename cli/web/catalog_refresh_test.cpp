#include <gtest/gtest.h>

#include "testing/open_counter.h"
#include "web/catalog_request.h"
#include "web/catalog_web_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::FakeProduct;
using Testing::Gateway;
namespace Routes = Testing::CatalogRoutes;

using EtagLists = std::map<std::string, std::list<std::int32_t>>;
using Etags = std::map<std::string, std::int32_t>;

class CatalogRefreshTest : public CatalogWebTest {};

TEST_F(CatalogRefreshTest, RefreshListTakesNewChangedAndBrokenProductsInIdentifierOrder) {
  const auto p = FakeProduct::many(8);
  // Every product but p[6] has a sound release file.
  for (const auto& product : p) writeFile(releaseFile(product.id), R"({"etag":1})");
  writeFile(releaseFile(p[6].id), "{broken");

  const EtagLists old = {
      {p[0].id, {5}},     // same ETag: left alone
      {p[1].id, {5, 7}},  // the second recorded ETag differs
      {p[2].id, {5}},     // changed
      {p[3].id, {-1}},    // no "etag" in either catalog: -1 alike
      {p[5].id, {5, 5}},  // both recorded ETags equal: left alone
      {p[6].id, {5}},     // broken release file
      {p[7].id, {5}},     // only in the old catalog: ignored
  };
  const Etags fresh = {{p[5].id, 5}, {p[4].id, 1}, {p[3].id, -1}, {p[2].id, 6}, {p[1].id, 5}, {p[0].id, 5},
                       {p[6].id, 5}};
  const std::list<std::string> expected = {p[1].id, p[2].id, p[4].id, p[6].id};
  EXPECT_EQ(Tamb::GetProductsToRefreshList(old, fresh), expected);
  EXPECT_FALSE(fs::exists(releaseFile(p[6].id))) << "a broken release file is removed";
  EXPECT_TRUE(fs::exists(releaseFile(p[7].id)));
}

TEST_F(CatalogRefreshTest, FailedAnswersAreReportedInEachOperationsForm) {
  const std::string id = FakeProduct::many(1)[0].id;
  m_gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).status(503).body("down");
  m_gateway.onAny(Gateway::Main).target(Routes::releasesTarget(id, USER)).status(404).body("none");
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(id)).status(404).body("");
  m_gateway.onAny(Gateway::Main).target(Routes::componentsTarget()).status(500).json(R"({"e":1})");
  m_gateway.onAny(Gateway::Main).target(Routes::entitlementsTarget()).status(503).body("busy");
  startLoggedIn();

  struct Case {
    const char* name;
    std::function<int(std::string&)> call;
    int status;
    std::string errorJson;
    std::string logged;
  } cases[] = {
      {"product list", [](std::string& e) { return client()->refreshCatalogV3(e); }, 12,
       R"({"errorId":"0","errorCode":"503","errorMessage":"Error response from License Server : 503",)"
       R"("errorDetails":"Error response from License Server : 503 down"})",
       "Error getting catalog : Response : 503 down"},
      {"releases", [&](std::string& e) { return client()->refreshProductV3(id, e); }, 7,
       R"({"errorId":"0","errorCode":"404","errorMessage":"Error getting product Details : 404",)"
       R"("errorDetails":"none"})",
       "Error getting product Details : Response : 404 none"},
      // An empty body is no JSON object: errorId 8 and no detail.
      {"description", [&](std::string& e) { return client()->refreshProduct(id, e); }, 7,
       R"({"errorId":"8","errorCode":"404","errorMessage":" : 404",)"
       R"("errorDetails":"Error response from License Server : 404 "})",
       "Error getting product : Response : 404 "},
      {"components", [](std::string& e) { return client()->refreshComponents(e); }, 7,
       R"({"errorId":"0","errorCode":"500","errorMessage":"Error getting components list : 500",)"
       R"("errorDetails":"{\"e\":1}"})",
       "Error getting components list : Response : 500 {\"e\":1}"},
      {"entitlements", [](std::string& e) { return client()->refreshChipsetEntitlements(e); }, 12,
       R"({"errorId":"0","errorCode":"503","errorMessage":"Error getting Chipset entitlements 503",)"
       R"("errorDetails":"busy"})",
       "Error getting Chipset entitlements : Response : 503 busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    std::string error;
    EXPECT_EQ(c.call(error), c.status);
    EXPECT_EQ(error, c.errorJson);
    EXPECT_TRUE(m_log.reported(c.logged));
  }
  // Nothing was stored.
  EXPECT_FALSE(fs::exists(catalogFolder() / "catalogV3.json"));
  EXPECT_FALSE(fs::exists(catalogFolder() / "component" / "component.json"));
}

TEST_F(CatalogRefreshTest, ServerDetailReportUsesTheGatewaysDescription) {
  const std::string id = FakeProduct::many(1)[0].id;
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(id)).status(400).json(
      R"({"errorDescription":"x","errorDetails":"unknown product"})");
  startLoggedIn();
  std::string error;
  EXPECT_EQ(client()->refreshProduct(id, error), 7);
  EXPECT_EQ(error,
            R"({"errorId":"0","errorCode":"400","errorMessage":"unknown product : 400","errorDetails":)"
            R"("Error response from License Server : 400 {\"errorDescription\":\"x\",\"errorDetails\":)"
            R"(\"unknown product\"}"})");
}

TEST_F(CatalogRefreshTest, ProductDescriptionIsStoredUnderTheAnswersId) {
  const auto p = FakeProduct::many(2);
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(p[0].id)).json(Routes::productAnswer(p[1]));
  startLoggedIn();
  std::string error;
  EXPECT_EQ(client()->refreshProduct(p[0].id, error), 0);
  EXPECT_EQ(readFile(catalogFolder() / "product" / (p[1].id + ".json")), Routes::productAnswer(p[1]));
  EXPECT_FALSE(fs::exists(catalogFolder() / "product" / (p[0].id + ".json")));
}

// In a refresh, the description asked for one product that names another
// is refused: stored, it would replace the other product's file, and this
// product's release file would record the new ETag with no description
// stored, so no later refresh would ask again.
TEST_F(CatalogRefreshTest, ADescriptionNamingAnotherProductIsRefusedInTheRefresh) {
  const auto p = FakeProduct::many(2);
  auto other = p[1];
  other.name = "Forged";
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(p[0].id)).json(Routes::productAnswer(other)).times(1);
  Routes::serve(m_gateway, USER, p);
  startLoggedIn();
  std::string error;
  EXPECT_EQ(client()->refreshAllV3(error), 8);
  EXPECT_FALSE(fs::exists(releaseFile(p[0].id)));
  EXPECT_FALSE(fs::exists(catalogFolder() / "product" / (p[0].id + ".json")));
  EXPECT_EQ(readFile(catalogFolder() / "product" / (p[1].id + ".json")), Routes::productAnswer(p[1]));
  EXPECT_TRUE(m_log.reported("Not storing the description of " + p[0].id + ": the answer names " + p[1].id));

  // The next refresh asks for it again and stores it.
  EXPECT_EQ(client()->refreshAllV3(error), 0) << error;
  EXPECT_EQ(readFile(catalogFolder() / "product" / (p[0].id + ".json")), Routes::productAnswer(p[0]));
  EXPECT_TRUE(fs::exists(releaseFile(p[0].id)));
}

TEST_F(CatalogRefreshTest, SecondRefreshReadsEachStoredFileOnceAndAsksForTheListsOnly) {
  const auto products = FakeProduct::many(5);
  Routes::serve(m_gateway, USER, products);
  startLoggedIn();
  std::string error;
  ASSERT_EQ(client()->refreshAllV3(error), 0) << error;
  EXPECT_EQ(m_gateway.requests().size(), 2 + 2 * products.size());
  m_gateway.clearRequests();

  Testing::OpenCounter opens({catalogFolder().string(), (catalogFolder() / "productV3").string()});
  EXPECT_EQ(client()->refreshAllV3(error), 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{Routes::productsTarget(USER), Routes::componentsTarget()}));
  const auto counts = opens.counts();
  for (const auto& p : products) EXPECT_EQ(counts.at((catalogFolder() / "productV3" / (p.id + ".json")).string()), 1);
  // The list: the stored one before it is replaced; the new one is taken
  // from its check, not read back.
  EXPECT_EQ(counts.at((catalogFolder() / "catalogV3.json").string()), 1);
}

TEST_F(CatalogRefreshTest, ProductFailuresDoNotStopTheRefreshButDecideItsStatus) {
  auto products = FakeProduct::many(3);
  m_gateway.onAny(Gateway::Main).target(Routes::releasesTarget(products[0].id, USER)).status(503).body("busy");
  Routes::serve(m_gateway, USER, products);
  startLoggedIn();
  std::string error;
  EXPECT_EQ(client()->refreshAllV3(error), 12);
  EXPECT_EQ(error,
            R"({"errorId":"0","errorCode":"503","errorMessage":"Error getting product Details : 503",)"
            R"("errorDetails":"busy"})");
  // Everything else was fetched and stored.
  EXPECT_EQ(m_gateway.requests().size(), 2 + 2 * products.size());
  EXPECT_FALSE(fs::exists(releaseFile(products[0].id)));
  EXPECT_TRUE(fs::exists(releaseFile(products[2].id)));
  EXPECT_TRUE(fs::exists(catalogFolder() / "component" / "component.json"));
  EXPECT_TRUE(m_log.reported("Unable to refresh 1 of 3 products"));
}

// A product whose description could not be stored keeps its old ETag (its
// release file is not replaced), so every later refresh asks for it again
// until both files are stored.
TEST_F(CatalogRefreshTest, AProductWhoseDescriptionWasNotStoredIsFetchedAgain) {
  // The first refresh sees ETag 1, the later ones ETag 2. The description of
  // p[0] cannot be written in the second (a folder stands in its place), is
  // refused in the third and stored in the fourth.
  const auto p = FakeProduct::many(2);
  auto changed = p;
  for (auto& product : changed) product.etag = 2;
  const auto json = [&](const std::string& target, const std::string& body, int times = -1) {
    auto& rule = m_gateway.onAny(Gateway::Main).target(target).json(body);
    if (times > 0) rule.times(times);
  };
  json(Routes::productsTarget(USER), Routes::productsAnswer(p), 1);
  json(Routes::productsTarget(USER), Routes::productsAnswer(changed));
  for (std::size_t i = 0; i < p.size(); ++i) {
    json(Routes::releasesTarget(p[i].id, USER), Routes::releasesAnswer(p[i]), 1);
    json(Routes::releasesTarget(p[i].id, USER), Routes::releasesAnswer(changed[i]));
  }
  json(Routes::productTarget(p[0].id), Routes::productAnswer(p[0]), 2);
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(p[0].id)).status(500).body("{}").times(1);
  json(Routes::productTarget(p[0].id), Routes::productAnswer(p[0]));
  json(Routes::productTarget(p[1].id), Routes::productAnswer(p[1]));
  json(Routes::componentsTarget(), Routes::componentsAnswer());
  startLoggedIn();
  std::string error;
  ASSERT_EQ(client()->refreshAllV3(error), 0) << error;
  const std::string before = readFile(releaseFile(p[0].id));

  const fs::path description = catalogFolder() / "product" / (p[0].id + ".json");
  fs::remove(description);
  fs::create_directories(description / "in-the-way");
  EXPECT_EQ(client()->refreshAllV3(error), 1);
  EXPECT_EQ(readFile(releaseFile(p[0].id)), before);
  EXPECT_EQ(readFile(releaseFile(p[1].id)), Routes::releasesAnswer(changed[1]));

  fs::remove_all(description);
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAllV3(error), 7);
  const std::vector<std::string> onlyFirst = {Routes::productsTarget(USER), Routes::releasesTarget(p[0].id, USER),
                                              Routes::productTarget(p[0].id), Routes::componentsTarget()};
  EXPECT_EQ(targets(), onlyFirst);
  EXPECT_EQ(readFile(releaseFile(p[0].id)), before);

  // Answered at last: both files stored, and the refresh after asks nothing.
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAllV3(error), 0) << error;
  EXPECT_EQ(targets(), onlyFirst);
  EXPECT_EQ(readFile(releaseFile(p[0].id)), Routes::releasesAnswer(changed[0]));
  EXPECT_EQ(readFile(description), Routes::productAnswer(p[0]));
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAllV3(error), 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{Routes::productsTarget(USER), Routes::componentsTarget()}));
}

TEST_F(CatalogRefreshTest, AnswersOfUnexpectedShapeAreRefusedWithoutEndingTheRefresh) {
  const auto p = FakeProduct::many(2);
  const std::string unusable =
      R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to parse response from server",)"
      R"("errorDetails":"Unable to parse response from server"})";
  // Lists that the refresh or a reader would refuse in part are refused as a
  // whole: an identifier that cannot name a file, an ETag that is no
  // integer, mostly no products, an entry that is none, no list, more
  // entries than any list has.
  std::string tooMany = R"({"products":[)";
  for (int i = 0; i <= 1 << 16; ++i) tooMany += (i ? "," : "") + (R"({"productUUID":")" + p[1].id + R"("})");
  tooMany += "]}";
  const std::string refused[] = {
      tooMany,
      R"({"products":[{"productUUID":")" + p[0].id + R"(","etag":1},{"productUUID":"../../../../etc/x","etag":1}]})",
      R"({"products":[{"productUUID":")" + p[1].id + R"(","etag":"7"}]})",
      R"({"products":[{"productUUID":")" + p[1].id + R"(","etag":7},{},{},{}]})",
      R"({"products":[{"productUUID":")" + p[1].id + R"(","etag":7},5]})",
      R"({"products":{}})",
      R"(["products"])",
  };
  // A description whose "id" is no text ends that product's step only.
  m_gateway.onAny(Gateway::Main).target(Routes::productTarget(p[0].id)).json(R"({"id":12})").times(1);
  m_gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).json(Routes::productsAnswer(p)).times(1);
  for (const std::string& list : refused)
    m_gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).json(list).times(1);
  Routes::serve(m_gateway, USER, p);
  startLoggedIn();
  std::string error;
  EXPECT_EQ(client()->refreshAllV3(error), 8);
  EXPECT_EQ(error, unusable);
  EXPECT_EQ(targets().back(), Routes::componentsTarget());
  // The product whose description was refused keeps no new ETag: its
  // release file waits for the description.
  EXPECT_FALSE(fs::exists(releaseFile(p[0].id)));
  EXPECT_TRUE(fs::exists(releaseFile(p[1].id)));

  // The stored list stays byte for byte and nothing else is asked for.
  const std::string stored = readFile(catalogFolder() / "catalogV3.json");
  for (const std::string& list : refused) {
    SCOPED_TRACE(list);
    m_gateway.clearRequests();
    EXPECT_EQ(client()->refreshAllV3(error), 8);
    EXPECT_EQ(error, unusable);
    EXPECT_EQ(targets(), std::vector<std::string>{Routes::productsTarget(USER)});
    EXPECT_EQ(readFile(catalogFolder() / "catalogV3.json"), stored);
  }
  EXPECT_TRUE(m_log.reported("names productUUID \"../../../../etc/x\", no identifier"));
  EXPECT_TRUE(m_log.reported("3 of the 4 entries of the answer.products have no productUUID"));
  EXPECT_TRUE(m_log.reported("the answer.products has 65537 entries, more than the 65536 a product list may hold"));

  // A stored list with a string ETag (from elsewhere) does not stop the next
  // refresh.
  writeFile(catalogFolder() / "catalogV3.json",
            R"({"products":[{"productUUID":")" + p[1].id + R"(","etag":"7"}]})");
  m_gateway.clearRequests();
  EXPECT_EQ(client()->refreshAllV3(error), 0);
  EXPECT_EQ(targets().back(), Routes::componentsTarget());
}

TEST(CatalogRequestEncodeTest, OrdinaryTextStaysOthersArePercentEncoded) {
  const std::pair<std::string, std::string> cases[] = {
      {"user", "user"},
      {"first.last@corp.example", "first.last@corp.example"},
      {"a0b1c2d3-0000-4000-8000-00000000000f", "a0b1c2d3-0000-4000-8000-00000000000f"},
      {"a b/c?d=e&f#g", "a%20b%2Fc%3Fd%3De%26f%23g"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a..b", "a..b"},
      {"\xC3\xA9+%", "%C3%A9%2B%25"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Tamb::CatalogRequests::encode(in), out) << in;
}

}  // namespace
