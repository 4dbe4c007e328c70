/*
 * Creates real files in temporary folders and checks which entries DirectoryIterator yields, what
 * it reports about them and how it behaves at the end. The translation from wildcard to regular
 * expression is also tested directly. Listings are sorted or gathered in sets before comparison,
 * because the system returns entries in no fixed order. Some names are deliberately ones that Path
 * cannot hold, to show that iteration, comparison and entry data work from the raw name.
 */
#include "system/directory_iterator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "lang/exception.h"
#include "system/file_system.h"
#include "system/system_test_support.h"

namespace {

namespace fs = std::filesystem;
using System::DirectoryIterator;
using System::Path;
using SystemTest::TempDir;
using SystemTest::text;

// Reads a C string, so the pattern ends at its first NUL; a test that needs a NUL inside appends
// it to the result.
Path::String16 wide(const char* pattern) {
  return Path::String16(Lang::Platform::String8(pattern));
}

// Calls getFileName(), which throws for names a path cannot hold, so it suits only folders with
// ordinary names.
std::vector<std::string> names(const Path& directory, const char* pattern) {
  std::vector<std::string> result;
  for (DirectoryIterator it(directory, wide(pattern)), end; !(it == end); ++it) {
    result.push_back(text(it.getFileName()));
  }
  std::sort(result.begin(), result.end());
  return result;
}

TEST(WildcardTest, TurnsPatternsIntoAnchoredExpressions) {
  // Parentheses, "+", braces and "|" stay unescaped because they are plain characters in a POSIX
  // basic expression; a backslash would turn the parentheses into a group.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"*.log", "^.*\\.log$"},
      {"a??", "^a..$"},
      {"^$[]\\x", "^\\^\\$\\[\\]\\\\x$"},
      {"log(1)+{2}|", "^log(1)+{2}|$"},
  };
  for (const auto& [pattern, expression] : rows) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(std::string(System::Private::wildcardToRegex(wide(pattern))), expression);
  }
}

TEST(DirectoryIteratorTest, ListsTheEntriesMatchingAPattern) {
  TempDir dir;
  // Near misses are included on purpose: a.log.1 and a.logx would slip in without the closing "$",
  // ba.log without the "^", and a.txt if "?" could match nothing. A bracket left unescaped would
  // make a[1] match "a1" instead of itself.
  for (const char* name : {"a.log", ".log", "a.log.1", "a.logx", "ba.log", "app.config",
                           "app.config.bak", "ab.txt", "a.txt", "log(1).txt", "xy", "a[1]", "a^b"}) {
    dir.write(name);
  }
  fs::create_directory(dir / "folder.log");
  using Names = std::vector<std::string>;
  const std::pair<const char*, Names> rows[] = {
      {"*.log", {".log", "a.log", "ba.log", "folder.log"}},
      {"a.log", {"a.log"}},
      {"*.config", {"app.config"}},
      {"a?.txt", {"ab.txt"}},
      {"??", {"xy"}},
      {"log(1).txt", {"log(1).txt"}},
      {"a[1]", {"a[1]"}},
      {"a^b", {"a^b"}},
      {"A.LOG", {}},
  };
  for (const auto& [pattern, expected] : rows) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(names(dir.path(), pattern), expected);
  }
  // 13 files and one folder; "." and ".." would make it 16.
  EXPECT_EQ(names(dir.path(), "*").size(), 14u);
  EXPECT_EQ(names(dir.path(), "").size(), 14u);
  // A NUL ends no pattern early: "*.log" followed by a NUL and more is not
  // "*.log" without its end (which would take a.log.1 and a.logx too).
  Path::String16 withNul = wide("a.log");
  withNul.push_back(0);
  withNul.push_back(u'*');
  int listed = 0;
  for (DirectoryIterator it(dir.path(), withNul), end; !(it == end); ++it) {
    ++listed;
  }
  EXPECT_EQ(listed, 0);
  TempDir copy;
  // Copying by the same pattern must find nothing either.
  System::FileSystem::getInstance().copy(dir.path(), copy.path(), false, withNul, nullptr);
  EXPECT_TRUE(fs::is_empty(copy.str()));
}

TEST(DirectoryIteratorTest, EndsAtOnceOnAnEmptyFolder) {
  TempDir dir;
  DirectoryIterator it(dir.path(), wide("*"));
  EXPECT_TRUE(it == DirectoryIterator());
  EXPECT_EQ(text(it.getFileName()), "");
  // With no entry to append, the path is the directory alone.
  EXPECT_EQ(text(it.getPath()), dir.str());
  ++it;  // stays at the end
  EXPECT_TRUE(it == DirectoryIterator());
}

TEST(DirectoryIteratorTest, ChoosesTheFolderToRead) {
  TempDir dir;
  dir.write("a.log");
  dir.write("b.log");
  // A regular file lists the folder holding it.
  EXPECT_EQ(names(dir.path("a.log"), "*"), (std::vector<std::string>{"a.log", "b.log"}));
  EXPECT_EQ(text(DirectoryIterator(dir.path("a.log"), wide("*")).getDirectory()), dir.str());
  // The empty path is the current directory, and paths stay relative.
  SystemTest::CwdSaver cwd(dir.str());
  DirectoryIterator here(Path(), wide("a.*"));
  // The folder is opened as ".", but the path is built from the empty directory, so no "./"
  // appears in front.
  EXPECT_EQ(text(here.getPath()), "a.log");

  try {
    DirectoryIterator missing(dir.path("missing"), wide("*"));
    FAIL() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_EQ(std::string(e.what()), dir / "missing" + " is not a directory!");
  }
}

TEST(DirectoryIteratorTest, CopiesShareOneState) {
  TempDir dir;
  dir.write("one");
  dir.write("two");
  DirectoryIterator it(dir.path(), wide("*"));
  DirectoryIterator copy(it);
  // Remembered rather than spelled out, since either file may come first.
  const std::string first = text(it.getFileName());
  ++copy;
  EXPECT_NE(text(it.getFileName()), first);
  EXPECT_TRUE(it == copy);
  // Second step over two entries, made through the other copy, so both now stand at the end.
  ++it;
  EXPECT_TRUE(copy == DirectoryIterator());
}

TEST(DirectoryIteratorTest, ReportsEntryData) {
  TempDir dir;
  dir.write("data", "12345");
  // Clears the owner write bit. isReadOnly() looks at the mode alone, so the result is the same
  // for a user who could write anyway.
  chmod((dir / "data").c_str(), 0444);
  fs::create_directory(dir / "sub");
  for (DirectoryIterator it(dir.path(), wide("*")), end; !(it == end); ++it) {
    const std::string name = text(it.getFileName());
    SCOPED_TRACE(name);
    EXPECT_EQ(text(it.getPath()), dir / name);
    if (name == "data") {
      EXPECT_EQ(it.getFileSize(), 5u);
      EXPECT_TRUE(it.isFile());
      EXPECT_FALSE(it.isDirectory());
      EXPECT_TRUE(it.isReadOnly());
      struct stat info;
      stat((dir / "data").c_str(), &info);
      // Ticks are 100 ns long, so a second is 10,000,000 of them and nanoseconds are divided by
      // 100: 1.5 s after the epoch adds 15,000,000.
      EXPECT_EQ(it.getWriteTime().toTicks(),
                System::Time::DateTime::UNIX_EPOCH_TICKS + info.st_mtim.tv_sec * 10000000LL +
                    info.st_mtim.tv_nsec / 100);
      EXPECT_EQ(it.getAccessTime().toTicks(),
                System::Time::DateTime::UNIX_EPOCH_TICKS + info.st_atim.tv_sec * 10000000LL +
                    info.st_atim.tv_nsec / 100);
      EXPECT_TRUE(it.getCreationTime().isZero());
      // Data is read anew: a vanished entry reports zeros.
      fs::remove(dir / "data");
      // The lookup now fails and the data is zeroed. A zero mode is neither file nor folder and
      // has no write bit, hence read-only, and a zero time is the Unix epoch.
      EXPECT_EQ(it.getFileSize(), 0u);
      EXPECT_FALSE(it.isFile());
      EXPECT_TRUE(it.isReadOnly());
      EXPECT_EQ(it.getWriteTime().toTicks(), System::Time::DateTime::UNIX_EPOCH_TICKS);
    } else {
      EXPECT_TRUE(it.isDirectory());
      EXPECT_FALSE(it.isFile());
      EXPECT_FALSE(it.isReadOnly());
    }
  }
}

TEST(DirectoryIteratorTest, NamesNoPathStandsForAreToldApartWithoutThrowing) {
  TempDir dir;
  // Names a path refuses (line feed, backslash) or cannot spell (an invalid
  // UTF-8 byte), and ones it keeps as they stand, quotes and "~" included.
  const std::string names[] = {"bad\nname", "back\\slash", "\"quoted\"", "caf\xE9",
                               "plain",      "~x",           "'a'",        "\""};
  for (const std::string& name : names) {
    dir.write(name, "data");
  }
  std::set<std::string> representable;
  int seen = 0;
  for (DirectoryIterator it(dir.path(), wide("*")), end; !(it == end); ++it) {
    ++seen;
    // The lookup uses the raw name in the open directory, so this holds for all eight files.
    EXPECT_TRUE(it.isFile());  // data needs no path either
    EXPECT_EQ(it.getFileSize(), 4u);
    // Guards the two calls below, which throw for some of these names.
    if (it.hasPathName()) {
      const std::string name = SystemTest::text(it.getFileName());
      representable.insert(name);
      EXPECT_EQ(SystemTest::text(it.getPath()), SystemTest::text(dir.path()) + "/" + name);
    }
  }
  EXPECT_EQ(seen, 8);
  // Missing are the names with the line feed, the backslash and the lone 0xE9 byte, which is not
  // valid UTF-8 and does not survive the conversion to UTF-16 and back.
  EXPECT_EQ(representable, (std::set<std::string>{"plain", "\"quoted\"", "~x", "'a'", "\""}));

  // "*" matches across the line feed, because the expression is compiled without flags and a line
  // feed then counts as an ordinary character.
  DirectoryIterator it(dir.path(), wide("bad*"));
  // Equality compares raw names, so an entry that no path can hold is still told apart from the
  // end.
  EXPECT_FALSE(it == DirectoryIterator());
  EXPECT_THROW(it.getFileName(), Path::Exception);
  EXPECT_THROW(it.getPath(), Path::Exception);
  EXPECT_FALSE(DirectoryIterator().hasPathName());
}

}  // namespace
