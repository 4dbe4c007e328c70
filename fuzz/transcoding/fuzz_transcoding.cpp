// Transcoding between UTF-8, UTF-16 and UTF-32 over fuzzed input: the
// input read as UTF-8, as UTF-16 units (two bytes each) and as UTF-32 code
// points (three bytes each, kept inside the code space). Well-formed text
// comes back unchanged from every round trip; ill-formed units become
// marker texts, and what comes out once is well-formed and stays as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lang/encoding.h"

namespace {

using Lang::Platform::Transcoder;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

using Text8 = std::basic_string<char>;
using Text16 = std::basic_string<unsigned short>;
using Text32 = std::basic_string<wchar_t>;

template <class From, class To, class Text>
std::basic_string<typename To::Storage> convert(const Text& text) {
  std::basic_string<typename To::Storage> out;
  return Transcoder<From, To>::transcode(text.data(), text.data() + text.size(), out);
}

template <class Enc, class Text>
bool wellFormed(const Text& text) {
  const typename Enc::Storage* p = text.data();
  const typename Enc::Storage* end = p + text.size();
  while (p < end) {
    const wchar_t c = Enc::toChar(p, end);
    if (c == Lang::Platform::INVALID || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return false;
    }
  }
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void utf8Input(const Text8& text) {
  const Text16 u16 = convert<Utf8, Utf16>(text);
  const Text32 u32 = convert<Utf8, Utf32>(text);
  const Text8 back16 = convert<Utf16, Utf8>(u16);
  const Text8 back32 = convert<Utf32, Utf8>(u32);
  check(back16 == back32);
  check(convert<Utf16, Utf32>(u16) == u32);
  check(convert<Utf32, Utf16>(u32) == u16);
  // The iterator form reads the same.
  Text16 viaIterators;
  Transcoder<Utf8, Utf16>::transcode(text.begin(), text.end(), viaIterators);
  check(viaIterators == u16);
  if (wellFormed<Utf8>(text)) {
    check(back16 == text);
  } else {
    check(wellFormed<Utf8>(back16));
    check(convert<Utf16, Utf8>(convert<Utf8, Utf16>(back16)) == back16);
  }
}

void utf16Input(const Text16& text) {
  const Text8 u8 = convert<Utf16, Utf8>(text);
  const Text32 u32 = convert<Utf16, Utf32>(text);
  check(convert<Utf8, Utf32>(u8) == u32);
  if (wellFormed<Utf16>(text)) {
    check(convert<Utf8, Utf16>(u8) == text);
    check(convert<Utf32, Utf16>(u32) == text);
  } else {
    check(wellFormed<Utf8>(u8));
  }
}

void utf32Input(const Text32& text) {
  const Text8 u8 = convert<Utf32, Utf8>(text);
  const Text16 u16 = convert<Utf32, Utf16>(text);
  check(convert<Utf8, Utf32>(u8) == text);
  check(convert<Utf16, Utf32>(u16) == text);
  check(convert<Utf16, Utf8>(u16) == u8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  utf8Input(Text8(reinterpret_cast<const char*>(data), size));

  Text16 units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<unsigned short>(data[i] | data[i + 1] << 8));
  }
  utf16Input(units);

  Text32 points;
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    std::uint32_t c = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % 0x110000;
    if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;  // a code point, not a surrogate
    points.push_back(static_cast<wchar_t>(c));
  }
  utf32Input(points);
  return 0;
}
