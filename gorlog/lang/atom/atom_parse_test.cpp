/*
 * Checks Atom::parse with the same text in UTF-8, UTF-16 and UTF-32. A fixed table pins the kind
 * and printed value of chosen texts, and a round trip parses what toString printed. Random texts
 * are then read twice, once by parse and once by a plain reference that trims a copy first, and
 * the two results must agree.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lang/atom/atom.h"
#include "text/string_to_number.h"

namespace {

using Lang::Atom;
using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

// A null value skips the text comparison, as for "TRUE", which is a Bool in UTF-8 but the number 1
// in the wider encodings.
struct ParseCase {
  const char* text;  // UTF-8; widened for the other encodings
  // Kinds for UTF-8, UTF-16 and UTF-32.
  Lang::TypeCode kind8, kind16, kind32;
  const char* value;  // the result's UTF-8 text (toString)
};

// The limits sit one past each kind's range: 126 stays Int8, while 127 is that kind's end value
// and moves to Int16, as 32767 moves to Int32. " true " is not the bare word because of its
// spaces, so it goes to the number reader and gives 1. "\xC3\xA9" is two units in UTF-8, hence
// text, but one unit and so a character in the wider encodings. " 12abc " keeps its spaces because
// unread text is stored untrimmed.
const ParseCase PARSE_CASES[] = {
    {"", Lang::Empty, Lang::Empty, Lang::Empty, ""},
    {" \t ", Lang::Empty, Lang::Empty, Lang::Empty, ""},
    {"true", Lang::Bool, Lang::Bool, Lang::Bool, "true"},
    {"false", Lang::Bool, Lang::Bool, Lang::Bool, "false"},
    {"TRUE", Lang::Bool, Lang::Int8, Lang::Int8, nullptr},
    {" true ", Lang::Int8, Lang::Int8, Lang::Int8, "1"},
    {"x", Lang::Char8, Lang::Char16, Lang::Char32, nullptr},
    {" x ", Lang::Char8, Lang::Char16, Lang::Char32, nullptr},
    {"7", Lang::Int8, Lang::Int8, Lang::Int8, "7"},
    {"xy", Lang::String8, Lang::String16, Lang::String32, "xy"},
    {"\xC3\xA9", Lang::String8, Lang::Char16, Lang::Char32, nullptr},
    {"126", Lang::Int8, Lang::Int8, Lang::Int8, "126"},
    {"127", Lang::Int16, Lang::Int16, Lang::Int16, "127"},
    {"-127", Lang::Int8, Lang::Int8, Lang::Int8, "-127"},
    {"-128", Lang::Int16, Lang::Int16, Lang::Int16, "-128"},
    {"32767", Lang::Int32, Lang::Int32, Lang::Int32, "32767"},
    {"40000", Lang::Int32, Lang::Int32, Lang::Int32, "40000"},
    {"2147483647", Lang::Int64, Lang::Int64, Lang::Int64, "2147483647"},
    {"3000000000", Lang::Int64, Lang::Int64, Lang::Int64, "3000000000"},
    {"0x1F", Lang::Int8, Lang::Int8, Lang::Int8, "31"},
    {"010", Lang::Int8, Lang::Int8, Lang::Int8, "8"},
    {"101b", Lang::Int8, Lang::Int8, Lang::Int8, "5"},
    {"08", Lang::Float64, Lang::Float64, Lang::Float64, "8"},
    {"1.5", Lang::Float64, Lang::Float64, Lang::Float64, "1.5"},
    {" 1.5 ", Lang::Float64, Lang::Float64, Lang::Float64, "1.5"},
    {"1e3", Lang::Float64, Lang::Float64, Lang::Float64, "1000"},
    {"12abc", Lang::String8, Lang::String16, Lang::String32, "12abc"},
    {" 12abc ", Lang::String8, Lang::String16, Lang::String32, " 12abc "},
    {"abc", Lang::String8, Lang::String16, Lang::String32, "abc"},
};

TEST(AtomParseTest, KindsAndValuesInThreeEncodings) {
  for (const ParseCase& c : PARSE_CASES) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const BasicString<Utf8> text8(c.text);
    Atom a8, a16, a32;
    a8.set(99);  // the old value is replaced
    a8.parse(text8);
    a16.parse(BasicString<Utf16>(text8));
    a32.parse(BasicString<Utf32>(text8));
    EXPECT_EQ(a8.getTypeCode(), c.kind8);
    EXPECT_EQ(a16.getTypeCode(), c.kind16);
    EXPECT_EQ(a32.getTypeCode(), c.kind32);
    if (c.value != nullptr) {
      EXPECT_EQ(a8.toString(), c.value);
      EXPECT_EQ(a16.toString(), c.value);
      EXPECT_EQ(a32.toString(), c.value);
    }
  }
}

TEST(AtomParseTest, CharactersHoldTheUnit) {
  Atom a;
  // The last unit is a space, so this goes through the trimmed copy, whose single unit x is not a
  // digit.
  EXPECT_EQ(a.parse(BasicString<Utf8>(" x ")).asChar8(), 'x');
  EXPECT_EQ(a.parse(BasicString<Utf16>("\xC3\xA9")).asChar16(), 0xE9);
  EXPECT_EQ(a.parse(BasicString<Utf32>("\xC3\xA9")).asChar32(), 0xE9);
  EXPECT_TRUE(a.parse(BasicString<Utf8>("TRUE")).asBool());
  // An Arabic-Indic digit is a digit, not a character value; no number
  // reads from it, so it stays text.
  EXPECT_EQ(a.parse(BasicString<Utf32>("\xD9\xA3")).getTypeCode(), Lang::String32);
}

TEST(AtomParseTest, PrintedValuesParseBack) {
  // Every kind that parsing can give survives print then parse.
  const Atom values[] = {Atom(true), Atom(static_cast<signed char>(-5)),
                         Atom(static_cast<short>(1000)), Atom(100000), Atom(5000000000LL),
                         Atom(2.5), Atom("some text"), Atom('q')};
  for (const Atom& value : values) {
    SCOPED_TRACE(value.toString());
    Atom back;
    back.parse(value.toString());
    EXPECT_EQ(back.getTypeCode(), value.getTypeCode());
    EXPECT_EQ(back.toString(), value.toString());
  }
}

// Reading in place must give what reading a trimmed copy gives: random
// texts of digits, signs, shape letters and white space inside and outside
// ASCII, in all three encodings.
template <class E>
Atom parsedFromTrimmedCopy(const BasicString<E>& text) {
  Atom atom;
  // An empty text leaves the atom Empty, as parse does.
  if (text.empty()) return atom;
  BasicString<E> rest(text);
  Lang::trimRightIf(rest, Lang::Platform::isWhiteSpace);
  Lang::trimLeftIf(rest, Lang::Platform::isWhiteSpace);
  // Texts of one unit, the boolean words and texts left unread keep their
  // own rules; the reference only covers the numbers read from the copy.
  const auto* begin = rest.c_str();
  const auto* end = begin + rest.size();
  const auto* stop = begin;
  // The reader moves stop to where it gave up; the text counts as a number only if that is the end
  // of the trimmed copy.
  const Text::ParsedNumber n = Text::stringToNumber(begin, end, &stop);
  if (stop != end) {
    // The untrimmed text is stored, so its outer white space must survive in parse as well.
    atom.set(text.c_str());
  } else if (n.type == Text::ParsedNumber::INT64) {
    // Integers stay Int64 here instead of narrowing, which is why the comparison below treats them
    // by value.
    atom.set(static_cast<long long>(n.int64()));
  } else if (n.type == Text::ParsedNumber::FLOAT64) {
    atom.set(n.float64());
  }
  return atom;
}

template <class E>
void expectSameAsTrimmedCopy(const BasicString<E>& text) {
  Atom parsed;
  parsed.parse(text);
  const Atom reference = parsedFromTrimmedCopy(text);
  if (parsed.getTypeCode() == Lang::Bool || parsed.getTypeCode() == Lang::Char8 ||
      parsed.getTypeCode() == Lang::Char16 || parsed.getTypeCode() == Lang::Char32) {
    return;  // the words and single characters, checked by the table above
  }
  // For "12" the reference is Int64 and the parsed atom Int8, so kinds would differ although both
  // hold 12.
  if (reference.getTypeCode() == Lang::Int64) {
    EXPECT_EQ(parsed.asInt64(), reference.asInt64());
  } else {
    EXPECT_EQ(parsed.getTypeCode(), reference.getTypeCode());
    EXPECT_EQ(parsed.toString(), reference.toString());
  }
}

TEST(AtomParseTest, InPlaceReadingMatchesTrimmedCopy) {
  // White space outside ASCII ends in a unit of 0x80 or more, which sends parse to its trimmed
  // copy. In front of an ASCII ending it exercises the character iterator of the in-place path
  // instead.
  const std::vector<std::u32string> pieces = {U"1", U"0", U"9", U"-", U"+", U".", U"e", U"x", U"b",
                                              U" ", U"\t", U"\n", U"\u3000", U"\u00A0", U"\u2028",
                                              U"a", U"\u00E9", U"12", U"0x1f"};
  // The fixed seed gives the same texts on each run, so a round number in a failure can be
  // reproduced.
  std::mt19937 random(99);
  for (int round = 0; round < 5000; ++round) {
    std::u32string text;
    // Zero to six pieces, so empty texts occur too.
    const unsigned count = random() % 7;
    for (unsigned i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    // The pieces' code points all lie below 0x10000, so each fits one wchar_t even where that type
    // has 16 bits.
    std::wstring wide(text.begin(), text.end());
    const BasicString<Utf32> text32(wide.c_str());
    const BasicString<Utf8> text8(text32);
    const BasicString<Utf16> text16(text32);
    SCOPED_TRACE(round);
    expectSameAsTrimmedCopy(text8);
    expectSameAsTrimmedCopy(text16);
    expectSameAsTrimmedCopy(text32);
  }
}

}  // namespace
