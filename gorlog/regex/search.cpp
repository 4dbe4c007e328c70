#include "regex/search.h"

#include <string>

namespace Regex {

bool search(const Lang::Platform::BasicString<Lang::Platform::Utf8>& text,
            std::vector<MatchResult>& matches, const std::regex& expression) {
  matches.clear();
  const std::string copy(text.c_str());
  std::smatch found;
  if (!std::regex_search(copy, found, expression)) {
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
      result.position = static_cast<long long>(copy.size());
    }
    results.push_back(std::move(result));
  }
  matches.swap(results);
  return true;
}

}  // namespace Regex
