/*
 * Checks the text that Atom gives through print, printDebug, format, toString and the 16-bit
 * standard stream operator. Helper templates send one atom through a stream or field of a chosen
 * encoding and convert the result to UTF-8, so one expected string can serve all three encodings.
 * Tables of cases cover the kinds and flags, while the binary test compares against a second,
 * simpler implementation of the digits. The last tests run very wide fields on a thread with a
 * small stack and compare number texts with what a stream writes for random values.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <cstring>
#include <random>
#include <limits>
#include <sstream>
#include <string>

#include "lang/atom/atom.h"
#include "lang/atom/atom_test_support.h"
#include "lang/bit/buffer.h"
#include "lang/string_stream.h"
#include "text/field_format.h"

namespace {

using Lang::Atom;
using AtomTest::char16;
using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

// Prints through a new stream of encoding E, so no width, flag or text carries over between cases.
template <class E>
BasicString<Utf8> printed(const Atom& a, bool debug, std::ios_base::fmtflags flags = {}) {
  Lang::BasicOstringStream<E> stream;
  // A base flag replaces the decimal one, as std::hex does.
  stream.setf(flags & std::ios_base::basefield, std::ios_base::basefield);
  stream.setf(flags & ~std::ios_base::basefield);
  if (debug) {
    a.printDebug(stream);
  } else {
    a.print(stream);
  }
  return BasicString<Utf8>(stream.str());
}

// One atom with the stream flags to set and the text expected from it. The string pointers are not
// owned, so whatever they point to must outlive the table.
struct PrintCase {
  const char* label;
  Atom value;
  bool debug;
  std::ios_base::fmtflags flags;
  const char* utf8;
  // Needed where the encodings differ, as for characters, which the wider streams print as
  // numbers.
  const char* wide;  // UTF-16 and UTF-32 streams (nullptr: as utf8)
};

TEST(AtomTextTest, PrintInThreeEncodings) {
  const unsigned short ab[] = {'a', 'b', 0};
  // Named strings, because the table keeps only their c_str() pointers. The prefix comes from
  // typeid since its spelling depends on the compiler.
  const std::string intPrefix = std::string(typeid(int).name()) + ": 7";
  const std::string boolPrefix = std::string(typeid(bool).name()) + ": true";
  // Some expected texts are easy to misread. Int8 -1 in hex gives "ffff" because it is widened to
  // a short, whereas Uint8 255 gives "ff". 1e-5 has a three-digit exponent in all encodings. The
  // row labelled -inf expects "inf", without a sign.
  const PrintCase cases[] = {
      {"Empty", Atom(), false, {}, "(empty)", nullptr},
      {"Empty debug", Atom(), true, {}, "Empty: (empty)", nullptr},
      {"Int8 -5 debug", Atom(static_cast<signed char>(-5)), true, {}, "Int8: -5", nullptr},
      {"Int32 7 debug", Atom(7), true, {}, intPrefix.c_str(), nullptr},
      {"String16 ab debug", Atom(static_cast<const unsigned short*>(ab)), true, {},
       "Lang::StringUtf16: ab", nullptr},
      {"Bool true debug boolalpha", Atom(true), true, std::ios_base::boolalpha,
       boolPrefix.c_str(), nullptr},
      {"Int8 -1 hex", Atom(static_cast<signed char>(-1)), false, std::ios_base::hex, "ffff",
       nullptr},
      {"Uint8 255 hex", Atom(static_cast<unsigned char>(255)), false, std::ios_base::hex, "ff",
       nullptr},
      {"Char8 A", Atom('A'), false, {}, "A", "65"},
      {"Char32 A", Atom(L'A'), false, {}, "A", "65"},
      {"Char16 66", char16(66), false, {}, "B", "66"},
      {"Float64 1e-5", Atom(1e-5), false, {}, "1e-005", nullptr},
      {"Float32 -inf", Atom(Lang::NULL_FLOAT32), false, {}, "inf", nullptr},
      {"String8 e-acute", Atom("\xC3\xA9"), false, {}, "\xC3\xA9", nullptr},
      {"null String32", Atom(static_cast<const wchar_t*>(nullptr)), false, {}, "", nullptr},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.label);
    const char* wide = c.wide == nullptr ? c.utf8 : c.wide;
    EXPECT_EQ(printed<Utf8>(c.value, c.debug, c.flags), c.utf8);
    EXPECT_EQ(printed<Utf16>(c.value, c.debug, c.flags), wide);
    EXPECT_EQ(printed<Utf32>(c.value, c.debug, c.flags), wide);
  }
}

// Covers both bases, the debug prefix and an empty buffer. The twelve bits of 0x0CAB are held as
// the bytes AB and 0C, the second one only half used.
TEST(AtomTextTest, PrintBitBuffer) {
  Lang::Bit::Buffer buffer;
  buffer.pack(static_cast<unsigned short>(0x0CAB), Lang::Bit::Buffer::END, 12, 0,
              Lang::Bit::Buffer::MAX_LENGTH);
  const Atom bits(buffer);
  // Each byte is shown with its lowest bit first: 0xAB is 10101011 and reads 11010101, and the
  // four remaining bits, 1100, read 0011.
  EXPECT_EQ(printed<Utf8>(bits, false), "11010101 0011");
  EXPECT_EQ(printed<Utf16>(bits, false, std::ios_base::hex), "AB 0C");
  // The length goes through the same hex stream as the bits, so 12 appears as c.
  EXPECT_EQ(printed<Utf32>(bits, true, std::ios_base::hex), "blob<c>: AB 0C");
  EXPECT_EQ(printed<Utf8>(Atom(Lang::Bit::Buffer()), true), "blob<0>: ");
}

// Formats through a default field after setup has changed it; a null setup leaves the defaults.
// The stream is attached first because a field without one writes nothing.
template <class E>
BasicString<Utf8> formatted(const Atom& a, void (*setup)(Text::BasicFieldFormat<E>&)) {
  Lang::BasicOstringStream<E> stream;
  Text::BasicFieldFormat<E> field;
  field.m_stream = &stream;
  if (setup != nullptr) setup(field);
  a.format(field);
  return BasicString<Utf8>(stream.str());
}

// The three setups should make the same settings, one for each field type, since all of them are
// compared with the one expected text.
struct FormatCase {
  const char* label;
  Atom value;
  void (*setup8)(Text::FieldFormat8&);
  void (*setup16)(Text::FieldFormat16&);
  void (*setup32)(Text::FieldFormat32&);
  const char* expected;
};

// Turns one body into three lambdas that fill setup8, setup16 and setup32 in a row. They capture
// nothing, which lets them convert to plain function pointers. Statements in the body are
// separated by semicolons, because a bare comma would start a second macro argument. The (void)f
// keeps an empty body from leaving the parameter unused.
#define FIELD_SETUP(BODY)                                   \
  [](Text::FieldFormat8& f) { (void)f; BODY; }, [](Text::FieldFormat16& f) { (void)f; BODY; }, \
      [](Text::FieldFormat32& f) { (void)f; BODY; }

TEST(AtomTextTest, FormatInThreeEncodings) {
  // Padding can be checked by hand: "(empty)" has 7 characters, so width 9 puts 2 spaces before
  // it, and "ab" centred in 5 has 3 to share, 1 on the left and 2 on the right. 0xD800 is expected
  // as the number 55296 while 0xDC00 is invalid, as only low surrogates are refused.
  const FormatCase cases[] = {
      {"Empty padded", Atom(), FIELD_SETUP(f.m_width = 9), "  (empty)"},
      {"Char8 0x80", Atom('\x80'), FIELD_SETUP(), "(invalid)"},
      {"Char16 0xDC00", char16(0xDC00), FIELD_SETUP(), "(invalid)"},
      {"Char16 0xD800", char16(0xD800), FIELD_SETUP(), "55296"},
      {"Char16 hex", char16(0x41), FIELD_SETUP(f.m_flags = std::ios_base::hex), "41"},
      {"Char32 euro", Atom(static_cast<wchar_t>(0x20AC)), FIELD_SETUP(), "\xE2\x82\xAC"},
      {"Float64 1.5", Atom(1.5), FIELD_SETUP(f.m_precision = -1), "1.5"},
      {"Float64 fixed 2", Atom(1.5), FIELD_SETUP(f.m_flags = std::ios_base::fixed; f.m_precision = 2),
       "1.50"},
      {"Float64 showpos fixed", Atom(1.5),
       FIELD_SETUP(f.m_flags = std::ios_base::fixed | std::ios_base::showpos; f.m_precision = -1),
       "+1.500000"},
      {"Float64 scientific upper", Atom(1.5),
       FIELD_SETUP(f.m_flags = std::ios_base::scientific | std::ios_base::uppercase), "1.500000E+000"},
      {"Float64 -inf", Atom(-std::numeric_limits<double>::infinity()), FIELD_SETUP(), "inf"},
      {"Float32 null", Atom(Lang::NULL_FLOAT32), FIELD_SETUP(), "inf"},
      {"Float64 NaN", Atom(std::nan("")), FIELD_SETUP(), "NaN"},
      {"Bool false boolalpha", Atom(false), FIELD_SETUP(f.m_flags = std::ios_base::boolalpha),
       "false"},
      {"Bool false hex", Atom(false), FIELD_SETUP(f.m_flags = std::ios_base::hex), "0"},
      {"Int8 -1 decimal", Atom(static_cast<signed char>(-1)), FIELD_SETUP(), "-1"},
      {"Int32 255 hex", Atom(255), FIELD_SETUP(f.m_flags = std::ios_base::hex), "ff"},
      {"Uint8 5 binary", Atom(static_cast<unsigned char>(5)), FIELD_SETUP(f.m_binary = true), "101"},
      {"String8 centred", Atom("ab"), FIELD_SETUP(f.m_width = 5; f.m_center = true), " ab  "},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(formatted<Utf8>(c.value, c.setup8), c.expected);
    EXPECT_EQ(formatted<Utf16>(c.value, c.setup16), c.expected);
    EXPECT_EQ(formatted<Utf32>(c.value, c.setup32), c.expected);
  }
  // A Char8 lead byte is written as the byte itself.
  EXPECT_EQ(formatted<Utf8>(Atom('\xC3'), nullptr), "\xC3");
}

// An empty atom gives an empty string here, not the "(empty)" that print writes, because toString
// is the cast to String8. A null text pointer gives an empty string too.
TEST(AtomTextTest, ToString) {
  EXPECT_EQ(Atom().toString(), "");
  const unsigned short eAcute[] = {0xE9, 0};
  EXPECT_EQ(Atom(static_cast<const unsigned short*>(eAcute)).toString(), "\xC3\xA9");
  EXPECT_EQ(Atom(static_cast<const char*>(nullptr)).toString(), "");
  EXPECT_EQ(Atom(true).toString(), "true");
  EXPECT_EQ(Atom(-12).toString(), "-12");
}

// Uses the standard library's own stream, so the insertion goes through the operator for
// std::basic_ostream and not through Atom::print directly.
TEST(AtomTextTest, StandardSixteenBitStream) {
  std::basic_stringstream<unsigned short> stream;
  stream << Atom(42);
  const std::basic_string<unsigned short> text = stream.str();
  // An ASSERT, so that the two index reads below happen only when both units exist.
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0], '4');
  EXPECT_EQ(text[1], '2');
}

// The text of the value formatted through a copy of the given field.
template <class E>
BasicString<Utf8> formattedWith(const Atom& a, const Text::BasicFieldFormat<E>& settings) {
  Lang::BasicOstringStream<E> stream;
  Text::BasicFieldFormat<E> field = settings;
  field.m_stream = &stream;
  a.format(field);
  return BasicString<Utf8>(stream.str());
}

// What the binary flag gives for `value` with the field's other settings:
// base 16 (the hex flag wins) over whole bytes, else base 2 over the bit
// count; bits beyond the value's width are zeros.
template <class T>
std::string expectedBinary(T value, const Text::FieldFormat8& field) {
  constexpr unsigned WIDTH = std::is_same_v<T, bool> ? 8 : 8 * sizeof(T);
  unsigned long long pattern = static_cast<unsigned long long>(value);
  // The conversion to unsigned long long extends the sign, so -1 as a signed char is cut back to
  // 0xFF. A 64-bit kind skips the mask, since shifting by 64 is undefined.
  if constexpr (WIDTH < 64) pattern &= (1ULL << WIDTH) - 1;
  const unsigned long long bits = field.calcBits(value);
  std::string text;
  if ((field.m_flags & std::ios_base::hex) != 0) {
    // Hex shows whole bytes, so the count is rounded up: 9 bits give (9 - 1) / 8 + 1 = 2 bytes,
    // hence four digits. The clamp gives at least one byte and at most eight.
    const unsigned long long shown = std::clamp<unsigned long long>(bits, 1, 64);
    for (unsigned long long byte = (shown - 1) / 8 + 1; byte-- > 0;) {
      const unsigned v = byte < 8 ? (pattern >> (8 * byte)) & 0xFF : 0;
      text += "0123456789abcdef"[v >> 4];
      text += "0123456789abcdef"[v & 0xF];
    }
  } else {
    for (unsigned long long i = std::max<unsigned long long>(bits, 1); i-- > 0;) {
      // The test i < 64 comes first, because a count of 66 would otherwise shift a 64-bit number
      // too far.
      text += i < 64 && ((pattern >> i) & 1) != 0 ? '1' : '0';
    }
  }
  if (!field.m_allDigits) {
    // Removes leading zeros but keeps the last digit. For "000" find_first_not_of returns npos,
    // min picks 2, and "0" is left.
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  }
  return text;
}

// Runs one value through 4 bases, 6 precisions and both digit modes, which is 48 settings, each in
// three encodings.
template <class T>
void checkBinaryOfKind(T value) {
  constexpr int WIDTH = std::is_same_v<T, bool> ? 8 : 8 * static_cast<int>(sizeof(T));
  const Atom atom(value);
  const std::uint32_t bases[] = {0, std::ios_base::dec, std::ios_base::hex, std::ios_base::oct};
  // The last two lie at the width of the kind, -7 and -8 for a byte, so that negative precisions
  // are tried up to the whole value.
  const int precisions[] = {6, 0, -1, -3, 1 - WIDTH, -WIDTH};
  for (const std::uint32_t base : bases) {
    for (const int precision : precisions) {
      for (const bool allDigits : {false, true}) {
        SCOPED_TRACE("base " + std::to_string(base) + " precision " + std::to_string(precision) +
                     (allDigits ? " all digits" : ""));
        Text::FieldFormat8 field8;
        field8.m_binary = true;
        field8.m_flags = base;
        field8.m_precision = precision;
        field8.m_allDigits = allDigits;
        // Computed once from the UTF-8 field; the wide fields get the same settings below and must
        // give the same text.
        const std::string expected = expectedBinary(value, field8);
        EXPECT_EQ(formattedWith(atom, field8), expected);
        Text::FieldFormat16 field16;
        Text::FieldFormat32 field32;
        field16.m_binary = field32.m_binary = true;
        field16.m_flags = field32.m_flags = base;
        field16.m_precision = field32.m_precision = precision;
        field16.m_allDigits = field32.m_allDigits = allDigits;
        EXPECT_EQ(formattedWith(atom, field16), expected);
        EXPECT_EQ(formattedWith(atom, field32), expected);
      }
    }
  }
}

// A base-8 bit count passes the value's width (9 bits for a byte, 18, 33,
// 66): the binary writer shows those bits as zeros and reads nothing after
// the value (run under AddressSanitizer, reading on is a failure).
TEST(AtomTextTest, BinaryWithEveryBaseAndPrecisionSignReadsOnlyTheValue) {
  {
    SCOPED_TRACE("reported case");
    Text::FieldFormat8 field;
    field.m_binary = true;
    // The octal flag does not make the output octal, as binary is tested before it. It raises the
    // bit count of a byte to 9, which is the case wanted here.
    field.m_flags = std::ios_base::oct;
    field.m_precision = -1;
    EXPECT_EQ(formattedWith(Atom(static_cast<unsigned char>(0xFF)), field), "11111111");
    field.m_allDigits = true;
    // The ninth bit shows as a leading zero once all digits are asked for; above it was stripped,
    // leaving eight ones.
    EXPECT_EQ(formattedWith(Atom(static_cast<unsigned char>(0xFF)), field), "011111111");
  }
  // The values include the largest of several kinds, negative ones whose top bits are all set, and
  // patterns with a single bit, such as 1 << 63, that would reveal a shifted or lost digit.
  checkBinaryOfKind(true);
  checkBinaryOfKind(static_cast<signed char>(127));
  checkBinaryOfKind(static_cast<signed char>(-1));
  checkBinaryOfKind(static_cast<unsigned char>(0xFF));
  checkBinaryOfKind(static_cast<unsigned char>(5));
  checkBinaryOfKind(static_cast<short>(0x4000));
  checkBinaryOfKind(static_cast<short>(-2));
  checkBinaryOfKind(static_cast<unsigned short>(0xFFFF));
  checkBinaryOfKind(0x7FFFFFFF);
  checkBinaryOfKind(-3);
  checkBinaryOfKind(0xFFFFFFFFu);
  checkBinaryOfKind(0x7FFFFFFFFFFFFFFFLL);
  checkBinaryOfKind(-1LL);
  checkBinaryOfKind(~0ULL);
  checkBinaryOfKind(1ULL << 63);
}

// Runs body() on a thread with a 256 KiB stack.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // Small enough for stack padding to fail: 100000 units of four bytes are 400000 bytes, more than
  // the 262144 available here.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // pthread_create takes a plain void*, so the const is cast away for the trip and put back inside
  // run.
  auto* argument = const_cast<std::function<void()>*>(&body);
  ASSERT_EQ(pthread_create(&thread, &attributes, run, argument), 0);
  // Joining before the return keeps body, and the locals it captured by reference, alive for as
  // long as the thread uses them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Field widths up to millions of units: integers, characters and booleans
// are padded without building the padding on the stack.
TEST(AtomTextTest, HugeWidthsOnASmallStack) {
  // One value with its flags and its text before padding; the expected string for each width is
  // built from these in the loop.
  struct WidthCase {
    const char* label;
    Atom value;
    std::uint32_t flags;
    bool center;
    const char* text;
  };
  const WidthCase cases[] = {
      {"Int32 right", Atom(-42), 0, false, "-42"},
      {"Int32 internal", Atom(-42), std::ios_base::internal, false, "-42"},
      {"Uint64 left", Atom(~0ULL), std::ios_base::left, false, "18446744073709551615"},
      {"Int16 centred", Atom(static_cast<short>(7)), 0, true, "7"},
      {"Bool words", Atom(true), std::ios_base::boolalpha, false, "true"},
      {"Char8", Atom('A'), 0, false, "A"},
      {"Uint8 octal", Atom(static_cast<unsigned char>(8)), std::ios_base::oct, false, "10"},
  };
  // Runs from widths that need no padding, across 1024 with its two neighbours, up to sizes far
  // beyond the small stack.
  const std::int32_t widths[] = {0, 1, 1023, 1024, 1025, 4096, 100000, 1000000, 9000000};
  onSmallStack([&] {
    for (const WidthCase& c : cases) {
      for (const std::int32_t width : widths) {
        SCOPED_TRACE(std::string(c.label) + " width " + std::to_string(width));
        const std::string text = c.text;
        // A width no larger than the text means no padding and no cutting. The comparison is made
        // in signed numbers and the subtraction only after it, so it cannot wrap.
        const std::size_t padding = width > static_cast<std::int32_t>(text.size())
                                        ? static_cast<std::size_t>(width) - text.size()
                                        : 0;
        std::string expected;
        if (c.center) {
          // An odd remainder goes to the right: "7" in width 1024 has 1023 dots, 511 before it and
          // 512 after.
          expected = std::string(padding / 2, '.') + text + std::string(padding - padding / 2, '.');
        } else if ((c.flags & std::ios_base::left) != 0) {
          expected = text + std::string(padding, '.');
        } else if ((c.flags & std::ios_base::internal) != 0) {
          // Internal padding goes between the sign and the digits, so -42 in width 1023 is '-',
          // 1020 dots and "42". This assumes a one-character sign, which the only internal case
          // has.
          expected = text.substr(0, 1) + std::string(padding, '.') + text.substr(1);
        } else {
          expected = std::string(padding, '.') + text;
        }
        Text::FieldFormat8 field8;
        Text::FieldFormat16 field16;
        Text::FieldFormat32 field32;
        field8.m_width = field16.m_width = field32.m_width = width;
        field8.m_flags = field16.m_flags = field32.m_flags = c.flags;
        field8.m_center = field16.m_center = field32.m_center = c.center;
        field8.m_fill = field16.m_fill = field32.m_fill = '.';
        // Compared inside EXPECT_TRUE so that a failure does not print two strings of millions of
        // characters.
        EXPECT_TRUE(formattedWith(c.value, field8) == expected);
        if (width <= 100000) {  // the wide encodings once each at the largest widths
          EXPECT_TRUE(formattedWith(c.value, field16) == expected);
          EXPECT_TRUE(formattedWith(c.value, field32) == expected);
        }
      }
    }
    // The wide encodings at the largest width.
    Text::FieldFormat16 field16;
    Text::FieldFormat32 field32;
    field16.m_width = field32.m_width = 9000000;
    // Only the size is checked. The digit and the padding each take one byte in UTF-8, so the byte
    // count equals the width.
    EXPECT_EQ(formattedWith(Atom(5), field16).size(), 9000000u);
    EXPECT_EQ(formattedWith(Atom(5), field32).size(), 9000000u);
  });
}

// The text of a number is what a foundation stream with boolalpha writes
// for it, in all three encodings, over each kind's end values and random
// values (doubles of every exponent, NaN and infinities included).
template <class E, class V>
BasicString<E> streamed(V value) {
  Lang::BasicOstringStream<E> stream;
  // Atoms turn booleans into the words true and false, and a stream does so only with this flag.
  stream.setf(std::ios_base::boolalpha);
  stream << value;
  return stream.str();
}

// The two types differ so that the atom keeps its kind while the stream gets a wider number. A
// signed char passed to the stream as it is would be written as a character.
template <class V, class S>
void expectTextsAsStreamed(V value, S streamValue) {
  const Atom atom(value);
  EXPECT_EQ(atom.toString(), streamed<Utf8>(streamValue));
  EXPECT_EQ(atom.asString16(), streamed<Utf16>(streamValue));
  EXPECT_EQ(atom.asString32(), streamed<Utf32>(streamValue));
}

TEST(AtomTextTest, NumberTextsAreTheStreamsTexts) {
  // The fixed seed repeats the same 3000 draws in each run, and the trace names the bits that
  // failed.
  std::mt19937_64 random(42);
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t bits = random();
    SCOPED_TRACE(bits);
    expectTextsAsStreamed(static_cast<signed char>(bits), static_cast<long long>(static_cast<signed char>(bits)));
    expectTextsAsStreamed(static_cast<short>(bits), static_cast<long long>(static_cast<short>(bits)));
    expectTextsAsStreamed(static_cast<int>(bits), static_cast<long long>(static_cast<int>(bits)));
    expectTextsAsStreamed(static_cast<long long>(bits), static_cast<long long>(bits));
    expectTextsAsStreamed(static_cast<unsigned char>(bits),
                          static_cast<unsigned long long>(static_cast<unsigned char>(bits)));
    expectTextsAsStreamed(static_cast<unsigned short>(bits),
                          static_cast<unsigned long long>(static_cast<unsigned short>(bits)));
    expectTextsAsStreamed(static_cast<unsigned>(bits),
                          static_cast<unsigned long long>(static_cast<unsigned>(bits)));
    expectTextsAsStreamed(static_cast<unsigned long long>(bits), static_cast<unsigned long long>(bits));
    double real = 0;
    // Reading the raw bits as a double reaches subnormals, infinities and NaNs, which a conversion
    // from an integer would not give.
    std::memcpy(&real, &bits, sizeof real);
    expectTextsAsStreamed(real, real);
    const float single = static_cast<float>(real);
    expectTextsAsStreamed(single, static_cast<double>(single));
    // Random bit patterns mostly have extreme exponents. Dividing by 1e9 keeps the magnitude below
    // about 9.3e9, which adds numbers of everyday size with a fraction.
    const double scaled = static_cast<double>(static_cast<long long>(bits)) / 1e9;
    expectTextsAsStreamed(scaled, scaled);
  }
  for (long long edge : {0LL, 1LL, -1LL, std::numeric_limits<long long>::min(),
                         std::numeric_limits<long long>::max()}) {
    expectTextsAsStreamed(edge, edge);
  }
  expectTextsAsStreamed(std::numeric_limits<unsigned long long>::max(),
                        std::numeric_limits<unsigned long long>::max());
  expectTextsAsStreamed(true, true);
  expectTextsAsStreamed(false, false);
  // 999999 and 1e6 stand on either side of the point where six significant digits change from
  // plain to exponent notation. 5e-324 is the smallest positive double, 1.7976931348623157e308 the
  // largest finite one, and -0.0 checks that the sign of zero is treated alike.
  for (double edge : {0.0, -0.0, 1e-5, 999999.0, 1e6, 5e-324, 1.7976931348623157e308,
                      std::numeric_limits<double>::infinity(), std::nan("")}) {
    expectTextsAsStreamed(edge, edge);
  }
}

}  // namespace
