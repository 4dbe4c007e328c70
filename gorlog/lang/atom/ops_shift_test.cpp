/*
 * Checks the ShiftLeft and ShiftRight tables from two sides, the kind of each result and its exact
 * bits. The kind sweeps call the dispatch tables directly over one sample operand per table index
 * and compare with an oracle that works on kind codes instead of C++ types. The value tables go
 * through the Atom operators and compare the whole 64-bit slot, so stray bits above a 32-bit
 * result fail too. The remaining tests hold one side fixed to show that the count's kind has no
 * influence, that Char16 and Uint16 agree, and that the operands survive.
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
// shift; otherwise the left kind alone decides. Uint32, Int64 and Uint64
// keep their kind, every other (small) kind gives Int32.
TypeCode shiftOracle(TypeCode left, TypeCode right) {
  // This must come before the switch: a Float64 or text on the left would otherwise fall into the
  // default and be expected as Int32. Bool and the characters pass, since isInteger excludes only
  // Empty, BitBuffer, texts and floats.
  if (!isInteger(left) || !isInteger(right)) return Lang::Empty;
  switch (left) {
    case Lang::Uint32: return Lang::Uint32;
    case Lang::Int64: return Lang::Int64;
    case Lang::Uint64: return Lang::Uint64;
    // Reached by Bool, Int8, Int16, Int32, Uint8, Uint16 and the three character kinds.
    default: return Lang::Int32;
  }
}

// 144 is 12 x 12: Bool, eight integer kinds and three character kinds on either side, out of 19 x
// 19 pairs. The count comes from the oracle, so it guards against an oracle that says Empty too
// often; the tables themselves are compared pair by pair inside the sweep.
TEST(ShiftTest, ShiftLeftResultKindsForAllPairs) { EXPECT_EQ(expectResultKinds<Lang::ShiftLeft>(shiftOracle), 144); }
TEST(ShiftTest, ShiftRightResultKindsForAllPairs) {
  // The same oracle serves both directions, because the direction never affects the result kind.
  EXPECT_EQ(expectResultKinds<Lang::ShiftRight>(shiftOracle), 144);
}

TEST(ShiftTest, ShiftLeftValues) {
  // Some rows traced: Int64 1 << 100 counts 100 & 63 = 36, and Int32 3 << -30 counts -30 & 31 = 2,
  // giving 12. 'A' is 65, which counts as 1 under both masks. Uint32 0x80000001 << 1 is
  // 0x100000002 before wrapping; the expected slot is 2, so the carried-out bit must not appear in
  // the upper half.
  const ValueCase cases[] = {
      // Counts 0, width - 1, width and beyond: reduced modulo the width.
      {"Int32 1 << 0", Atom(1), Atom(0), Lang::Int32, bitsOf(1)},
      {"Int32 1 << 31", Atom(1), Atom(31), Lang::Int32, bitsOf(INT32_MIN_VALUE)},
      {"Int32 1 << 32", Atom(1), Atom(32), Lang::Int32, bitsOf(1)},
      {"Int32 1 << 33", Atom(1), Atom(33), Lang::Int32, bitsOf(2)},
      {"Int64 1 << 63", Atom(1LL), Atom(63), Lang::Int64, bitsOf(INT64_MIN_VALUE)},
      {"Int64 1 << 64", Atom(1LL), Atom(64), Lang::Int64, bitsOf(1LL)},
      {"Int64 1 << 100", Atom(1LL), Atom(100), Lang::Int64, bitsOf(1LL << 36)},
      {"Uint64 1 << 63", Atom(1ull), Atom(63), Lang::Uint64, 1ull << 63},
      {"Uint32 0x80000001 << 1", Atom(0x80000001u), Atom(1), Lang::Uint32, 2},
      {"Int64 -1 << Int64 -64", Atom(-1LL), Atom(-64LL), Lang::Int64, bitsOf(-1LL)},
      // Negative counts: the count's low bits in two's complement.
      {"Int32 1 << Int8 -1", Atom(1), i8(-1), Lang::Int32, bitsOf(INT32_MIN_VALUE)},
      {"Int32 3 << Char32 -30", Atom(3), Atom(wchar_t(-30)), Lang::Int32, bitsOf(12)},
      {"Int32 5 << Int32 -32", Atom(5), Atom(-32), Lang::Int32, bitsOf(5)},
      {"Uint64 1 << Int32 -1", Atom(1ull), Atom(-1), Lang::Uint64, 1ull << 63},
      // Wide counts contribute their low bits only.
      {"Int32 1 << Int64 2^32+1", Atom(1), Atom(4294967297LL), Lang::Int32, bitsOf(2)},
      {"Int32 1 << Uint64 33", Atom(1), Atom(33ull), Lang::Int32, bitsOf(2)},
      {"Int32 1 << Char8 'A'", Atom(1), Atom('A'), Lang::Int32, bitsOf(2)},
      {"Int64 1 << Char8 'A'", Atom(1LL), Atom('A'), Lang::Int64, bitsOf(2LL)},
      {"Bool true << Bool true", Atom(true), Atom(true), Lang::Int32, bitsOf(2)},
      // The result keeps the left operand's kind.
      {"Uint32 1 << Int64 32", Atom(1u), Atom(32LL), Lang::Uint32, 1},
      {"Uint32 1 << Uint64 31", Atom(1u), Atom(31ull), Lang::Uint32, 0x80000000u},
      // Narrow kinds shift in 32 bits, counts modulo 32.
      {"Uint8 1 << 8", u8(1), Atom(8), Lang::Int32, bitsOf(256)},
      {"Uint8 1 << 32", u8(1), Atom(32), Lang::Int32, bitsOf(1)},
      {"Int8 1 << Uint8 40", i8(1), u8(40), Lang::Int32, bitsOf(256)},
      {"Uint8 200 << 1", u8(200), Atom(1), Lang::Int32, bitsOf(400)},
      {"Uint8 255 << 24", u8(255), Atom(24), Lang::Int32, bitsOf(-16777216)},
      {"Uint16 65535 << 16", u16(65535), Atom(16), Lang::Int32, bitsOf(-65536)},
      {"Int16 -1 << 4", i16(-1), Atom(4), Lang::Int32, bitsOf(-16)},
      {"Bool true << 31", Atom(true), Atom(31), Lang::Int32, bitsOf(INT32_MIN_VALUE)},
      {"Char32 65 << 1", Atom(L'A'), Atom(1), Lang::Int32, bitsOf(130)},
      {"Char8 0xE9 << 4", Atom('\xE9'), Atom(4), Lang::Int32, bitsOf(-23 * 16)},
      // Floats, texts, Empty and BitBuffer never shift.
      {"Float64 8 << 1", Atom(8.0), Atom(1), Lang::Empty, 0},
      {"Int32 1 << String8 2", Atom(1), Atom("2"), Lang::Empty, 0},
      {"Int32 1 << Empty", Atom(1), Atom(), Lang::Empty, 0},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; the expectations don't abort, so later rows still run.
    SCOPED_TRACE(c.label);
    expectResult(c.a << c.b, c.kind, c.bits);
  }
}

TEST(ShiftTest, ShiftRightValues) {
  // The same count of 100 separates the widths: Int32 256 shifts by 4 and gives 16, Int64 256
  // shifts by 36 and gives 0. Char8 0xE9 is -23, and -23 >> 1 gives -12, where a division would
  // give -11. Uint16 0x8000 >> 15 gives 1 only because the value is zero-extended; sign extension
  // would give -1.
  const ValueCase cases[] = {
      {"Int32 7 >> 0", Atom(7), Atom(0), Lang::Int32, bitsOf(7)},
      {"Int32 -16 >> 2", Atom(-16), Atom(2), Lang::Int32, bitsOf(-4)},
      // Width - 1, width and beyond.
      {"Int32 min >> 31", Atom(INT32_MIN_VALUE), Atom(31), Lang::Int32, bitsOf(-1)},
      {"Int32 min >> 32", Atom(INT32_MIN_VALUE), Atom(32), Lang::Int32, bitsOf(INT32_MIN_VALUE)},
      {"Uint32 2^31 >> 31", Atom(0x80000000u), Atom(31), Lang::Uint32, 1},
      {"Uint64 max >> 63", Atom(~0ull), Atom(63), Lang::Uint64, 1},
      {"Uint64 max >> 64", Atom(~0ull), Atom(64), Lang::Uint64, ~0ull},
      {"Int64 min >> 63", Atom(INT64_MIN_VALUE), Atom(63), Lang::Int64, bitsOf(-1LL)},
      {"Int64 min >> 64", Atom(INT64_MIN_VALUE), Atom(64), Lang::Int64, bitsOf(INT64_MIN_VALUE)},
      {"Int32 256 >> 100", Atom(256), Atom(100), Lang::Int32, bitsOf(16)},
      {"Int64 256 >> 100", Atom(256LL), Atom(100), Lang::Int64, 0},
      {"Int32 -1 >> 100", Atom(-1), Atom(100), Lang::Int32, bitsOf(-1)},
      // Negative counts.
      {"Int32 -8 >> Int32 -31", Atom(-8), Atom(-31), Lang::Int32, bitsOf(-4)},
      {"Uint32 max >> Int8 -1", Atom(4294967295u), i8(-1), Lang::Uint32, 1},
      {"Int64 2^62 >> Int16 -2", Atom(1LL << 62), i16(-2), Lang::Int64, bitsOf(1LL)},
      // The left kind decides; the count's kind does not.
      {"Int64 -1 >> Uint64 63", Atom(-1LL), Atom(63ull), Lang::Int64, bitsOf(-1LL)},
      {"Uint32 2^31 >> Int64 2^32+31", Atom(0x80000000u), Atom(4294967327LL), Lang::Uint32,
       1},
      // Narrow kinds: sign-extended or zero-extended to 32 bits first.
      {"Int8 -128 >> 1", i8(-128), Atom(1), Lang::Int32, bitsOf(-64)},
      {"Char8 0xE9 >> 1", Atom('\xE9'), Atom(1), Lang::Int32, bitsOf(-12)},
      {"Uint16 65535 >> 4", u16(65535), Atom(4), Lang::Int32, bitsOf(4095)},
      {"Int16 -1 >> 31", i16(-1), Atom(31), Lang::Int32, bitsOf(-1)},
      {"Uint16 0x8000 >> 15", u16(0x8000), Atom(15), Lang::Int32, bitsOf(1)},
      {"Uint8 0x80 >> 7", u8(0x80), Atom(7), Lang::Int32, bitsOf(1)},
      {"Char32 -2 >> 1", Atom(wchar_t(-2)), Atom(1), Lang::Int32, bitsOf(-1)},
      {"Bool true >> Bool true", Atom(true), Atom(true), Lang::Int32, 0},
      // Floats, texts, Empty and BitBuffer never shift.
      {"Int32 8 >> Float32 1", Atom(8), Atom(1.0f), Lang::Empty, 0},
      {"String8 8 >> 1", Atom("8"), Atom(1), Lang::Empty, 0},
      {"Empty >> 1", Atom(), Atom(1), Lang::Empty, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expectResult(c.a >> c.b, c.kind, c.bits);
  }
}

// The count's kind and sign never matter beyond its low bits: 65 and -63
// both count as 1 in 32 and 64 bits, in every kind that can hold them.
TEST(ShiftTest, CountKindNeverMatters) {
  // Bool is the one shifting kind left out, as it can hold neither 65 nor -63.
  const TypeCode countKinds[] = {Lang::Int8,   Lang::Int16,  Lang::Int32,  Lang::Int64,
                                 Lang::Uint8,  Lang::Uint16, Lang::Uint32, Lang::Uint64,
                                 Lang::Char8,  Lang::Char16, Lang::Char32};
  for (const TypeCode kind : countKinds) {
    for (const int raw : {65, -63}) {
      // The cast has to keep the low six bits. As Uint8, for example, -63 is 193, and 193 & 63 is
      // still 1.
      const Atom count = Atom(raw).cast(kind);
      SCOPED_TRACE(testing::Message() << "count kind " << kind << ", count " << raw);
      // Stops the test here if the cast gives another kind, since the checks below would then say
      // nothing about this one.
      ASSERT_EQ(count.getTypeCode(), kind);
      expectResult(Atom(5) << count, Lang::Int32, bitsOf(10));
      expectResult(Atom(5) >> count, Lang::Int32, bitsOf(2));
      // A 64-bit left operand also uses bit 5 of the count, so a raw value such as 33 would not
      // serve for both widths.
      expectResult(Atom(5LL) << count, Lang::Int64, bitsOf(10LL));
      expectResult(Atom(5ull) >> count, Lang::Uint64, 2);
    }
  }
}

// Char16 and Uint16 share their cells, as the shifted value and as the count.
TEST(ShiftTest, Char16ShiftsAsUint16) {
  // 0x7FFF and 0x8000 lie on either side of the 16-bit sign bit, so a Char16 read as signed would
  // show up in the right shifts.
  for (const unsigned short value : {0, 1, 0x7FFF, 0x8000, 0xFFFF}) {
    for (const unsigned short count : {0, 1, 15, 16, 31, 32, 0xFFFF}) {
      SCOPED_TRACE(testing::Message() << value << " by " << count);
      const auto expectSame = [](const Atom& viaChar16, const Atom& viaUint16) {
        // Only agreement is checked here; the right values for Uint16 are pinned by the tables
        // above.
        expectResult(viaChar16, viaUint16.getTypeCode(), viaUint16.slotAs<std::uint64_t>());
      };
      expectSame(char16(value) << u16(count), u16(value) << u16(count));
      expectSame(u16(value) << char16(count), u16(value) << u16(count));
      expectSame(char16(value) >> char16(count), u16(value) >> u16(count));
      // The 64-bit left operand keeps count 32 as 32 and takes 0xFFFF as 63, where the 32-bit
      // results above use 0 and 31.
      expectSame(Atom(1LL) << char16(count), Atom(1LL) << u16(count));
    }
  }
}

TEST(ShiftTest, OperandsStayUnchanged) {
  const Atom value(static_cast<unsigned char>(200));
  const Atom count(-1LL);
  (void)(value << count);
  (void)(value >> count);
  // Neither the promotion to Int32 nor the reduced count (31 for this pair) may be written back
  // into an operand.
  expectResult(value, Lang::Uint8, 200);
  expectResult(count, Lang::Int64, bitsOf(-1LL));
}

}  // namespace
