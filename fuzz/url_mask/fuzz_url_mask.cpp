// The masking of passwords in logged text, over any text: masking twice
// changes nothing more, a masked value keeps every byte outside the
// password, and its password holds nothing but the mask. A URL as it is
// logged (any text a server may hand out as one) keeps no query, fragment
// or user information, and masking it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string value = Utils::maskUrlPassword(input);
  if (Utils::maskUrlPassword(value) != value) std::abort();
  const std::size_t at = input.rfind('@');
  if (value != input) {
    // Only the part between a ":" and the last "@" changed, into "****".
    if (at == std::string::npos || value.size() < 5) std::abort();
    const std::size_t tail = input.size() - at;
    if (value.compare(value.size() - tail, tail, input, at, tail) != 0) std::abort();
    if (value.compare(value.size() - tail - 4, 4, "****") != 0) std::abort();
    if (value.compare(0, value.size() - tail - 4, input, 0, value.size() - tail - 4) != 0) std::abort();
  }

  const std::string logged = Utils::maskUrl(input);
  if (logged.find_first_of("?#") != std::string::npos || logged.size() > input.size()) std::abort();
  if (Utils::maskUrl(logged) != logged) std::abort();
  // The server part: after "scheme://" (a scheme holds no "/"), up to the
  // path.
  const std::size_t scheme = logged.find("://");
  const std::size_t server =
      scheme == std::string::npos || logged.find('/') < scheme ? (logged.rfind("//", 0) == 0 ? 2 : 0) : scheme + 3;
  if (logged.substr(server, logged.find('/', server) - server).find('@') != std::string::npos) std::abort();
  return 0;
}
