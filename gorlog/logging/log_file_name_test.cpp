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
  EXPECT_EQ(Private::fileNamePiece("a/b\\c\td\x7F"
                                   "e~\"..\xC3\xA9"),
            "a_b_c_d_e~\"..\xC3\xA9");
}

}  // namespace
}  // namespace Gorlog
