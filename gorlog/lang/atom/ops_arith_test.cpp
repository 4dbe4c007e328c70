/*
 * Runs Atom's +, - and * and compares what comes back with kinds and values worked out apart from
 * the operator cells. Result kinds are checked for each pair of operand kinds against oracle
 * functions such as addKind, while tables of chosen operands pin the exact bits at wrap-around,
 * promotion and rounding limits. Concatenation results are compared as code points, whatever
 * encoding they are stored in. The last tests cover NaN, null texts and a conversion that throws.
 * Each test builds its own operands, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/atom/ops_test_support.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using namespace OpsTest;

// A double, so Atom(INF) is a Float64; the Float32 cases need the float infinity instead.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr long long INT64_MAX_VALUE = std::numeric_limits<long long>::max();
// Also serves as the expected bits of -1 taken as Uint64, as in Int32 -1 + Uint64 0.
constexpr unsigned long long UINT64_MAX_VALUE = std::numeric_limits<unsigned long long>::max();

// Add of a text: a text with a number keeps the text's kind, except that
// String16 gives String32; two texts give String8 when both are String8,
// String16 for String8 with String16, and String32 otherwise.
TypeCode concatenationKind(TypeCode l, TypeCode r) {
  if (isText(l) && isText(r)) {
    if (l == Lang::String8 && r == Lang::String8) return Lang::String8;
    if ((l == Lang::String8 && r == Lang::String16) || (l == Lang::String16 && r == Lang::String8)) {
      return Lang::String16;
    }
    return Lang::String32;
  }
  // Exactly one side is a text here, because addKind has already dealt with number pairs and
  // operands without a value. Int32 with String16 picks String16 and so expects String32.
  const TypeCode text = isText(l) ? l : r;
  return text == Lang::String8 ? Lang::String8 : Lang::String32;
}

TypeCode addKind(TypeCode l, TypeCode r) {
  // Has to come first: Empty with String8 would otherwise fall through to concatenationKind and
  // expect String8, while the Empty row and column yield Empty.
  if (withoutValue(l) || withoutValue(r)) return Lang::Empty;
  if (isNumber(l) && isNumber(r)) return arithmeticKind(l, r);
  return concatenationKind(l, r);
}

TEST(ArithmeticTest, ResultKindOfEveryPair) {
  {
    // The braces end each trace with its block, so a failure names only the operation being swept.
    SCOPED_TRACE("Add");
    expectResultKinds<Lang::Add>(addKind);
  }
  {
    SCOPED_TRACE("Subtract");
    // Unlike Add, a text on either side must give Empty here, even when the other side is a
    // number.
    expectResultKinds<Lang::Subtract>(numbersOnlyKind);
  }
  {
    SCOPED_TRACE("Multiply");
    expectResultKinds<Lang::Multiply>(numbersOnlyKind);
  }
}

// Both kinds share the value type unsigned short, so all three operations must treat a Char16
// operand as a Uint16 of the same value.
TEST(ArithmeticTest, Char16ActsAsUint16) {
  expectChar16ActsAsUint16<Lang::Add>();
  expectChar16ActsAsUint16<Lang::Subtract>();
  expectChar16ActsAsUint16<Lang::Multiply>();
}

TEST(ArithmeticTest, AddWrapsAndPromotes) {
  // Operands are converted to the common type before adding. Int32 -1 with Uint32 0 becomes
  // 4294967295, but Int64 -1 with Uint32 1 stays signed and gives 0, since Int64 holds every
  // Uint32. Char8 0xFF counts as -1, so adding 1 gives 0. In Float32, 16777216 + 1 lies halfway
  // between two representable values and rounds to the even one, 16777216; 2^53 + 1 loses its last
  // bit the same way on becoming a Float64.
  expectValues(
      {
          {"Bool true + Bool true", Atom(true), Atom(true), Lang::Int32, 2},
          {"Int8 127 + Int8 1 (32-bit, no 8-bit wrap)", Atom(static_cast<signed char>(127)),
           Atom(static_cast<signed char>(1)), Lang::Int32, 128},
          {"Int32 max + 1", Atom(2147483647), Atom(1), Lang::Int32, bitsOf(INT32_MIN_VALUE)},
          {"Int32 -1 + Uint32 0", Atom(-1), Atom(0u), Lang::Uint32, 4294967295u},
          {"Int64 -1 + Uint32 1", Atom(-1LL), Atom(1u), Lang::Int64, 0},
          {"Int32 -1 + Uint64 0", Atom(-1), Atom(0ull), Lang::Uint64, UINT64_MAX_VALUE},
          {"Int64 max + Int64 1", Atom(INT64_MAX_VALUE), Atom(1LL), Lang::Int64,
           bitsOf(INT64_MIN_VALUE)},
          {"Uint64 max + Uint8 1", Atom(UINT64_MAX_VALUE), Atom(static_cast<unsigned char>(1)),
           Lang::Uint64, 0},
          {"Uint32 max + Int32 1", Atom(4294967295u), Atom(1), Lang::Uint32, 0},
          {"Char8 0xFF + Int32 1", Atom('\xFF'), Atom(1), Lang::Int32, 0},
          {"Char32 65 + Int32 1", Atom(L'A'), Atom(1), Lang::Int32, 66},
          {"Char16 65535 + Uint16 1", char16(65535), Atom(static_cast<unsigned short>(1)),
           Lang::Int32, 65536},
          {"Float32 2^24 + Int32 1", Atom(16777216.0f), Atom(1), Lang::Float32,
           bitsOf(16777216.0f)},
          {"Int64 2^53+1 + Float64 0", Atom(9007199254740993LL), Atom(0.0), Lang::Float64,
           bitsOf(9007199254740992.0)},
          {"Uint64 max + Float32 0", Atom(UINT64_MAX_VALUE), Atom(0.0f), Lang::Float32,
           bitsOf(18446744073709551616.0f)},
          {"Int64 -1 + Float32 0", Atom(-1LL), Atom(0.0f), Lang::Float32, bitsOf(-1.0f)},
          {"Float32 0.1 + Float64 0", Atom(0.1f), Atom(0.0), Lang::Float64,
           bitsOf(static_cast<double>(0.1f))},
      },
      [](const Atom& a, const Atom& b) { return a + b; });
}

TEST(ArithmeticTest, SubtractWraps) {
  // Uint8 0 - 1 is -1 because both sides are promoted to Int32, whereas Uint32 0 - 1 wraps to
  // 4294967295. Int32 0 - min gives min again, as 2^31 has no Int32 form. The 3 - 5.0 case would
  // give 2 instead of -2 if the operands were swapped.
  expectValues(
      {
          {"Bool true - Bool true", Atom(true), Atom(true), Lang::Int32, 0},
          {"Int8 -128 - Int8 1", Atom(static_cast<signed char>(-128)),
           Atom(static_cast<signed char>(1)), Lang::Int32, bitsOf(-129)},
          {"Uint8 0 - Uint8 1", Atom(static_cast<unsigned char>(0)),
           Atom(static_cast<unsigned char>(1)), Lang::Int32, bitsOf(-1)},
          {"Uint32 0 - Uint32 1", Atom(0u), Atom(1u), Lang::Uint32, 4294967295u},
          {"Int32 min - Int32 1", Atom(INT32_MIN_VALUE), Atom(1), Lang::Int32,
           bitsOf(2147483647)},
          {"Int64 min - Int64 1", Atom(INT64_MIN_VALUE), Atom(1LL), Lang::Int64,
           bitsOf(INT64_MAX_VALUE)},
          {"Int32 0 - Int32 min", Atom(0), Atom(INT32_MIN_VALUE), Lang::Int32,
           bitsOf(INT32_MIN_VALUE)},
          {"Uint64 0 - Int8 1", Atom(0ull), Atom(static_cast<signed char>(1)), Lang::Uint64,
           UINT64_MAX_VALUE},
          {"Float64 1 - Float32 0.5", Atom(1.0), Atom(0.5f), Lang::Float64, bitsOf(0.5)},
          {"Int32 3 - Float64 5 (left minus right)", Atom(3), Atom(5.0), Lang::Float64,
           bitsOf(-2.0)},
      },
      [](const Atom& a, const Atom& b) { return a - b; });
}

TEST(ArithmeticTest, MultiplyKeepsTheLowHalf) {
  // 65535 * 65535 is 4294836225, which less 2^32 reads as -131071. The two Int64 cases with 2^32
  // sit on either side of the limit: times 2^31 - 1 the product is 2^63 - 2^32 and fits, times
  // 2^31 it is 2^63 and wraps to the minimum. Uint64 max acts as -1 modulo 2^64, so its square is
  // 1.
  expectValues(
      {
          {"Uint16 65535 * Uint16 65535", Atom(static_cast<unsigned short>(65535)),
           Atom(static_cast<unsigned short>(65535)), Lang::Int32, bitsOf(-131071)},
          {"Char16 65535 * Char16 65535", char16(65535), char16(65535), Lang::Int32,
           bitsOf(-131071)},
          {"Char16 65535 * Uint16 65535", char16(65535), Atom(static_cast<unsigned short>(65535)),
           Lang::Int32, bitsOf(-131071)},
          {"Int32 min * Int32 -1", Atom(INT32_MIN_VALUE), Atom(-1), Lang::Int32,
           bitsOf(INT32_MIN_VALUE)},
          {"Int64 min * Int64 -1", Atom(INT64_MIN_VALUE), Atom(-1LL), Lang::Int64,
           bitsOf(INT64_MIN_VALUE)},
          {"Int64 2^32 * Int32 2^31 - 1", Atom(4294967296LL), Atom(2147483647), Lang::Int64,
           bitsOf(9223372032559808512LL)},
          {"Int64 2^32 * Int64 2^31", Atom(4294967296LL), Atom(2147483648LL), Lang::Int64,
           bitsOf(INT64_MIN_VALUE)},
          {"Uint32 2^16 * Uint32 2^16", Atom(65536u), Atom(65536u), Lang::Uint32, 0},
          {"Int32 -1 * Uint32 2", Atom(-1), Atom(2u), Lang::Uint32, 4294967294u},
          {"Uint64 max * Uint64 max", Atom(UINT64_MAX_VALUE), Atom(UINT64_MAX_VALUE),
           Lang::Uint64, 1},
          {"Int8 -128 * Int8 -128", Atom(static_cast<signed char>(-128)),
           Atom(static_cast<signed char>(-128)), Lang::Int32, 16384},
          {"Float32 1 * Float64 0.5", Atom(1.0f), Atom(0.5), Lang::Float64, bitsOf(0.5)},
          {"Float32 3e38 * Int32 10 (overflow)", Atom(3e38f), Atom(10), Lang::Float32,
           bitsOf(std::numeric_limits<float>::infinity())},
      },
      [](const Atom& a, const Atom& b) { return a * b; });
}

// NaN results are tested with isnan rather than in the value tables, because a NaN has many bit
// patterns and compares unequal even to itself.
TEST(ArithmeticTest, FloatingSpecialsPropagate) {
  const Atom diff = Atom(INF) - Atom(INF);
  EXPECT_EQ(diff.getTypeCode(), Lang::Float64);
  EXPECT_TRUE(std::isnan(diff.asFloat64()));
  const Atom product = Atom(0.0f) * Atom(std::numeric_limits<float>::infinity());
  EXPECT_EQ(product.getTypeCode(), Lang::Float32);
  EXPECT_TRUE(std::isnan(product.asFloat32()));
  const Atom sum = Atom(std::nan("")) + Atom(1);
  EXPECT_TRUE(std::isnan(sum.asFloat64()));
}

// The expected text is wide so that one column serves results in UTF-8, UTF-16 and UTF-32 alike.
struct ConcatCase {
  const char* label;
  Atom a;
  Atom b;
  TypeCode kind;
  std::wstring text;  // the result's code points
};

TEST(ArithmeticTest, AddConcatenatesTexts) {
  // The cast selects the text constructor, giving an operand that has a text kind but a null
  // pointer; concatenation must treat it as an empty text.
  const Atom null8(static_cast<const char*>(nullptr));
  const Atom null32(static_cast<const wchar_t*>(nullptr));
  // Expected kinds are written out by hand here, not taken from concatenationKind. In the last
  // case the lone byte E9 is an incomplete UTF-8 sequence; moving it to UTF-16 writes it out as
  // the characters &#xE9;, and the empty right side leaves just that.
  const std::vector<ConcatCase> cases = {
      {"Int32 12 + String8 ab", Atom(12), Atom("ab"), Lang::String8, L"12ab"},
      {"String8 ab + Int32 12", Atom("ab"), Atom(12), Lang::String8, L"ab12"},
      {"String8 + String8", Atom("x"), Atom("\xC3\xA9"), Lang::String8, L"x\u00E9"},
      {"String16 + String16 gives String32", text16(u"ab"), text16(u"cd"), Lang::String32,
       L"abcd"},
      {"String16 pair joined in String32", text16(u"\U0001F600"), text16(u"x"), Lang::String32,
       L"\U0001F600x"},
      {"String8 + String16", Atom("a"), text16(u"b"), Lang::String16, L"ab"},
      {"String16 + String8", text16(u"a"), Atom("\xF0\x9F\x98\x80"), Lang::String16,
       L"a\U0001F600"},
      {"String8 + String32", Atom("a"), Atom(L"b"), Lang::String32, L"ab"},
      {"String32 + String16", Atom(L"a"), text16(u"b"), Lang::String32, L"ab"},
      {"String32 + String32", Atom(L"a"), Atom(L"\U0010FFFF"), Lang::String32, L"a\U0010FFFF"},
      {"null String8 + String8 x", null8, Atom("x"), Lang::String8, L"x"},
      {"Int32 7 + null String32", Atom(7), null32, Lang::String32, L"7"},
      {"Bool true + String16", Atom(true), text16(u"!"), Lang::String32, L"true!"},
      {"String16 + Int64", text16(u"n="), Atom(-5LL), Lang::String32, L"n=-5"},
      // A number takes the text form of the encoding it is taken in.
      {"Char8 A + String8", Atom('A'), Atom("x"), Lang::String8, L"Ax"},
      {"Char8 A + String16 (taken as UTF-16)", Atom('A'), text16(u"x"), Lang::String32, L"65x"},
      {"Char8 A + String32", Atom('A'), Atom(L"x"), Lang::String32, L"Ax"},
      {"Char16 65 + String8", char16(65), Atom("x"), Lang::String8, L"65x"},
      {"Float64 0.5 + empty String8", Atom(0.5), Atom(""), Lang::String8, L"0.5"},
      {"bad UTF-8 byte + String16", Atom("\xE9"), text16(u""), Lang::String16, L"&#xE9;"},
  };
  for (const ConcatCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Atom result = c.a + c.b;
    // Checked before the text, since asString32 below converts from any text encoding and would
    // hide a wrong kind. A mismatch ends the whole test, so later cases do not run.
    ASSERT_EQ(result.getTypeCode(), c.kind);
    // The temporary returned by asString32 lives until the end of the full expression, long enough
    // for the wstring to copy its characters.
    EXPECT_EQ(std::wstring(result.asString32().c_str()), c.text);
  }
  // The units as stored: UTF-16 keeps the pair, UTF-32 holds one unit.
  EXPECT_EQ(units16(Atom("a") + text16(u"\U0001F600")), u"a\U0001F600");
  // The empty right side adds nothing, so the size counts the left text alone; a surrogate pair
  // carried over unjoined would give 2.
  EXPECT_EQ(units32(text16(u"\U0001F600") + text16(u"")).size(), 1u);
}

TEST(ArithmeticTest, ConcatenationNeverGivesANullText) {
  const Atom null8(static_cast<const char*>(nullptr));
  const Atom both = null8 + null8;
  EXPECT_EQ(both.getTypeCode(), Lang::String8);
  // Fatal on failure, so the text is not read through a null pointer on the next line.
  ASSERT_NE(both.slotAs<const char*>(), nullptr);
  EXPECT_EQ(units8(both), "");
  // Two String16 operands give String32, which is why the slot is read as a wide pointer below.
  const Atom null16 = text16(u"") + Atom(static_cast<const unsigned short*>(nullptr));
  EXPECT_EQ(null16.getTypeCode(), Lang::String32);
  EXPECT_NE(null16.slotAs<const wchar_t*>(), nullptr);
}

TEST(ArithmeticTest, ConversionErrorPassesThroughAndOperandsStay) {
  // One past the last code point, 0x10FFFF. It can be stored as a Char32 number, and only turning
  // it into text fails.
  const Atom big(static_cast<wchar_t>(0x110000));
  const Atom text("x");
  // The String8 on the right makes Add take both sides in UTF-8, so the exception comes from
  // converting the left one and execute lets it through.
  EXPECT_THROW((void)(big + text), std::invalid_argument);
  EXPECT_EQ(units8(text), "x");
  // Reading the operand as a number needs no text conversion, so it still works after the throw.
  EXPECT_EQ(big.asInt32(), 0x110000);
  // Subtract and Multiply never read a text.
  EXPECT_EQ((Atom("5") - Atom(1)).getTypeCode(), Lang::Empty);
  // Digits in a text are not parsed: 2 * "3" is Empty, not 6.
  EXPECT_EQ((Atom(2) * Atom(L"3")).getTypeCode(), Lang::Empty);
}

}  // namespace
