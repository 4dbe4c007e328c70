#include "regex/search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Text = Lang::Platform::BasicString<Lang::Platform::Utf8>;

struct SearchCase {
  const char* name;
  std::string text;
  const char* pattern;
  bool found;
  std::vector<std::pair<std::string, long long>> groups;
};

const SearchCase SEARCH_CASES[] = {
    {"groups", "abc=42", "([a-z]+)=([0-9]+)", true, {{"abc=42", 0}, {"abc", 0}, {"42", 4}}},
    {"group not taking part", "xa!", "(a)|(b)", true, {{"a", 1}, {"a", 1}, {"", 3}}},
    {"no match", "abc", "[0-9]", false, {}},
    {"stops at NUL", std::string("ab\0" "7", 4), "[0-9]", false, {}},
    {"byte offsets", "\xC3\xA9x", "x", true, {{"x", 2}}},
    {"unanchored", "logger.core.io", "core", true, {{"core", 7}}},
};

TEST(RegexSearchTest, Cases) {
  for (const SearchCase& c : SEARCH_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<Regex::MatchResult> matches(2);  // previous contents go
    EXPECT_EQ(Regex::search(Text(c.text), matches, std::regex(c.pattern)), c.found);
    ASSERT_EQ(matches.size(), c.groups.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      EXPECT_EQ(static_cast<const std::string&>(matches[i].text), c.groups[i].first);
      EXPECT_EQ(matches[i].position, c.groups[i].second);
    }
  }
}

}  // namespace
