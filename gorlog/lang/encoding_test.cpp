#include "lang/encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lang/string.h"

namespace {

using namespace Lang::Platform;
using U8 = std::string;
using U16 = std::basic_string<unsigned short>;
using U32 = std::basic_string<wchar_t>;

// Marker texts and code points widened to UTF-16 / UTF-32 unit by unit.
U16 u16(std::initializer_list<unsigned> units) {
  U16 s;
  for (unsigned u : units) s.push_back(static_cast<unsigned short>(u));
  return s;
}
U16 u16(const char* ascii) {
  U16 s;
  for (; *ascii; ++ascii) s.push_back(static_cast<unsigned char>(*ascii));
  return s;
}
U32 u32(std::initializer_list<unsigned> units) {
  U32 s;
  for (unsigned u : units) s.push_back(static_cast<wchar_t>(u));
  return s;
}
U32 u32(const char* ascii) {
  U32 s;
  for (; *ascii; ++ascii) s.push_back(static_cast<unsigned char>(*ascii));
  return s;
}
template <class S>
S cat(S a, const S& b) {
  return a + b;
}

struct Utf8Case {
  const char* name;
  U8 input;
  U16 utf16;
  U32 utf32;
};

const Utf8Case UTF8_CASES[] = {
    {"empty", "", {}, {}},
    {"ascii", "abc", u16("abc"), u32("abc")},
    {"two bytes", "\xC3\xA9", u16({0xE9}), u32({0xE9})},
    {"four bytes", "\xF0\x9F\x98\x80", u16({0xD83D, 0xDE00}), u32({0x1F600})},
    {"lone byte", "a\xFF" "b", u16("a&#xFF;b"), u32("a&#xFF;b")},
    {"incomplete at end", "\xE2\x82", u16("&#xE2;&#x82;"), u32("&#xE2;&#x82;")},
    {"overlong", "\xC0\xAF", u16("&#xC0;&#xAF;"), u32("&#xC0;&#xAF;")},
    {"encoded surrogate", "\xED\xA0\x80", u16("&#xED;&#xA0;&#x80;"), u32("&#xED;&#xA0;&#x80;")},
    {"above U+10FFFF", "\xF4\x90\x80\x80x", u16("&#xF4;&#x90;&#x80;&#x80;x"),
     u32("&#xF4;&#x90;&#x80;&#x80;x")},
    {"bad byte then valid", "\x80\xC3\xA9", cat(u16("&#x80;"), u16({0xE9})),
     cat(u32("&#x80;"), u32({0xE9}))},
    {"ED before a space", "\xED \x80", u16("&#xED; &#x80;"), u32("&#xED; &#x80;")},
};

TEST(TranscoderTest, FromUtf8) {
  for (const Utf8Case& c : UTF8_CASES) {
    SCOPED_TRACE(c.name);
    U16 out16;
    Transcoder<Utf8, Utf16>::transcode(c.input.data(), c.input.data() + c.input.size(), out16);
    EXPECT_EQ(out16, c.utf16);
    U32 out32;
    Transcoder<Utf8, Utf32>::transcode(c.input.begin(), c.input.end(), out32);
    EXPECT_EQ(out32, c.utf32);
  }
}

struct Utf16Case {
  const char* name;
  U16 input;
  U8 utf8;
  U32 utf32;
};

const Utf16Case UTF16_CASES[] = {
    {"ascii and latin", u16({0x41, 0xE9}), "A\xC3\xA9", u32({0x41, 0xE9})},
    {"surrogate pair", u16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80", u32({0x1F600})},
    {"lone low surrogate", u16({0xDC00}), "&#xDC00;", u32("&#xDC00;")},
    {"high surrogate then letter", u16({0xD83D, 0x41}), "&#xD83D;A", u32("&#xD83D;A")},
    {"high surrogate at end", u16({0x61, 0xDBFF}), "a&#xDBFF;", u32("a&#xDBFF;")},
    {"BMP top", u16({0xFFFF}), "\xEF\xBF\xBF", u32({0xFFFF})},
};

TEST(TranscoderTest, FromUtf16) {
  for (const Utf16Case& c : UTF16_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<const U8&>(BasicString<Utf8>(BasicString<Utf16>(c.input))), c.utf8);
    U32 out32;
    Transcoder<Utf16, Utf32>::transcode(c.input.data(), c.input.data() + c.input.size(), out32);
    EXPECT_EQ(out32, c.utf32);
  }
}

struct Utf32Case {
  const char* name;
  U32 input;
  U8 utf8;
  U16 utf16;
};

const Utf32Case UTF32_CASES[] = {
    {"mixed", u32({0x41, 0xE9, 0x20AC, 0x1F600}), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     u16({0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00})},
    {"invalid unit", u32({0x61, 0xFFFFFFFF}), "a&#xFFFFFFFF;", u16("a&#xFFFFFFFF;")},
    {"top code point", u32({0x10FFFF}), "\xF4\x8F\xBF\xBF", u16({0xDBFF, 0xDFFF})},
    {"surrogate value passes", u32({0xD800}), "\xED\xA0\x80", u16({0xD800})},
};

TEST(TranscoderTest, FromUtf32) {
  for (const Utf32Case& c : UTF32_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<const U8&>(BasicString<Utf8>(BasicString<Utf32>(c.input))), c.utf8);
    U16 out16;
    Transcoder<Utf32, Utf16>::transcode(c.input.data(), c.input.data() + c.input.size(), out16);
    EXPECT_EQ(out16, c.utf16);
  }
}

TEST(TranscoderTest, AppendsAndKeepsOutput) {
  U16 out = u16("x");
  const char empty[] = "";
  using T8to16 = Transcoder<Utf8, Utf16>;
  EXPECT_EQ(&T8to16::transcode(empty, empty, out), &out);
  EXPECT_EQ(out, u16("x"));
  const std::string a = "a", b = "\xC3\xA9";
  Transcoder<Utf8, Utf16>::transcode(a.begin(), a.end(), out);
  Transcoder<Utf8, Utf16>::transcode(b.begin(), b.end(), out);
  EXPECT_EQ(out, u16({'x', 'a', 0xE9}));
}

TEST(TranscoderTest, Utf32AboveRangeThrowsIntoUtf8) {
  const wchar_t text[] = {L'a', static_cast<wchar_t>(0x110000), 0};
  try {
    BasicString<Utf8> s(text);
    FAIL() << "nothing thrown";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "code point exceeds valid UTF-32 range");
  }
}

TEST(Utf8Test, IsLegal) {
  struct Case {
    const char* name;
    std::string bytes;
    bool legal;
  };
  const Case cases[] = {
      {"C0", "\xC0", false},          {"F5", "\xF5", false},
      {"overlong", "\xE0\x80\x80", false}, {"surrogate", "\xED\xA0\x80", false},
      {"above range", "\xF4\x90\x80\x80", false}, {"emoji", "\xF0\x9F\x98\x80", true},
      {"empty", "", false},           {"ascii", "A", true},
      {"five bytes", "\xF8\x88\x80\x80\x80", false},
      // A second byte below 0x80 is no continuation byte after any lead.
      {"ED then space", "\xED\x20\x80", false}, {"F4 then space", "\xF4\x20\x80\x80", false},
      {"ED top", "\xED\x9F\xBF", true},        {"F4 top", "\xF4\x8F\xBF\xBF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(Utf8::isLegal(p, p + c.bytes.size()), c.legal);
  }
}

TEST(Utf8Test, ToCharAdvances) {
  const std::string two = "\xC3\xA9";
  const char* p = two.data();
  EXPECT_EQ(Utf8::toChar(p, two.data() + 2), 0xE9);
  EXPECT_EQ(p, two.data() + 2);
  p = two.data();
  EXPECT_EQ(Utf8::toChar(p, two.data() + 1), INVALID);
  EXPECT_EQ(p, two.data() + 1);
}

TEST(Utf8Test, ToStorage) {
  struct Case {
    unsigned c;
    std::string bytes;
  };
  const Case cases[] = {{0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
                        {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    char buffer[4];
    char* end = Utf8::toStorage(static_cast<wchar_t>(c.c), buffer, buffer + 4);
    EXPECT_EQ(std::string(buffer, end), c.bytes);
  }
  char buffer[4];
  try {
    Utf8::toStorage(0x110000, buffer, buffer + 4);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "code point exceeds valid UTF-32 range");
  }
  try {
    Utf8::toStorage(0x80, buffer, buffer + 1);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "insufficient space for UTF-32 to UTF-8 conversion");
  }
}

TEST(Utf16Test, ToStorageAndRoom) {
  unsigned short buffer[2];
  EXPECT_EQ(Utf16::toStorage(0x10000, buffer, buffer + 2), buffer + 2);
  EXPECT_EQ(buffer[0], 0xD800);
  EXPECT_EQ(buffer[1], 0xDC00);
  Utf16::toStorage(0x10FFFF, buffer, buffer + 2);
  EXPECT_EQ(buffer[0], 0xDBFF);
  EXPECT_EQ(buffer[1], 0xDFFF);
  EXPECT_THROW(Utf16::toStorage(0x10000, buffer, buffer + 1), std::range_error);
  wchar_t unit;
  EXPECT_THROW(Utf32::toStorage(L'a', &unit, &unit), std::range_error);
}

TEST(CheckPointerRangeTest, Messages) {
  unsigned short units[2] = {};
  try {
    checkPointerRange<unsigned short>(units, units + 1, 2, "toStorage");
    FAIL();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid pointer range passed to toStorage: type=t, required=2, available=1");
  }
  wchar_t wide[2] = {};
  try {
    checkPointerRange<wchar_t>(wide + 2, wide, 1, "f");
    FAIL();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "Invalid pointer range passed to f: type=w, required=1, available=-2");
  }
  EXPECT_NO_THROW(checkPointerRange<wchar_t>(wide, wide + 2, 2, "f"));
}

}  // namespace
