#pragma once
// Regular-expression search over UTF-8 text, with a matcher that keeps its
// backtracking state on the heap and gives up past fixed limits (states
// tried, memory) instead of recursing once per character: no pattern and
// no text length can exhaust the stack or run without end.
//
//   std::vector<Regex::MatchResult> groups;
//   const Regex::Expression pairs("([a-z]+)=([0-9]+)");
//   if (Regex::search(text, groups, pairs) == Regex::Outcome::MATCH) ...

#include <boost/regex.hpp>
#include <vector>

#include "lang/string.h"

namespace Regex {

// A compiled expression of the ECMAScript grammar, case-sensitive, "."
// matching any character but a line end. Searching does not change it, so
// several threads may search with one expression at once.
class Expression {
 public:
  // Throws std::runtime_error (boost::regex_error) when pattern (up to its
  // first NUL) does not compile.
  explicit Expression(const Lang::Platform::BasicString<Lang::Platform::Utf8>& pattern);
  const boost::regex& compiled() const noexcept { return m_compiled; }

 private:
  boost::regex m_compiled;
};

// One group of a match.
struct MatchResult {
  // The group's text; empty when the group took no part in the match.
  Lang::Platform::BasicString<Lang::Platform::Utf8> text;
  // Byte offset of the group in the searched text; the text's length when
  // the group took no part.
  long long position = 0;
};

enum class Outcome {
  MATCH,
  NO_MATCH,
  // The search gave up: the expression needs more states or memory on this
  // text than the matcher allows ((a*)*b on a long run of a, say).
  GAVE_UP,
};

// Searches text (up to its first NUL) for the first match of expression.
// On a match fills matches with the whole match and every group, in order;
// otherwise leaves matches empty.
Outcome search(const Lang::Platform::BasicString<Lang::Platform::Utf8>& text,
               std::vector<MatchResult>& matches, const Expression& expression);

}  // namespace Regex
