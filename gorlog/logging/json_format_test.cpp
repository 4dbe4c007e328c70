/*
 * Pins down the JSON line output at two levels: the escaping of a single string, and the whole
 * line made from a record and its layout. Expected texts are compared byte for byte, so member
 * order, number quoting and the line end all count. The string cases call the escaper directly;
 * the others build a record, choose the fields through the formatter's layout and compare the
 * finished line.
 */
#include "logging/json_format.h"

#include <gtest/gtest.h>

#include <string>

#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using Testing::record;

// In ticks of 100 ns. The 0.4 ms beyond .250 makes the formatter round: 250.4 ms is written as
// .250. The expected line shows 01:30 on the next day, so it holds only where local time is two
// hours ahead of UTC.
constexpr long long STAMP = 133604622002504000;  // 2024-05-17 23:30:00.2504 UTC

std::string jsonString(const std::string& text) {
  BasicString<Utf8> out;
  Private::appendJsonString(out, text);
  return out;
}

TEST(JsonStringTest, EscapesWhatJsonRequiresAndReplacesIllFormedUtf8) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string text;
    std::string json;
  };
  // The number of U+FFFD depends on where a sequence breaks. In E2 82 x the second byte fits, so
  // both bytes become one mark and x is read afresh. In E0 80 AF the 80 is below A0, so E0 is
  // replaced alone and each leftover continuation byte gets its own mark: three. Literals are
  // split after some escapes because a hex escape would swallow a following letter such as b.
  const Case cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1F\x7F", "\"\\u0001\\u001f\x7F\""},
      // Well-formed UTF-8 stays as it is: 2, 3 and 4 bytes, the edges.
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
       "\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\""},
      {"\xE2\x82\xAC 5", "\"\xE2\x82\xAC 5\""},
      // Characters that line readers take for a line end: escaped; their
      // neighbours stay.
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d",
       "\"a\\u0085b\\u2028c\\u2029d\""},
      {"\xC2\x84\xC2\x86\xE2\x80\xA7\xE2\x80\xAA", "\"\xC2\x84\xC2\x86\xE2\x80\xA7\xE2\x80\xAA\""},
      {"\xE2\x80", "\"" + R + "\""},
      // Ill-formed: each maximal part that could begin a sequence is one U+FFFD.
      {"\x80", "\"" + R + "\""},
      {"a\xFF" "b", "\"a" + R + "b\""},
      {"\xC0\xAF", "\"" + R + R + "\""},              // overlong "/"
      {"\xC1\xBF", "\"" + R + R + "\""},
      {"\xE0\x80\xAF", "\"" + R + R + R + "\""},      // overlong
      {"\xED\xA0\x80", "\"" + R + R + R + "\""},      // a surrogate
      {"\xF4\x90\x80\x80", "\"" + R + R + R + R + "\""},  // above U+10FFFF
      {"\xF5\x80", "\"" + R + R + "\""},
      {"\xE2\x82", "\"" + R + "\""},                  // cut at the end
      {"\xE2\x82x", "\"" + R + "x\""},
      {"\xF0\x9F\x98" "\"", "\"" + R + "\\\"\""},
      {"\xC3", "\"" + R + "\""},
      {"\xC3\xA9\xC3", "\"\xC3\xA9" + R + "\""},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(jsonString(cases[i].text), cases[i].json);
  }
}

class JsonFormatTest : public Testing::EngineTest {};

TEST_F(JsonFormatTest, WritesOneObjectPerLineWithTheLayoutsFieldsAsMembers) {
  Rc::Pointer<GorlogItem> item = record(Info, "say \"hi\"\n", "fn", "a.js", 7);
  item->time = System::Time::DateTime(STAMP);
  item->loggerName = "main";
  Rc::Local<JsonFormat> json;
  // The thread id comes from the item because it differs from run to run.
  EXPECT_EQ(std::string(json.format(item)),
            "{\"datetime\":\"2024/05/18 01:30:00.250\",\"message\":\"say \\\"hi\\\"\\n\","
            "\"level\":\"Info\",\"logger\":\"main\",\"callerfile\":\"a.js\",\"callermethod\":\"fn\","
            "\"callerline\":7,\"tid\":" +
                std::to_string(item->threadId) + "}\n");
  // No header or footer: every line of a file is a record.
  EXPECT_EQ(std::string(json.header()), "");
  EXPECT_EQ(std::string(json.footer()), "");
  EXPECT_EQ(std::string(json.getExtension()), "log");
  EXPECT_FALSE(json.isBinary());

  // formatTo appends; a formatter of the factory writes the same.
  BasicString<Utf8> out = "before\n";
  // The text already in out must survive, since rows are appended to a shared buffer.
  json.formatTo(item, out);
  EXPECT_EQ(std::string(out), "before\n" + std::string(json.format(item)));
  EXPECT_EQ(std::string(GorlogFormatter::getFormatter(GorlogFormat::json, json.getLayout())
                            ->format(item)),
            std::string(json.format(item)));
  // The null record is dereferenced before the opening brace is appended.
  EXPECT_THROW(json.format(Rc::Pointer<GorlogItem>()), Lang::NullPointerException);
}

TEST_F(JsonFormatTest, NamesEachMemberOnceAndSkipsFieldsWithoutAName) {
  struct Case {
    std::vector<LayoutField> fields;
    std::string line;
  };
  // Numbers 40 and -1 lie outside the field table and must be dropped without shifting later
  // values onto wrong names. A known field with no text, such as callerpath, still appears as an
  // empty string.
  const Case cases[] = {
      {{LayoutField::level, LayoutField::combined},
       "{\"level\":\"Warn\",\"message\":\"disk \xEF\xBF\xBD low\"}\n"},
      // combined shares message's header: the first of them is written.
      {{LayoutField::message, LayoutField::level, LayoutField::combined, LayoutField::level},
       "{\"message\":\"disk \xEF\xBF\xBD low\",\"level\":\"Warn\"}\n"},
      {{static_cast<LayoutField>(40), LayoutField::callerline, static_cast<LayoutField>(-1),
        LayoutField::datalen, LayoutField::callerpath},
       "{\"callerline\":12,\"datalen\":0,\"callerpath\":\"\"}\n"},
      {{static_cast<LayoutField>(40)}, "{}\n"},
  };
  Rc::Local<JsonFormat> json;
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(i);
    // An empty field list would fall back to the default fields, so the case expecting {} passes
    // one unknown field instead.
    json.setLayout(Rc::Heap<GorlogLayout>::create(cases[i].fields, 0));
    EXPECT_EQ(std::string(json.format(record(Warn, "disk \xFF low", "fn", "a.js", 12))),
              cases[i].line);
  }
}

}  // namespace
}  // namespace Gorlog
