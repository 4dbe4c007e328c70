#include "lang/encoding.h"

#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace Lang::Platform {

namespace {
constexpr const char* RANGE_MESSAGE = "code point exceeds valid UTF-32 range";
constexpr const char* SPACE_MESSAGE = "insufficient space for UTF-32 to UTF-8 conversion";
}  // namespace

namespace Private {

const char* typeName(const std::type_info& type) {
  const char* name = type.name();
  return *name == '*' ? name + 1 : name;
}

void throwPointerRange(const std::type_info& type, long long available,
                       unsigned long long required, const char* function) {
  std::ostringstream text;
  text.imbue(std::locale::classic());  // numbers alike in every locale
  text << "Invalid pointer range passed to " << function << ": type=" << typeName(type)
       << ", required=" << required << ", available=" << available;
  throw std::range_error(text.str());
}

int formatMarker(unsigned long unit, char (&buffer)[13]) {
  const int length = std::snprintf(buffer, sizeof buffer, "&#x%lX;", unit);
  return length < static_cast<int>(sizeof buffer) ? length : static_cast<int>(sizeof buffer) - 1;
}

namespace {

// Output gathered in a small block and appended to the string in bulk, so
// the string is neither filled with zeros first nor grown unit by unit.
template <class Unit>
class BlockWriter {
 public:
  explicit BlockWriter(std::basic_string<Unit>& out) : m_out(out) {}
  ~BlockWriter() { flush(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Room for `count` (at most MARGIN) more units.
  Unit* room(std::size_t count) {
    if (BLOCK - m_used < count) {
      flush();
    }
    return m_block + m_used;
  }
  void commit(std::size_t count) { m_used += count; }
  void flush() {
    m_out.append(m_block, m_used);
    m_used = 0;
  }

  static constexpr std::size_t MARGIN = 16;

 private:
  static constexpr std::size_t BLOCK = 1024;
  std::basic_string<Unit>& m_out;
  Unit m_block[BLOCK];
  std::size_t m_used = 0;
};

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

template <class Unit>
void appendFromUtf8Units(const char* begin, const char* end, std::basic_string<Unit>& out) {
  // One unit per byte at most while the input is well-formed.
  out.reserve(out.size() + static_cast<std::size_t>(end - begin));
  BlockWriter<Unit> writer(out);
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* last = reinterpret_cast<const unsigned char*>(end);
  while (p < last) {
    Unit* o = writer.room(BlockWriter<Unit>::MARGIN);
    // ASCII, eight bytes at a time while they last.
    if (last - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        for (int i = 0; i < 8; ++i) {
          o[i] = static_cast<Unit>(p[i]);
        }
        writer.commit(8);
        p += 8;
        continue;
      }
    }
    const unsigned b0 = *p;
    if (b0 < 0x80) {
      *o = static_cast<Unit>(b0);
      writer.commit(1);
      ++p;
      continue;
    }
    // Exactly the rules of Utf8::isLegal, each byte looked at once: lead
    // byte ranges, the second-byte ranges after E0, ED, F0 and F4, and
    // continuation bytes.
    // The value as the reference arithmetic gives it (bytes accumulated,
    // then the sequence length's offset subtracted).
    const long left = last - p;
    std::uint32_t c = 0;
    int length = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (left >= 2 && isContinuation(p[1])) {
        c = (b0 << 6) + p[1] - Utf8::OFFSETS_FROM_UTF8[2];
        length = 2;
      }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (left >= 3) {
        const unsigned b1 = p[1];
        // The second byte is a continuation byte after every lead.
        const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 >= low && b1 <= high && isContinuation(p[2])) {
          c = (b0 << 12) + (b1 << 6) + p[2] - Utf8::OFFSETS_FROM_UTF8[3];
          length = 3;
        }
      }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (left >= 4) {
        const unsigned b1 = p[1];
        const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 >= low && b1 <= high && isContinuation(p[2]) && isContinuation(p[3])) {
          c = (b0 << 18) + (b1 << 12) + (p[2] << 6) + p[3] - Utf8::OFFSETS_FROM_UTF8[4];
          length = 4;
        }
      }
    }
    if (length == 0) {
      // Ill-formed: the marker text of the byte, which is stepped over alone.
      char marker[13];
      const int count = formatMarker(b0, marker);
      for (int i = 0; i < count; ++i) {
        o[i] = static_cast<Unit>(marker[i]);
      }
      writer.commit(static_cast<std::size_t>(count));
      ++p;
      continue;
    }
    p += length;
    if constexpr (sizeof(Unit) == 2) {
      if (c > 0xFFFF) {
        o[0] = static_cast<Unit>(((c - 0x10000) >> 10) + 0xD800);
        o[1] = static_cast<Unit>((c & 0x3FF) + 0xDC00);
        writer.commit(2);
        continue;
      }
    }
    *o = static_cast<Unit>(c);
    writer.commit(1);
  }
}

// The ASCII mask of an eight-byte word of units.
template <class Unit>
constexpr std::uint64_t NON_ASCII_BITS =
    sizeof(Unit) == 2 ? 0xFF80FF80FF80FF80ULL : 0xFFFFFF80FFFFFF80ULL;

template <class Unit>
void appendToUtf8Units(const Unit* begin, const Unit* end, std::string& out) {
  // One byte per unit at least.
  out.reserve(out.size() + static_cast<std::size_t>(end - begin));
  BlockWriter<char> writer(out);
  constexpr std::size_t WORD_UNITS = 8 / sizeof(Unit);
  const Unit* p = begin;
  while (p < end) {
    char* o = writer.room(BlockWriter<char>::MARGIN);
    // ASCII, a word of units at a time while they last.
    if (static_cast<std::size_t>(end - p) >= WORD_UNITS) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & NON_ASCII_BITS<Unit>) == 0) {
        for (std::size_t i = 0; i < WORD_UNITS; ++i) {
          o[i] = static_cast<char>(p[i]);
        }
        writer.commit(WORD_UNITS);
        p += WORD_UNITS;
        continue;
      }
    }
    // One character, decoded as Utf16::toChar / Utf32::toChar do.
    std::uint32_t c = 0;
    bool invalid = false;
    const Unit unit = *p;
    if constexpr (sizeof(Unit) == 2) {
      const unsigned u = unit;
      if (Utf16::isHighSurrogate(u) && end - p >= 2 && Utf16::isLowSurrogate(p[1])) {
        c = 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00u);
        p += 2;
      } else {
        invalid = Utf16::isHighSurrogate(u) || Utf16::isLowSurrogate(u);
        c = u;
        ++p;
      }
    } else {
      c = static_cast<std::uint32_t>(unit);
      invalid = unit == INVALID;
      ++p;
      if (!invalid && c > 0x10FFFF) {
        // No UTF-8 form: the encoder throws, after what came before.
        writer.flush();
        char buffer[Utf8::MAX_UNITS];
        Utf8::toStorage(unit, buffer, buffer + Utf8::MAX_UNITS);
      }
    }
    if (invalid) {
      char marker[13];
      const int count = formatMarker(static_cast<std::make_unsigned_t<Unit>>(unit), marker);
      std::memcpy(o, marker, static_cast<std::size_t>(count));
      writer.commit(static_cast<std::size_t>(count));
      continue;
    }
    if (c < 0x80) {
      o[0] = static_cast<char>(c);
      writer.commit(1);
    } else if (c < 0x800) {
      o[0] = static_cast<char>(0xC0 | (c >> 6));
      o[1] = static_cast<char>(0x80 | (c & 0x3F));
      writer.commit(2);
    } else if (c < 0x10000) {
      o[0] = static_cast<char>(0xE0 | (c >> 12));
      o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (c & 0x3F));
      writer.commit(3);
    } else {
      o[0] = static_cast<char>(0xF0 | (c >> 18));
      o[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      o[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[3] = static_cast<char>(0x80 | (c & 0x3F));
      writer.commit(4);
    }
  }
}

}  // namespace

void appendToUtf8(const unsigned short* begin, const unsigned short* end, std::string& out) {
  appendToUtf8Units(begin, end, out);
}

void appendToUtf8(const wchar_t* begin, const wchar_t* end, std::string& out) {
  appendToUtf8Units(begin, end, out);
}

void appendFromUtf8(const char* begin, const char* end, std::basic_string<unsigned short>& out) {
  appendFromUtf8Units(begin, end, out);
}

void appendFromUtf8(const char* begin, const char* end, std::basic_string<wchar_t>& out) {
  appendFromUtf8Units(begin, end, out);
}

}  // namespace Private

// clang-format off
const unsigned char Utf8::TRAILING_BYTES[256] = {
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
    2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2, 3,3,3,3,3,3,3,3,4,4,4,4,5,5,5,5};
// clang-format on

const std::uint32_t Utf8::OFFSETS_FROM_UTF8[7] = {0, 0, 0x00003080UL, 0x000E2080UL,
                                                  0x03C82080UL, 0xFA082080UL, 0x82082080UL};

const unsigned char Utf8::FIRST_BYTE_MARK[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool Utf8::isLegal(const unsigned char* begin, const unsigned char* end) {
  const long n = end - begin;
  if (n < 1 || n > 4) {
    return false;
  }
  if (n == 4 && (begin[3] < 0x80 || begin[3] > 0xBF)) {
    return false;
  }
  if (n >= 3 && (begin[2] < 0x80 || begin[2] > 0xBF)) {
    return false;
  }
  if (n >= 2) {
    const unsigned char a = begin[1];
    if (a > 0xBF) {
      return false;
    }
    switch (begin[0]) {
      case 0xE0:
        if (a < 0xA0) return false;
        break;
      // After 0xED and 0xF4 the second byte is still a continuation byte:
      // "\xED\x20\x80" is no character and must not swallow the space.
      case 0xED:
        if (a < 0x80 || a > 0x9F) return false;
        break;
      case 0xF0:
        if (a < 0x90) return false;
        break;
      case 0xF4:
        if (a < 0x80 || a > 0x8F) return false;
        break;
      default:
        if (a < 0x80) return false;
    }
  }
  if (begin[0] >= 0x80 && begin[0] < 0xC2) {
    return false;
  }
  return begin[0] <= 0xF4;
}

unsigned Utf8::charLength(const char* p, const char* end) {
  const char* next = p;
  toChar(next, end);
  return static_cast<unsigned>(next - p);
}

unsigned Utf8::lastCharLength(const char* begin, const char* end) {
  // Every byte that is no continuation byte starts a character of the
  // walk, and a character spans at most four bytes: the last character is
  // the one starting at the last such byte when it reaches end exactly,
  // otherwise the final byte alone.
  const char* stop = end - begin > 4 ? end - 4 : begin;
  for (const char* p = end; p-- > stop;) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80 || byte > 0xBF) {
      return charLength(p, end) == static_cast<unsigned>(end - p) ? static_cast<unsigned>(end - p)
                                                                 : 1u;
    }
  }
  return 1;
}

wchar_t Utf8::toChar(const char*& p, const char* end) {
  if (p >= end) {
    ++p;
    return INVALID;
  }
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const unsigned n = TRAILING_BYTES[*u] + 1u;
  if (static_cast<long>(n) > end - p || !isLegal(u, u + n)) {
    ++p;
    return INVALID;
  }
  std::uint32_t c = 0;
  for (unsigned i = 0; i < n; ++i) {
    c = (c << 6) + u[i];
  }
  c -= OFFSETS_FROM_UTF8[n];
  p += n;
  return static_cast<wchar_t>(c);
}

char* Utf8::toStorage(wchar_t c, char* dst, char* end) {
  const std::int32_t v = static_cast<std::int32_t>(c);
  // Negative values (other than the decoders' INVALID, which the conversion
  // loop never encodes) are not code points either.
  if (v < 0 || v > 0x10FFFF) {
    throw std::invalid_argument(RANGE_MESSAGE);
  }
  const unsigned length = v <= 0x7F ? 1 : v <= 0x7FF ? 2 : v <= 0xFFFF ? 3 : 4;
  if (dst > end || end - dst < static_cast<long>(length)) {
    throw std::invalid_argument(SPACE_MESSAGE);
  }
  std::uint32_t value = static_cast<std::uint32_t>(v);
  char* out = dst + length;
  for (unsigned i = length; i > 1; --i) {
    *--out = static_cast<char>(0x80 | (value & 0x3F));
    value >>= 6;
  }
  *--out = static_cast<char>(value | FIRST_BYTE_MARK[length]);
  return dst + length;
}

wchar_t Utf16::toChar(const unsigned short*& p, const unsigned short* end) {
  if (p >= end) {
    ++p;
    return INVALID;
  }
  const unsigned u = *p;
  if (isLowSurrogate(u)) {
    ++p;
    return INVALID;
  }
  if (isHighSurrogate(u)) {
    if (end - p >= 2 && isLowSurrogate(p[1])) {
      const unsigned v = p[1];
      p += 2;
      return static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
    }
    ++p;
    return INVALID;
  }
  ++p;
  return static_cast<wchar_t>(u);
}

unsigned Utf16::charLength(const unsigned short* p, const unsigned short* end) {
  if (p < end && end - p >= 2 && isHighSurrogate(p[0]) && isLowSurrogate(p[1])) {
    return 2;
  }
  return 1;
}

unsigned Utf16::lastCharLength(const unsigned short* begin, const unsigned short* end) {
  // A high surrogate never ends a character, so one right before a final
  // low surrogate starts the pair.
  if (end - begin >= 2 && isLowSurrogate(end[-1]) && isHighSurrogate(end[-2])) {
    return 2;
  }
  return 1;
}

unsigned short* Utf16::toStorage(wchar_t c, unsigned short* dst, unsigned short* end) {
  const std::int32_t v = static_cast<std::int32_t>(c);
  if (v > 0xFFFF) {
    checkPointerRange<unsigned short>(dst, end, 2, "toStorage");
    dst[0] = static_cast<unsigned short>(((v - 0x10000) >> 10) + 0xD800);
    dst[1] = static_cast<unsigned short>((v & 0x3FF) + 0xDC00);
    return dst + 2;
  }
  checkPointerRange<unsigned short>(dst, end, 1, "toStorage");
  dst[0] = static_cast<unsigned short>(v);
  return dst + 1;
}

template void checkPointerRange<unsigned short>(const unsigned short*, const unsigned short*,
                                                unsigned long long, const char*);
template void checkPointerRange<wchar_t>(const wchar_t*, const wchar_t*, unsigned long long,
                                         const char*);

}  // namespace Lang::Platform
