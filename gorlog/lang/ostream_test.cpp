/*
 * Pins the exact text of the foundation's output streams. A table of doubles is printed through
 * all three encodings and compared with one ASCII text per row, and further tests cover field
 * width, chaining and the 16-bit number facets. The wide-field tests need no table: they write the
 * same values to a standard wide stream with the same state and require equal text.
 */
#include "lang/ostream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "lang/string_stream.h"

namespace {

using Flags = std::ios_base::fmtflags;
// Neither fixed nor scientific is set, which makes the printer choose the notation from the value.
constexpr Flags GENERAL = Flags();
const Flags FIXED = std::ios_base::fixed;
const Flags SCIENTIFIC = std::ios_base::scientific;

// One value, the stream state to print it with, and the text expected in every encoding.
struct PrintCase {
  double value;
  Flags flags;
  // Counts only with FIXED or SCIENTIFIC; the general row for 3.14159265 with precision 2 still
  // expects "3.14159".
  int precision;
  const char* text;
};

const double INF = std::numeric_limits<double>::infinity();

// Several rows hold results that differ from the standard streams and must stay so. 999999.5 is
// above 999999 and turns scientific; its mantissa 9.999995 rounds up to 10 while the exponent
// stays 5, hence "10e+005". Infinity loses its sign, and a zero gets no plus from showpos. In the
// 21-digit row only 17 digits come from the value and the rest are zeros.
const PrintCase PRINT_CASES[] = {
    {0.0, GENERAL, 6, "0"},
    {-0.0, GENERAL, 6, "0"},
    {1, GENERAL, 6, "1"},
    {-1, GENERAL, 6, "-1"},
    {0.5, GENERAL, 6, "0.5"},
    {0.1, GENERAL, 6, "0.1"},
    {3.14159265358979, GENERAL, 6, "3.14159"},
    {123.456, GENERAL, 6, "123.456"},
    {2.0 / 3.0, GENERAL, 6, "0.666667"},
    {0.1 + 0.2, GENERAL, 6, "0.3"},
    {12345.65, GENERAL, 6, "12345.7"},
    {999999, GENERAL, 6, "999999"},
    {999999.5, GENERAL, 6, "10e+005"},
    {1000000, GENERAL, 6, "10e+005"},
    {1234567, GENERAL, 6, "1.23457e+006"},
    {0.0001, GENERAL, 6, "0.0001"},
    {0.00012345, GENERAL, 6, "0.00012345"},
    {0.00001, GENERAL, 6, "1e-005"},
    {1.234e-10, GENERAL, 6, "1.234e-010"},
    {0.007254710535346458, GENERAL, 6, "0.0072547"},
    {1e100, GENERAL, 6, "1e+100"},
    {1e22, GENERAL, 6, "10e+021"},
    {std::numeric_limits<double>::max(), GENERAL, 6, "1.79769e+308"},
    {std::numeric_limits<double>::denorm_min(), GENERAL, 6, "4.94066e-324"},
    {INF, GENERAL, 6, "inf"},
    {-INF, GENERAL, 6, "inf"},
    {std::nan(""), GENERAL, 6, "NaN"},
    {3.14159265, GENERAL, 2, "3.14159"},
    {2.675, FIXED, 2, "2.68"},
    {1.005, FIXED, 2, "1.01"},
    {-2.5, FIXED, 0, "-3"},
    {-0.001, FIXED, 2, "-0.00"},
    {1e20, FIXED, 2, "100000000000000000000.00"},
    {123456789012345678901.0, FIXED, 1, "123456789012345680000.0"},
    {0, FIXED, 6, "0.000000"},
    {123.456, SCIENTIFIC, 3, "1.235e+002"},
    {9.9999999, SCIENTIFIC, 3, "10.000e+000"},
    {0, SCIENTIFIC, 2, "0.00e+000"},
    {1e-7, SCIENTIFIC | std::ios_base::uppercase, 3, "1.000E-007"},
    {1e-5, std::ios_base::uppercase, 6, "1E-005"},
    {1.5, std::ios_base::showpos, 6, "+1.5"},
    {0, std::ios_base::showpos, 6, "0"},
    {1, std::ios_base::showpoint, 6, "1."},
    {2, FIXED | std::ios_base::showpoint, 0, "2."},
    // Just above a power of ten, where log10 alone would lose the first digit.
    {1e15 + 0.125, FIXED, 2, "1000000000000000.12"},
    {1e16 + 2, FIXED, 2, "10000000000000002.00"},
    // The last nudge carries the largest double below ten onto ten.
    {9.9999999999999982, FIXED, 15, "10.000000000000000"},
    {9.9999999999999958e-13, SCIENTIFIC, 15, "10.000000000000000e-013"},
    // Seventeen digits and more: every digit stays a decimal digit.
    {9.9999999999999987e17, FIXED, 1, "999999999999999890.0"},
};

// Prints through a stream of encoding E and converts the result to UTF-8, so that one expected
// text serves all encodings.
template <class E>
std::string print(const PrintCase& c) {
  Lang::BasicOstringStream<E> os;
  os.flags(c.flags);
  os.precision(c.precision);
  os << c.value;
  return std::string(Lang::Platform::BasicString<Lang::Platform::Utf8>(os.str()));
}

TEST(FloatPrinterTest, QuotedValuesInAllEncodings) {
  for (const PrintCase& c : PRINT_CASES) {
    // Names the row in a failure message, as all rows share the same three checks.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(print<Lang::Platform::Utf8>(c), c.text);
    EXPECT_EQ(print<Lang::Platform::Utf16>(c), c.text);
    EXPECT_EQ(print<Lang::Platform::Utf32>(c), c.text);
  }
}

TEST(FloatPrinterTest, PrecisionTooLargeToRoundPrintsTheStoredDigits) {
  // 1e10 * 10^300 is no finite double: the value prints unrounded.
  const PrintCase c{1e10, FIXED, 300, ""};
  // The precision is below the printer's limit of 480 and the text has 312 characters, so neither
  // the limit nor the buffer shortens it.
  EXPECT_EQ(print<Lang::Platform::Utf8>(c), "10000000000." + std::string(300, '0'));
}

TEST(FloatPrinterTest, FieldWidthAppliesToWholeText) {
  Lang::BasicOstringStream<Lang::Platform::Utf8> os;
  // "123.5" gets three fill units in front to make eight, "-1.5" two behind to make six. The width
  // lasts for one insertion, so '|' is not padded, while the fill character stays.
  os << std::setw(8) << std::setfill('*') << 123.5 << '|' << std::left << std::setw(6) << -1.5;
  EXPECT_EQ(os.str(), "***123.5|-1.5**");
}

TEST(FloatPrinterTest, ChainedInsertionsKeepThePrinter) {
  Lang::BasicOstringStream<Lang::Platform::Utf8> os;
  // The string goes through the generic overload, which returns the foundation stream; otherwise
  // the float after it would reach the standard writer and print "1e+06".
  os << "a=" << 1 << ' ' << 1e-5 << std::string(" b=") << 1000000.0f;
  EXPECT_EQ(os.str(), "a=1 1e-005 b=10e+005");
}

TEST(Char16StreamTest, IntegersAndBooleansAsUnits) {
  Lang::BasicOstringStream<Lang::Platform::Utf16> os;
  os << 42 << ' ' << -7LL << ' ' << std::hex << std::showbase << 255u << ' ' << std::dec
     << std::boolalpha << true << ' ' << false << ' ' << static_cast<char>(0xE9);
  const auto& text = os.str();
  Lang::Platform::BasicString<Lang::Platform::Utf16> expected("42 -7 0xff true false ");
  expected.push_back(0xFFE9);  // 8-bit characters widen by sign extension
  EXPECT_EQ(text, expected);
}

TEST(Char16StreamTest, ReadsNumbersBack) {
  Lang::BasicStringStream<Lang::Platform::Utf16> stream;
  stream << 123 << ' ' << 456;
  int a = 0, b = 0;
  // The first read stops at the space and the second skips it, so this needs the 16-bit ctype
  // facet as well as the parsing one.
  stream >> a >> b;
  EXPECT_EQ(a, 123);
  EXPECT_EQ(b, 456);
}

// Inserts value number `which` into a foundation or a standard stream.
template <class Stream>
void insertValue(Stream& stream, int which) {
  // Values 0 to 6 are in use, with 6 taking the default branch. The loop bound in the check below
  // has to grow with any case added here.
  switch (which) {
    case 0: stream << -42; break;
    case 1: stream << 42LL; break;
    case 2: stream << 255u; break;
    case 3: stream << true; break;
    case 4: stream << reinterpret_cast<const void*>(0x1234); break;
    case 5: stream << static_cast<short>(-7); break;
    default: stream << ~0ULL; break;
  }
}

// Past MAX_STANDARD_PADDING the foundation streams pad numbers, booleans
// and pointers themselves; the text must be what the standard writers give.
template <class Enc>
void checkWideFieldsAgainstTheStandardWriters() {
  using F = std::ios_base;
  // Covers each place the padding can go: in front, behind, after a sign and after "0x" or "0X".
  // Boolean names have no prefix to split.
  const Flags flagSets[] = {F::dec,
                            F::left,
                            F::internal,
                            F::internal | F::showpos,
                            F::hex | F::showbase | F::internal,
                            F::hex | F::showbase | F::uppercase | F::internal,
                            F::oct | F::showbase | F::left,
                            F::boolalpha | F::internal,
                            F::boolalpha | F::left};
  constexpr std::streamsize LIMIT = Lang::OstringStream8::MAX_STANDARD_PADDING;
  // The streams switch to their own padding above the limit, so the widths lie on both sides of
  // it: LIMIT is still left to the standard writer, LIMIT + 1 is not.
  const std::streamsize widths[] = {LIMIT - 1, LIMIT, LIMIT + 1, LIMIT + 2, 4096, 65536};
  for (const Flags flags : flagSets) {
    for (const std::streamsize width : widths) {
      for (int which = 0; which < 7; ++which) {
        SCOPED_TRACE("flags " + std::to_string(flags) + " width " + std::to_string(width) +
                     " value " + std::to_string(which));
        Lang::BasicOstringStream<Enc> ours;
        std::wostringstream standard;
        // Flags and width belong to ios_base, so one loop sets both streams. The fill character
        // depends on the unit type and is set separately below.
        for (std::ios_base* stream : {static_cast<std::ios_base*>(&ours),
                                      static_cast<std::ios_base*>(&standard)}) {
          stream->flags(flags);
          stream->width(width);
        }
        ours.fill(typename Enc::Storage('*'));
        standard.fill(L'*');
        insertValue(ours, which);
        insertValue(standard, which);
        const std::wstring expected = standard.str();
        const auto& text = ours.str();
        // Has to stop the check on a mismatch: std::equal below reads as many units from expected
        // as text holds.
        ASSERT_EQ(text.size(), expected.size());
        const auto same = [](auto unit, wchar_t c) { return static_cast<wchar_t>(unit) == c; };
        EXPECT_TRUE(std::equal(text.begin(), text.end(), expected.begin(), same));
        EXPECT_EQ(ours.width(), 0);
      }
    }
  }
}

TEST(WideFieldTest, PaddedLikeTheStandardWritersInEveryEncoding) {
  checkWideFieldsAgainstTheStandardWriters<Lang::Platform::Utf8>();
  checkWideFieldsAgainstTheStandardWriters<Lang::Platform::Utf16>();
  checkWideFieldsAgainstTheStandardWriters<Lang::Platform::Utf32>();
}

TEST(WideFieldTest, FailedStreamWritesNothingAndKeepsItsWidth) {
  Lang::OstringStream8 os;
  // The failed state makes insertWide return before it resets the width; 5000 is above the limit,
  // so that path is the one taken.
  os.setstate(std::ios_base::failbit);
  os.width(5000);
  os << 42;
  EXPECT_EQ(os.str(), "");
  EXPECT_EQ(os.width(), 5000);
}

}  // namespace
