#pragma once
// Reading one number from a text, in the three encodings.
//
//   const char* stop = text;
//   Text::ParsedNumber n = Text::stringToNumber(text, text + length, &stop);
//   if (n.type == Text::ParsedNumber::INT64 && stop == text + length) use(n.int64());
//
// Shapes, tried in this order: the whole text "true"/"false" in any letter
// case (1 / 0); a base-2 literal, its digits ending the text with 'b' or 'B'
// ("101b" => 5; "12b" reads the decimal 12 and stops at the 'b'); an
// integer with C prefixes ("0x1A" => 26, "010" => 8); a floating-point number
// ("1e5", "1.5", "08", "inf", "nan") when it reads further than the integer.
// What follows a number is read no further than the unit that ends it, so a
// short number in a long text is read as fast as alone.

#include <bit>
#include <cstdint>

namespace Text {

struct ParsedNumber {
  // Kinds, with the values of the typed value's kind codes.
  static constexpr std::int32_t EMPTY = -1;
  static constexpr std::int32_t INT64 = 4;
  static constexpr std::int32_t FLOAT64 = 12;

  std::int32_t type = EMPTY;
  // The 8-byte payload: a signed 64-bit integer for INT64, an IEEE-754 double
  // for FLOAT64, nothing for EMPTY.
  std::uint64_t value = 0;

  long long int64() const { return static_cast<long long>(value); }
  double float64() const { return std::bit_cast<double>(value); }

  static ParsedNumber fromInt64(long long v) { return {INT64, static_cast<std::uint64_t>(v)}; }
  static ParsedNumber fromFloat64(double v) { return {FLOAT64, std::bit_cast<std::uint64_t>(v)}; }
};

// stringToNumber()
// Reads the zero-terminated `text` (null reads as INT64 0). `end` is null or
// the position of the terminating zero unit. When a number is read and
// `endOut` is not null, *endOut receives the position just after the units
// consumed; for a null text or an EMPTY result it is left untouched.
// Never throws. Integers outside the 64-bit range saturate; overflowing
// floating-point values read as infinities.
ParsedNumber stringToNumber(const char* text, const char* end, const char** endOut);
ParsedNumber stringToNumber(const unsigned short* text, const unsigned short* end,
                            const unsigned short** endOut);
ParsedNumber stringToNumber(const wchar_t* text, const wchar_t* end, const wchar_t** endOut);

}  // namespace Text
