/*
 * Checks the Equal and Less tables in two ways: by result kind over the pairs of kinds, and by
 * value on chosen pairs. The kind test hands a predictor function to expectResultKinds, while the
 * value tests feed rows to expectComparisons, which runs the Atom operators in both operand
 * orders. The rows concentrate on places where the common type or the chosen text encoding changes
 * the answer. The last two tests leave the row format to cover the UTF-32 exception and the state
 * of the operands after a comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "lang/atom/ops_test_support.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using namespace OpsTest;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TypeCode compareKind(TypeCode l, TypeCode r) {
  // One operand without a value is enough to make the whole result Empty, whatever the other one
  // holds.
  return withoutValue(l) || withoutValue(r) ? Lang::Empty : Lang::Bool;
}

// Equal also answers for Empty with Empty and Empty with Bool.
TypeCode equalKind(TypeCode l, TypeCode r) {
  // Three cells differ from Less: Empty with Empty, Empty with Bool and Bool with Empty. Empty
  // with Int32, for example, falls through to compareKind and stays Empty.
  if ((l == Lang::Empty && (r == Lang::Empty || r == Lang::Bool)) ||
      (r == Lang::Empty && l == Lang::Bool)) {
    return Lang::Bool;
  }
  return compareKind(l, r);
}

TEST(CompareTest, EveryPairGivesBoolOrEmpty) {
  // operator== stores the three Empty cells of the Equal table.
  EXPECT_TRUE(Atom() == Atom());
  {
    SCOPED_TRACE("Equal");
    // Has to follow the == above: until that operator has stored its three cells, they hold the
    // generic Empty operation and equalKind's Bool would not match.
    expectResultKinds<Lang::Equal>(equalKind);
  }
  {
    SCOPED_TRACE("Less");
    expectResultKinds<Lang::Less>(compareKind);
  }
}

// The three outcomes are listed separately because none follows from the others: for NaN, or for a
// pair without a result, equal, less and greater are all false.
struct CompareCase {
  const char* label;
  Atom a;
  Atom b;
  bool equal;
  bool less;     // a < b
  bool greater;  // b < a
};

// Swapping the operands reaches the mirrored cell as well, so an Int32 and String8 row also
// exercises String8 with Int32. Equality must agree in both orders, and a pair whose table result
// is Empty must read as false.
void expectComparisons(const std::vector<CompareCase>& cases) {
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.b < c.a, c.greater);
  }
}

TEST(CompareTest, NumbersAcrossSignednessAndWidth) {
  // The common type decides each row. Int32 -1 against Uint32 becomes 4294967295 and so lies above
  // 0, but against Int64 a Uint32 fits the signed type and -1 stays below 0. Int8 and Uint8 meet
  // in Int32, which keeps -1 and 255 apart. Char8 0xFF and Char32 all ones act as -1, whereas
  // Char16 65535 keeps its unsigned value.
  expectComparisons({
      {"Int32 -1 vs Uint32 max", Atom(-1), Atom(4294967295u), true, false, false},
      {"Int32 -1 vs Uint32 0 (as unsigned)", Atom(-1), Atom(0u), false, false, true},
      {"Int64 -1 vs Uint32 0 (signed 64)", Atom(-1LL), Atom(0u), false, true, false},
      {"Int32 -1 vs Uint64 max", Atom(-1), Atom(18446744073709551615ull), true, false, false},
      {"Uint32 max vs Int64 -1", Atom(4294967295u), Atom(-1LL), false, false, true},
      {"Int64 min vs Uint64 0", Atom(Lang::NULL_INT64), Atom(0ull), false, false, true},
      {"Int64 min vs Int32 0", Atom(Lang::NULL_INT64), Atom(0), false, true, false},
      {"Int8 -1 vs Uint8 255", Atom(static_cast<signed char>(-1)),
       Atom(static_cast<unsigned char>(255)), false, true, false},
      {"Char8 0xFF vs Uint8 0", Atom('\xFF'), Atom(static_cast<unsigned char>(0)), false, true,
       false},
      {"Char8 0xFF vs Int8 -1", Atom('\xFF'), Atom(static_cast<signed char>(-1)), true, false,
       false},
      {"Char32 all ones vs Int32 -1", Atom(static_cast<wchar_t>(-1)), Atom(-1), true, false,
       false},
      {"Char32 all ones vs Uint32 0", Atom(static_cast<wchar_t>(-1)), Atom(0u), false, false,
       true},
      {"Char16 65535 vs Int8 -1", char16(65535), Atom(static_cast<signed char>(-1)), false,
       false, true},
      {"Uint16 65535 vs Int16 -1", Atom(static_cast<unsigned short>(65535)),
       Atom(static_cast<short>(-1)), false, false, true},
      {"Bool true vs Int32 1", Atom(true), Atom(1), true, false, false},
      {"Bool true vs Int32 2", Atom(true), Atom(2), false, true, false},
      {"Bool false vs Int8 -1", Atom(false), Atom(static_cast<signed char>(-1)), false, false,
       true},
      {"Bool true vs Uint64 1", Atom(true), Atom(1ull), true, false, false},
  });
}

TEST(CompareTest, FloatingPoint) {
  // Integers are rounded to the floating type before comparing: 16777217 needs 25 bits, becomes
  // 16777216 in Float32 and then equals it. Float32 0.1 widens to about 0.1000000015, above
  // Float64 0.1. Float32 -1 against Uint32 0 stays negative, because the common type is floating
  // and no wrap takes place.
  expectComparisons({
      {"Int64 2^24+1 vs Float32 2^24 (single precision)", Atom(16777217LL), Atom(16777216.0f),
       true, false, false},
      {"Int64 2^53+1 vs Float64 2^53", Atom(9007199254740993LL), Atom(9007199254740992.0), true,
       false, false},
      {"Uint64 max vs Float64 2^64", Atom(18446744073709551615ull), Atom(18446744073709551616.0),
       true, false, false},
      {"Uint64 max vs Float32 2^64", Atom(18446744073709551615ull), Atom(18446744073709551616.0f),
       true, false, false},
      {"Float32 0.1 vs Float64 0.1", Atom(0.1f), Atom(0.1), false, false, true},
      {"Float64 NaN vs itself", Atom(NaN), Atom(NaN), false, false, false},
      {"Float64 NaN vs Int32 0", Atom(NaN), Atom(0), false, false, false},
      {"Float32 NaN vs Float32 1", Atom(std::nanf("")), Atom(1.0f), false, false, false},
      {"Float64 -0.0 vs +0.0", Atom(-0.0), Atom(0.0), true, false, false},
      {"Float64 -1.5 vs Int32 -1", Atom(-1.5), Atom(-1), false, true, false},
      {"Float32 -1 vs Uint32 0 (float, not unsigned)", Atom(-1.0f), Atom(0u), false, true,
       false},
  });
}

TEST(CompareTest, TextsCompareByCodeUnits) {
  // The cast selects the text constructor. Null has to count as empty on two routes: in place
  // against another String8, and through asString16 against a String16.
  const Atom nullText(static_cast<const char*>(nullptr));
  // Numbers turn into digits first, so 42 sorts below "5" because '4' is below '5'. For U+1F600
  // against U+FFFD the units decide: in UTF-16 0xD83D is below 0xFFFD, in UTF-8 0xF0 is above
  // 0xEF, and in UTF-32 0x1F600 is above 0xFFFD. Two String16 operands take the UTF-8 route, so
  // their order differs from that of String8 with String16.
  expectComparisons({
      {"Int32 42 vs String8 42", Atom(42), Atom("42"), true, false, false},
      {"Int32 42 vs String8 5 (by characters)", Atom(42), Atom("5"), false, true, false},
      {"String8 42 vs Int32 5", Atom("42"), Atom(5), false, true, false},
      {"abc vs abd", Atom("abc"), Atom("abd"), false, true, false},
      {"ab vs abc", Atom("ab"), Atom("abc"), false, true, false},
      {"empty vs empty", Atom(""), Atom(""), true, false, false},
      {"byte 0xC3 above z", Atom("\xC3\xA9"), Atom("z"), false, false, true},
      {"lone byte 0xC3 above z", Atom("\xC3"), Atom("z"), false, false, true},
      {"null String8 vs empty String8", nullText, Atom(""), true, false, false},
      {"null String8 vs empty String16", nullText, text16(u""), true, false, false},
      {"null String8 vs a", nullText, Atom("a"), false, true, false},
      {"Bool true vs String8 true", Atom(true), Atom("true"), true, false, false},
      {"Float64 0.5 vs String8 0.5", Atom(0.5), Atom("0.5"), true, false, false},
      // Char8 'A' is the text A in UTF-8 and UTF-32 but 65 in UTF-16.
      {"Char8 A vs String8 A", Atom('A'), Atom("A"), true, false, false},
      {"Char8 A vs String16 65", Atom('A'), text16(u"65"), true, false, false},
      {"Char8 A vs String32 A", Atom('A'), Atom(L"A"), true, false, false},
      {"String8 12 vs String16 12", Atom("12"), text16(u"12"), true, false, false},
      {"String16 12 vs String32 13", text16(u"12"), Atom(L"13"), false, true, false},
      // U+1F600 is a surrogate pair in UTF-16, below U+FFFD there; above it
      // as a code point (UTF-8 bytes and UTF-32 units).
      {"String8 U+1F600 vs String16 U+FFFD (UTF-16 units)", Atom("\xF0\x9F\x98\x80"),
       text16(u"\uFFFD"), false, true, false},
      {"String8 U+1F600 vs String32 U+FFFD (UTF-32 units)", Atom("\xF0\x9F\x98\x80"),
       Atom(L"\uFFFD"), false, false, true},
      {"String16 U+1F600 vs String16 U+FFFD (as UTF-8)", text16(u"\U0001F600"),
       text16(u"\uFFFD"), false, false, true},
      {"String32 U+1F600 vs String32 U+FFFD", Atom(L"\U0001F600"), Atom(L"\uFFFD"), false, false,
       true},
      {"String16 U+1F600 vs String32 U+FFFD", text16(u"\U0001F600"), Atom(L"\uFFFD"), false,
       false, true},
  });
}

TEST(CompareTest, EmptyAndBitBuffer) {
  Lang::Bit::Buffer buffer;
  buffer.pack(static_cast<unsigned char>(1), Lang::Bit::Buffer::END, 8, 0,
              Lang::Bit::Buffer::MAX_LENGTH);
  const Atom bits(buffer);
  // Empty equals Empty and Bool false but not Int32 0 or an empty text. A BitBuffer does not even
  // equal itself, since that pair has no comparison and its Empty result reads as false.
  expectComparisons({
      {"Empty vs Empty", Atom(), Atom(), true, false, false},
      {"Empty vs Bool false", Atom(), Atom(false), true, false, false},
      {"Empty vs Bool true", Atom(), Atom(true), false, false, false},
      {"Empty vs Int32 0", Atom(), Atom(0), false, false, false},
      {"Empty vs empty text", Atom(), Atom(""), false, false, false},
      {"BitBuffer vs itself", bits, bits, false, false, false},
      {"BitBuffer vs Empty", bits, Atom(), false, false, false},
  });
}

TEST(CompareTest, Utf32UnitAboveTheCodeSpaceThrowsOnlyAgainstUtf32) {
  // 0x110000 is the first value past U+10FFFF. The closing 0 is required, because the text is read
  // through a bare pointer up to its terminator.
  const wchar_t bad[] = {static_cast<wchar_t>(0x110000), 0};
  const Atom badText(static_cast<const wchar_t*>(bad));
  const Atom other(L"a");
  // compareTexts converts the right operand first and then the left, so the bad text is tried on
  // both sides to reach each conversion.
  for (const auto& [left, right] : {std::pair{&badText, &other}, std::pair{&other, &badText}}) {
    try {
      (void)(*left == *right);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "code point exceeds valid UTF-32 range");
    }
    // Less shares compareTexts with Equal and must therefore fail in the same way.
    EXPECT_THROW((void)(*left < *right), std::invalid_argument);
  }
  // Against another text kind the UTF-32 units are compared as they are.
  EXPECT_FALSE(badText == Atom("a"));
  // A String8 with a String32 compares in UTF-32 units without passing through utf8Of, so nothing
  // throws: 0x61 is below 0x110000, and 0x110000 in turn is above 0x10FFFF in the next check.
  EXPECT_TRUE(Atom("a") < badText);
  EXPECT_FALSE(badText < text16(u"\U0010FFFF"));
}

TEST(CompareTest, OperandsAreLeftUnchanged) {
  const Atom a("abc");
  const Atom b(L"abd");
  // Comparing String8 with String32 needs a converted copy of a. Keeping the pointer lets the test
  // tell a temporary copy from a text re-encoded or replaced inside the Atom.
  const char* before = a.slotAs<const char*>();
  EXPECT_TRUE(a < b);
  EXPECT_EQ(a.getTypeCode(), Lang::String8);
  EXPECT_EQ(a.slotAs<const char*>(), before);
  EXPECT_EQ(units8(a), "abc");
  EXPECT_EQ(units32(b), L"abd");
}

}  // namespace
