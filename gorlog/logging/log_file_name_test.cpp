/*
 * Pins down how log file names are built, cleaned, shortened and recognised. Two table tests and
 * one direct comparison cover the recogniser, the cleaning of a single piece, and the whole name.
 * The last test ties them together: each name it builds must also pass the recogniser, then is
 * taken apart from both ends so that what remains between is the version.
 */
#include "logging/log_file_name.h"

#include <gtest/gtest.h>

namespace Gorlog {
namespace {

TEST(LogFileNameTest, TellsTheEnginesFilesFromOthers) {
  const struct {
    const char* name;
    bool engines;
  } CASES[] = {
      {"node_2020_1_1_0_0_0_Version_1.log", true},
      {"x_2020_12_31_23_59_59_Version_1.binlog", true},
      {"_2020_1_1_0_0_0_Version_.log", true},  // empty prefix and version
      {"a_b_2024_3_5_7_8_9_Version_2.1.0_SessionId_00112233-4455-6677-8899-aabbccddeeff"
       "_START_1.log",
       true},
      {"p_1_1_1_1_1_1_Version_9_x_2020_1_1_0_0_0_Version_1.log", true},
      {"other.log", false},
      {"node_2020_1_1_0_0_Version_1.log", false},  // five time fields
      {"2020_1_1_0_0_0_Version_1.log", false},     // no "_" before the year
      {"node_2020_1_1_0_0_x_Version_1.log", false},
      {"node_2020_1_1_0_0_0_version_1.log", false},
      {"node_2020_1_1_0_0_0_Version_1.txt", false},
      {"node_2020_1_1_0_0_0_Version_1.log.gz", false},
      {"node_2020_1_1_0_0_0_Version_1.Log", false},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isEngineLogFileName(c.name), c.engines);
  }
}

TEST(LogFileNameTest, PiecesOfOneNameLoseOnlySeparatorsAndControls) {
  // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
  // and the next letter is an e.
  EXPECT_EQ(Private::fileNamePiece("a/b\\c\td\x7F"
                                   "e~\"..\xC3\xA9"),
            "a_b_c_d_e~\"..\xC3\xA9");
}

TEST(LogFileNameTest, NamesTooLongForTheFileSystemGiveUpTheEndOfVersionThenPrefix) {
  const System::Guid session = System::Guid::fromString("00112233-4455-6677-8899-aabbccddeeff");
  const System::Time::DateTime when(2024, 3, 5, 7, 8, 9, 0);
  const std::string accents = [] {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "\xC3\xA9";  // 300 bytes
    return text;
  }();
  const struct {
    const char* label;
    std::string prefix;
    std::string version;
    std::string keptVersion;  // "" where the test below works it out
  } CASES[] = {
      {"short", "app", "patch 2.1.0", "2.1.0"},
      {"long version", "app", std::string(230, 'v'), ""},
      {"long UTF-8 version", "app", accents, ""},
      {"long prefix and version", std::string(300, 'p'), std::string(300, 'v'), ""},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.label);
    std::string firstVersion;
    // Counter 0 must come first, as it sets the version the others are compared with. With prefix
    // app, 999 leaves 255 - 3 - 24 - 61 = 167 bytes for the version, so the shorter tails may not
    // use their spare bytes.
    for (const int counter : {0, 1, 999}) {
      const std::string name =
          LogFileName{c.prefix, when, c.version, session, true, counter, "log"}.text();
      SCOPED_TRACE(name);
      EXPECT_LE(name.size(), 255u);
      EXPECT_TRUE(isEngineLogFileName(name));
      const std::string tail = "_SessionId_00112233-4455-6677-8899-aabbccddeeff_START" +
                               (counter > 0 ? "_" + std::to_string(counter) : "") + ".log";
      // Stops the test here, since the subtraction below would wrap around for a shorter name.
      ASSERT_GE(name.size(), tail.size());
      EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
      const std::size_t mark = name.find("_2024_3_5_7_8_9_Version_");
      ASSERT_NE(mark, std::string::npos);
      EXPECT_EQ(c.prefix.compare(0, mark, name, 0, mark), 0) << "a beginning of the prefix";
      // 24 is the length of the time and Version mark searched for above.
      const std::string version = name.substr(mark + 24, name.size() - tail.size() - mark - 24);
      if (!c.keptVersion.empty()) {
        EXPECT_EQ(version, c.keptVersion);
      } else {
        EXPECT_EQ(c.version.compare(0, version.size(), version), 0) << "a beginning of it";
      }
      // 0xC3 is the first byte of the two-byte accent, so a version ending in it was cut in half.
      // The empty check matters because back() on an empty string is undefined.
      EXPECT_NE(static_cast<unsigned char>(version.empty() ? 0 : version.back()), 0xC3u)
          << "never cut inside a character";
      // Every counter of a rotation gets the same shortening.
      if (counter == 0) firstVersion = version;
      EXPECT_EQ(version, firstVersion);
    }
  }
}

}  // namespace
}  // namespace Gorlog
