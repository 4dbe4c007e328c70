// The masking of secret values in logged answers. Any text: no crash and
// nothing read outside it. Built answers: the input chooses a
// token, the shape of the answer that carries it (member name, value kind,
// nesting under "error", quoting inside the string of one or two error JSON
// texts, a cut anywhere), and no piece of the token survives the mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/json.h"
#include "common/utils.h"

namespace {

// The token's characters: upper-case letters and the characters a JSON
// string must escape or a form must encode. The answers around it hold no
// upper-case letter, so a run of them in the mask's output can only come
// from the token.
constexpr char TOKEN_CHARS[] = "ABCDEFGHJKLMNPQRSTUVWXYZ\"\\/+= \t\n";

bool isTokenLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The answer's text with the value at its place.
std::string answerWith(unsigned shape, const std::string& value) {
  const char* const names[] = {"access_token", "refresh_token", "id_token", "\\u0061ccess_tok\\u0065n",
                               "client_secret", "password"};
  const std::string name = names[shape % 6];
  switch ((shape / 6) % 4) {
    case 0:
      return "{\"token_type\":\"bearer\",\"" + name + "\":" + value + ",\"expires_in\":\"soon\"}";
    case 1:
      return "{\"error\":{\"" + name + "\" : " + value + "},\"error_description\":\"no\"}";
    case 2:
      return "{\n  \"" + name + "\":\n    " + value + "\n}";
    default:
      return "[{\"" + name + "\":" + value + "}]";
  }
}

// The token as a member value of one of the kinds an answer may use.
std::string valueOf(unsigned shape, const std::string& token) {
  const std::string quoted = Json::write(Json::Value(token));
  switch (shape % 4) {
    case 0:
      return quoted;
    case 1:
      return "[" + quoted + ",{\"x\":" + quoted + "}]";
    case 2:
      return "{\"inner\":" + quoted + "}";
    default:
      return "{\"list\":[\"]\"," + quoted + "]}";
  }
}

std::string formName(unsigned shape) {
  const char* const names[] = {"password", "client_secret", "refresh_token", "token"};
  return names[shape % 4];
}

std::string headerName(unsigned shape) {
  const char* const names[] = {"authorization", "access_token", "x-refresh-token"};
  return names[shape % 3];
}

// As a form encodes it: letters, digits and "-._~" as they are, every other
// byte as %xx with lower-case digits (no two token letters in a row).
std::string percentEncoded(const std::string& text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += HEX[byte >> 4];
      encoded += HEX[byte & 0xF];
    }
  }
  return encoded;
}

// A header value in plain text ends at a line break or a quote (where the
// string it is quoted in would end).
std::string headerValue(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '"') c = ' ';
  return text;
}

// The text quoted as errorDetails of an error JSON.
std::string quotedInError(const std::string& text) {
  std::string json;
  Utils::ErrorMessage::generateErrorJson("eight", "five", "cannot read the answer", "failed parsing : " + text, json);
  return json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  (void)Utils::maskSecretValues(input);

  if (size < 4) return 0;
  const unsigned shape = data[0];
  const unsigned kind = data[1];
  const unsigned cut = data[2] | (data[3] << 8);
  std::string token;
  for (std::size_t i = 4; i < size && token.size() < 64; ++i)
    token += TOKEN_CHARS[data[i] % (sizeof TOKEN_CHARS - 1)];

  // Forms and header lines of an echoed request: a token that can be sent
  // (percent-encoded in a form; in a header, see headerValue).
  std::string answer;
  switch ((shape / 24) % 3) {
    case 0:
      answer = answerWith(shape, valueOf(kind, token));
      break;
    case 1:
      answer = "grant_type=password&username=u&" + formName(shape) + "=" + percentEncoded(token) + "&scope=all";
      break;
    default:
      answer = "post /t http/1.1\r\n" + headerName(shape) + ": Bearer " + headerValue(token) + "\r\nhost: h\r\n";
      break;
  }
  // The connection may drop anywhere, before or after the answer is quoted.
  const bool cutFirst = (kind / 4) % 2 == 0;
  const std::size_t levels = (kind / 8) % 3;
  if (cutFirst) answer.resize(std::min<std::size_t>(answer.size(), cut % (answer.size() + 1)));
  for (std::size_t level = 0; level < levels; ++level) answer = quotedInError(answer);
  if (!cutFirst) answer.resize(std::min<std::size_t>(answer.size(), cut % (answer.size() + 1)));

  // No two letters of the token in a row survive.
  const std::string shown = Utils::maskSecretValues(answer);
  std::size_t run = 0;
  for (char c : shown) {
    run = isTokenLetter(c) ? run + 1 : 0;
    if (run >= 2) std::abort();
  }
  return 0;
}
