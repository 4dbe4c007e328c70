// The token-file reader. The first byte chooses what the rest is: 0, the
// file as stored (any bytes); otherwise the decrypted content, which is
// encrypted with this machine's token key before it is stored, so the reader's
// walk over the JSON object is reached.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "common/aes_string.h"
#include "common/base64.h"
#include "common/machine_id.h"
#include "web/tamb_web_client.h"

namespace {

Tamb::cTambWebClient* g_client = nullptr;
std::string g_key;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char home[] = "/tmp/fuzz_token_file.XXXXXX";
  if (::mkdtemp(home) == nullptr) return 1;
  ::setenv("TARV_DATA_HOME", home, 1);
  g_client = Tamb::cTambWebClient::getInstance();
  if (g_client->initialize("VORPAKCLI", "1.0", "CLI", false) != 0) return 1;
  g_key = macaron::Base64::Encode(Utils::UniqueMachineID::get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || g_client == nullptr) return 0;
  std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] != 0) {
    std::string key = g_key, iv = Tamb::cTambWebClient::aesInitVector, cipher;
    if (Utils::Aes::encryptString(content, key, iv, cipher, {}) != 0) return 0;
    content = cipher + "\n";
  }
  const std::string folder = g_client->getTokenDir();
  const std::string path = folder + Tamb::cTambWebClient::encodedTokenName(Tamb::MAIN_TOKEN_FILE);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  std::string access, refresh, user;
  (void)g_client->readTokenFile(folder, access, refresh, user, Tamb::MAIN_TOKEN_FILE);
  ::unlink(path.c_str());
  return 0;
}
