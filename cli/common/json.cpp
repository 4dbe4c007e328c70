#include "json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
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
  bool Double(double d) { return add(Value(d)); }
  // Numbers arrive as their text and are converted here: the parser's own
  // full-precision conversion reads outside its power table for some long
  // fractions. strtod rounds correctly, so reals stay as exact as before.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const std::string text(s, n);
    if (text.find_first_of(".eE") == std::string::npos) {
      errno = 0;
      char* end = nullptr;
      const long long i = std::strtoll(text.c_str(), &end, 10);
      if (errno == 0 && *end == '\0') return add(Value(static_cast<std::int64_t>(i)));
      errno = 0;
      const unsigned long long u = text[0] == '-' ? 0 : std::strtoull(text.c_str(), &end, 10);
      if (text[0] != '-' && errno == 0 && *end == '\0') return add(Value(static_cast<std::uint64_t>(u)));
      // Larger integers become reals, as the parser has them.
    }
    errno = 0;
    const double d = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(d)) return false;  // too big for a double: no JSON we read
    return add(Value(d));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Value(std::string(s, n))); }
  bool StartObject() { m_stack.push_back({Value(Object{}), {}}); return true; }
  bool Key(const char* s, rapidjson::SizeType n, bool) { m_stack.back().key.assign(s, n); return true; }
  bool EndObject(rapidjson::SizeType) { return finish(); }
  bool StartArray() { m_stack.push_back({Value(Array{}), {}}); return true; }
  bool EndArray(rapidjson::SizeType) { return finish(); }

  Value result;

 private:
  struct Open {
    Value container;
    std::string key;
  };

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
  constexpr unsigned FLAGS = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseCommentsFlag |
                             rapidjson::kParseNumbersAsStringsFlag;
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
