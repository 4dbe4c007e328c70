// Feeds arbitrary bytes to Xml::NodeReader: encoding detection (marks and
// zero-byte guesses) and the markup rules in all three encodings. Nodes
// keep what they are given, so texts handed over are touched.

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "lang/exception.h"
#include "xml/node_factory.h"
#include "xml/node_reader.h"

namespace {

class KeepingNode : public Xml::DefaultNode {
 public:
  Rc::Pointer<Xml::INode> insertNodeAttribute(const Xml::String8& name,
                                              const Xml::String8& value) override {
    m_attributes[name] = value;
    return DefaultNode::insertNodeAttribute(name, value);
  }
  void insertNodeChild(Rc::Pointer<Xml::INode> /*child*/) override { ++m_children; }
  void setNodeContent(const Xml::String8& content) override { m_content = content; }
  void setNodeType(const Xml::String8& type) override { m_type = type; }

 private:
  std::map<Xml::String8, Xml::String8> m_attributes;
  Xml::String8 m_content;
  Xml::String8 m_type;
  std::size_t m_children = 0;
};

class Creator : public Xml::INodeCreator {
 public:
  Rc::Pointer<Xml::INode> createNode() override { return Rc::Heap<KeepingNode>::create(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Xml::String8 bytes(reinterpret_cast<const char*>(data), size);
  Xml::NodeFactory factory;
  Rc::Pointer<Xml::INodeCreator> creator = Rc::Heap<Creator>::create();
  for (const char* name : {"Gorlog", "config", "sink", "rule", "a", "b"}) {
    factory.registerCreator(name, creator);
  }
  for (int withRoot = 0; withRoot < 2; ++withRoot) {
    Xml::NodeReader reader(bytes);
    reader.setFactory(&factory);
    try {
      Rc::Pointer<Xml::INode> root;
      if (withRoot != 0) {
        root = Rc::Heap<KeepingNode>::create();
      }
      reader.run(root);
    } catch (const Lang::Exception&) {
      // Big-endian byte-order marks are refused.
    } catch (const std::invalid_argument&) {
      // A UTF-32 unit above U+10FFFF has no UTF-8 form; the transcoder
      // says so, and callers of the reader catch every failure of a read.
    }
  }
  return 0;
}
