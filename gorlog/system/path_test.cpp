/*
 * Feeds texts to System::Path through its constructors, set(), joins and titles, and compares the
 * normalised text, the root data and the parts with tables of expected rows. One rule runs through
 * the tests: a stored text, parsed again, must give the same path. A leading ~ is replaced from
 * HOME, so tests that depend on it set HOME before they build a path. Generated texts then look
 * for combinations that the tables lack.
 */
#include "system/path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "system/system_test_support.h"

namespace {

using System::Path;
using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;

std::string text(const Path& p) { return std::string(String8(p.getText())); }

// rootLength counts the characters of the normalised text that belong to the root, such as 12 for
// //srv/share/. In the rows, rootType is 0 without a root, 1 for a single leading slash and 3 for
// two or more.
struct NormaliseCase {
  const char* input;
  const char* home;  // HOME for this row; null: unset
  const char* text;
  std::uint64_t rootLength;
  std::uint32_t rootType;
};

// In a/b/../../.. the first two .. cancel b and a; the third has nothing to cancel and stays. The
// ~ is replaced as plain text, so ~x with HOME /home/u gives /home/ux. When HOME is itself ~, the
// result is stored as ./~ because a bare ~ would be expanded again by the next parse.
const NormaliseCase NORMALISE_CASES[] = {
    {"", "/h", "", 0, 0},
    {"/", "/h", "/", 1, 1},
    {"/usr//lib/", "/h", "/usr//lib", 1, 1},
    {"\\opt\\x\\", "/h", "/opt/x", 1, 1},
    {"./a/./b/", "/h", "a/b", 0, 0},
    {"a/b/../../..", "/h", "..", 0, 0},
    {"\"/tmp/x y\"", "/h", "/tmp/x y", 1, 1},
    {"~/logs/", "/home/u/", "/home/u/logs", 1, 1},
    {"~", nullptr, "", 0, 0},
    {"~", "~", "./~", 0, 0},
    {"~x", "/home/u", "/home/ux", 1, 1},
    {"~/logs", "/", "/logs", 1, 1},
    {"~\\logs", "/", "/logs", 1, 1},
    {"~", "/", "/", 1, 1},
    {"\\\\srv\\share\\d\\", "/h", "//srv/share/d", 12, 3},
    {"//srv", "/h", "//srv", 5, 3},
    {"//srv/share", "/h", "//srv/share/", 12, 3},
    {"//", "/h", "//", 2, 3},
    {"///x", "/h", "///x/", 5, 3},
    {"a/..", "/h", "", 0, 0},
    {".", "/h", "", 0, 0},
    {"a/b/..", "/h", "a", 0, 0},
    {"a/b/.", "/h", "a/b", 0, 0},
    {"/a/..", "/h", "/", 1, 1},
    {"..", "/h", "..", 0, 0},
    {"/..", "/h", "/..", 1, 1},
    {"/../a", "/h", "/../a", 1, 1},
    {"../a", "/h", "../a", 0, 0},
    {"a/../../b", "/h", "../b", 0, 0},
    {"a/b/../c", "/h", "a/c", 0, 0},
    {"a//b", "/h", "a//b", 0, 0},
    {"a\\\\b", "/h", "a//b", 0, 0},
    {"a//../b", "/h", "a/b", 0, 0},
    {".hidden/a./..a/...", "/h", ".hidden/a./..a/...", 0, 0},
    {"'x'", "/h", "x", 0, 0},
    {"\"x", "/h", "x", 0, 0},
    // A trailing quote alone is part of the name.
    {"x'", "/h", "x'", 0, 0},
    {"\"'a'\"", "/h", "./'a'", 0, 0},
    // Removal never leaves a text that parses as something else.
    {"a//", "/h", "a", 0, 0},
    {"/a//", "/h", "/a", 1, 1},
    {".//b", "/h", "b", 0, 0},
    {"a/..//b", "/h", "b", 0, 0},
    {"/a/..//b", "/h", "/b", 1, 1},
    {"..//b", "/h", "..//b", 0, 0},
    {"./~", "/h", "./~", 0, 0},
    {"a/../~x", "/h", "./~x", 0, 0},
    {"./'q", "/h", "./'q", 0, 0},
    {"'x\"", "/h", "x", 0, 0},
    {"\"\"", "/h", "", 0, 0},
    {"\"", "/h", "", 0, 0},
    {"../.", "/h", "..", 0, 0},
};

TEST(PathTest, NormalisesTheTableRows) {
  SystemTest::EnvSaver home("HOME");
  for (const NormaliseCase& c : NORMALISE_CASES) {
    SCOPED_TRACE(c.input);
    // HOME must be in place before the path is built, as rows starting with ~ depend on it.
    home.set(c.home);
    const Path p(c.input);
    EXPECT_EQ(text(p), c.text);
    EXPECT_EQ(p.getRootLength(), c.rootLength);
    EXPECT_EQ(p.getRootType(), c.rootType);
  }
}

TEST(PathTest, BuildsFromEveryTextForm) {
  const unsigned short wide[] = {u'a', u'\\', u'b', 0};
  EXPECT_EQ(text(Path(wide)), "a/b");
  EXPECT_EQ(text(Path(static_cast<const unsigned short*>(nullptr))), "");
  EXPECT_EQ(text(Path(static_cast<const char*>(nullptr))), "");
  EXPECT_EQ(text(Path(String8("x/./y"))), "x/y");
  // A byte that is not UTF-8 is kept as marker text, not dropped.
  EXPECT_EQ(text(Path("a\xFF")), "a&#xFF;");
  // Characters beyond the basic plane survive as a surrogate pair.
  EXPECT_EQ(text(Path("d/\xF0\x9F\x98\x80/..")), "d");
  EXPECT_EQ(text(Path("\xF0\x9F\x98\x80/x/")), "\xF0\x9F\x98\x80/x");
}

TEST(PathTest, RefusesForbiddenCharactersAndKeepsTheOldValue) {
  // Also inside a network root: the system would be given the name up to
  // a NUL there, another file's.
  using namespace std::string_literals;
  // The s suffix gives each std::string its full length; built from a plain literal, it would end
  // at the first NUL and lose the part under test.
  for (const std::string& bad : {"a\nb"s, "/x/y\r"s, "a\b"s, "/tmp/\n"s, "//se\0rver"s,
                                 "//srv/sh\0x/f"s, "//srv/sh\nx"s, "\\\\srv\\s\bx"s}) {
    SCOPED_TRACE(bad);
    Path p("/kept");
    try {
      // Copied one character at a time so that an embedded NUL reaches set().
      Path::String16 wide;
      for (const char c : bad) {
        wide.push_back(static_cast<unsigned char>(c));
      }
      p.set(wide);
      FAIL() << "no exception";
    } catch (const Path::Exception& e) {
      const std::string message = e.what();
      // With start position 0, rfind can match only at the beginning, so a result of 0 means the
      // message starts with this text.
      EXPECT_EQ(message.rfind("paths may not contain any of the following: \\r\\n\\b\\0"
                              ": in path string \"",
                              0),
                0u)
          << message;
      if (bad.find('\0') == std::string::npos) {  // what() ends at a NUL
        EXPECT_EQ(message.back(), '"');
      }
      EXPECT_NE(std::string(e.where()).find("processPathString"), std::string::npos);
    }
    // A refused set() must not leave a partly changed path behind.
    EXPECT_EQ(text(p), "/kept");
  }
  // A NUL inside a UTF-16 text is refused as well.
  Path::String16 withNul;
  withNul.push_back(u'a');
  withNul.push_back(0);
  withNul.push_back(u'b');
  // The braces are needed: Path(withNul) as a statement would declare a variable named withNul
  // instead of building a path.
  EXPECT_THROW(Path{withNul}, Path::Exception);
}

// A rooted right side still continues a non-empty left one: a + /b gives a/b with root length 0.
// With an empty left side the right root is kept. The result is normalised as a whole, so a + ../b
// gives b.
TEST(PathTest, JoinsAsARelativeContinuation) {
  struct JoinCase {
    const char* left;
    const char* right;
    const char* text;
    std::uint64_t rootLength;
  };
  const JoinCase cases[] = {
      {"", "/x", "/x", 1},    {"/", "/x", "/x", 1},   {"a", "/b", "a/b", 0},
      {"a", "b", "a/b", 0},   {"a", "../b", "b", 0},  {"/var/log", "a.log", "/var/log/a.log", 1},
      {"a", "", "a", 0},      {"a/b", "..", "a", 0},  {"//srv/share", "d", "//srv/share/d", 12},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " + " + c.right);
    Path p(c.left);
    p += Path(c.right);
    EXPECT_EQ(text(p), c.text);
    EXPECT_EQ(p.getRootLength(), c.rootLength);
    EXPECT_EQ(text(Path(c.left) + Path(c.right)), c.text);
  }
}

// The title replaces the last segment up to its last dot, so a/b.c.log with z becomes a/z.log. The
// rows a.b/c and .profile expect the path to stay unchanged.
TEST(PathTest, SetsTitles) {
  struct TitleCase {
    const char* path;
    const char* title;
    const char* text;
  };
  const TitleCase cases[] = {
      {"logs/app", "new", "logs/new"},       {"logs/app.log", "new", "logs/new.log"},
      {"a/b.c.log", "z", "a/z.log"},         {"", "t", "t"},
      {"a.b/c", "z", "a.b/c"},               {".profile", "z", ".profile"},
      {"/var/app.log", "x", "/var/x.log"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.path);
    Path p(c.path);
    p.setTitle(Path(c.title));
    EXPECT_EQ(text(p), c.text);
  }
  Path p("logs/app.log");
  try {
    p.setTitle(Path("/abs"));
    FAIL() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot set title to rooted path");
  }
  EXPECT_EQ(text(p), "logs/app.log");
}

// The directory includes the root, so /var gives / while the relative path a gives an empty text.
// A path that is only a root has an empty name.
TEST(PathTest, SplitsIntoNameRootAndDirectory) {
  struct PartsCase {
    const char* path;
    const char* name;
    const char* root;
    const char* directory;
  };
  const PartsCase cases[] = {
      {"/var/log/a.log", "a.log", "/", "/var/log"},
      {"a", "a", "", ""},
      {"/", "", "/", "/"},
      {"/var", "var", "/", "/"},
      {"a/b", "b", "", "a"},
      {"//srv/share/x", "x", "//srv/share/", "//srv/share/"},
      {"//srv/share/", "", "//srv/share/", "//srv/share/"},
      // The name is the segment as it stands, never parsed again.
      {"/var/log/~old.log", "~old.log", "/", "/var/log"},
      {"logs/./~", "~", "", "logs"},
      {"/d/'a'", "'a'", "/", "/d"},
      {"/d/\"", "\"", "/", "/d"},
      {"./'x'/a", "a", "", "./'x'"},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.path);
    const Path p(c.path);
    EXPECT_EQ(text(p.getName()), c.name);
    EXPECT_EQ(text(p.getRoot()), c.root);
    EXPECT_EQ(text(p.getRootedDirectory()), c.directory);
  }
  EXPECT_EQ(Path("//srv/share/x").getRoot().getRootLength(), 12u);
  EXPECT_EQ(Path("/var/log").getRootedDirectory().getRootType(), 1u);
}

TEST(PathTest, ExceptionQuotesThePath) {
  const Path::Exception e("Failed to get size: Not a file", Path("/a b"), "here");
  EXPECT_STREQ(e.what(), "Failed to get size: Not a file: in path string \"/a b\"");
  EXPECT_STREQ(e.where(), "here");
}

}  // namespace

namespace {

TEST(PathTest, StoredTextsParseBackToTheSamePath) {
  SystemTest::EnvSaver home("HOME");
  home.set("/home/u");
  // Short texts of the characters normalisation looks at.
  const char alphabet[] = {'a', 'b', '/', '\\', '.', '.', '~', '\'', '"', ' '};
  // The fixed seed repeats the same inputs on each run, so a reported failure can be reproduced.
  std::mt19937 random(42);
  int differing = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string input(random() % 10, ' ');
    for (char& c : input) {
      // The dot is listed twice among the ten entries, which makes . and .. segments more
      // frequent.
      c = alphabet[random() % sizeof alphabet];
    }
    const Path once(input.c_str());
    const Path twice(once.getText());
    const std::string name = text(once.getName());
    const std::string stored = text(once);
    // The stored text must also end with the name. This relies on the name being no longer than
    // the text: otherwise the unsigned difference wraps and compare() throws.
    const bool same = twice.getText() == once.getText() &&
                      twice.getRootLength() == once.getRootLength() &&
                      twice.getRootType() == once.getRootType() &&
                      stored.compare(stored.size() - name.size(), name.size(), name) == 0;
    // All differences are counted, but only the first five are printed.
    if (!same && ++differing <= 5) {
      ADD_FAILURE() << "\"" << input << "\" gives \"" << stored << "\", then \""
                    << text(twice) << "\"; name \"" << name << "\"";
    }
  }
  EXPECT_EQ(differing, 0);
}

// A name as it stands ("~old.log", "'a'") joined onto the current directory
// (the empty path), or given as the title of one, must still be that name
// when its text is read back, not the home folder or an unquoted name.
TEST(PathTest, NamesBuiltOntoTheEmptyPathParseBackToThemselves) {
  SystemTest::EnvSaver home("HOME");
  home.set("/home/u");
  for (const char* name : {"~", "~old.log", "'a'", "\"x", "a"}) {
    SCOPED_TRACE(name);
    // fromName() takes the name literally, where the ordinary constructor would expand ~ or strip
    // quotes.
    const Path alone = Path::fromName(Path::String16(String8(name)));
    const Path joined = Path() + alone;
    Path titled;
    titled.setTitle(alone);
    Path appended;
    appended.appendName(alone.getText());
    for (const Path& built : {joined, titled, appended}) {
      // A text stored as a bare ~ would read back as /home/u and fail here.
      EXPECT_EQ(text(Path(built.getText())), text(built));
      EXPECT_EQ(text(built.getName()), name);
    }
  }
}

}  // namespace
