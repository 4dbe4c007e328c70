// Lang::format over a fuzzed format string with one fixed set of arguments,
// in UTF-8 and, widened unit by unit, in UTF-16 and UTF-32. Every integer
// argument is a pointer to a writable, zero-padded text, so any conversion
// (%s, %n, %p, %d ...) reads something valid; formats that could take more
// arguments than are passed are skipped. Where no conversion depends on the
// unit width (%c, wide %s), the three encodings must give the same units.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_text.h"
#include "lang/exception.h"
#include "text/format.h"

namespace {

constexpr std::size_t TEXTS = 40;
using Texts = char[TEXTS + 1][64];

// The texts sit in a block whose address has zero low 32 bits where the
// system grants it, so that a pointer read as an int ('*', %c, %d) is a
// small number (64 to 2560) rather than a field width of a million.
Texts& texts() {
  static Texts* block = [] {
    // Free places in the address space, sanitizers' regions included.
    const unsigned long long places[] = {0x500000000000ULL, 0x400000000000ULL, 0x300000000000ULL};
    for (const unsigned long long wanted : places) {
      void* got = mmap(reinterpret_cast<void*>(wanted), sizeof(Texts), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (got == reinterpret_cast<void*>(wanted)) return static_cast<Texts*>(got);
      if (got != MAP_FAILED) munmap(got, sizeof(Texts));
    }
    static Texts fallback;
    return &fallback;
  }();
  return *block;
}

void resetTexts() {
  static const char* const WORDS[] = {"ab", "", "x y", "\xC3\xA9t\xC3\xA9", "100%", "-7"};
  for (std::size_t i = 0; i <= TEXTS; ++i) {
    std::memset(texts()[i], 0, sizeof texts()[i]);
    std::strcpy(texts()[i], WORDS[i % std::size(WORDS)]);
  }
}

template <class Unit>
auto formatWithFixedArguments(const Unit* format) {
  char(*t)[64] = texts() + 1;
  return Lang::format(format, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10],
                      t[11], t[12], t[13], t[14], t[15], t[16], t[17], t[18], t[19], t[20], t[21],
                      t[22], t[23], t[24], t[25], t[26], t[27], t[28], t[29], t[30], t[31], t[32],
                      t[33], t[34], t[35], t[36], t[37], t[38], t[39], 0.0, -1.5, 1e300, 3.25e-7,
                      123456.789, -0.0, 2.5, 1e-320, 7.0, 0.1, 9.99, 65536.0, -3.0, 1e21, 0.5,
                      42.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string format = FuzzText::textOf(data, size);
  // Each '%' or '*' takes at most one argument (a long double, for "%La"
  // and "%lla", three slots): 12 of them stay within the 56 passed.
  const auto taking = std::count(format.begin(), format.end(), '%') +
                      std::count(format.begin(), format.end(), '*');
  if (taking > 12) return 0;

  std::string utf8;
  std::basic_string<unsigned short> utf16;
  std::basic_string<wchar_t> utf32;
  try {
    resetTexts();
    const auto text8 = formatWithFixedArguments(format.c_str());
    utf8.assign(text8.begin(), text8.end());
    resetTexts();
    const auto text16 = formatWithFixedArguments(FuzzText::widened<unsigned short>(format).c_str());
    utf16.assign(text16.begin(), text16.end());
    resetTexts();
    const auto text32 = formatWithFixedArguments(FuzzText::widened<wchar_t>(format).c_str());
    utf32.assign(text32.begin(), text32.end());
  } catch (const Lang::Exception&) {
    std::abort();  // every %n target is writable
  }

  const bool unitWidthMatters = format.find_first_of("clw") != std::string::npos;
  if (!unitWidthMatters && (FuzzText::widened<unsigned short>(utf8) != utf16 ||
                            FuzzText::widened<wchar_t>(utf8) != utf32)) {
    std::abort();
  }
  return 0;
}
