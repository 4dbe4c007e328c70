/*
 * Changes how many bits a storage holds, and shifts bits to open or close a gap in the middle. An
 * insert gets room from doResize before it moves the tail up, while a removal moves the tail down
 * first and then shortens. Positions count from storage bit 0, so the bit offset is added for
 * every move and fill.
 */
#include "lang/bit/shared_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "lang/bit/bit_field.h"

namespace Lang::Bit {
namespace {
// The largest value the 28-bit length field can hold.
constexpr long long LARGEST_LENGTH = 0xFFFFFFF;
}

SharedBuffer::SharedBuffer(void* data, unsigned int length, unsigned int bitOffset,
                           unsigned int capacity, bool owned)
    : m_data(static_cast<unsigned char*>(data)),
      m_length(length & 0xFFFFFFF),
      m_bitOffset(bitOffset & 7),
      m_owned(owned ? 1 : 0),
      m_capacity(capacity & 0x1FFFFFFF) {}

SharedBuffer::~SharedBuffer() {
  if (m_owned) std::free(m_data);
}

bool SharedBuffer::doResize(unsigned int n) {
  if (n > LARGEST_LENGTH) return false;
  // Shrinking ends here too: the block and its capacity stay as they are.
  if (m_capacity >= n) {
    m_length = n;
    return true;
  }
  if (!m_owned || m_readOnly) return false;
  // Rounds up to whole bytes: offset 3 and n = 14 need 24 / 8 = 3 bytes, giving a capacity of 24 -
  // 3 = 21 bits.
  const std::size_t bytes = (static_cast<std::size_t>(m_bitOffset) + n + 7) / 8;
  void* grown = std::realloc(m_data, bytes);
  // A failed realloc leaves the old block valid, so m_data must not be overwritten before this
  // check.
  if (grown == nullptr) return false;
  m_data = static_cast<unsigned char*>(grown);
  m_capacity = static_cast<unsigned int>(8 * bytes - m_bitOffset);
  m_length = n;
  return true;
}

bool SharedBuffer::resize(unsigned int position, int change) {
  const long long oldLength = m_length;
  // A position past the end counts as the length: 8 bits, position 20 and change 4 give 24. The
  // 64-bit sum cannot wrap.
  const long long newLength = std::max<long long>(oldLength, position) + change;
  if (newLength > LARGEST_LENGTH || newLength < 0) return false;
  const unsigned int base = m_bitOffset;
  if (change < 0) {
    const long long from = static_cast<long long>(position) - change;
    if (from < oldLength)
      move(m_data, base + static_cast<unsigned int>(from), m_data, base + position,
           static_cast<unsigned int>(oldLength - from), 0, 0);
    if (!doResize(static_cast<unsigned int>(newLength))) return false;
    // Removing bits past the end still leaves a gap after the old end;
    // never let it show whatever the block held.
    if (newLength > oldLength)
      fill(m_data, base + static_cast<unsigned int>(oldLength),
           static_cast<unsigned int>(newLength - oldLength), false);
    return true;
  }
  if (!doResize(static_cast<unsigned int>(newLength))) return false;
  if (position < oldLength) {
    move(m_data, base + position, m_data, base + position + static_cast<unsigned int>(change),
         static_cast<unsigned int>(oldLength - position), 0, 0);
  } else {
    fill(m_data, base + static_cast<unsigned int>(oldLength),
         static_cast<unsigned int>(newLength - oldLength), false);
  }
  return true;
}

}  // namespace Lang::Bit
