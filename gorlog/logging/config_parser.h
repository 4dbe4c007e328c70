#pragma once
// Reads a "*.config" file into a configuration with its file sinks and
// rules.
//
//   <Gorlog>
//     <config enabled="true"/>
//     <sink name="main" type="file" format="csv" subdir="/var/log/app" prefix="app"
//           sizerotationkb="1024" daterotation="daily" async="false" append="true"/>
//     <rule logger="net" sinks="main" minlevel="info" messagefilter="Disk"/>
//   </Gorlog>
//
//   Rc::Pointer<GorlogConfig> config = GorlogConfigParser::loadConfigXML(path);  // null: rejected
//
// Only the elements Gorlog, config, sink and rule count, written exactly so;
// attributes count inside a Gorlog element. Attribute names are
// case-insensitive; config values and the words of sink and rule values are
// too, while prefixes, folders, logger patterns and the three filters keep
// their case. Any failure rejects the whole file.

#include <string>
#include <unordered_map>
#include <vector>

#include "lang/string.h"
#include "logging/config.h"
#include "logging/level.h"
#include "logging/rule.h"
#include "logging/sink.h"
#include "rc/ref_count.h"
#include "system/path.h"
#include "xml/node.h"

namespace Gorlog {

class GorlogConfigParser {
 public:
  using Attributes =
      std::unordered_map<BasicString<Utf8>, BasicString<Utf8>, std::hash<std::string>>;

  // The configuration of the file, with path and modifiedTime set; null
  // when the file cannot be read, a big-endian byte-order mark starts it, it
  // holds no sink and no rule, or anything fails while building. Never
  // throws.
  static Rc::Pointer<GorlogConfig> loadConfigXML(
      const System::BasicPath<System::Posix::PathTraits>& path);
  // The configuration built from the collected descriptions: all sinks,
  // then the rules, which find their sinks by name.
  static Rc::Pointer<GorlogConfig> parseConfig(GorlogConfigParser& parser);
  // A FileSink for a description of type "file"; null for any other type.
  // position is not used.
  static Rc::Pointer<GorlogSink> getSink(Attributes& description, int position);
  static Rc::Pointer<GorlogRule> getRule(Attributes& description,
                                         std::vector<Rc::Pointer<GorlogSink>>& sinks);

  // Shared by all config elements; first value of a name wins.
  Attributes configAttributes;
  // One per sink and rule element, in document order.
  std::vector<Attributes> sinkAttributes;
  std::vector<Attributes> ruleAttributes;
};

// "data" 10, "debug" 20, "info" 30, "warn" 40, "error" 50, "exception" 60,
// "fatal" 70 (exactly so); any other text as an integer, low 8 bits
// ("300" => 44, "verbose" => 0).
GorlogLevel convertToLevel(const BasicString<Utf8>& text);

// Receives the known elements of one document and fills a parser.
class GorlogNode : public Xml::DefaultNode {
 public:
  explicit GorlogNode(GorlogConfigParser* targetParser) : m_targetParser(targetParser) {}

  void setNodeType(const Xml::String8& name) override;
  Rc::Pointer<Xml::INode> insertNodeAttribute(const Xml::String8& name,
                                              const Xml::String8& value) override;
  void signalNodeEnd() override;

 private:
  GorlogConfigParser* m_targetParser;  // not owned
  std::vector<BasicString<Utf8>> m_elementNames;
  bool m_insideRoot = false;
};

// Hands out the one GorlogNode for every known element.
class GorlogNodeCreator : public Xml::INodeCreator {
 public:
  explicit GorlogNodeCreator(const Rc::Pointer<Xml::INode>& sharedNode)
      : m_sharedNode(sharedNode) {}
  Rc::Pointer<Xml::INode> createNode() override { return m_sharedNode; }

 private:
  Rc::Pointer<Xml::INode> m_sharedNode;
};

namespace Private {
// What loadConfigXML makes of a document held in memory (path and time
// left unset); null as there. Never throws.
Rc::Pointer<GorlogConfig> loadConfigDocument(const std::string& document);
}  // namespace Private

}  // namespace Gorlog
