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
#include <vector>

namespace Json {

// Kind numbers as the catalog and gateway code have always reported them.
enum class Type { Object = 0, Array = 1, String = 2, Bool = 3, Int = 4, Real = 5, Null = 6 };

class Value;
struct Pair;
using Object = std::vector<Pair>;
using Array = std::vector<Value>;

// A value is one 64-bit word: a finite real as its own bits, and every other
// kind (null, bool, integer, empty string / object / array, or a pointer to
// the heap part of a non-empty one) in the bit patterns that no finite real
// uses. A document of tiny elements ([0,0,...], [{},{},...]) thus costs 8
// bytes an element, a few times its text.
class Value {
 public:
  Value() noexcept;  // null
  Value(std::nullptr_t) noexcept;
  Value(Object o);
  Value(Array a);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(bool b) noexcept;
  Value(int i) noexcept;
  Value(std::int64_t i);
  Value(std::uint64_t u);
  Value(double d);

  Value(const Value& other);
  Value(Value&& other) noexcept : m_bits(other.m_bits) { other.m_bits = NULL_BITS; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Type type() const;
  bool isNull() const { return m_bits == NULL_BITS; }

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

  bool operator==(const Value& other) const;

 private:
  static constexpr std::uint64_t BOXED = 0xFFF0000000000000ULL;
  static constexpr std::uint64_t NULL_BITS = BOXED | (std::uint64_t{1} << 48);

  void check(Type wanted) const;
  void release() noexcept;

  std::uint64_t m_bits;
};

struct Pair {
  std::string name;
  Value value;
  bool operator==(const Pair&) const = default;
};

// Deepest nesting of objects and arrays that read accepts, far beyond any
// real document: deeper text is no JSON to this program.
inline constexpr std::size_t MAX_DEPTH = 512;

// Most bytes a parsed tree may take for each byte of its text, plus a fixed
// 16 MiB, so no document of a few MiB is ever refused. Ordinary documents
// take a few; a large text whose tree would take more (millions of
// one-letter strings, say) is no JSON to this program, so a text at the
// 64 MiB read cap stays well below 512 MiB with its tree.
inline constexpr std::size_t MAX_TREE_BYTES_PER_TEXT_BYTE = 6;
inline constexpr std::size_t TREE_BYTES_OF_ANY_TEXT = 16u << 20;

// Parses the first complete JSON value of text (trailing text is ignored,
// comments are accepted), in time linear in its length. Returns false,
// leaving out as it was, when text does not start with a JSON value, nests
// deeper than MAX_DEPTH or would exceed the tree bound above.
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
