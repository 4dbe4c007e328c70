/*
 * Checks what a layout makes of its fields: names parsed from a list, column headers, and the text
 * of a record's fields. Most tests walk a table of cases in a loop, with a trace label that names
 * the failing row. Rendering tests fill in a record, pass it to a layout's renderFields and
 * compare the whole vector of texts, so the number and order of texts count as much as their
 * content. Expected local times lie two hours ahead of UTC, so the local cases hold only under a
 * zone with that offset.
 */
#include "logging/layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using F = LayoutField;
using Testing::record;

// 2024-05-17 23:30:00.2504 UTC.
constexpr long long STAMP = 133604622002504000;

// Adds nothing to its base; it gives these tests a suite name of their own, and all set-up comes
// from EngineTest.
class LayoutTest : public Testing::EngineTest {};

// Converts to std::string element by element, so that results compare directly with vectors built
// from plain literals.
std::vector<std::string> strings(const std::vector<BasicString<Utf8>>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// The length passed on is the vector's size, which the datalen cases rely on: three bytes must
// read back as "3".
Rc::Pointer<ByteBuffer> bytes(const std::vector<unsigned char>& data) {
  return Rc::Heap<ByteBuffer>::create(data.data(), data.size());
}

// The text doubles as the trace label of its case.
struct ParseCase {
  const char* text;
  std::vector<LayoutField> fields;
};

// Repeated names stay repeated, and empty tokens between or after commas yield nothing. "Class"
// finds no field because the token is lowered to "class" while the stored name keeps its capital.
// A semicolon does not separate, so "tid;pid" is one unknown token. Empty text gives an empty list
// here; the default fields come in only when such a list reaches the constructor.
TEST_F(LayoutTest, ParseFieldsLowersWholeTokensAndSkipsUnknownOnes) {
  const ParseCase cases[] = {
      {"DateTime,LEVEL,Message", {F::datetime, F::level, F::message}},
      {"datetime, level", {F::datetime}},
      {"level,,level,", {F::level, F::level}},
      {"Class,Namespace,class", {}},
      {"tid;pid", {}},
      {"", {}},
      {"exceptionstack,date", {F::exceptionstack, F::date}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GorlogLayout::parseFields(c.text), c.fields);
  }
}

TEST_F(LayoutTest, DetailLevelsGiveTheirFieldsAndHeaders) {
  struct Case {
    GorlogDetailLevel level;
    std::vector<std::string> headers;
  };
  // Shared by default_, custom, the unlisted value 9 and the empty field list below, all of which
  // must end up with the same columns.
  const std::vector<std::string> defaults = {"datetime",   "message",      "level",      "logger",
                                             "callerfile", "callermethod", "callerline", "tid"};
  const Case cases[] = {
      {GorlogDetailLevel::minimal, {"time", "level", "message"}},
      {GorlogDetailLevel::default_, defaults},
      {GorlogDetailLevel::trace,
       {"datetime", "level", "message", "callermethod", "callerfile", "callerline"}},
      {GorlogDetailLevel::verbose,
       {"datetime", "hostname", "logger", "logsequence", "pid", "tid", "level", "message",
        "callermethod", "callerfile", "callerline"}},
      {GorlogDetailLevel::custom, defaults},
      {static_cast<GorlogDetailLevel>(9), defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Rc::Local<GorlogLayout> layout(c.level, 0);
    // The level is kept as passed, even 9, although the fields fall back to the default list.
    EXPECT_EQ(layout.getDetailLevel(), c.level);
    EXPECT_EQ(strings(layout.getFieldHeaders()), c.headers);
    // as_const picks the overload that returns the stored headers, the plain call the one that
    // computes them from the fields. Right after construction the two must agree.
    EXPECT_EQ(std::as_const(layout).getFieldHeaders(), layout.getFieldHeaders());
  }
  Rc::Local<GorlogLayout> fromEmpty(std::vector<LayoutField>{}, 0);
  EXPECT_EQ(fromEmpty.getDetailLevel(), GorlogDetailLevel::custom);
  EXPECT_EQ(strings(fromEmpty.getFieldHeaders()), defaults);
}

TEST_F(LayoutTest, StoredHeadersStayUntilComputedAnew) {
  // 40 is one past the last field, exceptionstack at 39. It still takes a place among the headers,
  // as an empty text.
  Rc::Local<GorlogLayout> layout(std::vector<LayoutField>{F::pid, static_cast<LayoutField>(40)}, 0);
  EXPECT_EQ(strings(std::as_const(layout).getFieldHeaders()),
            (std::vector<std::string>{"pid", ""}));
  // Changing the fields leaves the stored headers alone, so the const overload goes on answering
  // for pid and 40 until setFieldHeaders is called.
  layout.setFields({F::Class, F::combined});
  EXPECT_EQ(strings(std::as_const(layout).getFieldHeaders()),
            (std::vector<std::string>{"pid", ""}));
  EXPECT_EQ(strings(layout.getFieldHeaders()), (std::vector<std::string>{"Class", "message"}));
  EXPECT_TRUE(GorlogLayout::isValidDateFormat("no format"));
  EXPECT_FALSE(GorlogLayout::isValidDateFormat(""));
}

TEST_F(LayoutTest, RendersEachFieldOfAStampedRecord) {
  // Level 35 lies between Info (30) and Warn (40) and has no name, so the level field must show
  // its digits.
  Rc::Pointer<GorlogItem> item = record(static_cast<GorlogLevel>(35), "hello", "fn", "a.js", 7);
  item->time = System::Time::DateTime(STAMP);
  item->sequence = -4;
  item->logSequence = 12;
  item->loggerName = "main";
  item->hostName = "build01";
  item->userName = "ann";
  item->appName = "node";
  item->appVersion = "1.2.0";
  item->processName = "node.bin";
  item->processId = 4242;
  // The largest 32-bit unsigned value; read as signed it would print as -1.
  item->threadId = 4294967295u;
  struct Case {
    LayoutField field;
    const char* text;
  };
  // At this time the local day is already the 18th while UTC is still on the 17th, so a mix-up of
  // the two shows. It also fixes that date gives the UTC day alone, whereas dateutc gives the full
  // date and time.
  const Case cases[] = {
      {F::date, "2024/05/17"},
      {F::dateutc, "2024/05/17 23:30:00.250"},
      {F::datetime, "2024/05/18 01:30:00.250"},
      {F::datetimeutc, "2024/05/17 23:30:00.250"},
      {F::time, "01:30:00.250"},
      {F::timeutc, "23:30:00.250"},
      {F::timezone, ""},
      {F::epoch, ""},
      {F::sequence, "-4"},
      {F::logsequence, "12"},
      {F::level, "35"},
      {F::message, "hello"},
      {F::combined, "hello"},
      {F::datatype, "NoType"},
      {F::datalen, "0"},
      {F::data, ""},
      {F::logger, "main"},
      {F::Class, ""},
      {F::Namespace, ""},
      {F::appname, "node"},
      {F::appver, "1.2.0"},
      {F::procname, "node.bin"},
      {F::pid, "4242"},
      {F::procid, "4242"},
      {F::tid, "4294967295"},
      {F::threadid, "4294967295"},
      {F::hostname, "build01"},
      {F::username, "ann"},
      {F::callerfile, "a.js"},
      {F::callerpath, ""},
      {F::callerline, "7"},
      {F::callermethod, "fn"},
      {F::exceptionstack, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LAYOUT_FIELD_STRINGS[static_cast<int>(c.field)]);
    Rc::Local<GorlogLayout> layout(std::vector<LayoutField>{c.field}, 0);
    EXPECT_EQ(strings(layout.renderFields(item)), std::vector<std::string>{c.text});
  }
  // Values outside 0 to 39 add no text, unlike in the headers, where they leave an empty one. Five
  // fields therefore give three texts, and the repeated datetime is rendered both times.
  Rc::Local<GorlogLayout> repeated(
      std::vector<LayoutField>{F::datetime, static_cast<LayoutField>(40), F::level,
                               static_cast<LayoutField>(-1), F::datetime},
      0);
  EXPECT_EQ(strings(repeated.renderFields(item)),
            (std::vector<std::string>{"2024/05/18 01:30:00.250", "35", "2024/05/18 01:30:00.250"}));
}

// Rows in one second share the text of that second: a row of another
// second, one rounded up into the next second, and a return to an earlier
// second each get their own text.
TEST_F(LayoutTest, TimeTextsFollowEachRowsOwnSecond) {
  struct Case {
    long long offsetTicks;  // from STAMP, 23:30:00.2504 UTC
    const char* local;
    const char* utc;
  };
  // Ticks are 100 ns, so 5000000 is half a second: .2504 + .5 = .7504, shown as .750. The row
  // after the rounded one falls back into the first second, and -864000000000 is exactly one day
  // earlier at the same time of day.
  const Case cases[] = {
      {0, "2024/05/18 01:30:00.250", "2024/05/17 23:30:00.250"},
      {5000000, "2024/05/18 01:30:00.750", "2024/05/17 23:30:00.750"},
      {7492000, "2024/05/18 01:30:01.000", "2024/05/17 23:30:01.000"},  // .9996 rounds up
      {7000000, "2024/05/18 01:30:00.950", "2024/05/17 23:30:00.950"},
      {10000000, "2024/05/18 01:30:01.250", "2024/05/17 23:30:01.250"},
      {-864000000000, "2024/05/17 01:30:00.250", "2024/05/16 23:30:00.250"},
      {7000000, "2024/05/18 01:30:00.950", "2024/05/17 23:30:00.950"},
  };
  // One layout renders all rows in table order, so that text kept from one row could wrongly reach
  // the next. A new layout per row would weaken the check.
  Rc::Local<GorlogLayout> layout(std::vector<LayoutField>{F::datetime, F::datetimeutc, F::time},
                                 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    Rc::Pointer<GorlogItem> item = record(Info, "m");
    item->time = System::Time::DateTime(STAMP + c.offsetTicks);
    // Dropping 11 characters, the ten of the date and a space, leaves the time field's text.
    EXPECT_EQ(strings(layout.renderFields(item)),
              (std::vector<std::string>{c.local, c.utc, std::string(c.local).substr(11)}));
  }
}

// What a call gives: its text, or the text of what it throws.
template <class Call>
std::string outcome(const Call& call) {
  // The conversion to std::string is inside the try as well. Expected and rendered values both
  // pass through here, so a case that throws matches only if the messages are equal too.
  try {
    return std::string(call());
  } catch (const std::exception& e) {
    return std::string("threw: ") + e.what();
  }
}

// Every time field reads as the calendar writes the record's time, local
// (two hours east of UTC here) and UTC, across second, day, month and year
// ends, with the milliseconds rounded half up into the next second, and
// throws as the calendar does for times it cannot write.
TEST_F(LayoutTest, TimeTextsMatchTheCalendarAcrossBoundaries) {
  using System::Time::DateTime;
  using System::Time::Span;
  // The extra ticks reach below a millisecond, which is 10000 ticks: 999 ms plus 5000 ticks is
  // 999.5 ms, the smallest value that rounds into the next second.
  const auto at = [](int year, int month, unsigned day, unsigned hour, unsigned minute,
                     unsigned second, unsigned millisecond, long long ticks) {
    return (DateTime(year, month, day, hour, minute, second, millisecond) + Span(ticks)).toTicks();
  };
  const long long cases[] = {
      0,                                         // the first tick
      4999,                                      // rounds down to .000
      5000,                                      // rounds up to .001
      at(2024, 12, 31, 21, 59, 59, 999, 4999),   // local 23:59:59.999
      at(2024, 12, 31, 21, 59, 59, 999, 5000),   // local into the next year
      at(2024, 12, 31, 21, 59, 59, 999, 6000),   // the same second again
      at(2024, 12, 31, 23, 59, 59, 999, 5000),   // UTC into the next year
      at(2024, 2, 28, 23, 59, 59, 999, 9999),    // into a leap day
      at(2023, 2, 28, 21, 59, 59, 999, 5000),    // local into March
      at(2024, 5, 17, 23, 30, 0, 250, 4000),
      at(2024, 5, 17, 23, 30, 0, 250, 5000),
      at(2024, 5, 17, 23, 29, 59, 999, 5000),    // back to an earlier second
      at(30827, 12, 31, 23, 59, 59, 999, 5000),  // a five-digit year
      DateTime::MAX_FIELD_TICKS,
      LLONG_MAX,                                 // rounding past the last tick
      -1,
      LLONG_MIN,                                 // the null time
  };
  // Same order as the expected texts below, which are matched by index.
  const LayoutField fields[] = {F::datetime, F::datetimeutc, F::date, F::time, F::timeutc};
  for (const long long ticks : cases) {
    SCOPED_TRACE(ticks);
    // (Added as a span: a negative tick count is no instant of its own.)
    const DateTime time = DateTime() + Span(ticks);
    const auto local = [&] { return time.toLocal().toString(3); };
    const auto utc = [&] { return time.toString(3); };
    // The cuts are at fixed positions. Where a five-digit year is written they fall one character
    // early, so 30827/12/31 would be cut to 30827/12/3, and the field has to give the same.
    const std::string expected[] = {
        outcome(local),
        outcome(utc),
        outcome([&] { return utc().substr(0, 10); }),
        outcome([&] { return local().substr(11); }),
        outcome([&] { return utc().substr(11); }),
    };
    Rc::Pointer<GorlogItem> item = record(Info, "m");
    item->time = time;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      SCOPED_TRACE(LAYOUT_FIELD_STRINGS[static_cast<int>(fields[i])]);
      Rc::Local<GorlogLayout> layout(std::vector<LayoutField>{fields[i]}, 0);
      // at() turns an empty result into an exception, which outcome reports as a mismatch instead
      // of reading past the end.
      EXPECT_EQ(outcome([&] { return layout.renderFields(item).at(0); }), expected[i]);
    }
  }
}

// Calls the name functions directly, without a layout. Values that have no name come back as
// decimal digits.
TEST_F(LayoutTest, RendersLevelAndDataTypeNames) {
  const std::pair<int, const char*> levels[] = {{10, "Data"},  {20, "Debug"}, {30, "Info"},
                                                {40, "Warn"},  {50, "Error"}, {60, "Exception"},
                                                {70, "Fatal"}, {0, "0"},      {255, "255"}};
  for (const auto& [level, name] : levels) {
    EXPECT_EQ(std::string(levelName(static_cast<GorlogLevel>(level))), name);
  }
  const std::pair<int, const char*> types[] = {
      {0, "NoType"}, {1, "Tx"}, {2, "Rx"}, {3, "3"}, {65535, "65535"}};
  for (const auto& [type, name] : types) {
    EXPECT_EQ(std::string(dataTypeName(static_cast<DataType>(type))), name);
  }
}

TEST_F(LayoutTest, DataFieldsDumpUpToTheLimitAndCountTheWholeBuffer) {
  Rc::Local<GorlogLayout> layout(std::vector<LayoutField>{F::datatype, F::datalen, F::data}, 0);
  Rc::Pointer<GorlogItem> small =
      Rc::Heap<GorlogItem>::create(bytes({0x01, 0xAB, 0xFF}), User, "", "", "", 0);
  // No level is passed for a record made from a buffer; it gets Data by itself.
  EXPECT_EQ(small->level, Data);
  EXPECT_EQ(strings(layout.renderFields(small)), (std::vector<std::string>{"3", "3", "01 AB FF "}));

  std::vector<unsigned char> big(2000000);
  // The bytes repeat every 256. The last one dumped under the default limit has index 1048575,
  // whose low byte is FF, which is why the dump must end in "FF ".
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i);
  Rc::Pointer<GorlogItem> large = Rc::Heap<GorlogItem>::create(bytes(big), Tx, "", "", "", 0);
  const std::vector<BasicString<Utf8>> texts = layout.renderFields(large);
  // Has to stop the test on failure, since the next lines index into the vector.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "2000000");
  // Each byte takes three characters, so 1048576 bytes give 3145728, while datalen still reports
  // all 2000000.
  EXPECT_EQ(texts[2].size(), 3145728u);
  EXPECT_EQ(texts[2].substr(0, 12), "00 01 02 03 ");
  EXPECT_EQ(texts[2].substr(texts[2].size() - 3), "FF ");

  Rc::Local<GorlogLayout> two(std::vector<LayoutField>{F::data}, 2);
  EXPECT_EQ(strings(two.renderFields(small)), std::vector<std::string>{"01 AB "});
  // Only a limit of 0 stands for the default. A negative one dumps nothing, yet the length is
  // still that of the whole buffer.
  Rc::Local<GorlogLayout> negative(std::vector<LayoutField>{F::datalen, F::data}, -1);
  EXPECT_EQ(strings(negative.renderFields(small)), (std::vector<std::string>{"3", ""}));

  // A null buffer counts as length 0 with an empty dump, and the data type is still shown.
  Rc::Pointer<GorlogItem> nullData =
      Rc::Heap<GorlogItem>::create(Rc::Pointer<ByteBuffer>(), Rx, "", "", "", 0);
  EXPECT_FALSE(nullData->data);
  EXPECT_EQ(strings(layout.renderFields(nullData)), (std::vector<std::string>{"Rx", "0", ""}));
}

// A null record must raise the exception rather than give a row of empty texts.
TEST_F(LayoutTest, NullRecordThrowsAtTheFirstField) {
  Rc::Local<GorlogLayout> layout(GorlogDetailLevel::minimal, 0);
  EXPECT_THROW(layout.renderFields(Rc::Pointer<GorlogItem>()), Lang::NullPointerException);
}

}  // namespace
}  // namespace Gorlog
