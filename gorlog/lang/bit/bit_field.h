#pragma once

// Bit-field primitives: write an integer into a run of bits at any bit
// position, read it back, set or clear runs, extend a sign bit and copy runs
// between places, each under a chosen bit and byte order.
//
// Positions count bits from the first byte of the base. The functions trust
// the caller that every addressed bit lies in memory it owns; they keep no
// state, never allocate and never throw. All work is done in whole bytes or
// machine words, never bit by bit.
//
// Orders of the pack/unpack functions (low two bits of the layout flags);
// N is the width of the function's integer type:
//   0                 LSB-first little-endian bit stream, value LSB first.
//   BIT_MSB_FIRST     N-bit units stored LSB byte first, bits numbered from
//                     each unit's most significant end; value MSB first.
//   BIT_SWAP_BYTES    as 0, then the field's 8-bit groups are reversed.
//   both              MSB-first big-endian bit stream; value MSB first.
// Example: pack16(mem, 4, 16, 0x1234, 0) on 00 00 00 00 => 40 23 01 00.

#include <cstdint>

#include "lang/bit/void_ptr.h"

namespace Lang::Bit {

constexpr unsigned int BIT_MSB_FIRST = 1;
constexpr unsigned int BIT_SWAP_BYTES = 2;
constexpr unsigned int BIT_SIGN_EXTEND = 4;  // read by the bit buffer, not here

// fill: sets (value true) or clears `count` bits from `position`, LSB first.
void fill(const VoidPtr& base, unsigned int position, unsigned int count, bool value);

// signExtend: when 0 < width <= totalWidth, copies bit position + width - 1
// into positions position + width .. position + totalWidth - 1 (LSB first).
// signExtend(04, 0, 3, 8) => FC.
void signExtend(const VoidPtr& base, unsigned int position, unsigned int width,
                unsigned int totalWidth);

// copy: copies `count` bits; the runs must not overlap. Each side is an
// LSB-first stream or, with BIT_MSB_FIRST in its flags, an MSB-first stream.
// Between differing orders every 8-bit group of the run (and the short
// trailing group) keeps its numeric value. Nothing happens for count 0 or a
// null pointer.
void copy(const const_VoidPtr& source, unsigned int sourcePosition, const VoidPtr& destination,
          unsigned int destinationPosition, unsigned int count, unsigned int sourceFlags,
          unsigned int destinationFlags);

// move: as copy from an untouched snapshot of the source; runs may overlap.
void move(const const_VoidPtr& source, unsigned int sourcePosition, const VoidPtr& destination,
          unsigned int destinationPosition, unsigned int count, unsigned int sourceFlags,
          unsigned int destinationFlags);

// packN: writes the value into the `width`-bit field at `position`; only the
// low min(width, N) bits are used, a wider field is zero-extended. Bits
// outside the field keep their values.
void pack8(unsigned char* base, unsigned int position, unsigned int width, unsigned char value,
           unsigned int flags);
void pack16(unsigned char* base, unsigned int position, unsigned int width, unsigned short value,
            unsigned int flags);
void pack32(unsigned char* base, unsigned int position, unsigned int width, unsigned int value,
            unsigned int flags);
void pack64(unsigned char* base, unsigned int position, unsigned int width,
            unsigned long long value, unsigned int flags);

// unpackN: overwrites `result` with the zero-extended value of the field; a
// width above N reads N bits, a width of 0 gives 0.
void unpack8(unsigned char& result, const unsigned char* base, unsigned int position,
             unsigned int width, unsigned int flags);
void unpack16(unsigned short& result, const unsigned char* base, unsigned int position,
              unsigned int width, unsigned int flags);
void unpack32(unsigned int& result, const unsigned char* base, unsigned int position,
              unsigned int width, unsigned int flags);
void unpack64(unsigned long long& result, const unsigned char* base, unsigned int position,
              unsigned int width, unsigned int flags);

// copyBits: replaces `count` bits of `destination` from `destinationPosition`
// (numbered from bit 0, or from bit N-1 downwards with BIT_MSB_FIRST in the
// destination flags) by `count` bits of the byte `source` from
// `sourcePosition` (numbered from its LSB, or its MSB with BIT_MSB_FIRST in
// the source flags). The bits keep their numeric value across orders; bits
// that fall outside T or outside the source byte are dropped.
template <class T, class S>
T& copyBits(T& destination, unsigned int destinationPosition, const S& source,
            const unsigned int& sourcePosition, unsigned int count, unsigned int sourceFlags,
            unsigned int destinationFlags);

extern template unsigned char& copyBits<unsigned char, unsigned char>(
    unsigned char&, unsigned int, const unsigned char&, const unsigned int&, unsigned int,
    unsigned int, unsigned int);
extern template unsigned short& copyBits<unsigned short, unsigned char>(
    unsigned short&, unsigned int, const unsigned char&, const unsigned int&, unsigned int,
    unsigned int, unsigned int);
extern template unsigned int& copyBits<unsigned int, unsigned char>(
    unsigned int&, unsigned int, const unsigned char&, const unsigned int&, unsigned int,
    unsigned int, unsigned int);
extern template unsigned long long& copyBits<unsigned long long, unsigned char>(
    unsigned long long&, unsigned int, const unsigned char&, const unsigned int&, unsigned int,
    unsigned int, unsigned int);

}  // namespace Lang::Bit
