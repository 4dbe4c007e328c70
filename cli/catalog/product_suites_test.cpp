/*
 * Exercises the suite, sub-suite, product-kind and etag queries against small JSON files put into
 * the fixture's catalog folder. The queries read members in file order, so the order of members in
 * these documents is part of what is tested and must not be rearranged. Expected statuses are
 * written as numbers: 0 for success, 8 for a document that cannot be parsed or a known suite
 * without products, 1 for a failed component lookup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;
using ::testing::ElementsAre;

struct CleanCase {
  const char* in;
  const char* out;
};

// The accented letter is two bytes in UTF-8, both outside the kept ranges, so both go. Blanks are
// not merged: removing the ampersand from "a & b" leaves two.
const CleanCase CLEAN_CASES[] = {
    {"Dev Suite_2-x", "Dev Suite_2-x"},
    {"R&D. Tools #1", "RD Tools 1"},
    {"a & b", "a  b"},
    {"Caf\xc3\xa9!", "Caf"},
    {".,;:!?&#", ""},
    {"tab\there", "tabhere"},
};

TEST(RemoveSpecialCharacterTest, KeepsLettersDigitsBlanksUnderscoresHyphens) {
  for (const auto& c : CLEAN_CASES) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Tamb::cCatalogClient::removeSpecialCharacter(c.in), c.out);
  }
}

const std::string SUITE = "55555555-0000-0000-0000-000000000001";
const std::string SUB = "55555555-0000-0000-0000-000000000002";
const std::string OTHER_SUB = "55555555-0000-0000-0000-000000000003";

class ProductSuitesTest : public CatalogFixture {
 protected:
  void catalog(const std::string& text) { put("catalogV3.json", text); }
  // A suite "Dev Tools" with sub-suite "Dev Extras"; products A (in the suite
  // through productSuites), B (in the sub-suite), C (in the suite through
  // subSuiteUuids after its productUUID), D (productSuites after its UUID).
  void standardCatalog() {
    // Here "Dev Extras" has its name before its uuid and "Late Name" has it after; the lookups
    // treat the two differently.
    catalog(R"({"productSuites":[{"id":")" + SUITE + R"(","name":"Dev Tools","subSuiteUuids":[")" + SUB + R"("]}],)"
            R"("subSuites":[{"name":"Dev Extras","uuid":")" + SUB + R"("},{"uuid":")" + OTHER_SUB + R"(","name":"Late Name"}],)"
            R"("products":[)"
            R"({"productSuites":[")" + SUITE + R"("],"productUUID":")" + ID_A + R"(","productName":"Alpha"},)"
            R"({"productUUID":")" + ID_B + R"(","subSuiteUuids":[")" + SUB + R"("],"productName":"Beta"},)"
            R"({"productUUID":")" + ID_C + R"(","subSuiteUuids":[")" + SUITE + R"("]},)"
            R"({"productUUID":")" + ID_D + R"(","productSuites":[")" + SUITE + R"("]}]})");
  }
};

TEST_F(ProductSuitesTest, SuiteIdentifierByName) {
  standardCatalog();
  struct Case {
    const char* name;
    std::string id;
  };
  // An empty id marks a miss: "Late Name" follows its uuid, and the double blank in "Dev  Tools"
  // survives cleaning. id is new for each case because a miss leaves it unchanged.
  for (const Case& c : {Case{"Dev Tools", SUITE}, Case{"dev tools", SUITE}, Case{"Dev. Tools!", SUITE},
                        Case{"DEV EXTRAS", SUB}, Case{"Late Name", ""}, Case{"Dev  Tools", ""}}) {
    SCOPED_TRACE(c.name);
    std::string id;
    EXPECT_EQ(store->getSuiteIdFromName(c.name, id), 0);
    EXPECT_EQ(id, c.id);
  }
  EXPECT_TRUE(log.hasInfo("dev  tools not found in Catalog."));
}

TEST_F(ProductSuitesTest, FirstArrayInTheFileWins) {
  catalog(R"({"subSuites":[{"name":"Both","uuid":")" + SUB + R"("}],"productSuites":[{"id":")" + SUITE +
          R"(","name":"Both"}]})");
  std::string id;
  // Both arrays hold the name; subSuites stands first, so its uuid is the answer.
  EXPECT_EQ(store->getSuiteIdFromName("both", id), 0);
  EXPECT_EQ(id, SUB);
}

TEST_F(ProductSuitesTest, ProductsOfASuite) {
  standardCatalog();
  std::list<std::string> products;
  EXPECT_EQ(store->getProductsFromSuite("Dev Tools", products), 0);
  // A comes through the marked productUUID and keeps its JSON quotes; C comes through the
  // remembered one and has none.
  EXPECT_THAT(products, ElementsAre("\"" + ID_A + "\"", ID_C));  // D's productSuites stands after its UUID

  products.clear();
  // The total adds B through "Dev Extras" and strips the quotes, so the ids are bare and sorted.
  EXPECT_EQ(store->getTotalProductsFromSuite("dev tools", products), 0);
  std::list<std::string> expected{ID_A, ID_B, ID_C};
  expected.sort();
  EXPECT_EQ(products, expected);

  products.clear();
  EXPECT_EQ(store->getProductsFromSuite("No Such Suite", products), 0);
  EXPECT_TRUE(products.empty());
  EXPECT_TRUE(log.hasInfo("Cannot get products,No Such Suite not found in Catalog."));
}

TEST_F(ProductSuitesTest, SuiteWithoutOwnProductsConsultsNoSubSuite) {
  catalog(R"({"productSuites":[{"id":")" + SUITE + R"(","name":"Empty","subSuiteUuids":[")" + SUB + R"("]}],)"
          R"("subSuites":[{"name":"Sub","uuid":")" + SUB + R"("}],)"
          R"("products":[{"productUUID":")" + ID_B + R"(","subSuiteUuids":[")" + SUB + R"("]}]})");
  std::list<std::string> products;
  // SUB does hold product B, but the lack of own products ends the query before a sub-suite is
  // read.
  EXPECT_EQ(store->getTotalProductsFromSuite("Empty", products), 8);
  EXPECT_TRUE(products.empty());
  EXPECT_TRUE(log.hasError("Couldn't find Product Ids: Empty"));
}

TEST_F(ProductSuitesTest, SubSuites) {
  standardCatalog();
  std::list<std::string> ids;
  EXPECT_EQ(store->getsubSuiteIdFromSuiteName("DEV TOOLS", ids), 0);
  EXPECT_THAT(ids, ElementsAre(SUB));
  // "Dev Extras" is a sub-suite and no entry of productSuites, so nothing is added; SUB is still
  // there from the call before.
  EXPECT_EQ(store->getsubSuiteIdFromSuiteName("dev extras", ids), 0);
  EXPECT_THAT(ids, ElementsAre(SUB));
  std::string name;
  EXPECT_EQ(store->getSubSuiteNameFromId(SUB, name), 0);
  EXPECT_EQ(name, "Dev Extras");
  name = "";
  EXPECT_EQ(store->getSubSuiteNameFromId(OTHER_SUB, name), 0);
  EXPECT_EQ(name, "");  // its name stands after its uuid
}

TEST_F(ProductSuitesTest, ProductType) {
  standardCatalog();
  put("component/component.json", R"([{"id":")" + ID_D + R"(","name":"Widget"}])");
  struct Case {
    const char* name;
    std::string answer;
    int status;
  };
  // For "dev extras" the last identifier met before the name is that of the suite "Dev Tools", as
  // the sub-suite's own uuid follows its name.
  const Case cases[] = {
      {"alpha", R"({"found":true,"productId":")" + ID_A + R"(","productType":"products"})", 0},
      {"Dev Tools", R"({"found":true,"productId":")" + SUITE + R"(","productType":"productSuites"})", 0},
      // The identifier is the latest one met, so member order decides.
      {"late name", R"({"found":true,"productId":")" + OTHER_SUB + R"(","productType":"subSuites"})", 0},
      {"dev extras", R"({"found":true,"productId":")" + SUITE + R"(","productType":"subSuites"})", 0},
      {"WIDGET", R"({"found":true,"productId":")" + ID_D + R"(","productType":"component"})", 0},
      {"nowhere", R"({"found":false,"productId":"Not Found","productType":"Not Found"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    EXPECT_EQ(store->getProductType(c.name, answer), c.status);
    EXPECT_EQ(answer, c.answer);
  }
  fs::remove(catalogPath("component/component.json"));
  std::string answer;
  // With its file gone the component lookup fails, and that status comes back in place of 0.
  EXPECT_EQ(store->getProductType("nowhere", answer), 1);
  fs::remove(catalogPath("catalogV3.json"));
  EXPECT_EQ(store->getProductType("alpha", answer), 8);
  EXPECT_EQ(answer, "{}");
}

TEST_F(ProductSuitesTest, UnreadableCatalog) {
  std::string id;
  std::list<std::string> list;
  // No catalog file was put, which ends like one that cannot be parsed.
  EXPECT_EQ(store->getSuiteIdFromName("x", id), 8);
  EXPECT_EQ(store->getProductsFromSuite("x", list), 8);
  EXPECT_EQ(store->getsubSuiteIdFromSuiteName("x", list), 8);
  EXPECT_EQ(store->getSubSuiteNameFromId("x", id), 8);
  EXPECT_TRUE(log.hasError("Failed parsing JSON: "));
}

TEST_F(ProductSuitesTest, OlderProductEtag) {
  std::int32_t etag = 5;
  // Without a product file the parse fails and etag is untouched; 5 then also survives the
  // document that has no etag. Of the two members in the last document the first, 12, counts.
  EXPECT_EQ(store->getProductsEtag(ID_A, etag), 8);
  put("product/" + ID_A + ".json", R"({"id":"x"})");
  EXPECT_EQ(store->getProductsEtag(ID_A, etag), 0);
  EXPECT_EQ(etag, 5);
  put("product/" + ID_A + ".json", R"({"etag":12,"etag":13})");
  EXPECT_EQ(store->getProductsEtag(ID_A, etag), 0);
  EXPECT_EQ(etag, 12);
}

}  // namespace
