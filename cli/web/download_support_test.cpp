#include "web/download_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Tamb::WebClientPrivate;

TEST(DownloadSupportTest, NamesFromAnswers) {
  struct Case {
    std::string name;
    bool token;  // usable as a download token
    std::string fileName;  // what a file name becomes ("": refused)
    bool namePart;  // usable in a release-notes folder name
  } cases[] = {
      {"tok-1.a_b", true, "tok-1.a_b", true},
      {"tools/linux/pkg.zel", false, "pkg.zel", false},
      {"../../etc/x", false, "x", false},
      {"..", false, "", true},
      {".", false, "", true},
      {"", false, "", true},
      {"dir/", false, "", false},  // the whole text, which holds a "/"
      {"a/..", false, "", false},
      {"1.0.0-rc1+build", false, "1.0.0-rc1+build", true},
      {std::string("a\0b", 3), false, "", false},
      {"sp ace", false, "sp ace", false},
      // The name of a partial file: the clean-up of the next download would
      // take the finished package for what a killed run left.
      {"pkg.zel_120000.part-a1B2c3", true, "", true},
      {"dir/pkg.zel_120000.part-a1B2c3", false, "", false},
      {"pkg.zel_120000.part-a1B2c", true, "pkg.zel_120000.part-a1B2c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSafeToken(c.name), c.token);
    EXPECT_EQ(usableFileName(c.name), c.fileName);
    EXPECT_EQ(isSafeNamePart(c.name), c.namePart);
  }
}

class PartFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "ownfolder.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_root = templ;
  }
  void TearDown() override { fs::remove_all(m_root); }
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  fs::path m_root;
};

TEST_F(PartFileTest, PartFileIsRenamedOnCommitAndRemovedOtherwise) {
  const std::string target = (m_root / "pkg").string();
  {
    PartFile part;
    ASSERT_EQ(part.create(target, "120000"), 0);
    std::fputs("partial", part.file());
    EXPECT_EQ(part.size(), 7);
  }
  EXPECT_TRUE(fs::is_empty(m_root));  // never committed: gone

  // A link where the final file goes is replaced, not written through.
  fs::create_symlink(m_root / "victim", target);
  PartFile part;
  ASSERT_EQ(part.create(target, "120000"), 0);
  std::fputs("whole", part.file());
  ASSERT_EQ(part.commit(target), 0);
  EXPECT_FALSE(fs::exists(m_root / "victim"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(mode(target), 0644u);
  EXPECT_TRUE(isCompleteFile(target, 5));
  EXPECT_FALSE(isCompleteFile(target, 6));
  EXPECT_FALSE(isCompleteFile(target, 0));
}

}  // namespace
