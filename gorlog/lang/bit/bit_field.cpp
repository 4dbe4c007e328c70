#include "lang/bit/bit_field.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Lang::Bit {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the bit-field primitives load and store little-endian words");

using u64 = std::uint64_t;
using u128 = unsigned __int128;

u64 mask64(unsigned int w) { return w >= 64 ? ~u64{0} : (u64{1} << w) - 1; }
u128 mask128(unsigned int w) { return w >= 128 ? ~u128{0} : (u128{1} << w) - 1; }

// The 16 bytes of x in reverse order (no 128-bit byte swap builtin on every
// compiler this builds with).
u128 swapBytes(u128 x) {
  return (u128{__builtin_bswap64(static_cast<u64>(x))} << 64) |
         __builtin_bswap64(static_cast<u64>(x >> 64));
}

// Little- and big-endian loads and stores of k (1..16) bytes. Only those k
// bytes are touched, so a field never reaches memory it does not cover.
u128 loadLe(const unsigned char* p, unsigned int k) {
  u128 x = 0;
  std::memcpy(&x, p, k);
  return x;
}
void storeLe(unsigned char* p, unsigned int k, u128 x) { std::memcpy(p, &x, k); }
u128 loadBe(const unsigned char* p, unsigned int k) {
  return swapBytes(loadLe(p, k)) >> (128 - 8 * k);
}
void storeBe(unsigned char* p, unsigned int k, u128 x) {
  storeLe(p, k, swapBytes(x << (128 - 8 * k)));
}

// Fields of 1..120 bits in an LSB-first stream (order 0).
u128 getLsb(const unsigned char* base, unsigned int pos, unsigned int w) {
  const unsigned int s = pos % 8;
  return (loadLe(base + pos / 8, (s + w + 7) / 8) >> s) & mask128(w);
}
void putLsb(unsigned char* base, unsigned int pos, unsigned int w, u128 v) {
  unsigned char* p = base + pos / 8;
  const unsigned int s = pos % 8;
  const unsigned int k = (s + w + 7) / 8;
  const u128 m = mask128(w) << s;
  storeLe(p, k, (loadLe(p, k) & ~m) | ((v << s) & m));
}

// Fields of 1..120 bits in an MSB-first stream (order 3): the value's most
// significant bit sits at the field's first position.
u128 getMsb(const unsigned char* base, unsigned int pos, unsigned int w) {
  const unsigned int s = pos % 8;
  const unsigned int k = (s + w + 7) / 8;
  return (loadBe(base + pos / 8, k) >> (8 * k - s - w)) & mask128(w);
}
void putMsb(unsigned char* base, unsigned int pos, unsigned int w, u128 v) {
  unsigned char* p = base + pos / 8;
  const unsigned int s = pos % 8;
  const unsigned int k = (s + w + 7) / 8;
  const unsigned int shift = 8 * k - s - w;
  const u128 m = mask128(w) << shift;
  storeBe(p, k, (loadBe(p, k) & ~m) | ((v << shift) & m));
}

// The `units` n-bit units from p as one big-endian number.
u128 loadUnits(const unsigned char* p, unsigned int units, unsigned int n) {
  u128 x = 0;
  for (unsigned int u = 0; u < units; ++u) x = (x << n) | loadLe(p + u * (n / 8), n / 8);
  return x;
}

// Fields of 1..n bits over n-bit units stored LSB byte first, bits numbered
// from each unit's top (order 1, n = 16, 32 or 64). Read as a big-endian
// sequence of units, the field covers one or two of them.
u128 getUnits(const unsigned char* base, unsigned int pos, unsigned int w, unsigned int n) {
  const unsigned char* p = base + static_cast<std::size_t>(pos / n) * (n / 8);
  const unsigned int s = pos % n;
  const unsigned int units = (s + w + n - 1) / n;
  const u128 x = loadUnits(p, units, n);
  return (x >> (units * n - s - w)) & mask128(w);
}
void putUnits(unsigned char* base, unsigned int pos, unsigned int w, u128 v, unsigned int n) {
  const unsigned int bytes = n / 8;
  unsigned char* p = base + static_cast<std::size_t>(pos / n) * bytes;
  const unsigned int s = pos % n;
  const unsigned int units = (s + w + n - 1) / n;
  u128 x = loadUnits(p, units, n);
  const unsigned int shift = units * n - s - w;
  const u128 m = mask128(w) << shift;
  x = (x & ~m) | ((v << shift) & m);
  for (unsigned int u = units; u-- > 0;) {
    storeLe(p + u * bytes, bytes, x & mask128(n));
    x >>= n;
  }
}

// Reverses the order of the low `count` bytes (count <= 16).
u128 reverseBytes(u128 x, unsigned int count) {
  return count == 0 ? 0 : swapBytes(x) >> (128 - 8 * count);
}

// Order 2 stores the w-bit value V as R: V's top 8 bits become R's lowest
// byte, and so on, V's lowest w mod 8 bits become R's top bits.
u128 groupsForward(u128 v, unsigned int w) {
  const unsigned int whole = w / 8;
  const unsigned int rest = w % 8;
  return reverseBytes((v >> rest) & mask128(8 * whole), whole) | ((v & mask128(rest)) << (8 * whole));
}
u128 groupsBack(u128 r, unsigned int w) {
  const unsigned int whole = w / 8;
  const unsigned int rest = w % 8;
  return (reverseBytes(r & mask128(8 * whole), whole) << rest) | ((r >> (8 * whole)) & mask128(rest));
}

// Sets or clears a run of bits of an LSB-first or MSB-first stream.
void fillStream(unsigned char* base, unsigned int pos, unsigned int count, bool value, bool msb) {
  if (count == 0 || base == nullptr) return;
  unsigned char* p = base + pos / 8;
  const unsigned int s = pos % 8;
  auto apply = [value](unsigned char* b, unsigned int m) {
    *b = static_cast<unsigned char>(value ? (*b | m) : (*b & ~m));
  };
  if (s + count <= 8) {
    const unsigned int m = (1u << count) - 1;
    apply(p, msb ? m << (8 - s - count) : m << s);
    return;
  }
  apply(p, msb ? 0xFFu >> s : (0xFFu << s) & 0xFFu);
  ++p;
  const unsigned int rest = count - (8 - s);
  std::memset(p, value ? 0xFF : 0x00, rest / 8);
  p += rest / 8;
  const unsigned int tail = rest % 8;
  if (tail != 0) apply(p, msb ? (0xFFu << (8 - tail)) & 0xFFu : (1u << tail) - 1);
}

int normalisedOrder(unsigned int flags, unsigned int n) {
  const unsigned int order = flags & (BIT_MSB_FIRST | BIT_SWAP_BYTES);
  // A one-byte unit numbered from its top is the MSB-first stream.
  return (n == 8 && order == BIT_MSB_FIRST) ? 3 : static_cast<int>(order);
}

void packField(unsigned char* base, unsigned int pos, unsigned int w, u64 value,
               unsigned int flags, unsigned int n) {
  if (w == 0) return;
  const int order = normalisedOrder(flags, n);
  if (pos == 0 && w == n) {
    // The aligned full-width field is one store.
    u128 v = value;
    if (flags & BIT_SWAP_BYTES) v = reverseBytes(v, n / 8);
    storeLe(base, n / 8, v);
    return;
  }
  value &= mask64(std::min(w, n));
  const unsigned int extra = w > n ? w - n : 0;  // zero-extension beyond n bits
  switch (order) {
    case 0:
      putLsb(base, pos, w - extra, value);
      fillStream(base, pos + n, extra, false, false);
      break;
    case 3:
      fillStream(base, pos, extra, false, true);
      putMsb(base, pos + extra, w - extra, value);
      break;
    case 1:
      for (unsigned int done = 0; done < extra;) {
        const unsigned int len = std::min(n - (pos + done) % n, extra - done);
        putUnits(base, pos + done, len, 0, n);
        done += len;
      }
      putUnits(base, pos + extra, w - extra, value, n);
      break;
    default: {
      // The leading zero groups of a wide field are whole bytes of R's low
      // end; what remains is at most n + 7 bits.
      const unsigned int zeroGroups = extra / 8;
      fillStream(base, pos, 8 * zeroGroups, false, false);
      const unsigned int rest = w - 8 * zeroGroups;
      putLsb(base, pos + 8 * zeroGroups, rest, groupsForward(value, rest));
      break;
    }
  }
}

u64 unpackField(const unsigned char* base, unsigned int pos, unsigned int w, unsigned int flags,
                unsigned int n) {
  if (w == 0) return 0;
  w = std::min(w, n);
  if (pos == 0 && w == n) {
    u128 v = loadLe(base, n / 8);
    if (flags & BIT_SWAP_BYTES) v = reverseBytes(v, n / 8);
    return static_cast<u64>(v);
  }
  switch (normalisedOrder(flags, n)) {
    case 0:
      return static_cast<u64>(getLsb(base, pos, w));
    case 3:
      return static_cast<u64>(getMsb(base, pos, w));
    case 1:
      return static_cast<u64>(getUnits(base, pos, w, n));
    default:
      return static_cast<u64>(groupsBack(getLsb(base, pos, w), w));
  }
}

// Reads up to 64 bits of a run in the source order and returns them ready to
// be written in the destination order. Between differing orders every 8-bit
// group (counted from the chunk start, which is a multiple of 8 bits from
// the run start) and the short trailing group keep their numeric values.
u64 readChunk(const unsigned char* src, unsigned int pos, unsigned int w, bool srcMsb,
              bool dstMsb) {
  if (srcMsb == dstMsb)
    return static_cast<u64>(srcMsb ? getMsb(src, pos, w) : getLsb(src, pos, w));
  // The group reversal is the one of the byte-swapped order.
  return static_cast<u64>(srcMsb ? groupsForward(getMsb(src, pos, w), w)
                                 : groupsBack(getLsb(src, pos, w), w));
}

void writeChunk(unsigned char* dst, unsigned int pos, unsigned int w, u64 v, bool dstMsb) {
  if (dstMsb)
    putMsb(dst, pos, w, v);
  else
    putLsb(dst, pos, w, v);
}

void transfer(const const_VoidPtr& source, unsigned int srcPos, const VoidPtr& destination,
              unsigned int dstPos, unsigned int count, unsigned int srcFlags,
              unsigned int dstFlags) {
  if (count == 0 || !source || !destination) return;
  const unsigned char* src = source.bytes();
  unsigned char* dst = destination.bytes();
  const bool srcMsb = (srcFlags & BIT_MSB_FIRST) != 0;
  const bool dstMsb = (dstFlags & BIT_MSB_FIRST) != 0;

  if (srcPos % 8 == dstPos % 8 && (srcMsb == dstMsb || srcPos % 8 == 0)) {
    // Equal alignment: a partial head, whole bytes by one block move, a
    // partial tail. Head and tail are read before the move so that any
    // overlap is harmless.
    const unsigned int head = srcPos % 8 ? std::min(count, 8 - srcPos % 8) : 0;
    const unsigned int bytes = (count - head) / 8;
    const unsigned int tail = (count - head) % 8;
    const unsigned int tailOffset = head + 8 * bytes;
    const u64 headBits = head ? readChunk(src, srcPos, head, srcMsb, dstMsb) : 0;
    const u64 tailBits = tail ? readChunk(src, srcPos + tailOffset, tail, srcMsb, dstMsb) : 0;
    if (bytes != 0) std::memmove(dst + (dstPos + head) / 8, src + (srcPos + head) / 8, bytes);
    if (head) writeChunk(dst, dstPos, head, headBits, dstMsb);
    if (tail) writeChunk(dst, dstPos + tailOffset, tail, tailBits, dstMsb);
    return;
  }

  // General case: 64-bit chunks with one chunk read ahead. Walking away from
  // the side the destination lies on, a chunk's write can only reach source
  // bytes of the chunk just read, never of one still unread.
  const unsigned int chunks = (count + 63) / 64;
  auto length = [count](unsigned int i) { return std::min(64u, count - 64 * i); };
  const u128 srcAddr = static_cast<u128>(reinterpret_cast<std::uintptr_t>(src)) * 8 + srcPos;
  const u128 dstAddr = static_cast<u128>(reinterpret_cast<std::uintptr_t>(dst)) * 8 + dstPos;
  if (dstAddr <= srcAddr) {
    u64 pending = readChunk(src, srcPos, length(0), srcMsb, dstMsb);
    for (unsigned int i = 1; i < chunks; ++i) {
      const u64 next = readChunk(src, srcPos + 64 * i, length(i), srcMsb, dstMsb);
      writeChunk(dst, dstPos + 64 * (i - 1), length(i - 1), pending, dstMsb);
      pending = next;
    }
    writeChunk(dst, dstPos + 64 * (chunks - 1), length(chunks - 1), pending, dstMsb);
  } else {
    unsigned int i = chunks - 1;
    u64 pending = readChunk(src, srcPos + 64 * i, length(i), srcMsb, dstMsb);
    for (; i > 0; --i) {
      const u64 next = readChunk(src, srcPos + 64 * (i - 1), length(i - 1), srcMsb, dstMsb);
      writeChunk(dst, dstPos + 64 * i, length(i), pending, dstMsb);
      pending = next;
    }
    writeChunk(dst, dstPos, length(0), pending, dstMsb);
  }
}

}  // namespace

void fill(const VoidPtr& base, unsigned int position, unsigned int count, bool value) {
  fillStream(base.bytes(), position, count, value, false);
}

void signExtend(const VoidPtr& base, unsigned int position, unsigned int width,
                unsigned int totalWidth) {
  if (width == 0 || width >= totalWidth || !base) return;
  const unsigned int last = position + width - 1;
  const bool sign = (base.bytes()[last / 8] >> (last % 8)) & 1;
  fillStream(base.bytes(), position + width, totalWidth - width, sign, false);
}

void copy(const const_VoidPtr& source, unsigned int sourcePosition, const VoidPtr& destination,
          unsigned int destinationPosition, unsigned int count, unsigned int sourceFlags,
          unsigned int destinationFlags) {
  transfer(source, sourcePosition, destination, destinationPosition, count, sourceFlags,
           destinationFlags);
}

void move(const const_VoidPtr& source, unsigned int sourcePosition, const VoidPtr& destination,
          unsigned int destinationPosition, unsigned int count, unsigned int sourceFlags,
          unsigned int destinationFlags) {
  // Nothing to do when the run would land on itself unchanged.
  if (source.get() == destination.get() && sourcePosition == destinationPosition &&
      ((sourceFlags ^ destinationFlags) & BIT_MSB_FIRST) == 0)
    return;
  transfer(source, sourcePosition, destination, destinationPosition, count, sourceFlags,
           destinationFlags);
}

void pack8(unsigned char* base, unsigned int position, unsigned int width, unsigned char value,
           unsigned int flags) {
  packField(base, position, width, value, flags, 8);
}
void pack16(unsigned char* base, unsigned int position, unsigned int width, unsigned short value,
            unsigned int flags) {
  packField(base, position, width, value, flags, 16);
}
void pack32(unsigned char* base, unsigned int position, unsigned int width, unsigned int value,
            unsigned int flags) {
  packField(base, position, width, value, flags, 32);
}
void pack64(unsigned char* base, unsigned int position, unsigned int width,
            unsigned long long value, unsigned int flags) {
  packField(base, position, width, value, flags, 64);
}

void unpack8(unsigned char& result, const unsigned char* base, unsigned int position,
             unsigned int width, unsigned int flags) {
  result = static_cast<unsigned char>(unpackField(base, position, width, flags, 8));
}
void unpack16(unsigned short& result, const unsigned char* base, unsigned int position,
              unsigned int width, unsigned int flags) {
  result = static_cast<unsigned short>(unpackField(base, position, width, flags, 16));
}
void unpack32(unsigned int& result, const unsigned char* base, unsigned int position,
              unsigned int width, unsigned int flags) {
  result = static_cast<unsigned int>(unpackField(base, position, width, flags, 32));
}
void unpack64(unsigned long long& result, const unsigned char* base, unsigned int position,
              unsigned int width, unsigned int flags) {
  result = unpackField(base, position, width, flags, 64);
}

template <class T, class S>
T& copyBits(T& destination, unsigned int destinationPosition, const S& source,
            const unsigned int& sourcePosition, unsigned int count, unsigned int sourceFlags,
            unsigned int destinationFlags) {
  constexpr unsigned int N = sizeof(T) * 8;
  constexpr unsigned int SN = sizeof(S) * 8;
  if (count == 0 || sourcePosition >= SN || destinationPosition >= N) return destination;
  count = std::min(count, SN - sourcePosition);
  const u64 src = source;
  const u64 number = (sourceFlags & BIT_MSB_FIRST)
                         ? (src >> (SN - sourcePosition - count)) & mask64(count)
                         : (src >> sourcePosition) & mask64(count);
  u128 m;
  u128 v;
  if (destinationFlags & BIT_MSB_FIRST) {
    // The run covers bits N-1-pos down to N-pos-count; the low end may fall
    // below bit 0 and is then dropped.
    const int low = static_cast<int>(N) - static_cast<int>(destinationPosition + count);
    if (low >= 0) {
      m = mask128(count) << low;
      v = static_cast<u128>(number) << low;
    } else {
      m = mask128(count + low);
      v = number >> -low;
    }
  } else {
    m = mask128(count) << destinationPosition;
    v = static_cast<u128>(number) << destinationPosition;
  }
  destination = static_cast<T>((destination & ~m) | (v & m));
  return destination;
}

template unsigned char& copyBits<unsigned char, unsigned char>(unsigned char&, unsigned int,
                                                               const unsigned char&,
                                                               const unsigned int&, unsigned int,
                                                               unsigned int, unsigned int);
template unsigned short& copyBits<unsigned short, unsigned char>(
    unsigned short&, unsigned int, const unsigned char&, const unsigned int&, unsigned int,
    unsigned int, unsigned int);
template unsigned int& copyBits<unsigned int, unsigned char>(unsigned int&, unsigned int,
                                                             const unsigned char&,
                                                             const unsigned int&, unsigned int,
                                                             unsigned int, unsigned int);
template unsigned long long& copyBits<unsigned long long, unsigned char>(
    unsigned long long&, unsigned int, const unsigned char&, const unsigned int&, unsigned int,
    unsigned int, unsigned int);

}  // namespace Lang::Bit
