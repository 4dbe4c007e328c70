#include "xml/node_reader.h"

#include <cstdint>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "lang/file/file_stream.h"
#include "lang/string_stream.h"
#include "text/string_to_number.h"

#define LANG_SOURCE_FILE "gorlog/xml/node_reader.cpp"

namespace Xml {

using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

NodeReader::NodeReader(const String8& text) : m_stream(new Lang::BasicIstringStream<Utf8>(text)) {}

NodeReader::NodeReader(const System::Path& path) {
  // Built before it is shared, so a file that cannot be opened leaves
  // nothing behind.
  auto* stream = new Lang::BasicIfileStream<Utf8>();
  try {
    stream->open(path, System::Io::FileAccessModeEnumerationTraits::Read);
  } catch (...) {
    delete stream;
    throw;
  }
  m_stream = stream;
}

NodeReader::~NodeReader() = default;

void NodeReader::clear() const {
  // A finished run leaves the input at its end and failed: clear the flags
  // too, or the seek would do nothing.
  m_stream->clear();
  m_stream->seekg(0, std::ios_base::beg);
}

Rc::Pointer<INode> NodeReader::run(Rc::Pointer<INode> root) const {
  unsigned char bom[4] = {0, 0, 0, 0};
  m_stream->read(reinterpret_cast<char*>(bom), 4);
  const bool whole = m_stream->gcount() == 4;

  if (bom[0] == 0x00 && bom[1] == 0x00 && bom[2] == 0xFE && bom[3] == 0xFF) {
    clear();
    LANG_THROW(LANG_SOURCE_FILE, "run",
               Lang::Exception("Cannot read UTF-32 big endian BOM",
                               Lang::Exception::defaultLocation()));
  }
  if (bom[0] == 0xFE && bom[1] == 0xFF) {
    clear();
    LANG_THROW(LANG_SOURCE_FILE, "run",
               Lang::Exception("Cannot read UTF-16 big endian BOM",
                               Lang::Exception::defaultLocation()));
  }
  if (!whole) {
    // Fewer than four bytes hold no element worth reading.
    return root;
  }
  if (bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
    m_stream->seekg(3, std::ios_base::beg);
    return runReader<Utf8>(m_stream, m_factory, root);
  }
  if (bom[0] == 0xFF && bom[1] == 0xFE) {
    if (bom[2] == 0x00 && bom[3] == 0x00) {
      return runReader<Utf32>(m_stream, m_factory, root);
    }
    m_stream->seekg(2, std::ios_base::beg);
    return runReader<Utf16>(m_stream, m_factory, root);
  }
  m_stream->seekg(0, std::ios_base::beg);
  // No mark: a document starts with "<" or a blank, so a zero byte right
  // after a non-zero one can only be the high half of a little-endian unit.
  if (bom[0] != 0x00 && bom[1] == 0x00) {
    if (bom[2] == 0x00 && bom[3] == 0x00) {
      return runReader<Utf32>(m_stream, m_factory, root);
    }
    if (bom[3] == 0x00) {
      return runReader<Utf16>(m_stream, m_factory, root);
    }
  }
  return runReader<Utf8>(m_stream, m_factory, root);
}

namespace {

enum class State { Content = 0, TagName = 1, Attributes = 2, AttributeValue = 3, TagEnd = 4 };

template <class Enc>
BasicString<Enc> fromAscii(const char* text) {
  BasicString<Enc> result;
  for (; *text != '\0'; ++text) {
    result.push_back(static_cast<typename Enc::Storage>(*text));
  }
  return result;
}

// A UTF-32 unit that is no code point: above U+10FFFF (negative ones
// included) or a surrogate.
bool isIllFormed32(wchar_t unit) {
  const auto value = static_cast<std::uint32_t>(unit);
  return value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
}

template <class Enc>
String8 toUtf8(const BasicString<Enc>& text) {
  if constexpr (std::is_same_v<Enc, Utf8>) {
    return text;
  } else if constexpr (std::is_same_v<Enc, Utf32>) {
    // An ill-formed unit becomes the "&#x...;" marker text, as ill-formed
    // units of the other encodings do; the transcoder would refuse it.
    String8 result;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !isIllFormed32(text[i])) {
        continue;
      }
      result += String8(BasicString<Utf32>(text.substr(start, i - start)));
      if (i < text.size()) {
        char marker[13];
        const int length = Lang::Platform::Private::formatMarker(
            static_cast<std::uint32_t>(text[i]), marker);
        result.append(marker, static_cast<std::size_t>(length));
      }
      start = i + 1;
    }
    return result;
  } else {
    return String8(text);
  }
}

template <class Enc>
bool endsWith(const BasicString<Enc>& text, const BasicString<Enc>& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

template <class Enc>
void trim(BasicString<Enc>& text) {
  Lang::trimLeftIf(text, Lang::Platform::isWhiteSpace);
  Lang::trimRightIf(text, Lang::Platform::isWhiteSpace);
}

// The number at the start of text as the typed value reads it into an
// unsigned 64-bit integer (a floating-point number cut toward zero); all
// ones when there is none.
template <class Enc>
unsigned long long toCodePoint(const BasicString<Enc>& text) {
  const Text::ParsedNumber n =
      Text::stringToNumber(text.c_str(), text.c_str() + text.size(), nullptr);
  if (n.type == Text::ParsedNumber::INT64) {
    return static_cast<unsigned long long>(n.int64());
  }
  if (n.type == Text::ParsedNumber::FLOAT64 && n.float64() >= 0 && n.float64() < 18446744073709551616.0) {
    return static_cast<unsigned long long>(n.float64());
  }
  return ~0ULL;
}

bool isHexDigit(std::uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One run of the reader over the units of one encoding.
template <class Enc>
class Run {
 public:
  using Unit = typename Enc::Storage;
  using Text = BasicString<Enc>;

  Run(Mem::SharedPointer<std::istream> input, Mem::CheckedPointer<NodeFactory> factory,
      Rc::Pointer<INode> root)
      : m_input(std::move(input)), m_factory(factory), m_root(std::move(root)) {
    m_text.reserve(8192);
  }

  Rc::Pointer<INode> read() {
    std::uint32_t c = 0;
    while (next(c)) {
      step(c);
    }
    return m_root;
  }

 private:
  static const Text& beginNode() {
    static const Text BEGIN_NODE = fromAscii<Enc>("<");
    return BEGIN_NODE;
  }
  static const Text& beginComment() {
    static const Text BEGIN_COMMENT = fromAscii<Enc>("<!--");
    return BEGIN_COMMENT;
  }
  static const Text& endComment() {
    static const Text END_COMMENT = fromAscii<Enc>("-->");
    return END_COMMENT;
  }
  static const Text& endHeader() {
    static const Text END_HEADER = fromAscii<Enc>("?>");
    return END_HEADER;
  }

  // The next little-endian code unit; false at the end of the input or on
  // a short, failed read. The bytes come straight from the stream buffer
  // (a stream read per unit cost more than the rest of the reader);
  // the stream's state ends as a read of the unit's width leaves it: a
  // short unit sets end-of-file and failure, a throwing buffer sets bad.
  bool next(std::uint32_t& c) {
    if (!m_input->good()) {
      return false;
    }
    if (std::ostream* tied = m_input->tie()) {
      tied->flush();
    }
    std::streambuf* buffer = m_input->rdbuf();
    if (buffer == nullptr) {
      m_input->setstate(std::ios_base::badbit);
      return false;
    }
    using Traits = std::char_traits<char>;
    c = 0;
    try {
      for (unsigned i = 0; i < sizeof(Unit); ++i) {
        const Traits::int_type byte = buffer->sbumpc();
        if (Traits::eq_int_type(byte, Traits::eof())) {
          m_input->setstate(std::ios_base::eofbit | std::ios_base::failbit);
          return false;
        }
        c |= static_cast<std::uint32_t>(static_cast<unsigned char>(Traits::to_char_type(byte)))
             << (8 * i);
      }
    } catch (...) {
      bool rethrow = (m_input->exceptions() & std::ios_base::badbit) != 0;
      try {
        m_input->setstate(std::ios_base::badbit);
      } catch (const std::ios_base::failure&) {
        rethrow = true;
      }
      if (rethrow) {
        throw;
      }
      return false;
    }
    return true;
  }

  void add(std::uint32_t c) { m_text.push_back(static_cast<Unit>(c)); }

  void step(std::uint32_t c) {
    if (m_skipping) {
      m_skipText.push_back(static_cast<Unit>(c));
      if (c == '>' && (endsWith(m_skipText, endHeader()) || endsWith(m_skipText, endComment()))) {
        m_skipText.clear();
        m_skipping = false;
        m_state = m_savedState;
      }
      return;
    }
    switch (c) {
      case 9:
      case 10:
      case 13:
      case 32:
        onBlank(c);
        break;
      case '<':
        deliverContent();
        add(c);
        m_savedState = m_state;
        if (m_state == State::Content) {
          m_state = State::TagName;
        }
        break;
      case '>':
        onTagClose(c);
        break;
      case '/':
        onSlash(c);
        break;
      case '=':
        if (m_state == State::Attributes) {
          m_attributeName = m_text;
          m_text.clear();
          m_state = State::AttributeValue;
        } else {
          add(c);
        }
        break;
      case '"':
      case '\'':
        onQuote(c);
        break;
      case '-':
        add(c);
        testForComment();
        break;
      case '&':
        add(c);
        m_referencePending = true;
        break;
      case ';':
        add(c);
        if (m_referencePending) {
          decodeReference();
          m_referencePending = false;
        }
        break;
      default:
        add(c);
        break;
    }
  }

  void onBlank(std::uint32_t c) {
    switch (m_state) {
      case State::TagName: {
        const Text name = takeName();
        if (!name.empty() && name[0] == static_cast<Unit>('?')) {
          // A declaration: skipped up to its "?>".
          m_text.clear();
          m_skipping = true;
          m_savedState = State::Content;
          m_state = State::Attributes;
        } else {
          openElement(name);
          m_state = State::Attributes;
        }
        break;
      }
      case State::Attributes:
        break;
      default:
        add(c);
        break;
    }
  }

  void onTagClose(std::uint32_t c) {
    switch (m_state) {
      case State::Content:
        add(c);
        break;
      case State::TagName:
        openElement(takeName());
        m_state = State::Content;
        break;
      default:
        m_text.clear();
        m_state = State::Content;
        break;
    }
  }

  void onSlash(std::uint32_t c) {
    switch (m_state) {
      case State::Content:
      case State::TagEnd:
        trim(m_text);
        add(c);
        break;
      case State::TagName:
        trim(m_text);
        if (!m_text.empty() && m_text != beginNode()) {
          openElement(takeName());
        }
        closeElement();
        break;
      case State::Attributes:
        trim(m_text);
        closeElement();
        break;
      case State::AttributeValue:
        add(c);
        break;
    }
  }

  void onQuote(std::uint32_t c) {
    if (m_state != State::AttributeValue) {
      add(c);
    } else if (m_text.empty()) {
      add(c);  // the opening quote
    } else if (static_cast<std::uint32_t>(m_text[0]) == c) {
      finishValue();
    }
    // Otherwise the other quote character inside a value is dropped.
  }

  void deliverContent() {
    if (m_stack.empty()) {
      return;
    }
    trim(m_text);
    m_stack.back()->setNodeContent(toUtf8(m_text));
    m_text.clear();
  }

  // The element name: the text trimmed, without the "<" that opened it.
  Text takeName() {
    trim(m_text);
    if (!m_text.empty()) {
      m_text.erase(0, 1);
    }
    return m_text;
  }

  void openElement(const Text& name) {
    const String8 name8 = toUtf8(name);
    Rc::Pointer<INode> node;
    if (m_stack.empty() && m_root) {
      node = m_root;
    } else {
      node = m_factory->createNode(name8);
    }
    if (!node) {
      node = Rc::Heap<DefaultNode>::create();
    }
    node->setNodeType(name8);
    if (m_stack.empty()) {
      m_root = node;
    } else {
      node->setNodeParent(m_stack.back());
      m_stack.back()->insertNodeChild(node);
    }
    m_stack.push_back(node);
    m_text.clear();
  }

  void closeElement() {
    if (!m_stack.empty()) {
      m_stack.back()->signalNodeEnd();
      m_stack.pop_back();
    }
    m_text.clear();
    m_state = State::TagEnd;
  }

  void finishValue() {
    if (!m_stack.empty()) {
      Rc::Pointer<INode> node = m_stack.back()->insertNodeAttribute(
          toUtf8(m_attributeName), toUtf8(Text(m_text.substr(1))));
      if (node.get() != m_stack.back().get()) {
        m_stack.back() = node;
      }
    }
    m_text.clear();
    m_state = State::Attributes;
  }

  void testForComment() {
    if (m_text.size() >= 4 && endsWith(m_text, beginComment())) {
      m_text.erase(m_text.size() - 4);
      m_skipping = true;
      m_state = m_savedState;
    }
  }

  void decodeReference() {
    const auto amp = m_text.rfind(static_cast<Unit>('&'));
    if (amp == Text::npos) {
      return;
    }
    const Text reference = m_text.substr(amp);
    m_text.erase(amp);
    static const Text AMP = fromAscii<Enc>("&amp;");
    static const Text LT = fromAscii<Enc>("&lt;");
    static const Text GT = fromAscii<Enc>("&gt;");
    static const Text APOS = fromAscii<Enc>("&apos;");
    static const Text QUOT = fromAscii<Enc>("&quot;");
    static const Text HEX = fromAscii<Enc>("&#x");
    if (reference == AMP) {
      add('&');
    } else if (reference == LT) {
      add('<');
    } else if (reference == GT) {
      add('>');
    } else if (reference == APOS) {
      add('\'');
    } else if (reference == QUOT) {
      add('"');
    } else if (reference.compare(0, HEX.size(), HEX) == 0) {
      addCharacterReference(reference);
    }
    // Any other name disappears with everything up to its ";".
  }

  void addCharacterReference(const Text& reference) {
    // "&#x41;" reads as the number "0x41;": the integer at its start.
    if (reference.size() < 5 || !isHexDigit(static_cast<std::uint32_t>(reference[3]))) {
      return;  // no digit: nothing to add
    }
    Text number = fromAscii<Enc>("0");
    number.append(reference, 2);
    const unsigned long long value = toCodePoint(number);
    // Values no encoding can hold (beyond U+10FFFF, surrogates) add nothing.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return;
    }
    m_text.append(static_cast<wchar_t>(value));
  }

  Mem::SharedPointer<std::istream> m_input;
  Mem::CheckedPointer<NodeFactory> m_factory;
  Rc::Pointer<INode> m_root;
  Text m_text;
  Text m_skipText;
  Text m_attributeName;
  State m_state = State::Content;
  State m_savedState = State::Content;
  bool m_skipping = false;
  bool m_referencePending = false;
  std::vector<Rc::Pointer<INode>> m_stack;
};

}  // namespace

template <class Enc>
Rc::Pointer<INode> runReader(Mem::SharedPointer<std::istream> input,
                             Mem::CheckedPointer<NodeFactory> factory, Rc::Pointer<INode> root) {
  return Run<Enc>(std::move(input), factory, std::move(root)).read();
}

template Rc::Pointer<INode> runReader<Utf8>(Mem::SharedPointer<std::istream>,
                                            Mem::CheckedPointer<NodeFactory>, Rc::Pointer<INode>);
template Rc::Pointer<INode> runReader<Utf16>(Mem::SharedPointer<std::istream>,
                                             Mem::CheckedPointer<NodeFactory>, Rc::Pointer<INode>);
template Rc::Pointer<INode> runReader<Utf32>(Mem::SharedPointer<std::istream>,
                                             Mem::CheckedPointer<NodeFactory>, Rc::Pointer<INode>);

}  // namespace Xml
