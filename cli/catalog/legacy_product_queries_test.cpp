/*
 * Exercises the product queries on one product, whose package entries and package files each test
 * writes for itself and may rewrite between two queries. The cases bring out how the queries
 * differ: the latest package is found by version order, getPackageIdByVersion compares texts, and
 * only getInstallDetails fails on a core package file it cannot parse while the others pass over
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;
using ::testing::ElementsAre;

std::string pkg(int n) { return "aaaaaaaa-0000-0000-0000-00000000000" + std::to_string(n); }

// Product ID_A with its packages; each merged package file holds the text given.
class LegacyProductTest : public CatalogFixture {
 protected:
  // packages is raw JSON with its own brackets, which lets a test put in an object or a wrong
  // entry.
  void product(const std::string& packages) {
    put("product/" + ID_A + ".json", R"({"id":")" + ID_A + R"(","packages":)" + packages + "}");
  }
  // Without a version argument the entry has no such member and the package file has to supply it.
  std::string core(int n, const char* version = nullptr) {
    std::string entry = R"({"id":")" + pkg(n) + R"(","componentType":"Core")";
    if (version != nullptr) entry += R"(,"version":")" + std::string(version) + "\"";
    return entry + "}";
  }
  // The id is always written, and empty members add no comma, so the file stays valid JSON.
  void packageFile(int n, const std::string& members) {
    put("package/" + pkg(n) + ".json", R"({"id":")" + pkg(n) + "\"" + (members.empty() ? "" : ",") + members + "}");
  }
  std::vector<std::string> ids(const std::list<Tamb::cPackageDetails>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
  }
};

TEST_F(LegacyProductTest, LatestCorePackage) {
  product("[" + core(1) + "," + core(2) + "," + core(3) + R"(,{"id":")" + pkg(4) + R"("},)" + core(5) + "]");
  packageFile(1, R"("version":"1.0.0.0","releaseBranch":"main","installType":"msi")");
  packageFile(2, R"("version":"1.0.0.0","releaseBranch":"main","installType":"second")");
  // This branch differs from main only in case, and the file has no installType, so the second
  // query below has to replace the earlier msi with an empty text.
  packageFile(3, R"("version":"0.9","releaseBranch":"Main")");
  packageFile(4, R"("version":"9.0")");  // no componentType: not core
  // pkg 5 has no package file: passed over

  std::string id;
  std::string installType = "stale";
  EXPECT_EQ(store->getLatestPackage(ID_A, id, installType, ""), 0);
  EXPECT_EQ(id, pkg(1));  // first of equal versions
  EXPECT_EQ(installType, "msi");
  EXPECT_EQ(store->getLatestPackage(ID_A, id, installType, "Main"), 0);
  EXPECT_EQ(id, pkg(3));
  EXPECT_EQ(installType, "");
  EXPECT_EQ(store->getLatestPackage(ID_A, id, installType, "MAIN"), 8);
  EXPECT_TRUE(log.hasError("Couldn't find latest package for product : " + ID_A));
  EXPECT_TRUE(log.hasError("Failed parsing : "));  // pkg 5

  std::string version;
  EXPECT_EQ(store->getLatestVersion(ID_A, id, version), 0);
  EXPECT_EQ(id, pkg(1));
  EXPECT_EQ(version, "1.0.0.0");
}

TEST_F(LegacyProductTest, OnlyNoReleaseVersions) {
  product("[" + core(1, "0.0.0.0") + "]");
  packageFile(1, "");  // the entry's version counts
  std::string id;
  std::string version;
  std::string installType;
  EXPECT_EQ(store->getLatestVersion(ID_A, id, version), 8);
  EXPECT_EQ(version, "0.0.0.0");
  EXPECT_EQ(store->getLatestPackage(ID_A, id, installType, ""), 8);
  std::list<Tamb::cPackageDetails> list;
  EXPECT_EQ(store->getPackageListForProduct(ID_A, list), 8);
  EXPECT_TRUE(list.empty());
}

TEST_F(LegacyProductTest, PackageByVersionComparesTexts) {
  product("[" + core(1) + "," + core(2) + "]");
  packageFile(1, R"("version":"1.2.0.0","installType":"a")");
  packageFile(2, R"("version":"1.2","installType":"b")");
  std::string id;
  std::string installType;
  EXPECT_EQ(store->getPackageIdByVersion(ID_A, "1.2", id, installType), 0);
  EXPECT_EQ(id, pkg(2));
  EXPECT_EQ(installType, "b");
  EXPECT_EQ(store->getPackageIdByVersion(ID_A, "1.2.0", id, installType), 13);
  EXPECT_EQ(store->getPackageIdByVersion(ID_A, "", id, installType), 13);
}

TEST_F(LegacyProductTest, PackageListIsSortedAndAppended) {
  product("[" + core(1) + "," + core(2) + "," + core(3) + "]");
  packageFile(1, R"("version":"1.10","isAutoUpdateEnabled":true,"notificationDuration":5,"files":[{"filename":"a","filesize":1},{"filename":"b"}])");
  packageFile(2, R"("version":"1.9","releaseNote":"n")");
  packageFile(3, R"("version":"0.0.0.0")");
  // An entry the caller already holds. Versions are ordered part by part, 9 before 10 before 95,
  // where a text sort would put 1.10 ahead of 1.9.
  std::list<Tamb::cPackageDetails> list(1);
  list.front().id = "earlier";
  list.front().version = "1.95";
  EXPECT_EQ(store->getPackageListForProduct(ID_A, list), 0);
  EXPECT_THAT(ids(list), ElementsAre(pkg(2), pkg(1), "earlier"));
  const auto& ten = *std::next(list.begin());
  EXPECT_TRUE(ten.isAutoUpdateEnabled);
  EXPECT_EQ(ten.notificationDuration, 5);
  // The second file replaces the name but has no size of its own, so the size 1 of the first
  // remains.
  EXPECT_EQ(ten.filename, "b");
  EXPECT_EQ(ten.filesize, 1);
  EXPECT_FALSE(list.front().isAutoUpdateEnabled);  // nothing carried over
  EXPECT_EQ(list.front().releaseNote, "n");
}

TEST_F(LegacyProductTest, InstallDetails) {
  product("[" + core(1) + "]");
  packageFile(1, R"("version":"2.0.0.0","componentId":")" + ID_B + "\"");
  std::string latest;
  std::string record = "stale";
  bool upgrade = false;
  // The status of the failed read comes back although record and upgrade are set.
  EXPECT_EQ(store->getInstallDetails(ID_A, latest, record, upgrade), 1);  // not installed
  EXPECT_EQ(record, "");
  EXPECT_TRUE(upgrade);
  std::string json = "kept";
  EXPECT_EQ(store->getInstallDetailsJson(ID_A, json), 1);
  EXPECT_EQ(json, "kept");

  putRecord(ID_B, R"({"Version":"1.9.0.0"})");
  EXPECT_EQ(store->getInstallDetails(ID_A, latest, record, upgrade), 0);
  EXPECT_TRUE(upgrade);
  EXPECT_EQ(latest, get("package/" + pkg(1) + ".json"));
  putRecord(ID_B, R"({"Version":"2.0.0.0"})");
  EXPECT_EQ(store->getInstallDetails(ID_A, latest, record, upgrade), 0);
  EXPECT_FALSE(upgrade);
  EXPECT_EQ(store->getInstallDetailsJson(ID_A, json), 0);
  // The inner records are JSON strings, hence the backslashes before their quotes.
  EXPECT_EQ(json, R"({"latestPackageDetails":")" + std::string(R"({\"id\":\")") + pkg(1) +
                      R"(\",\"version\":\"2.0.0.0\",\"componentId\":\")" + ID_B +
                      R"(\"}","installedPackageDetails":"{\"Version\":\"2.0.0.0\"}","isUpgradeRequired":false})");

  product("[" + core(1) + "," + core(2) + "]");  // pkg 2 has no file
  // Package 1 alone would give a result, but this query does not pass over a missing file as
  // getLatestPackage does.
  EXPECT_EQ(store->getInstallDetails(ID_A, latest, record, upgrade), 8);
}

// Three kinds of damage end in the same 8: no product file, a packages member that is no array and
// an entry that is no object.
TEST_F(LegacyProductTest, BrokenProductFiles) {
  std::string id;
  std::string version;
  EXPECT_EQ(store->getLatestVersion(ID_A, id, version), 8);  // missing
  put("product/" + ID_A + ".json", R"({"packages":{}})");
  EXPECT_EQ(store->getLatestVersion(ID_A, id, version), 8);
  EXPECT_TRUE(log.hasError("Failed parsing product details "));
  product(R"([1])");
  EXPECT_EQ(store->getLatestVersion(ID_A, id, version), 8);
}

}  // namespace
