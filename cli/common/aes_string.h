// AES-128-CBC string encryption shared by the owners of encrypted files (the
// install lock, the token file, the chipset catalog). Texts go in and come out
// as Base64; key and IV are Base64 texts as well.
//
//   std::string key, iv, cipher;                  // empty: made at random
//   Utils::Aes::encryptString("plain", key, iv, cipher, reporter);  // 0
//   std::string plain;
//   Utils::Aes::decryptString(cipher, key, iv, plain, reporter);    // 0, "plain"
//
// Status texts go to the reporter; none of them carries the key, the IV, the
// plain text or the cipher text.
#pragma once

#include <functional>
#include <string>

namespace Utils::Aes {

constexpr int STATUS_DECRYPT_FAILED = 5;
constexpr int STATUS_ENCRYPT_FAILED = 6;

struct Reporter {
  std::function<void(const std::string&)> error;  // may be empty
  std::function<void(const std::string&)> info;   // may be empty
};

// Encrypts input with the first 16 bytes of the decoded key and the 16-byte
// decoded IV. An empty key or IV text is first replaced by a fresh random
// value in Base64 form (kept even when encryption then fails). Returns 0 and
// the Base64 cipher text in output, or 6 leaving output as it was (also for a
// key shorter than 16 bytes or an IV that is not 16 bytes).
int encryptString(const std::string& input, std::string& key, std::string& iv, std::string& output,
                  const Reporter& reporter);

// Decrypts the Base64 cipher text input. Returns 0 and the plain text in
// output, or 5 leaving output as it was (not Base64, wrong key or IV, damaged
// or empty cipher text). With reportErrorQueue a failed final step also
// reports the crypto library's error queue as one error text (never on the
// terminal).
int decryptString(const std::string& input, const std::string& key, const std::string& iv, std::string& output,
                  const Reporter& reporter, bool reportErrorQueue = false);

// True when text is strict Base64: a multiple of 4 characters of the standard
// alphabet with at most two "=" at the end.
bool isBase64(const std::string& text);

}  // namespace Utils::Aes
