/*
 * Runs the chipset store against a data home on disk and checks what it leaves there: the folders,
 * the encrypted line, the file modes and the content that survives a failed write. Stored files
 * are read back by decrypting them with the lock's key and IV, since the store itself has no
 * reading call. Storing needs the folders that initialize makes, so the storage tests call it
 * first. The captured log is searched both for expected failure messages and for content that must
 * not appear in it.
 */
#include "catalog/chipset_catalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <vorpak/deployment_settings.h>

#include "catalog/store_test_fixture.h"
#include "common/aes_string.h"

namespace fs = std::filesystem;

namespace Tamb {

// Fresh objects, so that each test starts from the state getInstance makes.
class ChipsetCatalogTestAccess {
 public:
  // The constructor is private and only this class is a friend, so std::make_unique could not call
  // it; hence the plain new.
  static std::unique_ptr<cChipsetCatalog> make() { return std::unique_ptr<cChipsetCatalog>(new cChipsetCatalog()); }
  static const std::string& root(const cChipsetCatalog& store) { return store.m_storageRoot; }
};

namespace {

using StoreTest::modeOf;
using StoreTest::slurp;

// The stored line decrypted with the install lock's key and IV.
std::string decryptStored(const fs::path& path) {
  std::string line = slurp(path);
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // The first newline must also be the last character: a 24-character Base64 text gives size 25
  // and the newline at index 24.
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line
  // The newline ends the line and is not part of the Base64 text, so it goes before decryption.
  line.pop_back();
  std::string plain;
  EXPECT_EQ(Utils::Aes::decryptString(line, Settings::LOCK_AES_KEY, Settings::LOCK_AES_IV, plain, {}), 0);
  return plain;
}

class ChipsetCatalogTest : public StoreTest::DataHomeFixture<cChipsetCatalog, ChipsetCatalogTestAccess> {
 protected:
  ChipsetCatalogTest() : DataHomeFixture("chipset_") {}
  fs::path folder() const { return m_home / "tamb2"; }
  fs::path catalogFile() const { return folder() / "ChipCatalog.json"; }
};

TEST_F(ChipsetCatalogTest, InitializeMakesBothFolders) {
  ASSERT_EQ(m_store->initialize(), 0);
  EXPECT_EQ(ChipsetCatalogTestAccess::root(*m_store), m_home.string() + "/tamb2/");
  EXPECT_TRUE(fs::is_directory(folder() / "ChipDetails"));
  // The mask 0022 holds the write bits of group and others: 0755 gives 0, while 0775 would give
  // 0020. A umask can only clear bits, so a stricter one does not upset the check.
  EXPECT_EQ(modeOf(folder()) & 0022, 0u);  // never writable by others
  EXPECT_EQ(m_store->initialize(), 0);      // over existing folders

  std::string base, storage;
  EXPECT_EQ(m_store->findStorageLocation(base, storage), 0);
  EXPECT_EQ(storage, m_home.string() + "/tamb2/");
  // A base that is not empty wins over the data home, and storage is overwritten rather than
  // appended to.
  base = "/some/where";
  EXPECT_EQ(m_store->findStorageLocation(base, storage), 0);
  EXPECT_EQ(storage, "/some/where/");
  ::unsetenv("TARV_DATA_HOME");
  // With the old base still in place the default data home would not be reached.
  base.clear();
  EXPECT_EQ(m_store->findStorageLocation(base, storage), 0);
  EXPECT_EQ(storage, "/var/lib/tarv/data/tamb2/");
}

TEST_F(ChipsetCatalogTest, InitializeFailsWithoutDataHomeOrWithAFileInTheWay) {
  const fs::path missing = m_home / "missing";
  ::setenv("TARV_DATA_HOME", missing.c_str(), 1);
  // mkdir makes one level only, so a missing parent gives error 2 (ENOENT) on Linux.
  EXPECT_EQ(m_store->initialize(), 1);
  EXPECT_TRUE(m_log.mentions("Failed mkdir: " + missing.string() + "/tamb2/;Error No: 2"));

  ::setenv("TARV_DATA_HOME", m_home.c_str(), 1);
  fs::create_directories(folder());
  std::ofstream(folder() / "ChipDetails") << "a file";
  // Error 17 (EEXIST) alone does not decide: over an existing folder initialize succeeds, over a
  // plain file of that name it fails.
  EXPECT_EQ(m_store->initialize(), 1);
  EXPECT_TRUE(m_log.mentions("Failed mkdir: " + folder().string() + "/ChipDetails;Error No: 17"));
}

TEST_F(ChipsetCatalogTest, StoresEncryptedLineAndLogsNoContent) {
  ASSERT_EQ(m_store->initialize(), 0);
  // Covers JSON, an empty answer, and text with a newline and a two-byte UTF-8 character; the
  // inner newline must not split the stored line.
  const std::string answers[] = {R"({"chips":["first"]})", "", std::string("multi\nline \xc3\xa9 answer", 19)};
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    // Lines from initialize or an earlier round would otherwise take part in the searches below.
    m_log.lines.clear();
    ASSERT_EQ(m_store->chipsetEntitlementResponse(answer), 0);
    EXPECT_EQ(decryptStored(catalogFile()), answer);
    EXPECT_EQ(modeOf(catalogFile()), 0644u);
    EXPECT_FALSE(fs::exists(folder() / "ChipCatalog.json.temp"));
    std::string cipher = slurp(catalogFile());
    // The search must be for the Base64 text alone; with the newline attached, a logged cipher
    // text could go unnoticed.
    cipher.pop_back();
    EXPECT_FALSE(m_log.mentions(cipher));
    // An empty string is contained in every line, so looking for it would prove nothing.
    if (!answer.empty()) {
      EXPECT_FALSE(m_log.mentions(answer));
    } else {
      // Padding turns empty input into one block of 16 bytes, and Base64 writes 16 bytes as 24
      // characters.
      EXPECT_EQ(cipher.size(), 24u);  // one padded block
    }
  }
}

TEST_F(ChipsetCatalogTest, DetailsGoBelowChipDetailsUnderTheirLastNameComponent) {
  ASSERT_EQ(m_store->initialize(), 0);
  // Taken literally, the name would lead from tamb2/ChipDetails up two levels to chipA.json in the
  // data home, which is the path checked below.
  ASSERT_EQ(m_store->chipsetDetailsResponse("details", "../../chipA"), 0);
  EXPECT_EQ(decryptStored(folder() / "ChipDetails" / "chipA.json"), "details");
  EXPECT_FALSE(fs::exists(m_home / "chipA.json"));
  // The last one shows that the check applies to the reduced name: "x/.." becomes "..".
  for (const char* bad : {"", ".", "..", "x/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(m_store->chipsetDetailsResponse("details", bad), 8);
  }
  EXPECT_FALSE(fs::exists(folder() / "ChipDetails.json"));
  EXPECT_FALSE(fs::exists(folder() / ".json"));
}

TEST_F(ChipsetCatalogTest, FailedWriteKeepsTheOldFile) {
  ASSERT_EQ(m_store->initialize(), 0);
  ASSERT_EQ(m_store->chipsetEntitlementResponse("old"), 0);
  const std::string before = slurp(catalogFile());

  // The temporary name is taken by a folder: no file can be written.
  fs::create_directories(folder() / "ChipCatalog.json.temp" / "inside");
  // The inner folder keeps the blocking one from being empty, so a plain remove cannot clear the
  // temporary name.
  EXPECT_EQ(m_store->chipsetEntitlementResponse("new"), 1);
  EXPECT_EQ(slurp(catalogFile()), before);
  EXPECT_TRUE(m_log.mentions("Cannot open temp file: "));
  fs::remove_all(folder() / "ChipCatalog.json.temp");

  // A stale link under the temporary name is replaced, never followed.
  const fs::path victim = m_home / "victim";
  // Had the link been followed, this text would be replaced by the encrypted line.
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, folder() / "ChipCatalog.json.temp");
  ASSERT_EQ(m_store->chipsetEntitlementResponse("newer"), 0);
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(decryptStored(catalogFile()), "newer");

  // The target is a folder with content: the rename fails, nothing is left.
  ASSERT_EQ(m_store->chipsetDetailsResponse("x", "busy"), 0);
  // The successful write above proves the name usable, so the later failure comes from the folder
  // put in its place.
  fs::remove(folder() / "ChipDetails" / "busy.json");
  fs::create_directories(folder() / "ChipDetails" / "busy.json" / "inside");
  EXPECT_EQ(m_store->chipsetDetailsResponse("x", "busy"), 1);
  EXPECT_TRUE(m_log.mentions("Cannot rename temp file: "));
  EXPECT_FALSE(fs::exists(folder() / "ChipDetails" / "busy.json.temp"));

  // Before initialize nothing is configured: a missing folder is a failure.
  fs::remove_all(folder());
  EXPECT_EQ(m_store->chipsetEntitlementResponse("new"), 1);
}

TEST_F(ChipsetCatalogTest, EncryptionFillsEmptyKeyAndIv) {
  // Both are passed by reference, so the random values chosen for them come back and can be used
  // to decrypt.
  std::string input = "text", key, iv, output = "unchanged";
  ASSERT_EQ(m_store->aesEncryptString(input, key, iv, output), 0);
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(iv.size(), 24u);
  std::string plain;
  ASSERT_EQ(Utils::Aes::decryptString(output, key, iv, plain, {}), 0);
  EXPECT_EQ(plain, "text");

  // AES-128 needs a 16-byte key. The IV is the good one from the first call, so the key alone
  // causes the refusal.
  std::string shortKey = "c2hvcnQ=";  // 5 bytes: refused
  output = "unchanged";
  EXPECT_EQ(m_store->aesEncryptString(input, shortKey, iv, output), 6);
  EXPECT_EQ(output, "unchanged");
}

// Uses no fixture and only compares pointers, because this object is shared by the whole process.
TEST(ChipsetCatalogSingletonTest, GetInstanceGivesOneObject) {
  cChipsetCatalog* first = cChipsetCatalog::getInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, cChipsetCatalog::getInstance());
}

}  // namespace
}  // namespace Tamb
