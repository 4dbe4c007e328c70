/*
 * Runs openTrustedFolder() in create mode over absolute, relative and dotted paths below a
 * temporary folder, comparing where a file made through the returned descriptor lands, or the
 * refusal text. The mode of a folder it made is then checked against the umask.
 */
#include "system/trusted_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "system/system_test_support.h"

namespace {

// Opens folder and tells where a file made in it lands, or the refusal.
std::string openAndMake(const std::string& folder) {
  try {
    const int dir = System::openTrustedFolder(folder, true);
    const int fd = openat(dir, "made", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::string where = "fd";
    // A failed openat() leaves "fd", which matches no expected result.
    if (fd >= 0) {
      char path[64];
      // The /proc link of an open file reads as its real path.
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
      where = std::filesystem::read_symlink(path).string();
      close(fd);
    }
    close(dir);
    return where;
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(TrustedFolderTest, WalksTheTextMakesWhatIsMissingAndRefusesWhatIsNoFolder) {
  SystemTest::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  dir.write("file");
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  struct Case {
    std::string folder;
    std::string result;
  };
  const Case cases[] = {
      {dir / "a", dir / "a/made"},
      {dir / "new/deeper", dir / "new/deeper/made"},
      {"rel/x", dir / "rel/x/made"},
      {dir / "a/./b/../c", dir / "a/c/made"},
      {dir / "file/logs",
       "log folder " + (dir / "file/logs") + " is refused: " + (dir / "file") + " is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(openAndMake(c.folder), c.result);
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "new/deeper").c_str(), &info), 0);
  // umask() reports the mask only by replacing it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
}

}  // namespace
