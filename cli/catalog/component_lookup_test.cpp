/*
 * Checks how the store answers lookups from catalog files: component names to identifiers and
 * back, the highest version of a component or product, package lists, and whether an installed
 * product needs an update. The fixture stores a small component list through the store's own
 * writer; the tests then write package, product and record files straight to disk, or remove them,
 * and call the store. Status and outputs are compared together, because several lookups return 0
 * for a miss and show it just in the output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;
using ::testing::ElementsAre;

const std::string UPPER_ID = "ABCDEF00-1111-2222-3333-444444444444";

class ComponentLookupTest : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    std::string error;
    // The list is built for conflicts: ID_A and ID_B have names that differ in case alone, with
    // ID_A first, and ID_C has an empty name that a lookup of "" would find if empty names were
    // compared.
    ASSERT_EQ(store->componentsResponse(
                  R"([{"id":")" + ID_A + R"(","name":"MyTool","displayName":"My Tool"},)"
                  R"({"id":")" + ID_B + R"(","name":"mytool","displayName":"Second"},)"
                  R"({"id":")" + UPPER_ID + R"(","name":"Upper"},)"
                  R"({"id":")" + ID_C + R"(","name":""}])",
                  error),
              0);
  }
  // Written as a file: the readers meet lists the store would refuse.
  void packages(const std::string& id, const std::string& text) { put("component/" + id + ".json", text); }
};

TEST_F(ComponentLookupTest, NameToIdentifierIgnoresCaseAndFirstWins) {
  // "mytool" is the exact name of ID_B, yet it must give ID_A: list order decides, not the closer
  // spelling.
  for (const char* name : {"MyTool", "mytool", "MYTOOL"}) {
    SCOPED_TRACE(name);
    std::string id;
    EXPECT_EQ(store->getComponentIdByName(name, id), 0);
    EXPECT_EQ(id, ID_A);
  }
  // A miss returns 0 and leaves the output alone, so a caller has to preset it to notice that
  // nothing was found.
  std::string id = "as passed";
  EXPECT_EQ(store->getComponentIdByName("", id), 0);  // an empty name matches nothing
  EXPECT_EQ(id, "as passed");
  EXPECT_EQ(store->getComponentIdByName("other", id), 0);
  EXPECT_EQ(id, "as passed");
}

TEST_F(ComponentLookupTest, IdentifierToNames) {
  std::string name;
  EXPECT_EQ(store->getComponentNameById(ID_B, name), 0);
  EXPECT_EQ(name, "mytool");
  EXPECT_EQ(store->getComponentDisplayNameById(ID_A, name), 0);
  EXPECT_EQ(name, "My Tool");
  EXPECT_EQ(store->getComponentNameById(UPPER_ID, name), 0);
  EXPECT_EQ(name, "Upper");
  name = "kept";
  EXPECT_EQ(store->getComponentNameById("abcdef00-1111-2222-3333-444444444444", name), 0);  // exact bytes
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(store->getComponentNameById("abc", name), 3);
  EXPECT_TRUE(log.hasError("Invalid Input Component Id"));
}

TEST_F(ComponentLookupTest, BrokenComponentList) {
  std::string id;
  // Asking for a name that is not there makes the search pass the first entry and reach the 7,
  // which is no object and fails the call with 8.
  put("component/component.json", R"([{"name":"a","id":"x"},7])");
  EXPECT_EQ(store->getComponentIdByName("zzz", id), 8);
  EXPECT_TRUE(log.hasError("Failed parsing : 7"));
  put("component/component.json", R"({"name":"a"})");
  EXPECT_EQ(store->getComponentIdByName("a", id), 8);
  fs::remove(catalogPath("component/component.json"));
  EXPECT_EQ(store->getComponentIdByName("a", id), 1);
  EXPECT_TRUE(log.hasError("Failed Getting component list "));
}

TEST_F(ComponentLookupTest, ComponentWritersRefuseBadIdentifiersAndReportFailures) {
  std::string error;
  // The identifier becomes part of the file name, so "../component" would lead the write out of
  // the component folder; it has to be refused.
  EXPECT_EQ(store->componentResponse("../component", "[]", error), 8);
  EXPECT_THAT(error, ::testing::HasSubstr("Unable to parse response from server"));
  put("component/" + ID_D + ".json.temp/x", "");
  EXPECT_EQ(store->componentResponse(ID_D, "[]", error), 1);
  EXPECT_EQ(error, R"({"errorId":"1","errorCode":"500","errorMessage":"Unable to write component catalog file","errorDetails":"Unable to write component catalog file : )" +
                       m_home.string() + "/catalog//component/" + ID_D + R"(.json"})");
}

struct LatestCase {
  const char* name;
  std::string list;
  int status;
  const char* packageId;
  const char* version;
};

TEST_F(ComponentLookupTest, LatestVersionOfAComponent) {
  const LatestCase cases[] = {
      {"first_of_equal_wins",
       R"([{"version":"1.0.0.0","id":"A"},{"version":"2.0.0.0","id":"B"},{"version":"2.0.0.0","id":"C"}])", 0, "B",
       "2.0.0.0"},
      {"numeric_order", R"([{"version":"1.10","id":"ten"},{"version":"1.9","id":"nine"}])", 0, "ten", "1.10"},
      {"strictly_higher_only", R"([{"version":"2.0","id":"short"},{"version":"2.0.0.0","id":"long"}])", 0, "short",
       "2.0"},
      {"no_release", R"([{"version":"0.0.0.0","id":"zero"}])", 0, "", ""},
      {"empty", "[]", 0, "", ""},
      {"members_per_entry", R"([{"id":"x","version":"3.0"},{"version":"1.0"}])", 0, "x", "3.0"},
      {"not_array", R"({"version":"1"})", 8, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    packages(ID_A, c.list);
    // Both outputs start with a value no case expects, so the cases with empty results prove that
    // the call clears them, also when it fails with 8.
    std::string packageId = "stale";
    std::string version = "stale";
    EXPECT_EQ(store->getLatestVersionByComponentV2(ID_A, packageId, version), c.status);
    EXPECT_EQ(packageId, c.packageId);
    EXPECT_EQ(version, c.version);
  }
}

TEST_F(ComponentLookupTest, LatestVersionByNameAndMissingLists) {
  packages(ID_A, R"([{"version":"1.2.3.4","id":"P"}])");
  std::string packageId;
  std::string version;
  EXPECT_EQ(store->getLatestVersionByComponentV2("MYTOOL", packageId, version), 0);
  EXPECT_EQ(packageId, "P");
  // The name lookup returns 0 with an empty identifier here, so the failure comes from the package
  // list that cannot be read, hence 8 and not 1.
  EXPECT_EQ(store->getLatestVersionByComponentV2("unknown", packageId, version), 8);  // no file for ""
  EXPECT_EQ(version, "");
  EXPECT_EQ(store->getLatestVersionByComponentV2(ID_D, packageId, version), 8);  // no list stored
  fs::remove(catalogPath("component/component.json"));
  EXPECT_EQ(store->getLatestVersionByComponentV2("mytool", packageId, version), 1);
  EXPECT_TRUE(log.hasError("Cannot Get component Id for component mytool"));
}

TEST_F(ComponentLookupTest, LatestReleaseOfAProductByBranch) {
  // With no branch asked for, r3 wins with 4.0 although it names none. For "main" r2 drops out
  // because "Main" differs in case, r1 has 1.0, and r4 and r5 tie at 1.5, so the earlier r4 is
  // taken.
  put("productV3/" + ID_A + ".json",
      R"({"componentID":")" + ID_B + R"(","releases":[)"
      R"({"releaseID":"r1","version":"1.0","releaseBranch":"main"},)"
      R"({"releaseID":"r2","version":"3.0","releaseBranch":"Main"},)"
      R"({"releaseID":"r3","version":"4.0"},)"
      R"({"releaseID":"r4","version":"1.5","releaseBranch":"main"},)"
      R"({"releaseID":"r5","version":"1.5","releaseBranch":"main"}]})");
  std::string release;
  std::string version;
  EXPECT_EQ(store->getLatestVersionV3(ID_A, "", release, version), 0);
  EXPECT_EQ(release, "r3");
  EXPECT_EQ(version, "4.0");
  EXPECT_EQ(store->getLatestVersionV3(ID_A, "main", release, version), 0);
  EXPECT_EQ(release, "r4");
  EXPECT_EQ(version, "1.5");
  EXPECT_EQ(store->getLatestVersionV3(ID_A, "beta", release, version), 0);
  EXPECT_EQ(release, "");
  EXPECT_EQ(version, "");
  EXPECT_EQ(store->getLatestVersionV3(ID_C, "", release, version), 1);
  EXPECT_TRUE(log.hasError("Unable to get product details, rc=1"));
  put("productV3/" + ID_C + ".json", R"({"releases":[{"version":"9.0","releaseID":"ok"},"bad"]})");
  EXPECT_EQ(store->getLatestVersionV3(ID_C, "", release, version), 8);
}

TEST_F(ComponentLookupTest, InstallDetailsOfAProduct) {
  put("productV3/" + ID_A + ".json", R"({"componentID":")" + ID_B +
                                         R"(","releases":[{"version":"2.0.0.0"},{"version":"1.5.0.0"}]})");
  std::string record = "stale";
  bool update = false;
  // Status 1 comes with usable outputs: the record is emptied and update is true, since a product
  // that is not installed needs its package.
  EXPECT_EQ(store->getInstallDetailsV3(ID_A, record, update), 1);  // not installed
  EXPECT_EQ(record, "");
  EXPECT_TRUE(update);

  struct Case {
    const char* installed;
    bool update;
  };
  for (const Case& c : {Case{"1.0.0.0", true}, Case{"2.0.0.0", false}, Case{"2.0.0.1", false}}) {
    SCOPED_TRACE(c.installed);
    const std::string text = R"({"ComponentID":")" + ID_B + R"(","Version":")" + c.installed + R"("})";
    putRecord(ID_B, text);
    update = !c.update;
    EXPECT_EQ(store->getInstallDetailsV3(ID_A, record, update), 0);
    EXPECT_EQ(record, text);
    EXPECT_EQ(update, c.update);
  }
  putRecord(ID_B, "not json");
  EXPECT_EQ(store->getInstallDetailsV3(ID_A, record, update), 8);
}

TEST_F(ComponentLookupTest, PackageRecordsOfAComponent) {
  packages(ID_A, R"([{"version":"0.0.0.0","id":"none"},)"
                 R"({"version":"1.0","id":"one","releaseBranch":"main","releaseDateUTC":"d1","updateDeadlineUTC":"d2",)"
                 R"("releaseNote":"note","updateLevel":"Critical","updateSchedule":"s","isAutoUpdateEnabled":true,)"
                 R"("isAutoUpdateOptional":true,"updateOfflineOnly":true,"notificationDuration":30,"installType":"zip",)"
                 R"("files":[{"filename":"a.deb","filesize":10},{"filename":"b.deb","filesize":3000000000}]},)"
                 R"({"id":"two","version":"0.9"},)"
                 R"({"id":"noversion"}])");
  // An entry put in beforehand shows that the call appends to the list and does not clear it.
  std::list<Tamb::cPackageDetails> list(1);
  list.front().id = "earlier";
  EXPECT_EQ(store->getPackageListForComponentV3("mytool", list), 0);
  std::vector<std::string> ids;
  for (const auto& p : list) ids.push_back(p.id);
  EXPECT_THAT(ids, ElementsAre("earlier", "one", "two", "noversion"));
  const Tamb::cPackageDetails& one = *std::next(list.begin());
  EXPECT_EQ(one.releaseBranch, "main");
  EXPECT_EQ(one.releaseDateUTC, "d1");
  EXPECT_EQ(one.updateDeadlineUTC, "d2");
  EXPECT_EQ(one.releaseNote, "note");
  EXPECT_EQ(one.updateLevel, "Critical");
  EXPECT_EQ(one.updateSchedule, "s");
  EXPECT_TRUE(one.isAutoUpdateEnabled && one.isAutoUpdateOptional && one.updateOfflineOnly);
  EXPECT_EQ(one.notificationDuration, 30);
  EXPECT_EQ(one.installType, "zip");
  EXPECT_EQ(one.filename, "b.deb");  // the last file entry
  EXPECT_EQ(one.filesize, 3000000000LL);
  const Tamb::cPackageDetails& two = *std::next(list.begin(), 2);
  EXPECT_FALSE(two.isAutoUpdateEnabled);  // nothing carried over from "one"
  EXPECT_EQ(two.filename, "");

  // The second entry is an array, so the call fails with 8, but the package read before it stays
  // in the list: a caller must look at the status first.
  packages(ID_B, R"([{"version":"1.0","id":"kept"},[]])");
  list.clear();
  EXPECT_EQ(store->getPackageListForComponentV3(ID_B, list), 8);
  ASSERT_EQ(list.size(), 1u);
}

TEST_F(ComponentLookupTest, ReleaseByVersionElseTheHighest) {
  put("productV3/" + ID_A + ".json", R"({"releases":[{"version":"1.0","releaseID":"a"},)"
                                     R"({"version":"3.0","releaseID":"c"},{"version":"2.0","releaseID":"b"}]})");
  std::string release;
  EXPECT_EQ(store->getPackageDetailsByVersionV3(ID_A, "2.0", release), 0);
  EXPECT_EQ(release, R"({"version":"2.0","releaseID":"b"})");
  EXPECT_EQ(store->getPackageDetailsByVersionV3(ID_A, "2.0.0.0", release), 0);  // text comparison
  EXPECT_EQ(release, R"({"version":"3.0","releaseID":"c"})");
  release = "kept";
  put("productV3/" + ID_A + ".json", R"({"releases":[{"version":"0.0.0.0"}]})");
  EXPECT_EQ(store->getPackageDetailsByVersionV3(ID_A, "", release), 0);
  EXPECT_EQ(release, "kept");
  put("productV3/" + ID_A + ".json", R"({"releases":{}})");
  EXPECT_EQ(store->getPackageDetailsByVersionV3(ID_A, "", release), 8);
}

}  // namespace
