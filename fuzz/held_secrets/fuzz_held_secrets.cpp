// The masking of held secrets by value. Any text: no crash and nothing read
// outside it, cut off or not. Built texts: the input chooses a secret, the
// encodings it is wrapped in (JSON at up to three depths, percent, form,
// character references, Base64), the text around it and a cut; the secret
// never survives whole, and a cut leaves no start of it of
// HELD_SECRET_MIN_BYTES or more at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "common/base64.h"
#include "common/held_secrets.h"
#include "common/json.h"

namespace {

// The secret's characters: upper-case letters and those every encoding
// changes (a whole UTF-8 character among them). The text around it holds no
// upper-case letter.
const char* const SECRET_CHARS[] = {"A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M", "N", "P",
                                    "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "\"", "\\", "/", "+",
                                    "&", "<", ">", "%", "=", " ", "\t", "\n", "\xC3\xA9"};

std::string percent(const std::string& text, bool lower, bool plus) {
  const char* hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string references(const std::string& text, bool numeric) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += numeric ? "&#38;" : "&amp;";
    else if (c == '<') out += numeric ? "&#x3C;" : "&lt;";
    else if (c == '"') out += numeric ? "&#34;" : "&quot;";
    else out += c;
  }
  return out;
}

std::string json(const std::string& text) {
  const std::string quoted = Json::write(Json::Value(text));
  return quoted.substr(1, quoted.size() - 2);
}

std::string encoded(const std::string& secret, unsigned how) {
  switch (how % 8) {
    case 0: return secret;
    case 1: return json(secret);
    case 2: return json(json(secret));
    case 3: return json(json(json(secret)));
    case 4: return percent(secret, how & 8, how & 16);
    case 5: return json(percent(secret, how & 8, how & 16));
    case 6: return references(secret, how & 8);
    default: return macaron::Base64::Encode(std::string((how >> 3) % 3, 'x') + secret);
  }
}

bool isSecretLetter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Utils::forgetHeldSecretsForTesting();
  Utils::holdSecret("held-secret-value");
  Utils::holdSecret("\"q\\&%+");
  (void)Utils::maskHeldSecrets(input);
  (void)Utils::maskHeldSecrets(input, true);
  if (Utils::heldSecretTailStart(input) > input.size()) std::abort();

  if (size < 5) return 0;
  const unsigned how = data[0];
  const unsigned cut = data[1] | (data[2] << 8);
  const unsigned where = data[3];
  std::string secret;
  for (std::size_t i = 4; i < size && secret.size() < 48; ++i)
    secret += SECRET_CHARS[data[i] % std::size(SECRET_CHARS)];
  // Base64 hides letters of the secret in other letters: a run of its
  // letters is no sign there; the whole encoded core is looked for instead.
  const bool base64 = how % 8 == 7;
  if (secret.size() < 16 || std::count_if(secret.begin(), secret.end(), isSecretLetter) < 2) return 0;
  Utils::forgetHeldSecretsForTesting();
  Utils::holdSecret(secret);

  const std::string around[] = {"x ", "{\"e\":\"", "<p>", "a=1&b="};
  std::string text = around[where % 4] + encoded(secret, how) + (where & 4 ? " tail" : "");
  const bool cutOff = where & 8;
  if (cutOff) text.resize(std::min<std::size_t>(text.size(), cut % (text.size() + 1)));
  const std::string shown = Utils::maskHeldSecrets(text, cutOff);

  if (base64) {
    const std::string whole = macaron::Base64::Encode(secret);
    if (!cutOff && shown.find(whole.substr(4, whole.size() - 8)) != std::string::npos) std::abort();
    return 0;
  }
  // No two letters of the secret in a row survive. A cut tail that holds
  // less than HELD_SECRET_MIN_BYTES of it may stay: those bytes, encoded
  // (at most 9 characters a byte, "\\\\u001F"), end the text.
  const std::size_t mayStay = cutOff ? 9 * Utils::HELD_SECRET_MIN_BYTES : 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    run = isSecretLetter(shown[i]) ? run + 1 : 0;
    if (run >= 2 && shown.size() - i > mayStay) std::abort();
  }
  return 0;
}
