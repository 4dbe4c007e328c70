// Test fixture of the telemetry library: a private data home, the
// lsb_release stand-in first on PATH, a recorder with a callback that keeps
// every text, and readers of record files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <vorpak/deployment_settings.h>

#include "common/atomic_file.h"
#include "TelematicsData.pb.h"
#include "telemetry/telematics_client_mgmt.h"
#include "testing/sandbox.h"
#include "testing/tool_standin.h"

namespace TelemetryTesting {

namespace fs = std::filesystem;

constexpr const char* PRODUCT = "a0000001-0000-4000-8000-000000000001";
constexpr const char* OTHER_PRODUCT = "a0000002-0000-4000-8000-000000000002";
constexpr const char* OS_TEXT = "Debian GNU/Linux 12 (bookworm) stand-in";

// Keeps every text in order of arrival; reported() looks for a part of a text in errors and infos
// alike, so a test need not know which channel was used.
class RecordingCallback : public Telematics::cTelematicsCallback {
 public:
  void error(std::string text) override { errors.push_back(text); }
  void info(std::string text) override { infos.push_back(text); }
  bool reported(const std::string& part) const {
    for (const auto* list : {&errors, &infos})
      for (const std::string& text : *list)
        if (text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

inline std::string readFile(const fs::path& path) { return Testing::readHostFile(path); }

// Creates missing parent folders and replaces earlier content. The temporary stream is closed at
// the end of the statement, so the text is in the file on return.
inline void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Uses lstat, so a symbolic link is judged itself and not its target. The mask drops the file
// type: 0100600 becomes 0600. A missing path gives 0, the same as a file without any permission.
inline unsigned modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<unsigned>(info.st_mode) & 07777u;
}

// The record list of a scrambled record file's bytes.
inline telematicsData::telematicsDataList decode(std::string bytes) {
  // XOR with the same byte undoes itself, so this step turns the stored bytes back into the
  // serialized list.
  for (char& c : bytes) c = static_cast<char>(c ^ Settings::TELEMETRY_KEY[0]);
  telematicsData::telematicsDataList list;
  EXPECT_TRUE(list.ParseFromString(bytes));
  return list;
}

// Names of the regular files of a folder, sorted; the folder's lock file is
// none of them.
inline std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // With an error code, a missing folder yields an empty list instead of an exception.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.is_regular_file() && entry.path().filename() != Utils::LOCK_FILE_NAME)
      names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes results repeatable and puts names that begin
  // with a timestamp in time order.
  std::sort(names.begin(), names.end());
  return names;
}

class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string
    // and holds the real path afterwards.
    std::string templ = (fs::temp_directory_path() / "telemetry.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_root = templ;
    m_home = m_root / "data";
    ::setenv("TARV_DATA_HOME", m_home.c_str(), 1);
    m_tools = std::make_unique<Testing::ToolStandin>(m_root / "bin");
    m_tools->on("lsb_release", {"-d", "-s"}, 0, std::string(OS_TEXT) + "\n");
    m_recorder.setCallback(&m_log);
  }
  void TearDown() override {
    // These overrides are not members of the fixture and would otherwise carry over into the next
    // test.
    Telematics::Private::setNowForTesting(std::nullopt);
    Telematics::Private::setStrayFileAgeForTesting(-1);
    m_tools.reset();
    ::unsetenv("TARV_DATA_HOME");
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  fs::path base() const { return m_home.string() + "/telematics/"; }
  fs::path productFolder(const std::string& product = PRODUCT) const { return base() / product; }
  // Buckets lie one level below the records, so filesIn() on the product folder does not list
  // them.
  fs::path buckets(const std::string& product = PRODUCT) const { return productFolder(product) / "CFiles"; }

  fs::path m_root;
  fs::path m_home;
  std::unique_ptr<Testing::ToolStandin> m_tools;
  // Declared before the recorder that is given its address: members are destroyed in reverse
  // order, so the callback outlives the recorder.
  RecordingCallback m_log;
  Telematics::cTelematicsClientMgmt m_recorder;
};

}  // namespace TelemetryTesting
