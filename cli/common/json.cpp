#include "json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace Json {

void Value::check(Type wanted) const {
  if (type() != wanted) {
    throw std::runtime_error("value type is " + std::to_string(static_cast<int>(type())) + " not " +
                             std::to_string(static_cast<int>(wanted)));
  }
}

const Object& Value::getObject() const { check(Type::Object); return std::get<Object>(m_data); }
Object& Value::getObject() { check(Type::Object); return std::get<Object>(m_data); }
const Array& Value::getArray() const { check(Type::Array); return std::get<Array>(m_data); }
Array& Value::getArray() { check(Type::Array); return std::get<Array>(m_data); }
const std::string& Value::getString() const { check(Type::String); return std::get<std::string>(m_data); }
bool Value::getBool() const { check(Type::Bool); return std::get<bool>(m_data); }
int Value::getInt() const { return static_cast<int>(getInt64()); }
std::int64_t Value::getInt64() const { check(Type::Int); return std::get<Integer>(m_data).value; }
std::uint64_t Value::getUInt64() const {
  check(Type::Int);
  return static_cast<std::uint64_t>(std::get<Integer>(m_data).value);
}

double Value::getReal() const {
  if (type() == Type::Int) {
    const Integer& i = std::get<Integer>(m_data);
    return i.isUnsigned ? static_cast<double>(static_cast<std::uint64_t>(i.value))
                        : static_cast<double>(i.value);
  }
  check(Type::Real);
  return std::get<double>(m_data);
}

namespace {

// Builds the tree from the parser's events. Containers under construction
// live on a stack; a finished value is attached to its parent.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  bool Null() { return add(Value()); }
  bool Bool(bool b) { return add(Value(b)); }
  bool Int(int i) { return add(Value(static_cast<std::int64_t>(i))); }
  bool Uint(unsigned u) { return add(Value(static_cast<std::int64_t>(u))); }
  bool Int64(std::int64_t i) { return add(Value(i)); }
  bool Uint64(std::uint64_t u) { return add(Value(u)); }
  bool Double(double d) { return std::isfinite(d) && add(Value(d)); }
  // Numbers arrive as their text (see read) and are converted here.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return number(std::string(s, n)); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Value(std::string(s, n))); }
  bool StartObject() { return open(Value(Object{})); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { m_stack.back().key.assign(s, n); return true; }
  bool EndObject(rapidjson::SizeType) { return finish(); }
  bool StartArray() { return open(Value(Array{})); }
  bool EndArray(rapidjson::SizeType) { return finish(); }

  Value result;

 private:
  // An integer that fits 64 bits (signed, else unsigned) stays an integer;
  // anything else is a double, correctly rounded. A number beyond a double
  // is no JSON this program can write back: the text is refused.
  bool number(const std::string& text) {
    if (text.find_first_of(".eE") == std::string::npos) {
      std::int64_t i = 0;
      const char* end = text.data() + text.size();
      if (auto r = std::from_chars(text.data(), end, i); r.ec == std::errc() && r.ptr == end) return add(Value(i));
      std::uint64_t u = 0;
      if (auto r = std::from_chars(text.data(), end, u); r.ec == std::errc() && r.ptr == end) return add(Value(u));
    }
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double d = ::strtod_l(text.c_str(), &end, cLocale);
    return end == text.c_str() + text.size() && Double(d);
  }

  struct Open {
    Value container;
    std::string key;
  };

  // A container deeper than MAX_DEPTH ends the parse like any other error.
  bool open(Value container) {
    if (m_stack.size() >= MAX_DEPTH) return false;
    m_stack.push_back({std::move(container), {}});
    return true;
  }

  bool finish() {
    Value done = std::move(m_stack.back().container);
    m_stack.pop_back();
    return add(std::move(done));
  }

  bool add(Value v) {
    if (m_stack.empty()) {
      result = std::move(v);
      return true;
    }
    Open& top = m_stack.back();
    if (top.container.type() == Type::Object) {
      top.container.getObject().push_back(Pair{std::move(top.key), std::move(v)});
      top.key.clear();
    } else {
      top.container.getArray().push_back(std::move(v));
    }
    return true;
  }

  std::vector<Open> m_stack;
};

template <class Writer>
void emit(const Value& v, Writer& w) {
  switch (v.type()) {
    case Type::Object:
      w.StartObject();
      for (const Pair& p : v.getObject()) {
        w.Key(p.name.data(), static_cast<rapidjson::SizeType>(p.name.size()), true);
        emit(p.value, w);
      }
      w.EndObject();
      break;
    case Type::Array:
      w.StartArray();
      for (const Value& e : v.getArray()) emit(e, w);
      w.EndArray();
      break;
    case Type::String:
      w.String(v.getString().data(), static_cast<rapidjson::SizeType>(v.getString().size()), true);
      break;
    case Type::Bool:
      w.Bool(v.getBool());
      break;
    case Type::Int:
      if (v.getInt64() < 0 && v.getReal() > 0) {
        w.Uint64(v.getUInt64());
      } else {
        w.Int64(v.getInt64());
      }
      break;
    case Type::Real:
      w.Double(v.getReal());
      break;
    case Type::Null:
      w.Null();
      break;
  }
}

}  // namespace

bool read(std::string_view text, Value& out) {
  // The parser runs iteratively (its own heap stack, not the call stack), and
  // the tree builder refuses nesting beyond MAX_DEPTH, so the tree that the
  // recursive writer, comparison and destructor walk stays shallow.
  // Numbers are handed over as text and converted by the C library, exactly:
  // the packaged parser's own full-precision conversion reads out of bounds
  // on long runs of zero digits ("0.000…0"), a crash on any file or answer
  // that holds one.
  constexpr unsigned FLAGS =
      rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseCommentsFlag | rapidjson::kParseNumbersAsStringsFlag |
      rapidjson::kParseIterativeFlag;
  TreeBuilder builder;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  if (reader.Parse<FLAGS>(stream, builder).IsError()) return false;
  out = std::move(builder.result);
  return true;
}

std::string write(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  emit(value, writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string validUtf8(std::string_view text) {
  static const char REPLACEMENT[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Length and the range of the second byte (which rules out overlong
    // forms, surrogates and code points beyond U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    bool whole = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      whole = k == 1 ? (c >= low && c <= high) : (c & 0xC0) == 0x80;
    }
    if (whole) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += REPLACEMENT;
      ++i;
    }
  }
  return out;
}

const Value* findFirst(const Object& object, std::string_view name) {
  for (const Pair& p : object)
    if (p.name == name) return &p.value;
  return nullptr;
}

const Value* findLast(const Object& object, std::string_view name) {
  for (auto it = object.rbegin(); it != object.rend(); ++it)
    if (it->name == name) return &it->value;
  return nullptr;
}

}  // namespace Json
