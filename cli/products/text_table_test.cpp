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

}  // namespace
