/*
 * Checks the text that a BasicFieldFormat writes into a stream, for three unit types. The
 * table-driven print and integer tests fill a field's members from a row, let the field write into
 * a fresh stream and compare the result as UTF-8, so one expected text serves the three encodings.
 * Integer rows pass through writeKind, which picks the C++ type, and then writeAs, which picks the
 * writer and hands it the bit count from calcBits. Other tests look at calcBits alone, at stream
 * settings being saved and restored, and at copies owning their texts.
 */
#include "text/field_format.h"

#include <algorithm>
#include <ios>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lang/string_stream.h"
#include "text/unit_text_test_support.h"

namespace {

using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

using F = std::ios_base;

template <class Unit>
using EncodingOf = typename Lang::Platform::EncodingOf<Unit>::type;

using TextTest::toUtf8;
using TextTest::widen;

// The unit type selects the encoding through EncodingOf, and the encoding selects both field and
// stream, so the two in a test agree. Derived tests reach these names through TestFixture because
// the base class depends on the template parameter.
template <class Unit>
class FieldFormatTest : public ::testing::Test {
 protected:
  using Enc = EncodingOf<Unit>;
  using Field = Text::BasicFieldFormat<Enc>;
  using Stream = Lang::BasicOstringStream<Enc>;
};
using Units = ::testing::Types<char, unsigned short, wchar_t>;
TYPED_TEST_SUITE(FieldFormatTest, Units);

// ---- print() of a text ----

struct PadCase {
  // Minimum number of positions; a negative width, or one no larger than the text, adds nothing.
  int width;
  // One code point per padded position, however many units it takes in the encoding under test.
  char32_t fill;
  bool left;
  // Wins over left when both are set. An odd position goes after the text: width 5 around "ab"
  // leaves 3, split as 1 before and 2 after, giving "*ab**".
  bool center;
  const char* text;
  const char* expected;  // UTF-8
};

// The last two rows use fills that need several UTF-8 bytes. Width 4 around "ab" must give two
// whole U+00B7 characters, although these are four bytes in UTF-8.
const PadCase PAD_CASES[] = {
    {0, U'*', false, false, "ab", "ab"},
    {-3, U'*', false, false, "ab", "ab"},
    {2, U'*', false, false, "ab", "ab"},
    {1, U'*', false, true, "abc", "abc"},
    {5, U'*', false, false, "ab", "***ab"},
    {5, U'*', true, false, "ab", "ab***"},
    {5, U'*', true, true, "ab", "*ab**"},
    {6, U'*', false, true, "ab", "**ab**"},
    {4, U' ', false, false, "", "    "},
    {4, U'\u00B7', false, false, "ab", "\u00B7\u00B7ab"},
    {3, U'\U0001F600', true, false, "a", "a\U0001F600\U0001F600"},
};

TYPED_TEST(FieldFormatTest, PrintPadsTextWithWholeFillCharacters) {
  using Unit = TypeParam;
  for (const auto& c : PAD_CASES) {
    SCOPED_TRACE(std::string("text '") + c.text + "' width " + std::to_string(c.width));
    typename TestFixture::Field field;
    field.m_width = c.width;
    field.m_fill = static_cast<std::int32_t>(c.fill);
    field.m_center = c.center;
    field.m_flags = c.left ? static_cast<std::uint32_t>(F::left) : 0;
    typename TestFixture::Stream stream;
    // The widened copy has to be a named variable, since print() receives only a pointer into it.
    const auto text = widen<Unit>(c.text);
    field.print(stream, text.c_str());
    EXPECT_EQ(toUtf8<Unit>(stream.str()), c.expected);
  }
}

// The text's own length is counted in units, so the padding is 8 - 6 = 2 dashes. Counting
// characters would give three.
TEST(FieldFormatUtf8Test, WidthCountsBytes) {
  Text::FieldFormat8 field;
  field.m_width = 8;
  field.m_fill = '-';
  Lang::OstringStream8 stream;
  field.print(stream, "caf\xC3\xA9!");  // six bytes, five characters
  EXPECT_EQ(stream.str(), "--caf\xC3\xA9!");
}

// 0x110000 is one past the last code point, 0x10FFFF. The fill is checked only when padding is
// due: "abcd" already fills the width of 4, while "ab" needs two fills and throws.
TEST(FieldFormatUtf8Test, FillBeyondUnicodeThrowsOnlyWhenPadding) {
  Text::FieldFormat8 field;
  field.m_width = 4;
  field.m_fill = 0x110000;
  Lang::OstringStream8 stream;
  field.print(stream, "abcd");
  EXPECT_EQ(stream.str(), "abcd");
  try {
    field.print(stream, "ab");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "code point exceeds valid UTF-32 range");
  }
  // The stream still holds the first text alone, so the failing call threw before it wrote either
  // fill or text.
  EXPECT_EQ(stream.str(), "abcd");  // nothing written
}

// Padding "x" to width 3 takes two fills of two units each, plus the text, which makes 5 units.
// For U+1F600 the offset 0xF600 splits into 0x3D and 0x200, giving the pair 0xD83D, 0xDE00.
TEST(FieldFormatUtf16Test, FillOutsideTheBasicPlaneIsOneSurrogatePairPerPosition) {
  Text::FieldFormat16 field;
  field.m_width = 3;
  field.m_fill = 0x1F600;
  Lang::OstringStream16 stream;
  const unsigned short text[] = {'x', 0};
  field.print(stream, text);
  ASSERT_EQ(stream.str().size(), 5u);
  EXPECT_EQ(stream.str()[0], 0xD83D);
  EXPECT_EQ(stream.str()[1], 0xDE00);
  EXPECT_EQ(stream.str()[4], 'x');
}

// ---- manip() and unmanip() ----

TYPED_TEST(FieldFormatTest, ManipAppliesAndUnmanipRestores) {
  typename TestFixture::Field field;
  field.m_width = 7;
  // A negative precision is not passed on as it stands; the stream gets 6, the usual default, as
  // asserted after manip().
  field.m_precision = -1;
  field.m_fill = '#';
  field.m_flags = static_cast<std::uint32_t>(F::hex | F::showbase);
  typename TestFixture::Stream stream;
  // These values differ from the field's, so a setting that is not applied or not restored shows
  // up.
  stream.width(3);
  stream.precision(9);
  stream.fill(TypeParam('_'));
  stream.flags(F::dec | F::boolalpha);

  field.manip(stream);
  EXPECT_EQ(stream.width(), 7);
  EXPECT_EQ(stream.precision(), 6);
  EXPECT_EQ(stream.fill(), TypeParam('#'));
  // The flags are replaced, not merged: dec and boolalpha are gone until unmanip() brings them
  // back.
  EXPECT_EQ(stream.flags(), F::hex | F::showbase);
  field.unmanip(stream);
  EXPECT_EQ(stream.width(), 3);
  EXPECT_EQ(stream.precision(), 9);
  EXPECT_EQ(stream.fill(), TypeParam('_'));
  EXPECT_EQ(stream.flags(), F::dec | F::boolalpha);
}

// No fill is ever set on this stream, yet manip() must record a real space in m_savedFill. The old
// fill is kept in the field itself, so unmanip() has to be called on the same field object.
TYPED_TEST(FieldFormatTest, ManipSavesASpaceForANeverSetFill) {
  typename TestFixture::Field field;
  typename TestFixture::Stream stream;
  field.manip(stream);
  EXPECT_EQ(field.m_savedFill, 0x20u);
  field.unmanip(stream);
  EXPECT_EQ(stream.fill(), TypeParam(' '));
}

// ---- print() of single characters ----

TYPED_TEST(FieldFormatTest, PrintsCharacters) {
  using Unit = TypeParam;
  struct CharCase {
    int width;
    bool center;
    std::uint32_t flags;
    // Selects the argument L'A' instead of 'A'. A narrow character prints as itself, a wide one as
    // its number: 65, or 41 with hex.
    bool wide;
    const char* expected;
  };
  const CharCase cases[] = {
      {3, false, 0, false, "  A"},
      {3, true, 0, false, " A "},
      {3, false, static_cast<std::uint32_t>(F::left), false, "A  "},
      {0, false, 0, true, "65"},
      {0, false, static_cast<std::uint32_t>(F::hex), true, "41"},
      {0, false, static_cast<std::uint32_t>(F::hex | F::showbase), true, "0x41"},
      {0, false, static_cast<std::uint32_t>(F::hex | F::showbase | F::uppercase), true, "0X41"},
      {6, true, static_cast<std::uint32_t>(F::hex | F::showbase), true, " 0x41 "},
      {4, false, 0, true, "  65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    typename TestFixture::Field field;
    field.m_width = c.width;
    field.m_center = c.center;
    field.m_flags = c.flags;
    typename TestFixture::Stream stream;
    if (c.wide) {
      field.print(stream, L'A');
    } else {
      field.print(stream, 'A');
    }
    EXPECT_EQ(toUtf8<Unit>(stream.str()), c.expected);
    // Padding comes from the field's own width, and no width may stay behind on the stream to
    // affect the next output.
    EXPECT_EQ(stream.width(), 0);
  }
}

// ---- Integer writers ----

enum Writer { HEX, BIN, OCT, DEC };
// The C++ type the table value is cast to before it is written; it decides the sign and the number
// of bytes.
enum Kind { BOOL, I8, U8, I16, U16, I32, U32, I64, U64 };

struct IntegerCase {
  Writer writer;
  Kind kind;
  // Unsigned 64-bit patterns are given as negative numbers: -1 with U64 becomes
  // 18446744073709551615.
  long long value;
  std::uint32_t flags;
  // Keeps leading zeros up to the bit count; when false they are dropped, though a zero value
  // still prints one digit.
  bool allDigits;
  // Zero or more means the full width of the type. A negative value -n asks for at least n bits,
  // and more if the value needs them, so 0x1234 with -8 still prints "1234".
  int precision;
  int width;
  bool center;
  std::string expected;
};

// Converts the standard flag type to the 32-bit integer that m_flags holds, so that rows can
// combine flags with a plain |.
constexpr std::uint32_t flags(F::fmtflags f) { return static_cast<std::uint32_t>(f); }
const std::uint32_t HX = flags(F::hex);
const std::uint32_t OC = flags(F::oct);
const std::uint32_t SB = flags(F::showbase);
const std::uint32_t UC = flags(F::uppercase);
const std::uint32_t LF = flags(F::left);

// Some expected lengths follow from the bit count. Hex with all digits writes whole bytes, so 12
// bits for the value 5 give "0005". Octal with all digits matches bits / 3 + 1 digits: 8 bits give
// 3, 32 give 11, 64 give 22, and the 9 bits computed for an U8 of 255 give 4, hence "0377". The
// showbase mark is a leading "0x" or "0", but a trailing "b" or "B" in binary. OC in a binary row
// only changes how calcBits rounds.
const IntegerCase INTEGER_CASES[] = {
    // writeHex
    {HEX, I32, 255, HX, false, 6, 0, false, "ff"},
    {HEX, I32, 255, HX | UC | SB, false, 6, 0, false, "0xFF"},
    {HEX, I32, 255, HX, true, 0, 0, false, "000000ff"},
    {HEX, I32, 0, HX, false, 6, 0, false, "0"},
    {HEX, I32, -1, HX, false, 6, 0, false, "ffffffff"},
    {HEX, I16, 256, HX, false, 6, 0, false, "100"},
    {HEX, I32, 5, HX, true, -12, 0, false, "0005"},
    {HEX, I32, 0xAB, HX | UC, true, -8, 0, false, "AB"},
    {HEX, I32, 0x1234, HX | UC, true, -8, 0, false, "1234"},
    {HEX, U64, -1, HX, true, 6, 0, false, "ffffffffffffffff"},
    {HEX, U64, -1, HX | SB | UC, true, 6, 0, false, "0xFFFFFFFFFFFFFFFF"},
    {HEX, I32, 255, HX, false, 6, 6, false, "****ff"},
    {HEX, I32, 255, HX | LF, false, 6, 6, false, "ff****"},
    // writeBinary
    {BIN, I8, 5, 0, false, 6, 0, false, "101"},
    {BIN, I8, 5, 0, true, 6, 0, false, "00000101"},
    {BIN, I8, 5, SB, false, 6, 0, false, "101b"},
    {BIN, I8, 5, SB | UC, false, 6, 0, false, "101B"},
    {BIN, I8, 0, 0, false, 6, 0, false, "0"},
    {BIN, I8, -1, 0, false, 6, 0, false, "11111111"},
    {BIN, I32, 5, 0, true, -6, 0, false, "000101"},
    {BIN, U64, -1, 0, true, 6, 0, false, std::string(64, '1')},
    {BIN, I64, 1LL << 63, 0, false, 6, 0, false, "1" + std::string(63, '0')},
    // A base-8 bit count past the value's width (66 for 64 bits, 9 for 8,
    // 33 for 32): the extra bits are zeros.
    {BIN, U64, -1, OC, true, -1, 0, false, "00" + std::string(64, '1')},
    {BIN, U8, 255, OC, true, -1, 0, false, "011111111"},
    {BIN, U8, 255, OC, false, -1, 0, false, "11111111"},
    {BIN, I32, 0x7FFFFFFF, OC, true, -1, 0, false, "00" + std::string(31, '1')},
    // writeOctal
    {OCT, I32, 8, OC, false, 6, 0, false, "10"},
    {OCT, I32, 8, OC | SB, false, 6, 0, false, "010"},
    {OCT, I32, 0, OC | SB, false, 6, 0, false, "00"},
    {OCT, U8, 5, OC, true, 6, 0, false, "005"},
    {OCT, I32, 8, OC, true, 6, 0, false, "00000000010"},
    {OCT, U64, 8, OC, true, 6, 0, false, "0000000000000000000010"},
    {OCT, U64, -1, OC, true, 6, 0, false, "1777777777777777777777"},
    {OCT, I64, -1, OC, true, 6, 0, false, "1777777777777777777777"},
    {OCT, I16, -1, OC, false, 6, 0, false, "177777"},
    {OCT, I32, -1, OC, false, 6, 0, false, "37777777777"},
    {OCT, I32, -1, OC, true, 6, 0, false, "37777777777"},
    {OCT, I8, -1, OC, true, 6, 0, false, "377"},
    {OCT, BOOL, 1, OC | SB, true, 6, 0, false, "0001"},
    {OCT, I32, 5, OC, true, -3, 0, false, "05"},
    {OCT, U8, 255, OC, true, -1, 0, false, "0377"},
    {OCT, I32, 8, OC, false, 6, 6, false, "****10"},
    // writeDecimal
    {DEC, I32, -42, 0, false, 6, 5, false, "**-42"},
    {DEC, I32, -42, LF, false, 6, 5, false, "-42**"},
    {DEC, I32, -42, flags(F::internal), false, 6, 5, false, "-**42"},
    {DEC, I32, -42, 0, false, 6, 5, true, "*-42*"},
    {DEC, I32, 42, flags(F::showpos), false, 6, 0, false, "+42"},
    {DEC, U32, 42, flags(F::showpos), false, 6, 0, false, "42"},
    {DEC, U16, 65535, 0, false, 6, 0, false, "65535"},
    {DEC, I16, -32768, 0, false, 6, 0, false, "-32768"},
    {DEC, I64, -9223372036854775807LL - 1, 0, false, 6, 0, false, "-9223372036854775808"},
    {DEC, U64, -1, 0, false, 6, 0, false, "18446744073709551615"},
    {DEC, BOOL, 1, 0, false, 6, 0, false, "1"},
};

// Calls the writer for the value as the typed value's format functions do.
template <class Field, class Stream, class T>
void writeAs(const Field& field, Stream& stream, Writer writer, T value) {
  switch (writer) {
    case HEX:
      // Hex and binary read the raw bytes of the value in memory order. The pointer refers to this
      // function's own parameter, so it is valid only during the call.
      field.writeHex(stream, reinterpret_cast<const unsigned char*>(&value), field.calcBits(value),
                     sizeof(T));
      break;
    case BIN:
      field.writeBinary(stream, reinterpret_cast<const unsigned char*>(&value),
                        field.calcBits(value), sizeof(T));
      break;
    case OCT:
      field.writeOctal(stream, value, field.calcBits(value));
      break;
    case DEC:
      // One-byte integers are widened so that they reach writeDecimal as numbers rather than as
      // character types; bool keeps its own type.
      if constexpr (sizeof(T) == 1 && !std::is_same_v<T, bool>) {
        field.writeDecimal(stream, static_cast<long long>(value));
      } else {
        field.writeDecimal(stream, value);
      }
      break;
  }
}

template <class Field, class Stream>
void writeKind(const Field& field, Stream& stream, Writer writer, Kind kind, long long v) {
  // Turns the run-time kind into a compile-time type. The cast also cuts the value to size: -1 as
  // I16 is 0xFFFF, which is why its octal text is "177777".
  switch (kind) {
    case BOOL: return writeAs(field, stream, writer, v != 0);
    case I8: return writeAs(field, stream, writer, static_cast<signed char>(v));
    case U8: return writeAs(field, stream, writer, static_cast<unsigned char>(v));
    case I16: return writeAs(field, stream, writer, static_cast<short>(v));
    case U16: return writeAs(field, stream, writer, static_cast<unsigned short>(v));
    case I32: return writeAs(field, stream, writer, static_cast<int>(v));
    case U32: return writeAs(field, stream, writer, static_cast<unsigned int>(v));
    case I64: return writeAs(field, stream, writer, v);
    case U64: return writeAs(field, stream, writer, static_cast<unsigned long long>(v));
  }
}

TYPED_TEST(FieldFormatTest, IntegerWriters) {
  using Unit = TypeParam;
  for (std::size_t i = 0; i < std::size(INTEGER_CASES); ++i) {
    const auto& c = INTEGER_CASES[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.expected);
    typename TestFixture::Field field;
    field.m_flags = c.flags;
    field.m_allDigits = c.allDigits;
    field.m_precision = c.precision;
    field.m_width = c.width;
    field.m_center = c.center;
    // A fill that is neither a digit nor a space keeps padding apart from leading zeros.
    field.m_fill = '*';
    typename TestFixture::Stream stream;
    writeKind(field, stream, c.writer, c.kind, c.value);
    EXPECT_EQ(toUtf8<Unit>(stream.str()), c.expected);
  }
}

// The writers read only the value's own bytes: whatever follows it in
// memory, bits past its width are zeros.
TYPED_TEST(FieldFormatTest, WritersReadNothingPastTheValue) {
  using Unit = TypeParam;
  for (const std::size_t size : {1u, 2u, 4u, 8u}) {
    for (const unsigned char after : {0x00, 0xFF, 0x5A}) {
      SCOPED_TRACE("size " + std::to_string(size) + " then " + std::to_string(after));
      // Twice the largest value size, so bytes with a known content follow the value in each
      // round.
      unsigned char memory[16];
      std::fill(std::begin(memory), std::end(memory), after);
      std::fill(memory, memory + size, 0xFF);
      const std::string ones(8 * size, '1');
      typename TestFixture::Field field;
      // Without this the extra high zeros would be dropped, and the test could not see them.
      field.m_allDigits = true;

      typename TestFixture::Stream binary;
      // Asks for two bits more than the value has. For size 1 that is 10 bits, "0011111111"; a set
      // bit taken from the next byte would replace a zero.
      field.writeBinary(binary, memory, 8 * size + 2, size);
      EXPECT_EQ(toUtf8<Unit>(binary.str()), "00" + ones);

      typename TestFixture::Stream hex;
      field.m_flags = HX;
      // Asks for one extra byte, which shows as two more digits: size 4 gives "00ffffffff". At
      // size 8 the text stays at 16 digits.
      field.writeHex(hex, memory, 8 * size + 8, size);
      const std::string expectedHex =
          size == 8 ? std::string(16, 'f') : "00" + std::string(2 * size, 'f');
      EXPECT_EQ(toUtf8<Unit>(hex.str()), expectedHex);
    }
  }
}

TYPED_TEST(FieldFormatTest, CalcBits) {
  typename TestFixture::Field field;
  const struct {
    std::uint32_t flags;
    int precision;
    // The value 5 needs 3 bits; hex rounds that up to 4, octal keeps 3. Rounding may pass the
    // type's width, as 31 bits become 33 in octal, but a request of 32 or more for an int gives
    // exactly 32.
    unsigned long long expected;
  } forFive[] = {{HX, -1, 4}, {OC, -1, 3}, {0, -1, 3}, {HX, 0, 32}, {HX, -40, 32}, {OC, -32, 32},
                 {0, -31, 31}, {HX, -31, 32}, {OC, -31, 33}, {OC, 6, 32}};
  for (const auto& c : forFive) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.precision));
    field.m_flags = c.flags;
    field.m_precision = c.precision;
    EXPECT_EQ(field.calcBits(5), c.expected);
  }
  field.m_flags = HX;
  field.m_precision = -1;
  // The sign bits of a negative value count as used, so -5 needs the full width of its type.
  EXPECT_EQ(field.calcBits(-5), 32u);
  EXPECT_EQ(field.calcBits(static_cast<signed char>(-5)), 8u);
  EXPECT_EQ(field.calcBits(0x1234), 16u);
  EXPECT_EQ(field.calcBits(true), 4u);
  field.m_flags = OC;
  // Full unsigned values round up to the next multiple of three: 8 to 9, 16 to 18, 32 to 33 and 64
  // to 66.
  EXPECT_EQ(field.calcBits(static_cast<unsigned char>(255)), 9u);
  EXPECT_EQ(field.calcBits(static_cast<unsigned short>(65535)), 18u);
  EXPECT_EQ(field.calcBits(0xFFFFFFFFu), 33u);
  EXPECT_EQ(field.calcBits(~0ULL), 66u);
  EXPECT_EQ(field.calcBits(1ULL << 63), 66u);
  field.m_flags = 0;
  EXPECT_EQ(field.calcBits(1ULL << 63), 64u);
  EXPECT_EQ(field.calcBits(~0ULL), 64u);
  // The request for 63 bits is only a minimum; the value needs 64.
  field.m_precision = -63;
  EXPECT_EQ(field.calcBits(~0ULL), 64u);
}

TYPED_TEST(FieldFormatTest, CopiesOwnTheirTexts) {
  typename TestFixture::Field field;
  EXPECT_EQ(toUtf8<TypeParam>(field.m_infText), "inf");
  EXPECT_EQ(toUtf8<TypeParam>(field.m_nanText), "NaN");
  typename TestFixture::Field copy = field;
  // If the copy shared its buffer with the original, the original would now read "inf!".
  copy.m_infText.push_back(TypeParam('!'));
  EXPECT_EQ(toUtf8<TypeParam>(field.m_infText), "inf");
}

}  // namespace
