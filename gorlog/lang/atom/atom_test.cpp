/*
 * Exercises the typed value Atom apart from parsing: its setters, copies, null and truth tests,
 * unary and step operators, casts and getters. Many checks look at both the kind and the stored
 * value, since an operation may keep the number yet change the kind. Some read the raw 64-bit slot
 * through slotAs, to catch leftover bits or shared pointers that the getters would hide.
 */
#include "lang/atom/atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lang/bit/buffer.h"

namespace {

using Lang::Atom;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// An Empty atom has no value of its own, so a getter answers with the null value of the type asked
// for: the minimum for Int8, the maximum for the unsigned kinds, minus infinity for Float64, and
// false, zero or empty text for the rest.
TEST(AtomTest, DefaultIsEmptyAndReadsAsNull) {
  const Atom a;
  EXPECT_EQ(a.getTypeCode(), Lang::Empty);
  EXPECT_EQ(a.slotAs<std::uint64_t>(), 0u);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(!a);
  EXPECT_EQ(a.getDispatchIndex(), 0u);
  EXPECT_EQ(a.asInt8(), -128);
  EXPECT_EQ(a.asUint32(), 4294967295u);
  EXPECT_EQ(a.asFloat64(), -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(a.asBool());
  EXPECT_TRUE(a.asString8().empty());
  EXPECT_EQ(a.asChar16(), 0);
  EXPECT_EQ(a.asUint16(), 65535);
}

TEST(AtomTest, SettersClearTheWholeSlot) {
  // All 64 bits start set, so a setter that wrote just its own byte would leave 0xFFFFFFFFFFFFFF01
  // instead of 1.
  Atom a(-1LL);
  a.set(static_cast<signed char>(1));
  EXPECT_EQ(a.slotAs<std::uint64_t>(), 1u);
  a.set(-1.0);
  a.set(true);
  EXPECT_EQ(a.slotAs<std::uint64_t>(), 1u);
  a.set(-1LL);
  a.setChar16(7);
  EXPECT_EQ(a.getTypeCode(), Lang::Char16);
  EXPECT_EQ(a.slotAs<std::uint64_t>(), 7u);
  a.set("text");
  a.set(static_cast<unsigned short>(2));  // releases the text (ASan checks the leak)
  EXPECT_EQ(a.getTypeCode(), Lang::Uint16);
  EXPECT_EQ(a.slotAs<std::uint64_t>(), 2u);
  a.clear();
  EXPECT_EQ(a.getTypeCode(), Lang::Empty);
  EXPECT_EQ(a.slotAs<std::uint64_t>(), 0u);
}

// A null pointer still makes a String8, not an Empty atom. Copying must keep both the kind and the
// null pointer instead of trying to duplicate the text.
TEST(AtomTest, NullTextPayloads) {
  const Atom a(static_cast<const char*>(nullptr));
  EXPECT_EQ(a.getTypeCode(), Lang::String8);
  EXPECT_EQ(a.slotAs<const char*>(), nullptr);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(!a);
  EXPECT_TRUE(a.asString8().empty());
  const Atom copy(a);
  EXPECT_EQ(copy.getTypeCode(), Lang::String8);
  EXPECT_EQ(copy.slotAs<const char*>(), nullptr);
}

TEST(AtomTest, CopiesOwnTheirTextsAndShareBitStorage) {
  Atom a("abc");
  Atom b(a);
  EXPECT_NE(a.slotAs<const char*>(), b.slotAs<const char*>());
  a.set("xyz");
  EXPECT_EQ(b.asString8(), "abc");
  const Atom& same = b;
  // Releasing the old text before copying the new one would read freed memory here, because both
  // are the same text.
  b = same;  // setting from itself changes nothing
  EXPECT_EQ(b.asString8(), "abc");

  Lang::Bit::Buffer buffer;
  buffer.pack(static_cast<unsigned short>(0x0CAB), Lang::Bit::Buffer::END, 16, 0,
              Lang::Bit::Buffer::MAX_LENGTH);
  const Atom bits(buffer);
  const Atom bitsCopy(bits);
  // The storage pointers are compared, since the slot holds a pointer to a Buffer and the sharing
  // happens one level below it.
  EXPECT_EQ(bits.slotAs<Lang::Bit::Buffer*>()->getStorage().get(),
            bitsCopy.slotAs<Lang::Bit::Buffer*>()->getStorage().get());
  EXPECT_FALSE(bits.isNull());
  EXPECT_FALSE(!bits);
  EXPECT_TRUE(!Atom(Lang::Bit::Buffer()));
  // A bit buffer's text is its hexadecimal form; numbers are not made of it.
  EXPECT_EQ(bits.cast(Lang::String8).asString8(), buffer.toString(Lang::Bit::Buffer::Hex));
  // The 16-bit value 0x0CAB prints its low byte first, hence AB before 0C.
  EXPECT_EQ(bits.asString8(), "AB 0C");
  EXPECT_EQ(bits.cast(Lang::String16).asString8(), "AB 0C");
  EXPECT_EQ(bits.cast(Lang::String32).getTypeCode(), Lang::String32);
  EXPECT_EQ(bits.cast(Lang::String32).asString8(), "AB 0C");
  EXPECT_EQ(bits.cast(Lang::Int32).getTypeCode(), Lang::Empty);
  // The cast above gives Empty, and the getter turns that into the Int32 null value.
  EXPECT_EQ(bits.asInt32(), Lang::NULL_INT32);
  EXPECT_FALSE(bits.asBool());
}

// Null and falsy are separate properties. Int8 -128 is null but not falsy, Int32 0 is falsy but
// not null, and zero characters and empty texts are both. NaN is neither, while -0.0 is falsy
// because it compares equal to zero.
TEST(AtomTest, NullAndTruthTests) {
  struct Case {
    const char* label;
    Atom value;
    bool null;
    bool falsy;
  };
  const Case cases[] = {
      {"Int8 -128", Atom(static_cast<signed char>(-128)), true, false},
      {"Uint16 65535", Atom(static_cast<unsigned short>(65535)), true, false},
      {"Int32 0", Atom(0), false, true},
      {"Bool false", Atom(false), false, true},
      {"Bool true", Atom(true), false, false},
      {"Char8 0", Atom('\0'), true, true},
      {"Float64 NaN", Atom(NaN), false, false},
      {"Float64 -0.0", Atom(-0.0), false, true},
      {"Float32 -inf", Atom(Lang::NULL_FLOAT32), true, false},
      {"String8 empty", Atom(""), true, true},
      {"String32 x", Atom(L"x"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.isNull(), c.null);
    EXPECT_EQ(!c.value, c.falsy);
  }
  EXPECT_TRUE(Atom(1) && Atom("x"));
  EXPECT_FALSE(Atom(1) && Atom(0));
  EXPECT_TRUE(Atom(0) || Atom(2.0));
  EXPECT_FALSE(Atom() || Atom(false));
}

TEST(AtomTest, IncrementAndDecrementWrapInTheirWidth) {
  Atom a(static_cast<signed char>(127));
  // 127 + 1 wraps to -128, which is also the null value of Int8, so a step can turn a number into
  // null.
  ++a;
  EXPECT_EQ(a.getTypeCode(), Lang::Int8);
  EXPECT_EQ(a.asInt8(), -128);
  EXPECT_TRUE(a.isNull());
  Atom u(0u);
  // The postfix form returns the value from before the step, while u itself wraps from 0 to the
  // Uint32 maximum.
  const Atom old = u--;
  EXPECT_EQ(old.asUint32(), 0u);
  EXPECT_EQ(u.asUint32(), 4294967295u);
  Atom i(2147483647);
  // Overflow of a plain int is undefined in C++, but an Atom is expected to wrap to the minimum.
  ++i;
  EXPECT_EQ(i.asInt32(), -2147483647 - 1);
  Atom c;
  c.setChar16(0xFFFF);
  ++c;
  EXPECT_EQ(c.getTypeCode(), Lang::Char16);
  EXPECT_EQ(c.asChar16(), 0);
  Atom b(true);
  // Stepping a Bool down flips it, so two steps bring back true.
  --b;
  EXPECT_FALSE(b.asBool());
  --b;
  EXPECT_TRUE(b.asBool());
  Atom f(1.5f);
  ++f;
  EXPECT_EQ(f.asFloat32(), 2.5f);
  Atom s("a");
  // Text has no next value, so the step leaves it unchanged.
  ++s;
  EXPECT_EQ(s.asString8(), "a");
}

TEST(AtomTest, ComplementAndNegationFollowIntegerPromotion) {
  struct Case {
    const char* label;
    Atom result;
    Lang::TypeCode kind;
    long long value;
  };
  Atom c16;
  // The unsigned short overload of set makes a Uint16, so a Char16 has to come from setChar16.
  c16.setChar16(1);
  // Narrow kinds widen to Int32. ~Int8 -1 is expected as -256, the complement of the byte read
  // unsigned (~255), not the 0 that plain C++ gives. Complements of 32-bit and 64-bit kinds become
  // unsigned, so ~Int64 0 has all bits set and reads as -1 through asInt64. Negating the smallest
  // Int32 or Int64 wraps back to itself.
  const Case cases[] = {
      {"~Int8 -1", ~Atom(static_cast<signed char>(-1)), Lang::Int32, -256},
      {"~Int8 0", ~Atom(static_cast<signed char>(0)), Lang::Int32, -1},
      {"~Uint8 255", ~Atom(static_cast<unsigned char>(255)), Lang::Int32, -256},
      {"~Char16 1", ~c16, Lang::Int32, -2},
      {"~Int32 0", ~Atom(0), Lang::Uint32, 4294967295LL},
      {"~Char32 0", ~Atom(L'\0'), Lang::Uint32, 4294967295LL},
      {"~Int64 0", ~Atom(0LL), Lang::Uint64, -1},
      {"~Bool true", ~Atom(true), Lang::Bool, 0},
      {"-Uint32 1", -Atom(1u), Lang::Uint32, 4294967295LL},
      {"-Bool true", -Atom(true), Lang::Int32, -1},
      {"-Int32 min", -Atom(-2147483647 - 1), Lang::Int32, -2147483648LL},
      {"-Int64 min", -Atom(Lang::NULL_INT64), Lang::Int64, Lang::NULL_INT64},
      {"-Char8 0xFF", -Atom('\xFF'), Lang::Int32, 1},
      {"-Uint16 65535", -Atom(static_cast<unsigned short>(65535)), Lang::Int32, -65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.result.getTypeCode(), c.kind);
    EXPECT_EQ(c.result.asInt64(), c.value);
  }
  EXPECT_EQ((~Atom("ab")).asString8(), "ab");
  EXPECT_EQ((-Atom("ab")).getTypeCode(), Lang::String8);
  // -0.0 equals 0.0 in a comparison, so the sign bit is what shows that the negation happened.
  EXPECT_TRUE(std::signbit((-Atom(0.0)).asFloat64()));
  EXPECT_EQ((-Atom(2.5f)).asFloat32(), -2.5f);
}

// Bool and BitBuffer targets are the exception: they give Empty back, not a value of the requested
// kind.
TEST(AtomTest, CastOfEmptyGivesTheTargetsNullValue) {
  const Atom empty;
  EXPECT_EQ(empty.cast(Lang::Bool).getTypeCode(), Lang::Empty);
  EXPECT_EQ(empty.cast(Lang::BitBuffer).getTypeCode(), Lang::Empty);
  EXPECT_EQ(empty.cast(Lang::Empty).getTypeCode(), Lang::Empty);
  EXPECT_EQ(Atom(5).cast(static_cast<Lang::TypeCode>(18)).getTypeCode(), Lang::Empty);
  const Atom s16 = empty.cast(Lang::String16);
  EXPECT_EQ(s16.getTypeCode(), Lang::String16);
  // The null String16 made by a cast has a real pointer, unlike an atom set from a null pointer.
  EXPECT_NE(s16.slotAs<const unsigned short*>(), nullptr);
  const Atom c16 = empty.cast(Lang::Char16);
  EXPECT_EQ(c16.getTypeCode(), Lang::Char16);
  EXPECT_EQ(c16.asChar16(), 0);
  EXPECT_EQ(empty.cast(Lang::Uint64).asUint64(), Lang::NULL_UINT64);
  EXPECT_EQ(empty.cast(Lang::Float32).getTypeCode(), Lang::Float32);
}

TEST(AtomTest, GettersConvertThroughTheCastTable) {
  const Atom size("4096");
  EXPECT_EQ(size.asInt32(), 4096);
  EXPECT_EQ(size.asUint16(), 4096);
  EXPECT_TRUE(Atom("TRUE").asBool());
  EXPECT_FALSE(Atom("nonsense").asBool());
  // Unreadable text gives 0, not the Int32 null value that an Empty atom would give.
  EXPECT_EQ(Atom("nonsense").asInt32(), 0);
  EXPECT_EQ(Atom(42).asString8(), "42");
  EXPECT_EQ(Atom(65).asChar8(), 'A');
  // The sign is extended to 64 bits first, so -1 becomes the largest Uint64.
  EXPECT_EQ(Atom(-1).asUint64(), 18446744073709551615ull);
}

TEST(AtomTest, BinaryOperatorsWithEmptyOrBitBufferGiveEmpty) {
  const Atom bits{Lang::Bit::Buffer()};
  EXPECT_EQ((Atom() + Atom(1)).getTypeCode(), Lang::Empty);
  EXPECT_EQ((Atom(1) * Atom()).getTypeCode(), Lang::Empty);
  EXPECT_EQ((bits - Atom(1)).getTypeCode(), Lang::Empty);
  EXPECT_EQ((Atom(1) << bits).getTypeCode(), Lang::Empty);
}

}  // namespace
