/*
 * Checks the conversions between UTF-8, UTF-16 and UTF-32 in two ways. Hand-written tables pin
 * exact results, including the marker text for ill-formed units, and smaller tests pin range
 * limits, error texts and how far a decode advances. The later tests then feed exhaustive and
 * random texts both to Transcoder's block-wise UTF-8 loops and to plain one-character loops
 * written here, and demand equal output. Those reference loops rest on toChar, toStorage and
 * formatMarker, so a mistake in one of these can show up only in the table tests. Random texts
 * come from fixed seeds, so a failing round can be repeated.
 */
#include "lang/encoding.h"

#include <gtest/gtest.h>

#include <random>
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
  // Each number becomes one unit as it stands, with no surrogate splitting, so a case above U+FFFF
  // has to spell out its pair, and lone surrogates can be written too.
  U16 s;
  for (unsigned u : units) s.push_back(static_cast<unsigned short>(u));
  return s;
}
U16 u16(const char* ascii) {
  U16 s;
  // The cast through unsigned char keeps a byte above 0x7F from being sign-extended into a unit
  // such as 0xFFC3 where char is signed.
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
// Joins marker text with numeric units, since one u16 or u32 call takes either a text or a list of
// numbers, not both.
template <class S>
S cat(S a, const S& b) {
  return a + b;
}

// One UTF-8 input with the result expected in both wider encodings.
struct Utf8Case {
  const char* name;
  U8 input;
  U16 utf16;
  U32 utf32;
};

// An ill-formed byte is stepped over alone, so a bad sequence gives one marker per byte. In
// "incomplete at end", E2 asks for two more bytes but only one is left: E2 becomes "&#xE2;",
// decoding resumes at 82, and that byte, which cannot start a character, becomes "&#x82;". In "ED
// before a space" the space therefore survives between two markers. The literal "a\xFF" "b" is
// split because a hexadecimal escape would otherwise take the b as another digit.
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

// The UTF-16 call passes pointers and enters the in-line decoder directly. The UTF-32 call passes
// string iterators, which makes transcode build a contiguous copy and call itself with pointers,
// so both entry paths are covered.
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

// A surrogate counts only as half of a high-low pair. In "high surrogate then letter", D83D is
// marked alone and 0x41 is still decoded as A, so a bad first half must not swallow the unit after
// it.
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
    // The UTF-8 result is reached through BasicString's conversion from UTF-16, while the UTF-32
    // result below calls Transcoder directly and runs its generic loop.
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

// UTF-32 input is not validated on decoding. Only the value equal to INVALID turns into a marker,
// and D800 passes through as ED A0 80, a sequence the UTF-8 decoder itself refuses, so that case
// does not survive a round trip. The top code point shows the surrogate arithmetic: 0x10FFFF -
// 0x10000 = 0xFFFFF, whose two ten-bit halves are both 0x3FF, giving DBFF and DFFF.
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

// The result is the caller's own string, compared by address, and an empty range leaves it
// untouched. The two later calls go on from the existing "x" instead of replacing it.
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
  // The trailing zero ends the text, as the constructor gets only a pointer and no length.
  const wchar_t text[] = {L'a', static_cast<wchar_t>(0x110000), 0};
  try {
    BasicString<Utf8> s(text);
    // FAIL records the failure and returns from the test, so a missing exception cannot pass
    // silently.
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
  // The cases sit on both sides of the limits that depend on the lead byte. After ED the second
  // byte may go up to 9F, so ED 9F BF (U+D7FF) is legal and ED A0 80 (U+D800) is not; after F4 it
  // may go up to 8F, which ends at U+10FFFF. An empty range is not a sequence and counts as
  // illegal.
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

// C3 A9 gives (0x03 << 6) + 0x29 = 0xE9 and moves p by two. With the end placed after the first
// byte, the same data is INVALID and p moves by one, which is what guarantees progress in the
// conversion loops.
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
  // These are values at length limits: 0x7F is the last one-byte value, 0x80 the first that takes
  // two bytes, 0xFFFF the last with three and 0x10FFFF the last of all.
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
    // The buffer has full room here, so only the range check can throw. The next call is the
    // reverse: 0x80 is in range but needs two bytes and gets one.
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

// 0x10000 is the lowest value that needs a pair and 0x10FFFF the highest, so the four units
// checked are the limits of both surrogate ranges. Short room is reported as std::range_error
// here, unlike the std::invalid_argument of the UTF-8 encoder.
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
    // The type shows as the name typeid gives, here the one-letter codes t and w of the Itanium
    // C++ ABI; a compiler with other type names would need other texts.
    EXPECT_STREQ(e.what(),
                 "Invalid pointer range passed to toStorage: type=t, required=2, available=1");
  }
  wchar_t wide[2] = {};
  try {
    // With the ends reversed, the distance is -2. Taken as unsigned it would be huge and satisfy
    // any requirement, so the order of the pointers has to be tested before the count.
    checkPointerRange<wchar_t>(wide + 2, wide, 1, "f");
    FAIL();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "Invalid pointer range passed to f: type=w, required=1, available=-2");
  }
  EXPECT_NO_THROW(checkPointerRange<wchar_t>(wide, wide + 2, 2, "f"));
}

// ---- The in-line UTF-8 decoder against the one-character decoder ----

// The conversion one character at a time through Utf8::toChar, as the
// generic loop does it: the reference for the in-line decoder.
template <class To>
std::basic_string<typename To::Storage> oneByOne(const std::string& text) {
  std::basic_string<typename To::Storage> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const wchar_t c = Utf8::toChar(p, end);
    typename To::Storage buffer[To::MAX_UNITS];
    if (c == INVALID) {
      char marker[13];
      // On INVALID exactly one unit was consumed, so p[-1] is the offending byte. The unsigned
      // cast makes FF print as "&#xFF;" and not as a sign-extended value.
      const int length = Lang::Platform::Private::formatMarker(static_cast<unsigned char>(p[-1]), marker);
      for (int i = 0; i < length; ++i) out.push_back(static_cast<typename To::Storage>(marker[i]));
      continue;
    }
    out.append(buffer, To::toStorage(c, buffer, buffer + To::MAX_UNITS));
  }
  return out;
}

template <class To>
void expectSameAsOneByOne(const std::string& text) {
  // The three units placed in front catch a decoder that reserves or resizes the output and then
  // writes from its start instead of its old end.
  std::basic_string<typename To::Storage> out(3, typename To::Storage('k'));
  Transcoder<Utf8, To>::transcode(text.data(), text.data() + text.size(), out);
  // A fatal assertion leaves only this helper, so the caller's loops go on with the next text.
  ASSERT_TRUE(out == std::basic_string<typename To::Storage>(3, 'k') + oneByOne<To>(text));
}

// Every lead byte with every second byte and chosen tails, sequences cut
// short at the end, and random mixes of ASCII runs (across the eight-byte
// blocks) with well- and ill-formed sequences, some past the output block.
TEST(TranscoderTest, InlineUtf8DecoderMatchesOneCharacterDecoder) {
  // Tails complete, cut short or overrun the sequence that lead and second byte begin. For a
  // four-byte lead, "\x80\x80" completes it, "\x80\x41" breaks it with a letter, and
  // "\xBF\xBF\xBF" leaves one stray continuation byte.
  const char* const TAILS[] = {"", "\x80", "\xBF", "\x80\x80", "\xBF\xBF\xBF", "\x7F", "\xC0",
                               "\x80\x41", "\x90\x80\x80", "\x8F\xBF\xBF"};
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (const char* tail : TAILS) {
        std::string text;
        text.push_back(static_cast<char>(lead));
        text.push_back(static_cast<char>(second));
        text += tail;
        SCOPED_TRACE(::testing::Message() << std::hex << lead << " " << second << " + " << tail);
        expectSameAsOneByOne<Utf16>(text);
        expectSameAsOneByOne<Utf32>(text);
        expectSameAsOneByOne<Utf16>(text.substr(0, 1));
      }
    }
  }
  // Pieces also interact where they meet: "\xE2\x82" followed by "\x80" becomes the valid U+2080,
  // while followed by "a" it gives two markers and the letter. The last two are overlong forms of
  // U+07FF and U+FFFF.
  const char* const PIECES[] = {"a", "0123456", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xC3",
                                "\xE2\x82", "\xF0\x9F\x98", "\xFF", "\x80", "\xF5\x80\x80\x80",
                                "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF"};
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const unsigned pieces = random() % 300;
    for (unsigned i = 0; i < pieces; ++i) {
      text += PIECES[random() % (sizeof PIECES / sizeof PIECES[0])];
    }
    SCOPED_TRACE(round);
    expectSameAsOneByOne<Utf16>(text);
    expectSameAsOneByOne<Utf32>(text);
  }
}

// ---- The in-line encoder to UTF-8 against the one-character loop ----

// UTF-16 or UTF-32 to UTF-8 one character at a time, as the generic loop
// does it; `threw` tells whether the encoder refused a code point (the
// output then holds what came before it).
template <class From>
std::string oneByOneToUtf8(const std::basic_string<typename From::Storage>& text, bool& threw) {
  using Unit = typename From::Storage;
  std::string out;
  threw = false;
  const Unit* p = text.data();
  const Unit* end = p + text.size();
  while (p < end) {
    const wchar_t c = From::toChar(p, end);
    if (c == INVALID) {
      char marker[13];
      // wchar_t is signed on some platforms, and formatMarker takes an unsigned long. Without the
      // unsigned type, INVALID would widen to sixteen F digits where long has 64 bits, and the
      // marker would no longer fit its 13 characters.
      const int length = Lang::Platform::Private::formatMarker(
          static_cast<std::make_unsigned_t<Unit>>(p[-1]), marker);
      out.append(marker, static_cast<std::size_t>(length));
      continue;
    }
    char buffer[4];
    try {
      // toStorage throws before append runs, so a refused code point leaves nothing of itself in
      // out.
      out.append(buffer, Utf8::toStorage(c, buffer, buffer + 4));
    } catch (const std::invalid_argument&) {
      threw = true;
      return out;
    }
  }
  return out;
}

template <class From>
void expectToUtf8AsOneByOne(const std::basic_string<typename From::Storage>& text) {
  bool expectThrow = false;
  const std::string expected = "pre" + oneByOneToUtf8<From>(text, expectThrow);
  std::string out = "pre";
  bool threw = false;
  try {
    Transcoder<From, Utf8>::transcode(text.data(), text.data() + text.size(), out);
  } catch (const std::invalid_argument&) {
    threw = true;
  }
  ASSERT_EQ(threw, expectThrow);
  // The text is compared after a throw as well: the in-line encoder must leave in out the old
  // content plus all that came before the refused code point, and nothing more.
  ASSERT_EQ(out, expected);
}

// Random mixes of ASCII runs (across the word blocks and the output block),
// characters of every UTF-8 length, surrogate pairs, lone and reversed
// surrogates, zero units, and for UTF-32 the INVALID value and values past
// U+10FFFF.
TEST(TranscoderTest, InlineUtf8EncoderMatchesOneCharacterEncoder) {
  // Both lists must keep twelve entries, the count used as the modulus below. Neighbouring draws
  // of D83D and DE00 form a pair in one order and two lone surrogates in the other.
  const unsigned SAMPLES16[] = {'a', 0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF,
                                0xDC00, 0xE000};
  const unsigned SAMPLES32[] = {'a', 0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF,
                                0xD800, 0xDFFF, 0x1F600};
  std::mt19937 random(32);
  for (int round = 0; round < 4000; ++round) {
    U16 text16;
    U32 text32;
    const unsigned length = random() % 400;
    for (unsigned i = 0; i < length; ++i) {
      // About two of three positions are plain letters, enough for runs that reach the block
      // paths, yet broken often. The choice is shared, so both texts have their letters at the
      // same positions.
      const bool plain = random() % 3 != 0;
      text16.push_back(static_cast<unsigned short>(plain ? 'A' + random() % 26 : SAMPLES16[random() % 12]));
      text32.push_back(static_cast<wchar_t>(plain ? 'A' + random() % 26 : SAMPLES32[random() % 12]));
    }
    if (round % 10 == 0 && length > 0) {
      // Round 20 plants INVALID, which must become a marker and let the conversion go on; round 10
      // plants 0x110000, which must stop it with an exception.
      text32[random() % length] = round % 20 == 0 ? INVALID : static_cast<wchar_t>(0x110000);
    }
    if (round % 15 == 0 && length > 0) {
      // As an unsigned value this is 0xFFFFFFFB, far above the range but not INVALID. Where
      // wchar_t is signed it is negative, so a range check on the signed value would let it
      // through.
      text32[random() % length] = static_cast<wchar_t>(-5);
    }
    SCOPED_TRACE(round);
    expectToUtf8AsOneByOne<Utf16>(text16);
    expectToUtf8AsOneByOne<Utf32>(text32);
  }
}

}  // namespace
