#include "regex/search.h"

#include <string>

namespace Regex {

bool search(const Lang::Platform::BasicString<Lang::Platform::Utf8>& text,
            std::vector<MatchResult>& matches, const std::regex& expression) {
  matches.clear();
  // The text ends at its first NUL.
  const char* begin = text.c_str();
  const char* end = begin + std::char_traits<char>::length(begin);
  std::cmatch found;
  if (!std::regex_search(begin, end, found, expression)) {
    return false;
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
  return true;
}

}  // namespace Regex
