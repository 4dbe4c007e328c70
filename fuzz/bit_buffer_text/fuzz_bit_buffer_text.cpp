// Lang::Bit::Buffer::fromString over a fuzzed text in the three encodings
// (widened unit by unit): UTF-16 and UTF-32 read the same bytes, and so
// does UTF-8 for an ASCII text. Whatever is read prints in both text forms,
// and the hexadecimal form reads back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "lang/bit/buffer.h"

using Lang::Bit::Buffer;

// Whole bytes are read, so the hexadecimal forms are equal exactly when the
// bytes are.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  const std::string text = FuzzText::textOf(data, size);
  const Buffer narrow = Buffer::fromString(text.c_str());
  const Buffer wide16 = Buffer::fromString(FuzzText::widened<unsigned short>(text).c_str());
  const Buffer wide32 = Buffer::fromString(FuzzText::widened<wchar_t>(text).c_str());
  const auto hex = wide32.toString(Buffer::Hex);
  if (wide16.toString(Buffer::Hex) != hex) std::abort();
  if (FuzzText::isAscii(text) && narrow.toString(Buffer::Hex) != hex) std::abort();

  (void)narrow.toString(Buffer::Binary);
  const auto narrowHex = narrow.toString(Buffer::Hex);
  if (Buffer::fromString(narrowHex.c_str()).toString(Buffer::Hex) != narrowHex) std::abort();
  return 0;
}
