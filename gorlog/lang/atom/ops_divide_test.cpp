/*
 * Checks the Divide and Modulus tables, first by result kind and then by exact value. Most integer
 * cases go through expectDivisions, which applies both operators to one pair, so quotient and
 * remainder are checked against the same promotion. Separate tests hold the two integer limits, a
 * zero divisor and the most negative value by -1, since plain C++ division is undefined there.
 * Floating results are compared bit by bit except for NaN, and the last test covers pairs that
 * have no result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lang/atom/ops_test_support.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using namespace OpsTest;

constexpr unsigned long long UINT64_MAX_VALUE = std::numeric_limits<unsigned long long>::max();

// No floating remainder.
TypeCode modulusKind(TypeCode l, TypeCode r) {
  // Divide accepts a floating operand but Modulus does not, so one Float32 or Float64 on either
  // side already makes the expected kind Empty.
  return isInteger(l) && isInteger(r) ? arithmeticKind(l, r) : Lang::Empty;
}

TEST(DivideTest, ResultKindOfEveryPair) {
  {
    SCOPED_TRACE("Divide");
    expectResultKinds<Lang::Divide>(numbersOnlyKind);
  }
  {
    SCOPED_TRACE("Modulus");
    expectResultKinds<Lang::Modulus>(modulusKind);
  }
}

TEST(DivideTest, Char16ActsAsUint16) {
  expectChar16ActsAsUint16<Lang::Divide>();
  expectChar16ActsAsUint16<Lang::Modulus>();
}

// Quotient and remainder of one pair: {label, a, b, kind, quotient bits,
// remainder bits}.
struct DivisionCase {
  const char* label;
  Atom a;
  Atom b;
  // One kind serves both results, because Divide and Modulus promote to the same common type.
  TypeCode kind;
  // Raw contents of the 64-bit slot, so the bits above a 32-bit result count too. Negative and
  // floating expectations go through bitsOf, while non-negative integers can be written as they
  // are.
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// In each row a equals quotient times b plus remainder, taken in the result kind. For -7 by 2 that
// is -3 * 2 + -1, which is a quick check when adding a row.
void expectDivisions(const std::vector<DivisionCase>& cases) {
  for (const DivisionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Atom q = c.a / c.b;
    const Atom r = c.a % c.b;
    EXPECT_EQ(q.getTypeCode(), c.kind);
    EXPECT_EQ(q.slotAs<std::uint64_t>(), c.quotient);
    EXPECT_EQ(r.getTypeCode(), c.kind);
    EXPECT_EQ(r.slotAs<std::uint64_t>(), c.remainder);
  }
}

TEST(DivideTest, IntegerQuotientsTruncateTowardZero) {
  // As a signed 8-bit value 0xE9 is 233 - 256 = -23, and Char8 promotes with that sign. Char16
  // 0xE9 stays 233.
  const Atom char8E9('\xE9');
  // Promotion comes before division, which explains the surprising rows. Int8 -7 with Uint32
  // becomes 4294967289, giving 2147483644 remainder 1. Uint32 5 by Int32 -1 divides by 4294967295,
  // giving 0 remainder 5. Int16 -32768 by -1 is computed in Int32, where 32768 fits, so nothing
  // wraps.
  expectDivisions({
      {"Int32 -7 / 2", Atom(-7), Atom(2), Lang::Int32, bitsOf(-3), bitsOf(-1)},
      {"Int32 7 / -2", Atom(7), Atom(-2), Lang::Int32, bitsOf(-3), bitsOf(1)},
      {"Int32 -7 / -2", Atom(-7), Atom(-2), Lang::Int32, bitsOf(3), bitsOf(-1)},
      {"Int16 -32768 / Int16 -1 (fits Int32)", Atom(static_cast<short>(-32768)),
       Atom(static_cast<short>(-1)), Lang::Int32, 32768, 0},
      {"Int32 min / Int64 -1 (fits Int64)", Atom(INT32_MIN_VALUE), Atom(-1LL), Lang::Int64,
       2147483648u, 0},
      {"Uint8 200 / Uint8 3", Atom(static_cast<unsigned char>(200)),
       Atom(static_cast<unsigned char>(3)), Lang::Int32, 66, 2},
      {"Uint8 200 / Int8 -3", Atom(static_cast<unsigned char>(200)),
       Atom(static_cast<signed char>(-3)), Lang::Int32, bitsOf(-66), 2},
      {"Int8 -7 / Uint32 2", Atom(static_cast<signed char>(-7)), Atom(2u), Lang::Uint32,
       2147483644u, 1},
      {"Int32 -1 / Uint64 2", Atom(-1), Atom(2ull), Lang::Uint64, 9223372036854775807ull, 1},
      {"Uint32 max / Int32 -1", Atom(4294967295u), Atom(-1), Lang::Uint32, 1, 0},
      {"Uint32 5 / Int32 -1", Atom(5u), Atom(-1), Lang::Uint32, 0, 5},
      {"Uint64 max / Int64 -1", Atom(UINT64_MAX_VALUE), Atom(-1LL), Lang::Uint64, 1, 0},
      {"Int64 -1 / Uint32 2", Atom(-1LL), Atom(2u), Lang::Int64, 0, bitsOf(-1LL)},
      {"Char8 0xE9 / Int32 1", char8E9, Atom(1), Lang::Int32, bitsOf(-23), 0},
      {"Char16 0xE9 / Int32 1", char16(0xE9), Atom(1), Lang::Int32, 233, 0},
      {"Char8 0xE9 / Uint64 1", char8E9, Atom(1ull), Lang::Uint64, UINT64_MAX_VALUE - 22, 0},
      {"Char32 -9 / Char8 4", Atom(static_cast<wchar_t>(-9)), Atom('\x04'), Lang::Int32,
       bitsOf(-2), bitsOf(-1)},
      {"Bool true / Bool true", Atom(true), Atom(true), Lang::Int32, 1, 0},
      {"Bool false / Int32 5", Atom(false), Atom(5), Lang::Int32, 0, 0},
      {"Int64 min / Int64 2", Atom(INT64_MIN_VALUE), Atom(2LL), Lang::Int64,
       bitsOf(INT64_MIN_VALUE / 2), 0},
      {"Int64 min / Int64 min", Atom(INT64_MIN_VALUE), Atom(INT64_MIN_VALUE), Lang::Int64, 1, 0},
      {"Int64 min / Uint64 3", Atom(INT64_MIN_VALUE), Atom(3ull), Lang::Uint64,
       3074457345618258602ull, 2},
  });
}

// Every integer, character and Bool kind holding zero.
std::vector<Atom> zeroDivisors() {
  // The casts matter: a table cell is chosen by the operand's kind, so a plain 0 would reach just
  // the Int32 column. The same list also supplies zero dividends, which makes 0 / 0 part of the
  // test.
  return {Atom(false),
          Atom(static_cast<signed char>(0)),
          Atom(static_cast<short>(0)),
          Atom(0),
          Atom(0LL),
          Atom(static_cast<unsigned char>(0)),
          Atom(static_cast<unsigned short>(0)),
          Atom(0u),
          Atom(0ull),
          Atom('\0'),
          char16(0),
          Atom(L'\0')};
}

TEST(DivideTest, IntegerDivisionByZeroGivesEmpty) {
  // Dividends of every integer kind, zero included.
  std::vector<Atom> dividends = zeroDivisors();
  const std::vector<Atom> samples = sampleOperands();
  // kindAt(i) has to name the kind of samples[i]; the loop relies on both following the same
  // order.
  for (unsigned i = 0; i < Lang::DISPATCH_KINDS; ++i) {
    if (isInteger(kindAt(i))) dividends.push_back(samples[i]);
  }
  // With the minima included, the extreme dividends meet a zero divisor as well, which must give
  // Empty and not the wrapped value used for -1.
  dividends.push_back(Atom(INT32_MIN_VALUE));
  dividends.push_back(Atom(INT64_MIN_VALUE));
  for (const Atom& zero : zeroDivisors()) {
    for (const Atom& x : dividends) {
      SCOPED_TRACE(testing::Message() << x.getTypeCode() << " " << x.asInt64() << " by zero "
                                      << zero.getTypeCode());
      // Zero stays zero in whatever common type the pair selects, so the y == 0 test after
      // promotion catches it for each kind of divisor, even when the dividend is wider or
      // unsigned.
      EXPECT_EQ((x / zero).getTypeCode(), Lang::Empty);
      EXPECT_EQ((x % zero).getTypeCode(), Lang::Empty);
    }
  }
}

TEST(DivideTest, MostNegativeByMinusOneGivesItselfAndRemainderZero) {
  // Each of these becomes Int32 -1 next to an Int32 or Char32 dividend. Unsigned kinds are left
  // out because they cannot hold -1.
  const std::vector<Atom> minusOne32 = {Atom(static_cast<signed char>(-1)),
                                        Atom(static_cast<short>(-1)), Atom(-1), Atom('\xFF'),
                                        Atom(static_cast<wchar_t>(-1))};
  // Char32 divides as Int32, so its minimum meets the same limit and the result kind is Int32, not
  // Char32.
  for (const Atom& dividend : {Atom(INT32_MIN_VALUE), Atom(static_cast<wchar_t>(INT32_MIN_VALUE))}) {
    for (const Atom& divisor : minusOne32) {
      SCOPED_TRACE(testing::Message() << dividend.getTypeCode() << " min by "
                                      << divisor.getTypeCode() << " -1");
      // The true quotient 2147483648 does not fit Int32. The negation runs unsigned instead: 0 -
      // 0x80000000 is 0x80000000 again, which reads back as the dividend.
      const Atom q = dividend / divisor;
      // The remainder needs its own shortcut for -1: although the answer is 0, C++ leaves x % y
      // undefined when x / y overflows.
      const Atom r = dividend % divisor;
      EXPECT_EQ(q.getTypeCode(), Lang::Int32);
      EXPECT_EQ(q.asInt32(), INT32_MIN_VALUE);
      EXPECT_EQ(r.getTypeCode(), Lang::Int32);
      EXPECT_EQ(r.asInt32(), 0);
    }
  }
  // An Int64 dividend widens the narrower divisors to Int64 -1, so they join the Int64 divisor at
  // the 64-bit limit.
  std::vector<Atom> minusOne64 = minusOne32;
  minusOne64.push_back(Atom(-1LL));
  for (const Atom& divisor : minusOne64) {
    SCOPED_TRACE(testing::Message() << "Int64 min by " << divisor.getTypeCode() << " -1");
    const Atom q = Atom(INT64_MIN_VALUE) / divisor;
    const Atom r = Atom(INT64_MIN_VALUE) % divisor;
    EXPECT_EQ(q.getTypeCode(), Lang::Int64);
    EXPECT_EQ(q.asInt64(), INT64_MIN_VALUE);
    EXPECT_EQ(r.getTypeCode(), Lang::Int64);
    EXPECT_EQ(r.asInt64(), 0);
  }
  // Any other value by -1 is its negation.
  EXPECT_EQ((Atom(INT32_MIN_VALUE + 1) / Atom(-1)).asInt32(), 2147483647);
  EXPECT_EQ((Atom(-5LL) % Atom(-1LL)).asInt64(), 0);
}

TEST(DivideTest, FloatingDivision) {
  // A zero divisor gives a signed infinity here, not Empty, and the sign of -0.0 counts. In the
  // rounding row 16777217 becomes 16777216 in Float32; divided by 2.5 that is 6710886.4, and the
  // nearest Float32 is 6710886.5. Dividing the unrounded value would give 6710887.
  expectValues(
      {
          {"Float64 1 / Int32 0", Atom(1.0), Atom(0), Lang::Float64,
           bitsOf(std::numeric_limits<double>::infinity())},
          {"Int32 1 / Float64 -0.0", Atom(1), Atom(-0.0), Lang::Float64,
           bitsOf(-std::numeric_limits<double>::infinity())},
          {"Int32 -3 / Float32 0", Atom(-3), Atom(0.0f), Lang::Float32,
           bitsOf(-std::numeric_limits<float>::infinity())},
          {"Int32 7 / Float32 2", Atom(7), Atom(2.0f), Lang::Float32, bitsOf(3.5f)},
          {"Int32 16777217 / Float32 2.5 (dividend rounded first)", Atom(16777217), Atom(2.5f),
           Lang::Float32, bitsOf(6710886.5f)},
          {"Uint64 max / Float64 1", Atom(UINT64_MAX_VALUE), Atom(1.0), Lang::Float64,
           bitsOf(18446744073709551616.0)},
          {"Float32 1 / Float64 3", Atom(1.0f), Atom(3.0), Lang::Float64, bitsOf(1.0 / 3.0)},
          {"Float32 1 / Float32 3", Atom(1.0f), Atom(3.0f), Lang::Float32, bitsOf(1.0f / 3.0f)},
          {"Bool true / Float64 4", Atom(true), Atom(4.0), Lang::Float64, bitsOf(0.25)},
      },
      [](const Atom& a, const Atom& b) { return a / b; });
  // NaN has many bit patterns, so these results are tested with isnan and not through bitsOf.
  EXPECT_TRUE(std::isnan((Atom(0.0f) / Atom(0.0f)).asFloat32()));
  EXPECT_EQ((Atom(0.0f) / Atom(0.0f)).getTypeCode(), Lang::Float32);
  EXPECT_TRUE(std::isnan((Atom(std::numeric_limits<double>::infinity()) /
                          Atom(std::numeric_limits<double>::infinity()))
                             .asFloat64()));
}

TEST(DivideTest, PairsWithoutAResultGiveEmpty) {
  const Atom bits = sampleOperands()[16];
  // The first three pairs are numbers with a floating common type, so just their remainder is
  // missing. The others contain a text, an Empty or the bits sample and have no quotient either; a
  // text of digits such as "6" is not turned into a number.
  for (const auto& [a, b] : std::vector<std::pair<Atom, Atom>>{
           {Atom(5.5), Atom(2)},
           {Atom(5), Atom(2.0f)},
           {Atom(5.0f), Atom(2.0f)},
           {Atom(6), Atom("6")},
           {Atom("6"), Atom(6)},
           {Atom(L"6"), Atom(L"2")},
           {Atom(), Atom(1)},
           {Atom(1), bits}}) {
    SCOPED_TRACE(testing::Message() << a.getTypeCode() << " by " << b.getTypeCode());
    EXPECT_EQ((a % b).getTypeCode(), Lang::Empty);
    // Keeps the number pairs out of the quotient check, since 5.5 / 2 is a valid Float64 2.75.
    if (!isNumber(a.getTypeCode()) || !isNumber(b.getTypeCode())) {
      EXPECT_EQ((a / b).getTypeCode(), Lang::Empty);
    }
  }
}

}  // namespace
