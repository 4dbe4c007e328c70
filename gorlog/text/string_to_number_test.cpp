#include "text/string_to_number.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/unit_text_test_support.h"

namespace {

using Text::ParsedNumber;

constexpr long UNTOUCHED = -1;
constexpr double INF = std::numeric_limits<double>::infinity();

struct NumberCase {
  const char* text;
  std::int32_t type;
  long long integer;  // for INT64
  double real;        // for FLOAT64 (NaN: any NaN)
  long consumed;      // units before the reported end, or UNTOUCHED
};

const NumberCase NUMBER_CASES[] = {
    {"", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    // Boolean words: the whole text, any letter case.
    {"true", ParsedNumber::INT64, 1, 0, 4},
    {"TRUE", ParsedNumber::INT64, 1, 0, 4},
    {"True", ParsedNumber::INT64, 1, 0, 4},
    {"FALSE", ParsedNumber::INT64, 0, 0, 5},
    {"fAlSe", ParsedNumber::INT64, 0, 0, 5},
    {"true ", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    {" true", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    // Base-2 literals.
    {"101b", ParsedNumber::INT64, 5, 0, 4},
    {"1B", ParsedNumber::INT64, 1, 0, 2},
    {"-101b", ParsedNumber::INT64, -5, 0, 5},
    {" 101b", ParsedNumber::INT64, 5, 0, 5},
    {"0x1b", ParsedNumber::INT64, 27, 0, 4},
    // A base-2 reading that stops early reaches one unit past its digits
    // and wins unless the integer reading gets strictly further.
    {"12b", ParsedNumber::INT64, 1, 0, 2},
    {"Bob", ParsedNumber::INT64, 0, 0, 1},
    {"b", ParsedNumber::INT64, 0, 0, 1},
    {"123b", ParsedNumber::INT64, 123, 0, 3},
    {"1.5b", ParsedNumber::FLOAT64, 0, 1.5, 3},
    // Integers with C prefixes.
    {"42", ParsedNumber::INT64, 42, 0, 2},
    {"  42", ParsedNumber::INT64, 42, 0, 4},
    {"42  ", ParsedNumber::INT64, 42, 0, 2},
    {"-17", ParsedNumber::INT64, -17, 0, 3},
    {"+8", ParsedNumber::INT64, 8, 0, 2},
    {"0x1A", ParsedNumber::INT64, 26, 0, 4},
    {"0X1a", ParsedNumber::INT64, 26, 0, 4},
    {"010", ParsedNumber::INT64, 8, 0, 3},
    {"5abc", ParsedNumber::INT64, 5, 0, 1},
    {"0x41;", ParsedNumber::INT64, 65, 0, 4},
    {"1,5", ParsedNumber::INT64, 1, 0, 1},
    {"9223372036854775807", ParsedNumber::INT64, std::numeric_limits<long long>::max(), 0, 19},
    {"9223372036854775808", ParsedNumber::INT64, std::numeric_limits<long long>::max(), 0, 19},
    {"-9223372036854775809", ParsedNumber::INT64, std::numeric_limits<long long>::min(), 0, 20},
    // Floating point when it reads further than the integer.
    {"08", ParsedNumber::FLOAT64, 0, 8.0, 2},
    {"09", ParsedNumber::FLOAT64, 0, 9.0, 2},
    {"1e5", ParsedNumber::FLOAT64, 0, 100000.0, 3},
    {"1.5", ParsedNumber::FLOAT64, 0, 1.5, 3},
    {"1.5e", ParsedNumber::FLOAT64, 0, 1.5, 3},
    {"1.", ParsedNumber::FLOAT64, 0, 1.0, 2},
    {"0x1p3", ParsedNumber::FLOAT64, 0, 8.0, 5},
    {"1e400", ParsedNumber::FLOAT64, 0, INF, 5},
    {"inf", ParsedNumber::FLOAT64, 0, INF, 3},
    {"-Infinity", ParsedNumber::FLOAT64, 0, -INF, 9},
    {"nan", ParsedNumber::FLOAT64, 0, NAN, 3},
    // Nothing to read.
    {"abc", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    {".", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    {"-", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    {"   ", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
};

using TextTest::widen;

template <class Unit>
class StringToNumberTest : public ::testing::Test {};
using Units = ::testing::Types<char, unsigned short, wchar_t>;
TYPED_TEST_SUITE(StringToNumberTest, Units);

void expectNumber(const ParsedNumber& got, const NumberCase& c) {
  ASSERT_EQ(got.type, c.type);
  if (c.type == ParsedNumber::INT64) {
    EXPECT_EQ(got.int64(), c.integer);
  } else if (c.type == ParsedNumber::FLOAT64) {
    if (std::isnan(c.real)) {
      EXPECT_TRUE(std::isnan(got.float64()));
    } else {
      EXPECT_EQ(got.float64(), c.real);
    }
  }
}

TYPED_TEST(StringToNumberTest, ReadsTheSpecifiedShapes) {
  using Unit = TypeParam;
  for (const auto& c : NUMBER_CASES) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    const std::basic_string<Unit> text = widen<Unit>(c.text);
    const Unit* begin = text.c_str();
    const Unit* end = begin + text.size();

    // With the end given and the stop position wanted.
    const Unit* stop = begin - 1;  // a sentinel: must stay when untouched
    ParsedNumber got = Text::stringToNumber(begin, end, &stop);
    expectNumber(got, c);
    if (c.consumed == UNTOUCHED) {
      EXPECT_EQ(stop, begin - 1);
    } else {
      EXPECT_EQ(stop - begin, c.consumed);
    }

    // With the end found by scanning and no stop position.
    got = Text::stringToNumber(begin, static_cast<const Unit*>(nullptr), nullptr);
    expectNumber(got, c);
  }
}

TYPED_TEST(StringToNumberTest, NullTextIsZero) {
  using Unit = TypeParam;
  const Unit marker[] = {0};
  const Unit* stop = marker;
  const ParsedNumber got = Text::stringToNumber(static_cast<const Unit*>(nullptr), nullptr, &stop);
  EXPECT_EQ(got.type, ParsedNumber::INT64);
  EXPECT_EQ(got.int64(), 0);
  EXPECT_EQ(stop, marker);
}

TEST(StringToNumberWideTest, UpperCaseOutsideAsciiIsNoBooleanWord) {
  // U+0162 (T with cedilla) folds to U+0163, not to 't'.
  const wchar_t text[] = {0x162, L'r', L'u', L'e', 0};
  EXPECT_EQ(Text::stringToNumber(text, nullptr, nullptr).type, ParsedNumber::EMPTY);
}

TEST(StringToNumberUtf16Test, StopCountsTheCallersUnits) {
  // A surrogate pair and a lone surrogate after the number: the stop lies
  // in the caller's text, not in the converted copy.
  const unsigned short pair[] = {'4', '2', 0xD83D, 0xDE00, 0};
  const unsigned short* stop = nullptr;
  ParsedNumber got = Text::stringToNumber(pair, pair + 4, &stop);
  EXPECT_EQ(got.int64(), 42);
  EXPECT_EQ(stop, pair + 2);

  const unsigned short lone[] = {'1', 0xDC00, '1', 'b', 0};
  got = Text::stringToNumber(lone, lone + 4, &stop);
  EXPECT_EQ(got.type, ParsedNumber::INT64);
  EXPECT_EQ(got.int64(), 1);
  EXPECT_LE(stop, lone + 4);
  // The base-2 reading reaches one character past its digits: the lone
  // surrogate, one unit, as in the UTF-32 form.
  EXPECT_EQ(stop, lone + 2);
}

// The UTF-16 end lies after as many characters of the caller's text as the
// UTF-32 form of the same text consumes; a character beyond the basic plane
// is two units and never split, whatever the reading's reach.
TEST(StringToNumberUtf16Test, EndNeverSplitsASurrogatePair) {
  const char32_t* const texts[] = {
      U"1\U0001F600b",   // base-2 reach one past the digits: the whole pair
      U"\U0001F600b",    // no digit: reach one past the start
      U"12\U0001F600",   // integer stops before the pair
      U"1.5\U0001F600x", // floating stops before the pair
      U" 7\U0001F600\U0001F601b",
      U"\U0001F600",
      U"0x1\U00010000B",
  };
  for (const char32_t* text32 : texts) {
    std::wstring wide;
    std::basic_string<unsigned short> utf16;
    std::vector<std::size_t> unitsBefore = {0};  // UTF-16 units before character i
    for (const char32_t* c = text32; *c != 0; ++c) {
      wide.push_back(static_cast<wchar_t>(*c));
      if (*c > 0xFFFF) {
        utf16.push_back(static_cast<unsigned short>(0xD800 + ((*c - 0x10000) >> 10)));
        utf16.push_back(static_cast<unsigned short>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
      } else {
        utf16.push_back(static_cast<unsigned short>(*c));
      }
      unitsBefore.push_back(utf16.size());
    }
    SCOPED_TRACE(wide.size());
    const wchar_t* stop32 = nullptr;
    const ParsedNumber expected =
        Text::stringToNumber(wide.c_str(), wide.c_str() + wide.size(), &stop32);
    const unsigned short* stop16 = nullptr;
    const ParsedNumber got =
        Text::stringToNumber(utf16.c_str(), utf16.c_str() + utf16.size(), &stop16);
    EXPECT_EQ(got.type, expected.type);
    EXPECT_EQ(got.value, expected.value);
    if (expected.type != ParsedNumber::EMPTY) {
      ASSERT_NE(stop16, nullptr);
      EXPECT_EQ(static_cast<std::size_t>(stop16 - utf16.c_str()),
                unitsBefore[static_cast<std::size_t>(stop32 - wide.c_str())]);
    }
  }
  // The worked case: "1", a pair, "b" gives 1 with the end after the pair.
  const unsigned short pairThenB[] = {'1', 0xD83D, 0xDE00, 'b', 0};
  const unsigned short* stop = nullptr;
  const ParsedNumber got = Text::stringToNumber(pairThenB, pairThenB + 4, &stop);
  EXPECT_EQ(got.int64(), 1);
  EXPECT_EQ(stop, pairThenB + 3);
}

}  // namespace
