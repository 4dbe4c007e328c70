/*
 * Exercises encryptString, decryptString and isBase64 with a fixed key and IV from the deployment
 * settings. The tests mostly encrypt through the encrypt helper, then decrypt with the same or
 * altered inputs and compare status, output and the texts gathered by Recorded. Outputs are often
 * preset to a marker value, which shows whether a call replaced them or left them alone.
 */
#include "common/aes_string.h"

#include <gtest/gtest.h>

#include <vorpak/deployment_settings.h>

#include "common/base64.h"

namespace {

using namespace Utils::Aes;

// The tests need KEY to decode to at least 16 bytes and IV to exactly 16.
const std::string KEY = Settings::LOCK_AES_KEY;
const std::string IV = Settings::LOCK_AES_IV;

struct Recorded {
  std::vector<std::string> errors, infos;
  // The callbacks capture this, so the Recorded object must stay in place for as long as the
  // Reporter is used.
  Reporter reporter() {
    return {[this](const std::string& t) { errors.push_back(t); }, [this](const std::string& t) { infos.push_back(t); }};
  }
};

// Key and IV are taken by value because encryptString wants strings it may modify, which the
// constants are not.
std::string encrypt(const std::string& plain, std::string key = KEY, std::string iv = IV) {
  std::string out;
  Recorded r;
  EXPECT_EQ(encryptString(plain, key, iv, out, r.reporter()), 0);
  return out;
}

// The expected length follows from the padding: n bytes encrypt to (n / 16 + 1) * 16, and Base64
// turns each started group of 3 into 4 characters. So 15 bytes give 16, then 24; 16 bytes give 32,
// then 44.
struct SizeCase {
  const char* name;
  std::string plain;
  std::size_t base64Length;
};

TEST(AesStringTest, RoundTripsAndPadsToTheNextBlock) {
  const SizeCase cases[] = {
      {"empty gives one block", "", 24},
      {"15 bytes give one block", std::string(15, 'a'), 24},
      {"16 bytes gain a whole block", std::string(16, 'b'), 44},
      {"17 bytes give two blocks", std::string(17, 'c'), 44},
      {"line breaks and high bytes", "line1\nline2\r\n\xc3\xa9\xff\x00tail", 44},
      {"lock json", R"({"key":"K1","state":1})", 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cipher = encrypt(c.plain);
    EXPECT_EQ(cipher.size(), c.base64Length);
    EXPECT_TRUE(isBase64(cipher));
    std::string plain = "old";
    Recorded r;
    ASSERT_EQ(decryptString(cipher, KEY, IV, plain, r.reporter()), 0);
    EXPECT_EQ(plain, c.plain);
  }
}

TEST(AesStringTest, EmptyKeyAndIvAreMadeAtRandomAndReturned) {
  std::string key, iv, cipher;
  Recorded r;
  ASSERT_EQ(encryptString("secret text", key, iv, cipher, r.reporter()), 0);
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(iv.size(), 24u);
  // Guards against one random value being used for both.
  EXPECT_NE(key, iv);
  std::string plain;
  ASSERT_EQ(decryptString(cipher, key, iv, plain, r.reporter()), 0);
  EXPECT_EQ(plain, "secret text");
}

TEST(AesStringTest, DecryptionFailuresGiveFiveAndKeepTheOutput) {
  const std::string cipher = encrypt("some plain text that is longer than one block");
  std::string otherKey = macaron::Base64::Encode("0123456789abcdef");
  std::string damaged = cipher;
  // Swaps one character of the last Base64 group for another valid one, so the text still decodes
  // and the damage is found only by the padding check.
  damaged[damaged.size() - 4] = damaged[damaged.size() - 4] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string input, key, iv;
  } cases[] = {
      {"wrong key", cipher, otherKey, IV},
      {"damaged last block", damaged, KEY, IV},
      {"length not a multiple of 4", cipher.substr(1), KEY, IV},
      {"not base64", "not base64 text!", KEY, IV},
      {"empty input", "", KEY, IV},
      {"short key", cipher, macaron::Base64::Encode("short"), IV},
      {"short iv", cipher, KEY, macaron::Base64::Encode("short")},
      {"key not base64", cipher, "***", IV},
  };
  // Unusable keys and IVs stop before init, while undecodable or empty input gets as far as the
  // final step. "not base64 text!" has 16 characters, so its spaces and "!" refuse it, not its
  // length.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "unchanged";
    Recorded r;
    EXPECT_EQ(decryptString(c.input, c.key, c.iv, out, r.reporter()), STATUS_DECRYPT_FAILED);
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(r.errors.empty());
  }
}

TEST(AesStringTest, AnotherIvGarblesOnlyTheFirstBlock) {
  const std::string plain = "0123456789ABCDEF-second block of text";
  const std::string cipher = encrypt(plain);
  std::string out;
  Recorded r;
  // In CBC the IV is mixed into the first block only. The 37 plain bytes fill three blocks with
  // the padding in the third, so the final step still succeeds.
  ASSERT_EQ(decryptString(cipher, KEY, macaron::Base64::Encode("fedcba9876543210"), out, r.reporter()), 0);
  ASSERT_EQ(out.size(), plain.size());
  EXPECT_NE(out.substr(0, 16), plain.substr(0, 16));
  EXPECT_EQ(out.substr(16), plain.substr(16));
}

TEST(AesStringTest, EncryptionRefusesUnusableKeysAndKeepsTheOutput) {
  struct Case {
    const char* name;
    std::string key, iv;
  } cases[] = {
      {"short key", macaron::Base64::Encode("short"), IV},
      {"iv of 17 bytes", KEY, macaron::Base64::Encode("0123456789abcdefg")},
      {"key not base64", "key!", IV},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "unchanged";
    Recorded r;
    // The key and IV texts are not empty, so none is replaced by a random value and the bad one
    // reaches the length and Base64 checks.
    EXPECT_EQ(encryptString("x", c.key, c.iv, out, r.reporter()), STATUS_ENCRYPT_FAILED);
    EXPECT_EQ(out, "unchanged");
  }
  // A longer key is fine; only its first 16 bytes count.
  const std::string longKey = macaron::Base64::Encode("HOST:ABCDEF:GHIJKL:SERIAL:12345:LINUX");
  // Exactly the first 16 bytes of the longer key. With the same IV and plain text, CBC gives equal
  // cipher texts only if the rest of the long key is ignored.
  const std::string shortKey = macaron::Base64::Encode("HOST:ABCDEF:GHIJ");
  EXPECT_EQ(encrypt("token", longKey), encrypt("token", shortKey));
}

TEST(AesStringTest, ReportsNeverCarrySecrets) {
  const std::string plain = "PLAINSECRET-PLAINSECRET";
  std::string key = KEY, iv = IV, cipher;
  Recorded r;
  ASSERT_EQ(encryptString(plain, key, iv, cipher, r.reporter()), 0);
  std::string out;
  ASSERT_EQ(decryptString(cipher, key, iv, out, r.reporter()), 0);
  // The wrong key makes the final step fail, so error texts are searched along with the info
  // texts.
  ASSERT_EQ(decryptString(cipher, macaron::Base64::Encode("0123456789abcdef"), iv, out, r.reporter()), 5);
  ASSERT_FALSE(r.infos.empty());
  for (const auto* list : {&r.errors, &r.infos}) {
    for (const std::string& text : *list) {
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find("PLAINSECRET"), std::string::npos);
      // A 12-character prefix also catches a report that shows only the beginning of a value.
      EXPECT_EQ(text.find(cipher.substr(0, 12)), std::string::npos);
      EXPECT_EQ(text.find(KEY.substr(0, 12)), std::string::npos);
      EXPECT_EQ(text.find(IV.substr(0, 12)), std::string::npos);
    }
  }
}

TEST(AesStringTest, Base64Check) {
  for (const char* good : {"", "Zg==", "Zm8=", "Zm9v", "ab+/"}) EXPECT_TRUE(isBase64(good)) << good;
  // Wrong length, three "=", a letter after "=", a trailing line break, a space, and "-" from the
  // URL-safe alphabet, in that order.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v\n", "Zm 9", "Zm9-"}) EXPECT_FALSE(isBase64(bad)) << bad;
}

}  // namespace
