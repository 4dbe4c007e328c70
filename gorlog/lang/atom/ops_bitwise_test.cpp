/*
 * Checks the `&`, `|` and `^` operators on Atoms by result kind and by exact slot bits. The kind
 * tests hand a separately written oracle to a shared pair-walking helper, while the value test
 * sends a table of rows through one operator switch and compares kind and bits. Two further tests
 * cover what a row cannot show: that Char16 behaves as Uint16 on both sides, and that evaluating
 * leaves the operands alone. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/atom/binary_dispatch.h"
#include "lang/atom/ops_test_support.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using namespace OpsTest;

// The result kind, written out from the rules: Empty unless both operands
// combine; otherwise the higher of the two in the order Int32 (every small
// kind) < Uint32 < Int64 < Uint64.
TypeCode bitwiseOracle(TypeCode left, TypeCode right) {
  // This has to come first: the tests below look for one matching side, so Uint64 with Float64
  // would otherwise be reported as Uint64 instead of Empty.
  if (!isInteger(left) || !isInteger(right)) return Lang::Empty;
  const auto either = [&](TypeCode k) { return left == k || right == k; };
  // The order of these tests is the ranking. Int64 with Uint64 stops here as Uint64, while Uint32
  // with Int64 passes on to the next line and gives Int64, because the wider kind wins over the
  // unsigned one.
  if (either(Lang::Uint64)) return Lang::Uint64;
  if (either(Lang::Int64)) return Lang::Int64;
  if (either(Lang::Uint32)) return Lang::Uint32;
  return Lang::Int32;
}

// 144 is 12 × 12: Bool, eight integer kinds and three character kinds, on either side. The count
// keeps the test from passing when fewer pairs combine than expected.
TEST(BitwiseTest, AndResultKindsForAllPairs) { EXPECT_EQ(expectResultKinds<Lang::BinaryAnd>(bitwiseOracle), 144); }
TEST(BitwiseTest, OrResultKindsForAllPairs) { EXPECT_EQ(expectResultKinds<Lang::BinaryOr>(bitwiseOracle), 144); }
TEST(BitwiseTest, XorResultKindsForAllPairs) { EXPECT_EQ(expectResultKinds<Lang::BinaryXor>(bitwiseOracle), 144); }

// One operator together with its operands and expected result; the operator is stored apart
// because the row layout has no place for it.
struct BitwiseCase {
  char op;  // '&', '|' or '^'
  ValueCase row;
};

Atom apply(char op, const Atom& a, const Atom& b) {
  switch (op) {
    case '&': return a & b;
    case '|': return a | b;
    // Xor is the default branch, so a mistyped operator in a row would run as xor instead of being
    // reported.
    default: return a ^ b;
  }
}

TEST(BitwiseTest, Values) {
  // The expected bits tell the two extensions apart. Int8 -1 & Uint32 2^31 gives 0x80000000
  // because -1 becomes 0xFFFFFFFF, and Uint32 2^31 | Int64 0 stays 0x80000000 because an unsigned
  // operand gains zeros, not copies of its top bit.
  const BitwiseCase cases[] = {
      // Two Bools give Int32, never Bool.
      {'&', {"Bool true & Bool true", Atom(true), Atom(true), Lang::Int32, bitsOf(1)}},
      {'^', {"Bool true ^ Bool true", Atom(true), Atom(true), Lang::Int32, bitsOf(0)}},
      {'|', {"Bool true | Int32 2", Atom(true), Atom(2), Lang::Int32, bitsOf(3)}},
      // Across signedness: each operand extended by its own sign.
      {'&', {"Int8 -1 & Uint32 2^31", i8(-1), Atom(0x80000000u), Lang::Uint32, 0x80000000u}},
      {'|', {"Int8 -1 | Uint64 0", i8(-1), Atom(0ull), Lang::Uint64, ~0ull}},
      {'&', {"Int32 -1 & Uint64 2^63", Atom(-1), Atom(1ull << 63), Lang::Uint64, 1ull << 63}},
      {'&', {"Uint32 max & Int64 -1", Atom(4294967295u), Atom(-1LL), Lang::Int64, 4294967295u}},
      {'|', {"Uint32 2^31 | Int64 0", Atom(0x80000000u), Atom(0LL), Lang::Int64, 0x80000000u}},
      {'|', {"Int32 min | Int64 0", Atom(INT32_MIN_VALUE), Atom(0LL), Lang::Int64,
             bitsOf(static_cast<long long>(INT32_MIN_VALUE))}},
      {'^', {"Int32 -1 ^ Uint32 0", Atom(-1), Atom(0u), Lang::Uint32, 4294967295u}},
      {'^', {"Int32 5 ^ Int64 -1", Atom(5), Atom(-1LL), Lang::Int64, bitsOf(-6LL)}},
      {'&', {"Int64 -1 & Uint64 5", Atom(-1LL), Atom(5ull), Lang::Uint64, 5}},
      {'^', {"Uint64 max ^ Int8 -1", Atom(~0ull), i8(-1), Lang::Uint64, 0}},
      // Narrow operands: combined in 32 bits, never narrowed back.
      {'&', {"Int16 -2 & Uint16 65535", i16(-2), u16(65535), Lang::Int32, bitsOf(65534)}},
      {'&', {"Uint16 65535 & Int16 -1", u16(65535), i16(-1), Lang::Int32, bitsOf(65535)}},
      {'&', {"Char8 0xFF & Int32 65535", Atom('\xFF'), Atom(65535), Lang::Int32, bitsOf(65535)}},
      {'|', {"Uint8 128 | Int8 0", u8(128), i8(0), Lang::Int32, bitsOf(128)}},
      {'|', {"Int8 -128 | Uint8 0", i8(-128), u8(0), Lang::Int32, bitsOf(-128)}},
      {'^', {"Int8 -16 ^ Uint8 255", i8(-16), u8(255), Lang::Int32, bitsOf(-241)}},
      {'^', {"Int8 -16 ^ Int8 -1", i8(-16), i8(-1), Lang::Int32, bitsOf(15)}},
      {'^', {"Uint8 240 ^ Uint8 255", u8(240), u8(255), Lang::Int32, bitsOf(15)}},
      {'|', {"Uint8 0xF0 | Uint8 0x0F", u8(0xF0), u8(0x0F), Lang::Int32, bitsOf(255)}},
      {'|', {"Char32 65 | Int32 32", Atom(L'A'), Atom(32), Lang::Int32, bitsOf(97)}},
      {'&', {"Char32 -1 & Uint32 7", Atom(wchar_t(-1)), Atom(7u), Lang::Uint32, 7}},
      {'^', {"Uint16 1 ^ Int64 -1", u16(1), Atom(-1LL), Lang::Int64, bitsOf(-2LL)}},
      // Floats, texts, Empty and BitBuffer never combine.
      {'&', {"Float32 1 & Int32 1", Atom(1.0f), Atom(1), Lang::Empty, 0}},
      {'|', {"Int32 1 | Float64 1", Atom(1), Atom(1.0), Lang::Empty, 0}},
      {'^', {"Int32 1 ^ String8 1", Atom(1), Atom("1"), Lang::Empty, 0}},
      {'&', {"Empty & Int32 1", Atom(), Atom(1), Lang::Empty, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.label);
    expectResult(apply(c.op, c.row.a, c.row.b), c.row.kind, c.row.bits);
  }
}

// Char16 and Uint16 share their cells, on either side.
TEST(BitwiseTest, Char16CombinesAsUint16) {
  const Atom others[] = {Atom(-1), i8(-2), Atom(0x12345678u), Atom(-1LL), Atom(~0ull), Atom(true)};
  // 0x7FFF and 0x8000 lie on either side of bit 15, so a Char16 wrongly extended as signed would
  // show: 0x8000 & Int32 -1 must be 32768, not -32768.
  for (const unsigned short value : {0, 1, 0x7FFF, 0x8000, 0xFFFF}) {
    for (const Atom& other : others) {
      for (const char op : {'&', '|', '^'}) {
        SCOPED_TRACE(testing::Message() << value << ' ' << op << ' ' << other.getTypeCode());
        // The Uint16 result serves as the expected value, so this test proves agreement between
        // the two kinds and leaves absolute values to the table above.
        const Atom left = apply(op, u16(value), other);
        expectResult(apply(op, char16(value), other), left.getTypeCode(),
                     left.slotAs<std::uint64_t>());
        const Atom right = apply(op, other, u16(value));
        expectResult(apply(op, other, char16(value)), right.getTypeCode(),
                     right.slotAs<std::uint64_t>());
      }
    }
  }
}

TEST(BitwiseTest, OperandsStayUnchanged) {
  const Atom a(static_cast<signed char>(-16));
  const Atom b(0x80000000u);
  (void)(a & b);
  (void)(a | b);
  (void)(a ^ b);
  // Int8 -16 occupies its slot as 0xF0. Had the 32-bit extension been written back into the
  // operand, the slot would read 0xFFFFFFF0.
  expectResult(a, Lang::Int8, 0xF0);
  expectResult(b, Lang::Uint32, 0x80000000u);
}

}  // namespace
