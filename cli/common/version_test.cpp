/*
 * Checks parsing, ordering and equality of versions through tables of version texts. A row of the
 * parse table gives the four numbers, both tags and the printed text; a row of the order table
 * gives a lower and a higher text. SCOPED_TRACE names the row in a failure, so a loop over many
 * rows still tells which one broke.
 */
#include "common/version.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct ParseCase {
  const char* text;
  std::array<int, 4> parts;
  const char* preRelease;
  const char* buildTag;
  const char* full;
};

const ParseCase PARSE_CASES[] = {
    {"1.2", {1, 2, 0, 0}, "", "", "1.2"},
    {"10.0.118.3", {10, 0, 118, 3}, "", "", "10.0.118.3"},
    {"abc", {0, 0, 0, 0}, "", "", "abc"},
    {"", {0, 0, 0, 0}, "", "", ""},
    {"1_2_3_4", {1, 2, 3, 4}, "", "", "1_2_3_4"},
    {"2.0.0.0-RC1+Build7", {2, 0, 0, 0}, "rc1", "build7", "2.0.0.0-rc1+build7"},
    {"1.0+b", {1, 0, 0, 0}, "", "b", "1.0+b"},
    {"1.0.0+5", {1, 0, 0, 0}, "", "5", "1.0.0+5"},
    {"1.0+b-x", {1, 0, 0, 0}, "x", "b-x", "1.0+b-x+b-x"},  // the core ends at the first "-"
    {"3.x.5", {3, 0, 0, 0}, "", "", "3.x.5"},
};

TEST(VersionTest, ParsesNumbersAndTags) {
  for (const auto& c : PARSE_CASES) {
    SCOPED_TRACE(c.text);
    const Utils::Version v(c.text);
    EXPECT_EQ(v.getVersionInt(), c.parts);
    EXPECT_EQ(v.getPreRelease(), c.preRelease);
    EXPECT_EQ(v.getBuildTag(), c.buildTag);
    EXPECT_EQ(v.getVersionStringFull(), c.full);
  }
}

struct OrderCase {
  const char* lower;
  const char* higher;
};

const OrderCase ORDER_CASES[] = {
    {"1.9", "1.10"},
    {"1.2.3.4", "1.2.3.10"},
    {"1.0.0.0-beta", "1.0.0.0"},
    {"1.0.0.0-alpha", "1.0.0.0-beta"},
    {"1.0.0.0-rc+a", "1.0.0.0-rc+b"},
    {"0.0.0.0", "0.0.0.1"},
    {"1.0-rc", "1.0-rc1"},
    {"-1.0", "0.0"},
};

TEST(VersionTest, OrdersLowerBeforeHigher) {
  for (const auto& c : ORDER_CASES) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_TRUE(Utils::Version(c.lower) < Utils::Version(c.higher));
    EXPECT_FALSE(Utils::Version(c.higher) < Utils::Version(c.lower));
    EXPECT_FALSE(Utils::Version(c.lower) == Utils::Version(c.higher));
  }
}

TEST(VersionTest, EqualityIgnoresCoreTextAndTagCase) {
  // Each pair is tried both ways, because equal versions must not be less than each other in
  // either direction.
  const std::pair<const char*, const char*> equal[] = {{"1.0", "1.0.0.0"}, {"1.0-RC", "1.0-rc"}, {"2+B", "2.0+b"}};
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    EXPECT_TRUE(Utils::Version(a) == Utils::Version(b));
    EXPECT_FALSE(Utils::Version(a) < Utils::Version(b));
    EXPECT_FALSE(Utils::Version(b) < Utils::Version(a));
  }
}

}  // namespace
