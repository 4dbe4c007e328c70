// Lang::Bit::Buffer::fromString over a fuzzed text in the three encodings
// (widened unit by unit): UTF-16 and UTF-32 read the same bytes, and so
// does UTF-8 for an ASCII text. Whatever is read prints in both text forms,
// and the hexadecimal form reads back as the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/bit/buffer.h"

namespace {

using Lang::Bit::Buffer;

std::vector<unsigned char> bytesOf(const Buffer& buffer) {
  std::vector<unsigned char> bytes;
  for (unsigned int i = 0; i < buffer.getLength(); i += 8) {
    unsigned char byte = 0;
    buffer.unpack(byte, i, 8, 0);
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  std::basic_string<unsigned short> utf16;
  std::basic_string<wchar_t> utf32;
  for (const char c : text) {
    utf16.push_back(static_cast<unsigned char>(c));
    utf32.push_back(static_cast<unsigned char>(c));
  }

  const Buffer narrow = Buffer::fromString(text.c_str());
  const Buffer wide16 = Buffer::fromString(utf16.c_str());
  const Buffer wide32 = Buffer::fromString(utf32.c_str());
  const std::vector<unsigned char> bytes = bytesOf(wide32);
  if (bytesOf(wide16) != bytes) std::abort();
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && bytesOf(narrow) != bytes) std::abort();

  (void)narrow.toString(Buffer::Binary);
  const auto hex = narrow.toString(Buffer::Hex);
  if (bytesOf(Buffer::fromString(hex.c_str())) != bytesOf(narrow)) std::abort();
  return 0;
}
