/*
 * Checks the bit-field primitives against a slow model that works out, one bit at a time, which
 * memory bit holds which bit of a value. Most tests fill memory with random bytes, run the model
 * on one copy and the real function on another, and compare whole buffers, so a stray write
 * outside the field shows up as well as a wrong field. Tables of worked examples pin the layouts
 * independently of the model. Generators start from fixed seeds and are used without
 * distributions, so a failing case comes back on the next run as long as the order of draws in
 * that test is unchanged.
 */
#include "lang/bit/bit_field.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Lang::Bit;
using Bytes = std::vector<unsigned char>;

// ---- Per-bit reference model, written straight from the layout rules. ----

struct BitRef {
  // Index of the byte in the buffer; bit below counts from that byte's least significant end,
  // whatever order the stream uses.
  std::size_t byte;
  unsigned int bit;
};

// Maps stream position q to its place in memory. Example for order 1 with n = 16: q = 6 gives b =
// 9, so byte 1, bit 1, and q = 8 gives b = 7, so byte 0, bit 7. The same field therefore runs from
// the unit's second byte back into its first. Order 2 falls to the default, because its group
// reversal is applied by the callers through groupSource.
BitRef locate(unsigned int order, unsigned int n, unsigned int q) {
  order &= 3;
  // For one-byte units both cases give the same place, since b is 7 - q % 8 and each unit is one
  // byte.
  if (order == 1 && n == 8) order = 3;
  switch (order) {
    case 3:
      return {q / 8, 7 - q % 8};
    case 1: {
      // Positions count down from the unit's top, while the unit's bytes lie least significant
      // first, so b / 8 is directly the byte offset within the unit.
      const unsigned int b = n - 1 - q % n;
      return {static_cast<std::size_t>(q / n) * (n / 8) + b / 8, b % 8};
    }
    default:
      return {q / 8, q % 8};
  }
}

// at() throws when a position lies past the buffer, so a badly sized test case fails visibly
// instead of comparing stray memory.
bool getRef(const Bytes& m, BitRef r) { return (m.at(r.byte) >> r.bit) & 1; }
void setRef(Bytes& m, BitRef r, bool v) {
  if (v)
    m.at(r.byte) |= static_cast<unsigned char>(1u << r.bit);
  else
    m.at(r.byte) &= static_cast<unsigned char>(~(1u << r.bit));
}

// For order 2, the memory bit at field offset i holds value bit groupSource(i).
unsigned int groupSource(unsigned int w, unsigned int i) {
  // Example for w = 12: offsets 0..7 map to value bits 4..11 and offsets 8..11 to bits 0..3, so
  // 0xABC is stored as AB 0C. Below 8 bits there is no whole group and the mapping is the
  // identity, as in order 0.
  const unsigned int whole = w / 8;
  if (i < 8 * whole) return w - 8 * (i / 8 + 1) + i % 8;
  return i - 8 * whole;
}

// Writes the field bit by bit. In orders 1 and 3 value bit i goes to position pos + w - 1 - i,
// which puts the most significant bit first; in order 2 the loop walks memory offsets and looks up
// the value bit for each.
void refPack(Bytes& m, unsigned int pos, unsigned int w, std::uint64_t value, unsigned int flags,
             unsigned int n) {
  const unsigned int order = flags & 3;
  // Bits at n and above read as 0, which models both the cut to N bits and the zero extension of
  // wider fields. The test i < 64 must come before the shift, as shifting a 64-bit value by 64 or
  // more is undefined.
  auto valueBit = [&](unsigned int i) { return i < n && i < 64 && ((value >> i) & 1); };
  for (unsigned int i = 0; i < w; ++i) {
    if (order == 0) setRef(m, locate(0, n, pos + i), valueBit(i));
    if (order == 1 || order == 3) setRef(m, locate(order, n, pos + w - 1 - i), valueBit(i));
    if (order == 2) setRef(m, locate(0, n, pos + i), valueBit(groupSource(w, i)));
  }
}

std::uint64_t refUnpack(const Bytes& m, unsigned int pos, unsigned int w, unsigned int flags,
                        unsigned int n) {
  const unsigned int order = flags & 3;
  // The width is clamped before the loop because orders 1, 2 and 3 place bits relative to the
  // field's end or width. With n = 8 and w = 12 in order 3, the result is the first 8 positions,
  // not the last 8.
  if (w > n) w = n;
  std::uint64_t v = 0;
  for (unsigned int i = 0; i < w; ++i) {
    bool b = false;
    // Value bit that receives the bit just read; it differs from i in order 2 alone, where the
    // loop index is a memory offset.
    unsigned int target = i;
    if (order == 0) b = getRef(m, locate(0, n, pos + i));
    if (order == 1 || order == 3) b = getRef(m, locate(order, n, pos + w - 1 - i));
    if (order == 2) {
      b = getRef(m, locate(0, n, pos + i));
      target = groupSource(w, i);
    }
    if (b) v |= std::uint64_t{1} << target;
  }
  return v;
}

// Copy between an LSB-first (flags 0) or MSB-first (BIT_MSB_FIRST) stream on
// each side; between differing orders each 8-bit group keeps its value.
void refCopy(const Bytes& src, unsigned int s, Bytes& dst, unsigned int d, unsigned int count,
             unsigned int sf, unsigned int df) {
  // One-byte units are used for both sides, so BIT_MSB_FIRST here selects the MSB-first stream,
  // not the N-bit unit layout it selects in the pack functions.
  const unsigned int so = (sf & BIT_MSB_FIRST) ? 3 : 0;
  const unsigned int dor = (df & BIT_MSB_FIRST) ? 3 : 0;
  for (unsigned int i = 0; i < count; ++i) {
    unsigned int to = i;
    if (so != dor) {
      const unsigned int g = i / 8;
      // The last group may be short and is reversed within its own size. For count = 20 it has 4
      // bits, so i = 16 goes to offset 19 and i = 19 to offset 16.
      const unsigned int size = std::min(8u, count - 8 * g);
      to = 8 * g + size - 1 - i % 8;
    }
    // Writes happen while later source bits are still unread, so src must not be the buffer being
    // written. The overlap test passes a snapshot for this reason.
    setRef(dst, locate(dor, 8, d + to), getRef(src, locate(so, 8, s + i)));
  }
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

Bytes randomBytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// Picks the function for n at run time, so that one loop can cover the four integer types. The
// casts drop the bits of v above n, matching what the model ignores.
void packN(unsigned int n, Bytes& m, unsigned int pos, unsigned int w, std::uint64_t v,
           unsigned int flags) {
  switch (n) {
    case 8: return pack8(m.data(), pos, w, static_cast<unsigned char>(v), flags);
    case 16: return pack16(m.data(), pos, w, static_cast<unsigned short>(v), flags);
    case 32: return pack32(m.data(), pos, w, static_cast<unsigned int>(v), flags);
    default: return pack64(m.data(), pos, w, v, flags);
  }
}

std::uint64_t unpackN(unsigned int n, const Bytes& m, unsigned int pos, unsigned int w,
                      unsigned int flags) {
  switch (n) {
    // The result starts with bits set, here and in the other cases, so an unpack that merged into
    // the old value, or left it alone for width 0, would be noticed.
    case 8: { unsigned char r = 0xEE; unpack8(r, m.data(), pos, w, flags); return r; }
    case 16: { unsigned short r = 0xEEEE; unpack16(r, m.data(), pos, w, flags); return r; }
    case 32: { unsigned int r = 0xEEEEEEEE; unpack32(r, m.data(), pos, w, flags); return r; }
    default: { unsigned long long r = ~0ull; unpack64(r, m.data(), pos, w, flags); return r; }
  }
}

const unsigned int WIDTHS[] = {8, 16, 32, 64};
constexpr std::size_t MEM = 48;  // bytes; fields stay below byte 32 plus a unit

// ---- Tests ----

TEST(BitFieldTest, PackMatchesReferenceForEveryOrderAndWidth) {
  std::mt19937_64 rng(1);
  for (unsigned int n : WIDTHS)
    for (unsigned int flags = 0; flags < 8; ++flags)  // BIT_SIGN_EXTEND must be ignored
      for (int round = 0; round < 600; ++round) {
        const unsigned int w = 1 + rng() % (round % 4 == 0 ? 80 : 64);  // some wider than n
        // Position 0 is forced now and then because a field of full width at position 0 takes a
        // separate single-store path.
        const unsigned int pos = (round % 16 == 0) ? 0 : rng() % 160;
        const std::uint64_t v = rng();
        Bytes mem = randomBytes(rng, MEM);
        Bytes expected = mem;
        refPack(expected, pos, w, v, flags, n);
        packN(n, mem, pos, w, v, flags);
        if (mem != expected) {
          ADD_FAILURE() << "pack" << n << " pos " << pos << " width " << w << " flags " << flags
                        << "\n got      " << hex(mem) << "\n expected " << hex(expected);
          // Leaves the test at the first mismatch, so one fault gives one report rather than
          // thousands.
          return;
        }
      }
}

TEST(BitFieldTest, UnpackMatchesReferenceAndRoundTrips) {
  std::mt19937_64 rng(2);
  for (unsigned int n : WIDTHS)
    for (unsigned int flags = 0; flags < 8; ++flags)
      for (int round = 0; round < 600; ++round) {
        const unsigned int w = 1 + rng() % 70;
        const unsigned int pos = (round % 16 == 0) ? 0 : rng() % 160;
        const Bytes mem = randomBytes(rng, MEM);
        const std::uint64_t got = unpackN(n, mem, pos, w, flags);
        const std::uint64_t want = refUnpack(mem, pos, w, flags, n);
        ASSERT_EQ(got, want) << "unpack" << n << " pos " << pos << " width " << w << " flags "
                             << flags << " memory " << hex(mem);
        // Writing back what was read leaves the memory as it was, and a fresh
        // value comes back as its low bits.
        Bytes again = mem;
        // The width is clamped to n because packing a wider field would write zeros beyond the n
        // bits that were read, and the memory would no longer match.
        packN(n, again, pos, std::min(w, n), got, flags);
        ASSERT_EQ(hex(again), hex(mem));
        const std::uint64_t v = rng();
        packN(n, again, pos, std::min(w, n), v, flags);
        const unsigned int used = std::min(w, n);
        // The 64-bit case needs its own mask, since 1ull << 64 is undefined.
        ASSERT_EQ(unpackN(n, again, pos, used, flags),
                  v & (used >= 64 ? ~0ull : (1ull << used) - 1));
      }
}

// Memory sized exactly to what a field covers: the sanitizer build reports
// any load or store past it.
TEST(BitFieldTest, TouchesOnlyTheCoveredBytes) {
  std::mt19937_64 rng(7);
  for (unsigned int n : WIDTHS)
    for (unsigned int flags = 0; flags < 4; ++flags)
      for (int round = 0; round < 300; ++round) {
        const unsigned int w = 1 + rng() % 64;
        const unsigned int pos = rng() % 100;
        const bool units = flags == BIT_MSB_FIRST && n > 8;
        const unsigned int end = pos + w;
        // Order 1 loads and stores whole units, so its memory is rounded up to n bits. With n =
        // 32, pos = 30 and w = 5 the field ends at bit 35 and needs 8 bytes, while the byte
        // streams need 5.
        const std::size_t size = units ? (end + n - 1) / n * (n / 8) : (end + 7) / 8;
        Bytes mem = randomBytes(rng, size);
        Bytes expected = mem;
        refPack(expected, pos, w, 0x0123456789ABCDEFull, flags, n);
        packN(n, mem, pos, w, 0x0123456789ABCDEFull, flags);
        ASSERT_EQ(hex(mem), hex(expected)) << n << " " << flags << " " << pos << " " << w;
        ASSERT_EQ(unpackN(n, mem, pos, w, flags), refUnpack(mem, pos, w, flags, n));
        // The same for a run copied between two exactly sized blocks.
        const unsigned int d = rng() % 20;
        Bytes dst = randomBytes(rng, (d + w + 7) / 8);
        Bytes dstExpected = dst;
        // Starts at the byte holding the first bit, so the position passed below is pos % 8 and
        // the block ends with the last covered byte.
        const Bytes src(mem.begin() + pos / 8, mem.begin() + (end + 7) / 8);
        refCopy(src, pos % 8, dstExpected, d, w, flags, flags >> 1);
        // Copy looks at the lowest flag bit of each side, so flags and flags >> 1 run through the
        // four pairings of source and destination order as flags goes from 0 to 3.
        copy(src.data(), pos % 8, dst.data(), d, w, flags, flags >> 1);
        ASSERT_EQ(hex(dst), hex(dstExpected));
      }
}

// One row of the pack table. The before bytes must reach as far as the field does, and in order 1
// to the end of its last unit, because packN hands over a bare pointer with no length.
struct PackExample {
  const char* name;
  unsigned int n, pos, width;
  std::uint64_t value;
  unsigned int flags;
  Bytes before, after;
};

TEST(BitFieldTest, PackExamples) {
  // Order 1 worked through for 0x1234 at position 4: seen as 16-bit numbers the units become
  // 0x0123 and 0x4000, and each is stored low byte first, giving 23 01 00 40. In order 3 the same
  // digits appear in reading order, 01 23 40 00.
  const PackExample cases[] = {
      {"3 bits order 0", 16, 6, 3, 5, 0, {0, 0}, {0x40, 0x01}},
      {"3 bits order 2", 32, 6, 3, 5, 2, {0, 0}, {0x40, 0x01}},
      {"3 bits order 3", 64, 6, 3, 5, 3, {0, 0, 0, 0, 0, 0, 0, 0}, {0x02, 0x80, 0, 0, 0, 0, 0, 0}},
      {"3 bits pack8 order 1", 8, 6, 3, 5, 1, {0, 0}, {0x02, 0x80}},
      {"3 bits pack16 order 1", 16, 6, 3, 5, 1, {0, 0}, {0x80, 0x02}},
      {"0x1234 order 0", 16, 4, 16, 0x1234, 0, {0, 0, 0, 0}, {0x40, 0x23, 0x01, 0x00}},
      {"0x1234 order 1", 16, 4, 16, 0x1234, 1, {0, 0, 0, 0}, {0x23, 0x01, 0x00, 0x40}},
      {"0x1234 order 2", 16, 4, 16, 0x1234, 2, {0, 0, 0, 0}, {0x20, 0x41, 0x03, 0x00}},
      {"0x1234 order 3", 16, 4, 16, 0x1234, 3, {0, 0, 0, 0}, {0x01, 0x23, 0x40, 0x00}},
      {"0xABC order 0", 16, 0, 12, 0xABC, 0, {0, 0}, {0xBC, 0x0A}},
      {"0xABC order 1", 16, 0, 12, 0xABC, 1, {0, 0}, {0xC0, 0xAB}},
      {"0xABC order 2", 16, 0, 12, 0xABC, 2, {0, 0}, {0xAB, 0x0C}},
      {"0xABC order 3", 16, 0, 12, 0xABC, 3, {0, 0}, {0xAB, 0xC0}},
      {"pack8 wider than 8 clears", 8, 0, 16, 0xFF, 0, {0x55, 0x55}, {0xFF, 0x00}},
      {"width 0 writes nothing", 32, 3, 0, ~0ull, 0, {0x5A}, {0x5A}},
      {"one byte keeps other bits", 8, 2, 3, 0, 3, {0xFF}, {0xC7}},
      {"order 1 lands in second unit", 32, 40, 16, 0xFFFF, 1, Bytes(8, 0),
       {0, 0, 0, 0, 0x00, 0xFF, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mem = c.before;
    packN(c.n, mem, c.pos, c.width, c.value, c.flags);
    EXPECT_EQ(hex(mem), hex(c.after));
  }
}

// One row of the unpack table; mem must cover the bits read, rounded up to whole units for order
// 1.
struct UnpackExample {
  unsigned int n, pos, width, flags;
  Bytes mem;
  std::uint64_t result;
};

TEST(BitFieldTest, UnpackExamples) {
  // The first four rows read the same 12 bits of memory span differently. Order 0 takes 0x563412
  // >> 4 and keeps 0x341; order 2 then moves the low group 0x41 to the top and the leftover 3 to
  // the bottom, giving 0x413. Order 1 reads the unit 0x3412 and drops its top 4 bits, giving
  // 0x412.
  const UnpackExample cases[] = {
      {16, 4, 12, 0, {0x12, 0x34, 0x56}, 0x341}, {16, 4, 12, 1, {0x12, 0x34, 0x56}, 0x412},
      {16, 4, 12, 2, {0x12, 0x34, 0x56}, 0x413}, {16, 4, 12, 3, {0x12, 0x34, 0x56}, 0x234},
      {8, 4, 8, 0, {0x12, 0x34}, 0x41},          {8, 4, 8, 3, {0x12, 0x34}, 0x23},
      {16, 0, 16, 0, {0x12, 0x34}, 0x3412},      {16, 0, 16, 1, {0x12, 0x34}, 0x3412},
      {16, 0, 16, 2, {0x12, 0x34}, 0x1234},      {16, 0, 16, 3, {0x12, 0x34}, 0x1234},
      {8, 3, 12, 0, {0xF8, 0x07}, 0xFF},         {32, 5, 0, 0, {0xFF}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " order " + std::to_string(c.flags) + " width " +
                 std::to_string(c.width));
    EXPECT_EQ(unpackN(c.n, c.mem, c.pos, c.width, c.flags), c.result);
  }
}

TEST(BitFieldTest, FillAndSignExtend) {
  Bytes mem(4, 0);
  fill(mem.data(), 4, 20, true);
  EXPECT_EQ(hex(mem), "F0 FF FF 00");
  // A count of 0 must leave the buffer alone, even at a byte boundary.
  fill(mem.data(), 0, 0, true);
  EXPECT_EQ(hex(mem), "F0 FF FF 00");

  Bytes one{0x04};
  signExtend(one.data(), 0, 3, 8);
  EXPECT_EQ(hex(one), "FC");
  // Width 0 has no sign bit, and a width equal to or above the total leaves nothing to extend, so
  // each pair must be a no-op.
  for (auto [w, total] : {std::pair{0u, 8u}, {9u, 8u}, {8u, 8u}}) {
    Bytes b{0x84};
    signExtend(b.data(), 0, w, total);
    EXPECT_EQ(hex(b), "84") << w << "/" << total;
  }

  std::mt19937_64 rng(3);
  for (int round = 0; round < 3000; ++round) {
    Bytes a = randomBytes(rng, 16);
    Bytes ref = a;
    // Position and count stay below 64, so the last bit touched is below 128 and fits the 16
    // bytes; the sign extension below is bounded the same way.
    const unsigned int pos = rng() % 64;
    const unsigned int count = rng() % 64;
    const bool value = rng() & 1;
    fill(a.data(), pos, count, value);
    for (unsigned int i = 0; i < count; ++i) setRef(ref, locate(0, 8, pos + i), value);
    ASSERT_EQ(hex(a), hex(ref)) << pos << " " << count << " " << value;

    const unsigned int width = 1 + rng() % 32;
    const unsigned int total = width + rng() % 32;
    // The sign is read after the fill has been checked, when a and ref are equal, so ref can carry
    // on as the expected buffer for the second operation.
    const bool sign = getRef(a, locate(0, 8, pos + width - 1));
    for (unsigned int i = width; i < total; ++i) setRef(ref, locate(0, 8, pos + i), sign);
    signExtend(a.data(), pos, width, total);
    ASSERT_EQ(hex(a), hex(ref)) << pos << " " << width << " " << total;
  }
}

TEST(BitFieldTest, CopyMatchesReferenceForEveryOrderPair) {
  std::mt19937_64 rng(4);
  for (unsigned int sf : {0u, BIT_MSB_FIRST})
    for (unsigned int df : {0u, BIT_MSB_FIRST})
      for (int round = 0; round < 1500; ++round) {
        const Bytes src = randomBytes(rng, 40);
        Bytes dst = randomBytes(rng, 40);
        // Every fourth case shares the sub-byte alignment (the block path).
        const unsigned int s = rng() % 64;
        // Equal alignment selects the block path when both orders agree; with differing orders it
        // also needs s to be a multiple of 8, and other cases go through the chunked path.
        const unsigned int d = round % 4 == 0 ? (rng() % 8) * 8 + s % 8 : rng() % 64;
        // Short counts exercise runs that stay within a byte or two, and long ones reach up to 249
        // bits, which is four 64-bit chunks. From a start below 64 they end before bit 320, the
        // size of the 40-byte buffers.
        const unsigned int count = round % 5 == 0 ? rng() % 16 : rng() % 250;
        Bytes expected = dst;
        refCopy(src, s, expected, d, count, sf, df);
        copy(src.data(), s, dst.data(), d, count, sf, df);
        ASSERT_EQ(hex(dst), hex(expected))
            << "from " << s << " to " << d << " count " << count << " flags " << sf << df;
      }
}

TEST(BitFieldTest, CopyExamplesAndNoOps) {
  Bytes src{0x12, 0x34, 0x0A};
  Bytes dst(3, 0);
  // The trailing group is the low nibble of 0A. It keeps the value 0xA but starts at the top of
  // the byte in an MSB-first stream, hence A0.
  copy(src.data(), 0, dst.data(), 0, 20, 0, BIT_MSB_FIRST);
  EXPECT_EQ(hex(dst), "12 34 A0");  // whole bytes unchanged, 0xA written MSB first

  Bytes untouched{0x5A, 0xA5};
  copy(src.data(), 0, untouched.data(), 0, 0, 0, 0);
  // A null pointer on either side ends the call before any access; the call with a null
  // destination has no buffer to compare and passes by returning.
  copy(nullptr, 0, untouched.data(), 0, 8, 0, 0);
  copy(src.data(), 0, nullptr, 0, 8, 0, 0);
  move(src.data(), 0, untouched.data(), 0, 0, 0, 0);
  EXPECT_EQ(hex(untouched), "5A A5");
}

TEST(BitFieldTest, MoveEqualsCopyFromSnapshotForAnyOverlap) {
  std::mt19937_64 rng(5);
  for (unsigned int sf : {0u, BIT_MSB_FIRST})
    for (unsigned int df : {0u, BIT_MSB_FIRST})
      for (int round = 0; round < 2000; ++round) {
        Bytes mem = randomBytes(rng, 64);
        const unsigned int s = rng() % 200;
        // A third of the cases put the destination within a few bits of the source, where overlap
        // is tightest. The extra 8 for s < 8 keeps the unsigned subtraction from wrapping: s = 3
        // gives d between 3 and 19.
        const unsigned int d = round % 3 == 0 ? s + (rng() % 17) - 8 + (s < 8 ? 8 : 0)
                                              : rng() % 200;
        // The highest position is 207 + 299 = 506 bits, still inside the 64 bytes.
        const unsigned int count = rng() % 300;
        const Bytes snapshot = mem;
        Bytes expected = mem;
        refCopy(snapshot, s, expected, d, count, sf, df);
        move(mem.data(), s, mem.data(), d, count, sf, df);
        ASSERT_EQ(hex(mem), hex(expected))
            << "from " << s << " to " << d << " count " << count << " flags " << sf << df;
      }
  // The named cases: 26 bits from 7 to 5, and disjoint runs of equal alignment.
  Bytes mem{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23};
  Bytes expected = mem;
  refCopy(Bytes(mem), 7, expected, 5, 26, 0, 0);
  // The runs overlap and their alignments differ, so this goes through the chunked path as a
  // single 26-bit chunk.
  move(mem.data(), 7, mem.data(), 5, 26, 0, 0);
  EXPECT_EQ(hex(mem), hex(expected));
  mem = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23};
  expected = mem;
  refCopy(Bytes(mem), 3, expected, 27, 20, 0, 0);
  // Both positions are 3 modulo 8, so the block path splits the 20 bits into a head of 5, one
  // whole byte and a tail of 7.
  move(mem.data(), 3, mem.data(), 27, 20, 0, 0);
  EXPECT_EQ(hex(mem), hex(expected));
}

// Compares copyBits with a per-bit model for one destination type, drawing both orders at random.
template <class T>
void checkCopyBits(std::mt19937_64& rng) {
  constexpr unsigned int N = sizeof(T) * 8;
  for (int round = 0; round < 3000; ++round) {
    const unsigned int sf = rng() & 1;
    const unsigned int df = rng() & 1;
    const unsigned char src = static_cast<unsigned char>(rng());
    const unsigned int spos = rng() % 8;
    // Keeps the run inside the source byte: spos + count is at most 8. The destination side is
    // left free to run past the top of T.
    const unsigned int count = rng() % (9 - spos);
    const unsigned int dpos = rng() % N;
    T dst = static_cast<T>(rng());
    T expected = dst;
    for (unsigned int i = 0; i < count; ++i) {
      const unsigned int dp = dpos + i;
      // Positions past the end of T are dropped, in both numberings, while the rest of the run is
      // still written.
      if (dp >= N) continue;
      const unsigned int dbit = df ? N - 1 - dp : dp;
      // The run's numeric value is kept: when the orders differ the run is
      // reversed within itself.
      const unsigned int j = (sf == df) ? i : count - 1 - i;
      // Example with sf = 0, df = 1, src = 5, spos = 0, count = 3, dpos = 0 and N = 8: i = 0
      // writes bit 7 from source bit 2, and i = 2 writes bit 5 from source bit 0. The result has
      // 101 in its top three bits, so the run still reads as 5.
      const unsigned int from = sf ? 7 - (spos + j) : spos + j;
      const bool b = (src >> from) & 1;
      expected = static_cast<T>(b ? (expected | (T{1} << dbit)) : (expected & ~(T{1} << dbit)));
    }
    const T before = dst;
    copyBits<T, unsigned char>(dst, dpos, src, spos, count, sf, df);
    ASSERT_EQ(dst, expected) << "N " << N << " src " << int(src) << " spos " << spos
                             << " count " << count << " dpos " << dpos << " flags " << sf << df
                             << " before " << static_cast<unsigned long long>(before);
  }
}

TEST(BitFieldTest, CopyBitsKeepsTheRunsValue) {
  std::mt19937_64 rng(6);
  checkCopyBits<unsigned char>(rng);
  checkCopyBits<unsigned short>(rng);
  checkCopyBits<unsigned int>(rng);
  checkCopyBits<unsigned long long>(rng);
  unsigned short d = 0;
  const unsigned int sp = 0;
  const unsigned char ones = 0xFF;
  // Eight ones shifted to bit 12 cover bits 12..19, of which 12..15 exist in a 16-bit value.
  copyBits(d, 12, ones, sp, 8, 0, 0);  // bits past the top are dropped
  EXPECT_EQ(d, 0xF000);
  copyBits(d, 0, ones, sp, 0, 0, 0);
  EXPECT_EQ(d, 0xF000);
}

}  // namespace
