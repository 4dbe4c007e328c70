#include "text/string_to_number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lang/encoding.h"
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
    // The suffix counts only right after the base-2 digits: "12b" is the
    // decimal 12 read partly, "Bob" no number; a lone "b" is base-2 0.
    {"12b", ParsedNumber::INT64, 12, 0, 2},
    {"Bob", ParsedNumber::EMPTY, 0, 0, UNTOUCHED},
    {"b", ParsedNumber::INT64, 0, 0, 1},
    {"1 b", ParsedNumber::INT64, 1, 0, 1},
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
  // The integer stops before the lone surrogate, as in the UTF-32 form.
  EXPECT_EQ(stop, lone + 1);
}

// The UTF-16 end lies after as many characters of the caller's text as the
// UTF-32 form of the same text consumes; a character beyond the basic plane
// is two units and never split.
TEST(StringToNumberUtf16Test, EndNeverSplitsASurrogatePair) {
  const char32_t* const texts[] = {
      U"1\U0001F600b",   // the integer stops before the pair
      U"\U0001F600b",    // no number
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
  // The worked case: "1", a pair, "b" gives 1 with the end before the pair.
  const unsigned short pairThenB[] = {'1', 0xD83D, 0xDE00, 'b', 0};
  const unsigned short* stop = nullptr;
  const ParsedNumber got = Text::stringToNumber(pairThenB, pairThenB + 4, &stop);
  EXPECT_EQ(got.int64(), 1);
  EXPECT_EQ(stop, pairThenB + 1);
}

// ---- The hand-written readers against the C library's ----

// The reading as the C library's scanf, strtol and strtod/wcstod do it,
// in the order the shapes are tried: the reference for the readers.
template <class Unit>
ParsedNumber referenceRead(const Unit* text, const Unit* end, const Unit** endOut) {
  static_assert(sizeof(Unit) != 2);
  if (text == nullptr) return ParsedNumber::fromInt64(0);
  std::basic_string<Unit> lower(text);
  for (Unit& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<Unit>(c - 'A' + 'a');
  }
  const std::basic_string<Unit> trueWord = widen<Unit>("true");
  const std::basic_string<Unit> falseWord = widen<Unit>("false");
  if (lower == trueWord || lower == falseWord) {
    if (endOut != nullptr) *endOut = text + lower.size();
    return ParsedNumber::fromInt64(lower == trueWord ? 1 : 0);
  }
  if (end == nullptr) end = text + std::char_traits<Unit>::length(text);
  if (end == text) return {};
  auto found = [endOut](ParsedNumber number, const Unit* stop) {
    if (endOut != nullptr) *endOut = stop;
    return number;
  };
  // A base-2 literal: the digits run up to a final 'b' or 'B'.
  if (end[-1] == Unit('b') || end[-1] == Unit('B')) {
    Unit* stop = nullptr;
    long long binaryValue = 0;
    if constexpr (sizeof(Unit) == 1) {
      binaryValue = std::strtol(text, &stop, 2);
    } else {
      binaryValue = std::wcstol(text, &stop, 2);
    }
    if (stop == end - 1) return found(ParsedNumber::fromInt64(binaryValue), end);
  }
  long long integerValue = 0;
  int consumed = 0;
  const Unit* integerEnd = text;
  int matched = 0;
  if constexpr (sizeof(Unit) == 1) {
    matched = std::sscanf(text, "%lli%n", &integerValue, &consumed);
  } else {
    matched = std::swscanf(text, L"%lli%n", &integerValue, &consumed);
  }
  if (matched == 1 && consumed > 0) {
    integerEnd = text + consumed;
    if (integerEnd == end) return found(ParsedNumber::fromInt64(integerValue), end);
  }
  Unit* floatingEnd = nullptr;
  double floatingValue = 0;
  if constexpr (sizeof(Unit) == 1) {
    floatingValue = std::strtod(text, &floatingEnd);
  } else {
    floatingValue = std::wcstod(text, &floatingEnd);
  }
  if (floatingEnd > integerEnd) return found(ParsedNumber::fromFloat64(floatingValue), floatingEnd);
  if (integerEnd > text) return found(ParsedNumber::fromInt64(integerValue), integerEnd);
  return {};
}

// UTF-16 through a UTF-32 copy, each copied unit remembering where its
// character starts in the caller's text.
ParsedNumber referenceRead16(const unsigned short* text, const unsigned short* end,
                             const unsigned short** endOut) {
  using Lang::Platform::Utf16;
  if (text == nullptr) return ParsedNumber::fromInt64(0);
  if (end == nullptr) {
    end = text;
    while (*end != 0) ++end;
  }
  std::wstring copy;
  std::vector<std::size_t> origin;
  for (const unsigned short* p = text; p < end;) {
    const unsigned short* start = p;
    Utf16::toChar(p, end);
    if (p > end) p = end;
    Lang::Platform::Transcoder<Utf16, Lang::Platform::Utf32>::transcode(start, p, copy);
    origin.resize(copy.size(), static_cast<std::size_t>(start - text));
  }
  origin.push_back(static_cast<std::size_t>(end - text));
  const wchar_t* stop = copy.c_str();
  const ParsedNumber number = referenceRead(copy.c_str(), copy.c_str() + copy.size(), &stop);
  if (number.type != ParsedNumber::EMPTY && endOut != nullptr) {
    // Whole characters of the caller's text: a reading that reaches into a
    // lone surrogate's marker took the surrogate.
    auto k = static_cast<std::size_t>(stop - copy.c_str());
    while (k > 0 && k < copy.size() && origin[k] == origin[k - 1]) ++k;
    *endOut = text + origin[k];
  }
  return number;
}

template <class Unit>
ParsedNumber reference(const Unit* text, const Unit* end, const Unit** endOut) {
  if constexpr (sizeof(Unit) == 2) {
    return referenceRead16(text, end, endOut);
  } else {
    return referenceRead(text, end, endOut);
  }
}

// The text starting `offset` units into the string (the ends of texts are
// found in words of units, from any alignment).
template <class Unit>
void expectSameAsReference(const std::basic_string<Unit>& text, std::size_t offset = 0) {
  for (const bool withEnd : {true, false}) {
    const Unit* begin = text.c_str() + offset;
    const Unit* end = withEnd ? text.c_str() + text.size() : nullptr;
    const Unit* stop = begin - 1;
    const Unit* expectedStop = begin - 1;
    const ParsedNumber got = Text::stringToNumber(begin, end, &stop);
    const ParsedNumber expected = reference(begin, end, &expectedStop);
    ASSERT_EQ(got.type, expected.type);
    if (got.type == ParsedNumber::FLOAT64 && std::isnan(expected.float64())) {
      EXPECT_TRUE(std::isnan(got.float64()));
    } else {
      EXPECT_EQ(got.value, expected.value);
    }
    EXPECT_EQ(stop - begin, expectedStop - begin);
  }
}

template <class Unit>
std::basic_string<Unit> unitsOf(std::initializer_list<unsigned> values) {
  std::basic_string<Unit> out;
  for (unsigned v : values) out.push_back(static_cast<Unit>(v));
  return out;
}

TYPED_TEST(StringToNumberTest, EdgesMatchTheCLibraryReaders) {
  using Unit = TypeParam;
  const char* const EDGES[] = {
      "0x", "0X", "0xg", "-0x", "+0x1f", "0", "00", "08", "078", "0777", "-", "+", " -5",
      "\t\n\v\f\r 7", "- 5", "+-5", "0x-1", "00x1", "0b101", " ", "0x 1", "1e5", "1e+5", "1e-5",
      "0x8000000000000000", "-0x8000000000000000", "-0x8000000000000001", "0xFFFFFFFFFFFFFFFF",
      "0x10000000000000000", "99999999999999999999", "-99999999999999999999",
      "9223372036854775807", "9223372036854775808", "-9223372036854775808",
      "-9223372036854775809", "18446744073709551615", "18446744073709551616",
      "1111111111111111111111111111111111111111111111111111111111111111b",
      "11111111111111111111111111111111111111111111111111111111111111111b",
      "-1000000000000000000000000000000000000000000000000000000000000000b",
      "-1000000000000000000000000000000000000000000000000000000000000001b",
      "5 ab", "0 b", "1 b", "7b", "0b", "-b", " b", "b", "B", "ab", "1.5b", ".5", "-.5e3",
      "0x1.8p3", "0x1p", "0x.8", "nan(abc_1)", "nan(", "infinity", "INFx", "1e", "1e+", "1.e3",
      "0e0", "1,5", "1_000", "12(3)", "TRUE", "tRuE", "truex", "fals", "false5", "0x1b", "0x1B",
      "  0x1b", "12b", "123b", "Bob", "1.", "0.", "00.5", "09.5", "0x1e3", "0x1E+3",
  };
  for (const char* edge : EDGES) {
    SCOPED_TRACE(std::string("text '") + edge + "'");
    expectSameAsReference(widen<Unit>(edge));
  }
}

// Random texts over the units that take part in numbers, with a few that
// never do (outside ASCII; lone and paired surrogates in UTF-16).
TYPED_TEST(StringToNumberTest, RandomTextsMatchTheCLibraryReaders) {
  using Unit = TypeParam;
  const std::string ascii = "0123456789abBxXeEpP+-. \t,_()infatyINFTYslru";
  std::vector<unsigned> alphabet(ascii.begin(), ascii.end());
  for (unsigned extra : {0xE9u, 0x2000u, 0x1F600u, 0xD800u, 0xDC00u}) alphabet.push_back(extra);
  std::mt19937 random(1517);
  for (int round = 0; round < 20000; ++round) {
    std::basic_string<Unit> text;
    const unsigned length = random() % 14;
    for (unsigned i = 0; i < length; ++i) {
      // Digits, signs and the shape letters most of the time.
      const unsigned pick = random() % 4 == 0 ? random() % alphabet.size() : random() % 16;
      const unsigned c = alphabet[pick];
      if constexpr (sizeof(Unit) == 1) {
        if (c >= 0x80) {
          text += "\xC3\xA9";
          continue;
        }
      } else if constexpr (sizeof(Unit) == 2) {
        if (c == 0x1F600u) {
          text += unitsOf<Unit>({0xD83D, 0xDE00});
          continue;
        }
      } else {
        if (c == 0xD800u || c == 0xDC00u) continue;
      }
      text.push_back(static_cast<Unit>(c));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expectSameAsReference(text);
  }
}

// What follows the number is never read past the number's own units.
TYPED_TEST(StringToNumberTest, LongTailsMatchTheCLibraryReaders) {
  using Unit = TypeParam;
  for (const char* head : {"123456", "-0x7f", "3.25", "1e5", "0", "7", "101", "12b"}) {
    for (const char* tail : {" ", ",", "z", "\t"}) {
      std::basic_string<Unit> text = widen<Unit>(head);
      for (int i = 0; i < 300; ++i) text += widen<Unit>(tail);
      for (const char* last : {"", "b", "B"}) {
        SCOPED_TRACE(std::string(head) + "+" + tail + "+" + last);
        for (std::size_t offset = 0; offset < 4; ++offset) {
          expectSameAsReference(widen<Unit>("xyz").substr(0, offset) + text + widen<Unit>(last),
                                offset);
        }
      }
    }
  }
}

// The reading decides from the number and the one unit after it: a text
// placed at the very end of readable memory, with nothing readable after it
// (not even a terminator), reads the same as with its end given.
TYPED_TEST(StringToNumberTest, NothingAfterTheNumberIsRead) {
  using Unit = TypeParam;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* guard = static_cast<char*>(map) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);

  const struct {
    const char* head;
    ParsedNumber expected;
    long consumed;
  } CASES[] = {
      {"123456", ParsedNumber::fromInt64(123456), 6}, {"-0x7f", ParsedNumber::fromInt64(-127), 5},
      {"7", ParsedNumber::fromInt64(7), 1},           {"12b", ParsedNumber::fromInt64(12), 2},
      {"3.25", ParsedNumber::fromFloat64(3.25), 4},   {"1e5", ParsedNumber::fromFloat64(1e5), 3},
      {"0x1p3", ParsedNumber::fromFloat64(8.0), 5},   {"-inf", ParsedNumber::fromFloat64(-INF), 4},
  };
  for (const auto& c : CASES) {
    for (const char* follow : {" ", "z", ",", "\t", "\xE9"}) {
      SCOPED_TRACE(std::string(c.head) + " + '" + follow + "'");
      std::basic_string<Unit> text = widen<Unit>(c.head);
      text.push_back(static_cast<Unit>(static_cast<unsigned char>(*follow)));
      Unit* at = reinterpret_cast<Unit*>(guard) - text.size();
      std::copy(text.begin(), text.end(), at);
      const Unit* const ENDS[] = {at + text.size(), nullptr};
      for (const Unit* end : ENDS) {
        const Unit* stop = nullptr;
        const ParsedNumber got = Text::stringToNumber(at, end, &stop);
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.value, c.expected.value);
        EXPECT_EQ(stop - at, c.consumed);
      }
    }
  }
  munmap(map, 2 * page);
}

}  // namespace
