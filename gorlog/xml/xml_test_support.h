#pragma once
// Test nodes that record every call the reader makes, as one line each:
// "<node id> <call> <arguments>". Nodes made by RecordingFactory are named
// N1, N2, ... in creation order; unclaimed elements get DefaultNodes,
// which record nothing (the factory's "createNode <name>" line shows them).

#include <set>
#include <string>
#include <vector>

#include "xml/node.h"
#include "xml/node_factory.h"

namespace XmlTest {

using Calls = std::vector<std::string>;

class RecordingNode : public Xml::DefaultNode {
 public:
  RecordingNode(Calls& calls, std::string id) : m_calls(calls), m_id(std::move(id)) {}

  // The node that insertNodeAttribute hands back from now on (null: this).
  Rc::Pointer<Xml::INode> replacement;

  static std::string idOf(const Rc::Pointer<Xml::INode>& node) {
    const auto* recording = dynamic_cast<const RecordingNode*>(node.get());
    return recording != nullptr ? recording->m_id : node ? "default" : "null";
  }

  void setNodeType(const Xml::String8& type) override { record("setNodeType " + type); }
  void setNodeParent(Rc::Pointer<Xml::INode> parent) override {
    record("setNodeParent " + idOf(parent));
  }
  void insertNodeChild(Rc::Pointer<Xml::INode> child) override {
    record("insertNodeChild " + idOf(child));
  }
  Rc::Pointer<Xml::INode> insertNodeAttribute(const Xml::String8& name,
                                              const Xml::String8& value) override {
    record("insertNodeAttribute " + name + "=" + value);
    return replacement ? replacement : DefaultNode::insertNodeAttribute(name, value);
  }
  void setNodeContent(const Xml::String8& content) override {
    record("setNodeContent [" + content + "]");
  }
  void signalNodeEnd() override { record("signalNodeEnd"); }

 private:
  void record(const std::string& call) { m_calls.push_back(m_id + " " + call); }

  Calls& m_calls;
  std::string m_id;
};

// Claims the given names with new RecordingNodes; records every request.
class RecordingFactory : public Xml::NodeFactory {
 public:
  RecordingFactory(Calls& calls, std::set<std::string> claimed)
      : m_calls(calls), m_claimed(std::move(claimed)) {}

  Rc::Pointer<Xml::INode> createNode(const Xml::String8& name) override {
    m_calls.push_back("createNode " + name);
    if (m_claimed.count(name) == 0) {
      return Rc::Pointer<Xml::INode>();
    }
    return Rc::Heap<RecordingNode>::create(m_calls, "N" + std::to_string(++m_made));
  }

 private:
  Calls& m_calls;
  std::set<std::string> m_claimed;
  int m_made = 0;
};

}  // namespace XmlTest
