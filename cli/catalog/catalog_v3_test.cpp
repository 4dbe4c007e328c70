/*
 * Checks how the store writes and reads the version-3 product catalog and the release files, one
 * per product, that go with it. Answers go in through the response methods, which must refuse what
 * the readers could not use and leave the stored file alone. The reader tests plant files directly
 * and then compare status, output and log. The later tests join both kinds of file: the ETag maps
 * walk the catalog's entries, and the list form also opens the release file of each product it
 * meets. Status 0 is success, 1 a file error and 8 content or an identifier that cannot be used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog_files.h"
#include "catalog/catalog_test_support.h"
#include "catalog/store_test_fixture.h"
#include "common/atomic_file.h"

namespace {

using namespace CatalogTest;
using EtagList = std::map<std::string, std::list<std::int32_t>>;
using EtagNumber = std::map<std::string, std::int32_t>;

class CatalogV3Test : public CatalogFixture {
 protected:
  // Written as a file, not through the store: the readers meet files that
  // the store would refuse as answers.
  void catalog(const std::string& products) { put("catalogV3.json", R"({"version":1,"products":)" + products + "}"); }
  // The id goes into the file name unchecked, unlike in the store, which refuses anything that is
  // no identifier.
  void releases(const std::string& id, const std::string& text) { put("productV3/" + id + ".json", text); }
};

TEST_F(CatalogV3Test, StoresAnswersByteForByte) {
  std::string error;
  // The blank after the closing brace is deliberate: it would be lost if the store wrote out its
  // parsed tree instead of the text it was given.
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

// An answer replaces a catalog file only when it reads back as the readers
// of that file read it; otherwise the stored file stays and the store says 8.
TEST_F(CatalogV3Test, AnswersThatWouldNotReadBackAreRefusedAndTheStoredFileKept) {
  using Tamb::CatalogFiles::AnswerKind;
  const std::string entry = R"({"productName":"Tool","productUUID":")" + ID_A + R"(","etag":1})";
  // One answer, the kind whose rules it is checked by, and the outcome expected of answerFault.
  struct Case {
    const char* name;
    AnswerKind kind;
    std::string answer;
    const char* fault;  // a part of the logged reason; nullptr: stored
  };
  // Some rows mark a boundary. A component list with one of two entries lacking an id is stored,
  // while one with two of three lacking it is refused. A product list that starts with a line
  // break counts as not JSON, although the rest of it would pass. The last row is two characters
  // of JSON plus as many blanks as the cap allows bytes, so it is two bytes too large.
  const Case cases[] = {
      {"product list", AnswerKind::ProductList, R"({"version":1,"products":[)" + entry + "]}", nullptr},
      {"empty product list", AnswerKind::ProductList, R"({"products":[]})", nullptr},
      {"numbers for products", AnswerKind::ProductList, R"({"products":[1,2,3]})",
       "the answer.products[0] is an integer, not an object"},
      {"empty objects for products", AnswerKind::ProductList, R"({"products":[{},{}]})",
       "no entry of the answer.products has a productUUID"},
      {"no products", AnswerKind::ProductList, R"({"product":[]})", "the answer has no products"},
      {"fraction etag", AnswerKind::ProductList, R"({"products":[{"productUUID":")" + ID_A + R"(","etag":2.5}]})",
       "the answer.products[0].etag is a fraction, not an integer"},
      {"portal page", AnswerKind::ProductList, "<html>portal</html>", "it is not JSON"},
      {"second line only", AnswerKind::ProductList, "\n" + std::string(R"({"products":[]})"), "it is not JSON"},
      {"releases", AnswerKind::Releases,
       R"({"productUUID":")" + ID_A + R"(","etag":3,"releases":[{"version":"2.1","releaseID":"r"}]})", nullptr},
      {"fraction release version", AnswerKind::Releases, R"({"releases":[{"version":2.1}]})",
       "the answer.releases[0].version is a fraction, not a string"},
      {"releases not a list", AnswerKind::Releases, R"({"releases":{"version":"1"}})",
       "the answer.releases is an object, not a list"},
      {"release files", AnswerKind::Releases, R"({"releases":[{"files":[{"filename":"a","filesize":"4"}]}]})",
       "the answer.releases[0].files[0].filesize is a string, not an integer"},
      {"releases not JSON", AnswerKind::Releases, "Service Unavailable", "it is not JSON"},
      {"package list", AnswerKind::PackageList, R"([{"version":"1.0","isAutoUpdateEnabled":true}])", nullptr},
      {"package list with a word for a flag", AnswerKind::PackageList,
       R"([{"version":"1.0","isAutoUpdateEnabled":"no"}])",
       "the answer[0].isAutoUpdateEnabled is a string, not true or false"},
      {"component list", AnswerKind::ComponentList, R"([{"id":")" + ID_B + R"(","name":"tool"},{"name":"x"}])",
       nullptr},
      // The component's packages are looked up by its identifier.
      {"component list with a path for an id", AnswerKind::ComponentList,
       R"([{"id":")" + ID_B + R"(","name":"tool"},{"id":"../../../etc/x","name":"other"}])",
       "the answer names id \"../../../etc/x\", no identifier"},
      {"component list of nameless entries", AnswerKind::ComponentList,
       R"([{"id":")" + ID_B + R"(","name":"tool"},{},{}])", "2 of the 3 entries of the answer have no id"},
      {"component list of numbers", AnswerKind::ComponentList, "[1]", "the answer[0] is an integer, not an object"},
      {"description", AnswerKind::Description, R"({"id":"x","features":[{"name":"Core","id":"f"}]})", nullptr},
      {"description with a null feature name", AnswerKind::Description, R"({"id":"x","features":[{"name":null}]})",
       "the answer.features[0].name is null, not a string"},
      {"above the read cap", AnswerKind::ComponentList,
       "[]" + std::string(Utils::STATE_FILE_MAX_BYTES, ' '), "larger than the 64 MiB"},
  };
  // This half calls the check directly, without store or files, so a failure here lies in the
  // rules and not in the writing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fault = Tamb::CatalogFiles::answerFault(c.answer, c.kind);
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, "");
    } else {
      // The row holds a part of the reason, so the full text is printed when it is not found.
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }

  // Through the store: the files stay as they were, the reason is logged.
  put("catalogV3.json", R"({"products":[]})");
  // Usable files are planted first, so that a refused answer that got through would show as
  // changed content.
  put("productV3/" + ID_A + ".json", R"({"releases":[]})");
  put("component/component.json", "[]");
  put("component/" + ID_A + ".json", "[]");
  std::string error;
  EXPECT_EQ(store->catalogResponseV3(R"({"products":[1,2,3]})", error), 8);
  EXPECT_EQ(store->productResponseV3(R"({"releases":[{"version":2.1}]})", ID_A, error), 8);
  EXPECT_EQ(store->componentsResponse("{}", error), 8);
  EXPECT_EQ(store->componentsResponse(R"([{"id":"../x","name":"tool"}])", error), 8);
  EXPECT_EQ(store->componentResponse(ID_A, R"([{"isAutoUpdateEnabled":"no"}])", error), 8);
  EXPECT_EQ(store->productResponse(R"({"id":")" + ID_A + R"(","name":5})", error), 8);
  // The same string served all the calls above, so this compares what the last refusal left in it.
  EXPECT_EQ(error, R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to parse response from server",)"
                   R"("errorDetails":"Unable to parse response from server"})");
  EXPECT_EQ(get("catalogV3.json"), R"({"products":[]})");
  EXPECT_EQ(get("productV3/" + ID_A + ".json"), R"({"releases":[]})");
  EXPECT_EQ(get("component/component.json"), "[]");
  EXPECT_EQ(get("component/" + ID_A + ".json"), "[]");
  // No such file was planted, so here the refusal must not have created one.
  EXPECT_FALSE(has("product/" + ID_A + ".json"));
  EXPECT_TRUE(log.hasError("Not storing the product list: the answer.products[0] is an integer, not an object: "
                           R"({"products":[1,2,3]})"));
}

TEST_F(CatalogV3Test, RefusesProductIdentifiersThatAreNoIdentifiers) {
  // The last name starts with a proper identifier, so a check of the beginning alone would let it
  // through.
  for (const std::string& id : std::vector<std::string>{"../catalogV3", "a/b", "..", "", ID_A + "/../x"}) {
    SCOPED_TRACE(id);
    std::string error;
    // An empty object is a usable release answer, so the 8 can come from the identifier alone.
    EXPECT_EQ(store->productResponseV3("{}", id, error), 8);
    EXPECT_EQ(error,
              R"({"errorId":"8","errorCode":"500","errorMessage":"Unable to parse response from server","errorDetails":"Unable to parse response from server"})");
  }
  // Joined to the release folder, "../catalogV3" would have landed on this very file.
  EXPECT_FALSE(has("catalogV3.json"));
  // Counts the folder's entries. directory_iterator throws when the folder is missing, so it must
  // exist before any release is stored.
  EXPECT_EQ(std::distance(fs::directory_iterator(catalogPath("productV3")), fs::directory_iterator()), 0);
  // Nor do readers follow such a name, or delete through it.
  put("victim.json", "[]");
  std::string out;
  // The reader answers 1 for a bad identifier, where the writer above answers 8.
  EXPECT_EQ(store->getProductDetailsV3("../victim", out), 1);
  // The planted "[]" is no usable release file, so it would be deleted if the identifier were not
  // checked before the file is opened.
  EXPECT_FALSE(store->IsProductV3DataValid("../victim"));
  EXPECT_TRUE(has("victim.json"));
}

TEST_F(CatalogV3Test, ProductWriteFailureGivesItsOwnErrorJson) {
  // Makes a folder, with a file in it, at the name the temporary file needs, so the write cannot
  // start.
  put("productV3/" + ID_A + ".json.temp/blocker", "x");
  std::string error;
  EXPECT_EQ(store->productResponseV3("{}", ID_A, error), 1);
  // productResponseV3 puts this text in place of whatever writeFile reported. The path is joined
  // as plain text, hence the double slash.
  EXPECT_EQ(error, R"({"errorId":"1","errorCode":"500","errorMessage":"Unable to write catalog file","errorDetails":"Unable to write catalog file : )" +
                       m_home.string() + "/catalog//productV3/" + ID_A + R"(.json"})");
}

struct ProductsCase {
  const char* name;
  const char* file;  // null: none
  int status;
  const char* out;
};

// Unusable content and a missing file both give 8 with empty output. One wrong entry spoils the
// whole list, even after a good one, and JSON that is broken over two lines is refused as well.
const ProductsCase PRODUCTS_CASES[] = {
    {"empty_array", R"({"products":[]})", 0, "[]"},
    {"compact_output", R"({ "products" : [ {"a" : 1} ] })", 0, R"([{"a":1}])"},
    {"last_member_wins", R"({"products":[{"a":1}],"products":[{"b":2}]})", 0, R"([{"b":2}])"},
    {"entry_of_another_kind", R"({"products":[{"a":1},2]})", 8, ""},
    {"products_of_another_kind", R"({"products":{}})", 8, ""},
    {"no_products", R"({"version":1})", 8, ""},
    {"several_lines", "{\"products\":\n[]}", 8, ""},
    {"not_object", "[]", 8, ""},
    {"missing", nullptr, 8, ""},
};

TEST_F(CatalogV3Test, ProductsOfTheCatalog) {
  for (const auto& c : PRODUCTS_CASES) {
    SCOPED_TRACE(c.name);
    // Without this the "missing" row would read the file of the row before it. Removing a file
    // that is not there is no error.
    fs::remove(catalogPath("catalogV3.json"));
    if (c.file != nullptr) put("catalogV3.json", c.file);
    // A leftover value shows that the output is emptied on failure too.
    std::string out = "stale";
    EXPECT_EQ(store->getProductsV3(out), c.status);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_TRUE(log.hasError(R"(Couldn't find Product Ids: {"version":1})"));
}

// "{}" passes because no member of a release file is required, while "[]" fails because it is not
// an object.
TEST_F(CatalogV3Test, ReleaseFileValidity) {
  releases(ID_A, "{}");
  releases(ID_B, "[]");
  EXPECT_TRUE(store->IsProductV3DataValid(ID_A));
  // The file that cannot be used is removed under the folder's lock, which
  // its writers take.
  int unlinks = 0;
  const std::string folder = catalogPath("productV3");
  // Called with the name of a file system call; returning 0 lets that call go ahead, as the
  // missing file shows further down.
  Utils::StateFilePrivate::setFaultHookForTesting([&](const char* call, const std::string&) {
    if (std::string(call) == "unlink") {
      ++unlinks;
      EXPECT_TRUE(StoreTest::folderLocked(folder));
    }
    return 0;
  });
  EXPECT_FALSE(store->IsProductV3DataValid(ID_B));
  // The hook refers to local variables of this test, so it must be gone before they are.
  Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
  EXPECT_EQ(unlinks, 1);
  EXPECT_FALSE(has("productV3/" + ID_B + ".json"));
  EXPECT_FALSE(store->IsProductV3DataValid(ID_C));  // missing: nothing to remove

  std::int32_t etag = 42;
  EXPECT_EQ(store->getProductsV3Etag(ID_A, etag), 0);
  EXPECT_EQ(etag, 42);  // "{}" has no etag
  // A repeated "etag" in a release file counts by its first value, whereas in a catalog entry the
  // number map takes the last.
  releases(ID_A, R"({"etag":3,"etag":4})");
  EXPECT_EQ(store->getProductsV3Etag(ID_A, etag), 0);
  EXPECT_EQ(etag, 3);  // the first one
  releases(ID_A, "[1]");
  EXPECT_EQ(store->getProductsV3Etag(ID_A, etag), 8);
}

// An entry is read to its end before it is entered, so the order of its members does not matter.
// The second entry for the first product does not replace 7 with 8, a product without an ETag gets
// -1, and the entry with ETag 11 has no product and is passed over.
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

// The release file is read when the walk meets "productUUID", so its ETag takes that member's
// place in the list. With 5 in the release file and 7 in the entry, the first product gives 5, 7
// and the second, whose members are swapped, gives 7, 5. A repeated product replaces its earlier
// list, which leaves just 2 for the fourth.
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
  // An entry of another kind is the file's read error: nothing is taken.
  EXPECT_EQ(store->getProductsEtagMapV3(numbers), 8);
  // The first entry is good, yet it is missing here: the list is checked to its end before any
  // entry is handed on.
  EXPECT_EQ(numbers, EtagNumber{});
  EXPECT_TRUE(log.hasError("Failed parsing product entry: \"oops\""));
  EXPECT_EQ(store->getProductsEtagMapV3(lists), 8);
  EXPECT_EQ(lists, EtagList{});
}

// Each release read replaces the running status, so the 8 of a missing release file is returned
// although the catalog itself is fine. The walk still goes on and keeps the entry's own 7, so a
// caller can get a filled map along with an error status.
TEST_F(CatalogV3Test, ListMapStatusIsTheLastReleaseRead) {
  catalog(R"([{"productUUID":")" + ID_A + R"(","etag":7}])");  // no release file
  EtagList map;
  EXPECT_EQ(store->getProductsEtagMapV3(map), 8);
  EXPECT_EQ(map, (EtagList{{ID_A, {7}}}));
}

}  // namespace
