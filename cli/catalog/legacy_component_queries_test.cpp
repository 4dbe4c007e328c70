/*
 * Checks the component queries against a small catalog on disk, which SetUp builds from an index,
 * two product files and four package files. Tests change it by writing a file again or removing
 * it, then query the store and check status, outputs and log. Packages 2 and 3 have the same
 * version in different products, which tells a query that keeps the first match from one that
 * keeps the last.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;
using ::testing::ElementsAre;

// Takes a single digit, which completes the last group to twelve characters.
std::string pkg(int n) { return "bbbbbbbb-0000-0000-0000-00000000000" + std::to_string(n); }

// Index with products ID_A and ID_B; each package file names its component.
class LegacyComponentTest : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    index(R"("sharedPackages":[{"id":")" + pkg(9) + R"("}])");
    productWith(ID_A, {1, 2});
    productWith(ID_B, {3});
    package(1, "Tool", "1.0", ID_C);
    package(2, "Tool", "2.0", ID_C);
    package(3, "Tool", "2.0", ID_C);
    package(9, "Shared", "5.0", ID_D);
  }
  // extra is pasted in after a comma, so it has to hold at least one JSON member.
  void index(const std::string& extra) {
    put("catalog.json", R"({"products":[{"id":")" + ID_A + R"("},{"id":")" + ID_B + R"("}],)" + extra + "}");
  }
  void productWith(const std::string& id, std::initializer_list<int> packages) {
    std::string list;
    for (int n : packages) list += std::string(list.empty() ? "" : ",") + R"({"id":")" + pkg(n) + "\"}";
    put("product/" + id + ".json", R"({"id":")" + id + R"(","packages":[)" + list + "]}");
  }
  void package(int n, const std::string& name, const std::string& version, const std::string& componentId) {
    put("package/" + pkg(n) + ".json", R"({"id":")" + pkg(n) + R"(","componentName":")" + name +
                                           R"(","version":")" + version + R"(","componentId":")" + componentId +
                                           "\"}");
  }
};

TEST_F(LegacyComponentTest, LatestVersionByNameOrIdentifier) {
  std::string id;
  std::string version;
  for (const std::string& component : {std::string("tool"), std::string("TOOL"), ID_C}) {
    SCOPED_TRACE(component);
    EXPECT_EQ(store->getLatestVersionByComponent(component, id, version), 0);
    EXPECT_EQ(id, pkg(2));  // first of the equal 2.0 versions
    EXPECT_EQ(version, "2.0");
  }
  EXPECT_EQ(store->getLatestVersionByComponent("shared", id, version), 0);
  EXPECT_EQ(id, pkg(9));
  // An unknown component is no failure: the status is 0 and the values left by the shared query
  // are emptied.
  EXPECT_EQ(store->getLatestVersionByComponent("nothing", id, version), 0);
  EXPECT_EQ(id, "");
  EXPECT_EQ(version, "");
}

// The argument is lowered before the comparison and the stored componentId is not, so even the
// same text finds nothing.
TEST_F(LegacyComponentTest, UpperCaseStoredIdentifierNeverMatches) {
  package(1, "X", "1.0", "CCCCCCCC-0000-0000-0000-000000000000");
  std::string id;
  std::string version;
  EXPECT_EQ(store->getLatestVersionByComponent("CCCCCCCC-0000-0000-0000-000000000000", id, version), 0);
  EXPECT_EQ(id, "");
}

TEST_F(LegacyComponentTest, SharedPackagesReadOnlyWithoutAMatch) {
  index(R"("sharedPackages":{})");  // damaged
  std::string id;
  std::string version;
  // The match in the products keeps the damaged member unread; the next query has no match, reads
  // it and fails.
  EXPECT_EQ(store->getLatestVersionByComponent("tool", id, version), 0);
  EXPECT_EQ(store->getLatestVersionByComponent("nothing", id, version), 8);
}

TEST_F(LegacyComponentTest, PackageByVersionLastMatchWins) {
  std::string id;
  EXPECT_EQ(store->getPackageIdByComponentVersion("Tool", "2.0", id), 0);
  // Package 3 belongs to the second product and is met after package 2.
  EXPECT_EQ(id, pkg(3));
  EXPECT_EQ(store->getPackageIdByComponentVersion("shared", "5.0", id), 0);
  EXPECT_EQ(id, pkg(9));
  EXPECT_EQ(store->getPackageIdByComponentVersion("Tool", "2.0.0.0", id), 13);
  EXPECT_EQ(id, "");
  EXPECT_TRUE(log.hasError("Couldn't find package for Component : tool with version 2.0.0.0"));
}

TEST_F(LegacyComponentTest, PackageListUsesTheExactName) {
  package(3, "Tool", "0.0.0.0", ID_C);
  std::list<Tamb::cPackageDetails> list;
  EXPECT_EQ(store->getPackageListForComponent("Tool", list), 0);
  std::vector<std::string> versions;
  for (const auto& p : list) versions.push_back(p.version + "/" + p.id);
  EXPECT_THAT(versions, ElementsAre("1.0/" + pkg(1), "2.0/" + pkg(2)));
  // Has to be emptied, as the query gives 99 only when the list is empty at the end.
  list.clear();
  EXPECT_EQ(store->getPackageListForComponent("tool", list), 99);
  EXPECT_EQ(store->getPackageListForComponent("Shared", list), 99);  // shared packages not walked
}

TEST_F(LegacyComponentTest, MissingFilesStopTheWalk) {
  std::string id;
  std::string version;
  // Package 1 has matched by then, yet the unreadable package 2 still decides the status.
  fs::remove(catalogPath("package/" + pkg(2) + ".json"));
  EXPECT_EQ(store->getLatestVersionByComponent("tool", id, version), 1);
  EXPECT_TRUE(log.hasError("Unable to get Package, rc=1"));
  // Package 2 is restored below so that only the product is missing. That gives 8 and not 1,
  // because the walk parses the product text without a look at the read status.
  fs::remove(catalogPath("product/" + ID_B + ".json"));
  package(2, "Tool", "2.0", ID_C);
  EXPECT_EQ(store->getLatestVersionByComponent("tool", id, version), 8);
  fs::remove(catalogPath("catalog.json"));
  EXPECT_EQ(store->getLatestVersionByComponent("tool", id, version), 1);
  EXPECT_TRUE(log.hasError("Unable to get products, rc=1"));
}

}  // namespace
