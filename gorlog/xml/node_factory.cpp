/*
 * Keeps creators in one map keyed by element name and delegates node creation to the entry found.
 */
#include "xml/node_factory.h"

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/xml/node_factory.cpp"

namespace Xml {

void NodeFactory::registerCreator(const String8& name, const Rc::Pointer<INodeCreator>& creator) {
  // emplace leaves an existing entry alone and reports false, so the first creator survives the
  // throw.
  if (!m_creators.emplace(name, creator).second) {
    LANG_THROW(LANG_SOURCE_FILE, "registerCreator",
               Lang::Exception(name + " Node Creator has already been registered",
                               Lang::Exception::defaultLocation()));
  }
}

void NodeFactory::unregisterCreator(const String8& name) { m_creators.erase(name); }

void NodeFactory::clear() { m_creators.clear(); }

Rc::Pointer<INode> NodeFactory::createNode(const String8& name) {
  const auto it = m_creators.find(name);
  if (it == m_creators.end()) {
    return Rc::Pointer<INode>();
  }
  // A null creator fails here, at the dereference, not when it is registered.
  return it->second->createNode();
}

}  // namespace Xml
