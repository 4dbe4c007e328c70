/*
 * Checks conversion of Atoms between kinds: scalar to scalar, value to text, text to text and text
 * to number. Most of the work is done by tables whose rows pass through `cast` and are then
 * compared by kind and by raw slot bits or code units. Shorter tests cover results a table row
 * cannot express, such as exceptions, null payloads, getters and ownership of copied text. Each
 * test builds its own Atoms, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/atom/atom_test_support.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using AtomTest::bitsOf;
using AtomTest::char16;

constexpr double INF = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so rows that yield it are compared by slot bits and not as doubles.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One scalar conversion. The target doubles as the expected kind, so a conversion that should give
// Empty cannot be written as a row here.
struct ScalarCast {
  const char* label;
  Atom source;
  TypeCode target;
  std::uint64_t expected;  // the result's slot bits; its kind is the target
};

// Float sources pass through an intermediate before being cut to the target, and the rows pin down
// which one. 5e9 to Uint32 goes through 64 bits and keeps the low 32: 5000000000 - 4294967296 =
// 705032704. 5e9 to Int32 goes through 32 bits, does not fit and gives the minimum. 1e10 to Int8
// also fails at 32 bits, and the low byte of 0x80000000 is 0.
TEST(CastTest, ScalarEdges) {
  // Integer rows follow extend-then-cut: 200 is 0xC8, which read as a signed byte is -56, and
  // Char8 0xE9 is -23, whose low 16 bits are 65513. In the rounding rows, 2^53+1 lies halfway
  // between two doubles and goes to the even one, 2^53.
  const ScalarCast cases[] = {
      // Between integers: the low bits of the extended value.
      {"Int32 300 to Int8", Atom(300), Lang::Int8, bitsOf<signed char>(44)},
      {"Int32 200 to Int8", Atom(200), Lang::Int8, bitsOf<signed char>(-56)},
      {"Uint8 255 to Int8", Atom(static_cast<unsigned char>(255)), Lang::Int8,
       bitsOf<signed char>(-1)},
      {"Int8 -1 to Uint8", Atom(static_cast<signed char>(-1)), Lang::Uint8, 255},
      {"Int8 -1 to Uint64", Atom(static_cast<signed char>(-1)), Lang::Uint64,
       18446744073709551615ull},
      {"Int64 -1 to Uint64", Atom(-1LL), Lang::Uint64, 18446744073709551615ull},
      {"Uint32 max to Int32", Atom(4294967295u), Lang::Int32, bitsOf(-1)},
      {"Char8 0xE9 to Uint16", Atom('\xE9'), Lang::Uint16, 65513},
      {"Char8 0xE9 to Char32", Atom('\xE9'), Lang::Char32, bitsOf(L'\0' - 23)},
      {"Char8 0xE9 to Int32", Atom('\xE9'), Lang::Int32, bitsOf(-23)},
      {"Bool true to Int64", Atom(true), Lang::Int64, 1},
      // To Bool: nonzero; -0.0 is false, NaN true.
      {"Float64 -0.0 to Bool", Atom(-0.0), Lang::Bool, 0},
      {"Float64 NaN to Bool", Atom(NaN), Lang::Bool, 1},
      {"Float32 0.5 to Bool", Atom(0.5f), Lang::Bool, 1},
      {"Int64 2^32 to Bool", Atom(4294967296LL), Lang::Bool, 1},
      // Float to integer: truncation, then the intermediate's limits.
      {"Float64 2.9 to Int32", Atom(2.9), Lang::Int32, bitsOf(2)},
      {"Float64 -2.9 to Int32", Atom(-2.9), Lang::Int32, bitsOf(-2)},
      {"Float64 2^31 to Int32", Atom(2147483648.0), Lang::Int32, bitsOf(-2147483647 - 1)},
      {"Float64 2^31-0.5 to Int32", Atom(2147483647.5), Lang::Int32, bitsOf(2147483647)},
      {"Float64 -2^31-0.5 to Int32", Atom(-2147483648.5), Lang::Int32,
       bitsOf(-2147483647 - 1)},
      {"Float64 3e9 to Int32", Atom(3000000000.0), Lang::Int32, bitsOf(-2147483647 - 1)},
      {"Float64 3e9 to Uint32", Atom(3000000000.0), Lang::Uint32, 3000000000u},
      {"Float64 5e9 to Uint32", Atom(5000000000.0), Lang::Uint32, 705032704u},
      {"Float64 5e9 to Int32", Atom(5000000000.0), Lang::Int32, bitsOf(-2147483647 - 1)},
      {"Float32 -1 to Uint8", Atom(-1.0f), Lang::Uint8, 255},
      {"Float32 -1 to Uint32", Atom(-1.0f), Lang::Uint32, 4294967295u},
      {"Float32 70000 to Uint16", Atom(70000.0f), Lang::Uint16, 4464},
      {"Float64 1e10 to Int8", Atom(1e10), Lang::Int8, 0},
      {"Float64 NaN to Int64", Atom(NaN), Lang::Int64, bitsOf(Lang::NULL_INT64)},
      {"Float64 NaN to Int32", Atom(NaN), Lang::Int32, bitsOf(Lang::NULL_INT32)},
      {"Float64 +inf to Int32", Atom(INF), Lang::Int32, bitsOf(Lang::NULL_INT32)},
      {"Float64 -inf to Int64", Atom(-INF), Lang::Int64, bitsOf(Lang::NULL_INT64)},
      {"Float64 2^63 to Int64", Atom(9223372036854775808.0), Lang::Int64,
       bitsOf(Lang::NULL_INT64)},
      {"Float64 2^63 to Uint64", Atom(9223372036854775808.0), Lang::Uint64,
       9223372036854775808ull},
      {"Float64 2^64-2048 to Uint64", Atom(18446744073709549568.0), Lang::Uint64,
       18446744073709549568ull},
      {"Float64 2^64 to Uint64", Atom(18446744073709551616.0), Lang::Uint64, 0},
      {"Float64 +inf to Uint64", Atom(INF), Lang::Uint64, 0},
      {"Float64 -1 to Uint64", Atom(-1.0), Lang::Uint64, 18446744073709551615ull},
      {"Float64 -2^63 to Uint64", Atom(-9223372036854775808.0), Lang::Uint64,
       9223372036854775808ull},
      {"Float64 -1e300 to Uint64", Atom(-1e300), Lang::Uint64, 9223372036854775808ull},
      {"Float64 NaN to Uint64", Atom(NaN), Lang::Uint64, 9223372036854775808ull},
      {"Float64 -1 to Char16", Atom(-1.0), Lang::Char16, 65535},
      {"Float64 65.7 to Char8", Atom(65.7), Lang::Char8, 65},
      {"Float64 1e10 to Char32", Atom(1e10), Lang::Char32, bitsOf(Lang::NULL_INT32)},
      // Integer to float: one correct rounding, unsigned as unsigned.
      {"Uint64 max to Float64", Atom(18446744073709551615ull), Lang::Float64,
       bitsOf(18446744073709551616.0)},
      {"Uint64 max to Float32", Atom(18446744073709551615ull), Lang::Float32,
       bitsOf(18446744073709551616.0f)},
      {"Int64 2^53+1 to Float64", Atom(9007199254740993LL), Lang::Float64,
       bitsOf(9007199254740992.0)},
      {"Uint32 max to Float32", Atom(4294967295u), Lang::Float32, bitsOf(4294967296.0f)},
      // Between the floats.
      {"Float64 1e300 to Float32", Atom(1e300), Lang::Float32,
       bitsOf(std::numeric_limits<float>::infinity())},
      {"Float64 -1e300 to Float32", Atom(-1e300), Lang::Float32,
       bitsOf(-std::numeric_limits<float>::infinity())},
      {"Float64 FLT_MAX to Float32", Atom(static_cast<double>(std::numeric_limits<float>::max())),
       Lang::Float32, bitsOf(std::numeric_limits<float>::max())},
      {"Float64 0.1 to Float32", Atom(0.1), Lang::Float32, bitsOf(0.1f)},
      {"Float32 0.1 to Float64", Atom(0.1f), Lang::Float64, bitsOf(static_cast<double>(0.1f))},
      // Uint16 and Char16 share their cells; the result has the row's kind.
      {"Char16 65 to Uint16", char16(65), Lang::Uint16, 65},
      {"Uint16 65 to Char16", Atom(static_cast<unsigned short>(65)), Lang::Char16, 65},
      {"Int32 65 to Char16", Atom(65), Lang::Char16, 65},
      {"Int32 -1 to Char16", Atom(-1), Lang::Char16, 65535},
      {"Char16 0xFFFF to Int32", char16(0xFFFF), Lang::Int32, bitsOf(65535)},
      // Same kind: the value as it is.
      {"Int8 -128 to Int8", Atom(static_cast<signed char>(-128)), Lang::Int8,
       bitsOf<signed char>(-128)},
      {"Float64 NaN to Float64", Atom(NaN), Lang::Float64, bitsOf(NaN)},
  };
  for (const ScalarCast& c : cases) {
    SCOPED_TRACE(c.label);
    const Atom result = c.source.cast(c.target);
    // The kind needs its own check because slot bits do not carry it: 65 looks the same as Uint16
    // and as Char16.
    EXPECT_EQ(result.getTypeCode(), c.target);
    // The full 64-bit slot is compared, so leftover bits above a narrow result fail the row even
    // when the value itself is right.
    EXPECT_EQ(result.slotAs<std::uint64_t>(), c.expected);
  }
}

// Uint16 and Char16 are both stored as unsigned short and share one cell, which picks the result
// kind from the carrier. These checks cover that choice for integer, Char16 and text sources.
TEST(CastTest, Char16FromTheCellItself) {
  // The getters rely on the cast giving exactly the target kind.
  EXPECT_EQ(Atom(65).asChar16(), 65);
  // The number 65 alone cannot show whether the result came out as Uint16 or Char16, hence the
  // check on the kind.
  EXPECT_EQ(Atom(65).cast(Lang::Char16).getTypeCode(), Lang::Char16);
  EXPECT_EQ(char16(66).asUint16(), 66);
  // Same-kind casts normally copy the value, but the unsigned short cell is excluded from that
  // shortcut and builds its result from the carrier's kind.
  EXPECT_EQ(char16(66).cast(Lang::Char16).getTypeCode(), Lang::Char16);
  EXPECT_EQ(Atom("65").cast(Lang::Char16).getTypeCode(), Lang::Char16);
  EXPECT_EQ(Atom("65").asChar16(), 65);
  // "A" holds no number, so the unsigned 64-bit null, all ones, is cut to 16 bits and gives 65535.
  EXPECT_EQ(Atom("A").asChar16(), 65535);
}

// Turns a text of any of the three encodings into a list of its code units, so one expected type
// serves them all. Units are widened but not decoded: a surrogate pair stays two entries.
std::vector<std::uint32_t> unitsOf(const Atom& a) {
  std::vector<std::uint32_t> units;
  switch (a.getTypeCode()) {
    case Lang::String8:
      // The loop variable is unsigned so that a byte such as 0xE2 widens to 0xE2; as a signed char
      // it would become 0xFFFFFFE2 and match no expected list.
      for (unsigned char c : a.asString8()) units.push_back(c);
      break;
    case Lang::String16:
      for (unsigned short c : a.asString16()) units.push_back(c);
      break;
    case Lang::String32:
      for (wchar_t c : a.asString32()) units.push_back(static_cast<std::uint32_t>(c));
      break;
    default:
      // A non-text is recorded as a failure, since the empty list returned afterwards would
      // otherwise equal the expectation of a row that wants an empty text.
      ADD_FAILURE() << "not a text: kind " << a.getTypeCode();
  }
  return units;
}

// Builds expected units from a plain literal, leaving out the terminator. ASCII characters have
// the same unit value in UTF-8, UTF-16 and UTF-32, so "65" gives {0x36, 0x35} for each target. The
// pointer must not be null.
std::vector<std::uint32_t> ascii(const char* text) {
  std::vector<std::uint32_t> units;
  for (; *text != 0; ++text) units.push_back(static_cast<unsigned char>(*text));
  return units;
}

// The expected list is in units of the target encoding, so its length can differ from the
// source's: U+1F600 is one UTF-32 unit but two UTF-16 units.
struct TextCast {
  const char* label;
  Atom source;
  TypeCode target;
  std::vector<std::uint32_t> expected;
};

// Whether a character is written as itself or as its number depends on the pair. Char8 to String8
// or String32 and Char32 to String8 keep the character; the other character pairs write decimal
// digits. A zero character therefore ends the text at once in the first group, but becomes "0" in
// the second.
TEST(CastTest, ValuesToText) {
  const unsigned short ab16[] = {'a', 'b', 0};
  // This unit is not a code point, yet it converts to a character reference instead of throwing,
  // unlike 0x110000 in the exception test below.
  const wchar_t allOnes[] = {static_cast<wchar_t>(0xFFFFFFFF), 0};
  // Char8 0xE9 to String16 is sign-extended to 16 bits and then read as unsigned, which gives
  // 65513. Floats are printed with six significant digits and a three-digit exponent, so 1234567
  // becomes 1.23457e+006. In the byte sequence 41 E9 42, E9 starts a UTF-8 sequence that 42 cannot
  // continue, so that byte is written as a reference and the text goes on with B.
  const TextCast cases[] = {
      {"Bool true to String16", Atom(true), Lang::String16, ascii("true")},
      {"Bool false to String32", Atom(false), Lang::String32, ascii("false")},
      {"Int64 min to String8", Atom(Lang::NULL_INT64), Lang::String8,
       ascii("-9223372036854775808")},
      {"Uint64 max to String32", Atom(Lang::NULL_UINT64), Lang::String32,
       ascii("18446744073709551615")},
      {"Int8 -5 to String8 is a number", Atom(static_cast<signed char>(-5)), Lang::String8,
       ascii("-5")},
      {"Uint8 65 to String8 is a number", Atom(static_cast<unsigned char>(65)), Lang::String8,
       ascii("65")},
      {"Char8 A to String8", Atom('A'), Lang::String8, ascii("A")},
      {"Char8 A to String16 gives 65", Atom('A'), Lang::String16, ascii("65")},
      {"Char8 A to String32", Atom('A'), Lang::String32, ascii("A")},
      {"Char8 0xE9 to String16", Atom('\xE9'), Lang::String16, ascii("65513")},
      {"Char8 newline to String8 is one byte", Atom('\n'), Lang::String8, {0x0A}},
      {"Char8 0 to String8", Atom('\0'), Lang::String8, {}},
      {"Char8 0 to String16", Atom('\0'), Lang::String16, ascii("0")},
      {"Char8 0 to String32", Atom('\0'), Lang::String32, {}},
      {"Char16 65 to String8 is a number", char16(65), Lang::String8, ascii("65")},
      {"Char32 A to String8", Atom(L'A'), Lang::String8, ascii("A")},
      {"Char32 A to String16", Atom(L'A'), Lang::String16, ascii("65")},
      {"Char32 A to String32", Atom(L'A'), Lang::String32, ascii("65")},
      {"Char32 U+20AC to String8", Atom(static_cast<wchar_t>(0x20AC)), Lang::String8,
       {0xE2, 0x82, 0xAC}},
      {"Char32 U+20AC to String16", Atom(static_cast<wchar_t>(0x20AC)), Lang::String16,
       ascii("8364")},
      {"Char32 0 to String8", Atom(L'\0'), Lang::String8, {}},
      {"Char32 0 to String32", Atom(L'\0'), Lang::String32, ascii("0")},
      {"Float64 1.5 to String8", Atom(1.5), Lang::String8, ascii("1.5")},
      {"Float64 1e-5 to String16", Atom(1e-5), Lang::String16, ascii("1e-005")},
      {"Float32 0.1 to String32", Atom(0.1f), Lang::String32, ascii("0.1")},
      {"Float64 -inf to String8", Atom(-INF), Lang::String8, ascii("inf")},
      {"Float64 NaN to String8", Atom(NaN), Lang::String8, ascii("NaN")},
      {"Float64 1234567 to String8", Atom(1234567.0), Lang::String8, ascii("1.23457e+006")},
      // Between texts.
      {"String8 41 E9 42 to String32", Atom("A\xE9" "B"), Lang::String32, ascii("A&#xE9;B")},
      {"String8 41 E9 42 to String16", Atom("A\xE9" "B"), Lang::String16, ascii("A&#xE9;B")},
      {"String8 e-acute to String16", Atom("\xC3\xA9"), Lang::String16, {0xE9}},
      {"String16 ab to String8", Atom(static_cast<const unsigned short*>(ab16)), Lang::String8,
       ascii("ab")},
      {"String32 U+1F600 to String16", Atom(L"\U0001F600"), Lang::String16, {0xD83D, 0xDE00}},
      {"String32 U+1F600 to String8", Atom(L"\U0001F600"), Lang::String8,
       {0xF0, 0x9F, 0x98, 0x80}},
      {"String32 0xFFFFFFFF to String8", Atom(static_cast<const wchar_t*>(allOnes)), Lang::String8,
       ascii("&#xFFFFFFFF;")},
      {"String32 0xFFFFFFFF to String16", Atom(static_cast<const wchar_t*>(allOnes)), Lang::String16,
       ascii("&#xFFFFFFFF;")},
      {"null String8 to String16", Atom(static_cast<const char*>(nullptr)), Lang::String16, {}},
      {"null String16 to String32", Atom(static_cast<const unsigned short*>(nullptr)),
       Lang::String32, {}},
  };
  for (const TextCast& c : cases) {
    SCOPED_TRACE(c.label);
    const Atom result = c.source.cast(c.target);
    // A wrong kind ends the test here, because the helper below chooses how to read the payload by
    // kind. The rows after it are then not run.
    ASSERT_EQ(result.getTypeCode(), c.target);
    EXPECT_EQ(unitsOf(result), c.expected);
  }
}

TEST(CastTest, CodePointsBeyondUnicodeThrowTowardsUtf8) {
  // 0x110000 is the first value above U+10FFFF, so it sits exactly on the limit being tested.
  const Atom big(static_cast<wchar_t>(0x110000));
  // The exception is caught by hand because its message is checked too; EXPECT_THROW would check
  // just the type.
  try {
    (void)big.cast(Lang::String8);
    // Reached when the cast returns normally, which would otherwise let the test pass unnoticed.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "code point exceeds valid UTF-32 range");
  }
  // The same limit holds inside a text: the valid first unit does not save the conversion, and no
  // partial result is returned.
  const wchar_t text[] = {L'a', 0x110000, 0};
  EXPECT_THROW((void)Atom(static_cast<const wchar_t*>(text)).cast(Lang::String8),
               std::invalid_argument);
  // Other encodings write the number.
  EXPECT_EQ(big.cast(Lang::String16).asString8(), "1114112");
}

TEST(CastTest, TextsToNumbers) {
  // Unlike the scalar rows, target and resulting kind are separate fields, because a text without
  // a number gives Empty for some targets.
  struct Case {
    const char* text;
    TypeCode target;
    TypeCode kind;  // Empty when the result must be Empty
    std::uint64_t expected;
  };
  // Numbers are read at 64 bits and then cut. 3000000000 to Int32 keeps its low 32 bits,
  // 3000000000 - 4294967296 = -1294967296. "abc" to Int32 gives 0 because the signed 64-bit null
  // has nothing but its top bit set, while the unsigned null is all ones and leaves 65535 for
  // Uint16. 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 16777216.
  const Case cases[] = {
      {"true", Lang::Bool, Lang::Bool, 1},
      {"true", Lang::Int32, Lang::Int32, 1},
      {"0.5", Lang::Bool, Lang::Bool, 0},
      {"0.5", Lang::Float64, Lang::Float64, bitsOf(0.5)},
      {"2.9", Lang::Int32, Lang::Int32, 2},
      {"200", Lang::Int8, Lang::Int8, bitsOf<signed char>(-56)},
      {"-1", Lang::Uint8, Lang::Uint8, 255},
      {"-1", Lang::Uint64, Lang::Uint64, 18446744073709551615ull},
      {"3000000000", Lang::Int32, Lang::Int32, bitsOf(-1294967296)},
      {"3e9", Lang::Int32, Lang::Int32, bitsOf(-1294967296)},
      {"1e19", Lang::Uint64, Lang::Uint64, 10000000000000000000ull},
      {"65536", Lang::Uint16, Lang::Uint16, 0},
      {"0x10", Lang::Int16, Lang::Int16, 16},
      {"1e300", Lang::Float32, Lang::Float32, bitsOf(std::numeric_limits<float>::infinity())},
      {"16777217", Lang::Float32, Lang::Float32, bitsOf(16777216.0f)},
      // No number: Bool is Empty, the others their 64-bit null cut short.
      {"abc", Lang::Bool, Lang::Empty, 0},
      {"abc", Lang::Int8, Lang::Int8, 0},
      {"abc", Lang::Int32, Lang::Int32, 0},
      {"abc", Lang::Int64, Lang::Int64, bitsOf(Lang::NULL_INT64)},
      {"abc", Lang::Uint16, Lang::Uint16, 65535},
      {"abc", Lang::Uint32, Lang::Uint32, 4294967295u},
      {"abc", Lang::Float32, Lang::Float32, bitsOf(Lang::NULL_FLOAT32)},
      {"", Lang::Float64, Lang::Float64, bitsOf(Lang::NULL_FLOAT64)},
      // Characters take the first unit, undecoded.
      {"\xC3\xA9", Lang::Char8, Lang::Char8, 0xC3},
      {"", Lang::Char8, Lang::Char8, 0},
      // Char32 from a UTF-8 text is not converted.
      {"A", Lang::Char32, Lang::Empty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to kind " + std::to_string(c.target));
    // The same text in all three encodings reads the same.
    const Lang::Platform::BasicString<Lang::Platform::Utf16> text16(c.text);
    const Lang::Platform::BasicString<Lang::Platform::Utf32> text32(c.text);
    // Each Atom gets its own encoding from its pointer type, so one row exercises three different
    // cells of the table.
    const Atom sources[] = {Atom(c.text), Atom(text16.c_str()), Atom(text32.c_str())};
    for (const Atom& source : sources) {
      // Char8 takes a raw unit, which depends on the encoding: e-acute starts with 0xC3 in UTF-8
      // but is the single unit 0xE9 in UTF-16. Wider sources are checked after the loop.
      if (c.target == Lang::Char8 && source.getTypeCode() != Lang::String8) continue;
      // A UTF-32 source does convert to Char32, so the Empty expected by this row would be wrong
      // for it.
      if (c.target == Lang::Char32 && source.getTypeCode() == Lang::String32) continue;
      SCOPED_TRACE(source.getTypeCode());
      const Atom result = source.cast(c.target);
      EXPECT_EQ(result.getTypeCode(), c.kind);
      // For an Empty result the kind is the whole expectation; the slot bits are left unchecked.
      if (c.kind != Lang::Empty) {
        EXPECT_EQ(result.slotAs<std::uint64_t>(), c.expected);
      }
    }
  }
  // Char8 from wider texts: the first unit's low byte; Char32 from UTF-32.
  const unsigned short l141[] = {0x141, 0};
  // The low byte of 0x141 is 0x41, the letter A; the upper byte is dropped without an error.
  EXPECT_EQ(Atom(static_cast<const unsigned short*>(l141)).asChar8(), 'A');
  EXPECT_EQ(Atom(L"\x20AC").asChar32(), 0x20AC);
  EXPECT_EQ(Atom(L"").cast(Lang::Char32).slotAs<wchar_t>(), 0);
}

// A null text is different from a text without a number. The null check comes before parsing, so
// the result is an ordinary zero of the target kind and not a null value or Empty.
TEST(CastTest, NullTextsReadAsZero) {
  const Atom null8(static_cast<const char*>(nullptr));
  const Atom null16(static_cast<const unsigned short*>(nullptr));
  EXPECT_EQ(null8.cast(Lang::Int32).getTypeCode(), Lang::Int32);
  EXPECT_EQ(null8.asInt32(), 0);
  // The kind is checked because a text such as "abc" gives Empty for Bool, whereas a null text
  // must give a real false.
  EXPECT_EQ(null8.cast(Lang::Bool).getTypeCode(), Lang::Bool);
  EXPECT_FALSE(null16.asBool());
  EXPECT_EQ(null16.cast(Lang::Bool).getTypeCode(), Lang::Bool);
  // Zero here, where a text without a number would give negative infinity.
  EXPECT_EQ(null8.asFloat64(), 0.0);
  EXPECT_EQ(null8.asChar8(), 0);
  const Atom empty16 = null8.cast(Lang::String16);
  EXPECT_EQ(empty16.getTypeCode(), Lang::String16);
  // Between different encodings a null becomes an empty text with its own buffer, so the result's
  // pointer can be read, unlike that of the same-kind copy below.
  EXPECT_NE(empty16.slotAs<const unsigned short*>(), nullptr);
  // A same-kind copy keeps a null payload null.
  EXPECT_EQ(null8.cast(Lang::String8).slotAs<const char*>(), nullptr);
}

TEST(CastTest, TextVersusFloatTruncation) {
  // Text goes through the 64-bit reading; a Float64 through the 32-bit one.
  EXPECT_EQ(Atom("3000000000").asInt32(), -1294967296);
  // 3000000000 exceeds the signed 32-bit range of the intermediate, so the result is the minimum
  // value and not the wrapped low bits.
  EXPECT_EQ(Atom(3000000000.0).asInt32(), -2147483647 - 1);
  // The text's 0.5 is truncated to the integer 0 before the test for nonzero, giving false; a
  // Float64 is compared with zero directly, so 0.5 gives true.
  EXPECT_FALSE(Atom("0.5").asBool());
  EXPECT_TRUE(Atom(0.5).asBool());
}

TEST(CastTest, SameKindTextIsAnIndependentCopy) {
  const Atom source("abc");
  const Atom copy = source.cast(Lang::String8);
  // An assertion that stops the test is needed here: if both Atoms shared a buffer, the write
  // below would change the source as well.
  ASSERT_NE(copy.slotAs<const char*>(), source.slotAs<const char*>());
  // Writes through the copy's own pointer, replacing one unit in place so that length and
  // terminator stay as they were.
  copy.slotAs<char*>()[0] = 'x';
  EXPECT_EQ(source.asString8(), "abc");
  EXPECT_EQ(copy.asString8(), "xbc");
}

}  // namespace
