#pragma once
// Test helpers shared by the shift and bitwise operation tests: one sample
// operand per table index, a sweep of the result kinds over every pair, and
// an exact check of a result's kind and bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/atom/atom_test_support.h"
#include "lang/atom/binary_dispatch.h"
#include "lang/bit/buffer.h"

namespace IntegerOpsTest {

using AtomTest::bitsOf;
using AtomTest::char16;
using AtomTest::kindAt;

constexpr int INT32_MIN_ = -2147483647 - 1;

inline Lang::Atom i8(signed char v) { return Lang::Atom(v); }
inline Lang::Atom u8(unsigned char v) { return Lang::Atom(v); }
inline Lang::Atom i16(short v) { return Lang::Atom(v); }
inline Lang::Atom u16(unsigned short v) { return Lang::Atom(v); }

// One operand per table index. Numbers are small and positive so that any
// pair that computes gives a value; texts hold digits, to show that a
// text is never read as a number here.
inline std::vector<Lang::Atom> sampleOperands() {
  std::vector<Lang::Atom> samples(Lang::DISPATCH_KINDS);
  samples[1].set(true);
  samples[2].set(static_cast<signed char>(3));
  samples[3].set(static_cast<short>(3));
  samples[4].set(3);
  samples[5].set(3LL);
  samples[6].set(static_cast<unsigned char>(3));
  samples[7].set(static_cast<unsigned short>(3));
  samples[8].set(3u);
  samples[9].set(3ull);
  samples[10].set('\3');
  samples[11].setChar16(3);
  samples[12].set(3.0f);
  samples[13].set(3.0);
  samples[14].set("3");
  const unsigned short text16[] = {'3', 0};
  samples[15].set(static_cast<const unsigned short*>(text16));
  Lang::Bit::Buffer buffer;
  buffer.pack(static_cast<unsigned char>(3), Lang::Bit::Buffer::END, 8, 0,
              Lang::Bit::Buffer::MAX_LENGTH);
  samples[16].set(buffer);
  samples[17].set(L'\3');
  samples[18].set(L"3");
  return samples;
}

// Bool, the integer kinds and the character kinds: the kinds that the
// shift and bitwise operations take.
inline bool isIntegerKind(Lang::TypeCode k) {
  switch (k) {
    case Lang::Bool: case Lang::Int8: case Lang::Int16: case Lang::Int32: case Lang::Int64:
    case Lang::Uint8: case Lang::Uint16: case Lang::Uint32: case Lang::Uint64:
    case Lang::Char8: case Lang::Char16: case Lang::Char32:
      return true;
    default:
      return false;
  }
}

// Runs Op over every pair of sample operands and compares the result kind
// with the oracle's; the 12 integer kinds on both sides compute.
template <template <class, class> class Op, class Oracle>
void sweepResultKinds(Oracle oracle) {
  const std::vector<Lang::Atom> samples = sampleOperands();
  int computing = 0;
  for (unsigned i = 0; i < Lang::DISPATCH_KINDS; ++i) {
    for (unsigned j = 0; j < Lang::DISPATCH_KINDS; ++j) {
      SCOPED_TRACE(testing::Message() << "left " << kindAt(i) << ", right " << kindAt(j));
      const Lang::Atom result = Lang::BinaryDispatch<Op>::call(samples[i], samples[j]);
      const Lang::TypeCode expected = oracle(kindAt(i), kindAt(j));
      EXPECT_EQ(result.getTypeCode(), expected);
      if (expected != Lang::Empty) ++computing;
    }
  }
  EXPECT_EQ(computing, 144);
}

// One row of a value table: left op right => kind with the slot bits.
struct ValueCase {
  const char* label;
  Lang::Atom left;
  Lang::Atom right;
  Lang::TypeCode kind;
  std::uint64_t bits;
};

inline void expectResult(const Lang::Atom& result, Lang::TypeCode kind, std::uint64_t bits) {
  EXPECT_EQ(result.getTypeCode(), kind);
  EXPECT_EQ(result.slotAs<std::uint64_t>(), bits);
}

}  // namespace IntegerOpsTest
