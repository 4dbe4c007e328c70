// Log pruning by age and number, on a folder of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "products/catalog_helper.h"
#include "products/logged_test.h"

namespace {

namespace fs = std::filesystem;

constexpr std::time_t DAY = 24 * 60 * 60;

class ClearLogsTest : public Testing::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    m_root = makeTempFolder("clearlogs");
    m_logs = m_root / "logs";
    fs::create_directories(m_logs);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // A file whose modification time lies age seconds back.
  static void makeFile(const fs::path& path, std::time_t age) {
    std::ofstream(path) << "x";
    setAge(path, age);
  }
  static void setAge(const fs::path& path, std::time_t age) {
    const struct timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  std::size_t count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_logs), fs::directory_iterator()));
  }

  fs::path m_root;
  fs::path m_logs;
};

TEST_F(ClearLogsTest, OldFilesGoFirstThenTheOldestBeyondAHundred) {
  for (int i = 0; i < 20; ++i) makeFile(m_logs / ("old" + std::to_string(i) + ".log"), 15 * DAY + i);
  // 130 recent files, new0 the oldest of them.
  for (int i = 0; i < 130; ++i) makeFile(m_logs / ("new" + std::to_string(i) + ".log"), 13 * DAY - i * 60);

  EXPECT_EQ(CatalogHelper::clearLogs(m_logs.string()), 0);
  EXPECT_EQ(count(), 100u);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(fs::exists(m_logs / ("old" + std::to_string(i) + ".log")));
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(fs::exists(m_logs / ("new" + std::to_string(i) + ".log"))) << i;
  for (int i = 30; i < 130; ++i) EXPECT_TRUE(fs::exists(m_logs / ("new" + std::to_string(i) + ".log"))) << i;

  const std::string log = testLog();
  EXPECT_NE(log.find((m_logs / "old0.log").string() + " is more than 2 weeks old, removing it"), std::string::npos);
  EXPECT_EQ(log.find("new0.log"), std::string::npos);  // the number pass removes silently
}

TEST_F(ClearLogsTest, AHundredFilesOrFewerStay) {
  for (int i = 0; i < 100; ++i) makeFile(m_logs / (std::to_string(i) + ".log"), DAY + i);
  EXPECT_EQ(CatalogHelper::clearLogs(m_logs.string()), 0);
  EXPECT_EQ(count(), 100u);
  EXPECT_EQ(CatalogHelper::clearLogs((m_root / "missing").string()), 0);
}

// A link is judged and removed as a link: its target stays, whatever its age,
// and links never count as log files.
TEST_F(ClearLogsTest, LinksAreNeverFollowed) {
  const fs::path outside = m_root / "precious.txt";
  makeFile(outside, 30 * DAY);
  fs::create_symlink(outside, m_logs / "old-link.log");
  setAge(m_logs / "old-link.log", 20 * DAY);
  fs::create_symlink(outside, m_logs / "new-link.log");
  for (int i = 0; i < 101; ++i) makeFile(m_logs / (std::to_string(i) + ".log"), DAY + i);

  EXPECT_EQ(CatalogHelper::clearLogs(m_logs.string()), 0);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::is_symlink(m_logs / "old-link.log"));
  EXPECT_TRUE(fs::is_symlink(m_logs / "new-link.log"));
  EXPECT_FALSE(fs::exists(m_logs / "100.log"));  // the oldest of 101 regular files
  EXPECT_TRUE(fs::exists(m_logs / "99.log"));

  // A log folder that is itself a link is refused and left alone.
  fs::create_directory_symlink(m_logs, m_root / "linked");
  makeFile(m_logs / "ancient.log", 40 * DAY);
  EXPECT_EQ(CatalogHelper::clearLogs((m_root / "linked").string()), 1);
  EXPECT_TRUE(fs::exists(m_logs / "ancient.log"));
  EXPECT_NE(testLog().find("linked: it is a link"), std::string::npos);
}

// An entry that cannot be removed is reported, and the rest is still pruned.
TEST_F(ClearLogsTest, AFailedRemovalIsReportedAfterTheRest) {
  fs::create_directories(m_logs / "old-folder" / "inside");
  setAge(m_logs / "old-folder", 20 * DAY);
  makeFile(m_logs / "old.log", 20 * DAY);
  EXPECT_EQ(CatalogHelper::clearLogs(m_logs.string()), 1);
  EXPECT_FALSE(fs::exists(m_logs / "old.log"));
  EXPECT_TRUE(fs::exists(m_logs / "old-folder"));
}

}  // namespace
