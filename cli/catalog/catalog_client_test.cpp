/*
 * Checks the catalog store's lowest layer, the file reads and writes that the catalog queries
 * stand on. The singleton tests run without a fixture and steer the store through TARV_DATA_HOME,
 * so they end by unsetting it. The fixture tests plant files with put, call the store, then look
 * at three things together: the status, the caller's output text and what is left on disk. Where a
 * failure has more than one possible cause, the captured log tells which one occurred.
 */
#include "catalog/catalog_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalog/catalog_test_support.h"

namespace {

using namespace CatalogTest;
using ::testing::HasSubstr;

TEST(CatalogClientSingletonTest, OneInstanceForTheProcess) {
  Tamb::cCatalogClient* first = Tamb::cCatalogClient::getInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, Tamb::cCatalogClient::getInstance());
  EXPECT_EQ(first->getVersion(), "0.00.019");
}

TEST(CatalogClientSingletonTest, StorageLocationFromTheDataHome) {
  Tamb::cCatalogClient* store = Tamb::cCatalogClient::getInstance();
  std::string base;
  // A non-empty start value shows that the result replaces the caller's text instead of being
  // appended to it.
  std::string location = "stale";
  ::unsetenv("TARV_DATA_HOME");
  // The same empty base goes into the first three calls, so the environment decides each time. The
  // later results would differ if a call filled base in.
  EXPECT_EQ(store->findStorageLocation(base, location), 0);
  EXPECT_EQ(location, "/var/lib/tarv/data/catalog/");
  ::setenv("TARV_DATA_HOME", "/srv/data", 1);
  store->findStorageLocation(base, location);
  EXPECT_EQ(location, "/srv/data/catalog/");
  // Set but empty names no folder: the fixed data home, as for every other
  // state file (never a folder relative to where the command runs).
  ::setenv("TARV_DATA_HOME", "", 1);
  store->findStorageLocation(base, location);
  EXPECT_EQ(location, "/var/lib/tarv/data/catalog/");
  // A base that is given wins over the environment and gets only a closing slash: "/given" becomes
  // "/given/", with no "catalog" below it.
  base = "/given";
  store->findStorageLocation(base, location);
  EXPECT_EQ(location, "/given/");
  ::unsetenv("TARV_DATA_HOME");
}

TEST(CatalogClientSingletonTest, IdentifierPattern) {
  EXPECT_TRUE(Tamb::cCatalogClient::isIdentifier("0a1B2c3D-0000-ffff-AAAA-0123456789ab"));
  // Each text breaks one rule: nothing at all, too short, a trailing slash, a leading "../", one
  // digit too many, and "g", which is not a hex digit. The slash cases matter because identifiers
  // become file names.
  for (const char* text : {"", "abc", "0a1b2c3d-0000-ffff-aaaa-0123456789ab/", "../0a1b2c3d-0000-ffff-aaaa-0123456789ab",
                           "0a1b2c3d-0000-ffff-aaaa-0123456789abc", "0a1b2c3g-0000-ffff-aaaa-0123456789ab"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Tamb::cCatalogClient::isIdentifier(text));
  }
}

class CatalogClientTest : public CatalogFixture {};

TEST_F(CatalogClientTest, InitializeMakesFoldersWithOrdinaryModes) {
  // Under umask 077 a folder created with mode 0755 ends up as 0700, so the 0755 expected below
  // needs the mode to be set explicitly after creation.
  const mode_t old = ::umask(077);
  fs::remove_all(m_home / "catalog");
  EXPECT_EQ(store->initialize(), 0);
  ::umask(old);
  EXPECT_EQ(Tamb::CatalogTestAccess::storageRoot(*store), m_home.string() + "/catalog/");
  for (const char* folder : {"product", "package", "component", "merged_product", "merged_package",
                             "merged_component", "productV3"}) {
    SCOPED_TRACE(folder);
    struct stat info {};
    ASSERT_EQ(::stat(catalogPath(folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);  // whatever the umask
  }
  EXPECT_EQ(store->initialize(), 0);  // again: harmless
}

TEST_F(CatalogClientTest, InitializeWithMissingDataHomeStillSucceeds) {
  ::setenv("TARV_DATA_HOME", (m_home / "absent" / "deeper").c_str(), 1);
  EXPECT_EQ(store->initialize(), 0);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // Two path levels are absent here, so creating a single folder cannot succeed for the root or
  // for anything below it.
  EXPECT_EQ(std::count_if(log.errors.begin(), log.errors.end(),
                          [](const std::string& e) { return e.rfind("Failed chmod: ", 0) == 0; }),
            8);  // the root and its seven folders
}

struct ReadCase {
  const char* name;
  const char* content;  // null: no file
  int status;
  // Expected output text. The test loads the variable with "caller" first, so "caller" here means
  // that the read left it alone.
  const char* out;
  bool stays;
};

// An empty first line and an empty file differ: "\nmore lines" has bytes, so it reads as "" with
// status 0 and stays, while zero bytes give status 1, clear the output and remove the file.
const ReadCase READ_CASES[] = {
    {"first_line", "{}\nsecond\nthird", 0, "{}", true},
    {"carriage_return_kept", "{}\r\nmore", 0, "{}\r", true},
    {"no_newline", "{\"a\":1}", 0, "{\"a\":1}", true},
    {"empty_first_line", "\nmore lines", 0, "", true},
    {"zero_length_deleted", "", 1, "", false},
    {"missing", nullptr, 1, "caller", false},
};

TEST_F(CatalogClientTest, ReadFileTakesTheFirstLine) {
  const std::string root = Tamb::CatalogTestAccess::storageRoot(*store);
  for (const auto& c : READ_CASES) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".json";
    if (c.content != nullptr) put(name, c.content);
    std::string out = "caller";
    EXPECT_EQ(store->readFile(root, out, name), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(has(name), c.stays);
  }
  EXPECT_TRUE(log.hasError("Empty string read from file: zero_length_deleted.json"));
  EXPECT_TRUE(log.hasInfo("Cannot open file for reading: " + root + "missing.json"));
}

TEST_F(CatalogClientTest, ReadFileTakesRegularFilesOnly) {
  // A FIFO would block the reader for good; a link could lead anywhere.
  const std::string root = Tamb::CatalogTestAccess::storageRoot(*store);
  ASSERT_EQ(::mkfifo((root + "fifo.json").c_str(), 0600), 0);
  // The link's target holds sound JSON, so the read can fail only because the name is a link.
  put("target.json", "{\"elsewhere\":1}");
  fs::create_symlink(root + "target.json", root + "link.json");
  for (const char* name : {"fifo.json", "link.json"}) {
    SCOPED_TRACE(name);
    std::string out = "caller";
    EXPECT_EQ(store->readFile(root, out, name), 1);
    EXPECT_EQ(out, "caller");
    // symlink_status looks at the entry itself without following it. Refused entries must stay in
    // place, unlike zero-length files.
    EXPECT_TRUE(fs::exists(fs::symlink_status(root + name)));
  }
  EXPECT_TRUE(log.hasInfo("Cannot open file for reading: " + root + "fifo.json (it is not a regular file)"));
  EXPECT_TRUE(log.hasInfo("Cannot open file for reading: " + root + "link.json (it is a link)"));
}

TEST_F(CatalogClientTest, ZeroLengthFileOutsideTheCatalogStays) {
  // This folder sits beside the catalog folder under the same data home, so sharing that home is
  // not enough to get an empty file deleted.
  const fs::path outside = m_home / "zel" / "vorpak_config.txt";
  writeText(outside, "");
  std::string out;
  EXPECT_EQ(store->readFile((m_home / "zel").string() + "/", out, "vorpak_config.txt"), 1);
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(CatalogClientTest, WriteStoresBytesExactlyAndReplaces) {
  const std::string root = Tamb::CatalogTestAccess::storageRoot(*store);
  std::string error = "untouched";
  const std::string answer = R"({"products":[{"productUUID":"x"}]})";
  ASSERT_EQ(store->writeFile(root, answer, "catalogV3.json", error), 0);
  EXPECT_EQ(get("catalogV3.json"), answer);  // no newline added
  std::string back;
  EXPECT_EQ(store->readFile(root, back, "catalogV3.json"), 0);
  EXPECT_EQ(back, answer);

  put("catalogV3.json.temp", "leftover of an earlier run");
  ASSERT_EQ(store->writeFile(root, "line one\nline two", "catalogV3.json", error), 0);
  EXPECT_EQ(get("catalogV3.json"), "line one\nline two");
  EXPECT_FALSE(has("catalogV3.json.temp"));
  EXPECT_EQ(store->readFile(root, back, "catalogV3.json"), 0);
  // The file keeps both lines but a read returns only the first, so content that must survive a
  // round trip has to fit on one line.
  EXPECT_EQ(back, "line one");
  // Successful writes leave the error text alone, so callers must go by the status.
  EXPECT_EQ(error, "untouched");

  struct stat info {};
  ASSERT_EQ(::stat(catalogPath("catalogV3.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(CatalogClientTest, FailedWriteLeavesThePreviousFile) {
  const std::string root = Tamb::CatalogTestAccess::storageRoot(*store);
  put("catalog.json", "previous");
  // The temporary name is taken by a folder that cannot be removed.
  put("catalog.json.temp/blocker", "x");
  std::string error;
  EXPECT_EQ(store->writeFile(root, "new", "catalog.json", error), 1);
  // The old content survives because the failure comes while the temporary file is being made,
  // before the target is touched.
  EXPECT_EQ(get("catalog.json"), "previous");
  EXPECT_THAT(log.errors.back(), HasSubstr("Failed to create temp file at- " + root + "catalog.json.temp"));
}

TEST_F(CatalogClientTest, FolderInTheTargetsPlaceFailsTheWrite) {
  const std::string root = Tamb::CatalogTestAccess::storageRoot(*store);
  // The folder has an entry in it, so it cannot be removed as a plain file or as an empty folder,
  // and the write must not clear it out recursively.
  put("catalog.json/inside", "x");
  std::string error;
  EXPECT_EQ(store->writeFile(root, "new", "catalog.json", error), 1);
  EXPECT_TRUE(log.hasError("Cannot remove old file: " + root + "catalog.json"));
  EXPECT_EQ(get("catalog.json/inside"), "x");
}

TEST_F(CatalogClientTest, WriteIntoMissingFolderFails) {
  std::string error;
  // Writing does not create the folder; that is left to initialize.
  EXPECT_EQ(store->writeFile((m_home / "nowhere").string() + "/", "x", "a.json", error), 1);
}

TEST_F(CatalogClientTest, CatalogFileReadAndWrite) {
  std::string error;
  std::string out = "kept";
  EXPECT_EQ(store->getCatalog(out), 1);
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(log.hasError("Cannot open catalog file." + Tamb::CatalogTestAccess::storageRoot(*store) + "catalog.json"));
  ASSERT_EQ(store->writeCatalogFile("{\"version\":3}", error), 0);
  EXPECT_EQ(store->readCatalogFile(out), 0);
  EXPECT_EQ(out, "{\"version\":3}");
}

TEST_F(CatalogClientTest, NoCallbackDropsReports) {
  // The log object still exists but is no longer registered, so both calls must cope with a null
  // callback and nothing may reach it.
  store->setCallback(nullptr);
  store->LogError("dropped");
  store->LogInfo("dropped");
  EXPECT_TRUE(log.errors.empty());
}

}  // namespace
