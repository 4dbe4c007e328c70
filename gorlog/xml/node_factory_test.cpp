/*
 * Tests name lookup in the factory, how long it holds creators, and the node that discards
 * everything. The helper creator returns the same node each time, so comparing raw pointers shows
 * which creator answered. Reference counts show ownership: the test's own pointer accounts for
 * one, and each map entry for one more.
 */
#include "xml/node_factory.h"

#include <gtest/gtest.h>

#include "lang/exception.h"

namespace {

using Xml::String8;

// Hands out one node for every element, and counts its calls.
class OneNodeCreator : public Xml::INodeCreator {
 public:
  OneNodeCreator() : node(Rc::Heap<Xml::DefaultNode>::create()) {}
  Rc::Pointer<Xml::INode> createNode() override {
    ++calls;
    return node;
  }
  Rc::Pointer<Xml::INode> node;
  int calls = 0;
};

TEST(NodeFactoryTest, MatchesNamesExactly) {
  Xml::NodeFactory factory;
  Rc::Pointer<OneNodeCreator> creator = Rc::Heap<OneNodeCreator>::create();
  factory.registerCreator("config", creator);
  factory.registerCreator("sink", creator);

  EXPECT_EQ(factory.createNode("config").get(), creator->node.get());
  EXPECT_EQ(factory.createNode("sink").get(), creator->node.get());
  // Other case, a leading blank, an empty name and a longer name must each miss.
  for (const char* other : {"Config", " config", "", "configs"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(factory.createNode(other));
  }
  // Only the two hits reached the creator; the four misses did not.
  EXPECT_EQ(creator->calls, 2);
}

TEST(NodeFactoryTest, KeepsTheFirstCreatorOfAName) {
  Xml::NodeFactory factory;
  Rc::Pointer<OneNodeCreator> first = Rc::Heap<OneNodeCreator>::create();
  Rc::Pointer<OneNodeCreator> second = Rc::Heap<OneNodeCreator>::create();
  factory.registerCreator("sink", first);
  try {
    factory.registerCreator("sink", second);
    // FAIL returns from the test, so the checks after the try block run only when the exception
    // came.
    FAIL() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_STREQ(e.what(), "sink Node Creator has already been registered");
    // The method name is carried by the location, not by the message.
    EXPECT_NE(std::string(e.where()).find("registerCreator"), std::string::npos);
  }
  EXPECT_EQ(factory.createNode("sink").get(), first->node.get());
  // The refused creator is not held.
  EXPECT_EQ(second->getRef(), 1);
  // One reference from the local pointer, one from the map entry.
  EXPECT_EQ(first->getRef(), 2);
}

TEST(NodeFactoryTest, UnregistersAndClearsReleasingCreators) {
  Xml::NodeFactory factory;
  Rc::Pointer<OneNodeCreator> creator = Rc::Heap<OneNodeCreator>::create();
  factory.registerCreator("a", creator);
  factory.registerCreator("b", creator);
  // The same creator under two names is held twice: 1 local + 2 entries = 3.
  EXPECT_EQ(creator->getRef(), 3);
  EXPECT_NO_THROW(factory.unregisterCreator("never"));
  factory.unregisterCreator("a");
  EXPECT_FALSE(factory.createNode("a"));
  EXPECT_EQ(creator->getRef(), 2);
  factory.clear();
  EXPECT_FALSE(factory.createNode("b"));
  EXPECT_EQ(creator->getRef(), 1);
}

TEST(NodeFactoryTest, NullCreatorIsStoredAndFailsWhenUsed) {
  Xml::NodeFactory factory;
  factory.registerCreator("x", Rc::Pointer<Xml::INodeCreator>());
  EXPECT_THROW(factory.createNode("x"), Lang::NullPointerException);
  // The null entry still occupies its name, so a real creator is refused.
  EXPECT_THROW(factory.registerCreator("x", Rc::Heap<OneNodeCreator>::create()), Lang::Exception);
}

TEST(DefaultNodeTest, AcceptsEverythingAndKeepsNothing) {
  Rc::Pointer<Xml::INode> node = Rc::Heap<Xml::DefaultNode>::create();
  EXPECT_EQ(node->getRef(), 1);
  {
    Rc::Pointer<Xml::INode> same = node->insertNodeAttribute("a", "1");
    EXPECT_EQ(same.get(), node.get());
    EXPECT_EQ(node->getRef(), 2);
  }
  EXPECT_EQ(node->getRef(), 1);

  std::map<String8, String8> attributes{{"k", "v"}};
  EXPECT_EQ(&node->getNodeAttributes(attributes), &attributes);
  // The entry put in beforehand shows that the call neither clears nor adds.
  EXPECT_EQ(attributes.size(), 1u);
  {
    // This vector holds a second reference to the node; its scope ends before the final count is
    // checked.
    std::vector<Rc::Pointer<Xml::INode>> children{node};
    EXPECT_EQ(&node->getNodeChildren(children), &children);
    EXPECT_EQ(children.size(), 1u);
  }

  node->setNodeType("t");
  node->setNodeContent("c");
  // As its own parent and child the node would keep itself alive if it stored either; the final
  // count of 1 shows it stored neither.
  node->setNodeParent(node);
  node->insertNodeChild(node);
  node->signalNodeEnd();
  EXPECT_EQ(node->getNodeType(), "");
  EXPECT_EQ(node->getNodeContent(), "");
  EXPECT_EQ(node->getNodeAttributeByName("a"), "");
  EXPECT_FALSE(node->getNodeParent());
  EXPECT_FALSE(node->getNodeChildByName("t"));
  EXPECT_TRUE(node->isPersistent());
  EXPECT_EQ(node->getRef(), 1);
}

}  // namespace
