#include "common/base64.h"

#include <gtest/gtest.h>

namespace {

struct Base64Case {
  std::string plain;
  std::string encoded;
};

const Base64Case BASE64_CASES[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\xff\x80", 3), "AP+A"},
    {std::string("a\0", 2), "YQA="},
};

TEST(Base64Test, RoundTripsRfcVectorsAndBinaryBytes) {
  for (const auto& c : BASE64_CASES) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(macaron::Base64::Encode(c.plain), c.encoded);
    std::string out = "stale";
    EXPECT_EQ(macaron::Base64::Decode(c.encoded, out), "");
    EXPECT_EQ(out, c.plain);
  }
}

TEST(Base64Test, DecodeRefusesLengthNotMultipleOfFourAndKeepsOutput) {
  std::string out = "unchanged";
  EXPECT_EQ(macaron::Base64::Decode("Zm9vY", out), "Input data size is not a multiple of 4");
  EXPECT_EQ(out, "unchanged");
}

TEST(Base64Test, DecodeOfForeignCharactersDoesNotOverrun) {
  std::string out;
  EXPECT_EQ(macaron::Base64::Decode("!!!!****", out), "");
  EXPECT_EQ(out.size(), 6u);
}

}  // namespace
