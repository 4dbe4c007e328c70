/*
 * Checks the identifier from three sides: the layout of its stored bytes, the parsing of complete
 * and broken texts, and the round trip of generated values. Expected values are built with the
 * field constructor, so the parsing tests rest on the layout that the earlier test pins down.
 */
#include "system/guid.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using System::Guid;

const char NULL_TEXT[] = "00000000-0000-0000-0000-000000000000";

TEST(GuidTest, NullValue) {
  EXPECT_TRUE(Guid::null().isNull());
  EXPECT_EQ(Guid::null().toString(), NULL_TEXT);
  // 32 digits and 4 hyphens.
  EXPECT_EQ(Guid::null().toString().size(), 36u);
}

TEST(GuidTest, FieldsPrintInMachineOrderAndCompareByStoredBytes) {
  const Guid one(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(one.toString(), "00000001-0000-0000-0000-000000000000");
  // Holds only on a little-endian machine, as do the byte array and the comparisons of data1
  // below.
  EXPECT_EQ(one.get()[0], 1);  // least significant byte first
  const Guid lastTwo(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
  EXPECT_EQ(lastTwo.toString(), "00000000-0000-0000-0000-000000000002");
  // The first stored byte decides.
  EXPECT_EQ(one.compare(lastTwo), 1);
  EXPECT_EQ(lastTwo.compare(one), -1);
  EXPECT_EQ(one.compare(one), 0);
  // Bytes compare unsigned: 0x80 is above 0x7f.
  EXPECT_EQ(Guid(0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0).compare(Guid(0x7f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)), 1);

  const Guid full(0x3f2504e0, 0x4f89, 0x11d3, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01);
  EXPECT_EQ(full.toString(), "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  // The first three fields are reversed one by one, so 0x3f2504e0 becomes e0 04 25 3f and 0x4f89
  // becomes 89 4f. The last eight bytes keep the order in which they are printed.
  const unsigned char bytes[16] = {0xe0, 0x04, 0x25, 0x3f, 0x89, 0x4f, 0xd3, 0x11,
                                   0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01};
  EXPECT_EQ(Guid(bytes), full);
}

TEST(GuidTest, ParsesTexts) {
  const Guid full(0x3f2504e0, 0x4f89, 0x11d3, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01);
  struct Case {
    const char* text;
    Guid expected;
  };
  // A separator that does not match ends the scan but keeps what came before it: with underscores
  // the first eight digits are already stored, whereas a leading brace stops it before any field.
  const Case cases[] = {
      {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", full},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", full},
      {"3f2504e0-4f89-11d3-9a0c-0305e82c3301 trailing", full},
      // Stops part-way: the fields read so far, zeros after.
      {"3f2504e0-4f89-zz", Guid(0x3f2504e0, 0x4f89, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"3f2504e0", Guid(0x3f2504e0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", Guid::null()},
      {"3f2504e0_4f89_11d3_9a0c_0305e82c3301", Guid(0x3f2504e0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"", Guid::null()},
      {"not a guid", Guid::null()},
  };
  for (const auto& c : cases) {
    // Names the text in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.text);
    const Guid parsed = Guid::fromString(c.text);
    EXPECT_EQ(parsed.toString(), c.expected.toString());
    EXPECT_EQ(parsed.compare(c.expected), 0);
  }
  EXPECT_TRUE(Guid::fromString("{x}").isNull());
}

TEST(GuidTest, GeneratedValuesDifferAndRoundTrip) {
  const Guid a;
  const Guid b;
  EXPECT_NE(a.compare(b), 0);
  EXPECT_FALSE(a.isNull());
  // The null value is included because its text must parse as real zeros, giving the same bytes as
  // a failed scan.
  for (const Guid& g : {a, b, Guid::null()}) {
    const Guid back = Guid::fromString(g.toString());
    EXPECT_EQ(back.compare(g), 0) << g.toString();
  }
}

}  // namespace
