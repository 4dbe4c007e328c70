#include "system/file_system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lang/exception.h"
#include "system/system_test_support.h"

namespace {

namespace fs = std::filesystem;
using System::FileSystem;
using System::Path;
using SystemTest::TempDir;
using SystemTest::messageOf;
using SystemTest::text;

const FileSystem& files() { return FileSystem::getInstance(); }

TEST(FileSystemTest, AnswersQueriesByKind) {
  TempDir dir;
  const std::string file = dir.write("f");
  mkfifo((dir / "pipe").c_str(), 0600);
  symlink(file.c_str(), (dir / "link").c_str());
  struct Row {
    Path path;
    bool exists, isFile, isDirectory;
  };
  const Row rows[] = {
      {Path(), true, false, true},
      {dir.path(), true, false, true},
      {dir.path("f"), true, true, false},
      {dir.path("link"), true, true, false},
      {dir.path("pipe"), false, false, false},
      {dir.path("missing"), false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(text(row.path));
    EXPECT_EQ(files().exists(row.path), row.exists);
    EXPECT_EQ(files().isFile(row.path), row.isFile);
    EXPECT_EQ(files().isDirectory(row.path), row.isDirectory);
  }
  EXPECT_EQ(files().getFileSize(dir.path("f")), 1u);
  EXPECT_EQ(messageOf([&] { files().getFileSize(dir.path()); }),
            "Failed to get size: Not a file: in path string \"" + dir.str() + "\"");
  EXPECT_FALSE(files().isVolume(Path("/")));
  EXPECT_EQ(files().getMaxPathLength(), 4096u);
}

TEST(FileSystemTest, CreatesEveryMissingDirectoryOfAPath) {
  TempDir dir;
  {
    SystemTest::CwdSaver cwd(dir.str());
    files().createPath(Path("a/b/c"), FileSystem::DEFAULT_PRIVILEGES);
  }
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  files().createPath(dir.path("x/y"), FileSystem::DEFAULT_PRIVILEGES);
  EXPECT_TRUE(fs::is_directory(dir / "x/y"));
  EXPECT_EQ(fs::status(dir / "x/y").permissions() & fs::perms::others_write, fs::perms::none);
  // Creating what exists does nothing.
  EXPECT_NO_THROW(files().createPath(dir.path("x/y"), FileSystem::DEFAULT_PRIVILEGES));
  EXPECT_NO_THROW(files().createDirectory(dir.path("x"), FileSystem::DEFAULT_PRIVILEGES));

  dir.write("file");
  EXPECT_EQ(messageOf([&] {
              files().createPath(dir.path("file"), FileSystem::DEFAULT_PRIVILEGES);
            }),
            "Could not create directory \"" + (dir / "file") + "\"");
  EXPECT_EQ(messageOf([&] {
              files().createPath(dir.path("file/sub"), FileSystem::DEFAULT_PRIVILEGES);
            }),
            "Could not create directory \"" + (dir / "file") + "\"");
}

TEST(FileSystemTest, DeletesFilesAndTrees) {
  TempDir dir;
  EXPECT_NO_THROW(files().deleteFile(dir.path("missing")));
  EXPECT_NO_THROW(files().deletePath(dir.path("missing")));
  dir.write("f");
  files().deleteFile(dir.path("f"));
  EXPECT_FALSE(fs::exists(dir / "f"));

  fs::create_directories(dir / "tree/a/b");
  dir.write("tree/a/b/deep");
  dir.write("tree/top");
  symlink("nowhere", (dir / "tree/a/dangling").c_str());
  files().deletePath(dir.path("tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));

  fs::create_directories(dir / "nonempty");
  dir.write("nonempty/x");
  EXPECT_EQ(messageOf([&] { files().deleteFile(dir.path("nonempty")); }),
            "Could not delete \"" + (dir / "nonempty") + "\"");
}

TEST(FileSystemTest, DeletingATreeNeverFollowsLinks) {
  TempDir dir;
  fs::create_directories(dir / "outside/inner");
  dir.write("outside/keep", "data");
  dir.write("outside/inner/keep");
  fs::create_directories(dir / "tree/sub");
  symlink((dir / "outside").c_str(), (dir / "tree/sub/to-folder").c_str());
  symlink((dir / "outside/keep").c_str(), (dir / "tree/to-file").c_str());

  files().deletePath(dir.path("tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_EQ(SystemTest::readFile(dir / "outside/keep"), "data");
  EXPECT_TRUE(fs::exists(dir / "outside/inner/keep"));

  // A link named as the tree itself goes, and what it points to stays.
  symlink((dir / "outside").c_str(), (dir / "link").c_str());
  files().deletePath(dir.path("link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "outside/inner/keep"));
}

TEST(FileSystemTest, ExpandsWildcardsInTheLastSegment) {
  TempDir dir;
  for (const char* name : {"a.log", "b.log", "a.log.1", "notes.txt"}) {
    dir.write(name);
  }
  fs::create_directories(dir / "sub.log");
  struct Row {
    std::string pattern;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"*.log", {"a.log", "b.log", "sub.log"}},
      {"?.log", {"a.log", "b.log"}},
      {"a.log", {"a.log"}},
      {"sub.log", {}},
      {"missing", {}},
      {"*/a.log", {}},
      {"none*", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    const std::string pattern = dir / row.pattern;
    std::vector<std::string> found;
    for (const Path& p : files().getWildcardPaths(Path::String16(Lang::Platform::String8(pattern)))) {
      found.push_back(text(p));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (const std::string& name : row.names) {
      expected.push_back(dir / name);
    }
    EXPECT_EQ(found, expected);
  }
  // Without a folder the pattern names entries of the current directory.
  SystemTest::CwdSaver cwd(dir.str());
  const std::vector<Path> here = files().getWildcardPaths(Path::String16(Lang::Platform::String8("b.*")));
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(text(here[0]), "b.log");
}

TEST(FileSystemTest, ReportsAndChangesReadOnlyAndHiddenState) {
  TempDir dir;
  const std::string file = dir.write(".hidden");
  dir.write("plain");
  chmod(file.c_str(), 0444);
  EXPECT_TRUE(files().isReadOnly(dir.path(".hidden")));
  EXPECT_TRUE(files().isHidden(dir.path(".hidden")));
  EXPECT_FALSE(files().isHidden(dir.path("plain")));

  files().setReadOnly(dir.path(".hidden"), false);
  EXPECT_FALSE(files().isReadOnly(dir.path(".hidden")));
  // Only the owner gains write access.
  EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0644));
  files().setReadOnly(dir.path(".hidden"), true);
  EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0444));
  EXPECT_NO_THROW(files().setHidden(dir.path("plain"), true));

  const Path missing = dir.path("missing");
  EXPECT_EQ(messageOf([&] { files().isHidden(missing); }), "File not Found");
  EXPECT_EQ(messageOf([&] { files().isReadOnly(missing); }), "File not Found");
  EXPECT_EQ(messageOf([&] { files().setReadOnly(missing, true); }), "File not Found");
  EXPECT_EQ(messageOf([&] { files().setHidden(missing, true); }), "File not Found");
}

TEST(FileSystemTest, RenamesAndCopies) {
  TempDir dir;
  dir.write("a", "alpha");
  chmod((dir / "a").c_str(), 0640);
  files().renameFile(dir.path("a"), dir.path("b"));
  EXPECT_EQ(SystemTest::readFile(dir / "b"), "alpha");
  EXPECT_EQ(messageOf([&] { files().moveFile(dir.path("a"), dir.path("c")); }),
            "Could not rename \"" + (dir / "a") + "\"");

  dir.write("c", "longer old content");
  files().copy(dir.path("b"), dir.path("c"), false, Path::String16(), nullptr);
  EXPECT_EQ(SystemTest::readFile(dir / "c"), "alpha");
  files().copy(dir.path("b"), dir.path("d"), false, Path::String16(), nullptr);
  EXPECT_EQ(fs::status(dir / "d").permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(messageOf([&] { files().copy(dir.path("none"), dir.path("e"), false, {}, nullptr); }),
            "Could not access \"" + (dir / "none") + "\"");
  // A socket can be looked up but not opened for reading.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock";
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(messageOf([&] { files().copy(dir.path("sock"), dir.path("e"), false, {}, nullptr); }),
            "Could not copy file: " + socketPath);
  EXPECT_FALSE(fs::exists(dir / "e"));
  close(sock);

  fs::create_directories(dir / "src/sub");
  dir.write("src/one.log", "1");
  dir.write("src/two.txt", "2");
  dir.write("src/sub/three.log", "3");
  symlink("..", (dir / "src/up").c_str());
  fs::create_directories(dir / "dst");
  const Path::String16 all(1, u'*');
  files().copy(dir.path("src"), dir.path("dst"), false, all, nullptr);
  EXPECT_EQ(SystemTest::readFile(dir / "dst/one.log"), "1");
  EXPECT_EQ(SystemTest::readFile(dir / "dst/two.txt"), "2");
  EXPECT_EQ(SystemTest::readFile(dir / "dst/sub/three.log"), "3");
  EXPECT_FALSE(fs::exists(dir / "dst/up"));
  EXPECT_EQ(messageOf([&] { files().copy(dir.path("src"), dir.path("b"), false, all, nullptr); }),
            "Destination is not a directory: in path string \"" + (dir / "b") + "\"");
}

TEST(FileSystemTest, FindsWellKnownDirectories) {
  TempDir dir;
  SystemTest::EnvSaver tmpdir("TMPDIR");
  tmpdir.set(dir.str().c_str());
  EXPECT_EQ(text(files().getTempDirectory()), dir.str());
  tmpdir.set((dir / "missing").c_str());
  EXPECT_EQ(text(files().getTempDirectory()), "/tmp");
  tmpdir.set("");
  EXPECT_EQ(text(files().getTempDirectory()), "");
  tmpdir.set(nullptr);
  EXPECT_EQ(text(files().getTempDirectory()), "/tmp");

  SystemTest::EnvSaver home("HOME");
  home.set("/home/u/");
  EXPECT_EQ(text(files().getUserHomeDirectory()), "/home/u");
  EXPECT_EQ(text(files().getUserDocsDirectory()), "/home/u/Documents");
  EXPECT_EQ(text(files().getUserAppDataDirectory()), "/home/u/.config");
  home.set(nullptr);
  EXPECT_EQ(messageOf([] { files().getUserHomeDirectory(); }),
            "Could not get application data directory");

  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(text(files().getModuleFileName()), self.filename().string());
  EXPECT_EQ(text(files().getModulePath()), self.parent_path().string());
  EXPECT_EQ(text(files().getAllUsersAppDataDirectory()), "/opt");

  {
    SystemTest::CwdSaver cwd(dir.str());
    EXPECT_EQ(text(files().getWorkingDirectory()), fs::current_path().string());
    files().setWorkingDirectory(Path("/"));
    EXPECT_EQ(fs::current_path(), "/");
  }
  EXPECT_EQ(messageOf([&] { files().setWorkingDirectory(dir.path("missing")); }),
            "Failed to change CWD to \"" + (dir / "missing") + "\"");
}

TEST(FileSystemTest, ReadsAndSetsModificationTimes) {
  TempDir dir;
  dir.write("f");
  const System::Time::DateTime time(2021, System::Time::MonthEnumerationTraits::Mar, 4, 5, 6,
                                    7, 0);
  files().setFileModifiedTime(dir.path("f"), time);
  EXPECT_EQ(files().getFileModifiedTime(dir.path("f")).toTicks(), time.toTicks());
  struct stat info;
  stat((dir / "f").c_str(), &info);
  EXPECT_EQ(info.st_atime, info.st_mtime);
  EXPECT_NO_THROW(files().setFileModifiedTime(dir.path("missing"), time));
  EXPECT_EQ(messageOf([&] { files().getFileModifiedTime(dir.path("missing")); }),
            "Could not access file: " + (dir / "missing"));
}

TEST(FileSystemTest, MakesTemporaryNamesWithoutCreatingFiles) {
  TempDir dir;
  const Path first = files().createTempFileName(dir.path());
  const Path second = files().createTempFileName(dir.path());
  EXPECT_NE(text(first), text(second));
  const std::string name = text(first.getName());
  EXPECT_EQ(name.rfind("Marl-Tools-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("Marl-Tools-").size() + 36 + 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(text(first.getRootedDirectory()), dir.str());
  EXPECT_FALSE(fs::exists(text(first)));
  SystemTest::EnvSaver tmpdir("TMPDIR");
  tmpdir.set(dir.str().c_str());
  EXPECT_EQ(text(files().createTempFileName().getRootedDirectory()), dir.str());
}

TEST(FileSystemTest, MeasuresFreeSpace) {
  TempDir dir;
  EXPECT_GT(files().getDiskFreeSpace(dir.path()), 0u);
  EXPECT_GT(files().getDiskFreeSpace(Path()), 0u);
  EXPECT_EQ(files().getDiskFreeSpace(Path("//no-such-server/share/x")), 0u);
  EXPECT_EQ(messageOf([&] { files().getDiskFreeSpace(dir.path("missing")); }),
            "Could not get available disk space");
}

}  // namespace
