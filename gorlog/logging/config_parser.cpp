#include "logging/config_parser.h"

#include <climits>
#include <locale>

#include "lang/atom/atom.h"
#include "lang/exception.h"
#include "lang/locale.h"
#include "logging/file_sink.h"
#include "logging/layout.h"
#include "system/file_system.h"
#include "xml/node_factory.h"
#include "xml/node_reader.h"

#define LANG_SOURCE_FILE "gorlog/logging/config_parser.cpp"

namespace Gorlog {

using Attributes = GorlogConfigParser::Attributes;

namespace {

// Lower case in the "C" locale: only A to Z change.
BasicString<Utf8> lower(BasicString<Utf8> text) {
  const auto& ctype = std::use_facet<std::ctype<char>>(Lang::g_cLocale);
  ctype.tolower(text.data(), text.data() + text.size());
  return text;
}

const BasicString<Utf8>* find(const Attributes& description, const char* name) {
  const auto it = description.find(name);
  return it == description.end() ? nullptr : &it->second;
}

BasicString<Utf8> text(const Attributes& description, const char* name, const char* absent = "") {
  const BasicString<Utf8>* value = find(description, name);
  return value ? *value : BasicString<Utf8>(absent);
}

BasicString<Utf8> word(const Attributes& description, const char* name, const char* absent = "") {
  return lower(text(description, name, absent));
}

// "true"/"false" in any case; otherwise a number, true when not 0 after
// cutting the fraction; any other text is false.
bool boolean(const Attributes& description, const char* name, bool absent) {
  const BasicString<Utf8>* value = find(description, name);
  if (!value) return absent;
  const BasicString<Utf8> lowered = lower(*value);
  if (lowered == "true") return true;
  if (lowered == "false") return false;
  const long long number = Lang::Atom(value->c_str()).asInt64();
  return number != 0 && number != LLONG_MIN;  // LLONG_MIN: no number
}

int integer(const Attributes& description, const char* name) {
  const BasicString<Utf8>* value = find(description, name);
  return value ? Lang::Atom(value->c_str()).asInt32() : 0;
}

bool isSpace(wchar_t c) { return Lang::Platform::isWhiteSpace(c); }

// The pieces of text between commas, trimmed, lower-cased, empty ones
// left out.
std::vector<BasicString<Utf8>> nameList(const BasicString<Utf8>& text) {
  std::vector<BasicString<Utf8>> parts;
  Lang::split(parts, text, L',');
  std::vector<BasicString<Utf8>> names;
  for (BasicString<Utf8>& part : parts) {
    Lang::trimLeftIf(part, isSpace);
    Lang::trimRightIf(part, isSpace);
    if (!part.empty()) names.push_back(lower(part));
  }
  return names;
}

// The position of text in words, or fallback.
template <std::size_t N>
int choose(const BasicString<Utf8>& text, const char* const (&words)[N], int fallback) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == words[i]) return static_cast<int>(i);
  }
  return fallback;
}

const char* const FORMATS[] = {"text", "json", "csv", "xml", "binary"};
const char* const DETAIL_LEVELS[] = {"minimal", "default", "trace", "verbose", "custom"};
const char* const DATE_ROTATIONS[] = {"none", "hourly", "daily", "monthly"};
const char* const DATA_TYPES[] = {"notype", "tx", "rx", "user"};

DataType dataType(const Attributes& description) {
  const BasicString<Utf8>* value = find(description, "datatype");
  if (!value) return ANY_DATA_TYPE;
  const int known = choose(lower(*value), DATA_TYPES, -1);
  if (known >= 0) return static_cast<DataType>(known);
  // A text without a number reads as 65535: any data type.
  return static_cast<DataType>(Lang::Atom(value->c_str()).asUint16());
}

// The kept sinks by name, each name's in list order: a rule finds its
// sinks in time linear in the names it gives, however many sinks there are.
using SinksByName =
    std::unordered_map<std::string, std::vector<Rc::Pointer<GorlogSink>>>;
SinksByName sinksByName(const std::vector<Rc::Pointer<GorlogSink>>& sinks) {
  SinksByName byName;
  for (const Rc::Pointer<GorlogSink>& sink : sinks) byName[sink->getName()].push_back(sink);
  return byName;
}

// getRule with the sinks by name.
Rc::Pointer<GorlogRule> ruleOf(Attributes& description, const SinksByName& sinksByName);

// The node of a document's first element: it stands in for the node the
// factory would give that element and notes whether the element was
// closed. A document cut short (a file read while it is being written)
// leaves its first element open.
class DocumentRoot : public Xml::DefaultNode {
 public:
  explicit DocumentRoot(Xml::NodeFactory& factory) : m_factory(factory) {}

  void setNodeType(const Xml::String8& name) override {
    m_open = true;
    m_element = m_factory.createNode(name);
    if (m_element) m_element->setNodeType(name);
  }
  Rc::Pointer<Xml::INode> insertNodeAttribute(const Xml::String8& name,
                                              const Xml::String8& value) override {
    if (m_element) m_element->insertNodeAttribute(name, value);
    return Rc::Pointer<Xml::INode>(this);
  }
  void signalNodeEnd() override {
    if (m_element) m_element->signalNodeEnd();
    m_element = Rc::Pointer<Xml::INode>();
    m_open = false;
    m_closed = true;
  }
  // Whether the first element was read to its end and no later one is open.
  bool isComplete() const { return m_closed && !m_open; }

 private:
  Xml::NodeFactory& m_factory;
  Rc::Pointer<Xml::INode> m_element;
  bool m_open = false;
  bool m_closed = false;
};

// Reads the document of reader into a configuration; throws whatever the
// reading or the building throws, and for a document whose first element
// is not closed.
Rc::Pointer<GorlogConfig> readConfig(Xml::NodeReader& reader) {
  GorlogConfigParser parser;
  Rc::Local<GorlogNode> node(&parser);
  Rc::Local<GorlogNodeCreator> creator{Rc::Pointer<Xml::INode>(&node)};
  Xml::NodeFactory factory;
  for (const char* name : {"Gorlog", "config", "sink", "rule"}) {
    factory.registerCreator(name, Rc::Pointer<Xml::INodeCreator>(&creator));
  }
  reader.setFactory(&factory);
  Rc::Local<DocumentRoot> root(factory);
  reader.run(Rc::Pointer<Xml::INode>(&root));
  if (!root.isComplete()) {
    LANG_THROW(LANG_SOURCE_FILE, "loadConfigXML",
               Lang::Exception("The configuration document ends before its root element is closed",
                               Lang::Exception::defaultLocation()));
  }
  if (parser.sinkAttributes.empty() && parser.ruleAttributes.empty()) {
    return Rc::Pointer<GorlogConfig>();
  }
  return GorlogConfigParser::parseConfig(parser);
}

}  // namespace

// ---- the node ----

void GorlogNode::setNodeType(const Xml::String8& name) {
  const BasicString<Utf8> lowered = lower(name);
  m_elementNames.push_back(lowered);
  if (lowered == "gorlog") {
    m_insideRoot = true;
  } else if (lowered == "sink") {
    m_targetParser->sinkAttributes.emplace_back();
  } else if (lowered == "rule") {
    m_targetParser->ruleAttributes.emplace_back();
  }
}

Rc::Pointer<Xml::INode> GorlogNode::insertNodeAttribute(const Xml::String8& name,
                                                        const Xml::String8& value) {
  const Rc::Pointer<Xml::INode> self(this);
  if (!m_insideRoot || m_elementNames.empty()) return self;
  const BasicString<Utf8>& element = m_elementNames.back();
  // emplace never replaces: the first value of a name wins.
  if (element == "config") {
    m_targetParser->configAttributes.emplace(lower(name), lower(value));
  } else if (element == "sink") {
    m_targetParser->sinkAttributes.back().emplace(lower(name), value);
  } else if (element == "rule") {
    m_targetParser->ruleAttributes.back().emplace(lower(name), value);
  }
  return self;
}

void GorlogNode::signalNodeEnd() {
  if (m_elementNames.empty()) return;
  if (m_elementNames.back() == "gorlog") m_insideRoot = false;
  m_elementNames.pop_back();
}

// ---- the parser ----

Rc::Pointer<GorlogConfig> GorlogConfigParser::loadConfigXML(
    const System::BasicPath<System::Posix::PathTraits>& path) {
  try {
    // The time is taken before the content: a rewrite that comes while the
    // file is read gives a later time than the one recorded, so the search
    // reads the file again.
    const System::Time::DateTime modified =
        System::FileSystem::getInstance().getFileModifiedTime(path);
    Xml::NodeReader reader(path);
    Rc::Pointer<GorlogConfig> config = readConfig(reader);
    if (!config) return config;
    config->path = path;
    config->modifiedTime = modified;
    return config;
  } catch (...) {
    Private::logCaught("");
  }
  return Rc::Pointer<GorlogConfig>();
}

Rc::Pointer<GorlogConfig> Private::loadConfigDocument(const std::string& document) {
  try {
    Xml::NodeReader reader{BasicString<Utf8>(document)};
    return readConfig(reader);
  } catch (...) {
    Private::logCaught("");
  }
  return Rc::Pointer<GorlogConfig>();
}

Rc::Pointer<GorlogConfig> GorlogConfigParser::parseConfig(GorlogConfigParser& parser) {
  Rc::Pointer<GorlogConfig> config(Rc::Heap<GorlogConfig>::create());
  if (!parser.configAttributes.empty()) {
    config->enabled = boolean(parser.configAttributes, "enabled", true);
    config->persistent = boolean(parser.configAttributes, "persistent", false);
  }
  std::vector<Rc::Pointer<GorlogSink>> sinks;
  int position = 0;
  for (const Attributes& description : parser.sinkAttributes) {
    Attributes copy(description);
    Rc::Pointer<GorlogSink> sink = getSink(copy, ++position);
    if (sink) sinks.push_back(sink);
  }
  const SinksByName byName = sinksByName(sinks);
  for (const Attributes& description : parser.ruleAttributes) {
    Attributes copy(description);
    Rc::Pointer<GorlogRule> rule = ruleOf(copy, byName);
    if (rule) config->addRule(rule, false);
  }
  return config;
}

Rc::Pointer<GorlogSink> GorlogConfigParser::getSink(Attributes& description, int) {
  if (word(description, "type") != "file") return Rc::Pointer<GorlogSink>();
  const auto format = static_cast<GorlogFormat>(choose(word(description, "format"), FORMATS, 0));
  const auto detailLevel = static_cast<GorlogDetailLevel>(
      choose(word(description, "detaillevel", "default"), DETAIL_LEVELS, 1));
  const std::vector<LayoutField> fields =
      GorlogLayout::parseFields(word(description, "layoutfields"));
  const Rc::Pointer<GorlogLayout> layout =
      fields.empty() ? Rc::Pointer<GorlogLayout>(Rc::Heap<GorlogLayout>::create(detailLevel, 0))
                     : Rc::Pointer<GorlogLayout>(Rc::Heap<GorlogLayout>::create(fields, 0));
  const auto dateRotation =
      static_cast<DateRotationMode>(choose(word(description, "daterotation"), DATE_ROTATIONS, 0));
  Rc::Pointer<FileSink> sink(Rc::Heap<FileSink>::create(
      format, layout, dateRotation, integer(description, "sizerotationkb"),
      boolean(description, "ziparchives", false), boolean(description, "async", true),
      boolean(description, "append", false), text(description, "subdir"),
      text(description, "prefix")));
  sink->setName(word(description, "name", "sink"));
  return Rc::Pointer<GorlogSink>(sink.get());
}

Rc::Pointer<GorlogRule> GorlogConfigParser::getRule(Attributes& description,
                                                    std::vector<Rc::Pointer<GorlogSink>>& sinks) {
  return ruleOf(description, sinksByName(sinks));
}

namespace {

Rc::Pointer<GorlogRule> ruleOf(Attributes& description, const SinksByName& sinksByName) {
  BasicString<Utf8> targetNames = text(description, "sinks");
  if (const BasicString<Utf8>* single = find(description, "sink")) {
    targetNames += ",";
    targetNames += *single;
  }
  GorlogRule::SinkList targets;
  for (const BasicString<Utf8>& name : nameList(targetNames)) {
    const auto named = sinksByName.find(name);
    if (named == sinksByName.end()) continue;
    targets.insert(targets.end(), named->second.begin(), named->second.end());
  }

  const GorlogLevel level = convertToLevel(word(description, "level"));
  const GorlogLevel minLevel = convertToLevel(word(description, "minlevel"));
  const GorlogLevel maxLevel = convertToLevel(word(description, "maxlevel"));
  std::vector<GorlogLevel> levels;
  for (const BasicString<Utf8>& piece : nameList(text(description, "levellist"))) {
    levels.push_back(convertToLevel(piece));
  }

  // The filters keep their case: records are matched case-sensitively.
  Rc::Pointer<GorlogRule> rule(Rc::Heap<GorlogRule>::create(
      text(description, "logger"), std::move(targets), text(description, "messagefilter"),
      text(description, "sourcefilter"), text(description, "tracefilter"),
      word(description, "action") == "drop" ? Drop : Pass, boolean(description, "last", false),
      boolean(description, "enabled", true), dataType(description)));
  if (!levels.empty()) {
    rule->levelMode = List;
    rule->levels = levels;
  } else if (minLevel != 0 || maxLevel != 0) {
    rule->levelMode = Range;
    rule->minLevel = minLevel;
    rule->maxLevel = maxLevel == 0 ? GorlogLevel(255) : maxLevel;
  } else if (level != 0) {
    rule->levelMode = Single;
    rule->level = level;
  } else {
    rule->levelMode = Any;
    rule->level = GorlogLevel(0);
  }
  return rule;
}

}  // namespace

GorlogLevel convertToLevel(const BasicString<Utf8>& text) {
  static const struct {
    const char* name;
    GorlogLevel level;
  } NAMES[] = {{"data", Data},   {"debug", Debug},         {"info", Info},  {"warn", Warn},
               {"error", Error}, {"exception", Exception}, {"fatal", Fatal}};
  for (const auto& named : NAMES) {
    if (text == named.name) return named.level;
  }
  return static_cast<GorlogLevel>(Lang::Atom(text.c_str()).asInt32() & 0xFF);
}

}  // namespace Gorlog
