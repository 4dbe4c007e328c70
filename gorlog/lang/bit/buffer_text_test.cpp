#include <gtest/gtest.h>

#include <ios>
#include <random>
#include <string>
#include <vector>

#include "lang/bit/buffer.h"
#include "lang/string_stream.h"

namespace {

using Lang::Bit::Buffer;

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
std::basic_string<unsigned short> utf16(const std::string& ascii) {
  return std::basic_string<unsigned short>(ascii.begin(), ascii.end());
}

// The buffer's bytes, bit 0 of the buffer as bit 0 of the first byte.
std::vector<unsigned char> bytesOf(const Buffer& b) {
  std::vector<unsigned char> out;
  for (unsigned int i = 0; i < b.getLength(); i += 8) {
    unsigned char v = 0;
    b.unpack(v, i, 8, 0);
    out.push_back(v);
  }
  return out;
}

Buffer bufferOfBytes(const std::vector<unsigned char>& bytes) {
  Buffer b;
  for (unsigned char v : bytes) b.pack(v, Buffer::END, 8, 0, Buffer::MAX_LENGTH);
  return b;
}

unsigned char reversed(unsigned char v) {
  unsigned char r = 0;
  for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1) << (7 - k);
  return r;
}

TEST(BufferTextTest, FromStringInEveryEncodingAndBothForms) {
  struct Case {
    const char* text;
    unsigned int length;
    const char* hex;
    const char* binary;
  };
  const Case cases[] = {
      {"AB CD", 16, "AB CD", "11010101 10110011"},
      {"10110000 00000001", 16, "B0 01", "00001101 10000000"},
      {"1 2 3", 24, "01 02 03", "10000000 01000000 11000000"},
      {" AB", 16, "00 AB", "00000000 11010101"},
      {"AB ", 16, "AB 00", "11010101 00000000"},
      {"AB  CD", 24, "AB 00 CD", "11010101 00000000 10110011"},
      {"DEADBEEF", 8, "00", "00000000"},
      {"DE AD BE EF", 32, "DE AD BE EF", "01111011 10110101 01111101 11110111"},
      {"", 0, "", ""},
      {" ", 16, "00 00", "00000000 00000000"},
      // Binary tokens: first digit most significant, low 8 bits kept; the
      // mode of the first token holds for the rest.
      {"10000000 11 111111111", 24, "80 03 FF", "00000001 11000000 11111111"},
      // Floating-point readings are truncated toward zero.
      {"-00001.5 00001.9", 16, "FF 01", nullptr},
      // Hexadecimal tokens: either case, low 8 bits, leading digits only,
      // hexadecimal floating-point numbers truncated.
      {"ab ABC 1G A.8 1p4 1.8p4", 48, "AB BC 01 0A 10 18", nullptr},
      // No leading digit, or a prefix of the token's own, reads as 0.
      {"G 0xAB -", 24, "00 00 00", nullptr},
      // A first token with its own suffix is 9 units long: hexadecimal.
      {"10101010b", 8, "0B", nullptr},
      // Only the space separates tokens.
      {"AB\tCD", 8, "AB", nullptr},
      // Numbers beyond 64 bits.
      {"1p70 FFFFFFFFFFFFFFFFFFFF", 16, "00 FF", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const std::wstring w = wide(c.text);
    const std::basic_string<unsigned short> u = utf16(c.text);
    const Buffer fromUtf8 = Buffer::fromString(c.text);
    const Buffer fromUtf32 = Buffer::fromString(w.c_str());
    const Buffer fromUtf16 = Buffer::fromString(u.c_str());
    for (const Buffer* b : {&fromUtf8, &fromUtf32, &fromUtf16}) {
      EXPECT_EQ(b->getLength(), c.length);
      EXPECT_TRUE(b->isResizeable());
      EXPECT_EQ(b->toString(Buffer::Hex), c.hex);
      if (c.binary != nullptr) {
        EXPECT_EQ(b->toString(Buffer::Binary), c.binary);
      }
    }
  }
}

TEST(BufferTextTest, NullTextGivesEmptyBuffer) {
  EXPECT_EQ(Buffer::fromString(static_cast<const char*>(nullptr)).getLength(), 0u);
  EXPECT_EQ(Buffer::fromString(static_cast<const wchar_t*>(nullptr)).getLength(), 0u);
  EXPECT_EQ(Buffer::fromString(static_cast<const unsigned short*>(nullptr)).getLength(), 0u);
}

TEST(BufferTextTest, Utf16ReadsItsTranscoding) {
  // A lone surrogate becomes its marker text "&#xD800;" (8 units): as a
  // first token that selects binary mode, just as the marker text would.
  const unsigned short text[] = {0xD800, ' ', '1', '1', 0};
  const Buffer b = Buffer::fromString(text);
  EXPECT_EQ(b.toString(Buffer::Hex), Buffer::fromString("&#xD800; 11").toString(Buffer::Hex));
  EXPECT_EQ(b.getLength(), 16u);
  EXPECT_EQ(bytesOf(b)[1], 0x03);
}

TEST(BufferTextTest, FormsOfPartialAndOffsetBuffers) {
  // 12 bits of the value 0xABC.
  const unsigned char abc[] = {0xBC, 0x0A};
  const Buffer twelve = Buffer::copy(abc, 12, 0);
  EXPECT_EQ(twelve.toString(Buffer::Hex), "BC 0A");
  EXPECT_EQ(twelve.toString(Buffer::Binary), "00111101 0101");
  // Any value but Binary gives the hexadecimal form; loaded from memory, such
  // a value is a valid one of the enumeration.
  const volatile Buffer::Base seven = static_cast<Buffer::Base>(7);
  EXPECT_EQ(twelve.toString(seven), "BC 0A");

  // Bits in the last byte beyond the storage's end show as 0, whatever the
  // block holds there.
  const unsigned char dirty[] = {0xBC, 0xFA};
  EXPECT_EQ(Buffer::copy(dirty, 12, 0).toString(Buffer::Hex), "BC 0A");
  Buffer grown = bufferOfBytes({0xFF});
  ASSERT_TRUE(grown.setLength(12));
  grown.fillBits(8, 4, true);
  EXPECT_EQ(grown.toString(Buffer::Hex), "FF 0F");

  // A child view shows the storage bits that follow its end in the byte.
  Buffer parent = bufferOfBytes({0x12, 0x34, 0x56});
  const Buffer child = parent.makeChild(8, 4);
  EXPECT_EQ(child.toString(Buffer::Hex), "34");
  EXPECT_EQ(child.toString(Buffer::Binary), "0010");

  // Bit 0 inside a byte: the groups show the buffer's own bits.
  const Buffer shifted = Buffer::copy(abc, 12, 4);  // bits 4..15: 0xABC >> 4
  ASSERT_EQ(shifted.getOffset(), 4u);
  EXPECT_EQ(shifted.toString(Buffer::Hex), "AB 00");
  EXPECT_EQ(shifted.toString(Buffer::Binary), "11010101 0000");
  const Buffer middle = parent.makeChild(4, 16);  // 0x3412 >> 4 ... 0x563
  EXPECT_EQ(middle.toString(Buffer::Hex), "41 63");
  EXPECT_EQ(middle.makeChild(4, 8).toString(Buffer::Hex), "34");

  const Buffer empty;
  EXPECT_EQ(empty.toString(Buffer::Hex), "");
  EXPECT_EQ(empty.toString(Buffer::Binary), "");
}

TEST(BufferTextTest, FormsReadBack) {
  std::mt19937 random(8113);
  for (int round = 0; round < 50; ++round) {
    std::vector<unsigned char> bytes(1 + random() % 40);
    for (unsigned char& v : bytes) v = static_cast<unsigned char>(random());
    const Buffer b = bufferOfBytes(bytes);
    SCOPED_TRACE(b.toString(Buffer::Hex));

    // The hexadecimal form reads back as the same bits, in every encoding.
    const std::string hex = b.toString(Buffer::Hex);
    EXPECT_EQ(bytesOf(Buffer::fromString(hex.c_str())), bytes);
    EXPECT_EQ(bytesOf(Buffer::fromString(wide(hex).c_str())), bytes);
    EXPECT_EQ(bytesOf(Buffer::fromString(utf16(hex).c_str())), bytes);

    // A binary group is written bit 0 first but read as a number written
    // most significant digit first: each byte comes back mirrored.
    const std::string binary = b.toString(Buffer::Binary);
    std::vector<unsigned char> mirrored;
    for (unsigned char v : bytes) mirrored.push_back(reversed(v));
    EXPECT_EQ(bytesOf(Buffer::fromString(binary.c_str())), mirrored);
    EXPECT_EQ(bytesOf(Buffer::fromString(wide(binary).c_str())), mirrored);
    EXPECT_EQ(bytesOf(Buffer::fromString(utf16(binary).c_str())), mirrored);
  }
}

TEST(BufferTextTest, PrintChoosesTheFormByTheHexFlag) {
  const Buffer b = bufferOfBytes({0xAB, 0x01});
  {
    Lang::OstringStream8 out;
    out << std::hex;
    EXPECT_EQ(&b.print(out), &out);
    out << '|' << std::oct;
    b.print(out);
    out << '|' << std::dec;
    b.print(out);
    EXPECT_EQ(out.str(), "AB 01|11010101 10000000|11010101 10000000");
  }
  {
    // Padded like any string, width reset afterwards.
    Lang::OstringStream8 out;
    const Buffer one = bufferOfBytes({0xAB});
    out << std::hex;
    out.width(10);
    one.print(out);
    EXPECT_EQ(out.str(), "        AB");
    EXPECT_EQ(out.width(), 0);
    out << std::left << std::dec;
    out.fill('*');
    out.width(10);
    one.print(out);
    EXPECT_EQ(out.str(), "        AB11010101**");
  }
}

}  // namespace
