/*
 * Drives the text formatting engine over tables of scripted formats and arguments and compares the
 * output text exactly, including the places where it differs from the C library. A table row
 * passes through expectCases and runEngine, which hands a ScriptedArgs to formatv in place of a
 * real argument list and then requires that it was used up. The typed tests repeat this for 8-,
 * 16- and 32-bit units. The entry tests call Lang::format with real variadic arguments, and the
 * last two tests compare random inputs with snprintf or with a simple model of the conversion.
 */
#include "text/format.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/exception.h"
#include "text/format_engine.h"
#include "text/unit_text_test_support.h"

namespace {

using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

// One scripted argument. Integer-class arguments share one 8-byte slot as on
// the platform, so an `int` taken from a `long long` reads its low bits.
struct Arg {
  // Tells which of the fields below holds the value. The constructors are implicit, so a braced
  // list in a table can mix numbers and strings, and a char such as '.' arrives as an int.
  enum Kind { INTEGER, REAL, LONG_REAL, POINTER } kind;
  unsigned long long slot = 0;
  double real = 0;
  long double longReal = 0;
  const void* pointer = nullptr;

  // Going through long long sign-extends the value: -1 fills the slot with 64 one bits, whereas
  // the unsigned constructor leaves the upper half zero.
  Arg(int v) : kind(INTEGER), slot(static_cast<unsigned long long>(static_cast<long long>(v))) {}
  Arg(unsigned v) : kind(INTEGER), slot(v) {}
  Arg(long long v) : kind(INTEGER), slot(static_cast<unsigned long long>(v)) {}
  Arg(unsigned long long v) : kind(INTEGER), slot(v) {}
  Arg(double v) : kind(REAL), real(v) {}
  Arg(long double v) : kind(LONG_REAL), longReal(v) {}
  Arg(const char* v) : kind(POINTER), pointer(v) {}
  Arg(const wchar_t* v) : kind(POINTER), pointer(v) {}
  Arg(const void* v) : kind(POINTER), pointer(v) {}
};

// Argument source that formatv is instantiated with. Arguments are consumed strictly in order
// through next(), and a getter that meets the wrong kind records a test failure but still returns
// a value, so the run goes on and the text comparison reports too.
class ScriptedArgs {
 public:
  explicit ScriptedArgs(const std::vector<Arg>& args) : m_args(args) {}

  // Keeps the low 32 bits of the slot: 4294967297 is 2^32 + 1 and comes out as 1.
  int nextInt() { return static_cast<int>(static_cast<unsigned>(integerSlot())); }
  long long nextLongLong() { return static_cast<long long>(integerSlot()); }
  unsigned long long nextUnsignedLongLong() { return integerSlot(); }
  // Integers are accepted as addresses, which lets the '%p' rows pass plain numbers such as
  // 0xabcLL.
  const void* nextPointer() {
    const Arg& a = next();
    if (a.kind == Arg::INTEGER) {
      return reinterpret_cast<const void*>(a.slot);
    }
    // next() has already advanced m_next, so m_next - 1 is the index of the argument being
    // checked.
    EXPECT_EQ(a.kind, Arg::POINTER) << "argument " << m_next - 1 << " is no pointer";
    return a.pointer;
  }
  double nextDouble() {
    const Arg& a = next();
    EXPECT_EQ(a.kind, Arg::REAL) << "argument " << m_next - 1 << " is no double";
    return a.real;
  }
  long double nextLongDouble() {
    const Arg& a = next();
    EXPECT_EQ(a.kind, Arg::LONG_REAL) << "argument " << m_next - 1 << " is no long double";
    return a.longReal;
  }
  // Compares for equality, so it is false both when arguments are left over and when more were
  // requested than supplied, because next() counts past the end.
  bool allTaken() const { return m_next == m_args.size(); }

 private:
  const Arg& next() {
    // Static because next() returns a reference, which has to stay valid after the call. It is an
    // integer 0, so nextPointer() yields null and the integer getters yield 0.
    static const Arg missing(0);
    if (m_next >= m_args.size()) {
      ADD_FAILURE() << "argument " << m_next << " missing";
      // Advancing even here keeps the m_next - 1 in the callers' messages right and leaves
      // allTaken() false.
      ++m_next;
      return missing;
    }
    return m_args[m_next++];
  }
  // Shared by the integer getters. A pointer argument is accepted too and read as its address,
  // mirroring nextPointer().
  unsigned long long integerSlot() {
    const Arg& a = next();
    if (a.kind == Arg::POINTER) {
      return reinterpret_cast<unsigned long long>(a.pointer);
    }
    EXPECT_EQ(a.kind, Arg::INTEGER) << "argument " << m_next - 1 << " is no integer";
    return a.slot;
  }

  // A copy of the list, but the strings its pointers refer to still belong to the caller and must
  // outlive the formatting run.
  std::vector<Arg> m_args;
  std::size_t m_next = 0;
};

// One table row. The arguments stand in the order the engine takes them, so a '*' width or
// precision comes before the value it applies to: "%*d" with {5, 42} gives "   42".
struct FormatCase {
  const char* format;
  std::vector<Arg> args;
  std::string expected;
};

using TextTest::StringOf;
using TextTest::toUtf8;
using TextTest::widen;

// Runs the engine of the unit type over a scripted argument list, as
// Lang::format would (the result starts as 256 zero units).
template <class Unit>
StringOf<Unit> runEngine(const char* format, const std::vector<Arg>& args) {
  using Enc = typename Lang::Platform::EncodingOf<Unit>::type;
  // The engine has to cut the string down to what it wrote. Zero units left from this initial fill
  // would show up in the size check of expectCases.
  StringOf<Unit> result(256, Unit(0));
  ScriptedArgs scripted(args);
  const std::basic_string<Unit> wide = widen<Unit>(format);
  Lang::Private::formatv<Enc, Unit, ScriptedArgs>(result, wide.c_str(), scripted);
  // Catches a directive that consumes too few arguments even when the text happens to match.
  EXPECT_TRUE(scripted.allTaken()) << "arguments left over";
  return result;
}

// Compares the text as UTF-8, so one table serves the three unit types; the trace names the format
// of a failing row.
template <class Unit>
void expectCases(const std::vector<FormatCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("format '") + c.format + "'");
    const StringOf<Unit> result = runEngine<Unit>(c.format, c.args);
    // Comparing up to the first zero unit and the full size also shows that '%c' of 0 wrote no
    // zero unit into the text.
    EXPECT_EQ(toUtf8<Unit>(result), c.expected);
    // The result holds exactly the units written.
    EXPECT_EQ(std::char_traits<Unit>::length(result.c_str()), result.size());
  }
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

template <class Unit>
class FormatTest : public ::testing::Test {};
using Units = ::testing::Types<char, unsigned short, wchar_t>;
TYPED_TEST_SUITE(FormatTest, Units);

// ---- The engine: literals, directive grammar, size classes ----

const std::vector<FormatCase> GRAMMAR_CASES = {
    {"", {}, ""},
    {"abc", {}, "abc"},
    {"100%%", {}, "100%"},
    {"%5%", {}, "%"},
    {"a%", {}, "a%"},
    {"%5", {}, "%5"},
    {"%-", {}, "%-"},
    {"%.3", {}, "%.3"},
    {"%l", {}, "%l"},
    {"%y|", {}, "%|"},
    {"%5.2q|", {}, "%5.2|"},
    {"%C|%S|%b|%q|%I|", {}, "%|%|%|%|%|"},
    {"%-05d", {42}, "42   "},
    {"%5-d", {5}, "5    "},
    {"%5.3 2d", {5}, spaces(49) + "005"},
    {"%3.2.1d", {5}, "  5"},
    {"%*d", {-5, 42}, "42   "},
    {"%*d", {5, 42}, "   42"},
    {"%.*d", {-1, 42}, "42"},
    {"%.*d", {4, 42}, "0042"},
    {"%.2*d", {4, 5}, "0005"},
    {"%*3d", {2, 5}, spaces(22) + "5"},
    {"%hhd", {384}, "-128"},
    {"%hd", {98304}, "-32768"},
    {"%ld", {4294967297LL}, "1"},
    {"%lld", {4294967297LL}, "4294967297"},
    {"%jd", {4294967297LL}, "4294967297"},
    {"%zd", {4294967297LL}, "4294967297"},
    {"%td", {4294967297LL}, "4294967297"},
    {"%Ld", {4294967297LL}, "4294967297"},
    {"%lllx", {-1LL}, "ffffffff"},
    {"%llllx", {-1LL}, "ffffffffffffffff"},
    {"%hhhx", {-1}, "ffff"},
    {"%hhhhx", {-1}, "ff"},
    {"%Lhx", {-1}, "ffff"},
    {"%jhx", {-1}, "ffff"},
    {"%lwx", {-1LL}, "ffffffff"},
    {"%wx", {-1LL}, "ffffffff"},
    {"%wlx", {-1LL}, "ffffffffffffffff"},
    {"%.600d", {1}, std::string(599, '0') + "1"},
};

TYPED_TEST(FormatTest, DirectiveGrammar) { expectCases<TypeParam>(GRAMMAR_CASES); }

TYPED_TEST(FormatTest, ResultGrowsPastItsFirstUnits) {
  // 300 units do not fit the 256 that runEngine starts with, so the engine must enlarge the
  // result.
  const std::string literal(300, 'q');
  const auto result = runEngine<TypeParam>(literal.c_str(), {});
  EXPECT_EQ(toUtf8<TypeParam>(result), literal);
}

// ---- Integers, pointers, characters, strings ----

const std::vector<FormatCase> INTEGER_CASES = {
    {"%d|%d|%i", {42, -42, 7}, "42|-42|7"},
    {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
    {"%05d|%+05d|% 05d", {-42, 42, 42}, "-0042|+0042| 0042"},
    {"%08.5d|%05.3d", {-42, 7}, "-0000042|00007"},
    {"%+d|% d|%+ d|% +d", {42, 42, 42, 42}, "+42| 42|+42|+42"},
    {"%+d|% d", {0, 0}, "0| 0"},
    {"%.3d|%.0d|%5.3d|%.5d", {7, 0, -7, -42}, "007|0| -007|-00042"},
    {"[%*d]", {0, 0}, "[]"},
    {"[%#*x]", {0, 0}, "[]"},
    {"[%0*u]", {0, 0}, "[]"},
    {"[%0*u]", {0, 7}, "[7]"},
    {"[%0*u]", {3, 7}, "[007]"},
    {"[%*.0x]", {0, 0}, "[0]"},
    {"%u|%llu|%hu|%hhu", {-1, -1LL, -1, -1}, "4294967295|18446744073709551615|65535|255"},
    {"%d", {INT_MIN}, "-2147483648"},
    {"%lld", {LLONG_MIN}, "-9223372036854775808"},
    {"%llx|%llo|%llX", {ULLONG_MAX, ULLONG_MAX, ULLONG_MAX},
     "ffffffffffffffff|1777777777777777777777|FFFFFFFFFFFFFFFF"},
    {"%#llo", {ULLONG_MAX}, "01777777777777777777777"},
    {"%x|%X|%#x|%#X", {255, 255, 255, 255}, "ff|FF|0xff|0XFF"},
    {"%#x|%#o|%#o", {0, 8, 0}, "0x0|010|00"},
    {"%#.4x|%#.3o", {255, 8}, "0x00ff|0010"},
    {"%#06x|%#6x|%-#6x|", {255, 255, 255}, "0x00ff|  0xff|0xff  |"},
    {"%+u|% u|%+x|% x", {5, 5, 5, 5}, "5|5|5|5"},
    {"%#u|%#d", {8, 8}, "8|8"},
    {"%p|%#p|%.2p", {0xabcLL, 0xabcLL, 0xabcLL}, "00000ABC|0X00000ABC|00000ABC"},
    {"%12p|%012p|%#012p", {0xabcLL, 0xabcLL, 0xabcLL},
     "    00000ABC|000000000ABC|0X0000000ABC"},
    {"%p|%p", {static_cast<const void*>(nullptr), 0x7fff12345678LL}, "00000000|7FFF12345678"},
    {"%c|%3c|%-3c|%03c|%.0c", {65, 65, 65, 65, 65}, "A|  A|A  |00A|A"},
    {"[%c]|[%3c]|[%-3c]", {0, 0, 0}, "[]|[  ]|[  ]"},
    {"%s|%5s|%-5s|%.2s|[%.0s]", {"abc", "abc", "abc", "abc", "abc"}, "abc|  abc|abc  |ab|[]"},
    {"%-5.1s|%5.1s|%05s", {"abc", "abc", "ab"}, "a    |    a|000ab"},
    {"[%s]|[%4s]|[%-4s]",
     {static_cast<const char*>(nullptr), static_cast<const char*>(nullptr),
      static_cast<const char*>(nullptr)},
     "[]|[    ]|[    ]"},
    {"%ls|%ws|%lls|%hs", {L"abc", L"def", "ghi", "jkl"}, "abc|def|ghi|jkl"},
    {"%.2ls|%-4ls|", {L"abc", L"ab"}, "ab|ab  |"},
    // GUID, date-time and time-span texts of the system services.
    {"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
     {0x1234abcd, 0xbeef, 0x0a0b, 0xc0, 1, 2, 3, 4, 5, 6, 0xff},
     "1234abcd-beef-0a0b-c001-0203040506ff"},
    {"%04u/%02u/%02u %02u:%02u:%02u%c%0*u", {2024, 1, 2, 3, 4, 5, 0, 0, 0}, "2024/01/02 03:04:05"},
    {"%04u/%02u/%02u %02u:%02u:%02u%c%0*u", {2024, 1, 2, 3, 4, 5, '.', 3, 7},
     "2024/01/02 03:04:05.007"},
    {"%s%0*u:%02u:%02u%c%0*u", {"-", 3, 5, 4, 3, '.', 3, 25}, "-005:04:03.025"},
    {"%s%0*u:%02u:%02u%c%0*u", {"", 1, 5, 4, 3, 0, 0, 0}, "5:04:03"},
};

TYPED_TEST(FormatTest, IntegerCharacterAndStringConversions) {
  // Some rows differ from C on purpose of the expected text: '0' still pads when a precision is
  // given ("%08.5d" of -42 is "-0000042"), and "%#o" of 0 is "00". A zero value with a '*' width
  // of 0 prints nothing unless a precision is given, and '%c' of 0 prints nothing but still counts
  // as one unit for padding. The date-time rows rely on both: with {0, 0, 0} the tail "%c%0*u"
  // vanishes, with {'.', 3, 7} it becomes ".007".
  expectCases<TypeParam>(INTEGER_CASES);
}

TYPED_TEST(FormatTest, CharacterKeepsTheEnginesUnitWidth) {
  const auto result = runEngine<TypeParam>("%c", {0x141});
  ASSERT_EQ(result.size(), 1u);
  // A one-byte engine keeps the low byte, 0x41 or 'A'; wider units hold 0x141 whole.
  const unsigned long long expected = sizeof(TypeParam) == 1 ? 'A' : 0x141;
  EXPECT_EQ(static_cast<unsigned long long>(result[0]), expected);
}

TYPED_TEST(FormatTest, StringUnitsOutsideAsciiGiveOneUnitEach) {
  using Unit = TypeParam;
  const char bytes[] = "a\xC3\xA9z";
  const wchar_t wide[] = {L'a', 0xE9, 0x1F600, L'z', 0};
  // Precision counts source units, not characters: three bytes are 'a' and both halves of the
  // two-byte sequence, and with the '|' that makes 4 units.
  const auto narrow = runEngine<Unit>("%3.3s|", {bytes});
  const auto big = runEngine<Unit>("%ls|", {wide});
  ASSERT_EQ(narrow.size(), 4u);
  ASSERT_EQ(big.size(), 5u);
  if constexpr (sizeof(Unit) == 1) {
    EXPECT_EQ(std::string(narrow.data(), narrow.size()), "a\xC3\xA9|");
    // With one-byte units, a wide unit outside ASCII becomes a single '?' and is not encoded as
    // UTF-8.
    EXPECT_EQ(std::string(big.data(), big.size()), "a??z|");
  } else {
    EXPECT_EQ(static_cast<unsigned long long>(narrow[1]), 0xC3u);
    EXPECT_EQ(static_cast<unsigned long long>(narrow[2]), 0xA9u);
    EXPECT_EQ(static_cast<unsigned long long>(big[1]), 0xE9u);
    // A 16-bit engine writes one U+FFFD here, not a surrogate pair, which is why the size stays 5
    // for the three unit types.
    EXPECT_EQ(static_cast<unsigned long long>(big[2]), sizeof(Unit) == 4 ? 0x1F600u : 0xFFFDu);
  }
}

// ---- Floating point ----

const double SMALLEST_SUBNORMAL = std::numeric_limits<double>::denorm_min();
const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

const std::vector<FormatCase> FLOAT_CASES = {
    {"%f|%F", {1.5, 1.5}, "1.500000|1.500000"},
    {"%e|%.6e|%E|%e", {1.5, 1.5, 1.5, 0.0}, "1.50000e+000|1.500000e+000|1.50000E+000|0.000000e+000"},
    {"%e|%.3e|%.3f", {100.0, 9.9996, 9.9996}, "1.00000e+002|1.000e+001|10.000"},
    {"%e|%e", {SMALLEST_SUBNORMAL, DBL_MAX}, "4.94066e-324|1.79769e+308"},
    {"%.2f", {2.675}, "2.68"},
    {"%.15f|%.16f|%.20f", {1.0, 1.0, 0.1},
     "1.000000000000000|1.0000000000000002|0.10000000000000004440"},
    {"%.0f|%.0f|%.0f|%#.0f", {2.5, 0.5, -0.4, 2.5}, "3|1|-0|3."},
    {"%f|%+f|% f|%+ f", {-0.0, 0.0, 0.0, 2.0}, "0.000000|0.000000| 0.000000|+2.000000"},
    {"%f", {1e20}, "100000000000000000000.000000"},
    {"%f", {1.2345678901234568e29}, "123456789012345670000000000000.000000"},
    {"%g|%g|%g|%g", {0.0, 100000.0, 1000000.0, 999999.4}, "0|100000|1e+006|9.99999e+005"},
    {"%g|%g|%g|%g", {0.0001, 0.00009999, 123.456789, 123456789.0},
     "0.0001|9.999e-005|123.457|1.23457e+008"},
    {"%G", {1e10}, "1E+010"},
    {"%.2g|%.3g|%.1g|%.0g|%+.0g", {99.7, 1234.5, 9.96, 0.05, 10.0}, "100|1.23e+003|10|0.1|+10"},
    {"%#g|%#g", {1.5, 1.0}, "1.5|1."},
    {"%010.2f|%010.2e|%05.0f|%010.2f", {-1.5, 1.5, -1.5, 0.5},
     "-000001.50|01.50e+000|-0002|0000000.50"},
    {"%10.2e|%-10.2f|", {1.5, 1.5}, " 1.50e+000|1.50      |"},
    {"%f|%e|%g|%a|%E|%G|%A|%F", {QNAN, QNAN, QNAN, QNAN, QNAN, QNAN, QNAN, QNAN},
     "NaN|NaN|NaN|NaN|NaN|NaN|NaN|NaN"},
    {"%-8e|", {QNAN}, "NaN     |"},
    {"%+f|%E|%010f|%-6g|", {-INF, INF, INF, -INF}, "inf|inf|0000000inf|inf   |"},
    {"%a|%a|%a|%A", {1.5, -2.5, 1024.0, 255.0},
     "0x1.800000p+0|-0x1.400000p+1|0x1.000000p+10|0X1.FE0000P+7"},
    {"%.2a|%.0a|%.13a|%.15a", {1.999, 1.5, 1.0000000000000002, 0.1},
     "0x1.ffp+0|0x1.p+0|0x1.0000000000001p+0|0x1.999999999999a00p-4"},
    {"%020a", {-1.5}, "-0x0000001.800000p+0"},
    {"%La|%Lf|%lf", {1.5L, 1.5, 1.5}, "0x1.800000p+0|1.500000|1.500000"},
    // Just above a power of ten, where log10 alone would lose the first digit.
    {"%.2f|%.2f", {1e15 + 0.125, 1e16 + 2.0}, "1000000000000000.12|10000000000000002.00"},
    // The last nudge carries the largest double below ten onto ten.
    {"%.15f|%.15e", {9.9999999999999982, 9.9999999999999958e-13},
     "10.000000000000000|1.000000000000000e-012"},
    // Zero and subnormals in the hexadecimal style.
    {"%a|%a|%A", {0.0, -0.0, SMALLEST_SUBNORMAL}, "0x0.000000p+0|0x0.000000p+0|0X0.000000P-1022"},
    {"%.13a", {SMALLEST_SUBNORMAL}, "0x0.0000000000001p-1022"},
    {"%.13a", {DBL_MIN / 2}, "0x0.8000000000000p-1022"},
};

TYPED_TEST(FormatTest, FloatingPointConversions) { expectCases<TypeParam>(FLOAT_CASES); }

// ---- The bound on widths and precisions ----

TYPED_TEST(FormatTest, WidthsAndPrecisionsAreCapped) {
  using Unit = TypeParam;
  const auto bound = static_cast<std::size_t>(Lang::Private::MAX_FIELD_UNITS);
  // Digits beyond the bound, a '*' of INT_MIN and a huge '*' precision.
  EXPECT_EQ(runEngine<Unit>("%99999999999999999999999d", {1}).size(), bound);
  // INT_MIN as a '*' width asks for left alignment, but its magnitude, 2^31, does not fit an int;
  // the field must still end up exactly at the bound.
  EXPECT_EQ(runEngine<Unit>("%*d", {INT_MIN, 1}).size(), bound);
  EXPECT_EQ(runEngine<Unit>("%.*d", {INT_MAX, 1}).size(), bound);
  // For strings, precision is an upper limit, so a huge one leaves the three units of "abc" and
  // adds no padding.
  EXPECT_EQ(runEngine<Unit>("%.99999999999999999999s", {"abc"}).size(), 3u);
  EXPECT_EQ(runEngine<Unit>("%*c", {INT_MAX, 65}).size(), bound);

  // A precision whose power of ten overflows prints digits, never NaN text.
  const auto fixed = toUtf8<Unit>(runEngine<Unit>("%.400f", {1.5}));
  // 400 decimals: the 5 and 399 zeros. 10^400 lies beyond the range of double, so scaling by it
  // directly would give infinity. The expected text also needs a bound of at least 400.
  EXPECT_EQ(fixed, "1.5" + std::string(399, '0'));
  const auto huge = toUtf8<Unit>(runEngine<Unit>("%.*f", {INT_MAX, DBL_MAX}));
  // DBL_MAX has 309 digits before the point; then come the point itself and as many decimals as
  // the bound permits.
  EXPECT_EQ(huge.size(), 309 + 1 + bound);
  EXPECT_EQ(huge.find_first_not_of("0123456789."), std::string::npos);
  const auto exponent = toUtf8<Unit>(runEngine<Unit>("%.*e", {5000, 1.0 / 3.0}));
  // Just the head and the tail are compared, so the digits far beyond double precision and their
  // exact number are left open.
  EXPECT_EQ(exponent.substr(0, 8), "3.333333");
  EXPECT_EQ(exponent.substr(exponent.size() - 5), "e-001");
  // The 7 units around the 2000 digits are "0x1." and "p+0".
  EXPECT_EQ(toUtf8<Unit>(runEngine<Unit>("%.*a", {2000, 1.0})).size(), 2000 + 7u);
}

// ---- The real entry points with the platform's argument list ----

TEST(FormatEntryTest, TakesPlatformArguments) {
  // 2^32 + 1 tells the sizes apart: '%ld' reads 32 bits and prints 1, '%lld' prints the whole
  // number.
  const long long wide = 4294967297LL;
  EXPECT_EQ(Lang::format("%ld|%lld|%llu", wide, wide, ULLONG_MAX),
            "1|4294967297|18446744073709551615");
  EXPECT_EQ(Lang::format("%La|%a|%.3f|%ls|%s|%c", 1.5L, 2.0, 0.125, L"w", "n", 'c'),
            "0x1.800000p+0|0x1.000000p+1|0.125|w|n|c");
  // The negative '*' width means left alignment in 6 units, and precision 3 makes the 5 "005",
  // followed by three spaces.
  EXPECT_EQ(Lang::format("%*.*d|%p", -6, 3, 5, reinterpret_cast<void*>(0xabc)), "005   |00000ABC");

  // Spelled out unit by unit with its own terminating 0, because a u"" literal has type char16_t,
  // not unsigned short. The type of the format pointer selects the engine, and the narrow "ab" is
  // widened into it.
  const unsigned short format16[] = {'%', 's', '-', '%', 'x', 0};
  const auto utf16 = Lang::format(format16, "ab", 255u);
  EXPECT_EQ(BasicString<Utf8>(utf16), "ab-ff");
  const auto utf32 = Lang::format(L"%ls=%lld", L"k", LLONG_MIN);
  EXPECT_EQ(BasicString<Utf8>(utf32), "k=-9223372036854775808");
  // A null format yields an empty string and no exception.
  EXPECT_EQ(Lang::format(static_cast<const char*>(nullptr)).size(), 0u);
}

TEST(FormatEntryTest, CountStoresUnitsWrittenSoFar) {
  // Starts at -1, a value no count can have, so that a store that never happens is noticed.
  int count = -1;
  EXPECT_EQ(Lang::format("ab%n", &count), "ab");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Lang::format("%nX", &count), "X");
  // A leading '%n' stores 0, replacing the 2 from the call before.
  EXPECT_EQ(count, 0);
  // Counts are in units of the engine: "é" is two UTF-8 bytes.
  EXPECT_EQ(Lang::format("\xC3\xA9%n", &count), "\xC3\xA9");
  EXPECT_EQ(count, 2);
  const unsigned short format16[] = {0xE9, 'x', '%', 'n', 0};
  Lang::format(format16, &count);
  EXPECT_EQ(count, 2);
  Lang::format(L"%5d%n", 1, &count);
  // Padding counts as written: the 1 in a width of 5 takes five units.
  EXPECT_EQ(count, 5);
}

TEST(FormatEntryTest, CountThroughBadPointerThrows) {
  try {
    Lang::format("ab%n", static_cast<int*>(nullptr));
    // Reached when format() returns normally; without it a missing exception would pass unnoticed.
    FAIL() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid pointer for %n");
    EXPECT_STREQ(e.where(), "Unknown Location");
  }
  EXPECT_THROW(Lang::format(L"%n", static_cast<int*>(nullptr)), Lang::Exception);
}

// ---- Bulk copies against the C library ----

// Random formats of literal runs (bytes above 0x7F included), '%%', '%s',
// '%ls' and '%d' with widths, precisions and '-', placed at every alignment
// and long enough to outgrow the engine's first buffer. Each byte the C
// library writes is one unit of the engine's output.
TYPED_TEST(FormatTest, LiteralRunsAndStringsMatchTheCLibrary) {
  using Unit = TypeParam;
  // The fixed seed gives the same draws on each run of a build, so a failing round can be
  // repeated.
  std::mt19937 random(15);
  auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  auto text = [&](unsigned length, bool ascii) {
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
      // ASCII text spans 0x20 to 0x7E, other text 1 to 0xFF. Zero is left out because it would end
      // the C strings built from this text.
      char c = static_cast<char>(ascii ? 0x20 + below(0x5F) : 1 + below(0xFF));
      // A '%' in literal text would open a directive and throw the arguments out of step.
      out.push_back(c == '%' ? 'p' : c);
    }
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    std::string format;
    std::string expected;
    std::vector<Arg> args;
    std::vector<std::string> narrowArgs;
    std::vector<std::wstring> wideArgs;
    // args keeps c_str() pointers into these strings. If a vector grew, it would move its strings,
    // and short ones stored inside the string object would leave dangling pointers. A round has at
    // most 12 pieces, so 16 is enough; raise both together.
    narrowArgs.reserve(16);
    wideArgs.reserve(16);
    const unsigned pieces = 1 + below(12);
    for (unsigned i = 0; i < pieces; ++i) {
      char directive[48];
      // Must hold the longest piece, since snprintf would silently cut the expected text: strings
      // have at most 299 bytes and widths stay below 40.
      char piece[1200];
      switch (below(5)) {
        case 0: {
          const std::string literal = text(below(90), below(2) == 0);
          format += literal;
          expected += literal;
          break;
        }
        case 1:
          format += "%%";
          expected += "%";
          break;
        case 2:
        case 3: {
          const bool wide = below(2) == 0;
          std::snprintf(directive, sizeof directive, "%%%s%u%s%s", below(2) ? "-" : "", below(40),
                        below(2) ? "." : "", wide ? "ls" : "s");
          // If a '.' was drawn, the precision digits are inserted right behind it: "%-12.ls"
          // becomes "%-12.250ls". Without a '.', the directive has no precision.
          if (std::strchr(directive, '.') != nullptr) {
            const std::string d(directive);
            const std::size_t at = d.find('.');
            std::snprintf(directive, sizeof directive, "%s%u%s", d.substr(0, at + 1).c_str(),
                          below(300), d.substr(at + 1).c_str());
          }
          // Non-ASCII units reach a narrower engine changed, so '%ls' stays ASCII.
          narrowArgs.push_back(text(below(300), wide || below(2) == 0));
          const std::string& arg = narrowArgs.back();
          std::string cDirective(directive);
          if (wide) {
            wideArgs.emplace_back(arg.begin(), arg.end());
            args.emplace_back(wideArgs.back().c_str());
            // Formatting the narrow copy keeps the expected text independent of the C locale,
            // which governs how '%ls' converts wide characters.
            cDirective.erase(cDirective.size() - 2, 1);  // the same field from the narrow copy
          } else {
            args.emplace_back(arg.c_str());
          }
          std::snprintf(piece, sizeof piece, cDirective.c_str(), arg.c_str());
          format += directive;
          expected += piece;
          break;
        }
        default: {
          // The remainder is at most 1999999999, which fits an int, so values run from -1000000000
          // to 999999999.
          const int value = static_cast<int>(random() % 2000000000u) - 1000000000;
          // The width is at least 1, because a leading 0 would be read as the zero flag.
          std::snprintf(directive, sizeof directive, "%%%s%ud", below(2) ? "-" : "", 1 + below(30));
          std::snprintf(piece, sizeof piece, directive, value);
          args.emplace_back(value);
          format += directive;
          expected += piece;
          break;
        }
      }
    }
    SCOPED_TRACE("format '" + format + "'");
    using Enc = typename Lang::Platform::EncodingOf<Unit>::type;
    const std::basic_string<Unit> units = widen<Unit>(format.c_str());
    const std::basic_string<Unit> expectedUnits = widen<Unit>(expected.c_str());
    // Moves the start of the format through each unit position of a 16-byte span: 16 offsets for
    // one-byte units, 8 for 16-bit and 4 for 32-bit ones.
    for (std::size_t offset = 0; offset < 16 / sizeof(Unit); ++offset) {
      std::basic_string<Unit> placed(offset, Unit('x'));
      placed += units;
      // Starts with three nonzero units, so leftovers would spoil the comparison and most outputs
      // force the string to grow.
      StringOf<Unit> result(3, Unit('r'));
      // Built anew for each offset, since a run uses up the list.
      ScriptedArgs scripted(args);
      Lang::Private::formatv<Enc, Unit, ScriptedArgs>(result, placed.c_str() + offset, scripted);
      ASSERT_TRUE(scripted.allTaken());
      ASSERT_TRUE(result == expectedUnits) << "offset " << offset;
    }
  }
}

// Wide string arguments in the UTF-16 engine, in blocks and one by one:
// every unit that does not fit 16 bits becomes U+FFFD wherever it lies.
TEST(FormatUtf16Test, WideStringUnitsOutsideTheBasicPlaneAnywhere) {
  // Values on both sides of the limits: 0x7FFF and 0x8000 for signed 16-bit, 0xFFFF and 0x10000
  // for unsigned. -5 is a negative wchar_t.
  const wchar_t SAMPLES[] = {L'a', 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x1F600, -5, 0xD800, 0x10FFFF};
  std::mt19937 random(16);
  for (int round = 0; round < 2000; ++round) {
    std::wstring arg;
    const unsigned length = random() % 40;
    for (unsigned i = 0; i < length; ++i) {
      // About one unit in three is a sample, so these land at varying positions among plain
      // letters. The 9 must match the number of samples.
      arg.push_back(random() % 3 == 0 ? SAMPLES[random() % 9] : static_cast<wchar_t>('A' + random() % 26));
    }
    std::basic_string<unsigned short> expected;
    for (wchar_t c : arg) {
      // The c > 0 test is needed because a negative wchar_t is also below 0xFFFF. The lone
      // surrogate 0xD800 fits 16 bits and is expected unchanged.
      expected.push_back(c > 0 && c <= 0xFFFF ? static_cast<unsigned short>(c) : 0xFFFD);
    }
    const auto result = runEngine<unsigned short>("%ls", {arg.c_str()});
    ASSERT_TRUE(result == expected) << "round " << round;
  }
}

}  // namespace
