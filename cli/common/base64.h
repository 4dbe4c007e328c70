// macaron::Base64: standard Base64 (RFC 4648 alphabet, "=" fill) of byte
// strings.
#pragma once

#include <string>

namespace macaron {

class Base64 {
 public:
  static std::string Encode(const std::string data);
  // Returns the empty text on success, else an error text; out is left as it
  // was on error. Characters outside the alphabet decode to unspecified bytes.
  static std::string Decode(const std::string& input, std::string& out);
};

}  // namespace macaron
