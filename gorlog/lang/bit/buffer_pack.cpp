// Packing values into bit buffers and unpacking them again.

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "lang/bit/bit_field.h"
#include "lang/bit/buffer.h"

namespace Lang::Bit {
namespace {

// Moves integers, floating-point values, strings and whole buffers in and out of a Buffer as bit
// fields. Packing first resizes the field, then writes through getBits(), a pointer asked for only
// after the resize because an empty buffer has none before it. Unpacking cuts the field at the
// buffer's end, then reads. The overloads of packBits and unpackBits give the templates one name
// for the primitives of each width. Integers and floats share one path, in which unit order makes
// both sides deal with whole units; strings and buffers are copied as bit runs and need only
// resizeField.
void packBits(unsigned char* base, unsigned int q, unsigned int w, unsigned char v,
              unsigned int flags) {
  pack8(base, q, w, v, flags);
}
void packBits(unsigned char* base, unsigned int q, unsigned int w, unsigned short v,
              unsigned int flags) {
  pack16(base, q, w, v, flags);
}
void packBits(unsigned char* base, unsigned int q, unsigned int w, unsigned int v,
              unsigned int flags) {
  pack32(base, q, w, v, flags);
}
void packBits(unsigned char* base, unsigned int q, unsigned int w, unsigned long long v,
              unsigned int flags) {
  pack64(base, q, w, v, flags);
}
void unpackBits(unsigned char& v, const unsigned char* base, unsigned int q, unsigned int w,
                unsigned int flags) {
  unpack8(v, base, q, w, flags);
}
void unpackBits(unsigned short& v, const unsigned char* base, unsigned int q, unsigned int w,
                unsigned int flags) {
  unpack16(v, base, q, w, flags);
}
void unpackBits(unsigned int& v, const unsigned char* base, unsigned int q, unsigned int w,
                unsigned int flags) {
  unpack32(v, base, q, w, flags);
}
void unpackBits(unsigned long long& v, const unsigned char* base, unsigned int q,
                unsigned int w, unsigned int flags) {
  unpack64(v, base, q, w, flags);
}

// True only for MSB-first without byte swapping and for units wider than a byte. For example,
// BIT_MSB_FIRST alone gives true for 16 bits and false for 8. When it is true, a field can involve
// bytes beyond its own bits, which is why readField and prepareField both ask here.
bool unitOrder(unsigned int flags, unsigned int unitBits) {
  return (flags & (BIT_MSB_FIRST | BIT_SWAP_BYTES)) == BIT_MSB_FIRST && unitBits > 8;
}

// Reads n bits at buffer position `position` (n > 0, inside the buffer).
// Under the unit order the primitive loads whole units; when the last unit
// runs past the buffer's bytes it reads a zero-padded copy instead.
template <class T>
void readField(const Buffer& buffer, T& target, unsigned int position, unsigned int n,
               unsigned int flags) {
  constexpr unsigned int W = sizeof(T) * 8;
  const unsigned char* bits = buffer.getReadBits();
  const unsigned int sub = buffer.getOffset();
  // Positions count from bit 0 of the buffer, while the primitives count from the start of the
  // byte at `bits`, so the offset inside that byte is added.
  const std::size_t q = static_cast<std::size_t>(position) + sub;
  if (unitOrder(flags, W)) {
    // The target takes at most W bits, so a wider field must not enlarge the span of units
    // computed here.
    const std::size_t w = std::min(n, W);
    const std::size_t firstByte = q / W * (W / 8);
    const std::size_t endByte = ((q + w - 1) / W + 1) * (W / 8);
    const std::size_t available = (static_cast<std::size_t>(sub) + buffer.getLength() + 7) / 8;
    // Example: a 32-bit read of 8 bits at position 32 in a 40-bit buffer with offset 0 has
    // firstByte 4, endByte 8 and available 5. One byte is copied and the other three of that unit
    // stay zero.
    if (endByte > available) {
      // Sixteen bytes are enough: at most 64 bits starting anywhere in a 64-bit unit touch two
      // units.
      unsigned char padded[16] = {};
      std::memcpy(padded, bits + firstByte, available - firstByte);
      // The copy starts at a unit boundary, so the position is made relative to it and the bits
      // keep their place within the unit.
      unpackBits(target, padded, static_cast<unsigned int>(q - firstByte * 8), n, flags);
      return;
    }
  }
  unpackBits(target, bits, static_cast<unsigned int>(q), n, flags);
}

// A floating-point field: its bit pattern read as the same-sized integer;
// `count` must be the type's width. A field cut at the end keeps zeros in
// its missing high bits.
template <class Pattern, class F>
unsigned int readFloat(const Buffer& buffer, F& target, unsigned int position, unsigned int count,
                       unsigned int flags) {
  static_assert(sizeof(Pattern) == sizeof(F));
  constexpr unsigned int W = sizeof(F) * 8;
  const unsigned int len = buffer.getLength();
  // Refusing before the target is written leaves the caller's old value in place, unlike the
  // integer reads, which clear theirs first.
  if (count != W || position >= len) return 0;
  Pattern pattern = 0;
  const unsigned int n = std::min(W, len - position);
  readField(buffer, pattern, position, n, flags);
  target = std::bit_cast<F>(pattern);
  return n;
}

}  // namespace

// Works out the final length in advance, reserves storage for it, makes the field, and then
// extends the buffer to the unit's end. Example with 32-bit units: 12 bits packed into an empty
// buffer give a field of 12 bits and a buffer of 32, so a following pack at END starts at bit 32.
bool Buffer::prepareField(unsigned int position, unsigned int count, unsigned int oldSize,
                          unsigned int unitBits, unsigned int flags) {
  // A field of 0 bits touches no unit, and the rounding below, which uses count - 1, would still
  // yield one.
  if (!unitOrder(flags, unitBits) || count == 0) return resizeField(position, count, oldSize);

  const long long sub = getOffset();
  const long long q = static_cast<long long>(position) + sub;
  // Units are counted from the byte that getBits() returns, not from bit 0, so the offset is added
  // before rounding and taken off after. With offset 4, position 0, count 12 and 32-bit units, q
  // is 4 and the unit ends at buffer position 28.
  const long long unitEnd = ((q + count - 1) / unitBits + 1) * unitBits - sub;
  if (unitEnd > getMaxLength()) return false;
  // The length that resizeField will leave.
  const long long len = getLength();
  const long long old = oldSize == MAX_LENGTH ? count : oldSize;
  // Must agree with the cases in resizeField. With 64 bits, replacing 8 bits at 16 by 12 leaves
  // 68; at position 60 the old field runs past the end, so the result is 60 + 12 = 72. A gap
  // before the field is covered by the second form too.
  const long long after = (position < len && position + old <= len)
                              ? len - old + count
                              : static_cast<long long>(position) + count;
  const long long extra = unitEnd > after ? unitEnd - after : 0;
  if (extra > 0) {
    // Make room before anything moves, so that the growth after the field
    // cannot fail once the field has been made.
    if (m_length != MAX_LENGTH && !chainIntact()) return false;
    SharedBuffer& s = store();
    // Counted on the storage, not on this buffer, because a child view may be only a part of a
    // longer storage.
    const long long needed = s.m_length + (after - len) + extra;
    if (needed > MAX_LENGTH) return false;
    if (needed > s.m_capacity) {
      const unsigned int keep = s.m_length;
      if (!s.doResize(static_cast<unsigned int>(needed))) return false;
      // The old length is restored because resizeField and setLength below do the real growth,
      // moving the following bits and updating the fixed lengths of views and their parents.
      s.doResize(keep);
    }
  }
  if (!resizeField(position, count, oldSize)) return false;
  if (extra > 0) setLength(static_cast<unsigned int>(after + extra));
  return true;
}

// Common path of the integer and floating-point packs. The returned count is the field's width,
// even when it is wider than the value. A count of 0 can still remove the old field, although the
// result is then the same 0 as a refusal.
template <class T>
unsigned int Buffer::packInteger(T value, unsigned int position, unsigned int count,
                                 unsigned int flags, unsigned int oldSize) {
  constexpr unsigned int W = sizeof(T) * 8;
  if (isReadOnly()) return 0;
  // END is turned into a real position before the resize, while the length is still the old one;
  // resizeField would refuse END itself.
  if (position == END) position = getLength();
  if (!prepareField(position, count, oldSize, W, flags)) return 0;
  unsigned char* bits = getBits();
  const unsigned int q = position + getOffset();
  packBits(bits, q, count, value, flags);
  // Applies only when the field is wider than the value: an unsigned char in a 16-bit field is
  // extended from 8 bits to 16, its top bit serving as the sign.
  if ((flags & BIT_SIGN_EXTEND) && count > W) signExtend(bits, q, W, count);
  return count;
}

unsigned int Buffer::pack(unsigned char value, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packInteger(value, position, count, flags, oldSize);
}
unsigned int Buffer::pack(unsigned short value, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packInteger(value, position, count, flags, oldSize);
}
unsigned int Buffer::pack(unsigned int value, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packInteger(value, position, count, flags, oldSize);
}
unsigned int Buffer::pack(unsigned long long value, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packInteger(value, position, count, flags, oldSize);
}

unsigned int Buffer::pack(float value, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  // Any other width would cut or pad the bit pattern and change the number. At exactly 32 bits
  // there is nothing to extend, so the sign flag is dropped before the pattern goes on as an
  // integer.
  if (count != 32 || isReadOnly()) return 0;
  return packInteger(std::bit_cast<unsigned int>(value), position, 32, flags & ~BIT_SIGN_EXTEND,
                     oldSize);
}

unsigned int Buffer::pack(double value, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  if (count != 64 || isReadOnly()) return 0;
  return packInteger(std::bit_cast<unsigned long long>(value), position, 64,
                     flags & ~BIT_SIGN_EXTEND, oldSize);
}

template <class U>
unsigned int Buffer::packString(const U* text, unsigned int position, unsigned int count,
                                unsigned int flags, unsigned int oldSize) {
  if (text == nullptr || isReadOnly()) return 0;
  if (position == END) position = getLength();
  std::size_t units = 0;
  while (text[units] != 0) ++units;
  // The terminating zero unit counts.
  const unsigned long long size = (static_cast<unsigned long long>(units) + 1) * sizeof(U) * 8;
  unsigned long long wanted = count;
  // With END, a smaller old field limits the string: "ab" takes 24 bits with its terminator, but
  // replacing 16 bits writes just the two letters. An old size of 0, or one of at least 24, gives
  // the full 24.
  if (count == END) wanted = (oldSize != 0 && oldSize != END && oldSize < size) ? oldSize : size;
  if (wanted > MAX_LENGTH) return 0;
  count = static_cast<unsigned int>(wanted);
  if (!resizeField(position, count, oldSize)) return 0;
  const unsigned int written = static_cast<unsigned int>(std::min<unsigned long long>(count, size));
  // The qualified name selects the free function; inside the class, a plain copy would mean
  // Buffer::copy.
  Lang::Bit::copy(text, 0, getBits(), position + getOffset(), written, 0, flags);
  // Example: "ab" in a 40-bit field writes 24 bits and clears the remaining 16. Neither exception
  // of fillBits can arise, as the range lies inside the field just made and read-only buffers were
  // turned away above.
  if (count > written) fillBits(position + written, count - written, false);
  return count;
}

unsigned int Buffer::pack(const char* text, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packString(text, position, count, flags, oldSize);
}
unsigned int Buffer::pack(const unsigned short* text, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packString(text, position, count, flags, oldSize);
}
unsigned int Buffer::pack(const wchar_t* text, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  return packString(text, position, count, flags, oldSize);
}

unsigned int Buffer::pack(const Buffer& source, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize) {
  if (isReadOnly()) return 0;
  const unsigned int available = source.getLength();
  if (count == END) count = available;
  // A count beyond the source is refused rather than cut, unlike in the unpack methods.
  if (count > available) return 0;
  // Example: inserting bits 8 to 15 of a buffer at its own position 0 moves them to 16, so a late
  // read at 8 would find the old first byte. Comparing storages also catches child views and
  // copies, not just the same object.
  if (source.m_storage.get() == m_storage.get()) {
    // A source on this very storage is read before the field is made, so
    // that bits moved by the resize cannot change what is copied.
    const Buffer snapshot = copy(source.getReadBits(), count, source.getOffset());
    // The snapshot has its own storage, so this call takes the other branch and recurses only
    // once. An END position is passed on and resolved there.
    return pack(snapshot, position, count, flags, oldSize);
  }
  if (position == END) position = getLength();
  if (!resizeField(position, count, oldSize)) return 0;
  Lang::Bit::copy(source.getReadBits(), source.getOffset(), getBits(), position + getOffset(),
                  count, 0, flags);
  return count;
}

template <class T>
unsigned int Buffer::unpackInteger(T& target, unsigned int position, unsigned int count,
                                   unsigned int flags) const {
  constexpr unsigned int W = sizeof(T) * 8;
  // Cleared before the range check, so a read at or past the end leaves 0 in the target.
  target = 0;
  const unsigned int len = getLength();
  if (position >= len) return 0;
  const unsigned int n = std::min(count, len - position);
  if (n == 0) return 0;
  readField(*this, target, position, n, flags);
  // The sign is the top bit actually read, after cutting at the end. If 8 bits are asked for and 4
  // remain, holding binary 1010, an unsigned char becomes 0xFA. The returned n may exceed W, as it
  // counts the field and not the bits the target can hold.
  if ((flags & BIT_SIGN_EXTEND) && n < W) signExtend(&target, 0, n, W);
  return n;
}

unsigned int Buffer::unpack(unsigned char& target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return unpackInteger(target, position, count, flags);
}
unsigned int Buffer::unpack(unsigned short& target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return unpackInteger(target, position, count, flags);
}
unsigned int Buffer::unpack(unsigned int& target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return unpackInteger(target, position, count, flags);
}
unsigned int Buffer::unpack(unsigned long long& target, unsigned int position,
                            unsigned int count, unsigned int flags) const {
  return unpackInteger(target, position, count, flags);
}

unsigned int Buffer::unpack(float& target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return readFloat<unsigned int>(*this, target, position, count, flags);
}

unsigned int Buffer::unpack(double& target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return readFloat<unsigned long long>(*this, target, position, count, flags);
}

// Either copies into the array or, when it is null, measures; measuring ignores `count`. The
// caller's array must have room for the bits copied, and for one unit even when nothing is read.
template <class U>
unsigned int Buffer::unpackString(U* target, unsigned int position, unsigned int count,
                                  unsigned int flags) const {
  const unsigned int len = getLength();
  if (position >= len) {
    if (target != nullptr) target[0] = 0;
    return 0;
  }
  if (target != nullptr) {
    const unsigned int n = std::min(count, len - position);
    Lang::Bit::copy(getReadBits(), position + getOffset(), target, 0, n, flags, 0);
    return n;
  }
  // Measure: units up to and including the first zero unit, or to the end.
  // The units are read as the copy above reads them, as a plain bit stream
  // (MSB first or not); the unit order of the wider integer reads would
  // test other bits than the ones the string occupies.
  constexpr unsigned int UNIT = sizeof(U) * 8;
  // Adding BIT_SWAP_BYTES makes unitOrder false, so the integer read does not regroup the bits by
  // unit. Other flags, sign extension among them, are left out.
  const unsigned int stream = (flags & BIT_MSB_FIRST) ? BIT_MSB_FIRST | BIT_SWAP_BYTES : 0;
  unsigned int total = 0;
  for (unsigned int at = position;;) {
    // The unsigned type of the same size selects an integer overload of unpack, whatever character
    // type U is.
    std::make_unsigned_t<U> unit;
    const unsigned int read = unpack(unit, at, UNIT, stream);
    // Reached when no zero unit was found. A short last unit that is not zero counts with the bits
    // it has, and the next read then returns 0 and ends the loop.
    if (read == 0) break;
    total += read;
    if (unit == 0) break;
    at += read;
  }
  return total;
}

unsigned int Buffer::unpack(char* target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return unpackString(target, position, count, flags);
}
unsigned int Buffer::unpack(unsigned short* target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return unpackString(target, position, count, flags);
}
unsigned int Buffer::unpack(wchar_t* target, unsigned int position, unsigned int count,
                            unsigned int flags) const {
  return unpackString(target, position, count, flags);
}

unsigned int Buffer::unpack(Buffer& target, unsigned int position, unsigned int count,
                            unsigned int /*flags*/) const {
  const unsigned int len = getLength();
  // The comparison comes before the subtraction because the lengths are unsigned: a position past
  // the end would wrap to a huge count.
  const unsigned int n = position <= len ? std::min(len - position, count) : 0;
  // The copy is complete before the assignment, so the target may be this buffer itself. The
  // target leaves its former storage and parent, even when n is 0 and it becomes empty; other
  // buffers on that storage are not changed.
  target = copy(getReadBits(), n, position + getOffset());
  return target.getLength();
}

}  // namespace Lang::Bit
