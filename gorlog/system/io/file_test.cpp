/*
 * Runs the stdio file stream against real regular files, links, pipes and a device, and compares
 * both the returned values and what is then on disk. The tests that touch the disk work inside a
 * TempDir, open a File there, move bytes through the two helpers and read the result back by a
 * separate route once the File is closed or flushed. One File object often serves several steps,
 * which depends on close, and on a failed open, leaving it ready for the next open. Failures are
 * compared as message text, in full or by prefix.
 */
#include "system/io/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lang/exception.h"
#include "system/system_test_support.h"

namespace {

namespace fs = std::filesystem;
using System::Path;
using System::Io::File;
using System::Io::FileAccessModeEnumerationTraits;
using System::Io::FileOpenModeEnumerationTraits;
using System::Io::SeekFromEnumerationTraits;
using SystemTest::TempDir;
using SystemTest::messageOf;
using SystemTest::readFile;

using Open = FileOpenModeEnumerationTraits;
using Access = FileAccessModeEnumerationTraits;

// The three-byte buffer makes even short contents take several reads: "6789" comes as 3 bytes,
// then 1, then the 0 that ends the loop. Reading past the last byte this way also leaves the
// stream at end of file.
std::string readAll(File& file) {
  std::string result;
  unsigned char buffer[3];
  while (const unsigned long long n = file.read(buffer, sizeof buffer)) {
    result.append(reinterpret_cast<const char*>(buffer), n);
  }
  return result;
}

// A failed ASSERT_EQ returns from this helper only; the calling test goes on.
void write(File& file, const std::string& text) {
  ASSERT_EQ(file.write(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            text.size());
}

// The descriptor flags of the open descriptor naming path.
int descriptorFlags(const std::string& path) {
  // Each entry under /proc/self/fd is a link from a descriptor number to the file it has open, so
  // this needs Linux and a path spelled exactly as the kernel reports it. An entry that cannot be
  // read gives an empty path and does not match.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == path) {
      return fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    }
  }
  // fcntl returns the same -1 on failure, so a caller must rule it out before testing flag bits.
  return -1;
}

TEST(FileTest, ChoosesTheStdioMode) {
  using System::Io::Private::buildModeString;
  struct Row {
    Open::Enum open;
    Access::Enum access;
    File::Flags::Enum flags;
    bool exists;
    const char* mode;
  };
  // The rows also fix which choice wins: Append is ignored for Read, and TruncateExisting beats
  // Append for ReadWrite.
  const Row rows[] = {
      {Open::OpenOrCreate, Access::Read, File::Flags::Append, true, "rb"},
      {Open::OpenOrCreate, Access::Write, File::Flags::Append, true, "ab"},
      {Open::OpenExisting, Access::Write, File::Flags::None, true, "wb"},
      {Open::TruncateExisting, Access::ReadWrite, File::Flags::Append, true, "wb+"},
      {Open::OpenOrCreate, Access::ReadWrite, File::Flags::Append, false, "ab+"},
      {Open::OpenOrCreate, Access::ReadWrite, File::Flags::None, true, "rb+"},
      {Open::Replace, Access::ReadWrite, File::Flags::None, false, "wb+"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    EXPECT_STREQ(buildModeString(row.open, row.access, row.flags, row.exists), row.mode);
  }
  // Access 4 lies outside the values 1 to 3, so no mode string fits it.
  EXPECT_EQ(messageOf([] {
              buildModeString(Open::OpenOrCreate, System::Io::FileAccessMode(4), File::Flags::None,
                              false);
            }),
            "Illegal Open Mode");
}

// The steps share one path and build on each other: the content or existence left by one step is
// the starting point of the next, so their order matters.
TEST(FileTest, OpensUnderEachExistenceRule) {
  TempDir dir;
  const std::string name = dir.write("f", "old");
  const Path path = dir.path("f");
  Rc::Local<File> file;

  // Append: every write lands at the end, even after a seek to the start.
  file.open(path, Open::OpenOrCreate, Access::ReadWrite, Access::Read, File::Flags::Append);
  EXPECT_EQ(file.seek(0, SeekFromEnumerationTraits::Begin), 0);
  write(file, "new");
  // The refused second open must leave the first stream intact; the close below still brings "new"
  // to disk.
  EXPECT_EQ(messageOf([&] { file.open(path, Open::OpenOrCreate, Access::Read, Access::Read); }),
            "File already open");
  file.close();
  EXPECT_EQ(readFile(name), "oldnew");

  // Read-write on an existing file keeps its content.
  file.open(path, Open::OpenExisting, Access::ReadWrite, Access::Read);
  EXPECT_EQ(readAll(file), "oldnew");
  file.close();

  // Write access without Append empties the file in every open mode.
  file.open(path, Open::OpenOrCreate, Access::Write, Access::Read);
  file.close();
  EXPECT_EQ(readFile(name), "");

  // The temporary ofstream is destroyed at the end of this statement, which puts the text on disk
  // before the open that follows.
  std::ofstream(name) << "content";
  file.open(path, Open::TruncateExisting, Access::ReadWrite, Access::Read);
  file.close();
  EXPECT_EQ(readFile(name), "");

  std::ofstream(name) << "content";
  file.open(path, Open::Replace, Access::ReadWrite, Access::Read);
  // Had the old file been kept and opened with "rb+", the result would be "xontent"; "x" alone
  // shows that the content was gone.
  write(file, "x");
  file.close();
  EXPECT_EQ(readFile(name), "x");

  // The file left by the Replace step is what makes CreateNew fail here.
  EXPECT_EQ(messageOf([&] { file.open(path, Open::CreateNew, Access::Write, Access::Read); }),
            "File: " + name + " already exists.");
  EXPECT_FALSE(file.isOpen());
  file.open(dir.path("new"), Open::CreateNew, Access::Write, Access::Read);
  EXPECT_TRUE(fs::exists(dir / "new"));
  file.close();

  // A directory gives the same message as a missing path, because these modes ask for a regular
  // file.
  for (Open::Enum open : {Open::OpenExisting, Open::TruncateExisting}) {
    EXPECT_EQ(messageOf([&] { file.open(dir.path("missing"), open, Access::Read, Access::Read); }),
              "File: " + (dir / "missing") + " does not exist.");
    EXPECT_EQ(messageOf([&] { file.open(dir.path(), open, Access::Read, Access::Read); }),
              "File: " + dir.str() + " does not exist.");
  }
  // Read access never creates a file.
  const std::string failure =
      messageOf([&] { file.open(dir.path("missing"), Open::OpenOrCreate, Access::Read, Access::Read); });
  // rfind with position 0 finds the text only at the very start, so this is a prefix test; the
  // rest of the message is shown on failure but not compared.
  EXPECT_EQ(failure.rfind("Failed to Open File \"" + (dir / "missing") + "\": ", 0), 0u) << failure;
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(file.isOpen());
}

TEST(FileTest, RefusesPipesAndDevicesWithoutWaiting) {
  // Nobody holds the pipe's other end: opening it as stdio does would wait
  // for ever.
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Row {
    std::string path;
    Open::Enum open;
    Access::Enum access;
    File::Flags::Enum flags;
  };
  // The four accesses to the pipe cover separate stdio modes. The CreateNew row expects the open
  // failure as well, not the "already exists." message that a regular file gets.
  const Row rows[] = {
      {dir / "pipe", Open::OpenOrCreate, Access::Write, File::Flags::None},
      {dir / "pipe", Open::OpenOrCreate, Access::Write, File::Flags::Append},
      {dir / "pipe", Open::OpenOrCreate, Access::ReadWrite, File::Flags::None},
      {dir / "pipe", Open::OpenOrCreate, Access::Read, File::Flags::None},
      {dir / "pipe", Open::CreateNew, Access::Write, File::Flags::None},
      {"/dev/null", Open::OpenOrCreate, Access::Write, File::Flags::None},
  };
  Rc::Local<File> file;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + " " + std::to_string(row.open) + " " + std::to_string(row.access));
    const std::string failure = messageOf(
        [&] { file.open(Path(row.path.c_str()), row.open, row.access, Access::Read, row.flags); });
    EXPECT_EQ(failure.rfind("Failed to Open File \"" + row.path + "\": ", 0), 0u) << failure;
    EXPECT_FALSE(file.isOpen());
  }
  // Still a pipe: the refusals neither deleted it nor put a file in its place.
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

TEST(FileTest, ReplaceRemovesALinkAndNeverWritesThroughIt) {
  TempDir dir;
  dir.write("target", "keep");
  // Three things for Replace to remove: a link to a real file, a link whose target is missing, and
  // a pipe.
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  Rc::Local<File> file;
  for (const char* name : {"link", "dangling", "pipe"}) {
    SCOPED_TRACE(name);
    file.open(dir.path(name), Open::Replace, Access::ReadWrite, Access::Read);
    write(file, "new");
    file.close();
    // symlink_status looks at the entry itself, so a surviving link would fail here even if it led
    // to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
    EXPECT_EQ(readFile(dir / name), "new");
  }
  // A write through either link would have changed "keep" or created "absent".
  EXPECT_EQ(readFile(dir / "target"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "absent")));
}

TEST(FileTest, OpensCloseOnExec) {
  TempDir dir;
  Rc::Local<File> file;
  file.open(dir.path("f"), Open::OpenOrCreate, Access::ReadWrite, Access::Read);
  const int flags = descriptorFlags(dir / "f");
  // Must come before the bit test: -1 has every bit set and would pass as close-on-exec.
  ASSERT_NE(flags, -1);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
  EXPECT_EQ(file.getAccess(), Access::ReadWrite);
  EXPECT_EQ(SystemTest::text(file.getPath()), dir / "f");
  file.close();
  // close also clears the access and the path.
  EXPECT_EQ(file.getAccess(), 0);
  EXPECT_EQ(SystemTest::text(file.getPath()), "");
}

TEST(FileTest, ReadsWritesSeeksAndFlushes) {
  TempDir dir;
  Rc::Local<File> file;
  file.open(dir.path("f"), Open::OpenOrCreate, Access::ReadWrite, Access::Read);
  write(file, "0123456789");
  EXPECT_EQ(file.getSize(), 0u);  // still in the stdio buffer
  file.flush();
  EXPECT_EQ(file.getSize(), 10u);
  // Four back from the end of ten bytes is 6.
  EXPECT_EQ(file.seek(-4, SeekFromEnumerationTraits::End), 6);
  EXPECT_EQ(readAll(file), "6789");
  EXPECT_TRUE(file.eof());
  // The seek also clears the end-of-file state left by readAll. From 10, eight back gives 2, and
  // reading exactly two bytes stops short of the end, so eof is false afterwards.
  EXPECT_EQ(file.seek(10, SeekFromEnumerationTraits::Begin), 10);
  EXPECT_EQ(file.seek(-8, SeekFromEnumerationTraits::Current), 2);
  unsigned char two[2];
  EXPECT_EQ(file.read(two, 2), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "23");
  EXPECT_FALSE(file.eof());

  const std::string seekFailure = messageOf([&] { file.seek(-100, SeekFromEnumerationTraits::Begin); });
  EXPECT_EQ(seekFailure.rfind("seek failed : " + (dir / "f") + " ,offset:-100 ,fromPoint:Begin: ", 0),
            0u)
      << seekFailure;
  // 3 is one past End, so the message carries the fallback text of toString.
  const std::string badOrigin =
      messageOf([&] { file.seek(0, System::Io::SeekFrom(3)); });
  EXPECT_NE(badOrigin.find(" ,fromPoint:Invalid SeekFrom value"), std::string::npos) << badOrigin;
  EXPECT_EQ(messageOf([&] { file.read(nullptr, 1); }), "read buffer is NULL");
  EXPECT_EQ(messageOf([&] { file.write(nullptr, 1); }), "write buffer is NULL");
  file.close();

  // A closed file answers zero counts and refuses the rest.
  EXPECT_EQ(file.read(nullptr, 0), 0u);
  EXPECT_EQ(file.write(nullptr, 0), 0u);
  EXPECT_EQ(messageOf([&] { file.read(two, 1); }), "file is not open");
  EXPECT_EQ(messageOf([&] { file.write(two, 1); }), "file is not open");
  EXPECT_EQ(messageOf([&] { file.seek(0, SeekFromEnumerationTraits::Begin); }), "file is not open");
  EXPECT_EQ(messageOf([&] { file.flush(); }), "file is not open");
  EXPECT_EQ(messageOf([&] { file.eof(); }), "file is not open");
}

TEST(FileTest, TemporaryFilesAreNewPrivateAndGoneAfterClose) {
  TempDir dir;
  SystemTest::EnvSaver tmpdir("TMPDIR");
  // TMPDIR must be set before createTemp, which takes its folder from it.
  tmpdir.set(dir.str().c_str());
  Rc::Pointer<File> temp = File::createTemp();
  const std::string name = SystemTest::text(temp->getPath());
  EXPECT_EQ(SystemTest::text(temp->getPath().getRootedDirectory()), dir.str());
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(fs::status(name).permissions(), static_cast<fs::perms>(0600));
  write(*temp, "scratch");
  // Reading starts at the current position, which is after "scratch"; C stdio also requires a
  // reposition or flush between writing and reading.
  temp->seek(0, SeekFromEnumerationTraits::Begin);
  EXPECT_EQ(readAll(*temp), "scratch");
  EXPECT_EQ(messageOf([&] { temp->openTemp(); }), "File already open");
  temp->close();
  EXPECT_FALSE(fs::exists(name));

  // The same object opening an ordinary file afterwards keeps that file.
  temp->open(dir.path("kept"), Open::OpenOrCreate, Access::Write, Access::Read);
  // Would delete "kept" if the delete-on-close mark of the temporary file outlived its close.
  temp->close();
  EXPECT_TRUE(fs::exists(dir / "kept"));
}

}  // namespace
