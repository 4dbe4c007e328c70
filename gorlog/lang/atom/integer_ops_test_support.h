#pragma once
// Test helpers shared by the shift and bitwise operation tests: one sample
// operand per table index and an exact check of a result's kind and bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/bit/buffer.h"

namespace IntegerOpsTest {

// The kind at a table index (index 0: Empty).
inline Lang::TypeCode kindAt(unsigned index) {
  return static_cast<Lang::TypeCode>(static_cast<int>(index) - 1);
}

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

inline Lang::Atom char16(unsigned short v) {
  Lang::Atom a;
  a.setChar16(v);
  return a;
}

// The slot bits of a value of type T (zero above its width), for exact
// comparison with a result's slot.
template <class T>
std::uint64_t bitsOf(T v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  return bits;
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
