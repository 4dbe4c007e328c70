// The Base64 decoder over any text, and the encoder's round trip over any
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/aes_string.h"
#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string decoded = "unchanged";
  const std::string error = macaron::Base64::Decode(input, decoded);
  if (!error.empty() && decoded != "unchanged") std::abort();  // a failure leaves the output alone
  if (error.empty() && decoded.size() > input.size()) std::abort();

  const std::string encoded = macaron::Base64::Encode(input);
  if (!Utils::Aes::isBase64(encoded)) std::abort();
  std::string back;
  if (!macaron::Base64::Decode(encoded, back).empty() || back != input) std::abort();
  return 0;
}
