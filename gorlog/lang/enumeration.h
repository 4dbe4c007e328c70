#pragma once
// A value of an enumeration together with its traits, which name the values:
//
//   struct ColourTraits {
//     enum Enum : int { Red = 1, Green = 2 };
//     static Lang::Platform::BasicString<Lang::Platform::Utf8> toString(Enum value);
//   };
//   Lang::Enumeration<ColourTraits> colour(ColourTraits::Green);
//   colour.toString();  // whatever ColourTraits::toString gives for Green
//
// An Enumeration holds any number of the underlying type, named or not; the
// code that reads it checks the range where it matters. Traits give Enum a
// fixed underlying type, so every such number is a valid Enum.

#include <array>
#include <cstddef>
#include <type_traits>

#include "lang/string.h"

namespace Lang {

// A fixed array of N elements (the foundation's name for std::array).
template <class T, std::size_t N>
using Array = std::array<T, N>;

template <class Traits>
class Enumeration {
 public:
  using Enum = typename Traits::Enum;
  using Underlying = std::underlying_type_t<Enum>;

  Enumeration(Enum value) noexcept : m_value(static_cast<Underlying>(value)) {}
  // Any number of the underlying range, named or not.
  Enumeration(int value) noexcept : m_value(static_cast<Underlying>(value)) {}
  Enumeration(unsigned int value) noexcept : m_value(static_cast<Underlying>(value)) {}

  Enum get() const noexcept { return static_cast<Enum>(m_value); }
  operator Enum() const noexcept { return get(); }
  Underlying toNumber() const noexcept { return m_value; }

  // The value's name as the traits give it.
  Platform::BasicString<Platform::Utf8> toString() const { return Traits::toString(get()); }

  friend bool operator==(const Enumeration& a, const Enumeration& b) noexcept {
    return a.m_value == b.m_value;
  }

 private:
  Underlying m_value;
};

}  // namespace Lang
