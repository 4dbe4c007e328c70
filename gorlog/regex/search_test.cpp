/*
 * Runs Regex::search over a table of texts and patterns and compares the outcome, the group texts
 * and their byte offsets. Separate tests cover patterns that fail to compile and searches that
 * could backtrack without bound. Result vectors are handed in non-empty, so an empty one
 * afterwards proves that search cleared it.
 */
#include "regex/search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Text = Lang::Platform::BasicString<Lang::Platform::Utf8>;

// groups lists the whole match first and then each group with its byte offset; it stays empty when
// found is false.
struct SearchCase {
  const char* name;
  std::string text;
  const char* pattern;
  bool found;
  std::vector<std::pair<std::string, long long>> groups;
};

// In "xa!" group 2 takes no part, so it reports empty text at 3, the text's length. The NUL row
// splits its literal because "\07" would be read as one octal escape; its 4 bytes hold a digit
// that lies past the NUL and must not be found. The two-byte letter before "x" puts the match at
// offset 2, not 1.
const SearchCase SEARCH_CASES[] = {
    {"groups", "abc=42", "([a-z]+)=([0-9]+)", true, {{"abc=42", 0}, {"abc", 0}, {"42", 4}}},
    {"group not taking part", "xa!", "(a)|(b)", true, {{"a", 1}, {"a", 1}, {"", 3}}},
    {"no match", "abc", "[0-9]", false, {}},
    {"stops at NUL", std::string("ab\0" "7", 4), "[0-9]", false, {}},
    {"byte offsets", "\xC3\xA9x", "x", true, {{"x", 2}}},
    {"unanchored", "logger.core.io", "core", true, {{"core", 7}}},
    {"dot stops at a line end", "ab\ncd", "b.c", false, {}},
    {"anchors at the text's ends only", "ab\ncd", "b$", false, {}},
    {"long subject", std::string(100000, 'a'), "^.*$", true, {{std::string(100000, 'a'), 0}}},
};

// Texts and expressions on which a backtracking search that recurses per
// character overflows the stack, or runs for ever: each search ends,
// with a failure result where the matcher gives up.
TEST(RegexSearchTest, PathologicalSearchesEnd) {
  struct Case {
    const char* name;
    std::string text;
    const char* pattern;
  };
  // None of the texts holds the final letter its pattern asks for, so no case can match and the
  // matcher is driven through its alternatives.
  const Case cases[] = {
      {"nested stars", std::string(30, 'a'), "(a*)*b"},
      {"alternation with no end", std::string(100000, 'a'), "(a|b)*c"},
      {"back-reference", std::string(1000, 'a'), "(a+)+\\1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Regex::MatchResult> matches(1);
    const Regex::Outcome outcome =
        Regex::search(Text(c.text), matches, Regex::Expression(Text(c.pattern)));
    // Either NO_MATCH or GAVE_UP will do: which one comes back depends on Boost's limits.
    EXPECT_NE(outcome, Regex::Outcome::MATCH);
    EXPECT_TRUE(matches.empty());
  }
}

TEST(RegexSearchTest, BadPatternIsRefusedWhenCompiled) {
  // The constructor throws before any search starts, which is why Outcome has no value for a bad
  // pattern.
  EXPECT_THROW(Regex::Expression(Text("(")), std::runtime_error);
  EXPECT_THROW(Regex::Expression(Text("*")), std::runtime_error);
}

TEST(RegexSearchTest, Cases) {
  for (const SearchCase& c : SEARCH_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<Regex::MatchResult> matches(2);  // previous contents go
    const Regex::Outcome outcome =
        Regex::search(Text(c.text), matches, Regex::Expression(Text(c.pattern)));
    EXPECT_EQ(outcome, c.found ? Regex::Outcome::MATCH : Regex::Outcome::NO_MATCH);
    // Has to stop the test on a mismatch, since the loop below indexes c.groups by the size of
    // matches.
    ASSERT_EQ(matches.size(), c.groups.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      EXPECT_EQ(static_cast<const std::string&>(matches[i].text), c.groups[i].first);
      EXPECT_EQ(matches[i].position, c.groups[i].second);
    }
  }
}

}  // namespace
