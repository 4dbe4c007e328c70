/*
 * Pins the exact text that writeJSONString produces and checks that it can be read back as JSON.
 * Two helpers carry the tests: one prints a value into a string, the other parses text into a
 * value. The layout and the single kinds of value are compared character by character, so a change
 * of spacing, commas or escapes in the printer fails here. The last test joins both helpers in a
 * round trip, where strings must survive unchanged and booleans come back as numbers.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/json.h"
#include "products/product_helper.h"

namespace {

// The defaults print a whole document: no starting indent and no comma after it.
std::string printed(const Json::Value& value, unsigned short indent = 0, bool isLast = true) {
  std::ostringstream out;
  ProductHelper::writeJSONString(out, value, indent, isLast);
  return out.str();
}

// Uses EXPECT because the ASSERT macros need a function that returns void. A failed parse is
// therefore reported, and the caller still gets a value whose type it should check.
Json::Value parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::read(text, value)) << text;
  return value;
}

// The layout a consumer sees: objects indent their own brace, scalars in
// arrays start their lines, booleans are 1 and 0.
TEST(JsonPrinterTest, DocumentLayout) {
  // Nests objects in arrays and arrays in objects, because the indent of a value depends on the
  // kind of its container.
  const Json::Value document(Json::Object{
      {"products",
       Json::Array{Json::Object{
           {"isInternal", "true"},
           {"installedVersion", Json::Object{{"version", "1.0.118.3"}}},
           {"availableVersions",
            Json::Array{Json::Object{{"version", "1.0.118.3"}, {"Size", 0}, {"isAutoUpdateEnabled", true}}}},
           {"ComponentsInfo",
            Json::Array{Json::Object{{"availableVersions", Json::Array{"1.0.118.3", "0.0.0.0"}}}}}}}}});
  // One level is two spaces. A member name is printed one level below its object and its value is
  // given two, so "products" has 2 spaces and its closing bracket 4. An array gives its elements
  // one level more, hence 6 before the first brace. The wide gap after "installedVersion" is the
  // object's own indent of 10 spaces, written after the colon. Strings in an array get no indent
  // and start at the line's beginning.
  EXPECT_EQ(printed(document),
            "{\n"
            "  \"products\" : [\n"
            "      {\n"
            "        \"isInternal\" : \"true\",\n"
            "        \"installedVersion\" :           {\n"
            "            \"version\" : \"1.0.118.3\"\n"
            "          },\n"
            "        \"availableVersions\" : [\n"
            "            {\n"
            "              \"version\" : \"1.0.118.3\",\n"
            "              \"Size\" : 0,\n"
            "              \"isAutoUpdateEnabled\" : 1\n"
            "            }\n"
            "          ],\n"
            "        \"ComponentsInfo\" : [\n"
            "            {\n"
            "              \"availableVersions\" : [\n"
            "\"1.0.118.3\",\n"
            "\"0.0.0.0\"\n"
            "                ]\n"
            "            }\n"
            "          ]\n"
            "      }\n"
            "    ]\n"
            "}");
}

// The indent and isLast fields are passed on to the printer; text is the complete expected output.
struct ValueCase {
  const char* label;
  Json::Value value;
  unsigned short indent;
  bool isLast;
  const char* text;
};

TEST(JsonPrinterTest, ValuesOfEveryKind) {
  const ValueCase cases[] = {
      {"empty array", Json::Array{}, 2, true, "[\n    ]"},
      {"empty object", Json::Object{}, 0, true, "{\n}"},
      {"comma after a value that is not last", Json::Value("a"), 0, false, "\"a\","},
      {"comma after a closing bracket", Json::Array{}, 0, false, "[\n],"},
      {"true", Json::Value(true), 0, true, "1"},
      {"false", Json::Value(false), 0, true, "0"},
      {"null", Json::Value(), 0, true, "null"},
      {"null member", Json::Object{{"a", Json::Value()}, {"b", 1}}, 0, true, "{\n  \"a\" : null,\n  \"b\" : 1\n}"},
      {"integer above 32 bits", Json::Value(std::int64_t{5000000000}), 0, true, "5000000000"},
      {"negative integer", Json::Value(std::int64_t{-2147483649}), 0, true, "-2147483649"},
      {"largest unsigned", Json::Value(std::uint64_t{18446744073709551615u}), 0, true, "18446744073709551615"},
      {"real, six digits", Json::Value(3.14159265), 0, true, "3.14159"},
      {"whole real", Json::Value(2.0), 0, true, "2"},
      {"line breaks", Json::Value("a\r\nb\nc\rd"), 0, true, "\"a\\r\\nb\\nc\\rd\""},
      {"quote, apostrophe, backslash", Json::Value("say \"it's\" C:\\x"), 0, true,
       "\"say \\\"it's\\\" C:\\\\x\""},
      {"tab and control", Json::Value(std::string("a\tb\x01", 4)), 0, true, "\"a\\tb\\u0001\""},
      {"UTF-8 as it is", Json::Value("caf\xc3\xa9"), 0, true, "\"caf\xc3\xa9\""},
      {"member name escaped", Json::Object{{"a\"b", 1}}, 0, true, "{\n  \"a\\\"b\" : 1\n}"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(printed(c.value, c.indent, c.isLast), c.text);
  }
}

// Whatever a release note or an install location holds, a consumer parsing
// the document reads back the original text.
TEST(JsonPrinterTest, PrintedDocumentsParseBackToTheOriginalValues) {
  // The text with a NUL is built with its length of 8, since construction from a plain literal
  // would stop at the NUL. The quoted JSON text must come back as a string and not as an object.
  const std::string awkward[] = {"plain", "quote \" and 'apostrophe'", "back\\slash and C:\\Program Files\\x",
                                 "lines\r\nand\nbreaks\r", std::string("nul\0byte", 8), "\x7f\x1f\b\f\v\a",
                                 "\xe2\x82\xac uro", "{\"not\":\"json\"}", ""};
  Json::Array notes;
  // ReleaseNotes is the first member, which is why the loop below finds it at index 0.
  for (const std::string& text : awkward) notes.push_back(Json::Object{{"ReleaseNotes", text}, {"n", 1}});
  const Json::Value document(Json::Object{{"products", std::move(notes)}, {"flag", true}, {"none", Json::Value()}});

  const Json::Value back = parsed(printed(document));
  // ASSERT stops the test here, before the indexing below can run on a document of another shape.
  ASSERT_EQ(back.type(), Json::Type::Object);
  const Json::Array& products = back.getObject()[0].value.getArray();
  ASSERT_EQ(products.size(), std::size(awkward));
  for (std::size_t i = 0; i < products.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(products[i].getObject()[0].value.getString(), awkward[i]);
  }
  EXPECT_EQ(back.getObject()[1].value.getInt(), 1);  // booleans are read back as numbers
  EXPECT_TRUE(back.getObject()[2].value.isNull());
}

}  // namespace
