/*
 * Checks the reader by comparing, in exact order, the calls it makes on nodes with an expected
 * list of text lines. Documents are written as UTF-8 literals, turned into other encodings by
 * encode(), and mostly read through readCalls(), whose recording factory and nodes append to one
 * shared Calls vector. Node ids in the expected lines follow creation order within one factory, so
 * an extra or missing node shifts the later ids. Tests that need a given root, a second run, a
 * file or a failing stream build the reader or stream themselves. The last test calls runReader()
 * directly, because the state of the stream afterwards is part of what it checks.
 */
#include "xml/node_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "lang/exception.h"
#include "system/system_test_support.h"
#include "xml/xml_test_support.h"

namespace {

using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;
using XmlTest::Calls;
using XmlTest::RecordingFactory;
using XmlTest::RecordingNode;

// For these names the factory makes a recording node. For others it logs the request and returns
// null, so the element gets a DefaultNode, which leaves no lines of its own.
const std::set<std::string> CLAIMED = {"Gorlog", "config", "sink", "a", "b", "c"};

// Reads bytes with a null root and a factory claiming CLAIMED.
Calls readCalls(const std::string& bytes, std::string* rootId = nullptr) {
  // Declared before the factory and the root because both keep a reference to it; locals die in
  // reverse order, so the vector outlives them.
  Calls calls;
  RecordingFactory factory(calls, CLAIMED);
  Xml::NodeReader reader{Xml::String8(bytes)};
  reader.setFactory(&factory);
  Rc::Pointer<Xml::INode> root = reader.run(Rc::Pointer<Xml::INode>());
  if (rootId != nullptr) {
    *rootId = RecordingNode::idOf(root);
  }
  return calls;
}

// The document of the characters in utf8, encoded as asked.
enum class Encoding { Utf8, Utf8Bom, Utf16, Utf16Bom, Utf32, Utf32Bom };

// Appends wide units low byte first: U+1F600 is the UTF-16 pair D83D DE00 and becomes the bytes 3D
// D8 00 DE. Each BOM case stores its mark and falls through to the plain case, which appends the
// text.
std::string encode(const std::string& utf8, Encoding encoding) {
  std::string bytes;
  auto putUnits = [&bytes](const auto& units, int width) {
    for (auto unit : units) {
      const auto value = static_cast<std::uint32_t>(unit);
      for (int i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
      }
    }
  };
  switch (encoding) {
    case Encoding::Utf8Bom:
      bytes = "\xEF\xBB\xBF";
      [[fallthrough]];
    case Encoding::Utf8:
      return bytes + utf8;
    case Encoding::Utf16Bom:
      bytes = "\xFF\xFE";
      [[fallthrough]];
    case Encoding::Utf16:
      putUnits(BasicString<Utf16>(BasicString<Utf8>(utf8)), 2);
      return bytes;
    case Encoding::Utf32Bom:
      // The explicit length keeps the two zero bytes. Built from the bare literal, the string
      // would end after FF FE, which is the UTF-16 mark.
      bytes = std::string("\xFF\xFE\0\0", 4);
      [[fallthrough]];
    case Encoding::Utf32:
      putUnits(BasicString<Utf32>(BasicString<Utf8>(utf8)), 4);
      return bytes;
  }
  return bytes;
}

// The name attribute holds a two-byte character and a four-byte one, and the latter needs a
// surrogate pair in UTF-16. The reference &#x1F600; must decode to the same four bytes as that
// literal character. Line breaks stand only between tags or at the edges of text, where trimming
// removes them.
const char* const EXAMPLE =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Gorlog>\n"
    "  <config enabled=\"true\"/>\n"
    "  <sink type=\"file\" name='journal \xC3\xA9\xF0\x9F\x98\x80'>\n"
    "    line &amp; more &#x1F600; \xC3\xBC\n"
    "  </sink>\n"
    "</Gorlog>\n";

// Expected for EXAMPLE whatever its encoding, since nodes receive UTF-8. The declaration leaves no
// line. N1 gets empty content three times, once before each "<" inside it: at config, at sink and
// at its own end tag. N2 gets none because "/>" closes it at once.
const Calls EXAMPLE_CALLS = {
    "createNode Gorlog",
    "N1 setNodeType Gorlog",
    "N1 setNodeContent []",
    "createNode config",
    "N2 setNodeType config",
    "N2 setNodeParent N1",
    "N1 insertNodeChild N2",
    "N2 insertNodeAttribute enabled=true",
    "N2 signalNodeEnd",
    "N1 setNodeContent []",
    "createNode sink",
    "N3 setNodeType sink",
    "N3 setNodeParent N1",
    "N1 insertNodeChild N3",
    "N3 insertNodeAttribute type=file",
    "N3 insertNodeAttribute name=journal \xC3\xA9\xF0\x9F\x98\x80",
    "N3 setNodeContent [line & more \xF0\x9F\x98\x80 \xC3\xBC]",
    "N3 signalNodeEnd",
    "N1 setNodeContent []",
    "N1 signalNodeEnd",
};

// The forms without a mark make the reader tell the encoding from the zero bytes around the first
// "<": 3C 00 in UTF-16, 3C 00 00 00 in UTF-32.
TEST(NodeReaderTest, CallsNodesForEveryElementAndAttributeInEveryEncoding) {
  const struct {
    Encoding encoding;
    const char* name;
  } encodings[] = {{Encoding::Utf8, "UTF-8"},       {Encoding::Utf8Bom, "UTF-8 with BOM"},
                   {Encoding::Utf16, "UTF-16"},     {Encoding::Utf16Bom, "UTF-16 with BOM"},
                   {Encoding::Utf32, "UTF-32"},     {Encoding::Utf32Bom, "UTF-32 with BOM"}};
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    std::string rootId;
    EXPECT_EQ(readCalls(encode(EXAMPLE, e.encoding), &rootId), EXAMPLE_CALLS);
    EXPECT_EQ(rootId, "N1");
  }
}

TEST(NodeReaderTest, ReadsFilesInEveryEncoding) {
  SystemTest::TempDir dir;
  const Encoding encodings[] = {Encoding::Utf8,  Encoding::Utf8Bom,  Encoding::Utf16,
                                Encoding::Utf16Bom, Encoding::Utf32, Encoding::Utf32Bom};
  for (Encoding encoding : encodings) {
    SCOPED_TRACE(static_cast<int>(encoding));
    // Line ends written as CR LF reach the reader unchanged.
    std::string document;
    // Doubling the line ends must not change the expected calls, because every line break in
    // EXAMPLE sits in whitespace that is trimmed away.
    for (const char* p = EXAMPLE; *p != '\0'; ++p) {
      document += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    }
    dir.write("app.config", encode(document, encoding));
    Calls calls;
    RecordingFactory factory(calls, CLAIMED);
    Xml::NodeReader reader(dir.path("app.config"));
    reader.setFactory(&factory);
    EXPECT_EQ(RecordingNode::idOf(reader.run(Rc::Pointer<Xml::INode>())), "N1");
    EXPECT_EQ(calls, EXAMPLE_CALLS);
  }
  // Opening happens in the constructor, so the exception comes before any run(). The message must
  // contain the full path.
  try {
    Xml::NodeReader missing(dir.path("missing.config"));
    FAIL() << "no exception";
  } catch (const Lang::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "File: " + (dir / "missing.config") + " does not exist.");
  }
}

// An unfinished tag, a declaration or a comment must not reach the factory, so even a createNode
// line would fail the test. With no element and no given root, run() returns a null pointer, which
// idOf() reports as "null".
TEST(NodeReaderTest, DocumentsWithoutElementsMakeNoCalls) {
  const std::string documents[] = {
      "", "<", "<a", "<a>"  /* three bytes: too short to hold a document */,
      "<?xml version=\"1.0\"?>\n<!-- only a comment -->\n  ",
      encode("<?xml version=\"1.0\"?><!-- c -->", Encoding::Utf16Bom),
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    std::string rootId;
    EXPECT_EQ(readCalls(document, &rootId), Calls());
    EXPECT_EQ(rootId, "null");
  }
}

struct MarkupCase {
  const char* name;
  const char* document;
  Calls calls;
};

// Some rows need tracing. In "references", &#65;, &#X41;, &b; and the empty or out-of-range
// numbers vanish while their surrounding blanks stay, hence four blanks after "c"; the "&" before
// a blank is kept. In "end tag closes the innermost element", </a> ends b, so N1 never gets
// signalNodeEnd. The CDATA row works alike: </c> closes the element named ![CDATA[x]]. In the row
// with a blank after "=", the lost "/>" leaves a open, so b becomes its child.
const MarkupCase MARKUP_CASES[] = {
    {"empty element tag", "<a/>", {"createNode a", "N1 setNodeType a", "N1 signalNodeEnd"}},
    {"start and end tag",
     "<a></a>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent []", "N1 signalNodeEnd"}},
    {"end tag closes the innermost element",
     "<a><b></a>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent []", "createNode b",
      "N2 setNodeType b", "N2 setNodeParent N1", "N1 insertNodeChild N2", "N2 setNodeContent []",
      "N2 signalNodeEnd"}},
    {"text around a child",
     "<a> x <b/>y </a>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent [x]", "createNode b",
      "N2 setNodeType b", "N2 setNodeParent N1", "N1 insertNodeChild N2", "N2 signalNodeEnd",
      "N1 setNodeContent [y]", "N1 signalNodeEnd"}},
    {"second top-level element reuses the root",
     "<a/><b/>",
     {"createNode a", "N1 setNodeType a", "N1 signalNodeEnd", "N1 setNodeType b",
      "N1 signalNodeEnd"}},
    {"attribute quoting",
     "<a x =\"1\" y='2\"3' z=\"4'5\" w='a b=/\n' n m=\"v\"/>",
     {"createNode a", "N1 setNodeType a", "N1 insertNodeAttribute x=1",
      "N1 insertNodeAttribute y=23", "N1 insertNodeAttribute z=45",
      "N1 insertNodeAttribute w=a b=/\n", "N1 insertNodeAttribute nm=v", "N1 signalNodeEnd"}},
    {"blank after = loses the rest of the tag and keeps it open",
     "<a x= \"1\" y=\"2\"/><b/>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent []", "createNode b",
      "N2 setNodeType b", "N2 setNodeParent N1", "N1 insertNodeChild N2", "N2 signalNodeEnd"}},
    {"unquoted value is lost", "<a x=1 y=\"2\">", {"createNode a", "N1 setNodeType a"}},
    {"> inside a value ends the tag", "<a x=\"1>2\"/>", {"createNode a", "N1 setNodeType a"}},
    {"duplicate attributes both arrive",
     "<a k=\"1\" k=\"2\"/>",
     {"createNode a", "N1 setNodeType a", "N1 insertNodeAttribute k=1",
      "N1 insertNodeAttribute k=2", "N1 signalNodeEnd"}},
    {"references",
     "<a v=\"&lt;&quot;\">1 &lt; 2 &amp;&gt; &apos;&quot; &#x41;&#65;&#X41; a&b; c &#x; &#x110000; "
     "&#xD800; & y</a>",
     {"createNode a", "N1 setNodeType a", "N1 insertNodeAttribute v=<\"",
      "N1 setNodeContent [1 < 2 &> '\" A a c    & y]", "N1 signalNodeEnd"}},
    {"slash in text trims before it",
     "<a>a / b</a>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent [a/ b]", "N1 signalNodeEnd"}},
    {"comment splits text",
     "<a>x<!-- <b/> -->y</a>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent [x]", "N1 setNodeContent [y]",
      "N1 signalNodeEnd"}},
    {"comment ends at ?> too, not at an early >",
     "<a><!-->-> ?>y<!--->z-->w</a>",
     {"createNode a", "N1 setNodeType a", "N1 setNodeContent []", "N1 setNodeContent [y]",
      "N1 setNodeContent [w]", "N1 signalNodeEnd"}},
    {"declaration without a blank is an element",
     "<?pi?><a/>",
     {"createNode ?pi?", "createNode a", "N1 setNodeType a", "N1 setNodeParent default",
      "N1 signalNodeEnd"}},
    {"CDATA opens an element",
     "<c><![CDATA[x]]></c>",
     {"createNode c", "N1 setNodeType c", "N1 setNodeContent []", "createNode ![CDATA[x]]",
      "N1 insertNodeChild default"}},
    {"unclaimed elements are read and dropped",
     "<x><a k=\"v\"/></x>",
     {"createNode x", "createNode a", "N1 setNodeType a", "N1 setNodeParent default",
      "N1 insertNodeAttribute k=v", "N1 signalNodeEnd"}},
};

// Runs each row as plain UTF-8 and in two wide encodings, so a rule that held only for single-byte
// units would show up here.
TEST(NodeReaderTest, FollowsTheMarkupRules) {
  for (const MarkupCase& c : MARKUP_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readCalls(c.document), c.calls);
    // The same characters in UTF-16 and UTF-32 make the same calls.
    EXPECT_EQ(readCalls(encode(c.document, Encoding::Utf16Bom)), c.calls);
    EXPECT_EQ(readCalls(encode(c.document, Encoding::Utf32Bom)), c.calls);
  }
}

TEST(NodeReaderTest, IllFormedWideUnitsBecomeMarkers) {
  // <a k="?">?</a> with one ill-formed unit in place of each "?".
  auto document = [](auto bad, int width, const std::string& mark) {
    std::string bytes = mark;
    // U+0001 is a placeholder for the bad unit, once inside the attribute value and once in the
    // text. The quote or "<" right after it must still work as markup, which shows that the reader
    // does not swallow the next unit.
    const std::u32string text = U"<a k=\"\x01\">\x01</a>";
    for (const char32_t c : text) {
      const std::uint32_t value = c == 1 ? static_cast<std::uint32_t>(bad) : c;
      for (int i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
      }
    }
    return bytes;
  };
  // The marker arrives as literal text and is not decoded again. The same characters typed into a
  // document are a reference and are dropped, as the "references" row shows for &#xD800;.
  const struct {
    const char* name;
    std::string bytes;
    const char* marker;
  } cases[] = {
      {"UTF-16 lone surrogate", document(0xD800, 2, "\xFF\xFE"), "&#xD800;"},
      {"UTF-32 above U+10FFFF", document(0x110000, 4, std::string("\xFF\xFE\0\0", 4)),
       "&#x110000;"},
      {"UTF-32 surrogate", document(0xDC00, 4, std::string("\xFF\xFE\0\0", 4)), "&#xDC00;"},
      {"UTF-32 top unit", document(0xFFFFFFFF, 4, std::string("\xFF\xFE\0\0", 4)),
       "&#xFFFFFFFF;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = c.marker;
    EXPECT_EQ(readCalls(c.bytes),
              (Calls{"createNode a", "N1 setNodeType a", "N1 insertNodeAttribute k=" + marker,
                     "N1 setNodeContent [" + marker + "]", "N1 signalNodeEnd"}));
  }
}

TEST(NodeReaderTest, ReadsTextFullOfSlashesInOnePass) {
  // Each "/" trims the text gathered before it; that costs what it trims,
  // so a megabyte of paths reads as fast as any other text (trimming from
  // the start of the text each time took minutes for a few hundred KiB).
  std::string body;
  std::string expected;
  // Each round adds 10 bytes and expects 8, since the blank before each "/" is trimmed. The loop
  // stops after 104858 rounds, at 1048580 bytes.
  while (body.size() < (1u << 20)) {
    body += "var /log /";
    expected += "var/log/";
  }
  for (const Encoding encoding : {Encoding::Utf8, Encoding::Utf16Bom}) {
    const Calls calls = readCalls(encode("<a>" + body + "</a>", encoding));
    // Must be an ASSERT, as the next line indexes calls[2].
    ASSERT_EQ(calls.size(), 4u);
    // A plain comparison keeps a failure from printing two strings of about a megabyte.
    EXPECT_TRUE(calls[2] == "N1 setNodeContent [" + expected + "]");
  }
}

// The outer element's name is not in CLAIMED and no createNode line is expected for it: a given
// root takes the first element without the factory being asked. The nested element is therefore
// the first one made, N1.
TEST(NodeReaderTest, ReadsTheFirstElementIntoAGivenRoot) {
  Calls calls;
  RecordingFactory factory(calls, CLAIMED);
  Rc::Pointer<Xml::INode> root = Rc::Heap<RecordingNode>::create(calls, "R");
  Xml::NodeReader reader{Xml::String8("<anything><a/></anything>")};
  reader.setFactory(&factory);
  EXPECT_EQ(reader.run(root).get(), root.get());
  EXPECT_EQ(calls, (Calls{"R setNodeType anything", "R setNodeContent []", "createNode a",
                          "N1 setNodeType a", "N1 setNodeParent R", "R insertNodeChild N1",
                          "N1 signalNodeEnd", "R setNodeContent []", "R signalNodeEnd"}));
}

TEST(NodeReaderTest, WorksWithoutFactoryUntilOneIsNeeded) {
  Calls calls;
  Rc::Pointer<Xml::INode> root = Rc::Heap<RecordingNode>::create(calls, "R");
  Xml::NodeReader alone{Xml::String8("<r k='v'/>")};
  EXPECT_EQ(alone.run(root).get(), root.get());
  EXPECT_EQ(calls, (Calls{"R setNodeType r", "R insertNodeAttribute k=v", "R signalNodeEnd"}));

  // The root covers only the first element, so the child needs a factory, and using the null one
  // throws. What root records in this run is not compared.
  Xml::NodeReader nested{Xml::String8("<r><child/></r>")};
  EXPECT_THROW(nested.run(root), Lang::NullPointerException);
}

// R answers its first attribute with M. From then on M receives the second attribute, the content,
// the child and the end signal, and the child's parent is M too. M has no replacement, so it stays
// the current node.
TEST(NodeReaderTest, LaterCallsGoToTheNodeAnAttributeReturned) {
  Calls calls;
  Rc::Pointer<RecordingNode> root = Rc::Heap<RecordingNode>::create(calls, "R");
  Rc::Pointer<Xml::INode> other = Rc::Heap<RecordingNode>::create(calls, "M");
  root->replacement = other;
  RecordingFactory factory(calls, CLAIMED);
  Xml::NodeReader reader{Xml::String8("<r k='1' j='2'><a/></r>")};
  reader.setFactory(&factory);
  reader.run(Rc::Pointer<Xml::INode>(root));
  EXPECT_EQ(calls, (Calls{"R setNodeType r", "R insertNodeAttribute k=1",
                          "M insertNodeAttribute j=2", "M setNodeContent []", "createNode a",
                          "N1 setNodeType a", "N1 setNodeParent M", "M insertNodeChild N1",
                          "N1 signalNodeEnd", "M setNodeContent []", "M signalNodeEnd"}));
}

TEST(NodeReaderTest, RefusesBigEndianMarksBeforeAnyCall) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string("\0\0\xFE\xFF\0\0\0<", 8), "Cannot read UTF-32 big endian BOM"},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 10), "Cannot read UTF-16 big endian BOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Calls calls;
    RecordingFactory factory(calls, CLAIMED);
    Xml::NodeReader reader{Xml::String8(c.bytes)};
    reader.setFactory(&factory);
    // The second attempt runs without clear(). It can meet the mark again only if the failed run
    // put the input back at its start.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        reader.run(Rc::Pointer<Xml::INode>());
        FAIL() << "no exception";
      } catch (const Lang::Exception& e) {
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_NE(std::string(e.where()).find("run"), std::string::npos);
      }
    }
    EXPECT_EQ(calls, Calls());
  }
}

// The first run uses up the input, and clear() rewinds it. The factory keeps counting across runs,
// so the second root is N2.
TEST(NodeReaderTest, ClearAllowsASecondRun) {
  Calls calls;
  RecordingFactory factory(calls, CLAIMED);
  Xml::NodeReader reader{Xml::String8("<a/>")};
  reader.setFactory(&factory);
  reader.run(Rc::Pointer<Xml::INode>());
  reader.clear();
  reader.run(Rc::Pointer<Xml::INode>());
  EXPECT_EQ(calls, (Calls{"createNode a", "N1 setNodeType a", "N1 signalNodeEnd", "createNode a",
                          "N2 setNodeType a", "N2 signalNodeEnd"}));
}

// Serves its bytes, then throws instead of reporting the end.
class ThrowingBuffer : public std::streambuf {
 public:
  // The get area points into m_bytes, so it is set only after the member holds the string. A
  // copied buffer would still point into the original's storage.
  explicit ThrowingBuffer(std::string bytes) : m_bytes(std::move(bytes)) {
    setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
  }

 protected:
  // Called once the get area is used up. std::istream catches the exception and sets badbit, and
  // passes it on only if badbit is in its exception mask.
  int_type underflow() override { throw std::runtime_error("device lost"); }

 private:
  std::string m_bytes;
};

// The document is four UTF-16 units, 8 bytes. A normal end leaves eofbit and failbit, as a short
// read() does, while a throwing buffer leaves only badbit. Cutting the bytes to 4 leaves "<a", an
// unfinished tag, so no calls are expected.
TEST(NodeReaderTest, LeavesTheInputAsAReadOfEachUnitWould) {
  const std::string doc = encode("<a/>", Encoding::Utf16);
  struct Row {
    std::string bytes;
    bool throwing;
    bool badInMask;
    std::ios_base::iostate state;
    Calls calls;
  };
  const Calls whole = {"createNode a", "N1 setNodeType a", "N1 signalNodeEnd"};
  const Row rows[] = {
      {doc, false, false, std::ios_base::eofbit | std::ios_base::failbit, whole},
      // A stray byte after the last unit is consumed and read as nothing.
      {doc + "x", false, false, std::ios_base::eofbit | std::ios_base::failbit, whole},
      {doc + "x", true, false, std::ios_base::badbit, whole},
      {doc.substr(0, 4) + "x", true, false, std::ios_base::badbit, {}},
  };
  for (const Row& row : rows) {
    Calls calls;
    RecordingFactory factory(calls, CLAIMED);
    ThrowingBuffer throwing(row.bytes);
    // The raw pointer is kept to inspect the state after the run, while shared is still in scope.
    // The buffer is declared before shared, so it is destroyed after it.
    auto* input = row.throwing ? new std::istream(&throwing) : new std::istringstream(row.bytes);
    Mem::SharedPointer<std::istream> shared(input);
    Xml::runReader<Utf16>(shared, &factory, Rc::Pointer<Xml::INode>());
    EXPECT_EQ(input->rdstate(), row.state) << row.bytes.size();
    EXPECT_EQ(calls, row.calls) << row.bytes.size();
  }

  // With bad in the exception mask the buffer's own exception leaves the run.
  Calls calls;
  RecordingFactory factory(calls, CLAIMED);
  ThrowingBuffer throwing(doc);
  auto* input = new std::istream(&throwing);
  // Set while the stream is still good, because exceptions() itself throws if a masked bit is
  // already set.
  input->exceptions(std::ios_base::badbit);
  Mem::SharedPointer<std::istream> shared(input);
  EXPECT_THROW(Xml::runReader<Utf16>(shared, &factory, Rc::Pointer<Xml::INode>()), std::runtime_error);
  EXPECT_TRUE(input->bad());
  // The element was complete before the buffer threw, so its calls had all been made.
  EXPECT_EQ(calls, whole);
}

}  // namespace
