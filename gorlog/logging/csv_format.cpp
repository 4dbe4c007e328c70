#include "logging/csv_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "logging/manager.h"
#include "logging/thread_buffer.h"

namespace Gorlog {

namespace {

// "text" with every double quote doubled.
void appendQuoted(BasicString<Utf8>& out, const BasicString<Utf8>& text) {
  out += '"';
  std::size_t start = 0;
  for (std::size_t quote = text.find('"'); quote != BasicString<Utf8>::npos;
       quote = text.find('"', quote + 1)) {
    out.append(text, start, quote + 1 - start);
    out += '"';
    start = quote + 1;
  }
  out.append(text, start, BasicString<Utf8>::npos);
  out += '"';
}

// A word's bytes as they lie in memory, and back.
std::uint64_t load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}
std::uint32_t load4(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}
void store8(char* at, std::uint64_t word) { std::memcpy(at, &word, 8); }
void store4(char* at, std::uint32_t word) { std::memcpy(at, &word, 4); }

// The high bit of each byte of word that is a double quote (and, the
// borrow running on, perhaps of bytes above one): zero exactly when word
// holds none.
std::uint64_t quoteBits(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
  word ^= ONES * '"';  // a quote byte is now zero
  return (word - ONES) & ~word & HIGH_BITS;
}

// Copies text to out as it is; zero exactly when it holds no double quote.
// Values are short: they are copied and looked at eight bytes at a time,
// a short one or the end of a long one in words that overlap, without a
// call and without touching a byte past the copy.
std::uint64_t copyPlain(char* out, std::string_view text) {
  const char* const from = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    // Sixteen bytes at a time where the processor has the registers.
    const __m128i quote = _mm_set1_epi8('"');
    __m128i found = _mm_setzero_si128();
    std::size_t done = 0;
    for (; size - done > 16; done += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), chunk);
      found = _mm_or_si128(found, _mm_cmpeq_epi8(chunk, quote));
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size - 16), last);
    found = _mm_or_si128(found, _mm_cmpeq_epi8(last, quote));
    return static_cast<std::uint64_t>(_mm_movemask_epi8(found));
  }
#endif
  if (size >= 8) {
    std::uint64_t bits = 0;
    std::size_t done = 0;
    for (; size - done > 8; done += 8) {
      const std::uint64_t word = load8(from + done);
      store8(out + done, word);
      bits |= quoteBits(word);
    }
    const std::uint64_t last = load8(from + size - 8);
    store8(out + size - 8, last);
    return bits | quoteBits(last);
  }
  if (size >= 4) {
    const std::uint32_t first = load4(from), last = load4(from + size - 4);
    store4(out, first);
    store4(out + size - 4, last);
    return quoteBits(first | static_cast<std::uint64_t>(last) << 32);
  }
  if (size == 0) return 0;
  const char first = from[0], middle = from[size / 2], last = from[size - 1];
  out[0] = first;
  out[size / 2] = middle;
  out[size - 1] = last;
  // The bytes above these three are zero, no quote.
  const auto byte = [](char c) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(c));
  };
  return quoteBits(byte(first) | byte(middle) << 8 | byte(last) << 16);
}

// Copies text to out with each of its double quotes doubled; the end of
// the copy.
char* copyQuoted(char* out, std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (const char* quote = static_cast<const char*>(std::memchr(at, '"', end - at))) {
    std::memcpy(out, at, quote + 1 - at);
    out += quote + 1 - at;
    *out++ = '"';
    at = quote + 1;
  }
  std::memcpy(out, at, end - at);
  return out + (end - at);
}

// A header-block value: as it is, or quoted when it would split the line.
void appendHeaderValue(BasicString<Utf8>& out, const BasicString<Utf8>& text) {
  if (text.find_first_of(",\"\r\n") == BasicString<Utf8>::npos) {
    out += text;
  } else {
    appendQuoted(out, text);
  }
}

}  // namespace

BasicString<Utf8> CsvFormat::header() {
  const Rc::Pointer<GorlogLayout> layout = getLayout();
  const std::vector<BasicString<Utf8>> columns = layout->getFieldHeaders();
  const GorlogManager& manager = GorlogManager::getInstance();
  BasicString<Utf8> text = "pid,appName,appVersion,hostname,osFamily\n";
  text += std::to_string(manager.pid);
  text += ',';
  appendHeaderValue(text, manager.appName);
  text += ',';
  appendHeaderValue(text, manager.appVersion);
  text += ',';
  appendHeaderValue(text, manager.hostName);
  text += ",Linux\n\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) text += ',';
    text += columns[i];
  }
  text += '\n';
  return text;
}

BasicString<Utf8> CsvFormat::format(const Rc::Pointer<GorlogItem>& item) {
  BasicString<Utf8> row;
  appendRow(item, row);
  return row;
}

void CsvFormat::formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) {
  // A formatter made from this one renders its rows with its own format().
  const std::type_info& type = typeid(*this);
  if (type != typeid(Rc::Heap<CsvFormat>) && type != typeid(Rc::Local<CsvFormat>)) {
    out += format(item);
    return;
  }
  appendRow(item, out);
}

void CsvFormat::appendRow(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) {
  const GorlogItem& record = *item;  // a null record throws before anything is rendered
  struct RowTextsTag;
  ThreadBuffer<GorlogLayout::RowTexts, RowTextsTag> texts;
  getLayout()->renderViews(record, *texts);
  const std::string_view* const values = texts->views.data();
  const std::size_t count = texts->views.size();
  // Measured first, then written in place: quotes around each value,
  // commas between, the line end.
  std::size_t length = count * 3;
  for (std::size_t i = 0; i < count; ++i) length += values[i].size();
  const std::size_t start = out.size();
  out.resize(start + std::max<std::size_t>(length, 1));
  char* at = out.data() + start;
  std::uint64_t quotes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) *at++ = ',';
    *at++ = '"';
    quotes |= copyPlain(at, values[i]);
    at += values[i].size();
    *at++ = '"';
  }
  *at = '\n';
  if (quotes != 0) {
    // Rows seldom hold a double quote: this one is written again, each of
    // its values' quotes doubled.
    for (std::size_t i = 0; i < count; ++i) {
      length += static_cast<std::size_t>(std::count(values[i].begin(), values[i].end(), '"'));
    }
    out.resize(start + length);
    at = out.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) *at++ = ',';
      *at++ = '"';
      at = copyQuoted(at, values[i]);
      *at++ = '"';
    }
    *at = '\n';
  }
  if (texts->madeLongText) trimKept(texts->longTexts);
}

BasicString<Utf8> CsvFormat::getExtension() { return "log"; }

bool CsvFormat::isBinary() { return false; }

}  // namespace Gorlog
