/*
 * Encrypts text to Base64 AES-128-CBC cipher text and back through OpenSSL's EVP calls. Both
 * directions clear the thread's OpenSSL error queue, decode key and IV with keyAndIv, then run
 * init, update and final on one context that its unique_ptr frees on every return. The caller's
 * output is assigned only after the final step has succeeded, so a failure leaves its old value in
 * place.
 */
#include "aes_string.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "base64.h"

namespace Utils::Aes {

namespace {

constexpr int KEY_BYTES = 16;
constexpr int IV_BYTES = 16;
constexpr int BLOCK_BYTES = 16;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Either callback may be empty, and calling an empty std::function throws, so reports go through
// these two helpers.
void reportError(const Reporter& reporter, const std::string& text) {
  if (reporter.error) reporter.error(text);
}
void reportInfo(const Reporter& reporter, const std::string& text) {
  if (reporter.info) reporter.info(text);
}

// Decodes strict Base64; false (out empty) for anything else.
bool decode(const std::string& text, std::string& out) {
  out.clear();
  if (!isBase64(text)) return false;
  // Decode returns an error text; an empty one means success.
  return macaron::Base64::Decode(text, out).empty();
}

// Fills text with the Base64 form of fresh random bytes when it is empty.
bool makeRandomWhenEmpty(std::string& text, int bytes, const Reporter& reporter) {
  if (!text.empty()) return true;
  std::string raw(static_cast<std::size_t>(bytes), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1) {
    reportError(reporter, "Failed RAND_bytes");
    return false;
  }
  // 16 raw bytes become 24 characters, written into the caller's own string.
  text = macaron::Base64::Encode(raw);
  return true;
}

// Key bytes (at least 16, the first 16 are used) and IV bytes (exactly 16).
bool keyAndIv(const std::string& keyText, const std::string& ivText, std::string& key, std::string& iv) {
  // OpenSSL gets bare pointers and reads 16 bytes from each, so the lengths must be checked here.
  // A 37-byte key passes, a 17-byte IV does not.
  return decode(keyText, key) && key.size() >= static_cast<std::size_t>(KEY_BYTES) && decode(ivText, iv) &&
         iv.size() == static_cast<std::size_t>(IV_BYTES);
}

// The crypto library's error queue as one text ("" when it is empty),
// emptying the queue; nothing of it goes to the terminal.
std::string errorQueueText() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool isBase64(const std::string& text) {
  if (text.size() % 4 != 0) return false;
  std::size_t fill = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++fill;
      continue;
    }
    const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
    // In "Zg=a" fill is already 1 when "a" arrives, so it is refused here; "Z===" passes the loop
    // and fails the limit of two below.
    if (!inAlphabet || fill > 0) return false;  // "=" only at the end
  }
  return fill <= 2;
}

int encryptString(const std::string& input, std::string& keyText, std::string& ivText, std::string& output,
                  const Reporter& reporter) {
  ERR_clear_error();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    reportError(reporter, "Failed EncryptInit : 0");
    return STATUS_ENCRYPT_FAILED;
  }
  // Must come before keyAndIv, which would refuse an empty text.
  if (!makeRandomWhenEmpty(keyText, KEY_BYTES, reporter)) return STATUS_ENCRYPT_FAILED;
  if (!makeRandomWhenEmpty(ivText, IV_BYTES, reporter)) return STATUS_ENCRYPT_FAILED;

  std::string key, iv;
  if (!keyAndIv(keyText, ivText, key, iv)) {
    reportError(reporter, "Failed EncryptInit : invalid key or IV");
    return STATUS_ENCRYPT_FAILED;
  }
  int rc = EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv));
  if (rc != 1) {
    reportError(reporter, "Failed EncryptInit : " + std::to_string(rc));
    return STATUS_ENCRYPT_FAILED;
  }

  // Padding adds 1 to 16 bytes, so one extra block is always enough: 15 bytes give 16 in a buffer
  // of 31, and 16 bytes give 32 in a buffer of 32.
  std::string buffer(input.size() + BLOCK_BYTES, '\0');
  reportInfo(reporter, "Out Len : " + std::to_string(buffer.size()));
  int outLen = 0;
  rc = EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(buffer.data()), &outLen, bytes(input),
                         static_cast<int>(input.size()));
  if (rc != 1) {
    reportError(reporter, "Failed EncryptUpdate : " + std::to_string(rc));
    return STATUS_ENCRYPT_FAILED;
  }
  reportInfo(reporter, "Out Len : " + std::to_string(outLen));
  // The room left, for the report only: the final step takes no limit from finalLen and overwrites
  // it with the bytes it wrote.
  int finalLen = static_cast<int>(buffer.size()) - outLen;
  reportInfo(reporter, "Out Len 2: " + std::to_string(finalLen));
  rc = EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(buffer.data()) + outLen, &finalLen);
  if (rc != 1) {
    reportError(reporter, "Failed EncryptFinal_ex : " + std::to_string(rc));
    return STATUS_ENCRYPT_FAILED;
  }
  reportInfo(reporter, "Out Len 2: " + std::to_string(finalLen));
  buffer.resize(static_cast<std::size_t>(outLen + finalLen));

  output = macaron::Base64::Encode(buffer);
  // The cipher text of a secret file is itself kept out of the reports.
  reportInfo(reporter, "Encrypted Output: " + std::to_string(output.size()) + " characters");
  return 0;
}

int decryptString(const std::string& input, const std::string& keyText, const std::string& ivText,
                  std::string& output, const Reporter& reporter, bool reportErrorQueue) {
  // Errors left by earlier OpenSSL calls on this thread would otherwise appear in the queue text
  // reported below.
  ERR_clear_error();
  std::string key, iv, cipher;
  const bool usable = keyAndIv(keyText, ivText, key, iv);
  // The result can be ignored: undecodable input leaves cipher empty, and the final step fails
  // without a complete block, just as it does for empty input.
  decode(input, cipher);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int rc = 0;
  // rc stays 0 when the context is missing or the key or IV is unusable, so those cases share the
  // failure branch below.
  if (ctx && usable) rc = EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv));
  if (rc != 1) {
    reportError(reporter, "Failed DecryptInit : " + std::to_string(rc));
    return STATUS_DECRYPT_FAILED;
  }
  reportInfo(reporter, "Encrypted Input : " + std::to_string(input.size()) + " characters");

  std::string buffer(cipher.size() + BLOCK_BYTES, '\0');
  int outLen = 0;
  rc = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(buffer.data()), &outLen, bytes(cipher),
                         static_cast<int>(cipher.size()));
  if (rc != 1) {
    reportError(reporter, "Failed DecryptUpdate : " + std::to_string(rc));
    return STATUS_DECRYPT_FAILED;
  }
  // Update holds back the last block until its padding can be checked. For 17 plain bytes the
  // cipher has 32: update yields 16 and the final step 1.
  int finalLen = static_cast<int>(buffer.size()) - outLen;
  reportInfo(reporter, "Out Len 1 : " + std::to_string(outLen) + "; DecryptedRawOutputSize : " +
                           std::to_string(buffer.size()) + "; :Out Len 2 : " + std::to_string(finalLen));
  rc = EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(buffer.data()) + outLen, &finalLen);
  if (rc != 1) {
    reportError(reporter, "Failed DecryptFinal_ex : " + std::to_string(rc));
    if (reportErrorQueue) {
      const std::string queue = errorQueueText();
      if (!queue.empty()) reportError(reporter, "Crypto library errors: " + queue);
    }
    // Needed when the queue was not reported, so that this failure's entries don't linger for
    // later OpenSSL users on the thread.
    ERR_clear_error();
    return STATUS_DECRYPT_FAILED;
  }
  buffer.resize(static_cast<std::size_t>(outLen + finalLen));
  output = std::move(buffer);
  return 0;
}

}  // namespace Utils::Aes
