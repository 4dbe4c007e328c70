// The escaping of server text for the terminal, over any bytes: the result
// holds no control character (C0 but tab, DEL, C1) and no byte that is no
// UTF-8, escaping it again changes nothing, and a text without control
// characters comes out as it went in. The JSON form leaves nothing to escape
// either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string shown = Utils::printable(input);
  for (unsigned char c : shown)
    if ((c < 0x20 && c != '\t') || c == 0x7F) std::abort();
  if (Utils::printable(shown) != shown) std::abort();
  // Only tab may stay of what makes a text a control-character text.
  std::string withoutTabs;
  for (char c : shown)
    if (c != '\t') withoutTabs += c;
  if (Utils::hasControlCharacter(withoutTabs)) std::abort();
  if (!Utils::hasControlCharacter(input) && shown != input) std::abort();

  const std::string json = Utils::printable(input, Utils::EscapeForm::Json);
  if (Utils::hasControlCharacter(json)) std::abort();
  return 0;
}
