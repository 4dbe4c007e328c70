// JSON values for vorpak-cli: a small tree that keeps object members in the
// order they were read or added, duplicates included. Readers walk members in
// order, so whether the first or the last of two equal names wins is the
// reading code's decision. This header is the program's only door to the
// JSON parser and writer.
//
//   Json::Value v;
//   if (!Json::read(text, v)) return 8;          // not JSON
//   for (const Json::Pair& m : v.getObject())     // throws when no object
//     if (m.name == "id") id = m.value.getString();
//   std::string out = Json::write(v);            // {"id":"..."}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Json {

// Kind numbers as the catalog and gateway code have always reported them.
enum class Type { Object = 0, Array = 1, String = 2, Bool = 3, Int = 4, Real = 5, Null = 6 };

class Value;
struct Pair;
using Object = std::vector<Pair>;
using Array = std::vector<Value>;

class Value {
 public:
  Value();  // null
  Value(std::nullptr_t);
  Value(Object o);
  Value(Array a);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(bool b);
  Value(int i);
  Value(std::int64_t i);
  Value(std::uint64_t u);
  Value(double d);

  Type type() const { return static_cast<Type>(m_data.index()); }
  bool isNull() const { return type() == Type::Null; }

  // Checked access: reading a value as the wrong kind throws
  // std::runtime_error("value type is <actual> not <wanted>").
  const Object& getObject() const;
  Object& getObject();
  const Array& getArray() const;
  Array& getArray();
  const std::string& getString() const;
  bool getBool() const;
  int getInt() const;  // integers only, narrowed to 32 bits
  std::int64_t getInt64() const;
  std::uint64_t getUInt64() const;
  double getReal() const;  // any number

  bool operator==(const Value& other) const = default;

 private:
  struct Integer {
    std::int64_t value;
    bool isUnsigned;  // holds a value above INT64_MAX
    bool operator==(const Integer&) const = default;
  };
  void check(Type wanted) const;

  std::variant<Object, Array, std::string, bool, Integer, double, std::nullptr_t> m_data;
};

struct Pair {
  std::string name;
  Value value;
  bool operator==(const Pair&) const = default;
};

// The constructors are defined once Pair is complete: clang instantiates the
// variant's constructors where they are written.
inline Value::Value() : m_data(nullptr) {}
inline Value::Value(std::nullptr_t) : m_data(nullptr) {}
inline Value::Value(Object o) : m_data(std::move(o)) {}
inline Value::Value(Array a) : m_data(std::move(a)) {}
inline Value::Value(std::string s) : m_data(std::move(s)) {}
inline Value::Value(std::string_view s) : m_data(std::string(s)) {}
inline Value::Value(const char* s) : m_data(std::string(s)) {}
inline Value::Value(bool b) : m_data(b) {}
inline Value::Value(int i) : m_data(Integer{i, false}) {}
inline Value::Value(std::int64_t i) : m_data(Integer{i, false}) {}
inline Value::Value(std::uint64_t u) : m_data(Integer{static_cast<std::int64_t>(u), u > INT64_MAX}) {}
inline Value::Value(double d) : m_data(d) {}

// Deepest nesting of objects and arrays that read accepts, far beyond any
// real document: deeper text is no JSON to this program.
inline constexpr std::size_t MAX_DEPTH = 512;

// Parses the first complete JSON value of text (trailing text is ignored,
// comments are accepted). Returns false, leaving out as it was, when text does
// not start with a JSON value or nests deeper than MAX_DEPTH.
bool read(std::string_view text, Value& out);

// Compact text: no blanks, quotes, backslashes and control characters
// escaped, UTF-8 written as it is.
std::string write(const Value& value);

// The text with each byte that does not belong to a well-formed UTF-8
// sequence (stray, overlong, surrogate, beyond U+10FFFF, cut short)
// replaced by U+FFFD: for JSON that other programs parse strictly.
std::string validUtf8(std::string_view text);

// The first / last member called name, or nullptr.
const Value* findFirst(const Object& object, std::string_view name);
const Value* findLast(const Object& object, std::string_view name);

}  // namespace Json
