#include "lang/encoding.h"

#include <cstdio>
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
  text << "Invalid pointer range passed to " << function << ": type=" << typeName(type)
       << ", required=" << required << ", available=" << available;
  throw std::range_error(text.str());
}

int formatMarker(unsigned long unit, char (&buffer)[13]) {
  const int length = std::snprintf(buffer, sizeof buffer, "&#x%lX;", unit);
  return length < static_cast<int>(sizeof buffer) ? length : static_cast<int>(sizeof buffer) - 1;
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
