// The engine's numbers under a process locale with a decimal comma and
// digit grouping: every text it parses or prints is the same as under "C".
// The locale de_DE.UTF-8 is built for this test (LOCPATH) when the machine
// has none.

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "lang/atom/atom.h"
#include "lang/string_stream.h"
#include "logging/csv_format.h"
#include "logging/file_sink.h"
#include "logging/json_format.h"
#include "logging/testing/log_folder.h"
#include "text/format.h"
#include "text/string_to_number.h"

// The C library's setlocale keeps a copy of LOCPATH that it never frees;
// that block is not ours, and the leak checker of a sanitizer build is told
// so.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace Gorlog {
namespace {

const char* const GERMAN = "de_DE.UTF-8";

// Switches the C and the C++ global locale for one scope, as a native
// module or an embedding program may do.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) : m_savedCpp(std::locale()) {
    m_savedC = std::setlocale(LC_ALL, nullptr);
    m_active = std::setlocale(LC_ALL, name) != nullptr;
    if (m_active) std::locale::global(std::locale(name));
  }
  ~ProcessLocale() {
    std::locale::global(m_savedCpp);
    std::setlocale(LC_ALL, m_savedC.c_str());
  }
  bool active() const { return m_active; }

 private:
  std::string m_savedC;
  std::locale m_savedCpp;
  bool m_active = false;
};

// Everything the engine reads or writes of one input, as text.
std::string outcome(const std::string& text) {
  std::string out;
  const char* end = nullptr;
  const Text::ParsedNumber number = Text::stringToNumber(text.c_str(), nullptr, &end);
  const std::size_t consumed = end == nullptr ? 0 : static_cast<std::size_t>(end - text.c_str());
  out += "type " + std::to_string(number.type) + " read " +
         std::to_string(consumed) + " value ";
  if (number.type == Text::ParsedNumber::FLOAT64) {
    Lang::BasicOstringStream<Lang::Platform::Utf8> printed;
    printed.precision(17);
    printed << number.float64();
    out += std::string(printed.str());
  } else if (number.type == Text::ParsedNumber::INT64) {
    out += std::to_string(number.int64());
  }
  // The typed value: its parse, its casts and its text.
  Lang::Atom atom;
  atom.parse(BasicString<Utf8>(text));
  out += " | atom " + std::string(atom.toString()) + " as int " +
         std::to_string(Lang::Atom(text.c_str()).asInt32()) + " as double " +
         std::string(Lang::Atom(Lang::Atom(text.c_str()).asFloat64()).toString());
  return out;
}

const std::vector<std::string> NUMBERS = {
    "1.5",   "1,5",    "4.0e1", "1,5e1", "-2.25e-3", "12345678.875", "0x1p3", "1e400",
    "08",    "1.",     ".5",    ",5",    "42",       "1 000",        "3,000.5", "inf",
    "1.5e",  "7,0",    "0,0",   "2.5abc"};

TEST(LocaleTest, NumbersAreReadAndPrintedAsUnderCWhateverTheProcessLocale) {
  std::vector<std::string> underC;
  for (const std::string& text : NUMBERS) underC.push_back(outcome(text));
  // Printing through the library's streams and formatter.
  auto printed = [] {
    Lang::BasicOstringStream<Lang::Platform::Utf8> stream;
    stream << 1234567 << ' ' << 1.5 << ' ' << 1234567.25 << ' ' << -0.125;
    return std::string(stream.str()) + " | " +
           std::string(Lang::format("%d %f %.3e %g", 1234567, 1.5, 1234.5, 0.25));
  };
  const std::string printedUnderC = printed();
  EXPECT_EQ(underC[0], "type 12 read 3 value 1.5 | atom 1.5 as int 1 as double 1.5");
  EXPECT_EQ(underC[1], "type 4 read 1 value 1 | atom 1,5 as int 1 as double 1");
  EXPECT_EQ(underC[2], "type 12 read 5 value 40 | atom 40 as int 40 as double 40");

  ProcessLocale german(GERMAN);
  ASSERT_TRUE(german.active()) << GERMAN << " is not installed and LOCPATH does not hold it";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  for (std::size_t i = 0; i < NUMBERS.size(); ++i) {
    SCOPED_TRACE(NUMBERS[i]);
    EXPECT_EQ(outcome(NUMBERS[i]), underC[i]);
  }
  EXPECT_EQ(printed(), printedUnderC);
}

class LocaleConfigTest : public Testing::LogFolderTest {};

TEST_F(LocaleConfigTest, OneConfigurationGivesTheSameRulesSizesAndRowsUnderEveryLocale) {
  const std::string document =
      "<Gorlog><sink name=\"a\" type=\"file\" format=\"csv\" sizerotationkb=\"1,5e1\" "
      "subdir=\"" + m_folder + "/a\"/>"
      "<sink name=\"b\" type=\"file\" format=\"json\" sizerotationkb=\"1.5e1\" "
      "layoutfields=\"datetime,message,callerline,pid\" subdir=\"" + m_folder + "/b\"/>"
      "<rule sinks=\"a\" minlevel=\"4.0e1\" maxlevel=\"6,5e1\"/>"
      "<rule sinks=\"b\" level=\"0x1e\" levellist=\"2.0e1, 3,0e1\"/></Gorlog>";
  auto describe = [&] {
    Rc::Pointer<GorlogConfig> config = load(document);
    std::string out;
    for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) {
      const auto* file = dynamic_cast<const FileSink*>(sink.get());
      out += "size " + std::to_string(file->getSizeRotationKB()) + "; ";
    }
    for (const Rc::Pointer<GorlogRule>& rule : config->getRules()) {
      out += "mode " + std::to_string(static_cast<int>(rule->levelMode)) + " min " +
             std::to_string(rule->minLevel) + " max " + std::to_string(rule->maxLevel) +
             " level " + std::to_string(rule->level) + " list";
      for (const GorlogLevel level : rule->levels) out += " " + std::to_string(level);
      out += "; ";
    }
    Rc::Pointer<GorlogItem> item(
        Rc::Heap<GorlogItem>::create(Info, "m", "fn", "a.js", 1234567));
    item->time = System::Time::DateTime(133604622002504000);
    item->processId = 7654321;
    for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) {
      out += std::string(sink->getFormatter()->format(item));
    }
    return out;
  };
  const std::string underC = describe();
  EXPECT_NE(underC.find("size 1; size 15; mode 1 min 40 max 6 level 30 list; "
                        "mode 2 min 30 max 60 level 30 list 20 3 0; "),
            std::string::npos)
      << underC;
  ProcessLocale german(GERMAN);
  ASSERT_TRUE(german.active()) << GERMAN << " is not installed and LOCPATH does not hold it";
  EXPECT_EQ(describe(), underC);
}

}  // namespace
}  // namespace Gorlog
