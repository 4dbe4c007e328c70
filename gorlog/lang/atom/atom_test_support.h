#pragma once
// Small helpers shared by the typed-value tests: the kind at a dispatch
// table index, a Char16 value, and a scalar's slot bits for exact checks.

#include <cstdint>
#include <cstring>

#include "lang/atom/atom.h"

namespace AtomTest {

// The kind at a table index (index 0: Empty).
inline Lang::TypeCode kindAt(unsigned index) {
  return static_cast<Lang::TypeCode>(static_cast<int>(index) - 1);
}

inline Lang::Atom char16(unsigned short v) {
  Lang::Atom a;
  a.setChar16(v);
  return a;
}

// The value slot's bits of a scalar of the given type (zero above it, as
// every setter leaves the slot), for comparing values exactly (NaN included).
template <class T>
std::uint64_t bitsOf(T v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  return bits;
}

}  // namespace AtomTest
