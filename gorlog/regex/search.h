#pragma once
// Regular-expression search over UTF-8 text with the standard engine.
//
//   std::vector<Regex::MatchResult> groups;
//   if (Regex::search(text, groups, std::regex("([a-z]+)=([0-9]+)"))) ...

#include <regex>
#include <vector>

#include "lang/string.h"

namespace Regex {

// One group of a match.
struct MatchResult {
  // The group's text; empty when the group took no part in the match.
  Lang::Platform::BasicString<Lang::Platform::Utf8> text;
  // Byte offset of the group in the searched text; the text's length when
  // the group took no part.
  long long position = 0;
};

// Searches text (up to its first NUL) for the first match of expression.
// On a match fills matches with the whole match and every group, in order,
// and returns true; otherwise returns false with matches empty.
bool search(const Lang::Platform::BasicString<Lang::Platform::Utf8>& text,
            std::vector<MatchResult>& matches, const std::regex& expression);

}  // namespace Regex
