#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;
using EtagList = std::map<std::string, std::list<std::int32_t>>;
using EtagNumber = std::map<std::string, std::int32_t>;

class CatalogV3Test : public CatalogFixture {
 protected:
  void catalog(const std::string& products) {
    std::string error;
    ASSERT_EQ(store->catalogResponseV3(R"({"version":1,"products":)" + products + "}", error), 0);
  }
  void releases(const std::string& id, const std::string& text) { put("productV3/" + id + ".json", text); }
};

TEST_F(CatalogV3Test, StoresAnswersByteForByte) {
  std::string error;
  const std::string answer = R"({"products":[]} )";
  ASSERT_EQ(store->catalogResponseV3(answer, error), 0);
  EXPECT_EQ(get("catalogV3.json"), answer);
  ASSERT_EQ(store->productResponseV3(R"({"etag":5})", ID_A, error), 0);
  EXPECT_EQ(get("productV3/" + ID_A + ".json"), R"({"etag":5})");
  std::string out;
  EXPECT_EQ(store->getProductDetailsV3(ID_A, out), 0);
  EXPECT_EQ(out, R"({"etag":5})");
  EXPECT_EQ(store->getCatalogV3(out), 0);
  EXPECT_EQ(out, answer);
}

TEST_F(CatalogV3Test, RefusesProductIdentifiersThatAreNoIdentifiers) {
  for (const std::string& id : std::vector<std::string>{"../catalogV3", "a/b", "..", "", ID_A + "/../x"}) {
    SCOPED_TRACE(id);
    std::string error;
    EXPECT_EQ(store->productResponseV3("{}", id, error), 8);
    EXPECT_EQ(error,
              R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to parse response from server","errorDetails":"Unable to parse response from server"})");
  }
  EXPECT_FALSE(has("catalogV3.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(catalogPath("productV3")), fs::directory_iterator()), 0);
  // Nor do readers follow such a name, or delete through it.
  put("victim.json", "[]");
  std::string out;
  EXPECT_EQ(store->getProductDetailsV3("../victim", out), 1);
  EXPECT_FALSE(store->IsProductV3DataValid("../victim"));
  EXPECT_TRUE(has("victim.json"));
}

TEST_F(CatalogV3Test, ProductWriteFailureGivesItsOwnErrorJson) {
  put("productV3/" + ID_A + ".json.temp/blocker", "x");
  std::string error;
  EXPECT_EQ(store->productResponseV3("{}", ID_A, error), 1);
  EXPECT_EQ(error, R"({"errorId":"1","errorCode":"500","errorMessage":"Unable to write catalog file","errorDetails":"Unable to write catalog file : )" +
                       m_home.string() + "/catalog//productV3/" + ID_A + R"(.json"})");
}

struct ProductsCase {
  const char* name;
  const char* file;  // null: none
  int status;
  const char* out;
};

const ProductsCase PRODUCTS_CASES[] = {
    {"empty_array", R"({"products":[]})", 0, "[]"},
    {"compact_output", R"({ "products" : [ {"a" : 1} ] })", 0, R"([{"a":1}])"},
    {"last_member_wins", R"({"products":[1],"products":[2]})", 0, "[2]"},
    {"no_products", R"({"version":1})", 8, ""},
    {"several_lines", "{\"products\":\n[]}", 8, ""},
    {"not_object", "[]", 8, ""},
    {"missing", nullptr, 8, ""},
};

TEST_F(CatalogV3Test, ProductsOfTheCatalog) {
  for (const auto& c : PRODUCTS_CASES) {
    SCOPED_TRACE(c.name);
    fs::remove(catalogPath("catalogV3.json"));
    if (c.file != nullptr) put("catalogV3.json", c.file);
    std::string out = "stale";
    EXPECT_EQ(store->getProductsV3(out), c.status);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_TRUE(log.hasError(R"(Couldn't find Product Ids: {"version":1})"));
}

TEST_F(CatalogV3Test, ReleaseFileValidity) {
  releases(ID_A, "{}");
  releases(ID_B, "[]");
  EXPECT_TRUE(store->IsProductV3DataValid(ID_A));
  EXPECT_FALSE(store->IsProductV3DataValid(ID_B));
  EXPECT_FALSE(has("productV3/" + ID_B + ".json"));
  EXPECT_FALSE(store->IsProductV3DataValid(ID_C));  // missing
  EXPECT_THAT(log.errors.back(), ::testing::StartsWith("Cannot remove old file: "));

  std::int32_t etag = 42;
  EXPECT_EQ(store->getProductsV3Etag(ID_A, etag), 0);
  EXPECT_EQ(etag, 42);  // "{}" has no etag
  releases(ID_A, R"({"etag":3,"etag":4})");
  EXPECT_EQ(store->getProductsV3Etag(ID_A, etag), 0);
  EXPECT_EQ(etag, 3);  // the first one
  releases(ID_A, "[1]");
  EXPECT_EQ(store->getProductsV3Etag(ID_A, etag), 8);
}

TEST_F(CatalogV3Test, NumberMapFirstEntryWins) {
  catalog(R"([{"productUUID":")" + ID_A + R"(","etag":7},)"
          R"({"etag":9,"productUUID":")" + ID_B + R"("},)"
          R"({"productUUID":")" + ID_C + R"("},)"
          R"({"etag":11},)"
          R"({"productUUID":")" + ID_A + R"(","etag":8}])");
  EtagNumber map{{"keep", 1}};  // never emptied
  EXPECT_EQ(store->getProductsEtagMapV3(map), 0);
  EXPECT_EQ(map, (EtagNumber{{"keep", 1}, {ID_A, 7}, {ID_B, 9}, {ID_C, -1}}));
}

TEST_F(CatalogV3Test, ListMapFollowsMemberOrder) {
  catalog(R"([{"productUUID":")" + ID_A + R"(","etag":7},)"
          R"({"etag":7,"productUUID":")" + ID_B + R"("},)"
          R"({"productUUID":")" + ID_C + R"(","etag":3,"etag":4},)"
          R"({"productUUID":")" + ID_D + R"(","etag":1},)"
          R"({"productUUID":")" + ID_D + R"(","etag":2}])");
  releases(ID_A, R"({"etag":5})");
  releases(ID_B, R"({"etag":5})");
  releases(ID_C, R"({"etag":0})");  // zero counts as none
  releases(ID_D, "{}");
  EtagList map;
  EXPECT_EQ(store->getProductsEtagMapV3(map), 0);
  EXPECT_EQ(map, (EtagList{{ID_A, {5, 7}}, {ID_B, {7, 5}}, {ID_C, {3, 4}}, {ID_D, {2}}}));
}

TEST_F(CatalogV3Test, MapsWithBrokenCatalogs) {
  EtagNumber numbers;
  EtagList lists;
  EXPECT_EQ(store->getProductsEtagMapV3(numbers), 8);  // no catalog
  EXPECT_EQ(store->getProductsEtagMapV3(lists), 8);
  catalog(R"([{"productUUID":")" + ID_A + R"(","etag":7},"oops",{"productUUID":")" + ID_B + R"(","etag":1}])");
  EXPECT_EQ(store->getProductsEtagMapV3(numbers), 8);
  EXPECT_EQ(numbers, (EtagNumber{{ID_A, 7}}));  // keys before the bad entry stay
  EXPECT_TRUE(log.hasError("Failed parsing product entry: \"oops\""));
  EXPECT_EQ(store->getProductsEtagMapV3(lists), 8);
  EXPECT_EQ(lists, (EtagList{{ID_A, {7}}}));
}

TEST_F(CatalogV3Test, ListMapStatusIsTheLastReleaseRead) {
  catalog(R"([{"productUUID":")" + ID_A + R"(","etag":7}])");  // no release file
  EtagList map;
  EXPECT_EQ(store->getProductsEtagMapV3(map), 8);
  EXPECT_EQ(map, (EtagList{{ID_A, {7}}}));
}

}  // namespace
