#pragma once
// Xml::NodeFactory: element names to node creators.
//
//   Xml::NodeFactory factory;
//   factory.registerCreator("sink", creator);
//   factory.createNode("sink");   // creator->createNode()
//   factory.createNode("Sink");   // null: names match byte for byte

#include <map>

#include "xml/node.h"

namespace Xml {

class NodeFactory {
 public:
  NodeFactory() = default;
  virtual ~NodeFactory() = default;
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;

  // Adds name => creator (a null creator too). A name already registered
  // keeps its creator and throws Lang::Exception
  // "<name> Node Creator has already been registered".
  void registerCreator(const String8& name, const Rc::Pointer<INodeCreator>& creator);
  // Removes the entry; an unknown name is ignored.
  void unregisterCreator(const String8& name);
  void clear();

  // What the creator registered for name returns (possibly null); null for
  // an unknown name. A null creator throws Lang::NullPointerException.
  virtual Rc::Pointer<INode> createNode(const String8& name);

 private:
  std::map<String8, Rc::Pointer<INodeCreator>> m_creators;
};

}  // namespace Xml
