/*
 * Checks how an Atom travels to and from a bit buffer: pack, unpack and asBitBuffer, down to the
 * field's bits, the bits counted and the kind left behind. Most tests run a table of labelled
 * cases or a sequence of calls on one buffer whose state carries over from step to step. Expected
 * bits come from reading the buffer back as a plain unsigned number or as hexadecimal text, so
 * packing is not judged by Atom::unpack alone. The round trip then joins both directions under the
 * layout flags, and the later tests cover shared storage and failed reads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/atom/atom_test_support.h"
#include "lang/bit/bit_field.h"
#include "lang/bit/buffer.h"
#include "lang/exception.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using AtomTest::bitsOf;
using AtomTest::char16;
using Lang::Bit::Buffer;
using Lang::Bit::BIT_MSB_FIRST;
using Lang::Bit::BIT_SIGN_EXTEND;
using Lang::Bit::BIT_SWAP_BYTES;

// Repeats the value that atom_bits.cpp keeps in its own unnamed namespace. As a width it selects
// the kind's own size, while as a count it is handed on to the buffer, so a scalar may read more
// bits than its kind holds.
constexpr unsigned int DEFAULT = 0xFFFFFFFF;

// A growable buffer holding `bits` bits of the given bytes.
Buffer bufferOf(std::initializer_list<unsigned char> bytes, unsigned int bits) {
  // The bytes live only until the return, so callers rely on Buffer::copy taking its own copy.
  // `bits` may stop inside the last byte, as in 12 bits of AB 0C, but must not exceed eight times
  // the byte count.
  const std::vector<unsigned char> data(bytes);
  return Buffer::copy(data.data(), bits, 0);
}

// Copies the characters into a std::string before the temporary text ends, so a comparison with a
// literal compares contents rather than pointers.
std::string hexOf(const Buffer& buffer) { return buffer.toString(Buffer::Hex).c_str(); }

// The field's bits read back plainly (LSB-first stream, no extension).
std::uint64_t fieldBits(const Buffer& buffer, unsigned int position, unsigned int width) {
  // Must be unsigned long long, the type Atom itself hands to the buffer for 64-bit values;
  // std::uint64_t may be a different type on some platforms and would not bind. Starting at zero
  // makes a refused read come back as 0, since the count is not looked at here.
  unsigned long long bits = 0;
  buffer.unpack(bits, position, width, 0);
  return bits;
}

// A row whose value packs nothing has 0 in both result columns, and its field is then not read.
struct PackCase {
  const char* label;
  Atom value;
  unsigned int width;
  unsigned int flags;
  unsigned int written;  // the result, also the buffer's new length
  std::uint64_t field;   // the field's bits read back plainly
};

// Packing at END of a fresh buffer puts the field at bit 0, which is why the buffer's length can
// be compared with the bits written.
TEST(AtomBitsTest, PackWidthsAndFieldBits) {
  // Spelled as unsigned short with its own zero unit because a u"" literal has units of type
  // char16_t, which the String16 constructor does not take.
  const unsigned short A16[] = {'A', 0};
  // Worked values: 0xE9 - 256 is -23, whose byte zero-filled to 12 bits is 0x0E9. As a signed char
  // widened to 0xFFFFFFE9, the low 12 bits are 0xFE9. 258 is 0x102, so 4 bits keep 2. In "AB" the
  // first character takes the lowest byte, giving 0x004241 with the zero unit on top, and 16 bits
  // of "ABC" drop both the C and the zero unit.
  const PackCase cases[] = {
      {"Bool true", Atom(true), DEFAULT, 0, 8, 1},
      {"Bool true in 1 bit", Atom(true), 1, 0, 1, 1},
      {"Int8 -1", Atom(static_cast<signed char>(-1)), DEFAULT, 0, 8, 0xFF},
      // Int8 and Uint8 are zero-filled when wider unless sign extension is
      // asked for; Char8 travels sign-extended to 32 bits.
      {"Int8 0xE9 in 12", Atom(static_cast<signed char>(0xE9 - 256)), 12, 0, 12, 0x0E9},
      {"Int8 0xE9 in 12 extended", Atom(static_cast<signed char>(0xE9 - 256)), 12,
       BIT_SIGN_EXTEND, 12, 0xFE9},
      {"Uint8 0xE9 in 12", Atom(static_cast<unsigned char>(0xE9)), 12, 0, 12, 0x0E9},
      {"Char8 0xE9 in 12", Atom('\xE9'), 12, 0, 12, 0xFE9},
      {"Char8 0xE9 default", Atom('\xE9'), DEFAULT, 0, 8, 0xE9},
      {"Int16 -2", Atom(static_cast<short>(-2)), DEFAULT, 0, 16, 0xFFFE},
      {"Uint16 0x1234", Atom(static_cast<unsigned short>(0x1234)), DEFAULT, 0, 16, 0x1234},
      {"Char16 0xD83D", char16(0xD83D), DEFAULT, 0, 16, 0xD83D},
      {"Int32 -2", Atom(-2), DEFAULT, 0, 32, 0xFFFFFFFE},
      {"Int32 -2 in 40 extended", Atom(-2), 40, BIT_SIGN_EXTEND, 40, 0xFFFFFFFFFEull},
      {"Uint32 max in 40", Atom(0xFFFFFFFFu), 40, 0, 40, 0xFFFFFFFFull},
      {"Uint32 258 in 4", Atom(258u), 4, 0, 4, 2},
      {"Char32 U+1F600", Atom(static_cast<wchar_t>(0x1F600)), DEFAULT, 0, 32, 0x1F600},
      {"Int64 -2", Atom(-2LL), DEFAULT, 0, 64, 0xFFFFFFFFFFFFFFFEull},
      {"Uint64 pattern", Atom(0xFEDCBA9876543210ull), DEFAULT, 0, 64, 0xFEDCBA9876543210ull},
      // Floats must be exactly their width.
      {"Float32 1", Atom(1.0f), DEFAULT, 0, 32, 0x3F800000},
      {"Float32 in 16", Atom(1.0f), 16, 0, 0, 0},
      {"Float64 1", Atom(1.0), DEFAULT, 0, 64, 0x3FF0000000000000ull},
      {"Float64 in 32", Atom(1.0), 32, 0, 0, 0},
      // Texts: units with the zero unit; a count cuts or pads.
      {"String8 AB", Atom("AB"), DEFAULT, 0, 24, 0x004241},
      {"String8 ABC in 16", Atom("ABC"), 16, 0, 16, 0x4241},
      {"String8 A in 32", Atom("A"), 32, 0, 32, 0x41},
      {"String16 A", Atom(static_cast<const unsigned short*>(A16)), DEFAULT, 0, 32, 0x41},
      {"String32 A", Atom(L"A"), DEFAULT, 0, 64, 0x41},
      {"String8 null", Atom(static_cast<const char*>(nullptr)), DEFAULT, 0, 0, 0},
      {"Empty", Atom(), DEFAULT, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Buffer buffer;
    EXPECT_EQ(c.value.pack(buffer, Buffer::END, c.width, c.flags, Buffer::MAX_LENGTH), c.written);
    EXPECT_EQ(buffer.getLength(), c.written);
    // A field of no bits has nothing to read back; the length check above already shows that the
    // buffer stayed empty.
    if (c.written != 0) {
      EXPECT_EQ(fieldBits(buffer, 0, c.written), c.field);
    }
  }
}

// The steps build on one buffer, so their order matters: each expected text includes the bytes
// left by the packs before it.
TEST(AtomBitsTest, PackedBytesAndPositions) {
  Buffer buffer;
  // -2 is 0xFFFE, and the low byte comes first without layout flags.
  EXPECT_EQ(Atom(static_cast<short>(-2)).pack(buffer, 0, DEFAULT, 0, Buffer::MAX_LENGTH), 16u);
  EXPECT_EQ(hexOf(buffer), "FE FF");
  // Inserted in front (old size 0), then overwriting in place.
  EXPECT_EQ(Atom(static_cast<unsigned char>(0xAB)).pack(buffer, 0, DEFAULT, 0, 0), 8u);
  EXPECT_EQ(hexOf(buffer), "AB FE FF");
  // Positions count bits, so 8 is the second byte: FE becomes 01, while the FF behind the field
  // survives even though the old size given is MAX_LENGTH.
  EXPECT_EQ(Atom(static_cast<unsigned char>(0x01)).pack(buffer, 8, DEFAULT, 0, Buffer::MAX_LENGTH),
            8u);
  EXPECT_EQ(hexOf(buffer), "AB 01 FF");
  // Byte order flags reach the buffer.
  Buffer swapped;
  // Without the flag the same value would read 44 33 22 11.
  EXPECT_EQ(Atom(0x11223344u).pack(swapped, 0, DEFAULT, BIT_SWAP_BYTES, Buffer::MAX_LENGTH), 32u);
  EXPECT_EQ(hexOf(swapped), "11 22 33 44");
  Buffer bigEndian;
  // Both flags together give the big-endian stream, with the high byte 12 in front.
  EXPECT_EQ(Atom(static_cast<short>(0x1234))
                .pack(bigEndian, 0, DEFAULT, BIT_MSB_FIRST | BIT_SWAP_BYTES, Buffer::MAX_LENGTH),
            16u);
  EXPECT_EQ(hexOf(bigEndian), "12 34");
}

TEST(AtomBitsTest, PackingABitBufferThrows) {
  // The Atom holds a buffer object of its own that shares the storage, so it outlives the
  // temporary passed in.
  const Atom value(bufferOf({0xAB}, 8));
  Buffer buffer;
  try {
    value.pack(buffer, Buffer::END, DEFAULT, 0, Buffer::MAX_LENGTH);
    // Reached only when pack returns normally; without it a missing exception would go unnoticed
    // by the checks in the handler.
    FAIL() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_STREQ(e.what(), "Attempted to pack invalid Atom");
    // The function name given to LANG_THROW ends up in where(), after the source position. Only
    // that tail is compared, so the test does not depend on the rest of the location.
    EXPECT_NE(std::string(e.where()).find(") : invalidPack"), std::string::npos) << e.where();
  }
  EXPECT_EQ(buffer.getLength(), 0u);
}

// The refusal shows as a result of 0, not as an exception, for the scalar path and the text path
// alike.
TEST(AtomBitsTest, PackIntoAReadOnlyBufferWritesNothing) {
  Buffer buffer = bufferOf({0x00}, 8);
  // Set after the buffer has been filled, and on the storage rather than on the buffer object.
  buffer.getStorage()->setReadOnly(true);
  EXPECT_EQ(Atom(-1).pack(buffer, 0, 8, 0, Buffer::MAX_LENGTH), 0u);
  EXPECT_EQ(Atom("A").pack(buffer, 0, 8, 0, Buffer::MAX_LENGTH), 0u);
  EXPECT_EQ(hexOf(buffer), "00");
}

// One value of every kind that packs, with the top bits set where the kind
// has them, so sign handling and bit order show.
std::vector<Atom> roundTripValues() {
  // The casts pick the constructor and so the kind; dropping one would silently test another kind.
  // emplace_back is needed because those constructors are explicit, whereas char16 already returns
  // an Atom.
  std::vector<Atom> values;
  values.emplace_back(true);
  values.emplace_back(static_cast<signed char>(-23));
  values.emplace_back(static_cast<short>(-2));
  // The constant lies above the largest int, so the cast yields a negative number with the same 32
  // bits.
  values.emplace_back(static_cast<int>(0x89ABCDEFu));
  values.emplace_back(static_cast<long long>(0x8123456789ABCDEFull));
  values.emplace_back(static_cast<unsigned char>(0xE9));
  values.emplace_back(static_cast<unsigned short>(0xBEEF));
  values.emplace_back(0xDEADBEEFu);
  values.emplace_back(0xFEDCBA9876543210ull);
  values.emplace_back('\xE9');
  values.push_back(char16(0xD83D));
  values.emplace_back(-1.5f);
  values.emplace_back(-0.1);
  values.emplace_back("h\xC3\xA9llo");
  // 0xD83D and 0xDE00 are the surrogate pair of U+1F600, so one character spans two units. The
  // Atom copies the text, so the array may end with this function.
  const unsigned short text16[] = {'A', 0x20AC, 0xD83D, 0xDE00, 0};
  values.emplace_back(static_cast<const unsigned short*>(text16));
  values.emplace_back(static_cast<wchar_t>(0x1F600));
  values.emplace_back(L"x\U0001F600");
  return values;
}

void expectSameValue(const Atom& actual, const Atom& expected) {
  // A failed ASSERT leaves this helper only, and the calling test goes on.
  ASSERT_EQ(actual.getTypeCode(), expected.getTypeCode());
  switch (expected.getTypeCode()) {
    case Lang::String8:
    case Lang::String16:
    case Lang::String32:
      // Two Atoms own separate copies of a text, so their slots hold different pointers and the
      // contents must be compared instead.
      EXPECT_TRUE(actual.asString32() == expected.asString32());
      break;
    default:
      // Comparing the whole slot also catches stray bits above the kind's width, and compares
      // floats bit for bit.
      EXPECT_EQ(actual.slotAs<std::uint64_t>(), expected.slotAs<std::uint64_t>());
  }
}

// Every kind, under every layout flag, at an unaligned position, read back
// with the field's width and with the default count.
TEST(AtomBitsTest, EveryKindRoundTripsUnderEveryLayout) {
  // The eight combinations of the three flags.
  const unsigned int layouts[] = {0,
                                  BIT_MSB_FIRST,
                                  BIT_SWAP_BYTES,
                                  BIT_MSB_FIRST | BIT_SWAP_BYTES,
                                  BIT_SIGN_EXTEND,
                                  BIT_MSB_FIRST | BIT_SIGN_EXTEND,
                                  BIT_SWAP_BYTES | BIT_SIGN_EXTEND,
                                  BIT_MSB_FIRST | BIT_SWAP_BYTES | BIT_SIGN_EXTEND};
  for (const Atom& value : roundTripValues()) {
    for (const unsigned int flags : layouts) {
      SCOPED_TRACE(testing::Message() << "kind " << value.getTypeCode() << ", flags " << flags);
      // The three bits 101 push the field to bit 3, so it crosses byte boundaries.
      Buffer buffer = bufferOf({0x05}, 3);
      const unsigned int written = value.pack(buffer, Buffer::END, DEFAULT, flags,
                                              Buffer::MAX_LENGTH);
      // Fatal, because the reads below use this count.
      ASSERT_GT(written, 0u);
      ASSERT_GE(buffer.getLength(), 3 + written);
      if ((flags & BIT_MSB_FIRST) == 0) {
        // The bits before the field are kept (positions count alike only
        // in the LSB-first orders).
        EXPECT_EQ(fieldBits(buffer, 0, 3), 5u);
      }
      const TypeCode kind = value.getTypeCode();
      // The mask leaves BIT_SIGN_EXTEND out, so the skip applies with or without that flag, but
      // not once BIT_SWAP_BYTES is set as well.
      if ((kind == Lang::Bool || kind == Lang::Char8) &&
          (flags & (BIT_MSB_FIRST | BIT_SWAP_BYTES)) == BIT_MSB_FIRST) {
        // Written as a 32-bit unit, read as an 8-bit one: in this order the
        // unit width moves the field (see PackedBoolAndChar8AreThirtyTwoBitUnits).
        continue;
      }

      Atom back;
      EXPECT_EQ(back.unpack(kind, buffer, 3, written, flags), written);
      expectSameValue(back, value);

      // A default count is refused for the floating-point kinds, as the "Float64 by default" case
      // of UnpackScalars shows.
      if (kind == Lang::Float32 || kind == Lang::Float64) continue;  // exact counts only
      Atom byDefault;
      // Asks for more than 0 rather than for `written`, because the default count may take in bits
      // behind the field; an Int16 can report 24.
      EXPECT_GT(byDefault.unpack(kind, buffer, 3, DEFAULT, flags), 0u);
      expectSameValue(byDefault, value);
    }
  }
}

// Bool and Char8 travel as 32-bit values and are read back through the
// 8-bit member. In the LSB-first orders and the big-endian stream that
// makes no difference; with BIT_MSB_FIRST alone a field sits inside units
// of the member's width, so such a field reads back through the 32-bit
// kinds, not through Bool or Char8.
TEST(AtomBitsTest, PackedBoolAndChar8AreThirtyTwoBitUnits) {
  for (const Atom& value : {Atom(true), Atom('\xE9')}) {
    SCOPED_TRACE(value.getTypeCode());
    Buffer wide;
    Buffer narrow;
    // The 32-bit value handed to the buffer: 1 for true, and the byte 0xE9 sign-extended for the
    // Char8.
    const std::uint64_t wire = value.getTypeCode() == Lang::Bool ? 1 : 0xFFFFFFE9;
    EXPECT_EQ(value.pack(wide, 3, 8, BIT_MSB_FIRST, Buffer::MAX_LENGTH), 8u);
    // A Uint32 with the same number takes the same 32-bit buffer member, so equal bytes show that
    // Bool and Char8 go that way.
    EXPECT_EQ(Atom(static_cast<unsigned int>(wire)).pack(narrow, 3, 8, BIT_MSB_FIRST,
                                                          Buffer::MAX_LENGTH),
              8u);
    EXPECT_EQ(hexOf(wide), hexOf(narrow));
    Atom back;
    EXPECT_EQ(back.unpack(Lang::Uint32, wide, 3, 8, BIT_MSB_FIRST), 8u);
    // No sign extension was asked for, so the 8 bits come back zero-filled: 0xE9 for the Char8.
    EXPECT_EQ(back.asUint32(), wire & 0xFF);
  }
}

// On success resultKind equals kind; on failure it is Empty, with 0 for both the count and the
// slot.
struct UnpackCase {
  const char* label;
  Buffer source;
  TypeCode kind;
  unsigned int position;
  unsigned int count;
  unsigned int flags;
  unsigned int read;
  TypeCode resultKind;
  std::uint64_t slot;  // scalars: the result's slot bits
};

TEST(AtomBitsTest, UnpackScalars) {
  // Bytes 34 FA form 0xFA34, whose low 12 bits are 0xA34, or 2612; bit 11 is set, so extension
  // gives 2612 - 4096 = -1484. From A0 at bit 4 only the four bits 1010 remain, and extending them
  // gives 0xFA. The Int16 default reads all 24 bits but keeps the low 16, so the count can exceed
  // the kind's width.
  const UnpackCase cases[] = {
      {"Int32 in 12", bufferOf({0x34, 0xFA}, 16), Lang::Int32, 0, 12, 0, 12, Lang::Int32, 0xA34},
      {"Int32 in 12 extended", bufferOf({0x34, 0xFA}, 16), Lang::Int32, 0, 12, BIT_SIGN_EXTEND,
       12, Lang::Int32, bitsOf(-1484)},
      {"Uint8 cut at the end, extended", bufferOf({0xA0}, 8), Lang::Uint8, 4, 8, BIT_SIGN_EXTEND,
       4, Lang::Uint8, 0xFA},
      {"Int16 by default", bufferOf({0xFE, 0xFF, 0x12}, 24), Lang::Int16, 0, DEFAULT, 0, 24,
       Lang::Int16, 0xFFFE},
      {"Bool keeps its byte", bufferOf({0x02}, 8), Lang::Bool, 0, 8, 0, 8, Lang::Bool, 2},
      {"Char8", bufferOf({0xE9}, 8), Lang::Char8, 0, 8, 0, 8, Lang::Char8, 0xE9},
      {"Char16", bufferOf({0x3D, 0xD8}, 16), Lang::Char16, 0, 16, 0, 16, Lang::Char16, 0xD83D},
      {"Char32", bufferOf({0x00, 0xF6, 0x01, 0x00}, 32), Lang::Char32, 0, 32, 0, 32,
       Lang::Char32, 0x1F600},
      {"Uint64", bufferOf({1, 2, 3, 4, 5, 6, 7, 8}, 64), Lang::Uint64, 0, 64, 0, 64, Lang::Uint64,
       0x0807060504030201ull},
      {"Float32", bufferOf({0x00, 0x00, 0x80, 0x3F}, 32), Lang::Float32, 0, 32, 0, 32,
       Lang::Float32, bitsOf(1.0f)},
      {"Float64 from 40 bits", bufferOf({1, 2, 3, 4, 5}, 40), Lang::Float64, 0, 64, 0, 40,
       Lang::Float64, 0x0504030201ull},
      // Failures leave the value Empty.
      {"Float64 by default", bufferOf({1, 2, 3, 4, 5, 6, 7, 8}, 64), Lang::Float64, 0, DEFAULT, 0,
       0, Lang::Empty, 0},
      {"Float32 in 16", bufferOf({1, 2, 3, 4}, 32), Lang::Float32, 0, 16, 0, 0, Lang::Empty, 0},
      {"Int32 at the end", bufferOf({1}, 8), Lang::Int32, 8, 8, 0, 0, Lang::Empty, 0},
      {"Int32 count 0", bufferOf({1}, 8), Lang::Int32, 0, 0, 0, 0, Lang::Empty, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Starting from a text rather than Empty makes the failure rows prove that the old value is
    // dropped.
    Atom value("previous");  // its text is released
    EXPECT_EQ(value.unpack(c.kind, c.source, c.position, c.count, c.flags), c.read);
    EXPECT_EQ(value.getTypeCode(), c.resultKind);
    // Reads all 8 bytes, so a negative Int32 must still leave the upper half of the slot zero.
    EXPECT_EQ(value.slotAs<std::uint64_t>(), c.slot);
  }
}

TEST(AtomBitsTest, UnpackTexts) {
  Atom value;
  const Buffer ab = bufferOf({0x41, 0x42, 0x00, 0x43}, 32);
  // 24 bits are A, B and the zero unit; the 0x43 behind them is not read.
  EXPECT_EQ(value.unpack(Lang::String8, ab, 0, DEFAULT, 0), 24u);
  EXPECT_EQ(value.getTypeCode(), Lang::String8);
  EXPECT_STREQ(value.slotAs<const char*>(), "AB");
  // An explicit count: no terminator needed in the buffer.
  EXPECT_EQ(value.unpack(Lang::String8, ab, 8, 8, 0), 8u);
  EXPECT_STREQ(value.slotAs<const char*>(), "B");
  // 20 bits without a zero unit: two characters and the last 4 bits.
  EXPECT_EQ(value.unpack(Lang::String8, bufferOf({0x41, 0x42, 0xF3}, 20), 0, DEFAULT, 0), 20u);
  EXPECT_STREQ(value.slotAs<const char*>(), "AB\x03");
  // A count far beyond the buffer reads what there is.
  EXPECT_EQ(value.unpack(Lang::String8, ab, 0, 0xFFFFFFF0u, 0), 32u);
  EXPECT_STREQ(value.slotAs<const char*>(), "AB");

  EXPECT_EQ(value.unpack(Lang::String16, bufferOf({0x41, 0x00, 0xAC, 0x20, 0, 0}, 48), 0,
                         DEFAULT, 0),
            48u);
  EXPECT_EQ(value.getTypeCode(), Lang::String16);
  // Points into the Atom's own payload and is valid only until the next unpack replaces it.
  const unsigned short* text16 = value.slotAs<const unsigned short*>();
  EXPECT_EQ(text16[0], 0x41);
  EXPECT_EQ(text16[1], 0x20AC);
  EXPECT_EQ(text16[2], 0);

  EXPECT_EQ(value.unpack(Lang::String32, bufferOf({0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0}, 64), 0,
                         DEFAULT, 0),
            64u);
  EXPECT_EQ(value.getTypeCode(), Lang::String32);
  EXPECT_EQ(std::wstring(value.slotAs<const wchar_t*>()), L"\U0001F600");

  // Position 32 is exactly the buffer's length, so nothing is left to read and the String32 held
  // before gives way to Empty.
  EXPECT_EQ(value.unpack(Lang::String8, ab, 32, DEFAULT, 0), 0u);
  EXPECT_EQ(value.getTypeCode(), Lang::Empty);
}

TEST(AtomBitsTest, UnpackABitBufferGivesASharedView) {
  Buffer source = bufferOf({0xAB, 0x0C}, 12);
  Atom view;
  EXPECT_EQ(view.unpack(Lang::BitBuffer, source, 4, DEFAULT, 0), 8u);
  // Fatal, because the next line follows the pointer in the slot.
  ASSERT_EQ(view.getTypeCode(), Lang::BitBuffer);
  // Refers to the buffer object the Atom owns, so it must not be used after the next unpack into
  // `view`.
  const Buffer& bits = *view.slotAs<const Buffer*>();
  EXPECT_EQ(bits.getLength(), 8u);
  EXPECT_TRUE(bits.getStorage() == source.getStorage());
  // From bit 4 the view sees the high half of AB, then the low half of 0C: A in the low four bits
  // and C above it, 0xCA.
  EXPECT_EQ(fieldBits(bits, 0, 8), 0xCAu);
  // A later write through the source shows through the view.
  EXPECT_EQ(Atom(static_cast<unsigned char>(0x5)).pack(source, 4, 4, 0, Buffer::MAX_LENGTH), 4u);
  EXPECT_EQ(fieldBits(bits, 0, 4), 0x5u);

  EXPECT_EQ(view.unpack(Lang::BitBuffer, source, 2, 3, 0), 3u);
  EXPECT_EQ(view.slotAs<const Buffer*>()->getLength(), 3u);
  // Position 13 lies past the 12 bits. unpackBitBuffer tests for this before subtracting, since
  // the unsigned 12 - 13 would wrap to a huge length.
  EXPECT_EQ(view.unpack(Lang::BitBuffer, source, 13, DEFAULT, 0), 0u);
  EXPECT_EQ(view.getTypeCode(), Lang::Empty);
}

// Atom::unpack turns such kinds away before it clears anything, unlike a failed read of an
// ordinary kind, which ends Empty.
TEST(AtomBitsTest, UnpackOfAKindWithoutValueChangesNothing) {
  const Buffer source = bufferOf({0x01}, 8);
  Atom value(7);
  EXPECT_EQ(value.unpack(Lang::Empty, source, 0, 8, 0), 0u);
  EXPECT_EQ(value.unpack(static_cast<TypeCode>(99), source, 0, 8, 0), 0u);
  EXPECT_EQ(value.getTypeCode(), Lang::Int32);
  EXPECT_EQ(value.asInt32(), 7);
}

// Reading from the Atom's own bit buffer must not release the buffer
// while it is read.
TEST(AtomBitsTest, UnpackFromItsOwnBitBuffer) {
  Atom value(bufferOf({0xE9, 0x01}, 16));
  // The source reference names the very object the Atom owns, which is gone once the call returns.
  // The byte 0xE9 is 233, and 233 - 256 = -23.
  EXPECT_EQ(value.unpack(Lang::Int8, *value.slotAs<const Buffer*>(), 0, 8, 0), 8u);
  EXPECT_EQ(value.getTypeCode(), Lang::Int8);
  EXPECT_EQ(value.asInt8(), -23);

  Atom view(bufferOf({0xE9, 0x01}, 16));
  // The new view shares the storage, so it stays readable after the old buffer object is deleted.
  EXPECT_EQ(view.unpack(Lang::BitBuffer, *view.slotAs<const Buffer*>(), 8, DEFAULT, 0), 8u);
  EXPECT_EQ(fieldBits(*view.slotAs<const Buffer*>(), 0, 8), 0x01u);
}

struct AsBitBufferCase {
  const char* label;
  Atom value;
  unsigned int length;
  const char* hex;
};

TEST(AtomBitsTest, AsBitBuffer) {
  const unsigned short text16[] = {'A', 'B', ' ', '0', 'C', 0};
  // Scalars give their slot bytes, low byte first. Texts are parsed, not copied: "AB 0C" becomes
  // two bytes rather than five characters, and sixteen binary digits become D5 03. This differs
  // from pack, which writes a text's own units.
  const AsBitBufferCase cases[] = {
      {"Empty", Atom(), 0, ""},
      {"Bool", Atom(true), 8, "01"},
      {"Int8", Atom(static_cast<signed char>(-2)), 8, "FE"},
      {"Uint8", Atom(static_cast<unsigned char>(0x7F)), 8, "7F"},
      {"Char8", Atom('\xE9'), 8, "E9"},
      {"Int16", Atom(static_cast<short>(-2)), 16, "FE FF"},
      {"Uint16", Atom(static_cast<unsigned short>(0x1234)), 16, "34 12"},
      {"Char16", char16(0xD83D), 16, "3D D8"},
      {"Int32", Atom(-2), 32, "FE FF FF FF"},
      {"Uint32", Atom(258u), 32, "02 01 00 00"},
      {"Float32", Atom(1.0f), 32, "00 00 80 3F"},
      {"Char32", Atom(static_cast<wchar_t>(0x1F600)), 32, "00 F6 01 00"},
      {"Int64", Atom(-2LL), 64, "FE FF FF FF FF FF FF FF"},
      {"Uint64", Atom(0x0102030405060708ull), 64, "08 07 06 05 04 03 02 01"},
      {"Float64", Atom(1.0), 64, "00 00 00 00 00 00 F0 3F"},
      // Texts are read as the buffer's text form.
      {"String8", Atom("AB 0C"), 16, "AB 0C"},
      {"String8 binary", Atom("11010101 00000011"), 16, "D5 03"},
      {"String16", Atom(static_cast<const unsigned short*>(text16)), 16, "AB 0C"},
      {"String32", Atom(L"AB 0C"), 16, "AB 0C"},
      {"String8 null", Atom(static_cast<const char*>(nullptr)), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Buffer buffer = c.value.asBitBuffer();
    EXPECT_EQ(buffer.getLength(), c.length);
    EXPECT_EQ(hexOf(buffer), c.hex);
  }
}

TEST(AtomBitsTest, AsBitBufferOfABitBufferIsASecondView) {
  Buffer source = bufferOf({0xAB, 0x0C}, 16);
  const Buffer child = source.makeChild(4, 8);
  // Two hand-overs are checked here: the Atom makes its own buffer object from the child, and
  // asBitBuffer returns another, with offset, length and storage unchanged through both.
  const Atom value(child);
  Buffer view = value.asBitBuffer();
  EXPECT_TRUE(view.getStorage() == source.getStorage());
  EXPECT_EQ(view.getLength(), 8u);
  EXPECT_EQ(view.getOffset(), child.getOffset());
  EXPECT_EQ(fieldBits(view, 0, 8), 0xCAu);
  // Writes through the view reach the Atom's buffer.
  EXPECT_EQ(view.pack(static_cast<unsigned char>(0x11), 0, 8, 0, Buffer::MAX_LENGTH), 8u);
  // Read through the Atom's slot rather than through `view`, so the write is seen in the shared
  // storage.
  EXPECT_EQ(fieldBits(*value.slotAs<const Buffer*>(), 0, 8), 0x11u);
}

}  // namespace
