/*
 * Implements a node that ignores what it is given: setters drop their arguments, text getters
 * return an empty string and node getters a null pointer.
 */
#include "xml/node.h"

namespace Xml {

String8 DefaultNode::getNodeAttributeByName(const String8&) const { return String8(); }

// The map is not cleared: entries the caller already had stay in it.
std::map<String8, String8>& DefaultNode::getNodeAttributes(
    std::map<String8, String8>& attributes) const {
  return attributes;
}

Rc::Pointer<INode> DefaultNode::insertNodeAttribute(const String8&, const String8&) {
  // The count lives in the node itself, so a pointer made from this joins the existing holders.
  return Rc::Pointer<INode>(this);
}

// The reference passed in ends with the call, so even a node inserted into itself forms no cycle.
void DefaultNode::insertNodeChild(Rc::Pointer<INode>) {}

Rc::Pointer<INode> DefaultNode::getNodeChildByName(const String8&) const {
  return Rc::Pointer<INode>();
}

std::vector<Rc::Pointer<INode>>& DefaultNode::getNodeChildren(
    std::vector<Rc::Pointer<INode>>& children) const {
  return children;
}

String8 DefaultNode::getNodeContent() const { return String8(); }

void DefaultNode::setNodeContent(const String8&) {}

Rc::Pointer<INode> DefaultNode::getNodeParent() const { return Rc::Pointer<INode>(); }

void DefaultNode::setNodeParent(Rc::Pointer<INode>) {}

String8 DefaultNode::getNodeType() const { return String8(); }

void DefaultNode::setNodeType(const String8&) {}

void DefaultNode::signalNodeEnd() {}

}  // namespace Xml
