// Test support for the chipset catalog and the software catalog: each test
// gets a fresh data home named after it (TARV_DATA_HOME, put back
// afterwards), a fresh store object and a callback that keeps every report.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/tamb_callback.h"

namespace StoreTest {

namespace fs = std::filesystem;

// True when someone holds the exclusive lock of folder, the flock of its
// lock file (a lock of our own open description fails even within this
// process).
inline bool folderLocked(const std::string& folder) {
  const std::string lock = folder + "/" + Utils::LOCK_FILE_NAME;
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

// True when one of lines holds text.
inline bool logged(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class RecordingCallback : public Tamb::cTambCallback {
 public:
  void error(std::string text) override {
    lines.push_back(text);
    errors.push_back(std::move(text));
  }
  void warning(std::string text) override { lines.push_back(std::move(text)); }
  void info(std::string text) override {
    lines.push_back(text);
    infos.push_back(std::move(text));
  }
  bool mentions(const std::string& text) const { return logged(lines, text); }
  std::vector<std::string> lines;  // every report, in order
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Access::make() gives a fresh Store; prefix starts the data home's name.
template <class Store, class Access>
class DataHomeFixture : public ::testing::Test {
 protected:
  explicit DataHomeFixture(std::string prefix) : m_prefix(std::move(prefix)) {}

  void SetUp() override {
    m_home = fs::temp_directory_path() / (m_prefix + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_home);
    fs::create_directories(m_home);
    const char* old = std::getenv("TARV_DATA_HOME");
    m_hadHome = old != nullptr;
    if (m_hadHome) m_oldHome = old;
    ::setenv("TARV_DATA_HOME", m_home.c_str(), 1);
    m_store = Access::make();
    m_store->setCallback(&m_log);
  }
  void TearDown() override {
    if (m_hadHome) {
      ::setenv("TARV_DATA_HOME", m_oldHome.c_str(), 1);
    } else {
      ::unsetenv("TARV_DATA_HOME");
    }
    fs::remove_all(m_home);
  }

  fs::path m_home;
  bool m_hadHome = false;
  std::string m_oldHome;
  RecordingCallback m_log;
  std::unique_ptr<Store> m_store;

 private:
  std::string m_prefix;
};

}  // namespace StoreTest
