/*
 * Checks the text, bytes and number-showing answers of the base, CSV, JSON and binary formatters,
 * and the factories that make them. Most tests build a record, set a layout on a formatter and
 * compare its output with text written out by hand; a few send records through a sink to see what
 * arrives there. The CSV header reads the process-wide GorlogManager, so the fixture pins the
 * application version and puts the old one back afterwards. The last test compares formatInto()
 * with format() instead of with fixed text.
 */
#include "logging/formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/binary_format.h"
#include "logging/csv_format.h"
#include "logging/file_sink.h"
#include "logging/json_format.h"
#include "logging/testing/recording_sink.h"

namespace Gorlog {
namespace {

using Testing::record;

constexpr long long STAMP = 133604622002504000;  // 2024-05-17 23:30:00.2504 UTC

// Keeps the manager's version from leaking between tests. The old value is read after the base
// SetUp() and restored before the base TearDown(), so the change lies wholly inside the engine's
// own set-up.
class FormatterTest : public Testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    m_savedVersion = GorlogManager::getInstance().appVersion;
    GorlogManager::getInstance().appVersion = "1.2.0";
  }
  void TearDown() override {
    GorlogManager::getInstance().appVersion = m_savedVersion;
    EngineTest::TearDown();
  }

  // "<pid>,<app>,<version>,<host>,Linux", values as the manager has them.
  static std::string identityLine() {
    // The values are joined unquoted, so the result matches a header only while none of them needs
    // CSV quoting. They are read at the time of the call, after SetUp() has set the version.
    const GorlogManager& manager = GorlogManager::getInstance();
    return std::to_string(manager.pid) + "," + manager.appName + "," + manager.appVersion + "," +
           manager.hostName + ",Linux";
  }

 private:
  BasicString<Utf8> m_savedVersion;
};

// Takes the length from the string, so zero bytes inside the data are kept.
Rc::Pointer<ByteBuffer> bytes(const std::string& data) {
  return Rc::Heap<ByteBuffer>::create(reinterpret_cast<const unsigned char*>(data.data()),
                                      data.size());
}

Rc::Pointer<GorlogItem> dataRecord(const std::string& data) {
  return Rc::Heap<GorlogItem>::create(bytes(data), User, "", "", "", 0);
}

TEST_F(FormatterTest, CsvHeaderNamesTheProcessAndTheColumns) {
  Rc::Local<CsvFormat> csv;
  // The header is two small tables: the process's column names and values, a blank line, then the
  // record column names with no rows yet.
  EXPECT_EQ(std::string(csv.header()),
            "pid,appName,appVersion,hostname,osFamily\n" + identityLine() + "\n\n" +
                "datetime,message,level,logger,callerfile,callermethod,callerline,tid\n");
  csv.setLayout(Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::minimal, 0));
  const std::string minimal = csv.header();
  // The tail is 20 characters long, counting both line ends. Starting at the line end before
  // "time" proves that the column line begins there; "datetime" would fail.
  EXPECT_EQ(minimal.substr(minimal.size() - 20), "\ntime,level,message\n");

  GorlogManager::getInstance().appVersion = "";
  EXPECT_NE(std::string(csv.header()).find(",,"), std::string::npos);
  // A value that would split the line is quoted like a row value.
  GorlogManager::getInstance().appVersion = "1,\"2\"";
  // The value 1,"2" becomes "1,""2""": outer quotes because of the comma and inner quotes doubled.
  // The commas around it in the search text show that it stays one field.
  EXPECT_NE(std::string(csv.header()).find(",\"1,\"\"2\"\"\","), std::string::npos);
}

TEST_F(FormatterTest, CsvRowsQuoteEveryValueAndDoubleInnerQuotes) {
  Rc::Pointer<GorlogItem> item = record(Info, "say \"hi\", ok", "fn", "a.js", 7);
  // The expected row reads 01:30 on the 18th, two hours ahead of the UTC time of STAMP, so the
  // test relies on a local zone with that offset. The fraction .2504 is shown with three digits,
  // as .250.
  item->time = System::Time::DateTime(STAMP);
  item->loggerName = "main";
  Rc::Local<CsvFormat> csv;
  EXPECT_EQ(std::string(csv.format(item)),
            "\"2024/05/18 01:30:00.250\",\"say \"\"hi\"\", ok\",\"Info\",\"main\",\"a.js\","
            "\"fn\",\"7\",\"" +
                std::to_string(item->threadId) + "\"\n");

  csv.setLayout(Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::minimal, 0));
  const std::string minimal = csv.format(record(Warn, "disk low"));
  // The time column comes first and differs from run to run, so just the last 19 characters are
  // compared, from the comma after the time to the line end.
  EXPECT_EQ(minimal.substr(minimal.size() - 19), ",\"Warn\",\"disk low\"\n");

  csv.setLayout(Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::minimal, 0));
  // A line break in a value is kept inside the quotes, so one record can span several lines of the
  // output.
  const std::string lines = csv.format(record(Info, "two\nlines"));
  EXPECT_NE(lines.find("\"two\nlines\"\n"), std::string::npos);

  csv.getLayout()->setFields({LayoutField::message});
  // Pairs of message and complete row. A message of one quote gives four: the outer pair and the
  // doubled one between them. In the last pair the message itself holds the text that separates
  // two values, and doubling its quotes keeps it one value.
  const std::pair<const char*, const char*> quoting[] = {
      {"", "\"\"\n"},
      {"\"", "\"\"\"\"\n"},
      {"a\"\"b", "\"a\"\"\"\"b\"\n"},
      {"end\"", "\"end\"\"\"\n"},
      {"x\",\"y", "\"x\"\",\"\"y\"\n"},
  };
  for (const auto& [message, row] : quoting) {
    SCOPED_TRACE(message);
    EXPECT_EQ(std::string(csv.format(record(Info, message))), row);
  }

  // Without fields the row is its line end alone. The null record is tried with the same empty
  // layout, so the exception does not depend on a field being read.
  csv.getLayout()->setFields({});
  EXPECT_EQ(std::string(csv.format(item)), "\n");
  EXPECT_THROW(csv.format(Rc::Pointer<GorlogItem>()), Lang::NullPointerException);
}

// Values are copied and searched for quotes a word at a time: every length
// around the word sizes, a quote at each place or none, and a quote in one
// value of a row that the others lack.
TEST_F(FormatterTest, CsvRowsDoubleQuotesAtAnyPlaceOfValuesOfAnyLength) {
  // A plain character-by-character rendering to compare with, kept simple so that it shares no
  // method with the code under test.
  const auto quoted = [](const std::string& value) {
    std::string text = "\"";
    for (const char c : value) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
  };
  Rc::Local<CsvFormat> csv;
  csv.getLayout()->setFields({LayoutField::message, LayoutField::logger});
  // The last logger has its quote at index 16, after sixteen plain characters; the empty one puts
  // two quotes right after the comma.
  const std::string loggers[] = {"", "main", "a\"b", "0123456789abcdef\""};
  // Length n gives n + 1 messages: one for each quote position and one without a quote. Lengths 0
  // to 40 make 861 messages, and the four loggers make 3444 rows.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t quote = 0; quote <= length; ++quote) {
      std::string message;
      for (std::size_t i = 0; i < length; ++i) message += static_cast<char>('a' + i % 26);
      if (quote < length) message[quote] = '"';  // quote == length: none
      for (const std::string& logger : loggers) {
        SCOPED_TRACE(message + " / " + logger);
        Rc::Pointer<GorlogItem> item = record(Info, message.c_str());
        item->loggerName = logger;
        EXPECT_EQ(std::string(csv.format(item)), quoted(message) + "," + quoted(logger) + "\n");
      }
    }
  }
}

TEST_F(FormatterTest, BaseFormatterWritesMessagesAndHexadecimalData) {
  Rc::Local<GorlogFormatter> base;
  EXPECT_EQ(std::string(base.format(record(Info, "a\nb"))), "a\nb");
  // The size 3 is given because the data starts with a zero byte, where a plain C string would
  // end. Each byte becomes two digits and a space, the last one included, so 3 bytes give 9
  // characters.
  const Rc::Pointer<ByteBuffer> hex = base.formatBinary(dataRecord(std::string("\x00\x7F\xA0", 3)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex->getData()), hex->getSize()),
            "00 7F A0 ");
  EXPECT_THROW(base.formatBinary(record(Info, "text")), Lang::NullPointerException);
  EXPECT_THROW(base.format(Rc::Pointer<GorlogItem>()), Lang::NullPointerException);

  Rc::Local<BinaryFormat> binary;
  Rc::Local<CsvFormat> csv;
  GorlogFormatter* const all[] = {&base, &csv, &binary};
  // The calls go through base class pointers, so overrides in the CSV and binary formatters are
  // the ones tested.
  for (GorlogFormatter* formatter : all) {
    // A null buffer has to stop the test here, because the next line dereferences it.
    ASSERT_TRUE(formatter->headerBinary());
    EXPECT_EQ(formatter->headerBinary()->getSize(), 0u);
    ASSERT_TRUE(formatter->footerBinary());
    EXPECT_EQ(formatter->footerBinary()->getSize(), 0u);
    EXPECT_EQ(std::string(formatter->footer()), "");
  }
  EXPECT_EQ(std::string(base.getExtension()), "log");
  EXPECT_EQ(std::string(csv.getExtension()), "log");
  EXPECT_EQ(std::string(binary.getExtension()), "binlog");
  EXPECT_FALSE(base.isBinary());
  EXPECT_FALSE(csv.isBinary());
  EXPECT_TRUE(binary.isBinary());
}

TEST_F(FormatterTest, BinaryFormatPassesPayloadsThroughUnframed) {
  Rc::Local<BinaryFormat> binary;
  Rc::Pointer<GorlogItem> item = dataRecord("abc");
  // Compares addresses, not contents: the formatter hands back the record's own buffer without a
  // copy.
  EXPECT_EQ(binary.formatBinary(item).get(), item->data.get());
  // A record without data gives a null pointer here, where the base formatter throws.
  EXPECT_FALSE(binary.formatBinary(record(Info, "text")));

  Rc::Pointer<Testing::RecordingSink> sink = Rc::Heap<Testing::RecordingSink>::create();
  sink->setFormatter(
      GorlogFormatter::getFormatter(GorlogFormat::binary, GorlogDetailLevel::verbose));
  // Holds a zero byte, a line feed, a carriage return and 0xFF, which text handling could cut
  // short or change.
  const std::string first("\x00\x01\x0A\x0D\xFF", 5);
  sink->log(dataRecord(first));
  sink->log(record(Info, "text"));
  sink->log(dataRecord("123"));
  sink->log(dataRecord(""));
  sink->log(dataRecord("4567"));
  // The text record and the empty payload add nothing, and no separator comes between payloads: 5
  // + 3 + 0 + 4 = 12 bytes. The zero text count below shows that the text record was not written
  // as text instead.
  EXPECT_EQ(sink->bytes(), first + "1234567");
  EXPECT_EQ(sink->textCount(), 0u);
}

TEST_F(FormatterTest, FactoryGivesCsvForTextAndXmlJsonLinesForJsonAndSharesLayouts) {
  enum Kind { CSV, JSON, BINARY };
  struct Case {
    GorlogFormat format;
    Kind kind;
  };
  // The value 7 has no enumerator, but the enum's underlying type is int, so the cast is well
  // defined. It takes the factory's last branch, as text and xml do.
  const Case cases[] = {{GorlogFormat::text, CSV},    {GorlogFormat::json, JSON},
                        {GorlogFormat::csv, CSV},     {GorlogFormat::xml, CSV},
                        {GorlogFormat::binary, BINARY}, {static_cast<GorlogFormat>(7), CSV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Rc::Pointer<GorlogFormatter> formatter =
        GorlogFormatter::getFormatter(c.format, GorlogDetailLevel::trace);
    // The three casts together also rule out a formatter that counts as two kinds at once.
    EXPECT_EQ(dynamic_cast<BinaryFormat*>(formatter.get()) != nullptr, c.kind == BINARY);
    EXPECT_EQ(dynamic_cast<JsonFormat*>(formatter.get()) != nullptr, c.kind == JSON);
    EXPECT_EQ(dynamic_cast<CsvFormat*>(formatter.get()) != nullptr, c.kind == CSV);
    EXPECT_EQ(formatter->getLayout()->getFields(),
              GorlogLayout::getFields(GorlogDetailLevel::trace));
  }

  Rc::Pointer<GorlogLayout> shared = Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::minimal, 0);
  Rc::Pointer<GorlogFormatter> a = GorlogFormatter::getFormatter(GorlogFormat::csv, shared);
  Rc::Pointer<GorlogFormatter> b = GorlogFormatter::getFormatter(GorlogFormat::csv, shared);
  EXPECT_EQ(a->getLayout().get(), shared.get());
  EXPECT_EQ(b->getLayout().get(), shared.get());
  // Changed after both formatters were made. The rows below can follow only if the formatters hold
  // this layout and not a copy of its fields.
  shared->setFields({LayoutField::message});
  EXPECT_EQ(std::string(a->format(record(Info, "m"))), "\"m\"\n");
  EXPECT_EQ(std::string(b->format(record(Info, "m"))), "\"m\"\n");

  Rc::Pointer<GorlogFormatter> fallback =
      GorlogFormatter::getFormatter(GorlogFormat::csv, Rc::Pointer<GorlogLayout>());
  // With a null layout the formatter must still have one, made for the default detail level by the
  // other factory.
  ASSERT_TRUE(fallback->getLayout());
  EXPECT_EQ(fallback->getLayout()->getDetailLevel(), GorlogDetailLevel::default_);
}

}  // namespace
}  // namespace Gorlog

namespace Gorlog {
namespace {

// A row written straight into a sink's buffer (formatInto) is the row
// format() gives, byte for byte, for every detail level and every kind of
// value; with too little room nothing is written and the size is told.
// Whether a sink's output may show a record's numbers, which decides
// whether a record routed beside other threads' takes them: only the
// engine's own formats answer from their fields; a class made from one,
// and any other sink, may read them.
TEST_F(FormatterTest, OnlyLayoutsWithoutNumberFieldsShowNoNumbers) {
  // The layout's fields cannot tell that this format() reads the sequence, so a class derived from
  // CsvFormat has to count as showing numbers.
  class OwnRows : public CsvFormat {
   public:
    BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
      return BasicString<Utf8>(std::to_string(item->sequence));
    }
  };
  const auto layout = [](std::vector<LayoutField> fields) {
    return Rc::Heap<GorlogLayout>::create(fields, 0);
  };
  // The trace fields hold no number, while the verbose ones include logsequence. The binary
  // formatter is given the verbose level too and still answers false, since it passes on payloads
  // without writing fields.
  const struct {
    const char* what;
    Rc::Pointer<GorlogFormatter> formatter;
    bool shows;
  } cases[] = {
      {"csv, default fields", GorlogFormatter::getFormatter(GorlogFormat::csv, GorlogDetailLevel::default_), false},
      {"csv, verbose (logsequence)", GorlogFormatter::getFormatter(GorlogFormat::csv, GorlogDetailLevel::verbose), true},
      {"csv, custom with sequence", GorlogFormatter::getFormatter(GorlogFormat::csv, layout({LayoutField::message, LayoutField::sequence})), true},
      {"json, trace fields", GorlogFormatter::getFormatter(GorlogFormat::json, GorlogDetailLevel::trace), false},
      {"json, custom with logsequence", GorlogFormatter::getFormatter(GorlogFormat::json, layout({LayoutField::logsequence})), true},
      {"binary", GorlogFormatter::getFormatter(GorlogFormat::binary, GorlogDetailLevel::verbose), false},
      {"a class of its own", Rc::Heap<OwnRows>::create(), true},
      {"the base formatter", Rc::Heap<GorlogFormatter>::create(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.formatter->showsNumbers(), c.shows);
    // The file sink has to give the same answer as the formatter it was handed.
    Rc::Pointer<FileSink> file = Rc::Heap<FileSink>::create();
    file->setFormatter(c.formatter);
    EXPECT_EQ(file->showsNumbers(), c.shows);
  }
  // Fields changed later are answered for.
  Rc::Pointer<GorlogLayout> changed = layout({LayoutField::message});
  Rc::Pointer<GorlogFormatter> csv = GorlogFormatter::getFormatter(GorlogFormat::csv, changed);
  EXPECT_FALSE(csv->showsNumbers());
  // The layout is edited in place with no call on the formatter, so an answer worked out once and
  // stored would be stale here.
  changed->setFields({LayoutField::message, LayoutField::sequence});
  EXPECT_TRUE(csv->showsNumbers());
  // Neither a sink of another kind nor a file sink without a formatter
  // writes a number of its own.
  Rc::Pointer<Testing::RecordingSink> other = Rc::Heap<Testing::RecordingSink>::create();
  EXPECT_TRUE(other->showsNumbers());
  Rc::Pointer<FileSink> bare = Rc::Heap<FileSink>::create();
  bare->setFormatter(Rc::Pointer<GorlogFormatter>());
  EXPECT_FALSE(bare->showsNumbers());
}

TEST(CsvFormatIntoTest, WritesWhatFormatGivesOrAsksForRoom) {
  // The records vary what a row's size depends on: doubled quotes, a level given by the bare
  // number 35, empty texts, a 5000-character message, a negative sequence, and a data buffer in
  // place of text.
  Rc::Pointer<GorlogItem> quoted = record(Warn, "say \"hi\", ok", "fn", "a\"b.js", 7);
  Rc::Pointer<GorlogItem> unnamed = record(static_cast<GorlogLevel>(35), "odd level", "", "", 0);
  Rc::Pointer<GorlogItem> empty = record(Info, "", "", "", 0);
  Rc::Pointer<GorlogItem> stamped = record(Error, std::string(5000, 'm').c_str(), "method",
                                           "file.js", 123456789);
  stamped->loggerName = "logger";
  stamped->hostName = "host,with\"quote";
  stamped->threadId = 4242;
  stamped->sequence = -5;
  Rc::Pointer<GorlogItem> data = Rc::Heap<GorlogItem>::create(
      Rc::Heap<ByteBuffer>::create(reinterpret_cast<const unsigned char*>("\x01\xff"), 2), User,
      "data", "", "", 0);
  // Builds a layout of all fields by casting 0 up to LAYOUT_FIELD_COUNT - 1, which needs the
  // enumerators to run from 0 without gaps. A field added within that count is covered without a
  // change here.
  const std::vector<LayoutField> every = [] {
    std::vector<LayoutField> fields;
    for (int i = 0; i < LAYOUT_FIELD_COUNT; ++i) fields.push_back(static_cast<LayoutField>(i));
    return fields;
  }();
  const Rc::Pointer<GorlogLayout> layouts[] = {
      Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0),
      Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::minimal, 0),
      Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::trace, 0),
      Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::verbose, 0),
      Rc::Heap<GorlogLayout>::create(every, 0),
  };
  for (std::size_t l = 0; l < std::size(layouts); ++l) {
    Rc::Local<CsvFormat> csv;
    csv.setLayout(layouts[l]);
    for (const Rc::Pointer<GorlogItem>& item : {quoted, unnamed, empty, stamped, data}) {
      const std::string expected = csv.format(item);
      // The 300 spare bytes show that the returned size is that of the row and not of the room.
      std::string room(expected.size() + 300, '\0');
      ASSERT_EQ(csv.formatInto(item, room.data(), room.size()), expected.size()) << l;
      EXPECT_EQ(room.substr(0, expected.size()), expected) << l << " " << item->message;
      // One byte too few is the closest miss. The subtraction cannot wrap, as a row has at least
      // its line end. The size alone is compared, because the contents of out are undefined when
      // the row does not fit.
      std::string tight(expected.size() - 1, '#');
      EXPECT_EQ(csv.formatInto(item, tight.data(), tight.size()), expected.size()) << l;
    }
  }
}

}  // namespace
}  // namespace Gorlog
