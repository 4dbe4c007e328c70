// Test support for the bit buffer tests: bits written and read as texts of
// '0' and '1', bit 0 first.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "lang/bit/buffer.h"

namespace BitTest {

// The buffer's bits, read straight from the bytes.
inline std::string bitsOf(const Lang::Bit::Buffer& b) {
  std::string out;
  const unsigned char* bytes = b.getReadBits();
  for (unsigned int i = 0; i < b.getLength(); ++i) {
    const unsigned int q = b.getOffset() + i;
    out += ((bytes[q / 8] >> (q % 8)) & 1) ? '1' : '0';
  }
  return out;
}

// A growable buffer holding the given bits.
inline Lang::Bit::Buffer bufferOf(const std::string& bits) {
  Lang::Bit::Buffer b;
  EXPECT_TRUE(b.setLength(static_cast<unsigned int>(bits.size())));
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') b.fillBits(static_cast<unsigned int>(i), 1, true);
  return b;
}

}  // namespace BitTest
