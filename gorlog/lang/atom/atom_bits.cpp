// Typed values in bit buffers: Atom::pack, Atom::unpack and
// Atom::asBitBuffer. The layout of every field (bit and byte order, sign
// extension, resizing) is the buffer's; this file only picks, per kind,
// the buffer member, the value handed to it and the default width.

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#include "lang/atom/atom.h"
#include "lang/atom/numeric.h"
#include "lang/bit/buffer.h"
#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/lang/atom/atom_bits.cpp"

namespace Lang {

namespace {

using Bit::Buffer;

// A width (or count) of 0xFFFFFFFF asks for the default.
constexpr unsigned int DEFAULT = 0xFFFFFFFF;

using PackEntry = unsigned int (*)(const Atom& value, Buffer* buffer, unsigned int position,
                                   unsigned int width, unsigned int flags, unsigned int oldSize);
using UnpackEntry = unsigned int (*)(Atom& value, const Buffer* buffer, unsigned int position,
                                     unsigned int count, unsigned int flags);

// Packing --------------------------------------------------------------------

// How a scalar of value type T travels: the slot read as Stored, converted
// to the Wire type of the buffer member, DEFAULT_WIDTH bits by default.
// Integers keep their bits in the unsigned type of their width, floats
// travel as their IEEE 754 bit pattern.
template <class T>
struct PackAs {
  using Stored = T;
  using Wire = std::make_unsigned_t<T>;
  static constexpr unsigned int DEFAULT_WIDTH = sizeof(T) * 8;
};
template <class F>
struct PackAsFloat {
  using Stored = F;
  using Wire = F;
  static constexpr unsigned int DEFAULT_WIDTH = sizeof(F) * 8;
};
template <>
struct PackAs<float> : PackAsFloat<float> {};
template <>
struct PackAs<double> : PackAsFloat<double> {};
// The stored byte as it is (an unpacked Bool may hold more than 1), zero-
// extended to 32 bits.
template <>
struct PackAs<bool> {
  using Stored = unsigned char;
  using Wire = unsigned int;
  static constexpr unsigned int DEFAULT_WIDTH = 8;
};
// Sign-extended to 32 bits: a Char8 packed wider than 8 bits shows its sign
// in the extra bits even without BIT_SIGN_EXTEND.
template <>
struct PackAs<char> {
  using Stored = char;
  using Wire = unsigned int;
  static constexpr unsigned int DEFAULT_WIDTH = 8;
};

template <class T>
unsigned int pack(const Atom& value, Buffer* buffer, unsigned int position, unsigned int width,
                  unsigned int flags, unsigned int oldSize) {
  using Traits = PackAs<T>;
  const auto wire = static_cast<typename Traits::Wire>(value.slotAs<typename Traits::Stored>());
  return buffer->pack(wire, position, width == DEFAULT ? Traits::DEFAULT_WIDTH : width, flags,
                      oldSize);
}

// Texts: their units with the zero unit; the width is handed on as it is
// (the buffer's own default is the text's size). A null text packs nothing.
template <class U>
unsigned int packText(const Atom& value, Buffer* buffer, unsigned int position, unsigned int width,
                      unsigned int flags, unsigned int oldSize) {
  return buffer->pack(value.slotAs<const U*>(), position, width, flags, oldSize);
}

// Empty (never reached: Atom::pack returns 0 first) and BitBuffer.
unsigned int invalidPack(const Atom&, Buffer*, unsigned int, unsigned int, unsigned int,
                         unsigned int) {
  LANG_THROW(LANG_SOURCE_FILE, "invalidPack",
             Exception("Attempted to pack invalid Atom", Exception::defaultLocation()));
}

// Indexed by Atom::getDispatchIndex (kind code + 1).
constexpr PackEntry PACK_DISPATCH[DISPATCH_KINDS] = {
    &invalidPack,                     // Empty
    &pack<bool>,                      // Bool
    &pack<signed char>,               // Int8
    &pack<short>,                     // Int16
    &pack<int>,                       // Int32
    &pack<long long>,                 // Int64
    &pack<unsigned char>,             // Uint8
    &pack<unsigned short>,            // Uint16
    &pack<unsigned int>,              // Uint32
    &pack<unsigned long long>,        // Uint64
    &pack<char>,                      // Char8
    &pack<unsigned short>,            // Char16
    &pack<float>,                     // Float32
    &pack<double>,                    // Float64
    &packText<char>,                  // String8
    &packText<unsigned short>,        // String16
    &invalidPack,                     // BitBuffer
    &pack<wchar_t>,                   // Char32
    &packText<wchar_t>,               // String32
};

// Unpacking ------------------------------------------------------------------
// Each entry gives `value` the bits read through a setter; Atom::unpack
// then sets the requested kind (Bool and Char8 share the Int8 entry,
// Char16 the Uint16 one and Char32 the Uint32 one). An entry that reads
// nothing leaves the value Empty.

template <class T>
unsigned int unpack(Atom& value, const Buffer* buffer, unsigned int position, unsigned int count,
                    unsigned int flags) {
  typename PackAs<T>::Wire wire{};
  const unsigned int bits = buffer->unpack(wire, position, count, flags);
  if (bits != 0) {
    if constexpr (std::is_floating_point_v<T>) {
      value.set(wire);
    } else {
      value.set(Numeric::wrap<T>(wire));
    }
  }
  return bits;
}

// A text of units U. Count 0xFFFFFFFF reads the text at `position` through
// its zero unit (or to the end of the buffer). Only the bits the buffer
// holds are allocated for, so a huge count cannot ask for a huge array.
template <class U>
unsigned int unpackText(Atom& value, const Buffer* buffer, unsigned int position,
                        unsigned int count, unsigned int flags) {
  constexpr unsigned int UNIT_BITS = sizeof(U) * 8;
  const unsigned int length = buffer->getLength();
  if (position >= length) return 0;
  unsigned int bits = count == DEFAULT ? buffer->unpack(static_cast<U*>(nullptr), position, 0, flags)
                                       : count;
  bits = std::min(bits, length - position);
  // Room for the bits and at least one zero unit behind them.
  const std::size_t units = (static_cast<std::size_t>(bits) + UNIT_BITS - 1) / UNIT_BITS + 1;
  const std::unique_ptr<U[]> text(new (std::nothrow) U[units]());
  if (!text) return 0;
  const unsigned int read = buffer->unpack(text.get(), position, bits, flags);
  if (read != 0) value.set(static_cast<const U*>(text.get()));
  return read;
}

// A child view of the source: no bits are copied, the storage is shared
// and the view's length changes are passed on to the source.
unsigned int unpackBitBuffer(Atom& value, const Buffer* source, unsigned int position,
                             unsigned int count, unsigned int) {
  const unsigned int length = source->getLength();
  const unsigned int bits = position > length ? 0 : std::min(count, length - position);
  if (bits != 0) value.set(source->makeChild(position, bits));
  return bits;
}

// Indexed by the kind code.
constexpr UnpackEntry UNPACK_DISPATCH[DISPATCH_KINDS - 1] = {
    &unpack<signed char>,             // Bool
    &unpack<signed char>,             // Int8
    &unpack<short>,                   // Int16
    &unpack<int>,                     // Int32
    &unpack<long long>,               // Int64
    &unpack<unsigned char>,           // Uint8
    &unpack<unsigned short>,          // Uint16
    &unpack<unsigned int>,            // Uint32
    &unpack<unsigned long long>,      // Uint64
    &unpack<signed char>,             // Char8
    &unpack<unsigned short>,          // Char16
    &unpack<float>,                   // Float32
    &unpack<double>,                  // Float64
    &unpackText<char>,                // String8
    &unpackText<unsigned short>,      // String16
    &unpackBitBuffer,                 // BitBuffer
    &unpack<unsigned int>,            // Char32
    &unpackText<wchar_t>,             // String32
};

}  // namespace

unsigned int Atom::pack(Bit::Buffer& buffer, unsigned int position, unsigned int width,
                        unsigned int flags, unsigned int oldSize) const {
  if (!isOrdinaryKind(m_type)) return 0;
  return PACK_DISPATCH[getDispatchIndex()](*this, &buffer, position, width, flags, oldSize);
}

unsigned int Atom::unpack(TypeCode kind, const Bit::Buffer& buffer, unsigned int position,
                          unsigned int count, unsigned int flags) {
  if (!isOrdinaryKind(kind)) return 0;
  // Reading from this Atom's own bit buffer: keep that buffer alive until
  // the read is done, rather than release it under the reader.
  std::unique_ptr<Bit::Buffer> source;
  if (m_type == BitBuffer && slotAs<const Bit::Buffer*>() == &buffer) {
    source.reset(slotAs<Bit::Buffer*>());
    m_type = Empty;
    m_slot = 0;
  }
  clear();
  const unsigned int bits = UNPACK_DISPATCH[kind](*this, &buffer, position, count, flags);
  if (bits == 0) {
    clear();
    return 0;
  }
  m_type = kind;
  return bits;
}

Bit::Buffer Atom::asBitBuffer() const {
  switch (m_type) {
    case String8:
      return Bit::Buffer::fromString(slotAs<const char*>());
    case String16:
      return Bit::Buffer::fromString(slotAs<const unsigned short*>());
    case String32:
      return Bit::Buffer::fromString(slotAs<const wchar_t*>());
    case BitBuffer: {
      const Bit::Buffer* buffer = slotAs<const Bit::Buffer*>();
      return buffer == nullptr ? Bit::Buffer() : *buffer;
    }
    default:
      break;
  }
  unsigned int bits = 0;
  switch (m_type) {
    case Bool: case Int8: case Uint8: case Char8:
      bits = 8;
      break;
    case Int16: case Uint16: case Char16:
      bits = 16;
      break;
    case Int32: case Uint32: case Float32: case Char32:
      bits = 32;
      break;
    case Int64: case Uint64: case Float64:
      bits = 64;
      break;
    default:
      return Bit::Buffer();  // Empty and stray codes
  }
  // The slot's bytes least significant first, whatever the host's order.
  unsigned char bytes[sizeof(m_slot)];
  for (std::size_t i = 0; i < sizeof(bytes); ++i) {
    bytes[i] = static_cast<unsigned char>(m_slot >> (8 * i));
  }
  return Bit::Buffer::copy(bytes, bits, 0);
}

}  // namespace Lang
