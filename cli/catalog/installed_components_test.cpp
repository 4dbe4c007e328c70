/*
 * Checks how installed records are read: one by identifier or name, as a listing of the folder,
 * and by way of the older catalog. The fixture lists ID_A alone, as "Tool", so other components
 * are reached by identifier or through the older product and package files. The tests write
 * records straight into the record folder and hold the status against the output. Much of this is
 * about telling not installed, status 1, from a record that exists but cannot be used, which has a
 * status of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;

class InstalledComponentsTest : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    put("component/component.json", R"([{"id":")" + ID_A + R"(","name":"Tool"}])");
  }
};

TEST_F(InstalledComponentsTest, OneRecordByIdentifierOrName) {
  const std::string record = R"({"ComponentID":")" + ID_A + R"(","Version":"1.0","InstallLocation":"/opt/tool"})";
  // Only the first line of a record file counts; the second one must not appear in the output.
  putRecord(ID_A, record + "\nsecond line");
  std::string out;
  EXPECT_EQ(store->getInstalledComponent(ID_A, out), 0);
  EXPECT_EQ(out, record);
  EXPECT_TRUE(log.hasInfo("User provided Component Id: " + ID_A));
  out.clear();
  EXPECT_EQ(store->getInstalledComponentVersion("TOOL", out), 0);
  EXPECT_EQ(out, record);
  // The lookup finds no name and leaves an empty identifier, which readInstalledRecord turns down
  // with the same status as a missing record.
  EXPECT_EQ(store->getInstalledComponent("unknown", out), 1);
  EXPECT_EQ(store->getInstalledComponent(ID_B, out), 1);
  // The path of a record, also of one that does not exist.
  EXPECT_EQ(fs::path(store->installedRecordPath(ID_A)), recordFolder() / ("zelcomponent_" + ID_A + ".dat"));
  EXPECT_EQ(fs::path(store->installedRecordPath(ID_B)), recordFolder() / ("zelcomponent_" + ID_B + ".dat"));

  std::string path = "kept";
  EXPECT_EQ(store->getInstalledComponentPath("tool", path), 0);
  EXPECT_EQ(path, "/opt/tool");
  putRecord(ID_A, R"({"Version":"1.0"})");
  path = "kept";
  EXPECT_EQ(store->getInstalledComponentPath(ID_A, path), 0);
  EXPECT_EQ(path, "kept");
  putRecord(ID_A, "{\n}");
  EXPECT_EQ(store->getInstalledComponentPath(ID_A, path), 8);
  EXPECT_EQ(store->getInstalledComponentPath(ID_B, path), 1);
  EXPECT_TRUE(log.hasError("Failed to get getInstalledComponent"));
}

TEST_F(InstalledComponentsTest, UpperCaseIdentifierUsedAsGiven) {
  const std::string upper = "ABCDEF00-1111-2222-3333-444444444444";
  // The identifier goes into the file name unchanged, so the lower-case form below names another
  // file and finds none.
  putRecord(upper, R"({"Version":"1"})");
  std::string out;
  EXPECT_EQ(store->getInstalledComponent(upper, out), 0);
  EXPECT_EQ(store->getInstalledComponent("abcdef00-1111-2222-3333-444444444444", out), 1);
}

TEST_F(InstalledComponentsTest, ZeroLengthRecordIsUnreadableAndStays) {
  // Reading an empty file fails, but readInstalledRecord sees a regular file of size 0 and leaves
  // the status at 1 for not installed.
  putRecord(ID_A, "");
  std::string out;
  EXPECT_EQ(store->getInstalledComponent(ID_A, out), 1);
  EXPECT_TRUE(fs::exists(recordFolder() / ("zelcomponent_" + ID_A + ".dat")));
}

// A record that is there but cannot be read is no "not installed".
TEST_F(InstalledComponentsTest, RecordThatCannotBeReadIsAnErrorOfItsOwn) {
  const fs::path record = recordFolder() / ("zelcomponent_" + ID_A + ".dat");
  // None of the three is a regular file, so lstat turns the failed read into the unreadable
  // status. Opening a FIFO for reading can wait for a writer, so a blocking open in the reader
  // would hang here.
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0); }},
      {"folder", [&] { fs::create_directories(record); }},
      {"link", [&] { fs::create_symlink("/dev/null", record); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(record);
    c.make();
    std::string out;
    EXPECT_EQ(store->getInstalledComponent(ID_A, out), Tamb::cCatalogClient::STATUS_RECORD_UNREADABLE);
  }
  fs::remove_all(record);
  std::string out;
  EXPECT_EQ(store->getInstalledComponent(ID_A, out), 1);  // missing: not installed
}

TEST_F(InstalledComponentsTest, ListingGivesOneCompactArray) {
  std::string out = "stale";
  EXPECT_EQ(store->getInstalledComponents(out), 0);
  EXPECT_EQ(out, "[]");
  putRecord(ID_A, R"({ "ComponentName" : "Tool.Core", "Version" : "1.0" })");
  writeText(recordFolder() / "odd.dat.bak", R"({"ComponentName":"Backup"})");  // ".dat" in the middle
  writeText(recordFolder() / "multi.dat", "{\n\"a\":1}");
  writeText(recordFolder() / "notes.txt", R"({"ignored":true})");
  // A record that cannot be used (its first line is no JSON object) makes
  // the listing unreadable, naming it; the others are still listed.
  EXPECT_EQ(store->getInstalledComponents(out), Tamb::cCatalogClient::STATUS_RECORD_UNREADABLE);
  EXPECT_EQ(fs::path(store->lastReadPath()).lexically_normal(), recordFolder() / "multi.dat");
  EXPECT_EQ(store->lastReadFault(), "it is not a JSON object");
  Json::Value all;
  ASSERT_TRUE(Json::read(out, all));
  std::vector<std::string> records;
  for (const Json::Value& r : all.getArray()) records.push_back(Json::write(r));
  EXPECT_THAT(records, ::testing::UnorderedElementsAre(R"({"ComponentName":"Tool.Core","Version":"1.0"})",
                                                       R"({"ComponentName":"Backup"})"));
  EXPECT_EQ(out.find(' '), std::string::npos);
  EXPECT_TRUE(log.hasInfo("Parsing failed for multi.dat"));
  EXPECT_TRUE(log.hasInfo("Found file: notes.txt"));

  // Without the folder the output is emptied, not set to "[]", which an empty folder gives.
  fs::remove_all(recordFolder());
  EXPECT_EQ(store->getInstalledComponents(out), 1);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(log.hasError("Could not open zel component directory "));
  EXPECT_EQ(store->getInstalledProducts(out), 1);
}

TEST_F(InstalledComponentsTest, ListingStatusIsTheLastRecordRead) {
  // An empty record is skipped without being named as unusable, so the listing returns the status
  // of the last read. A usable second file could make the result depend on the order in which the
  // folder is read.
  writeText(recordFolder() / "only.dat", "");  // unreadable, and the only one
  std::string out;
  EXPECT_EQ(store->getInstalledComponents(out), 1);
  EXPECT_EQ(out, "[]");
}

TEST_F(InstalledComponentsTest, RecordThroughTheOlderCatalog) {
  const std::string pkg1 = "cccccccc-0000-0000-0000-000000000001";
  const std::string pkg2 = "cccccccc-0000-0000-0000-000000000002";
  // pkg1 is found through the product file of ID_C and pkg2 through the shared packages, so both
  // ways of the walk are used.
  put("catalog.json", R"({"products":[{"id":")" + ID_C + R"("}],"sharedPackages":[{"id":")" + pkg2 + R"("}]})");
  put("product/" + ID_C + ".json", R"({"packages":[{"id":")" + pkg1 + R"("}]})");
  put("package/" + pkg1 + ".json", R"({"componentName":"Legacy","componentId":")" + ID_B + "\"}");
  put("package/" + pkg2 + ".json", R"({"componentName":"SharedOne","componentId":")" + ID_D + "\"}");
  putRecord(ID_A, R"({"n":"listed"})");
  putRecord(ID_B, R"({"n":"legacy"})");
  putRecord(ID_D, "[1]");

  struct Case {
    std::string component;
    int status;
    const char* record;
  };
  // "sharedone" gives 8 yet hands back its record, since the text is copied out before it is
  // parsed. An unknown name gives 13 and leaves the output alone, while an identifier without a
  // record empties it.
  const Case cases[] = {
      {"tool", 0, R"({"n":"listed"})"},  // in the component list
      {ID_A, 0, R"({"n":"listed"})"},
      {"LEGACY", 0, R"({"n":"legacy"})"},
      {"sharedone", 8, "[1]"},
      {"Nothing", 13, "before"},
      {ID_C, 1, ""},  // no record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    std::string record = "before";
    EXPECT_EQ(store->getInstalledPackageByComponent(c.component, record), c.status);
    EXPECT_EQ(record, c.record);
  }
  EXPECT_TRUE(log.hasError("Couldn't find package for Component : nothing"));
  fs::remove(catalogPath("catalog.json"));
  std::string record;
  EXPECT_EQ(store->getInstalledPackageByComponent("Nothing", record), 1);
}

}  // namespace
