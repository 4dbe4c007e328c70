#pragma once
// Unicode character data of the foundation, generated at build time from
// the Unicode character database and limited to the code points that
// Unicode 6.0 assigns (later additions read as 0 / map to themselves).

#include <cstdint>

namespace Lang::Platform {

// Class bits of UCS_CTYPE_DATA.
constexpr std::uint32_t UCS_CONTROL = 0x1;
constexpr std::uint32_t UCS_PUNCTUATION = 0x2;
constexpr std::uint32_t UCS_SYMBOL = 0x4;
constexpr std::uint32_t UCS_DIGIT = 0x8;
constexpr std::uint32_t UCS_SPACE = 0x10;
constexpr std::uint32_t UCS_HEX_DIGIT = 0x20;
constexpr std::uint32_t UCS_MATH = 0x40;
constexpr std::uint32_t UCS_LETTER = 0x80;
constexpr std::uint32_t UCS_LOWER = 0x100;
constexpr std::uint32_t UCS_UPPER = 0x200;

// One class mask per code point U+0000..U+2FA1D.
constexpr unsigned UCS_CTYPE_SIZE = 195102;
extern const std::uint32_t UCS_CTYPE_DATA[UCS_CTYPE_SIZE];

// The opposite-case code point for U+0000..U+1044F (itself when caseless).
constexpr unsigned UCS_CASING_SIZE = 66640;
extern const std::uint32_t UCS_CASING_DATA[UCS_CASING_SIZE];

}  // namespace Lang::Platform
