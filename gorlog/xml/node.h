#pragma once
// The XML node model: the reader builds no tree of its own, it drives one
// node object per element through these calls.
//
//   class ConfigNode : public Xml::DefaultNode {
//     Rc::Pointer<Xml::INode> insertNodeAttribute(const String8& n, const String8& v) override;
//   };
//
// Xml::DefaultNode accepts every call and keeps nothing; it stands for every
// element that no creator claims. All texts are UTF-8.

#include <map>
#include <vector>

#include "lang/string.h"
#include "rc/ref_count.h"

namespace Xml {

using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;

class INode : public Rc::IRefCount {
 public:
  virtual String8 getNodeAttributeByName(const String8& name) const = 0;
  // Fills the caller's map with every attribute and returns it.
  virtual std::map<String8, String8>& getNodeAttributes(
      std::map<String8, String8>& attributes) const = 0;
  // Adds one attribute; returns the node that stands for the element from
  // now on (normally this node).
  virtual Rc::Pointer<INode> insertNodeAttribute(const String8& name, const String8& value) = 0;
  virtual void insertNodeChild(Rc::Pointer<INode> child) = 0;
  virtual Rc::Pointer<INode> getNodeChildByName(const String8& name) const = 0;
  // Fills the caller's vector with every child and returns it.
  virtual std::vector<Rc::Pointer<INode>>& getNodeChildren(
      std::vector<Rc::Pointer<INode>>& children) const = 0;
  virtual String8 getNodeContent() const = 0;
  virtual void setNodeContent(const String8& content) = 0;
  virtual Rc::Pointer<INode> getNodeParent() const = 0;
  virtual void setNodeParent(Rc::Pointer<INode> parent) = 0;
  // The element name.
  virtual String8 getNodeType() const = 0;
  virtual void setNodeType(const String8& type) = 0;
  // The element's end was read; the last call for an element.
  virtual void signalNodeEnd() = 0;
  virtual bool isPersistent() const { return true; }
  virtual ~INode() = default;
};

// Accepts every call and keeps nothing. Used through a holder:
// Rc::Heap<DefaultNode> (counted) or Rc::Local<...> (embedded).
class DefaultNode : public INode {
 public:
  String8 getNodeAttributeByName(const String8& name) const override;
  std::map<String8, String8>& getNodeAttributes(
      std::map<String8, String8>& attributes) const override;
  // Returns this node (one reference added).
  Rc::Pointer<INode> insertNodeAttribute(const String8& name, const String8& value) override;
  void insertNodeChild(Rc::Pointer<INode> child) override;
  Rc::Pointer<INode> getNodeChildByName(const String8& name) const override;
  std::vector<Rc::Pointer<INode>>& getNodeChildren(
      std::vector<Rc::Pointer<INode>>& children) const override;
  String8 getNodeContent() const override;
  void setNodeContent(const String8& content) override;
  Rc::Pointer<INode> getNodeParent() const override;
  void setNodeParent(Rc::Pointer<INode> parent) override;
  String8 getNodeType() const override;
  void setNodeType(const String8& type) override;
  void signalNodeEnd() override;
};

// Makes the node that stands for one element; may hand out the same node
// every time, or null (the reader then uses a DefaultNode).
class INodeCreator : public Rc::IRefCount {
 public:
  virtual ~INodeCreator() = default;
  virtual Rc::Pointer<INode> createNode() = 0;
};

}  // namespace Xml
