#pragma once
// Code units of the three encodings and the conversion loop between them.
//
//   std::basic_string<unsigned short> out;
//   Lang::Platform::Transcoder<Utf8, Utf16>::transcode(p, p + n, out);
//
// Decoding never fails: an ill-formed unit decodes to INVALID and is
// stepped over alone; the conversion loop writes it as the marker text
// "&#x%X;" (the unit's value in upper-case hexadecimal).

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Lang::Platform {

// The code point that decoders return for ill-formed input.
constexpr wchar_t INVALID = static_cast<wchar_t>(0xFFFFFFFF);

// checkPointerRange()
// Returns when [begin, end) holds at least `required` units; otherwise
// throws std::range_error "Invalid pointer range passed to <function>:
// type=<type name>, required=<n>, available=<end - begin>".
template <class T>
void checkPointerRange(const T* begin, const T* end, unsigned long long required,
                       const char* function);

namespace Private {
// The type's name as error texts show it (without a leading '*').
const char* typeName(const std::type_info& type);
[[noreturn]] void throwPointerRange(const std::type_info& type, long long available,
                                    unsigned long long required, const char* function);
}  // namespace Private

template <class T>
void checkPointerRange(const T* begin, const T* end, unsigned long long required,
                       const char* function) {
  if (begin <= end && static_cast<unsigned long long>(end - begin) >= required) {
    return;
  }
  Private::throwPointerRange(typeid(T), static_cast<long long>(end - begin), required, function);
}

// UTF-8 over char. The legality test, tables and arithmetic follow the
// well-known reference conversion scheme.
struct Utf8 {
  using Storage = char;
  static constexpr unsigned MAX_UNITS = 4;

  // Bytes that follow a first byte (0 to 5).
  static const unsigned char TRAILING_BYTES[256];
  // Value subtracted after accumulating a sequence of n bytes (index n).
  static const std::uint32_t OFFSETS_FROM_UTF8[7];
  // Mark or'ed into the first byte of an n-byte sequence (index n).
  static const unsigned char FIRST_BYTE_MARK[7];

  // Whether [begin, end) is exactly one well-formed sequence.
  static bool isLegal(const unsigned char* begin, const unsigned char* end);
  // Decodes one sequence at p and advances p past it (by one on INVALID).
  static wchar_t toChar(const char*& p, const char* end);
  // Encodes c into [dst, end); returns the position after the last byte.
  // Throws std::invalid_argument above U+10FFFF or when the room is short.
  static char* toStorage(wchar_t c, char* dst, char* end);
  // Units of the character starting at p (1 when ill-formed).
  static unsigned charLength(const char* p, const char* end);
  // Units of the character that ends at end, as a walk from begin finds it
  // (end must lie between two characters of that walk); looks at no more
  // than the last four bytes.
  static unsigned lastCharLength(const char* begin, const char* end);
};

// UTF-16 over unsigned short.
struct Utf16 {
  using Storage = unsigned short;
  static constexpr unsigned MAX_UNITS = 2;

  static wchar_t toChar(const unsigned short*& p, const unsigned short* end);
  static unsigned short* toStorage(wchar_t c, unsigned short* dst, unsigned short* end);
  static unsigned charLength(const unsigned short* p, const unsigned short* end);
  // Units of the character that ends at end, as a walk from begin finds it.
  static unsigned lastCharLength(const unsigned short* begin, const unsigned short* end);

  static bool isHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
  static bool isLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }
};

// UTF-32 over wchar_t: one unit per code point, unchecked.
struct Utf32 {
  using Storage = wchar_t;
  static constexpr unsigned MAX_UNITS = 1;

  static wchar_t toChar(const wchar_t*& p, const wchar_t* end) {
    if (p >= end) {
      ++p;
      return INVALID;
    }
    return *p++;
  }
  static wchar_t* toStorage(wchar_t c, wchar_t* dst, wchar_t* end) {
    checkPointerRange<wchar_t>(dst, end, 1, "toStorage");
    *dst = c;
    return dst + 1;
  }
  static unsigned charLength(const wchar_t*, const wchar_t*) { return 1; }
  static unsigned lastCharLength(const wchar_t*, const wchar_t*) { return 1; }
};

// The encoding whose code unit is U.
template <class U> struct EncodingOf;
template <> struct EncodingOf<char> { using type = Utf8; };
template <> struct EncodingOf<unsigned short> { using type = Utf16; };
template <> struct EncodingOf<wchar_t> { using type = Utf32; };

template <class U>
concept CodeUnit = std::is_same_v<U, char> || std::is_same_v<U, unsigned short> ||
                   std::is_same_v<U, wchar_t>;

namespace Private {
// Writes the marker text of an ill-formed unit into buffer (13 chars);
// returns its length.
int formatMarker(unsigned long unit, char (&buffer)[13]);

// The conversion loop from UTF-8, decoding in line: ASCII in blocks, each
// sequence checked once, the output reserved up front.
void appendFromUtf8(const char* begin, const char* end, std::basic_string<unsigned short>& out);
void appendFromUtf8(const char* begin, const char* end, std::basic_string<wchar_t>& out);
// The conversion loop to UTF-8, likewise.
void appendToUtf8(const unsigned short* begin, const unsigned short* end, std::string& out);
void appendToUtf8(const wchar_t* begin, const wchar_t* end, std::string& out);
}  // namespace Private

// Transcoder<From, To>::transcode(begin, end, out)
// Appends the conversion of the units [begin, end) to out and returns out.
template <class From, class To>
struct Transcoder {
  using Target = std::basic_string<typename To::Storage>;

  template <class InputIt>
  static Target& transcode(InputIt begin, InputIt end, Target& out) {
    using FromUnit = typename From::Storage;
    if constexpr (std::is_pointer_v<InputIt> && std::is_same_v<From, Utf8> &&
                  !std::is_same_v<To, Utf8>) {
      Private::appendFromUtf8(begin, end, out);
    } else if constexpr (std::is_pointer_v<InputIt> && !std::is_same_v<From, Utf8> &&
                         std::is_same_v<To, Utf8>) {
      Private::appendToUtf8(begin, end, out);
    } else if constexpr (std::is_pointer_v<InputIt>) {
      const FromUnit* p = begin;
      const FromUnit* last = end;
      while (p < last) {
        const wchar_t c = From::toChar(p, last);
        appendCodePoint(c, p[-1], out);
      }
    } else {
      // Any other iterator: decode from a contiguous copy.
      const std::basic_string<FromUnit> copy(begin, end);
      transcode(copy.data(), copy.data() + copy.size(), out);
    }
    return out;
  }

 private:
  template <class Unit>
  static void appendCodePoint(wchar_t c, Unit lastUnit, Target& out) {
    typename To::Storage buffer[To::MAX_UNITS];
    if (c == INVALID) {
      using Unsigned = std::make_unsigned_t<Unit>;
      char marker[13];
      const int length = Private::formatMarker(static_cast<Unsigned>(lastUnit), marker);
      for (int i = 0; i < length; ++i) {
        auto* next = To::toStorage(static_cast<wchar_t>(marker[i]), buffer, buffer + To::MAX_UNITS);
        out.append(buffer, next);
      }
      return;
    }
    auto* next = To::toStorage(c, buffer, buffer + To::MAX_UNITS);
    out.append(buffer, next);
  }
};

}  // namespace Lang::Platform
