#pragma once
// Xml::NodeReader: reads an XML document in one pass and reports each
// element to a node from a factory (see xml/node.h).
//
//   Xml::NodeFactory factory;
//   factory.registerCreator("sink", creator);
//   Xml::NodeReader reader(text);
//   reader.setFactory(&factory);
//   Rc::Pointer<Xml::INode> root = reader.run(Rc::Pointer<Xml::INode>());
//
// The reader is small and forgiving: elements, attributes in either quote,
// text, comments, declarations, the five named entities and "&#x..;".
// No DTDs, CDATA, namespaces or validation; end tags close the innermost
// element whatever their name; malformed markup is never an error.
// Encodings: UTF-8, UTF-16LE and UTF-32LE, told apart by the byte-order
// mark or, without one, by the zero bytes around the first character.
// Big-endian marks are refused.
//
// For each element, in this order: the node is obtained (the root given
// to run() for the first element, else the factory's, else a DefaultNode),
// setNodeType(name), for a nested element setNodeParent(parent) and
// parent->insertNodeChild(node); then insertNodeAttribute() once per
// attribute in document order; setNodeContent(trimmed text) before each
// "<" inside the element; signalNodeEnd() at "/>" or an end tag.

#include <istream>

#include "lang/string.h"
#include "mem/checked_pointer.h"
#include "mem/shared_pointer.h"
#include "rc/ref_count.h"
#include "xml/node.h"
#include "xml/node_factory.h"

namespace System {
namespace Posix {
struct PathTraits;
}
template <class Traits>
class BasicPath;
}  // namespace System

namespace Xml {

class NodeReader {
 public:
  // Reads the UTF-8 bytes of a copy of text.
  explicit NodeReader(const String8& text);
  // Reads the file at path; the file layer's exception leaves the
  // constructor when it cannot be opened.
  explicit NodeReader(const System::BasicPath<System::Posix::PathTraits>& path);
  ~NodeReader();

  // The factory for nodes; not owned, must outlive run().
  void setFactory(NodeFactory* factory) { m_factory = factory; }
  // Moves the input back to its start, so the document can be read again.
  void clear() const;
  // Reads the document. Returns root, or without one the first element's
  // node, or null when there is no element. Throws Lang::Exception for a
  // big-endian byte-order mark (the input is then back at its start).
  Rc::Pointer<INode> run(Rc::Pointer<INode> root) const;

 private:
  Mem::SharedPointer<std::istream> m_stream;
  Mem::CheckedPointer<NodeFactory> m_factory;
};

// Reads the rest of input as a document in encoding Enc (Lang::Platform::
// Utf8, Utf16 or Utf32, little-endian units).
template <class Enc>
Rc::Pointer<INode> runReader(Mem::SharedPointer<std::istream> input,
                             Mem::CheckedPointer<NodeFactory> factory, Rc::Pointer<INode> root);

}  // namespace Xml
