/*
 * Checks product component lists, component kinds and file age against small JSON files that each
 * test writes below the catalog folder. The fixture supplies a component list and a product list,
 * and the tests then add or overwrite single files and ask the store again, so the order of the
 * steps within a test matters. Output arguments are often preset, to show whether a call wrote to
 * them or left them alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;

class ComponentKindsTest : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    // The entries differ on purpose: the first is a zip in lower case, the second a zip in upper
    // case, and the third is neither and has no componentType.
    put("component/component.json",
        R"([{"id":")" + ID_B + R"(","name":"Other","installType":"zip","componentType":"Addon"},)"
        R"({"id":")" + ID_C + R"(","name":"Zipped","displayName":"Zipped Tool","installType":"ZIP","componentType":"Core"},)"
        R"({"id":")" + ID_D + R"(","name":"Plain","displayName":"Plain Tool","installType":"msi"}])");
    std::string error;
    // The product list goes in through the store's own call. "First" gets no product file here,
    // which a later test relies on.
    ASSERT_EQ(store->catalogResponseV3(R"({"products":[{"productName":"First","productUUID":")" + ID_B +
                                           R"("},{"productName":"My Product","productUUID":")" + ID_A + R"("}]})",
                                       error),
              0);
  }
};

TEST_F(ComponentKindsTest, ComponentsOfAProduct) {
  // The second feature has no name and repeats a component, and the third holds a string where an
  // array belongs. The expected answer therefore lists ID_C twice and nothing for the third.
  put("product/" + ID_A + ".json", R"({"features":[{"name":"core","components":[")" + ID_C + R"(",")" + ID_D +
                                       R"("]},{"components":[")" + ID_C + R"("]},{"components":"x"}]})");
  const std::string expected = R"([{"componentId":")" + ID_C + R"(","componentName":"Zipped","displayName":"Zipped Tool"},)"
                               R"({"componentId":")" + ID_D + R"(","componentName":"Plain","displayName":"Plain Tool"},)"
                               R"({"componentId":")" + ID_C + R"(","componentName":"Zipped","displayName":"Zipped Tool"}])";
  // Two spellings of the name and the identifier itself must give the same answer.
  for (const std::string& product : {std::string("my product"), std::string("MY PRODUCT"), ID_A}) {
    SCOPED_TRACE(product);
    std::string out;
    EXPECT_EQ(store->getComponentsByProduct(product, out), 0);
    EXPECT_EQ(out, expected);
  }
  std::string out;
  put("product/" + ID_A + ".json", R"({"features":[{"components":[")" + ID_A + R"("]}]})");
  EXPECT_EQ(store->getComponentsByProduct(ID_A, out), 0);  // unknown component: empty names
  EXPECT_EQ(out, R"([{"componentId":")" + ID_A + R"(","componentName":"","displayName":""}])");
  // A product without "features" is a success with no components, unlike "features" of the wrong
  // type, which fails further down.
  put("product/" + ID_A + ".json", R"({"id":"x"})");
  EXPECT_EQ(store->getComponentsByProduct(ID_A, out), 0);
  EXPECT_EQ(out, "[]");
  // The log shows the name in lower case, as it was compared.
  EXPECT_EQ(store->getComponentsByProduct("Missing Product", out), 99);
  EXPECT_TRUE(log.hasError("Unable to find product : missing product"));
  EXPECT_EQ(store->getComponentsByProduct("first", out), 8);  // its product file is missing
  put("product/" + ID_A + ".json", R"({"features":{}})");
  EXPECT_EQ(store->getComponentsByProduct(ID_A, out), 8);
}

TEST_F(ComponentKindsTest, ZipAndExtractTypes) {
  bool zip = false;
  EXPECT_EQ(store->checkZipTypeComponent(ID_C, zip), 0);
  EXPECT_TRUE(zip);  // any case
  // Reset by hand, because the call would leave the true from the lookup before.
  zip = false;
  EXPECT_EQ(store->checkZipTypeComponent(ID_D, zip), 0);
  EXPECT_FALSE(zip);  // the zip entry before it lends nothing
  zip = true;
  // ID_A is not in the component list; that still gives status 0.
  EXPECT_EQ(store->checkZipTypeComponent(ID_A, zip), 0);
  EXPECT_TRUE(zip);  // never cleared
  // A component name is refused here even though it is in the list: this call takes identifiers
  // only.
  EXPECT_EQ(store->checkZipTypeComponent("Zipped", zip), 3);

  // Both entries carry the same identifier, so only the version can tell them apart.
  put("component/" + ID_C + ".json", R"([{"componentId":")" + ID_C + R"(","version":"1.0","installType":"msi"},)"
                                     R"({"componentId":")" + ID_C + R"(","version":"2.0","installType":"ExtractOnly"}])");
  bool extract = false;
  EXPECT_EQ(store->checkExtractTypeComponent(ID_C, "1.0", extract), 0);
  EXPECT_FALSE(extract);
  EXPECT_EQ(store->checkExtractTypeComponent(ID_C, "2.0", extract), 0);
  EXPECT_TRUE(extract);
  // ID_D has no package file, and the status of the failed read is passed on.
  EXPECT_EQ(store->checkExtractTypeComponent(ID_D, "2.0", extract), 1);
  EXPECT_EQ(store->checkExtractTypeComponent("x", "2.0", extract), 3);

  // A preset value shows the difference between a lookup that found nothing and one that assigned
  // an empty text.
  std::string type = "kept";
  EXPECT_EQ(store->getComponentTypeByName("Zipped", type), 0);
  EXPECT_EQ(type, "Core");
  type = "kept";
  EXPECT_EQ(store->getComponentTypeByName("zipped", type), 0);  // case counts
  EXPECT_EQ(type, "kept");
  // The file can still be read but holds an object instead of an array, so this is a parse error
  // and not a read error.
  put("component/component.json", "{}");
  EXPECT_EQ(store->checkZipTypeComponent(ID_C, zip), 8);
}

TEST_F(ComponentKindsTest, ComponentFileAge) {
  using namespace std::chrono;
  // The age is how far back the file time is set; a negative one puts it in the future.
  struct Case {
    const char* name;
    seconds age;
    bool recent;
  };
  // The limit falls at 7200 seconds. The two cases around it stay 200 and 100 seconds away, so the
  // running time of the test does not tip them over.
  const Case cases[] = {
      {"fresh", seconds(0), true},
      {"under_two_hours", seconds(7000), true},
      {"two_hours", seconds(7300), false},
      {"days", hours(48), false},
      {"future", -hours(5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("component/" + ID_C + ".json", "[]");
    // Must follow the write, which sets the file time to now. The time comes from the clock of
    // file_time_type, since other clocks may count from a different epoch.
    fs::last_write_time(catalogPath("component/" + ID_C + ".json"), fs::file_time_type::clock::now() - c.age);
    EXPECT_EQ(store->isComponentFileModifiedRecently(ID_C), c.recent);
  }
  EXPECT_FALSE(store->isComponentFileModifiedRecently(ID_D));  // missing
  put("component/" + ID_D + ".json", "");
  EXPECT_FALSE(store->isComponentFileModifiedRecently(ID_D));  // zero length: deleted by the read
  EXPECT_FALSE(has("component/" + ID_D + ".json"));
  // The path would lead out of the component folder; the name is refused as it is no identifier.
  EXPECT_FALSE(store->isComponentFileModifiedRecently("../component"));
}

TEST_F(ComponentKindsTest, NoInstallerServicePort) {
  std::string port = "as passed";
  EXPECT_EQ(store->getZELService3Port(port), 0);
  EXPECT_EQ(port, "as passed");
}

}  // namespace
