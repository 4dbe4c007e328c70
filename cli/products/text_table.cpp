#include "products/text_table.h"

#include "common/utils.h"

namespace ProductOutput {

namespace {

constexpr std::size_t TITLE_WIDTH = 34;
constexpr std::size_t CELL_WIDTH = 35;
constexpr std::size_t ROW_LIMIT = 127;  // rows have always been formatted into 128 bytes
const std::string DASHES(32, '-');

}  // namespace

void printTableHeader(std::ostream& out, std::initializer_list<const char*> titles) {
  std::string titleLine;
  std::string dashLine;
  std::size_t i = 0;
  for (const char* title : titles) {
    const bool last = ++i == titles.size();
    std::string cell = title;
    if (!last && cell.size() < TITLE_WIDTH) cell.resize(TITLE_WIDTH, ' ');
    titleLine += cell;
    dashLine += DASHES + (last ? "" : "  ");
  }
  out << titleLine << '\n' << dashLine << '\n';
}

std::string tableRow(std::initializer_list<std::string> cells) {
  std::string row;
  for (const std::string& text : cells) {
    // Cells hold catalog and record values.
    const std::string cell = Utils::printable(text);
    row += cell;
    if (cell.size() < CELL_WIDTH) row.append(CELL_WIDTH - cell.size(), ' ');
  }
  if (row.size() > ROW_LIMIT) row.resize(ROW_LIMIT);
  return row;
}

}  // namespace ProductOutput
