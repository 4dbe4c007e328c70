#include "base64.h"

#include <array>
#include <cstdint>

namespace macaron {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};  // anything outside the alphabet counts as 0
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto DECODE = makeDecodeTable();

}  // namespace

std::string Base64::Encode(const std::string data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                            (static_cast<unsigned char>(data[i + 1]) << 8) |
                            static_cast<unsigned char>(data[i + 2]);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest == 1) {
    const std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                            (static_cast<unsigned char>(data[i + 1]) << 8);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Base64::Decode(const std::string& input, std::string& out) {
  if (input.size() % 4 != 0) return "Input data size is not a multiple of 4";
  if (input.empty()) {
    out.clear();
    return "";
  }
  std::size_t length = input.size() / 4 * 3;
  if (input[input.size() - 1] == '=') --length;
  if (input[input.size() - 2] == '=') --length;

  std::string bytes;
  bytes.reserve(length);
  for (std::size_t i = 0; i < input.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(input[i + k]);
      v = (v << 6) | (c == '=' ? 0 : DECODE[c]);
    }
    for (int shift = 16; shift >= 0 && bytes.size() < length; shift -= 8) {
      bytes += static_cast<char>((v >> shift) & 0xFF);
    }
  }
  out = std::move(bytes);
  return "";
}

}  // namespace macaron
