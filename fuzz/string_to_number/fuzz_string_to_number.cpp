// Text::stringToNumber over a fuzzed text in the three encodings. The text
// widened unit by unit reads the same in UTF-16 and UTF-32 (every unit is
// one character, so the ends agree too); an ASCII text reads the same in
// UTF-8 as well. The end always lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "text/string_to_number.h"

namespace {

struct Reading {
  Text::ParsedNumber number;
  long end = -1;  // units consumed; -1 when the end was not written

  bool operator==(const Reading& other) const {
    return number.type == other.number.type && end == other.end &&
           (number.type == Text::ParsedNumber::EMPTY || number.value == other.number.value);
  }
};

template <class Unit>
Reading read(const std::basic_string<Unit>& text) {
  const Unit* stop = nullptr;
  Reading reading;
  reading.number = Text::stringToNumber(text.c_str(), text.c_str() + text.size(), &stop);
  if (stop != nullptr) {
    if (stop < text.c_str() || stop > text.c_str() + text.size()) std::abort();
    reading.end = static_cast<long>(stop - text.c_str());
  }
  // A null end finds the same end by itself.
  const Text::ParsedNumber again = Text::stringToNumber(text.c_str(), nullptr, nullptr);
  if (again.type != reading.number.type) std::abort();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  const std::string utf8 = FuzzText::textOf(data, size);
  const Reading narrow = read(utf8);
  const Reading wide16 = read(FuzzText::widened<unsigned short>(utf8));
  const Reading wide32 = read(FuzzText::widened<wchar_t>(utf8));
  if (!(wide16 == wide32)) std::abort();
  if (FuzzText::isAscii(utf8) && !(narrow == wide32)) std::abort();
  return 0;
}
