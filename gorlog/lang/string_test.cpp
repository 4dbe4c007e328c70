/*
 * Exercises the string class in its three encodings, then the free functions built on it:
 * concatenation, comparison, split, trim and quote. Expected values are mostly spelled as raw
 * bytes or 16-bit units, so that a character's encoded length and ill-formed input stay visible.
 * The trailing trim gets two extra checks: its result is compared with a simple forward walk over
 * every short string of a chosen alphabet, and its predicate calls are counted.
 */
#include "lang/string.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Lang::Platform;
using S8 = BasicString<Utf8>;
using S16 = BasicString<Utf16>;
using S32 = BasicString<Utf32>;

// Takes raw units so that tests can spell lone surrogates and embedded zeros, which a literal or a
// transcoding constructor would not give.
S16 u16(std::initializer_list<unsigned> units) {
  S16 s;
  for (unsigned u : units) s.push_back(static_cast<unsigned short>(u));
  return s;
}

TEST(StringTest, ConstructionAcrossEncodings) {
  const unsigned short units[] = {0x0041, 0x00E9, 0};
  EXPECT_EQ(S8(units), "A\xC3\xA9");
  const wchar_t wide[] = {0x1F600, 0};
  EXPECT_EQ(S8(wide), "\xF0\x9F\x98\x80");
  // 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D and lower ten bits 0x200 give the pair
  // D83D, DE00.
  EXPECT_EQ(S16("\xF0\x9F\x98\x80"), u16({0xD83D, 0xDE00}));
  EXPECT_EQ(S16(wide), u16({0xD83D, 0xDE00}));
  EXPECT_EQ(S32("caf\xC3\xA9"), S32(L"caf\u00e9"));
  EXPECT_EQ(S8(S32(L"x\u20ac")), "x\xE2\x82\xAC");
  // All units of a string are transcoded, embedded zero units included.
  const S16 withZero = u16({'a', 0, 'b'});
  // The explicit length 3 is needed, since a plain literal would end at the zero byte.
  EXPECT_EQ(S8(withZero), std::string("a\0b", 3));
  EXPECT_TRUE(S8("").empty());
  EXPECT_TRUE(S16("").empty());
}

TEST(StringTest, AssignUnitsReplacesContents) {
  S16 s = u16({'x', 'y', 'z'});
  // A lone low surrogate: assigning units of the same encoding copies them as they are, with no
  // marker text.
  const unsigned short units[] = {0xDC00, 'a', 0};
  s = units;
  EXPECT_EQ(s, u16({0xDC00, 'a'}));
}

TEST(StringTest, AppendEncodesCodePoints) {
  S16 s16;
  s16.append(static_cast<wchar_t>(0x1F600)).append(L'a');
  EXPECT_EQ(s16, u16({0xD83D, 0xDE00, 'a'}));

  S8 s8("x");
  s8.append(static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(s8, "x\xF0\x9F\x98\x80");
  try {
    s8.append(static_cast<wchar_t>(0x110000));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "code point exceeds valid UTF-32 range");
  }
  // The code point is encoded into a local buffer first, so the throw comes before the string is
  // touched.
  EXPECT_EQ(s8, "x\xF0\x9F\x98\x80");

  S32 s32;
  // UTF-32 stores the value as one unit without a range check, unlike UTF-8 above.
  s32.append(static_cast<wchar_t>(0x7FFFFFFF));
  EXPECT_EQ(s32.size(), 1u);
  // The standard overloads stay available.
  s8.append(2, 'z');
  EXPECT_EQ(s8.substr(s8.size() - 2), "zz");
}

TEST(StringTest, CharIteratorLengths) {
  struct Case {
    const char* name;
    S16 text;
    std::vector<unsigned> lengths;
    std::vector<wchar_t> chars;
  };
  // An ill-formed unit has length 1 and reads as INVALID, so the walk resumes at the next unit. In
  // the third case the first DC00 stands alone and D800, DC00 then pair up as 0x10000.
  const Case cases[] = {
      {"pair", u16({0xD83D, 0xDE00, 'a'}), {2, 1}, {0x1F600, 'a'}},
      {"high surrogate last", u16({'a', 0xD83D}), {1, 1}, {'a', INVALID}},
      {"low surrogate first", u16({0xDC00, 0xD800, 0xDC00}), {1, 2}, {INVALID, 0x10000}},
      {"high then letter", u16({0xD83D, 'A'}), {1, 1}, {INVALID, 'A'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned> lengths;
    std::vector<wchar_t> chars;
    for (auto it = c.text.charBegin(); it != c.text.charEnd(); ++it) {
      lengths.push_back(static_cast<unsigned>(it.getCharLength()));
      chars.push_back(it.get());
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(chars, c.chars);
  }

  const S8 utf8("a\xC3\xA9\xFF\xF0\x9F\x98\x80");
  std::vector<unsigned> lengths;
  for (auto it = utf8.charBegin(); it != utf8.charEnd(); ++it) {
    lengths.push_back(static_cast<unsigned>(it.getCharLength()));
  }
  // The stray FF counts as one character, and the lengths add up to the eight bytes of the text.
  EXPECT_EQ(lengths, (std::vector<unsigned>{1, 2, 1, 4}));
}

TEST(StringTest, Utf16ReplaceCountsCodePoints) {
  S16 s = u16({'a', 0xD83D, 0xDE00, 'b'});
  // Position 1 is a unit index but the count is in characters, so one character removes both
  // surrogates.
  s.replace(1, 1, 2, L'x');
  EXPECT_EQ(s, u16({'a', 'x', 'x', 'b'}));
  // A count of npos takes everything from the position to the end.
  s.replace(0, S16::npos, 1, static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(s, u16({0xD83D, 0xDE00}));
  s.replace(2, 5, 1, L'z');  // at the end: nothing to walk
  EXPECT_EQ(s, u16({0xD83D, 0xDE00, 'z'}));
  // The size is 3, so 4 is out of range; 3 itself would still be accepted.
  EXPECT_THROW(s.replace(4, 1, 1, L'q'), std::out_of_range);
  EXPECT_EQ(s, u16({0xD83D, 0xDE00, 'z'}));
}

TEST(StringTest, Utf16ReverseFind) {
  const S16 path("a/b/c");
  EXPECT_EQ(path.rfind(L'/'), 3u);
  // The position is where the searched range starts, not its upper limit: from 2 on, the slash at
  // 3 is found, while from 4 on only 'c' remains.
  EXPECT_EQ(path.rfind('/', 2), 3u);
  EXPECT_EQ(path.rfind('/', 4), S16::npos);
  EXPECT_EQ(path.rfind('/', 9), S16::npos);
  EXPECT_EQ(S16("abc").rfind('/'), S16::npos);
  const S16 emoji = u16({0xD83D, 0xDE00, 'x', 0xD83D, 0xDE00});
  // Five units in all; the last pair starts at unit 3, and that start is the result.
  EXPECT_EQ(emoji.rfind(static_cast<wchar_t>(0x1F600)), 3u);
  // UTF-8 keeps the standard meaning.
  EXPECT_EQ(S8("a/b/c").rfind('/', 2), 1u);
}

TEST(StringTest, ConcatenationAndComparison) {
  const S8 abc("abc");
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE("abc" == abc);
  // The C string ends at its first zero byte, so a string holding one differs even when the bytes
  // before it match.
  EXPECT_FALSE(S8(std::string("ab\0c", 4)) == "ab");
  EXPECT_FALSE(abc == "abcd");

  const S8 joined = "<" + abc + ">" + S8("!");
  EXPECT_EQ(joined, "<abc>!");
  const unsigned short tail[] = {'y', 0};
  // Evaluated from the left, so each step has a UTF-16 string on its left side; the cast selects
  // the overload that encodes a code point.
  const S16 wide = S16("x") + tail + static_cast<wchar_t>(0x1F600) + S16("z");
  EXPECT_EQ(wide, u16({'x', 'y', 0xD83D, 0xDE00, 'z'}));
}

TEST(StringTest, Split) {
  struct Case {
    std::string text;
    wchar_t separator;
    std::vector<std::string> parts;
  };
  // Empty text gives no parts at all, yet a separator at either end gives an empty part.
  // Separators beyond ASCII match as whole encoded characters, such as C3 A9 for 0xE9.
  const Case cases[] = {
      {"", L',', {}},
      {"x", L',', {"x"}},
      {"a,", L',', {"a", ""}},
      {",a", L',', {"", "a"}},
      {"a,b", L',', {"a", "b"}},
      {"a,,b", L',', {"a", "", "b"}},
      {"abc", L',', {"abc"}},
      {"a\xC3\xA9" "b", 0xE9, {"a", "b"}},
      {"a\xF0\x9F\x98\x80", 0x1F600, {"a", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The existing element shows that split appends and that its return value leaves out what was
    // already there.
    std::vector<S8> out{S8("kept")};
    EXPECT_EQ(Lang::split(out, S8(c.text), c.separator), c.parts.size());
    ASSERT_EQ(out.size(), c.parts.size() + 1);
    EXPECT_EQ(out[0], "kept");
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(static_cast<const std::string&>(out[i + 1]), c.parts[i]);
    }
  }
  std::vector<S8> out;
  EXPECT_THROW(Lang::split(out, S8("a"), 0x110000), std::invalid_argument);
  // The invalid separator is refused before any part is appended.
  EXPECT_TRUE(out.empty());
}

TEST(StringTest, Trim) {
  S8 right("caf\xC3\xA9 \t");
  // The trim stops at the two-byte character and keeps both of its bytes.
  EXPECT_EQ(Lang::trimRightIf(right, isWhiteSpace), "caf\xC3\xA9");
  S8 spaces("   ");
  EXPECT_TRUE(Lang::trimRightIf(spaces, isWhiteSpace).empty());
  // U+3000 in three bytes, then U+00A0 in two.
  S8 left("\xE3\x80\x80\xC2\xA0x");
  EXPECT_EQ(Lang::trimLeftIf(left, isWhiteSpace), "x");
  S8 allSpace(" \t");
  EXPECT_TRUE(Lang::trimLeftIf(allSpace, isWhiteSpace).empty());

  S16 wide = u16({0x3000, 'a', 0xD83D, 0xDE00, 0x2028});
  Lang::trimLeftIf(wide, isWhiteSpace);
  Lang::trimRightIf(wide, isWhiteSpace);
  // U+3000 and U+2028 go from the ends, and the surrogate pair next to the trimmed end stays
  // whole.
  EXPECT_EQ(wide, u16({'a', 0xD83D, 0xDE00}));
  S32 wide32(L" x ");
  EXPECT_EQ(Lang::trimRightIf(Lang::trimLeftIf(wide32, isWhiteSpace), isWhiteSpace), S32(L"x"));
}

// The trailing trim as a walk from the start finds it: everything after the
// last character the predicate refuses goes.
template <class E>
BasicString<E> trimRightByWalk(BasicString<E> s) {
  // Ends up just past the last character that is not white space, or stays 0 when there is none,
  // which empties the string.
  typename BasicString<E>::size_type keep = 0;
  for (auto it = s.charBegin(), end = s.charEnd(); it != end; ++it) {
    if (!isWhiteSpace(it.get())) {
      keep = it.index() + it.getCharLength();
    }
  }
  s.erase(keep);
  return s;
}

// Every string of up to `length` units over the alphabet.
template <class E, class F>
void forEachString(const std::vector<typename E::Storage>& alphabet, std::size_t length, F f) {
  BasicString<E> s;
  // The lambda receives itself as a parameter because it cannot name itself. One string is shared
  // by all levels: each unit is pushed, explored and popped again, so f must leave the string as
  // it found it.
  auto grow = [&](auto& self) -> void {
    f(s);
    if (s.size() == length) return;
    for (const auto unit : alphabet) {
      s.push_back(unit);
      self(self);
      s.pop_back();
    }
  };
  grow(grow);
}

TEST(StringTest, TrimRightFromTheEndAgreesWithAWalkFromTheStart) {
  // White space of one to three bytes (U+0085, U+00A0, U+3000), their
  // pieces as stray bytes, and a four-byte character.
  const std::vector<char> bytes = {' ', 'a', '\xC2', '\x85', '\xA0', '\xE3', '\x80', '\xF0', '\x9F'};
  // Nine bytes and lengths 0 to 5 make 66430 strings, ill-formed ones included, where stepping
  // back from the end could cut characters differently from stepping forward.
  forEachString<Utf8>(bytes, 5, [](const S8& s) {
    S8 trimmed(s);
    Lang::trimRightIf(trimmed, isWhiteSpace);
    // A failure here leaves only the lambda, so the remaining strings are still checked.
    ASSERT_EQ(trimmed, trimRightByWalk(s)) << testing::PrintToString(static_cast<const std::string&>(s));
  });
  const std::vector<unsigned short> units = {0x20, 'a', 0x3000, 0xD83D, 0xDE00, 0xDC00};
  forEachString<Utf16>(units, 5, [](const S16& s) {
    S16 trimmed(s);
    Lang::trimRightIf(trimmed, isWhiteSpace);
    ASSERT_EQ(trimmed, trimRightByWalk(s));
  });
}

TEST(StringTest, TrimRightLooksOnlyAtWhatItRemoves) {
  // A long text with a short tail of blanks: the predicate sees the
  // removed characters and the one that stops the trim, nothing more.
  S8 text(100000, 'x');
  text += " \t ";
  int calls = 0;
  Lang::trimRightIf(text, [&](wchar_t c) {
    ++calls;
    return isWhiteSpace(c);
  });
  EXPECT_EQ(text.size(), 100000u);
  // Three blanks and the 'x' that stops the trim.
  EXPECT_EQ(calls, 4);
  S16 wide(50000, u'y');
  wide.push_back(0x3000);
  calls = 0;
  Lang::trimRightIf(wide, [&](wchar_t c) {
    ++calls;
    return isWhiteSpace(c);
  });
  EXPECT_EQ(wide.size(), 50000u);
  // One U+3000 and the 'y' before it.
  EXPECT_EQ(calls, 2);
}

TEST(StringTest, QuoteEscapesNothing) {
  // The inner quote mark is kept as it is, so the result cannot be split back at its quotes
  // without ambiguity.
  EXPECT_EQ(Lang::quote(S8("a\"b"), '"'), "\"a\"b\"");
  EXPECT_EQ(Lang::quote(S8(""), '"'), "\"\"");
}

}  // namespace
