// The distribution read from the release description, and the test that a
// downloaded package is private to the running user before a root tool runs
// it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/atomic_file.h"
#include "install/install_private.h"

namespace {

namespace fs = std::filesystem;
using InstallHelperPrivate::distributionFromOsRelease;
using InstallHelperPrivate::isOwnDownload;

TEST(DistributionTest, IdThenIdLikeWordsCaseBlind) {
  const struct {
    const char* text;
    const char* type;
  } cases[] = {
      {"ID=debian\n", "Debian"},
      {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", "Debian"},
      {"ID=\"Ubuntu\"\n", "Debian"},
      {"ID=fedora\n", "Fedora"},
      {"ID='rhel'\n", "Fedora"},
      {"ID=CentOS\r\n", "Fedora"},
      {"ID=rocky\nID_LIKE=\"rhel centos fedora\"\n", "Fedora"},
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "Debian"},
      {"ID=arch\n", ""},
      {"ID_LIKE=arch\n", ""},
      {"VERSION_ID=12\n", ""},
      {"", ""},
      {"  ID=debian\n", ""},  // not a key of the file
      {"ID=debian-like\n", ""},
      {"ID=\"\"\nID_LIKE=debian\n", "Debian"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(distributionFromOsRelease(c.text), c.type);
  }
}

class OwnDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(testing::TempDir()) / ("own_download_" + std::to_string(::getpid()));
    fs::create_directories(root / "ZELCache" / "comp" / "token");
    ::setenv("TMPDIR", root.c_str(), 1);
    file = (root / "ZELCache" / "comp" / "token" / "a.zel").string();
    std::ofstream(file) << "package";
    for (const fs::path& p : {root / "ZELCache", root / "ZELCache" / "comp", root / "ZELCache" / "comp" / "token"})
      ::chmod(p.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::string file;
};

TEST_F(OwnDownloadTest, FileAndFoldersBelowTheCacheRootMustBePrivate) {
  EXPECT_TRUE(isOwnDownload(file));
  // The cache root itself is shared (like /tmp): its mode does not count.
  ::chmod(root.c_str(), 01777);
  EXPECT_TRUE(isOwnDownload(file));
  ::chmod(root.c_str(), 0755);

  for (const fs::path& p : {root / "ZELCache", root / "ZELCache" / "comp", root / "ZELCache" / "comp" / "token"}) {
    for (mode_t mode : {0775, 0757, 0777}) {
      SCOPED_TRACE(p.string() + " " + std::to_string(mode));
      ::chmod(p.c_str(), mode);
      EXPECT_FALSE(isOwnDownload(file));
      ::chmod(p.c_str(), 0755);
    }
  }
  for (mode_t mode : {0664, 0646}) {
    ::chmod(file.c_str(), mode);
    EXPECT_FALSE(isOwnDownload(file));
  }
  ::chmod(file.c_str(), 0644);

  // A link in place of the file or of a folder.
  const std::string link = (root / "ZELCache" / "comp" / "token" / "b.zel").string();
  fs::create_symlink(file, link);
  EXPECT_FALSE(isOwnDownload(link));
  fs::rename(root / "ZELCache" / "comp", root / "ZELCache" / "real");
  fs::create_directory_symlink(root / "ZELCache" / "real", root / "ZELCache" / "comp");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(isOwnDownload(file));
  EXPECT_FALSE(isOwnDownload((root / "missing.zel").string()));
}

TEST_F(OwnDownloadTest, FileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(isOwnDownload(file));
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  const fs::path token = root / "ZELCache" / "comp" / "token";
  ASSERT_EQ(::chown(token.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(isOwnDownload(file));
  ASSERT_EQ(::chown(token.c_str(), 0, 0), 0);
  EXPECT_TRUE(isOwnDownload(file));
}

// The levels above the cache count too, the cache root (TMPDIR) included:
// one that another user owns, or that others may write to without being
// sticky, lets that user swap the whole cache; the reason names the level.
TEST_F(OwnDownloadTest, EveryLevelFromTheTopMustBeTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  std::string resolved, why;
  ASSERT_EQ(Utils::checkHandedPath(file, false, resolved, why), 0) << why;
  EXPECT_EQ(resolved, file);
  ::chmod(root.c_str(), 0777);
  EXPECT_EQ(Utils::checkHandedPath(file, false, resolved, why), EPERM);
  EXPECT_EQ(why, "refusing " + root.string() + ": others may write to it");
  ::chmod(root.c_str(), 0755);
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Utils::checkHandedPath(file, false, resolved, why), EPERM);
  EXPECT_EQ(why, "refusing " + root.string() + ": it belongs to another user (65534)");
  EXPECT_FALSE(isOwnDownload(file));
  // Through a link the levels checked are those of its target.
  ASSERT_EQ(::chown(root.c_str(), 0, 0), 0);
  const fs::path link = fs::path(testing::TempDir()) / ("own_download_link_" + std::to_string(::getpid()));
  fs::create_directory_symlink(root, link);
  const std::string viaLink = (link / "ZELCache" / "comp" / "token" / "a.zel").string();
  EXPECT_EQ(Utils::checkHandedPath(viaLink, false, resolved, why), 0) << why;
  EXPECT_EQ(resolved, file);
  fs::remove(link);
}

}  // namespace

// A configuration named as a folder is checked whole, as an offline folder
// is (never copied): handed only when no other user can change it or
// anything inside it.
TEST_F(OwnDownloadTest, AConfigurationFolderIsCheckedWhole) {
  const fs::path folder = root / "config";
  fs::create_directories(folder / "inner");
  std::ofstream((folder / "inner" / "settings.conf").string()) << "x";
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder / "inner").c_str(), 0755);
  ::chmod((folder / "inner" / "settings.conf").c_str(), 0644);
  InstallHelperPrivate::HandedToTool copy;
  std::string config = folder.string();
  EXPECT_TRUE(InstallHelperPrivate::handedConfiguration(config, copy));
  EXPECT_EQ(config, folder.string());
  for (const fs::path& p : {folder, folder / "inner", folder / "inner" / "settings.conf"}) {
    SCOPED_TRACE(p.string());
    const mode_t kept = fs::is_directory(p) ? 0755 : 0644;
    ::chmod(p.c_str(), kept | 0002);
    config = folder.string();
    InstallHelperPrivate::HandedToTool refused;
    EXPECT_FALSE(InstallHelperPrivate::handedConfiguration(config, refused));
    ::chmod(p.c_str(), kept);
  }
}
