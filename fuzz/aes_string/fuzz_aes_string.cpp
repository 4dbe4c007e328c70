// The AES string decoder over any cipher text (Base64 or not), and the
// encrypt-decrypt round trip over any plain text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/aes_string.h"

namespace {

const std::string KEY = "MDEyMzQ1Njc4OWFiY2RlZg==";  // 16 bytes
const std::string IV = "ZmVkY2JhOTg3NjU0MzIxMA==";   // 16 bytes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string plain = "unchanged";
  const int status = Utils::Aes::decryptString(input, KEY, IV, plain, {}, /*reportErrorQueue=*/true);
  if (status != 0 && (status != Utils::Aes::STATUS_DECRYPT_FAILED || plain != "unchanged")) std::abort();

  std::string key = KEY, iv = IV, cipher;
  if (Utils::Aes::encryptString(input, key, iv, cipher, {}) != 0) std::abort();
  std::string back;
  if (Utils::Aes::decryptString(cipher, key, iv, back, {}) != 0 || back != input) std::abort();
  return 0;
}
