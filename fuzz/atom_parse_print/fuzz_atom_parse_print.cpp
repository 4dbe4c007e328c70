// Lang::Atom::parse over a fuzzed text in the three encodings, then every
// text output of the value: toString, print and printDebug on the three
// streams, and format through a field whose settings come from the input's
// first bytes. A parsed integer or boolean prints as a text that parses
// back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>

#include "fuzz_text.h"
#include "lang/atom/atom.h"
#include "lang/encoding.h"
#include "lang/string_stream.h"
#include "text/field_format.h"

namespace {

using Lang::Atom;
using Lang::Platform::BasicString;
using Lang::Platform::Transcoder;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

struct Settings {
  std::uint32_t flags = 0;
  std::int32_t width = 0;
  std::int32_t precision = 0;
  std::int32_t fill = ' ';
  bool binary = false;
  bool center = false;
  bool allDigits = false;
};

constexpr std::size_t SETTINGS_BYTES = 11;

Settings settingsFrom(const std::uint8_t* d) {
  Settings s;
  std::memcpy(&s.flags, d, 4);
  s.width = d[4] | (d[5] & 0x0F) << 8;            // up to 4095 units
  s.precision = static_cast<std::int8_t>(d[6]);   // negative: bit counts
  s.fill = d[7] | d[8] << 8 | (d[9] & 0x1F) << 16;  // up to 0x1FFFFF
  s.binary = (d[10] & 1) != 0;
  s.center = (d[10] & 2) != 0;
  s.allDigits = (d[10] & 4) != 0;
  return s;
}

template <class E>
void outputs(const Atom& atom, const Settings& s) {
  Lang::BasicOstringStream<E> stream;
  atom.print(stream);
  atom.printDebug(stream);
  stream.flags(static_cast<std::ios_base::fmtflags>(s.flags));
  stream.width(s.width);
  atom.print(stream);

  Text::BasicFieldFormat<E> field;
  field.m_stream = &stream;
  field.m_flags = s.flags;
  field.m_width = s.width;
  field.m_precision = s.precision;
  field.m_fill = s.fill;
  field.m_binary = s.binary;
  field.m_center = s.center;
  field.m_allDigits = s.allDigits;
  try {
    atom.format(field);
  } catch (const std::invalid_argument&) {
    // A UTF-8 fill above U+10FFFF cannot be written.
    if (s.fill <= 0x10FFFF) std::abort();
  }
}

template <class E>
void parseAndPrint(const BasicString<E>& text, const Settings& s) {
  Atom atom;
  atom.parse(text);
  outputs<Utf8>(atom, s);
  outputs<Utf16>(atom, s);
  outputs<Utf32>(atom, s);
  const BasicString<Utf8> shown = atom.toString();
  const Lang::TypeCode kind = atom.getTypeCode();
  if (kind == Lang::Bool || (kind >= Lang::Int8 && kind <= Lang::Int64)) {
    Atom again;
    again.parse(shown);
    if (again.getTypeCode() != kind || !(again == atom)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < SETTINGS_BYTES || size > 256 + SETTINGS_BYTES) return 0;
  const Settings settings = settingsFrom(data);
  const std::string bytes = FuzzText::textOf(data + SETTINGS_BYTES, size - SETTINGS_BYTES);

  parseAndPrint(BasicString<Utf8>(bytes.c_str()), settings);
  std::basic_string<unsigned short> utf16;
  Transcoder<Utf8, Utf16>::transcode(bytes.data(), bytes.data() + bytes.size(), utf16);
  parseAndPrint(BasicString<Utf16>(utf16.c_str()), settings);
  std::basic_string<wchar_t> utf32;
  Transcoder<Utf8, Utf32>::transcode(bytes.data(), bytes.data() + bytes.size(), utf32);
  parseAndPrint(BasicString<Utf32>(utf32.c_str()), settings);
  return 0;
}
