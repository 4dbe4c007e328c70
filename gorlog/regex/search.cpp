#include "regex/search.h"

#include <exception>
#include <string>

namespace Regex {

Expression::Expression(const Lang::Platform::BasicString<Lang::Platform::Utf8>& pattern)
    // no_mod_m: "^" and "$" hold only at the ends of the text, as in the
    // ECMAScript grammar.
    : m_compiled(pattern.c_str(), boost::regex::ECMAScript | boost::regex::no_mod_m) {}

Outcome search(const Lang::Platform::BasicString<Lang::Platform::Utf8>& text,
               std::vector<MatchResult>& matches, const Expression& expression) {
  matches.clear();
  // The text ends at its first NUL.
  const char* begin = text.c_str();
  const char* end = begin + std::char_traits<char>::length(begin);
  boost::cmatch found;
  try {
    if (!boost::regex_search(begin, end, found, expression.compiled(),
                             boost::match_not_dot_newline)) {
      return Outcome::NO_MATCH;
    }
  } catch (const std::exception&) {
    // Boost's limits on states tried and on memory.
    return Outcome::GAVE_UP;
  }
  std::vector<MatchResult> results;
  results.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    MatchResult result;
    if (found[i].matched) {
      result.text = found[i].str();
      result.position = found.position(i);
    } else {
      result.position = static_cast<long long>(end - begin);
    }
    results.push_back(std::move(result));
  }
  matches.swap(results);
  return Outcome::MATCH;
}

}  // namespace Regex
