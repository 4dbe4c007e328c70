#pragma once
// Kinds of the typed value and the null value of each kind.
//
// The codes are fixed: they are stored in packed bit buffers and, plus one,
// index the operator tables (Lang::Atom::getDispatchIndex). BitBuffer is 15;
// the 32-bit character and string kinds came later and follow it.

#include <cstdint>
#include <limits>

namespace Lang {

enum TypeCode : std::int32_t {
  Empty = -1,
  Bool = 0,
  Int8 = 1,
  Int16 = 2,
  Int32 = 3,
  Int64 = 4,
  Uint8 = 5,
  Uint16 = 6,
  Uint32 = 7,
  Uint64 = 8,
  Char8 = 9,
  Char16 = 10,
  Float32 = 11,
  Float64 = 12,
  String8 = 13,
  String16 = 14,
  BitBuffer = 15,
  Char32 = 16,
  String32 = 17,
};

// Number of rows and columns of an operator table: Empty plus codes 0..17.
constexpr unsigned DISPATCH_KINDS = 19;

// isOrdinaryKind(): whether code is one of 0..17 (Empty and stray codes are not).
constexpr bool isOrdinaryKind(std::int32_t code) {
  return static_cast<std::uint32_t>(code) <= static_cast<std::uint32_t>(String32);
}

// Null values: what a getter of a fixed kind gives for a missing value.
constexpr signed char NULL_INT8 = std::numeric_limits<signed char>::min();
constexpr short NULL_INT16 = std::numeric_limits<short>::min();
constexpr int NULL_INT32 = std::numeric_limits<int>::min();
constexpr long long NULL_INT64 = std::numeric_limits<long long>::min();
constexpr unsigned char NULL_UINT8 = std::numeric_limits<unsigned char>::max();
constexpr unsigned short NULL_UINT16 = std::numeric_limits<unsigned short>::max();
constexpr unsigned int NULL_UINT32 = std::numeric_limits<unsigned int>::max();
constexpr unsigned long long NULL_UINT64 = std::numeric_limits<unsigned long long>::max();
constexpr char NULL_CHAR8 = 0;
constexpr unsigned short NULL_CHAR16 = 0;
constexpr wchar_t NULL_CHAR32 = 0;
// Negative infinity (the base-10 logarithm of zero). Constants rather than
// values computed at load time, so other start-up code can use them safely.
constexpr float NULL_FLOAT32 = -std::numeric_limits<float>::infinity();
constexpr double NULL_FLOAT64 = -std::numeric_limits<double>::infinity();

}  // namespace Lang
