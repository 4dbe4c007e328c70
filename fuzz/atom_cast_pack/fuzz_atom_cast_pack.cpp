// Lang::Atom casts and bit-buffer packing over fuzzed values: a value of
// any kind made from the input is cast to every kind (the result has the
// target kind or is Empty) and printed; a scalar packed as a field at its
// own width with the input's layout flags unpacks to the same bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz_text.h"
#include "lang/atom/atom.h"
#include "lang/bit/bit_field.h"
#include "lang/bit/buffer.h"
#include "lang/encoding.h"
#include "lang/exception.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using Lang::Bit::Buffer;

template <class T>
T valueFrom(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

Atom makeAtom(int kind, const std::uint8_t* bytes, const std::string& text) {
  Atom atom;
  switch (kind) {
    case Lang::Bool: atom.set((bytes[0] & 1) != 0); break;
    case Lang::Int8: atom.set(valueFrom<signed char>(bytes)); break;
    case Lang::Int16: atom.set(valueFrom<short>(bytes)); break;
    case Lang::Int32: atom.set(valueFrom<int>(bytes)); break;
    case Lang::Int64: atom.set(valueFrom<long long>(bytes)); break;
    case Lang::Uint8: atom.set(valueFrom<unsigned char>(bytes)); break;
    case Lang::Uint16: atom.set(valueFrom<unsigned short>(bytes)); break;
    case Lang::Uint32: atom.set(valueFrom<unsigned int>(bytes)); break;
    case Lang::Uint64: atom.set(valueFrom<unsigned long long>(bytes)); break;
    case Lang::Char8: atom.set(valueFrom<char>(bytes)); break;
    case Lang::Char16: atom.setChar16(valueFrom<unsigned short>(bytes)); break;
    case Lang::Float32: atom.set(valueFrom<float>(bytes)); break;
    case Lang::Float64: atom.set(valueFrom<double>(bytes)); break;
    case Lang::String8: atom.set(text.c_str()); break;
    case Lang::String16: {
      std::basic_string<unsigned short> units;
      Lang::Platform::Transcoder<Lang::Platform::Utf8, Lang::Platform::Utf16>::transcode(
          text.data(), text.data() + text.size(), units);
      atom.set(units.c_str());
      break;
    }
    case Lang::BitBuffer:
      atom.set(Buffer::copy(bytes, 8 * 8 - (bytes[0] & 7), bytes[1] & 7));
      break;
    case Lang::Char32: atom.set(valueFrom<wchar_t>(bytes)); break;
    case Lang::String32: {
      std::basic_string<wchar_t> units;
      Lang::Platform::Transcoder<Lang::Platform::Utf8, Lang::Platform::Utf32>::transcode(
          text.data(), text.data() + text.size(), units);
      atom.set(units.c_str());
      break;
    }
    default: break;  // Empty
  }
  return atom;
}

bool isScalar(TypeCode kind) {
  return (kind >= Lang::Int8 && kind <= Lang::Float64) || kind == Lang::Char32;
}

// The slot bits that a kind's value occupies.
unsigned long long significantBits(const Atom& atom) {
  const auto slot = atom.slotAs<unsigned long long>();
  switch (atom.getTypeCode()) {
    case Lang::Int8: case Lang::Uint8: case Lang::Char8: return slot & 0xFF;
    case Lang::Int16: case Lang::Uint16: case Lang::Char16: return slot & 0xFFFF;
    case Lang::Int32: case Lang::Uint32: case Lang::Float32: case Lang::Char32:
      return slot & 0xFFFFFFFF;
    default: return slot;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11 || size > 128) return 0;
  const int kind = data[0] % 19 - 1;  // Empty and the 18 kinds
  const unsigned flags = data[1] & 7;
  const std::uint8_t* bytes = data + 2;  // 8 value bytes
  const unsigned width = data[10] == 0 ? 0xFFFFFFFF : data[10] % 72;
  const std::string text = FuzzText::textOf(data + 11, size - 11);

  const Atom atom = makeAtom(kind, bytes, text);
  for (int target = -2; target <= 18; ++target) {
    try {
      const Atom cast = atom.cast(static_cast<TypeCode>(target));
      const TypeCode got = cast.getTypeCode();
      if (got != Lang::Empty && got != static_cast<TypeCode>(target)) std::abort();
      (void)cast.toString();
    } catch (const std::invalid_argument&) {
      // A character or text unit above U+10FFFF has no UTF-8 form.
    }
  }

  Buffer buffer;
  unsigned written = 0;
  try {
    written = atom.pack(buffer, Buffer::END, width, flags, 0);
  } catch (const Lang::Exception&) {
    if (atom.getTypeCode() != Lang::BitBuffer) std::abort();
    return 0;
  }
  Atom back;
  back.unpack(atom.getTypeCode(), buffer, 0, width, flags);
  // Floats read only at their exact width, so the check reads what was written.
  const unsigned read = back.unpack(atom.getTypeCode(), buffer, 0, written, flags);
  // A Char8 packs through the 32-bit member and unpacks through the 8-bit
  // one: with units numbered from their top bit the two place it apart.
  const bool unitsDiffer = atom.getTypeCode() == Lang::Char8 && (flags & Lang::Bit::BIT_MSB_FIRST);
  if (width == 0xFFFFFFFF && isScalar(atom.getTypeCode()) && !unitsDiffer) {
    if (read != written || back.getTypeCode() != atom.getTypeCode() ||
        significantBits(back) != significantBits(atom)) {
      std::abort();
    }
  }
  return 0;
}
