/*
 * Checks single entries of the generated character tables, the full white space set, and how
 * isWhiteSpace treats values outside the table. The expected masks are written as numbers, so
 * changing a class bit in the header breaks these rows as well.
 */
#include "lang/char_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lang/string.h"

namespace {

using namespace Lang::Platform;

TEST(CharDataTest, ClassRows) {
  struct Case {
    unsigned c;
    std::uint32_t mask;
  };
  // Masks are sums of class bits: 'A' is upper 0x200 + letter 0x80 + hex digit 0x20 = 0x2A0, while
  // 'G' lacks the hex digit bit and gives 0x280.
  const Case cases[] = {
      {0x09, 0x11},   {0x0D, 0x11},  {0x20, 0x10},   {'0', 0x28},    {'9', 0x28},
      {'A', 0x2A0},   {'F', 0x2A0},  {'G', 0x280},   {'Z', 0x280},   {'a', 0x1A0},
      {'f', 0x1A0},   {'+', 0x44},   {'<', 0x44},    {'=', 0x44},    {'>', 0x44},
      {'|', 0x44},    {'~', 0x44},   {'_', 0x2},     {0xA0, 0x10},   {0x85, 0x11},
      {0xFF21, 0x2A0}, {0x4E00, 0x80}, {0x1F600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(UCS_CTYPE_DATA[c.c], c.mask);
  }
}

TEST(CharDataTest, WhiteSpaceIsExactlyTheUnicode60Set) {
  std::vector<unsigned> expected = {0x85, 0xA0, 0x1680, 0x180E, 0x2028, 0x2029,
                                    0x202F, 0x205F, 0x3000, 0x20};
  for (unsigned c = 0x09; c <= 0x0D; ++c) expected.push_back(c);
  for (unsigned c = 0x2000; c <= 0x200A; ++c) expected.push_back(c);
  std::vector<unsigned> found;
  for (unsigned c = 0; c < UCS_CTYPE_SIZE; ++c) {
    if (UCS_CTYPE_DATA[c] & UCS_SPACE) found.push_back(c);
  }
  // The scan finds code points in ascending order and vector equality depends on order, so the
  // expected list must be sorted.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  EXPECT_TRUE(isWhiteSpace(0x85));
  EXPECT_TRUE(isWhiteSpace(0x180E));
  EXPECT_FALSE(isWhiteSpace(0x200B));
  // Both values lie just outside the table, whose last index is 0x2FA1D.
  EXPECT_FALSE(isWhiteSpace(-1));
  EXPECT_FALSE(isWhiteSpace(0x2FA1E));
}

TEST(CharDataTest, CasingMapsToOppositeCase) {
  EXPECT_EQ(UCS_CASING_DATA[u'A'], 'a');
  EXPECT_EQ(UCS_CASING_DATA[u'a'], 'A');
  EXPECT_EQ(UCS_CASING_DATA[u'1'], '1');
  EXPECT_EQ(UCS_CASING_DATA[0xC9], 0xE9u);
  EXPECT_EQ(UCS_CASING_DATA[0x3A3], 0x3C3u);  // Greek sigma
  EXPECT_EQ(UCS_CASING_DATA[0x10400], 0x10428u);  // Deseret
  // The last entry of the casing table; this one maps from lower to upper case.
  EXPECT_EQ(UCS_CASING_DATA[0x1044F], 0x10427u);
}

}  // namespace
