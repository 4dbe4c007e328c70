/*
 * Checks System::FileSystem against a real file system, mostly inside a fresh temporary directory
 * for each test. A test builds files, folders, links, pipes or sockets with plain system calls,
 * runs one operation through files(), and then looks at the result with std::filesystem, stat or
 * lstat, so the class under test does not vouch for itself. Failures are compared as text through
 * messageOf, where an empty string stands for a call that threw nothing. For copies, snapshot
 * turns a whole tree into a map so that two trees, or one tree before and after, compare with a
 * single equality. Working directory, environment, umask and descriptor limit belong to the whole
 * process, so tests that change them do so for as short a stretch as they can.
 */
#include "system/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "system/system_test_support.h"

namespace {

namespace fs = std::filesystem;
using System::FileSystem;
using System::Path;
using SystemTest::TempDir;
using SystemTest::messageOf;
using SystemTest::text;

// A const reference is enough even for the calls that change the disk, since those are const
// members too.
const FileSystem& files() { return FileSystem::getInstance(); }

// POSIX umask() reports the old mask only by setting a new one, so the mask is 022 for a moment
// and then put back. A file created by another thread in between would get its bits from 022.
mode_t umaskNow() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Binds a listening-less unix socket at name; returns its descriptor.
int bindSocket(const std::string& name) {
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A name as long as sun_path is refused as well, because the copy below includes the terminating
  // zero: with Linux's 108 bytes the longest name accepted has 107. The caller sees -1 and must
  // not use it as a descriptor.
  if (sock < 0 || name.size() >= sizeof(address.sun_path)) {
    return -1;
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  // Binding is what creates the socket's directory entry. Closing the descriptor later does not
  // remove that entry, so it stays until something deletes it.
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

// Every entry below root (links not followed): its kind and, for a file,
// its bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are paths relative to root, so snapshots of two trees in different places are equal when
  // their contents are.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // The link test has to come first: is_directory follows links, so a link to a folder would
    // otherwise be recorded as "folder" and a change from one to the other would go unnoticed.
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "folder";
    } else {
      // Whatever is neither a link nor a folder lands here, a pipe included, and reading a pipe
      // can wait for a writer. Callers therefore take snapshots of trees holding just files,
      // folders and links.
      entries[name] = "file " + SystemTest::readFile(entry.path().string());
    }
  }
  return entries;
}

// Queries look through links, so the link answers as the file it points to. The pipe answers like
// a missing name although its entry is on disk.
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
  // The size is 1 because write was given no content here and then puts a single byte into the
  // file.
  EXPECT_EQ(files().getFileSize(dir.path("f")), 1u);
  EXPECT_EQ(messageOf([&] { files().getFileSize(dir.path()); }),
            "Failed to get size: Not a file: in path string \"" + dir.str() + "\"");
  EXPECT_FALSE(files().isVolume(Path("/")));
  EXPECT_EQ(files().getMaxPathLength(), 4096u);
}

TEST(FileSystemTest, CreatesEveryMissingDirectoryOfAPath) {
  TempDir dir;
  {
    // The relative path below must resolve inside dir, so the working directory is switched for
    // this block alone; the rest of the test uses full paths.
    SystemTest::CwdSaver cwd(dir.str());
    files().createPath(Path("a/b/c"), FileSystem::DEFAULT_PRIVILEGES);
  }
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  files().createPath(dir.path("x/y"), FileSystem::DEFAULT_PRIVILEGES);
  EXPECT_TRUE(fs::is_directory(dir / "x/y"));
  // New folders are 0755 less the umask, and 0755 has no write bit for others, so this holds
  // whatever umask the test runs under.
  EXPECT_EQ(fs::status(dir / "x/y").permissions() & fs::perms::others_write, fs::perms::none);
  // Creating what exists does nothing.
  EXPECT_NO_THROW(files().createPath(dir.path("x/y"), FileSystem::DEFAULT_PRIVILEGES));
  EXPECT_NO_THROW(files().createDirectory(dir.path("x"), FileSystem::DEFAULT_PRIVILEGES));

  dir.write("file");
  // Existing is not enough to count as done: the last segment is there but is a file, so the call
  // must fail instead of returning quietly.
  EXPECT_EQ(messageOf([&] {
              files().createPath(dir.path("file"), FileSystem::DEFAULT_PRIVILEGES);
            }),
            "Could not create directory \"" + (dir / "file") + "\"");
  // The message names the segment that stopped the walk, "file", and not the full path "file/sub"
  // that was asked for.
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
  // A deletion that looked through links would take this one for missing and leave it, and then
  // its folder could not be removed because it is not empty.
  symlink("nowhere", (dir / "tree/a/dangling").c_str());
  files().deletePath(dir.path("tree"));
  // symlink_status does not follow links, so a dangling link left under this name would still
  // count as existing; fs::exists on the plain path would miss it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));

  fs::create_directories(dir / "nonempty");
  dir.write("nonempty/x");
  // deleteFile removes a directory only when it is empty; clearing the contents first is
  // deletePath's work.
  EXPECT_EQ(messageOf([&] { files().deleteFile(dir.path("nonempty")); }),
            "Could not delete \"" + (dir / "nonempty") + "\"");
}

TEST(FileSystemTest, DeletesEveryKindOfEntryWithoutFollowingIt) {
  // Missing means no directory entry: pipes, sockets and links, dangling or
  // not, are removed themselves, by both deleteFile and deletePath.
  struct Kind {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // Descriptors gathered here stay open while the entries are deleted, so a socket is removed
  // while still bound. They are closed together after the loops.
  std::vector<int> sockets;
  const Kind kinds[] = {
      {"file", [](const std::string& p) { std::ofstream(p) << "x"; }},
      {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"socket", [&](const std::string& p) { sockets.push_back(bindSocket(p)); ASSERT_GE(sockets.back(), 0); }},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); }},
      {"link to a folder", [](const std::string& p) { ASSERT_EQ(symlink("..", p.c_str()), 0); }},
  };
  using Delete = void (FileSystem::*)(const Path&) const;
  // Both deletions have the same signature, so pointers to members run them through one body: two
  // calls times five kinds gives ten rounds, each in a new directory.
  for (const Delete remove : {Delete(&FileSystem::deleteFile), Delete(&FileSystem::deletePath)}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(kind.name);
      TempDir dir;
      kind.make(dir / "entry");
      EXPECT_EQ(messageOf([&] { (files().*remove)(dir.path("entry")); }), "");
      struct stat info;
      // lstat looks at the entry itself. With stat, a dangling link left in place would look
      // deleted.
      EXPECT_NE(lstat((dir / "entry").c_str(), &info), 0);
      // The link to a folder points to "..", which from inside dir is the parent of dir. A
      // deletion that followed it would take dir along, and this line would show it.
      EXPECT_TRUE(fs::is_directory(dir.str()));
    }
  }
  for (const int sock : sockets) {
    close(sock);
  }
  // A folder it cannot enter is reported, not skipped.
  if (geteuid() != 0) {
    TempDir dir;
    fs::create_directories(dir / "tree/locked/inner");
    // Mode 0 keeps an ordinary user from listing the folder but does not hold back the superuser,
    // hence the user check around this block.
    chmod((dir / "tree/locked").c_str(), 0);
    EXPECT_EQ(messageOf([&] { files().deletePath(dir.path("tree")); }),
              "Could not delete \"" + (dir / "tree/locked") + "\"");
    // The folder inside cannot be removed by this user while the mode is 0, so access is given
    // back before dir goes out of scope.
    chmod((dir / "tree/locked").c_str(), 0700);
  }
}

TEST(FileSystemTest, DeletesTreesWhateverTheNamesAndTheDepth) {
  TempDir dir;
  // Names no path may hold, in a file and a folder name, beside a plain one.
  fs::create_directories(dir / "tree/line\nfolder/inner");
  // The line feed occurs in a folder's name, and so in the path of everything below it, and on the
  // next line in a file's name. Deletion has to reach both without building a Path from them.
  dir.write("tree/line\nfolder/inner/file");
  dir.write("tree/line\nfile");
  dir.write("tree/plain");
  // Listings leave such names out instead of failing.
  const std::vector<Path> listed =
      files().getWildcardPaths(Path::String16(Lang::Platform::String8(dir / "tree/*")));
  // Three entries match the pattern, but the two with a line feed cannot be held by a Path, which
  // leaves one.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(text(listed[0]), dir / "tree/plain");
  files().deletePath(dir.path("tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));

  // 400 levels with 256 descriptors: one descriptor per level would run out
  // half way down and leave the tree half deleted.
  std::string deep = dir / "deep";
  // Each pass creates the folder named so far and then adds "/d". After 400 passes there are 400
  // nested folders, and deep names an entry not yet created, which becomes the file at the bottom.
  for (int level = 0; level < 400; ++level) {
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << level;
    deep += "/d";
  }
  std::ofstream(deep) << "bottom";
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user may raise
  // the soft one again afterwards.
  lowered.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The outcome is kept and not checked yet, so that the limit is restored before an assertion can
  // end the test; later tests in this process would otherwise run with 256 descriptors.
  const std::string failure = messageOf([&] { files().deletePath(dir.path("deep")); });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "deep")));
}

TEST(FileSystemTest, DeletingATreeNeverFollowsLinks) {
  TempDir dir;
  fs::create_directories(dir / "outside/inner");
  dir.write("outside/keep", "data");
  dir.write("outside/inner/keep");
  fs::create_directories(dir / "tree/sub");
  // One link leads to a folder from a lower level and the next one to a file from the top level,
  // so following either kind would damage outside, which is a sibling of tree.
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
  // A pattern must match the whole name, so "*.log" leaves out a.log.1, and "?" stands for one
  // character, so "?.log" leaves out sub.log. The folder sub.log is listed for a wildcard but not
  // when named outright, because a pattern without wildcards yields a path only if it is a file.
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
    // Directories are read in no set order, so the results are sorted; the names in the table are
    // already written in sorted order.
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
  // The result carries no folder, just as the pattern had none, so it is good only while the
  // working directory stays the same.
  EXPECT_EQ(text(here[0]), "b.log");
}

// Here the folder part of the pattern is nothing but the delimiter. Cutting it off would leave an
// empty path, which means the current directory and not the root.
TEST(FileSystemTest, WildcardsRightAfterTheRootListTheRoot) {
  std::vector<std::string> found;
  for (const Path& p : files().getWildcardPaths(Path::String16(Lang::Platform::String8("/e*")))) {
    found.push_back(text(p));
  }
  EXPECT_NE(std::find(found.begin(), found.end(), "/etc"), found.end());
  for (const std::string& name : found) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It would also catch results such as "etc" or "//etc".
    EXPECT_EQ(name.rfind("/e", 0), 0u) << name;
  }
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
  // Going back clears the write bits of owner, group and others: 0644 without 0222 is 0444.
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
  // The mode is set before the rename because it travels with the file to b, and from there to the
  // copy d further down, where 0640 is expected. A umask of 022 takes nothing from it.
  chmod((dir / "a").c_str(), 0640);
  files().renameFile(dir.path("a"), dir.path("b"));
  EXPECT_EQ(SystemTest::readFile(dir / "b"), "alpha");
  EXPECT_EQ(messageOf([&] { files().moveFile(dir.path("a"), dir.path("c")); }),
            "Could not rename \"" + (dir / "a") + "\"");

  // The old content is 18 bytes and the new one 5, so a copy that wrote over the start without
  // cutting the rest would leave a tail behind "alpha".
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
  // The refusal comes before a destination exists, so no empty file is left under the new name.
  EXPECT_FALSE(fs::exists(dir / "e"));
  close(sock);

  fs::create_directories(dir / "src/sub");
  dir.write("src/one.log", "1");
  dir.write("src/two.txt", "2");
  dir.write("src/sub/three.log", "3");
  // The link leads from src to dir, which holds both src and dst. Following it would pull the
  // destination into its own copy; the check on dst/up shows that a folder copy leaves out a link
  // to a folder.
  symlink("..", (dir / "src/up").c_str());
  fs::create_directories(dir / "dst");
  // This constructor takes a count and a character, so the pattern is the single character "*",
  // matching each entry of the folder.
  const Path::String16 all(1, u'*');
  files().copy(dir.path("src"), dir.path("dst"), false, all, nullptr);
  EXPECT_EQ(SystemTest::readFile(dir / "dst/one.log"), "1");
  EXPECT_EQ(SystemTest::readFile(dir / "dst/two.txt"), "2");
  EXPECT_EQ(SystemTest::readFile(dir / "dst/sub/three.log"), "3");
  EXPECT_FALSE(fs::exists(dir / "dst/up"));
  // For a folder copy the destination must already be a folder; b is the file left from the rename
  // above.
  EXPECT_EQ(messageOf([&] { files().copy(dir.path("src"), dir.path("b"), false, all, nullptr); }),
            "Destination is not a directory: in path string \"" + (dir / "b") + "\"");
}

TEST(FileSystemTest, CopyNeverWritesOverItsOwnSource) {
  // A source tree holding a folder sub, which holds a folder sub again.
  auto makeSource = [](const TempDir& dir) {
    fs::create_directories(dir / "src/sub/sub");
    dir.write("src/a", "alpha");
    dir.write("src/sub/b", "beta");
    dir.write("src/sub/sub/c", "gamma");
    symlink("a", (dir / "src/link-to-a").c_str());
    // A hard link is a second name for the same file, with nothing in its path that tells so.
    // Refusing it takes a comparison of the files themselves, not of their paths.
    link((dir / "src/a").c_str(), (dir / "src/hard-a").c_str());
    symlink((dir / "src/sub").c_str(), (dir / "outside-link-to-sub").c_str());
  };
  const std::string INSIDE = "Destination is the source folder or lies inside it: in path string \"";
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::string message;  // after the failure's own start: the path
    bool unchanged;       // refused before anything was written
  };
  // The last case cannot promise an untouched tree: the entries of src/sub are b and sub, and b
  // may land in src before sub is met and refused, depending on the order in which the folder is
  // read.
  const Case cases[] = {
      {"file onto itself", "src/a", "src/a", "Could not copy file: ", true},
      {"file onto a link to it", "src/a", "src/link-to-a", "Could not copy file: ", true},
      {"file onto a hard link of it", "src/a", "src/hard-a", "Could not copy file: ", true},
      {"folder onto itself", "src", "src", INSIDE, true},
      {"folder into its sub-folder", "src", "src/sub", INSIDE, true},
      {"folder into a deeper sub-folder", "src", "src/sub/sub", INSIDE, true},
      {"folder into a link to its sub-folder", "src", "outside-link-to-sub", INSIDE, true},
      // Entries of src/sub land in src, and src/sub/sub would land on src/sub.
      {"sub-folder up onto the folder holding it", "src/sub", "src", INSIDE, false},
  };
  const Path::String16 all(1, u'*');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeSource(dir);
    const auto before = snapshot(dir / "src");
    const std::string failure =
        messageOf([&] { files().copy(dir.path(c.from), dir.path(c.to), false, all, nullptr); });
    // Only the beginning is compared, since the path that follows differs from case to case.
    EXPECT_EQ(failure.rfind(c.message, 0), 0u) << failure;
    const auto after = snapshot(dir / "src");
    if (c.unchanged) {
      EXPECT_EQ(after, before);
    }
    // This runs for the last case too: new entries may have appeared in the source, but each one
    // that was there before must still be there with the same kind and bytes.
    for (const auto& [name, entry] : before) {
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_EQ(after.at(name), entry) << name;
    }
  }
}

TEST(FileSystemTest, CopyRefusesPipesAndDevicesWithoutWaiting) {
  // Opening a pipe waits for its other end, which nobody holds here.
  TempDir dir;
  dir.write("file", "data");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Row {
    std::string from, to;
  };
  // The message names the source in each row, even where the destination is what gets refused. If
  // the copy opened the pipe in a blocking way, the test would hang here instead of failing.
  const Row rows[] = {
      {dir / "pipe", dir / "copy"},
      {dir / "file", dir / "pipe"},
      {dir / "file", "/dev/null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from + " -> " + row.to);
    EXPECT_EQ(messageOf([&] {
                files().copy(Path(row.from.c_str()), Path(row.to.c_str()), false, {}, nullptr);
              }),
              "Could not copy file: " + row.from);
  }
  EXPECT_FALSE(fs::exists(dir / "copy"));
  // A copy is put in place by renaming over the destination, which would turn the pipe into a
  // regular file; its kind shows that this did not happen.
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_EQ(SystemTest::readFile(dir / "file"), "data");
}

TEST(FileSystemTest, FolderCopiesKeepEveryEntryUnderItsOwnName) {
  // Names that path text would read as something else: quotes dropped,
  // "~" expanded, a line feed refused, a backslash taken as a delimiter.
  const std::vector<std::vector<std::string>> rows = {
      {"\""},        {"'"},         {"'a'", "a"},   {"~x"},  {"~"},
      {"line\nfeed"}, {"back\\slash"}, {"\"x", "x'"}, {"\"\""},
  };
  const Path::String16 all(1, u'*');
  // Names that could collapse into one share a row: with quotes dropped, 'a' and a would be the
  // same file and one copy would overwrite the other.
  for (const auto& names : rows) {
    SCOPED_TRACE(names.front());
    TempDir dir;
    SystemTest::EnvSaver home("HOME");
    // HOME points to an empty folder of the test's own, so a "~" that did get expanded would leave
    // its files there, where the last check of the loop finds them.
    home.set((dir / "home").c_str());
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "dst");
    // Each name as a file, and as a folder holding a file of that name.
    fs::create_directories(dir / "src/sub");
    for (const std::string& name : names) {
      // The content repeats the name, with a different first word at the inner level, so two
      // entries that were swapped or merged show up in the snapshots and not just missing ones.
      dir.write("src/" + name, "file " + name);
      fs::create_directories(dir / ("src/sub/" + name));
      dir.write("src/sub/" + name + "/" + name, "inner " + name);
    }
    files().copy(dir.path("src"), dir.path("dst"), false, all, nullptr);
    // Equality works in both directions: it fails for a lost or renamed entry and also for an
    // extra one, such as a leftover temporary file.
    EXPECT_EQ(snapshot(dir / "dst"), snapshot(dir / "src"));
    EXPECT_TRUE(fs::is_empty(dir / "home"));
  }
}

TEST(FileSystemTest, CopyOntoALinkReplacesTheLinkAndNeverItsTarget) {
  struct Case {
    const char* name;
    const char* from;     // copied to dst/a
    const char* linkTo;   // what dst/a is a link to
  };
  const Case cases[] = {
      {"file onto a link to an outside file", "src/a", "outside"},
      {"file onto a dangling link", "src/a", "missing"},
      {"folder over a link where its file goes", "src", "outside"},
      {"folder over a dangling link where its file goes", "src", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "dst");
    dir.write("src/a", "new");
    dir.write("outside", "kept");
    ASSERT_EQ(symlink((dir / c.linkTo).c_str(), (dir / "dst/a").c_str()), 0);
    // A folder is copied into dst, where its file a meets the link; a single file is aimed at the
    // link directly. Both ways end at dst/a, so the same checks serve them.
    const std::string to = std::string(c.from) == "src" ? "dst" : "dst/a";
    files().copy(dir.path(c.from), dir.path(to), false, Path::String16(1, u'*'), nullptr);
    EXPECT_EQ(SystemTest::readFile(dir / "outside"), "kept");
    // For the dangling link, writing through it would have created this file.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::is_symlink(dir / "dst/a"));
    EXPECT_EQ(SystemTest::readFile(dir / "dst/a"), "new");
    EXPECT_EQ(snapshot(dir / "dst").size(), 1u);  // no temporary file left
  }
}

// Replacing a file by rename must not hand a private file to everyone: it
// keeps the bits and owner it had, as writing into it would.
TEST(FileSystemTest, CopyNeverOpensWhatItWritesWiderThanBefore) {
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "dst");
  dir.write("src/a", "public");
  dir.write("dst/a", "private");
  // Modes are set outright because the bits of a newly written file depend on the umask.
  ASSERT_EQ(chmod((dir / "src/a").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "dst/a").c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  // Only a privileged process may give a file to another owner, so ownership is checked just when
  // the test runs as root.
  if (root) {
    ASSERT_EQ(chown((dir / "dst/a").c_str(), 1234, 5678), 0);
  }
  for (const char* from : {"src/a", "src"}) {
    SCOPED_TRACE(from);
    const std::string to = std::string(from) == "src" ? "dst" : "dst/a";
    files().copy(dir.path(from), dir.path(to), false, Path::String16(1, u'*'), nullptr);
    struct stat info;
    ASSERT_EQ(stat((dir / "dst/a").c_str(), &info), 0);
    EXPECT_EQ(SystemTest::readFile(dir / "dst/a"), "public");
    // The destination keeps its own 0600 instead of taking 0644 from the source. The mask 07777
    // takes in the set-id and sticky bits, so those must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (root) {
      EXPECT_EQ(info.st_uid, 1234u);
      EXPECT_EQ(info.st_gid, 5678u);
    }
  }
  // A private folder's copy is as private: the files in it were guarded by it.
  fs::create_directories(dir / "src/private");
  dir.write("src/private/key", "k");
  ASSERT_EQ(chmod((dir / "src/private").c_str(), 0700), 0);
  files().copy(dir.path("src"), dir.path("dst"), false, Path::String16(1, u'*'), nullptr);
  struct stat folder;
  ASSERT_EQ(stat((dir / "dst/private").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(SystemTest::readFile(dir / "dst/private/key"), "k");
  // A new file takes the source's bits.
  files().copy(dir.path("src/a"), dir.path("dst/b"), false, {}, nullptr);
  struct stat info;
  ASSERT_EQ(stat((dir / "dst/b").c_str(), &info), 0);
  // The umask still applies to a new file: with 022 the expected mode is 0644, with 077 it is
  // 0600.
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~umaskNow());
}

TEST(FileSystemTest, FolderCopyNeverWritesThroughALinkWhereASubFolderGoes) {
  TempDir dir;
  fs::create_directories(dir / "src/sub");
  fs::create_directories(dir / "dst");
  fs::create_directories(dir / "outside");
  dir.write("src/sub/a", "new");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "dst/sub").c_str()), 0);
  // A link where a folder belongs is refused, unlike a link where a file belongs, which is
  // replaced. The message names the entry in the source, not the link in the destination.
  EXPECT_EQ(messageOf([&] {
              files().copy(dir.path("src"), dir.path("dst"), false, Path::String16(1, u'*'),
                           nullptr);
            }),
            "Could not copy file: " + (dir / "src/sub"));
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// The destination is a sub-folder of the source seen through a bind mount:
// walking up from it never meets the source, yet copying the sub-folder
// into it would copy the copy again, level after level, into the source.
TEST(FileSystemTest, FolderCopyRefusesItsDestinationFoundInsideTheSource) {
  TempDir dir;
  fs::create_directories(dir / "src/inner");
  fs::create_directories(dir / "mount");
  dir.write("src/inner/f", "inner file");
  const auto before = snapshot(dir / "src");
  // After fork the child has its own copy of memory, so its result comes back through this pipe
  // and the assertions are made in the parent.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A private mount namespace: the bind mount is seen by this child only.
    std::string failure = "no namespace";
    // Mounts are made private first, since on a shared mount the bind would spread to the parent's
    // namespace too. If one of the three calls fails, the rest are skipped and the text stays "no
    // namespace".
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount((dir / "src/inner").c_str(), (dir / "mount").c_str(), nullptr, MS_BIND, nullptr) == 0) {
      failure = messageOf([&] {
        files().copy(dir.path("src"), dir.path("mount"), false, Path::String16(1, u'*'), nullptr);
      });
    }
    (void)!write(report[1], failure.data(), failure.size());
    // _exit runs no destructors and no exit handlers. A normal return would destroy the child's
    // copy of dir and go on with the remaining tests in a second process.
    _exit(0);
  }
  // Reading reports the end only when no write end is open, so the parent must drop its own first
  // or the loop below would wait forever.
  close(report[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) {
    failure.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Without the right to mount, nothing was tested, so the test is skipped and not counted as
  // passed.
  if (failure == "no namespace") {
    GTEST_SKIP() << "needs a private mount namespace (root)";
  }
  EXPECT_EQ(failure.rfind("Destination is the source folder or lies inside it", 0), 0u) << failure;
  // Nothing was copied into the source folder's sub-folder.
  EXPECT_EQ(snapshot(dir / "src"), before);
}

TEST(FileSystemTest, FolderCopyRefusesNestingPastItsBound) {
  TempDir dir;
  fs::create_directories(dir / "dst");
  std::string deep = dir / "src";
  fs::create_directories(deep);
  // Created level by level from an open folder: the whole path would be
  // longer than the system takes.
  int folder = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  // The next folder is opened relative to the current one, which is then closed, so the number of
  // open descriptors does not grow with the depth. The 300 levels are more than a folder copy
  // accepts.
  for (int level = 0; level < 300; ++level) {
    ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
    const int inner = openat(folder, "d", O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = inner;
  }
  close(folder);
  const std::string failure = messageOf([&] {
    files().copy(dir.path("src"), dir.path("dst"), false, Path::String16(1, u'*'), nullptr);
  });
  EXPECT_EQ(failure.rfind("Folders nested too deep to copy: ", 0), 0u) << failure;
}

TEST(FileSystemTest, FolderCopyFailsNamingTheEntryItCannotCopy) {
  TempDir dir;
  fs::create_directories(dir / "src/sub");
  fs::create_directories(dir / "dst");
  dir.write("src/a", "alpha");
  // The quotes are part of the pipe's name, so the message also has to show the name as the folder
  // holds it.
  ASSERT_EQ(mkfifo((dir / "src/sub/'p'").c_str(), 0600), 0);
  EXPECT_EQ(messageOf([&] {
              files().copy(dir.path("src"), dir.path("dst"), false, Path::String16(1, u'*'),
                           nullptr);
            }),
            "Could not copy file: " + (dir / "src/sub/'p'"));
  // What was copied before stays whole; the entry itself left nothing.
  for (const auto& [name, entry] : snapshot(dir / "dst")) {
    // Whether a is there depends on whether it was read before sub, so both outcomes are accepted;
    // a name other than these two is not.
    EXPECT_TRUE(name == "a" || name == "sub") << name;
    // A snapshot entry of "file " with nothing after it is an empty file, which is what a copy
    // broken off at its start would leave.
    EXPECT_NE(entry, "file ") << name;
  }
}

// A copy refuses pipes and devices without ever opening them: opening a
// device can act (a watchdog arms), and opening a pipe lets a writer that
// waits for a reader go on. The system reports every open of a watched
// file, so "never opened" is checked, not timed (a pipe stands for both).
TEST(FileSystemTest, CopyNeverOpensAPipeOrDeviceItRefuses) {
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "dst");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "pipe").c_str(), (dir / "src/link-to-pipe").c_str()), 0);
  // Non-blocking matters for the good case: with no open reported there is nothing to read, and
  // the read below returns at once instead of waiting.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch belongs to the pipe itself and not to its name, so opening it through
  // src/link-to-pipe would be counted as well.
  const int pipeWatch = inotify_add_watch(watch, (dir / "pipe").c_str(), IN_OPEN);
  ASSERT_GE(pipeWatch, 0);
  EXPECT_EQ(messageOf([&] { files().copy(dir.path("pipe"), dir.path("dst/p"), false, {}, nullptr); }),
            "Could not copy file: " + (dir / "pipe"));
  EXPECT_EQ(messageOf([&] {
              files().copy(dir.path("src"), dir.path("dst"), false, Path::String16(1, u'*'),
                           nullptr);
            }),
            "Could not copy file: " + (dir / "src/link-to-pipe"));
  char events[4096];
  const ssize_t got = read(watch, events, sizeof events);
  int pipeOpens = 0;
  // Events vary in length: a fixed header followed by len bytes of name, so each step adds both.
  // When the read returned nothing or failed, got is not positive and the loop does not start.
  for (ssize_t at = 0; got > 0 && at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    pipeOpens += event->wd == pipeWatch ? 1 : 0;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  EXPECT_EQ(pipeOpens, 0);
  close(watch);
  EXPECT_TRUE(fs::is_empty(dir / "dst"));
}

TEST(FileSystemTest, FindsWellKnownDirectories) {
  TempDir dir;
  SystemTest::EnvSaver tmpdir("TMPDIR");
  tmpdir.set(dir.str().c_str());
  EXPECT_EQ(text(files().getTempDirectory()), dir.str());
  tmpdir.set((dir / "missing").c_str());
  EXPECT_EQ(text(files().getTempDirectory()), "/tmp");
  // Set but empty differs from not set: the empty path is the current directory, which exists, so
  // it is returned as it is and /tmp is not used.
  tmpdir.set("");
  EXPECT_EQ(text(files().getTempDirectory()), "");
  tmpdir.set(nullptr);
  EXPECT_EQ(text(files().getTempDirectory()), "/tmp");

  SystemTest::EnvSaver home("HOME");
  // The slash at the end is dropped, and the folders below are joined to the shortened path. None
  // of the three calls needs /home/u to exist.
  home.set("/home/u/");
  EXPECT_EQ(text(files().getUserHomeDirectory()), "/home/u");
  EXPECT_EQ(text(files().getUserDocsDirectory()), "/home/u/Documents");
  EXPECT_EQ(text(files().getUserAppDataDirectory()), "/home/u/.config");
  home.set(nullptr);
  EXPECT_EQ(messageOf([] { files().getUserHomeDirectory(); }),
            "Could not get application data directory");

  // On Linux this link leads to the running program, which gives the expected values without
  // relying on how the test was started.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(text(files().getModuleFileName()), self.filename().string());
  EXPECT_EQ(text(files().getModulePath()), self.parent_path().string());
  EXPECT_EQ(text(files().getAllUsersAppDataDirectory()), "/opt");

  {
    SystemTest::CwdSaver cwd(dir.str());
    // The comparison is with what the system reports and not with dir.str(), which may name the
    // same folder through a link.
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
  // The time set here has no fraction of a second, so it survives being stored and read back in
  // whole seconds.
  EXPECT_EQ(files().getFileModifiedTime(dir.path("f")).toTicks(), time.toTicks());
  struct stat info;
  stat((dir / "f").c_str(), &info);
  EXPECT_EQ(info.st_atime, info.st_mtime);
  // Setting the time of a missing file fails silently, while reading it on the next line throws;
  // callers learn of a failed change only by reading the time back.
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
  // A GUID written with its hyphens takes 36 characters, 32 digits and 4 hyphens, and ".tmp" takes
  // 4, so the name is 11 + 36 + 4 = 51 characters long.
  EXPECT_EQ(name.size(), std::string("Marl-Tools-").size() + 36 + 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(text(first.getRootedDirectory()), dir.str());
  EXPECT_FALSE(fs::exists(text(first)));
  SystemTest::EnvSaver tmpdir("TMPDIR");
  // The call without a folder uses the temporary directory, so TMPDIR decides where its name lies.
  tmpdir.set(dir.str().c_str());
  EXPECT_EQ(text(files().createTempFileName().getRootedDirectory()), dir.str());
}

TEST(FileSystemTest, MeasuresFreeSpace) {
  TempDir dir;
  EXPECT_GT(files().getDiskFreeSpace(dir.path()), 0u);
  EXPECT_GT(files().getDiskFreeSpace(Path()), 0u);
  // Two different answers for paths that do not exist: 0 when the root itself is missing, as with
  // this server, and a failure when the root is there but the path below it is not, as in the next
  // check.
  EXPECT_EQ(files().getDiskFreeSpace(Path("//no-such-server/share/x")), 0u);
  EXPECT_EQ(messageOf([&] { files().getDiskFreeSpace(dir.path("missing")); }),
            "Could not get available disk space");
}

}  // namespace
