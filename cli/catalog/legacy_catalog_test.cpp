/*
 * Feeds server answers to the catalog store and compares the resulting files, status, error JSON
 * and log lines with exact texts. A package takes two steps: packageResponse keeps its answer as a
 * .download file, and mergePackage turns that into the .json file which getPackage returns. The
 * statuses checked are 0 for success, 1 for a file that cannot be read or written and 8 for
 * unusable content or identifiers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;

const char* const NO_PRODUCT_ID =
    R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to get product id from response","errorDetails":"Unable to get product id from response"})";
// Expected when the answer is no JSON object, or when its id could not serve as a file name, such
// as one with a slash or two dots.
const char* const UNPARSEABLE =
    R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to parse response from server","errorDetails":"Unable to parse response from server"})";

class LegacyCatalogTest : public CatalogFixture {};

TEST_F(LegacyCatalogTest, ProductAnswerStoredUnderItsOwnId) {
  std::string error = "untouched";
  // The id comes second and after a space, so the comparison below shows that the stored bytes are
  // the answer itself and not JSON written out again.
  const std::string answer = R"({"name":"Tool", "id":")" + ID_B + R"("})";
  EXPECT_EQ(store->productResponse(answer, error), 0);
  EXPECT_EQ(get("product/" + ID_B + ".json"), answer);
  EXPECT_EQ(error, "untouched");
  std::string out;
  EXPECT_EQ(store->getProduct(ID_B, out), 0);
  EXPECT_EQ(out, answer);

  // A package answer lands in a .download file, because the .json name belongs to the result of
  // mergePackage.
  const std::string package = R"({"id":")" + ID_C + R"(","version":"1.0"})";
  EXPECT_EQ(store->packageResponse(package, error), 0);
  EXPECT_EQ(get("package/" + ID_C + ".download"), package);
}

struct BadAnswerCase {
  const char* name;
  std::string answer;
  const char* error;
};

TEST_F(LegacyCatalogTest, UnusableAnswersAreRefusedWithEight) {
  const BadAnswerCase cases[] = {
      {"no_id", R"({"name":"x"})", NO_PRODUCT_ID},
      {"empty_id", R"({"id":""})", NO_PRODUCT_ID},
      {"array", "[]", UNPARSEABLE},
      {"not_json", "<html>", UNPARSEABLE},
      {"slash_in_id", R"({"id":"../../zel/x"})", UNPARSEABLE},
      {"dot_dot", R"({"id":".."})", UNPARSEABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(store->productResponse(c.answer, error), 8);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(log.hasError("Unable to parse productResponse : " + c.answer));
  }
  // No refused answer may leave a file behind. The iterator throws on a missing directory, so the
  // product directory itself has to exist.
  EXPECT_EQ(std::distance(fs::directory_iterator(catalogPath("product")), fs::directory_iterator()), 0);
  std::string error;
  EXPECT_EQ(store->packageResponse(R"({"id":""})", error), 8);
  EXPECT_EQ(error,
            R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to get package id from response","errorDetails":"Unable to get package id from response"})");
  std::string id = "x";
  EXPECT_EQ(store->parseProductResponse(R"({"id":")" + ID_A + R"("})", id, error), 0);
  EXPECT_EQ(id, ID_A);
}

TEST_F(LegacyCatalogTest, WriteFailureOfAProductAnswer) {
  // Puts a file inside a directory that has the name of the temporary file, so nothing can be
  // written under that name and the save fails with 1.
  put("product/" + ID_B + ".json.temp/x", "");
  std::string error;
  EXPECT_EQ(store->productResponse(R"({"id":")" + ID_B + R"("})", error), 1);
  EXPECT_EQ(error, R"({"errorId":"1","errorCode":"500","errorMessage":"Unable to write catalog file","errorDetails":"Unable to write catalog file : )" +
                       m_home.string() + "/catalog//product/" + ID_B + R"(.json"})");
}

struct MemberCase {
  const char* name;
  const char* index;
  const char* member;
  int status;
  const char* out;
};

TEST_F(LegacyCatalogTest, IndexMembers) {
  const std::map<std::string, std::function<int(std::string&)>> getters = {
      {"version", [this](std::string& out) { return store->getLocalCatalogVersion(out); }},
      {"products", [this](std::string& out) { return store->getProducts(out); }},
      {"productSuites", [this](std::string& out) { return store->getProductSuites(out); }},
      {"sharedPackages", [this](std::string& out) { return store->getSharedPackages(out); }},
  };
  // Values come back as JSON text, so a string keeps its quotes while the number 12 has none. Of
  // two productSuites members the last one counts.
  const MemberCase cases[] = {
      {"version_text", R"({"version":"1.2"})", "version", 0, "\"1.2\""},
      {"version_number", R"({"version":12})", "version", 0, "12"},
      {"products_empty", R"({"products":[]})", "products", 0, "[]"},
      {"products_missing", R"({"version":1})", "products", 8, ""},
      {"suites_last_wins", R"({"productSuites":1,"productSuites":{"a":2}})", "productSuites", 0, R"({"a":2})"},
      {"shared", R"({"sharedPackages":[{"id":"x"}]})", "sharedPackages", 0, R"([{"id":"x"}])"},
      {"not_object", "[1]", "products", 8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("catalog.json", c.index);
    // The stale value shows that these getters empty the output on status 8, unlike getPackage,
    // which leaves it alone when the file is missing.
    std::string out = "stale";
    EXPECT_EQ(getters.at(c.member)(out), c.status);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_TRUE(log.hasError(R"(Couldn't find Product Ids: {"version":1})"));
  // An absent index is a read failure and gives 1, where an index without the wanted member gives
  // 8.
  fs::remove(catalogPath("catalog.json"));
  std::string out;
  EXPECT_EQ(store->getLocalCatalogVersion(out), 1);
  EXPECT_TRUE(log.hasError("Unable to get Catalog"));
}

TEST_F(LegacyCatalogTest, MergeWithoutReceivedPackage) {
  // Without a .download file the result is a minimal record: the id from the argument and
  // isInstalled false.
  EXPECT_EQ(store->mergePackage(ID_A), 0);
  EXPECT_EQ(get("package/" + ID_A + ".json"), R"({"id":")" + ID_A + R"(","isInstalled":false})");
  EXPECT_TRUE(log.hasInfo("Not found in Catalog: " + ID_A));
}

TEST_F(LegacyCatalogTest, MergeMarksOnlyTheInstalledCorePackage) {
  const std::string record = R"({"ComponentID":")" + ID_B + R"(","Version":"2.0"})";
  putRecord(ID_B, record);
  struct Case {
    const char* name;
    const char* type;
    const char* version;
    bool installed;
  };
  for (const Case& c : {Case{"installed", "Core", "2.0", true}, Case{"other_version", "Core", "2.0.0.0", false},
                        Case{"not_core", "Addon", "2.0", false}}) {
    SCOPED_TRACE(c.name);
    const std::string received = R"({"id":")" + ID_A + R"(","componentId":")" + ID_B + R"(","componentType":")" +
                                 c.type + R"(","version":")" + c.version + R"("})";
    put("package/" + ID_A + ".download", received);
    EXPECT_EQ(store->mergePackage(ID_A), 0);
    // The merge appends to the received text: the closing brace is cut off, isInstalled and, for a
    // match, the whole installed record follow, and a new brace ends the object.
    std::string expected = received.substr(0, received.size() - 1) + ",\"isInstalled\":" +
                           (c.installed ? "true,\"installedComponent\":" + record : std::string("false")) + "}";
    EXPECT_EQ(get("package/" + ID_A + ".json"), expected);
    std::string out;
    EXPECT_EQ(store->getPackage(ID_A, out), 0);
    EXPECT_EQ(out, expected);
  }
}

TEST_F(LegacyCatalogTest, MergeRefusesUnusableIdentifiers) {
  EXPECT_EQ(store->mergePackage(""), 8);
  EXPECT_EQ(store->mergePackage("a\"b"), 8);
  EXPECT_EQ(store->mergePackage("../x"), 8);
  put("package/" + ID_A + ".download", R"({"version":"1.0"})");  // no id of its own
  EXPECT_EQ(store->mergePackage(ID_A), 8);
  EXPECT_FALSE(has("package/.json"));
  put("package/" + ID_A + ".download", R"({"id":"../../catalog"})");
  EXPECT_EQ(store->mergePackage(ID_A), 8);
  put("package/" + ID_A + ".download", "[]");
  EXPECT_EQ(store->mergePackage(ID_A), 8);
  // What is left is the .download file put above; no refused merge wrote a .json file.
  EXPECT_EQ(std::distance(fs::directory_iterator(catalogPath("package")), fs::directory_iterator()), 1);
}

TEST_F(LegacyCatalogTest, WholeFileReadsLogTheirPaths) {
  std::string out = "kept";
  EXPECT_EQ(store->getPackage(ID_A, out), 1);
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(log.hasError("Cannot open catalog file." + m_home.string() + "/catalog//package/" + ID_A + ".json"));
  EXPECT_EQ(store->getProduct(ID_A, out), 1);
  EXPECT_TRUE(log.hasError("Cannot Get Details for Product : " + ID_A));
  // A whole-file read does not insist on an object: the array text is accepted with 0 and logged.
  put("component/" + ID_A + ".json", "[]");
  EXPECT_EQ(store->getComponent(ID_A, out), 0);
  EXPECT_TRUE(log.hasInfo("Package : []"));
  EXPECT_EQ(store->mergeCatalog(), 0);
}

}  // namespace
