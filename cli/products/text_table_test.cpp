#include "products/text_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(TextTableTest, HeaderTitlesArePaddedTo34OverDashGroupsOf32) {
  std::ostringstream out;
  ProductOutput::printTableHeader(out, {"Product", "Version", "Installed Date"});
  EXPECT_EQ(out.str(),
            "Product                           Version                           Installed Date\n"
            "--------------------------------  --------------------------------  --------------------------------\n");
}

TEST(TextTableTest, RowsUse35CharacterCellsAndStopAt127Characters) {
  struct Case {
    std::string a, b, c, d;
    std::string row;
  } cases[] = {
      {"tool", "1.0", "", "", "tool" + std::string(31, ' ') + "1.0" + std::string(32, ' ') + std::string(57, ' ')},
      // A long first cell shifts the others.
      {std::string(40, 'n'), "1.0", "", "", std::string(40, 'n') + "1.0" + std::string(32, ' ') + std::string(52, ' ')},
      // Four cells: the last keeps 22 characters.
      {"tool", "1.0", "2.0", "A classification longer than 22", "tool" + std::string(31, ' ') + "1.0" +
                                                                  std::string(32, ' ') + "2.0" + std::string(32, ' ') +
                                                                  "A classification longe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const std::string row = ProductOutput::tableRow({c.a, c.b, c.c, c.d});
    EXPECT_LE(row.size(), 127u);
    EXPECT_EQ(row, c.row);
  }
  EXPECT_EQ(ProductOutput::tableRow({"a", "b", "c"}).size(), 105u);
}

// Columns line up on a terminal whatever the names are made of: each cell
// takes 35 columns, counted as a terminal draws them.
TEST(TextTableTest, CellsArePaddedByTheColumnsTheyTakeOnATerminal) {
  struct Case {
    const char* name;
    std::string cell;
    std::size_t columns;  // what the cell takes on a terminal
  } cases[] = {
      {"ASCII", "tool", 4},
      {"Latin with precomposed accents", "Caf\xc3\xa9 \xc3\x9c" "ber", 9},
      {"combining accents", "Cafe\xcc\x81 U\xcc\x88" "ber", 9},
      {"Cyrillic", "\xd0\x98\xd0\xbd\xd1\x81\xd1\x82", 4},
      {"CJK (wide)", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},
      {"Hangul (wide)", "\xed\x95\x9c\xea\xb8\x80", 4},
      {"full-width Latin", "\xef\xbc\xa1\xef\xbc\xa2", 4},
      {"emoji (wide)", "\xf0\x9f\x9a\x80 go", 5},
      {"zero-width joiner", "a\xe2\x80\x8d" "b", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = ProductOutput::tableRow({c.cell, "1.0"});
    // The second cell starts at column 35: the bytes before it are the
    // cell and the padding that makes up its columns.
    ASSERT_EQ(row.size(), c.cell.size() + (35 - c.columns) + 3 + 32);
    EXPECT_EQ(row.substr(0, c.cell.size()), c.cell);
    EXPECT_EQ(row.substr(c.cell.size(), 35 - c.columns), std::string(35 - c.columns, ' '));
    EXPECT_EQ(row.substr(c.cell.size() + 35 - c.columns, 3), "1.0");
  }
}

// The 127-byte cut never splits a character: a row of two- to four-byte
// characters, cut at every offset, ends on a whole one.
TEST(TextTableTest, TheRowCutNeverSplitsACharacter) {
  for (const std::string unit : {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x9a\x80"}) {
    for (std::size_t lead = 0; lead < 4; ++lead) {
      SCOPED_TRACE(unit.size() * 10 + lead);
      std::string last = std::string(lead, 'x');
      while (last.size() < 60) last += unit;
      const std::string row = ProductOutput::tableRow({"tool", "1.0", last});
      EXPECT_LE(row.size(), 127u);
      EXPECT_GT(row.size(), 127u - unit.size());
      // Whole characters only: the tail is what the cell began with.
      const std::size_t start = 70;  // two cells of 35
      EXPECT_EQ(row.substr(start), last.substr(0, row.size() - start));
      EXPECT_EQ((row.size() - 70 - lead) % unit.size(), 0u);
    }
  }
}

}  // namespace
