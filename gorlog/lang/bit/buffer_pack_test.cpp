/*
 * Checks that values packed into a Buffer come back from unpack, and that a refused pack leaves
 * bits and length alone. The calls share one pattern: position END appends, an old size of SAME
 * overwrites as many bits as are written, and an old size of 0 inserts. Both calls return the
 * number of bits moved, 0 on refusal, so the tests compare that count as well as the content.
 * Content is often read with bitsOf, which goes straight to the storage bytes and so does not
 * depend on unpack being right.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "lang/bit/bit_field.h"
#include "lang/bit/buffer.h"
#include "lang/bit/buffer_test_support.h"

namespace {

using Lang::Bit::BIT_MSB_FIRST;
using Lang::Bit::BIT_SIGN_EXTEND;
using Lang::Bit::BIT_SWAP_BYTES;
using Lang::Bit::Buffer;

// As a position this appends; as a count it takes a whole string with its zero, or a whole source
// buffer.
constexpr unsigned int END = Buffer::END;
// As an old size this stands for the size of the new field, so nothing behind the field moves.
constexpr unsigned int SAME = Buffer::MAX_LENGTH;

using BitTest::bitsOf;

TEST(BufferPackTest, IntegersAppendOverwriteAndInsert) {
  Buffer b;
  EXPECT_EQ(b.pack(static_cast<unsigned char>(0xAB), END, 8, 0, SAME), 8u);
  EXPECT_EQ(b.getLength(), 8u);
  EXPECT_EQ(b.pack(static_cast<unsigned char>(0x0F), END, 8, 0, SAME), 8u);
  // Bit 0 is written first, so 0xAB (1010 1011) reads 11010101.
  EXPECT_EQ(bitsOf(b), "11010101" "11110000");

  // Insert: the old bits move up.
  EXPECT_EQ(b.pack(static_cast<unsigned char>(0x01), 0, 8, 0, 0), 8u);
  EXPECT_EQ(bitsOf(b), "10000000" "11010101" "11110000");
  // Overwrite in place.
  EXPECT_EQ(b.pack(static_cast<unsigned short>(0), 4, 8, 0, SAME), 8u);
  EXPECT_EQ(bitsOf(b), "10000000" "00000101" "11110000");
  // Replace a 16-bit field by a 4-bit one.
  EXPECT_EQ(b.pack(0xFu, 8, 4, 0, 16), 4u);
  // Sixteen bits leave and four enter: the length goes from 24 to 12.
  EXPECT_EQ(bitsOf(b), "10000000" "1111");
  // A field past the end adds a cleared gap.
  Buffer g;
  g.pack(static_cast<unsigned char>(0xFF), END, 8, 0, SAME);
  EXPECT_EQ(g.pack(0xFull, 20, 4, 0, SAME), 4u);
  EXPECT_EQ(bitsOf(g), "11111111" + std::string(12, '0') + "1111");
}

TEST(BufferPackTest, SignExtension) {
  Buffer b;
  // The field is wider than the 8-bit source, so bit 7 of 0x80 is repeated into bits 8 to 11.
  EXPECT_EQ(b.pack(static_cast<unsigned char>(0x80), 0, 12, BIT_SIGN_EXTEND, SAME), 12u);
  EXPECT_EQ(bitsOf(b), "0000000" "11111");

  Buffer c;
  c.pack(static_cast<unsigned char>(0xA0), END, 8, 0, SAME);  // bits 4..7 = 0,1,0,1
  unsigned char v = 0;
  // Eight bits are asked for but four remain. The sign comes from the last bit really read: 1010
  // becomes 0xFA, where the plain read below gives 0x0A.
  EXPECT_EQ(c.unpack(v, 4, 8, BIT_SIGN_EXTEND), 4u);
  EXPECT_EQ(v, 0xFA);
  EXPECT_EQ(c.unpack(v, 4, 8, 0), 4u);
  EXPECT_EQ(v, 0x0A);
  unsigned long long wide = 0;
  EXPECT_EQ(c.unpack(wide, 0, 100, BIT_SIGN_EXTEND), 8u);
  EXPECT_EQ(wide, 0xFFFFFFFFFFFFFFA0ull);
  // With nothing left to read, an integer target is still set to 0; it held 0x0A before.
  EXPECT_EQ(c.unpack(v, 8, 8, 0), 0u);  // at the end
  EXPECT_EQ(v, 0);
}

// Packs random values of type T at random places and sizes under the flag values 0 to 7, then
// reads each back with the same flags. The expected value is computed here by masking,
// independently of the buffer code.
template <class T>
void roundTripAllOrders(std::mt19937_64& rng) {
  constexpr unsigned int W = sizeof(T) * 8;
  for (unsigned int flags = 0; flags < 8; ++flags)
    for (int round = 0; round < 150; ++round) {
      Buffer b;
      // Up to 89 single bits go in first, so that fields also start off byte boundaries and span
      // several bytes.
      const unsigned int before = rng() % 90;
      for (unsigned int i = 0; i < before; ++i) b.pack(static_cast<unsigned char>(rng()), END, 1, 0, SAME);
      const unsigned int count = 1 + rng() % W;
      const unsigned int position = (round % 3 == 0) ? END : static_cast<unsigned int>(rng() % (before + 1));
      // The read needs a real position: an appended field starts at the old length.
      const unsigned int at = position == END ? before : position;
      const T value = static_cast<T>(rng());
      // Odd rounds insert the field, even rounds overwrite.
      ASSERT_EQ(b.pack(value, position, count, flags, round % 2 ? 0u : SAME), count);
      // Not an equality: bits may follow the field, and a unit order may grow the buffer past the
      // field's end.
      ASSERT_GE(b.getLength(), at + count);
      T back = 0;
      ASSERT_EQ(b.unpack(back, at, count, flags), count);
      // The full width is handled apart because shifting a 32-bit or 64-bit one by its own width
      // is undefined.
      T expected = count == W ? value : static_cast<T>(value & ((T{1} << count) - 1));
      // Example: 4 bits of an unsigned char holding 1101 have bit 3 set, so 0x0D is expected back
      // as 0xFD.
      if ((flags & BIT_SIGN_EXTEND) && count < W && ((value >> (count - 1)) & 1))
        expected = static_cast<T>(expected | ~((T{1} << count) - 1));
      ASSERT_EQ(static_cast<unsigned long long>(back), static_cast<unsigned long long>(expected))
          << "width " << W << " flags " << flags << " at " << at << " count " << count;
    }
}

TEST(BufferPackTest, IntegersRoundTripUnderEveryLayout) {
  // The fixed seed makes a failure repeatable. The four widths draw from one generator, so
  // reordering these calls changes the values each one gets.
  std::mt19937_64 rng(11);
  roundTripAllOrders<unsigned char>(rng);
  roundTripAllOrders<unsigned short>(rng);
  roundTripAllOrders<unsigned int>(rng);
  roundTripAllOrders<unsigned long long>(rng);
}

TEST(BufferPackTest, UnitOrderKeepsWholeUnitsInsideTheStorage) {
  // Under BIT_MSB_FIRST the 16-bit unit of a 12-bit field reaches 4 bits
  // past the field: the buffer grows to the end of the unit.
  Buffer b;
  EXPECT_EQ(b.pack(static_cast<unsigned short>(0xABC), END, 12, BIT_MSB_FIRST, SAME), 12u);
  EXPECT_EQ(b.getLength(), 16u);
  unsigned short v = 0;
  EXPECT_EQ(b.unpack(v, 0, 12, BIT_MSB_FIRST), 12u);
  EXPECT_EQ(v, 0xABC);
  EXPECT_EQ(b.pack(1.5, END, 64, BIT_MSB_FIRST, SAME), 64u);
  // The double covers bits 16 to 79, and the length ends at 128, the next multiple of 64.
  EXPECT_EQ(b.getLength(), 128u);

  // A view that cannot grow to the unit's end refuses the field.
  auto memory = std::make_unique<unsigned char[]>(2);
  memory[0] = 0x11;
  memory[1] = 0x22;
  // The memory has 16 bits but the view claims 12, so the unit's last 4 bits lie outside it. The
  // refusal must come before any byte is written.
  Buffer view(memory.get(), 12, 0);
  EXPECT_EQ(view.pack(static_cast<unsigned short>(0xFFF), 0, 12, BIT_MSB_FIRST, SAME), 0u);
  EXPECT_EQ(view.getLength(), 12u);
  EXPECT_EQ(memory[0], 0x11);
  EXPECT_EQ(memory[1], 0x22);

  // Reading a unit that runs past a one-byte block reads no byte past it.
  auto one = std::make_unique<unsigned char[]>(1);
  one[0] = 0xFF;
  const Buffer small(one.get(), 8, 0);
  unsigned long long w = 1;
  // Just the counts are compared; the exact one-byte heap block lets a sanitizer report a read
  // beyond it.
  EXPECT_EQ(small.unpack(w, 0, 8, BIT_MSB_FIRST), 8u);
  unsigned int x = 1;
  EXPECT_EQ(small.unpack(x, 4, 4, BIT_MSB_FIRST), 4u);
  double d = 0;
  EXPECT_EQ(small.unpack(d, 0, 64, BIT_MSB_FIRST), 8u);
}

TEST(BufferPackTest, FloatingPoint) {
  Buffer b;
  // A floating-point value is packed whole or not at all, so 31 bits are refused.
  EXPECT_EQ(b.pack(1.25f, END, 31, 0, SAME), 0u);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.pack(1.25f, END, 32, BIT_SIGN_EXTEND, SAME), 32u);
  EXPECT_EQ(b.pack(-2.5, END, 64, BIT_SWAP_BYTES, SAME), 64u);
  float f = 0;
  double d = 0;
  EXPECT_EQ(b.unpack(f, 0, 32, 0), 32u);
  EXPECT_EQ(f, 1.25f);
  EXPECT_EQ(b.unpack(d, 32, 64, BIT_SWAP_BYTES), 64u);
  EXPECT_EQ(d, -2.5);
  f = 7.0f;
  // Unlike an integer target, a floating-point one keeps its old value when the read is refused,
  // for a short count as well as at the end.
  EXPECT_EQ(b.unpack(f, 0, 31, 0), 0u);
  EXPECT_EQ(f, 7.0f);
  EXPECT_EQ(b.unpack(f, 96, 32, 0), 0u);
  EXPECT_EQ(f, 7.0f);

  // A 40-bit buffer gives its 40 bits in the low part of the pattern.
  Buffer forty;
  forty.pack(0xFFFFFFFFFFull, END, 40, 0, SAME);
  EXPECT_EQ(forty.unpack(d, 0, 64, 0), 40u);
  std::uint64_t pattern;
  // The pattern is compared as an integer, which also shows that bits 40 to 63 are zero.
  std::memcpy(&pattern, &d, sizeof pattern);
  EXPECT_EQ(pattern, 0xFFFFFFFFFFull);
}

TEST(BufferPackTest, Strings) {
  Buffer b;
  // The default count includes the closing zero: three units, 24 bits. An explicit count cuts the
  // text without adding a zero, or fills up with zeros, as the next two calls show.
  EXPECT_EQ(b.pack("ab", END, END, 0, SAME), 24u);
  EXPECT_EQ(b.pack("xyz", END, 16, 0, SAME), 16u);
  EXPECT_EQ(b.pack("q", END, 32, 0, SAME), 32u);
  EXPECT_EQ(b.getLength(), 72u);
  char text[9] = {};
  EXPECT_EQ(b.unpack(text, 0, 72, 0), 72u);
  EXPECT_EQ(std::memcmp(text, "ab\0xyq\0\0\0", 9), 0);

  EXPECT_EQ(b.unpack(static_cast<char*>(nullptr), 0, 0, 0), 24u);  // measures "ab" and its zero
  char two[2] = {};
  EXPECT_EQ(b.unpack(two, 0, 16, 0), 16u);
  EXPECT_EQ(std::string(two, 2), "ab");
  // At the end nothing is read, but the first unit is set to zero; it held 'a'.
  EXPECT_EQ(b.unpack(text, 72, 8, 0), 0u);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(b.pack(static_cast<const char*>(nullptr), END, END, 0, SAME), 0u);

  Buffer noZero;
  noZero.pack(0xFFFFFu, END, 20, 0, SAME);
  // Without a zero unit the measuring stops at the end of the buffer, counting the last incomplete
  // unit too.
  EXPECT_EQ(noZero.unpack(static_cast<char*>(nullptr), 0, 0, 0), 20u);

  // Old size caps the default count when it is smaller than the string.
  Buffer capped;
  capped.pack(0u, END, 32, 0, SAME);
  // The string needs 48 bits with its zero, but the field replaced has 16, so the length stays at
  // 32.
  EXPECT_EQ(capped.pack("hello", 0, END, 0, 16), 16u);
  EXPECT_EQ(capped.getLength(), 32u);

  // Wider units, also in MSB-first order: every 8-bit group keeps its value.
  for (unsigned int flags : {0u, BIT_MSB_FIRST}) {
    SCOPED_TRACE(flags);
    Buffer w;
    const wchar_t* wide = L"h\u00e9";
    const unsigned short utf16[] = {0x68, 0x20AC, 0};
    w.pack(static_cast<unsigned char>(1), END, 3, 0, SAME);  // off byte boundaries
    // Three units of 32 bits each, which holds where wchar_t has four bytes. The second string
    // therefore starts at 3 + 96 = 99.
    EXPECT_EQ(w.pack(wide, END, END, flags, SAME), 96u);
    EXPECT_EQ(w.pack(utf16, END, END, flags, SAME), 48u);
    EXPECT_EQ(w.unpack(static_cast<wchar_t*>(nullptr), 3, 0, flags), 96u);
    EXPECT_EQ(w.unpack(static_cast<unsigned short*>(nullptr), 99, 0, flags), 48u);
    // Filled with ones so that the closing zeros must come from the buffer.
    wchar_t wback[3] = {1, 1, 1};
    unsigned short uback[3] = {1, 1, 1};
    EXPECT_EQ(w.unpack(wback, 3, 96, flags), 96u);
    EXPECT_EQ(w.unpack(uback, 99, 48, flags), 48u);
    EXPECT_EQ(std::wstring(wback), wide);
    EXPECT_EQ(uback[1], 0x20AC);
    EXPECT_EQ(uback[2], 0);
  }
}

TEST(BufferPackTest, Buffers) {
  Buffer source;
  source.pack(0xABCu, END, 12, 0, SAME);
  Buffer b;
  EXPECT_EQ(b.pack(source, END, END, 0, SAME), 12u);
  // A count above the source's 12 bits is refused, not cut or filled up.
  EXPECT_EQ(b.pack(source, END, 20, 0, SAME), 0u);
  EXPECT_EQ(bitsOf(b), bitsOf(source));

  // Into itself: the source is read before anything moves.
  EXPECT_EQ(b.pack(b, 0, END, 0, 0), 12u);
  EXPECT_EQ(bitsOf(b), bitsOf(source) + bitsOf(source));

  Buffer sixteen;
  sixteen.pack(static_cast<unsigned short>(0xF0F0), END, 16, 0, SAME);
  // The target shares storage with source here; unpack must give it storage of its own instead of
  // writing into the shared bits.
  Buffer target = source;
  EXPECT_EQ(sixteen.unpack(target, 3, 8, 0), 8u);
  EXPECT_EQ(bitsOf(target), bitsOf(sixteen).substr(3, 8));
  EXPECT_TRUE(target.isResizeable());
  EXPECT_EQ(target.getParent(), nullptr);
  target.fillBits(0, 8, true);
  EXPECT_EQ(bitsOf(sixteen), "0000111100001111");
  EXPECT_EQ(bitsOf(source), "001111010101");  // the old target's storage is untouched
  // A failed read empties a buffer target, dropping its earlier bits.
  EXPECT_EQ(sixteen.unpack(target, 20, 8, 0), 0u);
  EXPECT_TRUE(target.empty());
}

TEST(BufferPackTest, ReadOnlyBuffersRefuseEveryPack) {
  Buffer b;
  b.pack(0u, END, 32, 0, SAME);
  // The mark sits on the storage, not on this one view. The packs at position 0 fit into the 32
  // bits, so lack of room cannot explain their refusal.
  b.getStorage()->setReadOnly(true);
  Buffer other;
  other.pack(0xFFu, END, 8, 0, SAME);
  EXPECT_EQ(b.pack(static_cast<unsigned char>(1), 0, 8, 0, SAME), 0u);
  EXPECT_EQ(b.pack(1ull, END, 8, 0, SAME), 0u);
  EXPECT_EQ(b.pack(1.0f, 0, 32, 0, SAME), 0u);
  EXPECT_EQ(b.pack(1.0, 0, 64, 0, SAME), 0u);
  EXPECT_EQ(b.pack("x", 0, END, 0, SAME), 0u);
  EXPECT_EQ(b.pack(other, 0, END, 0, SAME), 0u);
  EXPECT_EQ(bitsOf(b), std::string(32, '0'));
}

}  // namespace
