#include <atomic>
#include "json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <stdexcept>

namespace Json {

namespace {

// The kinds of a boxed word (bits 48..51; 0 is left out, which keeps every
// boxed word apart from the infinities) and its payload (bits 0..47).
enum Tag : std::uint64_t {
  TAG_NULL = 1,
  TAG_FALSE,
  TAG_TRUE,
  TAG_SMALL_INT,  // a signed 48-bit integer
  TAG_EMPTY_STRING,
  TAG_EMPTY_OBJECT,
  TAG_EMPTY_ARRAY,
  TAG_STRING,  // std::string*
  TAG_OBJECT,  // Object*
  TAG_ARRAY,  // Array*
  TAG_BIG_INT,  // BigInt*
  TAG_ODD_REAL,  // double* (an infinity or NaN given to the constructor)
};

constexpr std::uint64_t EXPONENT = 0x7FF0000000000000ULL;
constexpr std::uint64_t BOX = 0xFFF0000000000000ULL;
constexpr std::uint64_t PAYLOAD = 0x0000FFFFFFFFFFFFULL;
constexpr std::int64_t SMALL_INT_LIMIT = std::int64_t{1} << 47;

struct BigInt {
  std::int64_t value;
  bool isUnsigned;  // holds a value above INT64_MAX
};

bool boxed(std::uint64_t bits) { return (bits & EXPONENT) == EXPONENT; }
std::uint64_t tagOf(std::uint64_t bits) { return (bits >> 48) & 0xF; }
std::uint64_t box(std::uint64_t tag, std::uint64_t payload = 0) { return BOX | (tag << 48) | (payload & PAYLOAD); }
template <class T>
std::uint64_t boxPointer(std::uint64_t tag, T* p) {
  return box(tag, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
}
template <class T>
T* pointerOf(std::uint64_t bits) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(bits & PAYLOAD));
}
std::uint64_t bitsOf(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}
double realOf(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::uint64_t integerBits(std::int64_t value, bool isUnsigned) {
  if (!isUnsigned && value >= -SMALL_INT_LIMIT && value < SMALL_INT_LIMIT)
    return box(TAG_SMALL_INT, static_cast<std::uint64_t>(value));
  return boxPointer(TAG_BIG_INT, new BigInt{value, isUnsigned});
}

BigInt integerOf(std::uint64_t bits) {
  if (tagOf(bits) == TAG_BIG_INT) return *pointerOf<BigInt>(bits);
  // Sign-extend the 48-bit payload.
  return {static_cast<std::int64_t>((bits & PAYLOAD) << 16) >> 16, false};
}

const Object& emptyObject() {
  static const Object empty;
  return empty;
}
const Array& emptyArray() {
  static const Array empty;
  return empty;
}
const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

}  // namespace

Value::Value() noexcept : m_bits(NULL_BITS) {}
Value::Value(std::nullptr_t) noexcept : m_bits(NULL_BITS) {}
Value::Value(Object o) : m_bits(o.empty() ? box(TAG_EMPTY_OBJECT) : boxPointer(TAG_OBJECT, new Object(std::move(o)))) {}
Value::Value(Array a) : m_bits(a.empty() ? box(TAG_EMPTY_ARRAY) : boxPointer(TAG_ARRAY, new Array(std::move(a)))) {}
Value::Value(std::string s)
    : m_bits(s.empty() ? box(TAG_EMPTY_STRING) : boxPointer(TAG_STRING, new std::string(std::move(s)))) {}
Value::Value(std::string_view s) : Value(std::string(s)) {}
Value::Value(const char* s) : Value(std::string(s)) {}
Value::Value(bool b) noexcept : m_bits(box(b ? TAG_TRUE : TAG_FALSE)) {}
Value::Value(int i) noexcept : m_bits(box(TAG_SMALL_INT, static_cast<std::uint64_t>(static_cast<std::int64_t>(i)))) {}
Value::Value(std::int64_t i) : m_bits(integerBits(i, false)) {}
Value::Value(std::uint64_t u) : m_bits(integerBits(static_cast<std::int64_t>(u), u > INT64_MAX)) {}
Value::Value(double d) : m_bits(std::isfinite(d) ? bitsOf(d) : boxPointer(TAG_ODD_REAL, new double(d))) {}

Value::Value(const Value& other) : m_bits(other.m_bits) {
  if (!boxed(m_bits)) return;
  switch (tagOf(m_bits)) {
    case TAG_STRING: m_bits = boxPointer(TAG_STRING, new std::string(*pointerOf<std::string>(other.m_bits))); break;
    case TAG_OBJECT: m_bits = boxPointer(TAG_OBJECT, new Object(*pointerOf<Object>(other.m_bits))); break;
    case TAG_ARRAY: m_bits = boxPointer(TAG_ARRAY, new Array(*pointerOf<Array>(other.m_bits))); break;
    case TAG_BIG_INT: m_bits = boxPointer(TAG_BIG_INT, new BigInt(*pointerOf<BigInt>(other.m_bits))); break;
    case TAG_ODD_REAL: m_bits = boxPointer(TAG_ODD_REAL, new double(*pointerOf<double>(other.m_bits))); break;
    default: break;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // other may be a part of this value's tree: take it before letting go.
    const std::uint64_t taken = other.m_bits;
    other.m_bits = NULL_BITS;
    release();
    m_bits = taken;
  }
  return *this;
}

Value::~Value() { release(); }

void Value::release() noexcept {
  if (boxed(m_bits)) {
    switch (tagOf(m_bits)) {
      case TAG_STRING: delete pointerOf<std::string>(m_bits); break;
      case TAG_OBJECT: delete pointerOf<Object>(m_bits); break;
      case TAG_ARRAY: delete pointerOf<Array>(m_bits); break;
      case TAG_BIG_INT: delete pointerOf<BigInt>(m_bits); break;
      case TAG_ODD_REAL: delete pointerOf<double>(m_bits); break;
      default: break;
    }
  }
  m_bits = NULL_BITS;
}

Type Value::type() const {
  if (!boxed(m_bits)) return Type::Real;
  switch (tagOf(m_bits)) {
    case TAG_FALSE:
    case TAG_TRUE: return Type::Bool;
    case TAG_SMALL_INT:
    case TAG_BIG_INT: return Type::Int;
    case TAG_EMPTY_STRING:
    case TAG_STRING: return Type::String;
    case TAG_EMPTY_OBJECT:
    case TAG_OBJECT: return Type::Object;
    case TAG_EMPTY_ARRAY:
    case TAG_ARRAY: return Type::Array;
    case TAG_ODD_REAL: return Type::Real;
    default: return Type::Null;
  }
}

void Value::check(Type wanted) const {
  if (type() != wanted) {
    throw std::runtime_error("value type is " + std::to_string(static_cast<int>(type())) + " not " +
                             std::to_string(static_cast<int>(wanted)));
  }
}

const Object& Value::getObject() const {
  check(Type::Object);
  return tagOf(m_bits) == TAG_OBJECT ? *pointerOf<Object>(m_bits) : emptyObject();
}

Object& Value::getObject() {
  check(Type::Object);
  if (tagOf(m_bits) != TAG_OBJECT) m_bits = boxPointer(TAG_OBJECT, new Object);
  return *pointerOf<Object>(m_bits);
}

const Array& Value::getArray() const {
  check(Type::Array);
  return tagOf(m_bits) == TAG_ARRAY ? *pointerOf<Array>(m_bits) : emptyArray();
}

Array& Value::getArray() {
  check(Type::Array);
  if (tagOf(m_bits) != TAG_ARRAY) m_bits = boxPointer(TAG_ARRAY, new Array);
  return *pointerOf<Array>(m_bits);
}

const std::string& Value::getString() const {
  check(Type::String);
  return tagOf(m_bits) == TAG_STRING ? *pointerOf<std::string>(m_bits) : emptyString();
}

bool Value::getBool() const {
  check(Type::Bool);
  return tagOf(m_bits) == TAG_TRUE;
}

int Value::getInt() const { return static_cast<int>(getInt64()); }

std::int64_t Value::getInt64() const {
  check(Type::Int);
  return integerOf(m_bits).value;
}

std::uint64_t Value::getUInt64() const { return static_cast<std::uint64_t>(getInt64()); }

double Value::getReal() const {
  if (type() == Type::Int) {
    const BigInt i = integerOf(m_bits);
    return i.isUnsigned ? static_cast<double>(static_cast<std::uint64_t>(i.value)) : static_cast<double>(i.value);
  }
  check(Type::Real);
  return boxed(m_bits) ? *pointerOf<double>(m_bits) : realOf(m_bits);
}

bool Value::operator==(const Value& other) const {
  const Type kind = type();
  if (kind != other.type()) return false;
  switch (kind) {
    case Type::Object: return getObject() == other.getObject();
    case Type::Array: return getArray() == other.getArray();
    case Type::String: return getString() == other.getString();
    case Type::Bool: return getBool() == other.getBool();
    case Type::Int: {
      const BigInt a = integerOf(m_bits), b = integerOf(other.m_bits);
      return a.value == b.value && a.isUnsigned == b.isUnsigned;
    }
    case Type::Real: return getReal() == other.getReal();
    case Type::Null: return true;
  }
  return false;
}

namespace {

// Children of each non-empty container of text, in the order in which the
// containers' first children start: the tree builder sizes each container
// once, where growing it would leave spare room behind (up to half of an
// array of millions of elements). Only a hint: text that does not parse may
// count wrong, and the builder then grows the container as needed.
// The counts live as long as the tree is built, so their bytes (each buffer
// the vector ever held, which covers the old and new buffer of a growth) come
// out of the tree's budget; once that is spent, counting stops.
std::vector<std::uint32_t> childCounts(std::string_view text, std::size_t& budget) {
  std::vector<std::uint32_t> counts;
  const auto count = [&]() {
    if (counts.size() == counts.capacity()) {
      const std::size_t grown = std::max<std::size_t>(64, 2 * counts.capacity());
      if (grown * sizeof(std::uint32_t) > budget) return false;
      budget -= grown * sizeof(std::uint32_t);
      counts.reserve(grown);
    }
    counts.push_back(1);
    return true;
  };
  std::vector<std::int64_t> open;  // per open container: its entry in counts, or -1 before its first child
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const bool line = text[i + 1] == '/';
      const std::size_t close = line ? text.find('\n', i + 2) : text.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      i = close + (line ? 1 : 2);
      continue;
    }
    if (c == ']' || c == '}') {
      if (open.empty()) break;
      open.pop_back();
      ++i;
      if (open.empty()) break;
      continue;
    }
    if (c == ',') {
      if (!open.empty() && open.back() >= 0 && counts[open.back()] < UINT32_MAX) ++counts[open.back()];
      ++i;
      continue;
    }
    if (c == ':') {
      ++i;
      continue;
    }
    // A value (or a member's name) starts.
    if (!open.empty() && open.back() < 0) {
      open.back() = static_cast<std::int64_t>(counts.size());
      if (!count()) break;
    }
    if (c == '[' || c == '{') {
      if (open.size() > MAX_DEPTH) break;
      open.push_back(-1);
      ++i;
      continue;
    }
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else {
      for (++i; i < n && std::string_view(" \t\r\n,:[]{}\"/").find(text[i]) == std::string_view::npos; ++i) {
      }
    }
    if (open.empty()) break;
  }
  return counts;
}

// Builds the tree from the parser's events. Containers under construction
// live on a stack; a finished value is attached to its parent. Every byte the
// tree takes is counted against the budget that read allows.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(std::vector<std::uint32_t> counts, std::size_t budget)
      : m_counts(std::move(counts)), m_budget(budget) {}

  bool Null() { return starts() && add(Value()); }
  bool Bool(bool b) { return starts() && add(Value(b)); }
  // Numbers arrive as their text (see read) and are converted here.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return starts() && number(s, n); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return starts() && spend(n == 0 ? 0 : STRING_BYTES + heapText(n)) && add(Value(std::string(s, n)));
  }
  bool StartObject() { return starts() && open(true); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (!starts() || !spend(heapText(n))) return false;
    m_stack.back().key.assign(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return finish(); }
  bool StartArray() { return starts() && open(false); }
  bool EndArray(rapidjson::SizeType) { return finish(); }

  Value result;

 private:
  // What the heap holds for a non-empty string (its std::string and the
  // allocator's word), a container (its vector) and each allocation.
  static constexpr std::size_t ALLOCATION_BYTES = 16;
  static constexpr std::size_t STRING_BYTES = sizeof(std::string) + ALLOCATION_BYTES;
  static constexpr std::size_t CONTAINER_BYTES = sizeof(Array) + 2 * ALLOCATION_BYTES;
  static constexpr std::size_t BIG_INT_BYTES = sizeof(BigInt) + ALLOCATION_BYTES;
  static std::size_t heapText(std::size_t n) { return n < sizeof(std::string) / 2 ? 0 : n + 1 + ALLOCATION_BYTES; }

  struct Open {
    bool isObject = false;
    bool sized = false;
    Object object;
    Array array;
    std::string key;
  };

  bool spend(std::size_t bytes) {
    if (bytes > m_budget) return false;
    m_budget -= bytes;
    return true;
  }

  // A value or member name starts: the container it goes into is sized at
  // its first child, in the order childCounts counted.
  bool starts() {
    if (m_stack.empty() || m_stack.back().sized) return true;
    Open& top = m_stack.back();
    top.sized = true;
    const std::size_t count = m_nextCount < m_counts.size() ? m_counts[m_nextCount++] : 1;
    return top.isObject ? reserve(top.object, count) : reserve(top.array, count);
  }

  template <class Vector>
  bool reserve(Vector& v, std::size_t count) {
    const std::size_t before = v.capacity();
    if (count > before) {
      if (count > m_budget / sizeof(typename Vector::value_type)) return false;
      v.reserve(count);
    }
    return spend((v.capacity() - before) * sizeof(typename Vector::value_type) + (before == 0 ? CONTAINER_BYTES : 0));
  }

  // An integer that fits 64 bits (signed, else unsigned) stays an integer;
  // anything else is a double, correctly rounded. A number beyond a double
  // is no JSON this program can write back: the text is refused. The text is
  // the parser's own copy, ended by a zero byte.
  bool number(const char* text, std::size_t n) {
    const char* end = text + n;
    if (std::string_view(text, n).find_first_of(".eE") == std::string_view::npos) {
      std::int64_t i = 0;
      if (auto r = std::from_chars(text, end, i); r.ec == std::errc() && r.ptr == end) {
        const bool small = i >= -SMALL_INT_LIMIT && i < SMALL_INT_LIMIT;
        return spend(small ? 0 : BIG_INT_BYTES) && add(Value(i));
      }
      std::uint64_t u = 0;
      if (auto r = std::from_chars(text, end, u); r.ec == std::errc() && r.ptr == end)
        return spend(BIG_INT_BYTES) && add(Value(u));
    }
    // Made once; it fails only for want of memory, and then this number
    // is refused and the next one tries again.
    static std::atomic<locale_t> cLocale{nullptr};
    locale_t locale = cLocale.load(std::memory_order_acquire);
    if (locale == nullptr) {
      locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
      if (locale == nullptr) return false;
      locale_t none = nullptr;
      if (!cLocale.compare_exchange_strong(none, locale, std::memory_order_acq_rel)) {
        ::freelocale(locale);
        locale = none;
      }
    }
    char* stop = nullptr;
    const double d = ::strtod_l(text, &stop, locale);
    return stop == end && std::isfinite(d) && add(Value(d));
  }

  // A container deeper than MAX_DEPTH ends the parse like any other error.
  bool open(bool isObject) {
    if (m_stack.size() >= MAX_DEPTH) return false;
    m_stack.emplace_back().isObject = isObject;
    return true;
  }

  bool finish() {
    Open& top = m_stack.back();
    Value done = top.isObject ? Value(std::move(top.object)) : Value(std::move(top.array));
    m_stack.pop_back();
    return add(std::move(done));
  }

  bool add(Value v) {
    if (m_stack.empty()) {
      result = std::move(v);
      return true;
    }
    Open& top = m_stack.back();
    if (top.isObject) {
      if (top.object.size() == top.object.capacity() && !reserve(top.object, 2 * top.object.size())) return false;
      top.object.push_back(Pair{std::move(top.key), std::move(v)});
      top.key.clear();
    } else {
      if (top.array.size() == top.array.capacity() && !reserve(top.array, 2 * top.array.size())) return false;
      top.array.push_back(std::move(v));
    }
    return true;
  }

  std::vector<std::uint32_t> m_counts;
  std::size_t m_nextCount = 0;
  std::size_t m_budget;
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
  std::size_t budget = MAX_TREE_BYTES_PER_TEXT_BYTE * text.size() + TREE_BYTES_OF_ANY_TEXT;
  std::vector<std::uint32_t> counts = childCounts(text, budget);
  TreeBuilder builder(std::move(counts), budget);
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
