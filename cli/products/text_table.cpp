#include "products/text_table.h"

#include "common/utils.h"

namespace ProductOutput {

namespace {

constexpr std::size_t TITLE_WIDTH = 34;
constexpr std::size_t CELL_WIDTH = 35;
constexpr std::size_t ROW_LIMIT = 127;  // rows have always been formatted into 128 bytes
const std::string DASHES(32, '-');

struct Range {
  char32_t first, last;
};

// Characters a terminal draws over the one before them.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};
// Characters a terminal draws two columns wide (East Asian wide and full
// width forms, emoji pictographs).
constexpr Range DOUBLE_WIDTH[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC}, {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t c) {
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// Columns a terminal gives the text: a UTF-8 character takes 1, 2 (wide)
// or 0 (combining); a byte that starts no character takes 1. The same
// whatever the locale of the run.
std::size_t displayWidth(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    std::size_t used = 1;
    while (used < length && at + used < text.size() && (static_cast<unsigned char>(text[at + used]) & 0xC0) == 0x80)
      c = (c << 6) | (static_cast<unsigned char>(text[at + used++]) & 0x3F);
    if (used != length) {  // cut short: its bytes are shown one by one
      width += used;
      at += used;
      continue;
    }
    width += within(ZERO_WIDTH, c) ? 0 : within(DOUBLE_WIDTH, c) ? 2 : 1;
    at += length;
  }
  return width;
}

// The longest start of text of at most limit bytes that ends between two
// characters (never inside one's UTF-8 bytes).
std::size_t characterBoundary(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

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
    const std::size_t width = displayWidth(cell);
    if (width < CELL_WIDTH) row.append(CELL_WIDTH - width, ' ');
  }
  row.resize(characterBoundary(row, ROW_LIMIT));
  return row;
}

}  // namespace ProductOutput
