/*
 * Checks how configuration documents become a GorlogConfig: small XML texts are loaded and the
 * resulting rules and sinks compared with what their attributes should give. One document goes
 * through several encodings, a second group of inputs must come back null, and further tests cover
 * the case of the root element, sink and rule attributes and level words. One test goes beyond
 * parsed values: it logs through the loaded rules and reads the file written. Sinks are reached
 * through the rules that name them.
 */
#include "logging/config_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/file_sink.h"
#include "logging/testing/log_folder.h"
#include "system/file_system.h"

namespace Gorlog {
namespace {

using Testing::LogFolderTest;

// A sink of the configuration as a FileSink.
FileSink& fileSink(const Rc::Pointer<GorlogSink>& sink) {
  // getSink hands its FileSink back as a GorlogSink, so the cast is needed to reach the file
  // settings.
  auto* file = dynamic_cast<FileSink*>(sink.get());
  EXPECT_NE(file, nullptr);
  return *file;
}

// The names of a rule's sinks, in order.
std::vector<std::string> targets(const Rc::Pointer<GorlogRule>& rule) {
  // Repeats are kept, so a rule that names a sink twice shows it twice.
  std::vector<std::string> found;
  for (const Rc::Pointer<GorlogSink>& sink : rule->sinks) found.push_back(sink->getName());
  return found;
}

// The document's bytes in another encoding, byte-order mark first.
template <class Enc>
std::string encoded(const std::string& utf8, const std::string& mark) {
  const BasicString<Enc> text(utf8.c_str());
  std::string bytes = mark;
  for (const auto unit : text) {
    for (std::size_t i = 0; i < sizeof unit; ++i) {
      // The lowest byte goes first whatever the host's byte order, which makes the result
      // little-endian: "<" (0x3C) becomes 3C 00 in UTF-16 and 3C 00 00 00 in UTF-32.
      bytes += static_cast<char>((static_cast<std::uint32_t>(unit) >> (8 * i)) & 0xFF);
    }
  }
  return bytes;
}

// The rule stands before the sinks it names, so it can only be resolved once the whole document is
// collected. Attribute names and words are in mixed case on purpose, and the console sink is one
// that getSink answers with null.
const std::string DOCUMENT =
    "<?xml version=\"1.0\"?>\n"
    "<Settings><!-- wrappers are transparent -->\n"
    " <Gorlog>\n"
    "  <config Enabled=\"FALSE\" persistent=\"1\"/>\n"
    "  <rule Logger=\"Net\" sinks=\" S1 ,s2,,S1\"/>\n"
    "  <sink Name=\"S1\" TYPE=\"FILE\" Format=\"BINARY\" prefix=\"Caf\xC3\xA9\" "
    "SizeRotationKB=\"0x10\""
    " daterotation=\"Hourly\" async=\"0\" append=\"true\" subdir=\"/var/tmp/x\"/>\n"
    "  <sink name=\"s2\" type=\"file\" async=\"no\" detaillevel=\"trace\"/>\n"
    "  <sink name=\"c\" type=\"console\"/>\n"
    " </Gorlog>\n"
    "</Settings>\n";

class ConfigParserTest : public LogFolderTest {};

TEST_F(ConfigParserTest, ReadsTheSameConfigurationInEveryEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The UTF-16 mark is also the start of the UTF-32 one, so two bytes are not enough to tell them
  // apart. The explicit length 4 keeps the two zero bytes, at which a plain C string would end.
  const Case CASES[] = {
      {"UTF-8", DOCUMENT},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + DOCUMENT},
      {"UTF-16LE", encoded<Lang::Platform::Utf16>(DOCUMENT, std::string("\xFF\xFE", 2))},
      {"UTF-32LE", encoded<Lang::Platform::Utf32>(DOCUMENT, std::string("\xFF\xFE\0\0", 4))},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::string path = writeFile("encoded.config", c.bytes);
    Rc::Pointer<GorlogConfig> config = GorlogConfigParser::loadConfigXML(System::Path(path));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->path.getText8(), path);
    // The file is not written again after loading, so its time must still equal the one taken
    // before the content was read.
    EXPECT_EQ(config->modifiedTime,
              System::FileSystem::getInstance().getFileModifiedTime(System::Path(path)));
    EXPECT_FALSE(config->enabled);
    EXPECT_TRUE(config->persistent);
    const std::vector<Rc::Pointer<GorlogRule>> rules = config->getRules();
    // The console sink must not cost the document its rule: an unknown type drops that sink alone.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->getLoggerName(), "Net");
    // Named before they are described; names are lower-cased, repeats kept.
    EXPECT_EQ(targets(rules[0]), (std::vector<std::string>{"s1", "s2", "s1"}));
    FileSink& binary = fileSink(rules[0]->sinks[0]);
    EXPECT_EQ(binary.getLogFilePrefix(), "Caf\xC3\xA9");
    EXPECT_EQ(binary.getExtension(), "binlog");
    // Numbers may be hexadecimal: "0x10" is 16.
    EXPECT_EQ(binary.getSizeRotationKB(), 16);
    EXPECT_EQ(binary.getDateRotation(), DateRotationMode::hourly);
    EXPECT_FALSE(binary.isAsync());
    EXPECT_TRUE(binary.getAppendExistingLog());
    EXPECT_EQ(binary.getLogDir().getText8(), "/var/tmp/x");
    // This sink gives no format, so choose falls back to position 0, "text", whatever the
    // variable's name suggests.
    FileSink& csv = fileSink(rules[0]->sinks[1]);
    EXPECT_EQ(csv.getExtension(), "log");
    // "no" is neither "true" nor "false" and holds no number, so it reads as false; with the
    // attribute left out the sink would be asynchronous.
    EXPECT_FALSE(csv.isAsync());
    EXPECT_FALSE(csv.getAppendExistingLog());
    EXPECT_EQ(csv.getSizeRotationKB(), 0);
    EXPECT_EQ(csv.getDateRotation(), DateRotationMode::none);
    EXPECT_EQ(csv.getFormatter()->getLayout()->getDetailLevel(), GorlogDetailLevel::trace);
    // Without a folder of its own, the manager's log root.
    EXPECT_EQ(csv.getLogDir().getText8(), m_folder + "/root");
  }
}

TEST_F(ConfigParserTest, RejectsWhatIsNoConfiguration) {
  // Loads on its own, having a closed root, a sink and a rule, so in the cases that put a mark
  // before it the mark alone is the reason for rejection.
  const std::string sinkAndRule = "<Gorlog><sink type=\"file\"/><rule/></Gorlog>";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Null comes about in two ways. A complete document that collects no sink and no rule returns
  // null directly: "Sink" with a capital is not a registered element. A document whose root is
  // still open throws in readConfig, and loadConfigXML catches that, even when whole sinks were
  // already collected.
  const Case CASES[] = {
      {"only config", "<Gorlog><config enabled=\"true\"/></Gorlog>"},
      {"no known element", "<Other><Sink type=\"file\"/></Other>"},
      {"empty", ""},
      {"UTF-32 big-endian mark", std::string("\0\0\xFE\xFF", 4) + sinkAndRule},
      {"UTF-16 big-endian mark", "\xFE\xFF" + sinkAndRule},
      // Read while being written: the root element is not closed.
      {"cut after the sinks", "<Gorlog><sink type=\"file\"/>"},
      {"cut inside a rule", "<Gorlog><sink type=\"file\"/><rule logger=\"a\" sin"},
      {"root in another case, cut", "<gorlog><sink type=\"file\"/><rule/>"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(GorlogConfigParser::loadConfigXML(System::Path(writeFile("no.config", c.bytes))));
  }
  // A missing file and a folder in place of a file must also end in null, with no exception
  // reaching the caller.
  EXPECT_FALSE(GorlogConfigParser::loadConfigXML(System::Path(m_folder + "/missing.config")));
  EXPECT_FALSE(GorlogConfigParser::loadConfigXML(System::Path(m_folder)));
}

TEST_F(ConfigParserTest, RootElementInAnotherCaseRecordsNothing) {
  // "gorlog" is not a registered name, so the node never learns that it is inside the root. It
  // still adds an empty description for each sink and rule element, but drops their attributes.
  // The sink then has no type and is not built, while the rule is built from defaults alone, which
  // is why the configuration is not null.
  Rc::Pointer<GorlogConfig> config = load(
      "<gorlog><sink name=\"s\" type=\"file\"/>"
      "<rule logger=\"x\" sinks=\"s\" level=\"warn\" action=\"drop\"/></gorlog>");
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->getSinks().empty());
  const std::vector<Rc::Pointer<GorlogRule>> rules = config->getRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->getLoggerName(), "");
  EXPECT_TRUE(rules[0]->sinks.empty());
  EXPECT_TRUE(rules[0]->enabled);
  EXPECT_EQ(rules[0]->action, Pass);
  EXPECT_EQ(rules[0]->levelMode, Any);
  EXPECT_EQ(rules[0]->dataType, ANY_DATA_TYPE);
}

TEST_F(ConfigParserTest, SinkAttributesAndUnnamedSinks) {
  // Both file sinks lack a name and get the default "sink", so the one name in the rule,
  // lower-cased from "SINK", finds the two in document order. The colorconsole sink is left out.
  Rc::Pointer<GorlogConfig> config = load(
      "<Gorlog><sink type=\"file\" async=\"no\" async=\"yes\"/><sink type=\"File\"/>"
      "<sink type=\"colorconsole\"/><rule sink=\"SINK\"/></Gorlog>");
  ASSERT_TRUE(config);
  const std::vector<Rc::Pointer<GorlogRule>> rules = config->getRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(targets(rules[0]), (std::vector<std::string>{"sink", "sink"}));
  // The first value of a repeated attribute wins; without one, asynchronous.
  EXPECT_FALSE(rules[0]->sinks[0]->isAsync());
  EXPECT_TRUE(rules[0]->sinks[1]->isAsync());
}

TEST_F(ConfigParserTest, RuleAttributes) {
  struct Case {
    const char* attributes;
    LevelMode mode;
    int level;
    int minLevel;
    int maxLevel;
    std::vector<GorlogLevel> levels;
    DataType dataType;
  };
  const int I = Info, E = Exception;  // the filter's own defaults
  const Case CASES[] = {
      {"level=\"WARN\"", Single, 40, I, E, {}, ANY_DATA_TYPE},
      {"level=\"35\"", Single, 35, I, E, {}, ANY_DATA_TYPE},
      {"level=\"verbose\"", Any, 0, I, E, {}, ANY_DATA_TYPE},
      {"level=\"300\"", Single, 44, I, E, {}, ANY_DATA_TYPE},
      {"minlevel=\"info\"", Range, I, 30, 255, {}, ANY_DATA_TYPE},
      {"maxlevel=\"warn\"", Range, I, 0, 40, {}, ANY_DATA_TYPE},
      {"levellist=\"info, error\" level=\"fatal\" minlevel=\"data\"",
       List,
       I,
       I,
       E,
       {Info, Error},
       ANY_DATA_TYPE},
      {"levellist=\",\" level=\"Fatal\"", Single, 70, I, E, {}, ANY_DATA_TYPE},
      {"datatype=\"7\"", Any, 0, I, E, {}, static_cast<DataType>(7)},
      {"datatype=\"USER\"", Any, 0, I, E, {}, User},
      {"datatype=\"foo\"", Any, 0, I, E, {}, ANY_DATA_TYPE},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.attributes);
    // A rule that names no sinks is still added, so the cases need no sink element.
    Rc::Pointer<GorlogConfig> config =
        load(std::string("<Gorlog><rule ") + c.attributes + "/></Gorlog>");
    ASSERT_TRUE(config);
    const Rc::Pointer<GorlogRule> rule = config->getRules().at(0);
    EXPECT_EQ(rule->levelMode, c.mode);
    EXPECT_EQ(rule->level, c.level);
    EXPECT_EQ(rule->minLevel, c.minLevel);
    EXPECT_EQ(rule->maxLevel, c.maxLevel);
    EXPECT_EQ(rule->levels, c.levels);
    EXPECT_EQ(rule->dataType, c.dataType);
  }

  // The logger pattern and the filters must come back with their capitals, while "TRUE" and "DROP"
  // are understood in any case.
  Rc::Pointer<GorlogConfig> config = load(
      "<Gorlog><rule logger=\"Main\" messagefilter=\"Disk\" sourcefilter=\"Host\" "
      "tracefilter=\"App.js\" last=\"TRUE\" enabled=\"0.5\" action=\"DROP\"/></Gorlog>");
  ASSERT_TRUE(config);
  const Rc::Pointer<GorlogRule> rule = config->getRules().at(0);
  EXPECT_EQ(rule->getLoggerName(), "Main");
  EXPECT_EQ(rule->messageFilter, "Disk");
  EXPECT_EQ(rule->sourceFilter, "Host");
  EXPECT_EQ(rule->traceFilter, "App.js");
  EXPECT_TRUE(rule->last);
  EXPECT_FALSE(rule->enabled);  // 0.5 is cut to 0
  EXPECT_EQ(rule->action, Drop);
}

TEST_F(ConfigParserTest, FiltersKeepTheirCaseAndMatchCaseSensitively) {
  // A filter as written passes the records that hold it in that case and
  // no others; lower-cased it would never pass a capital.
  struct Case {
    const char* attribute;
    const char* value;
  };
  const Case cases[] = {{"messagefilter", "Disk"},
                        {"sourcefilter", "|Web|"},
                        {"tracefilter", "App.js|"}};
  // Gives each case a folder of its own, so that onlyFile does not meet the output of an earlier
  // case.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string folder = m_folder + "/filtered" + std::to_string(index++);
    Rc::Pointer<GorlogConfig> config =
        load("<Gorlog><sink name=\"s\" type=\"file\" async=\"false\" layoutfields=\"message\" "
             "subdir=\"" + folder + "\"/><rule sinks=\"s\" " + c.attribute + "=\"" + c.value +
             "\"/></Gorlog>");
    ASSERT_TRUE(config);
    // Each case sets one filter, so the three joined equal its value only if the other two are
    // empty.
    EXPECT_EQ(std::string(config->getRules().at(0)->messageFilter) +
                  std::string(config->getRules().at(0)->sourceFilter) +
                  std::string(config->getRules().at(0)->traceFilter),
              c.value);
    // The two records differ in case in logger name, message and source file alike, so whichever
    // filter the case sets has to pass the first and stop the second.
    route(config, "Web")->log(Warn, "Disk full", "", "App.js", 1);
    route(config, "web")->log(Warn, "disk full", "", "app.js", 2);
    flushAll(config);
    const std::string content = onlyFile(folder);
    EXPECT_NE(content.find("\"Disk full\""), std::string::npos);
    EXPECT_EQ(content.find("\"disk full\""), std::string::npos);
  }
}

TEST(ConvertToLevelTest, NamesAndNumbers) {
  // Names match only in lower case, so "Info" falls through to the number reading and gives 0;
  // ruleOf lower-cases its words before the call. Digits count up to the first other character
  // ("12abc" is 12), and 300 keeps its low 8 bits, 300 - 256 = 44.
  const struct {
    const char* text;
    int level;
  } CASES[] = {{"data", 10},  {"debug", 20},     {"info", 30},  {"warn", 40},
               {"error", 50}, {"exception", 60}, {"fatal", 70}, {"Info", 0},
               {"0x20", 32},  {"300", 44},       {"12abc", 12}, {"", 0}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(convertToLevel(c.text), c.level);
  }
}

}  // namespace
}  // namespace Gorlog
