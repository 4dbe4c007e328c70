// Text forms of bit buffers: hexadecimal and binary, written and read.

#include <cmath>
#include <cstdint>
#include <string>

#include "lang/bit/bit_field.h"
#include "lang/bit/buffer.h"
#include "lang/encoding.h"
#include "text/string_to_number.h"

namespace Lang::Bit {
namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The low 8 bits of a number read from a token: integers as they are,
// floating-point values truncated toward zero (up to 2^64 through the
// unsigned range); NaN, infinities and values outside 64 bits give 0.
unsigned char lowByte(const Text::ParsedNumber& n) {
  if (n.type == Text::ParsedNumber::INT64) return static_cast<unsigned char>(n.value);
  if (n.type != Text::ParsedNumber::FLOAT64) return 0;
  const double v = std::trunc(n.float64());
  constexpr double TWO_63 = 9223372036854775808.0;
  if (v >= -TWO_63 && v < TWO_63) return static_cast<unsigned char>(static_cast<long long>(v));
  if (v >= TWO_63 && v < 2 * TWO_63)
    return static_cast<unsigned char>(static_cast<unsigned long long>(v));
  return 0;
}

// The code units "0x" and "b" in the unit type U.
template <class U>
constexpr U unit(char c) {
  return static_cast<U>(static_cast<unsigned char>(c));
}

// Reads the zero-terminated units [text, end) token by token.
template <class U>
Buffer readTokens(const U* text, const U* end) {
  Buffer out;
  if (text == nullptr || text == end) return out;

  const U SPACE = unit<U>(' ');
  const U* firstEnd = text;
  while (firstEnd != end && *firstEnd != SPACE) ++firstEnd;
  const bool binary = firstEnd - text == 8;

  // One byte per token; a text with more tokens than the largest buffer
  // holds whole bytes keeps the first ones.
  constexpr std::size_t MAX_TOKENS = Buffer::MAX_LENGTH / 8;
  std::size_t tokens = 1;
  for (const U* p = text; p != end && tokens < MAX_TOKENS; ++p) {
    if (*p == SPACE) ++tokens;
  }
  // Sized once; when that fails, each byte below grows the buffer itself.
  out.setLength(static_cast<unsigned int>(8 * tokens));

  std::basic_string<U> number;
  unsigned int position = 0;
  for (const U* token = text;;) {
    const U* tokenEnd = token;
    while (tokenEnd != end && *tokenEnd != SPACE) ++tokenEnd;

    number.clear();
    if (binary) {
      number.append(token, tokenEnd);
      number.push_back(unit<U>('b'));
    } else {
      number.push_back(unit<U>('0'));
      number.push_back(unit<U>('x'));
      number.append(token, tokenEnd);
    }
    const Text::ParsedNumber n =
        Text::stringToNumber(number.c_str(), number.c_str() + number.size(), nullptr);
    if (out.pack(lowByte(n), position, 8, 0, Buffer::MAX_LENGTH) != 8) break;
    position += 8;

    if (tokenEnd == end || position / 8 == MAX_TOKENS) break;
    token = tokenEnd + 1;
  }
  return out;
}

}  // namespace

Platform::BasicString<Platform::Utf8> Buffer::toString(Base base) const {
  const unsigned int len = getLength();
  Platform::BasicString<Platform::Utf8> text;
  text.reserve(2 * ((static_cast<std::size_t>(len) + 7) / 8));
  if (len == 0) return text;

  const unsigned char* bits = getReadBits();
  const unsigned int first = getOffset();

  if (base != Binary) {
    // Storage bits that can be shown from bit 0 on: the rest of the storage.
    const unsigned int stored = store().m_length;
    const unsigned int visible = stored > m_offset ? stored - m_offset : 0;
    for (unsigned int i = 0; i < len; i += 8) {
      if (i > 0) text.push_back(' ');
      unsigned char byte = 0;
      const unsigned int width = visible - i < 8 ? visible - i : 8;
      unpack8(byte, bits, first + i, width, 0);
      text.push_back(HEX_DIGITS[byte >> 4]);
      text.push_back(HEX_DIGITS[byte & 0xF]);
    }
    return text;
  }

  text.reserve(static_cast<std::size_t>(len) + len / 8);
  for (unsigned int i = 0; i < len; i += 8) {
    if (i > 0) text.push_back(' ');
    const unsigned int width = len - i < 8 ? len - i : 8;
    unsigned char byte = 0;
    unpack8(byte, bits, first + i, width, 0);
    for (unsigned int k = 0; k < width; ++k) text.push_back((byte >> k) & 1 ? '1' : '0');
  }
  return text;
}

BasicOstream<char>& Buffer::print(BasicOstream<char>& stream) const {
  const Base base = (stream.flags() & std::ios_base::hex) ? Hex : Binary;
  static_cast<std::ostream&>(stream) << static_cast<const std::string&>(toString(base));
  return stream;
}

Buffer Buffer::fromString(const char* text) {
  if (text == nullptr) return Buffer();
  return readTokens(text, text + std::char_traits<char>::length(text));
}

Buffer Buffer::fromString(const wchar_t* text) {
  if (text == nullptr) return Buffer();
  return readTokens(text, text + std::char_traits<wchar_t>::length(text));
}

Buffer Buffer::fromString(const unsigned short* text) {
  if (text == nullptr) return Buffer();
  const unsigned short* end = text;
  while (*end != 0) ++end;
  std::wstring wide;
  Platform::Transcoder<Platform::Utf16, Platform::Utf32>::transcode(text, end, wide);
  return readTokens(wide.c_str(), wide.c_str() + wide.size());
}

}  // namespace Lang::Bit
