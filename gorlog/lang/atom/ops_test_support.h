#pragma once
// Shared by the operator tests: one sample operand per table index, the
// result-kind rules written out from the kinds' ranking (independent of the
// cells' C++ types), a sweep of the result kinds over every pair, and a
// runner for tables of value cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/atom/atom_test_support.h"
#include "lang/atom/binary_dispatch.h"
#include "lang/bit/buffer.h"

namespace OpsTest {

using Lang::Atom;
using Lang::TypeCode;

using AtomTest::bitsOf;
using AtomTest::char16;
using AtomTest::kindAt;

constexpr int INT32_MIN_VALUE = std::numeric_limits<int>::min();
constexpr long long INT64_MIN_VALUE = std::numeric_limits<long long>::min();

inline Atom i8(signed char v) { return Atom(v); }
inline Atom u8(unsigned char v) { return Atom(v); }
inline Atom i16(short v) { return Atom(v); }
inline Atom u16(unsigned short v) { return Atom(v); }

inline Atom text16(const std::u16string& s) {
  std::vector<unsigned short> units(s.begin(), s.end());
  units.push_back(0);
  return Atom(static_cast<const unsigned short*>(units.data()));
}

// One operand per table index (0: Empty, 16: BitBuffer). Every number is
// nonzero, so that every integer division computes; texts hold plain ASCII
// digits, so that every text-to-number cast computes.
inline std::vector<Atom> sampleOperands() {
  std::vector<Atom> samples(Lang::DISPATCH_KINDS);
  samples[1].set(true);
  samples[2].set(static_cast<signed char>(-3));
  samples[3].set(static_cast<short>(300));
  samples[4].set(70000);
  samples[5].set(-5000000000LL);
  samples[6].set(static_cast<unsigned char>(200));
  samples[7].set(static_cast<unsigned short>(60000));
  samples[8].set(4000000000u);
  samples[9].set(10000000000ull);
  samples[10].set('7');
  samples[11].setChar16(55);
  samples[12].set(2.5f);
  samples[13].set(-7.25);
  samples[14].set("12");
  samples[15] = text16(u"34");
  Lang::Bit::Buffer buffer;
  buffer.pack(static_cast<unsigned char>(0xAB), Lang::Bit::Buffer::END, 8, 0,
              Lang::Bit::Buffer::MAX_LENGTH);
  samples[16].set(buffer);
  samples[17].set(L'x');
  samples[18].set(L"56");
  return samples;
}

inline bool withoutValue(TypeCode k) { return k == Lang::Empty || k == Lang::BitBuffer; }
inline bool isText(TypeCode k) {
  return k == Lang::String8 || k == Lang::String16 || k == Lang::String32;
}
inline bool isFloat(TypeCode k) { return k == Lang::Float32 || k == Lang::Float64; }
// Bool, the integers and the characters.
inline bool isInteger(TypeCode k) { return !withoutValue(k) && !isText(k) && !isFloat(k); }
inline bool isNumber(TypeCode k) { return isInteger(k) || isFloat(k); }

// Result kind of two numbers: Bool, Int8, Int16, Int32, Uint8, Uint16,
// Char8, Char16 and Char32 count as Int32; the later of the two counted
// kinds in the order Int32, Uint32, Int64, Uint64, Float32, Float64 wins.
inline TypeCode arithmeticKind(TypeCode l, TypeCode r) {
  const TypeCode order[] = {Lang::Int32,  Lang::Uint32,  Lang::Int64,
                            Lang::Uint64, Lang::Float32, Lang::Float64};
  auto rank = [&](TypeCode k) {
    for (int i = 5; i > 0; --i) {
      if (order[i] == k) return i;
    }
    return 0;  // the small kinds and Int32
  };
  return order[std::max(rank(l), rank(r))];
}

// Result kind of an operation on two numbers only (anything else: Empty).
inline TypeCode numbersOnlyKind(TypeCode l, TypeCode r) {
  return isNumber(l) && isNumber(r) ? arithmeticKind(l, r) : Lang::Empty;
}

// Runs Op over every pair of sample operands and compares the result kind
// with the oracle's. Returns the number of pairs the oracle lets compute.
template <template <class, class> class Op, class Oracle>
int expectResultKinds(Oracle oracle) {
  const std::vector<Atom> samples = sampleOperands();
  int computing = 0;
  for (unsigned i = 0; i < Lang::DISPATCH_KINDS; ++i) {
    for (unsigned j = 0; j < Lang::DISPATCH_KINDS; ++j) {
      SCOPED_TRACE(testing::Message() << "left " << kindAt(i) << ", right " << kindAt(j));
      const Atom result = Lang::BinaryDispatch<Op>::call(samples[i], samples[j]);
      const TypeCode expected = oracle(kindAt(i), kindAt(j));
      EXPECT_EQ(result.getTypeCode(), expected);
      if (expected != Lang::Empty) ++computing;
    }
  }
  return computing;
}

// A value case: the operation on a and b gives this kind and slot bits.
struct ValueCase {
  const char* label;
  Atom a;
  Atom b;
  TypeCode kind;
  std::uint64_t bits;
};

inline void expectResult(const Atom& result, TypeCode kind, std::uint64_t bits) {
  EXPECT_EQ(result.getTypeCode(), kind);
  EXPECT_EQ(result.slotAs<std::uint64_t>(), bits);
}

template <class Fn>
void expectValues(const std::vector<ValueCase>& cases, Fn op) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    expectResult(op(c.a, c.b), c.kind, c.bits);
  }
}

// A Char16 operand gives exactly what a Uint16 operand of the same value
// gives, on either side, against every sample operand.
template <template <class, class> class Op>
void expectChar16ActsAsUint16() {
  auto same = [](const Atom& x, const Atom& y) {
    EXPECT_EQ(x.getTypeCode(), y.getTypeCode());
    if (isText(x.getTypeCode())) {
      EXPECT_EQ(x.asString32(), y.asString32());
    } else {
      EXPECT_EQ(x.slotAs<std::uint64_t>(), y.slotAs<std::uint64_t>());
    }
  };
  const std::vector<Atom> samples = sampleOperands();
  for (unsigned short v : {0, 7, 65535}) {
    const Atom c = char16(v);
    const Atom u(v);
    for (unsigned j = 0; j < Lang::DISPATCH_KINDS; ++j) {
      SCOPED_TRACE(testing::Message() << v << " with " << kindAt(j));
      same(Lang::BinaryDispatch<Op>::call(c, samples[j]), Lang::BinaryDispatch<Op>::call(u, samples[j]));
      same(Lang::BinaryDispatch<Op>::call(samples[j], c), Lang::BinaryDispatch<Op>::call(samples[j], u));
    }
  }
}

// The units of a text result (empty for a null text).
inline std::string units8(const Atom& a) {
  const char* p = a.slotAs<const char*>();
  return p == nullptr ? std::string() : std::string(p);
}
inline std::u16string units16(const Atom& a) {
  const unsigned short* p = a.slotAs<const unsigned short*>();
  std::u16string s;
  for (; p != nullptr && *p != 0; ++p) s.push_back(static_cast<char16_t>(*p));
  return s;
}
inline std::wstring units32(const Atom& a) {
  const wchar_t* p = a.slotAs<const wchar_t*>();
  return p == nullptr ? std::wstring() : std::wstring(p);
}

}  // namespace OpsTest
