/*
 * Checks the string streams from two sides: through the stream operators, for formatting,
 * translation and parsing, and directly on the buffer, for seek limits, put-back and mode checks.
 * TestBuffer makes the protected buffer methods callable so that their exact return values can be
 * compared. Many tests build on one buffer step by step, so each expectation depends on the
 * indices left by the lines before it.
 */
#include "lang/string_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;
using Buffer = Lang::BasicStringBuffer<Utf8>;

// Exposes the buffer's protected operations.
class TestBuffer : public Buffer {
 public:
  using Buffer::Buffer;
  using Buffer::pbackfail;
  using Buffer::seekoff;
  using Buffer::underflow;
  using Buffer::uflow;
};

TEST(StringStreamTest, TextModeTranslatesLineEnds) {
  Lang::BasicOstringStream<Utf8> os(std::ios_base::out);
  // The lone carriage return disappears, while the one before the line feed is dropped and then
  // written again with it.
  os << "a\nb" << '\r' << "c\r\n";
  EXPECT_EQ(os.str(), "a\r\nbc\r\n");
  EXPECT_STREQ(os.c_str(), "a\r\nbc\r\n");

  Lang::BasicOstringStream<Utf8> binary(std::ios_base::out | std::ios_base::binary);
  binary << "a\nb\r";
  EXPECT_EQ(binary.str(), "a\nb\r");

  Lang::BasicOstringStream<Utf16> wide;
  wide << "x\ny";
  // Constructing a string translates no line ends, so the expected value spells out the pair.
  EXPECT_EQ(wide.str(), Lang::Platform::BasicString<Utf16>("x\r\ny"));
  Lang::BasicOstringStream<Utf32> wider;
  wider << L"x\ny";
  EXPECT_EQ(wider.str(), Lang::Platform::BasicString<Utf32>(L"x\r\ny"));
}

TEST(StringStreamTest, WritesOverwriteAtSeekedPosition) {
  Lang::BasicOstringStream<Utf8> os;
  os << "abc";
  os.seekp(1);
  os << 'X';
  EXPECT_EQ(os.str(), "aXc");
  // The index stands at 2 after the overwrite; 3 equals the size, so the next unit is appended.
  os.seekp(3);
  os << 'd';
  EXPECT_EQ(os.str(), "aXcd");
  std::string longText(100, 'z');
  os << longText;
  EXPECT_EQ(os.str().size(), 104u);
}

TEST(StringStreamTest, SeekRules) {
  TestBuffer buffer(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
  // Leaves the write index at 5 and the read index at 0.
  buffer.sputn("abcde", 5);
  const auto in = std::ios_base::in;
  const auto out = std::ios_base::out;
  const auto failed = TestBuffer::pos_type(TestBuffer::off_type(-1));
  EXPECT_EQ(buffer.seekoff(-1, std::ios_base::cur, out), failed);
  EXPECT_EQ(buffer.seekoff(-2, std::ios_base::cur, out), TestBuffer::pos_type(3));
  EXPECT_EQ(buffer.seekoff(0, std::ios_base::cur, in | out), failed);
  // From index 3, three more would be 6, past the size of 5; two more is the furthest allowed.
  EXPECT_EQ(buffer.seekoff(3, std::ios_base::cur, out), failed);
  EXPECT_EQ(buffer.seekoff(2, std::ios_base::cur, out), TestBuffer::pos_type(5));
  EXPECT_EQ(buffer.seekoff(0, std::ios_base::end, in | out), TestBuffer::pos_type(5));
  // The seek to the end moved both indices, so nothing is left to read.
  EXPECT_EQ(buffer.underflow(), TestBuffer::traits_type::eof());
  EXPECT_EQ(buffer.seekoff(-6, std::ios_base::end, in), failed);
  EXPECT_EQ(buffer.seekoff(1, std::ios_base::end, in), failed);
  EXPECT_EQ(buffer.seekoff(6, std::ios_base::beg, in), failed);
  EXPECT_EQ(buffer.seekoff(-5, std::ios_base::end, in), TestBuffer::pos_type(0));
  // Binary alone names neither index, so there is nothing to move.
  EXPECT_EQ(buffer.seekoff(1, std::ios_base::beg, std::ios_base::binary), failed);
  EXPECT_EQ(buffer.pubseekpos(2, in), TestBuffer::pos_type(2));
  EXPECT_EQ(buffer.underflow(), 'c');
}

TEST(StringStreamTest, ReadingNeverConsumes) {
  TestBuffer buffer(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
  buffer.sputn("abc", 3);
  EXPECT_EQ(buffer.underflow(), 'a');
  EXPECT_EQ(buffer.underflow(), 'a');
  EXPECT_EQ(buffer.pbackfail('q'), TestBuffer::traits_type::eof());  // at position 0
  EXPECT_EQ(buffer.uflow(), 'a');
  EXPECT_EQ(buffer.uflow(), 'b');
  // Two units were read, so the index goes back from 2 to 1 and 'b' becomes 'x'.
  EXPECT_EQ(buffer.pbackfail('x'), 'x');
  EXPECT_EQ(buffer.str(), "axc");
  EXPECT_EQ(buffer.pbackfail(TestBuffer::traits_type::eof()), TestBuffer::traits_type::eof());

  TestBuffer writeOnly(std::ios_base::out);
  writeOnly.sputn("abc", 3);
  EXPECT_EQ(writeOnly.underflow(), TestBuffer::traits_type::eof());
  TestBuffer readOnly(Lang::Platform::BasicString<Utf8>("abc"), std::ios_base::in);
  EXPECT_EQ(readOnly.sputc('z'), TestBuffer::traits_type::eof());
  EXPECT_EQ(readOnly.sputn("zz", 2), 0);
  EXPECT_EQ(readOnly.str(), "abc");
}

TEST(StringStreamTest, AppendModeWritesAtEnd) {
  TestBuffer buffer(std::ios_base::out | std::ios_base::app);
  buffer.sputn("abc", 3);
  // Moves the write index to 0, yet the next unit still lands at 3.
  buffer.seekoff(0, std::ios_base::beg, std::ios_base::out);
  buffer.sputc('d');
  EXPECT_EQ(buffer.str(), "abcd");
}

TEST(StringStreamTest, InputStreamParsesAndReportsEnd) {
  Lang::BasicIstringStream<Utf8> is(Lang::Platform::BasicString<Utf8>("  42 -7 x"));
  int a = 0;
  long long b = 0;
  is >> a >> b;
  EXPECT_EQ(a, 42);
  EXPECT_EQ(b, -7);
  // Two blanks, "42", a blank and "-7" make seven units.
  EXPECT_EQ(is.tellg(), std::streampos(7));
  is.ignore();
  EXPECT_EQ(is.get(), 'x');
  EXPECT_EQ(is.get(), std::char_traits<char>::eof());
  // The failed read set the stream's fail state, and tellg then reports -1.
  EXPECT_EQ(is.tellg(), std::streampos(-1));
}

TEST(StringStreamTest, StringStreamReadsWhatItWrote) {
  Lang::BasicStringStream<Utf8> stream;
  stream << 12 << ' ' << 2.5;
  int i = 0;
  std::string rest;
  // Reading starts at 0 without a seek because writing moved only the write index.
  stream >> i >> rest;
  EXPECT_EQ(i, 12);
  EXPECT_EQ(rest, "2.5");
}

}  // namespace
