// Test support for the catalog store: a fresh data home per test, the
// installed-record folder moved below it, and a callback that keeps every
// report.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog_client.h"

namespace Tamb {

// Opens the client's record base and storage root to tests, so that the fixture can point the
// record folder at its own temporary home.
class CatalogTestAccess {
 public:
  static void setRecordBase(cCatalogClient& client, std::string base) { client.m_recordBase = std::move(base); }
  static const std::string& storageRoot(const cCatalogClient& client) { return client.m_storageRoot; }
};

}  // namespace Tamb

namespace CatalogTest {

namespace fs = std::filesystem;

class RecordingCallback : public Tamb::cTambCallback {
 public:
  void error(std::string text) override { errors.push_back(std::move(text)); }
  void info(std::string text) override { infos.push_back(std::move(text)); }
  // Matches the whole text of a report, not a part of it, so a test has to spell out the full
  // message.
  bool hasError(const std::string& text) const { return std::find(errors.begin(), errors.end(), text) != errors.end(); }
  bool hasInfo(const std::string& text) const { return std::find(infos.begin(), infos.end(), text) != infos.end(); }
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

// Identifiers used by the fixtures.
inline const std::string ID_A = "11111111-1111-1111-1111-111111111111";
inline const std::string ID_B = "22222222-2222-2222-2222-222222222222";
inline const std::string ID_C = "33333333-3333-3333-3333-333333333333";
inline const std::string ID_D = "44444444-4444-4444-4444-444444444444";

// Gives each test its own data home and points the store at it. The store comes from getInstance()
// and is not deleted here, so TearDown has to take back what SetUp put into it.
class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X characters, so it needs a modifiable
    // string, and m_home is taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "catalog-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_home = pattern;
    ::setenv("TARV_DATA_HOME", m_home.c_str(), 1);
    store = Tamb::cCatalogClient::getInstance();
    // Set before initialize(), so that anything reported while the store starts up is kept too.
    store->setCallback(&log);
    store->initialize();
    Tamb::CatalogTestAccess::setRecordBase(*store, m_home.string() + "/records/");
    fs::create_directories(recordFolder());
  }
  void TearDown() override {
    // The log is a member of the fixture and dies with it, so the store must let go of its address
    // first.
    store->setCallback(nullptr);
    Tamb::CatalogTestAccess::setRecordBase(*store, "");
    ::unsetenv("TARV_DATA_HOME");
    // With an error code the call reports a failure instead of throwing, and a folder left behind
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(m_home, ignored);
  }

  // Paths below the catalog folder ("component/x.json").
  fs::path catalogPath(const std::string& relative) const { return m_home / "catalog" / relative; }
  fs::path recordFolder() const { return m_home / "records" / "zel" / "components"; }

  void put(const std::string& relative, const std::string& text) const { writeText(catalogPath(relative), text); }
  std::string get(const std::string& relative) const { return readText(catalogPath(relative)); }
  bool has(const std::string& relative) const { return fs::exists(catalogPath(relative)); }
  void putRecord(const std::string& id, const std::string& text) const {
    writeText(recordFolder() / ("zelcomponent_" + id + ".dat"), text);
  }

  static void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // A missing file reads as an empty string, just as an empty file does; has() tells the two
  // apart.
  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path m_home;
  RecordingCallback log;
  Tamb::cCatalogClient* store = nullptr;
};

}  // namespace CatalogTest
