#include "common/json.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <functional>
#include <stdexcept>

// Every operator new of this test program is counted, so a test can see the
// most heap that a call ever held at once (mallinfo only tells what is held
// now).
namespace {
std::atomic<std::size_t> g_newBytes{0};
std::atomic<std::size_t> g_newPeak{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_newBytes += malloc_usable_size(p);
  std::size_t peak = g_newPeak.load();
  while (now > peak && !g_newPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_newBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// Every other form goes through the two above, so that no block is given
// back by another allocator than the one that made it (the library's
// temporary buffers pair the nothrow new with the plain delete).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

TEST(JsonTest, KeepsMemberOrderAndDuplicates) {
  Json::Value v;
  ASSERT_TRUE(Json::read(R"({"b":1,"a":2,"b":3})", v));
  const Json::Object& o = v.getObject();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].name, "b");
  EXPECT_EQ(o[1].name, "a");
  EXPECT_EQ(o[2].name, "b");
  EXPECT_EQ(Json::findFirst(o, "b")->getInt(), 1);
  EXPECT_EQ(Json::findLast(o, "b")->getInt(), 3);
  EXPECT_EQ(Json::findFirst(o, "c"), nullptr);
  EXPECT_EQ(Json::write(v), R"({"b":1,"a":2,"b":3})");
}

TEST(JsonTest, CheckedAccessThrowsNamingBothKinds) {
  Json::Value v;
  ASSERT_TRUE(Json::read(R"({"s":"x","i":5,"r":5.0,"n":null,"t":true,"a":[]})", v));
  const Json::Object& o = v.getObject();
  struct Case {
    const char* member;
    std::function<void(const Json::Value&)> read;
    const char* message;
  };
  const Case cases[] = {
      {"s", [](const Json::Value& x) { x.getInt(); }, "value type is 2 not 4"},
      {"r", [](const Json::Value& x) { x.getInt(); }, "value type is 5 not 4"},
      {"i", [](const Json::Value& x) { x.getString(); }, "value type is 4 not 2"},
      {"n", [](const Json::Value& x) { x.getBool(); }, "value type is 6 not 3"},
      {"t", [](const Json::Value& x) { x.getObject(); }, "value type is 3 not 0"},
      {"a", [](const Json::Value& x) { x.getReal(); }, "value type is 1 not 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    try {
      c.read(*Json::findFirst(o, c.member));
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_DOUBLE_EQ(Json::findFirst(o, "i")->getReal(), 5.0);
}

TEST(JsonTest, NumbersKeepSixtyFourBitsAndNarrowIntReads) {
  Json::Value v;
  ASSERT_TRUE(Json::read(R"([4294967297, 9007199254740993, -1, 18446744073709551615])", v));
  const Json::Array& a = v.getArray();
  EXPECT_EQ(a[0].getInt64(), 4294967297LL);
  EXPECT_EQ(a[0].getInt(), 1);  // narrowed to 32 bits
  EXPECT_EQ(a[1].getInt64(), 9007199254740993LL);
  EXPECT_EQ(a[2].getInt(), -1);
  EXPECT_EQ(a[3].getUInt64(), 18446744073709551615ULL);
  EXPECT_EQ(Json::write(v), "[4294967297,9007199254740993,-1,18446744073709551615]");
}

TEST(JsonTest, ReadIsLenientLikeTheCatalogFilesNeed) {
  static const std::string LONG_ZERO_RUN = "0." + std::string(1500, '0');
  struct Case {
    const char* text;
    bool ok;
    const char* written;
  };
  const Case cases[] = {
      {R"({"a":1} trailing garbage)", true, R"({"a":1})"},
      {"[1,2]\n[3]", true, "[1,2]"},
      {"/* note */ {\"a\": // line\n 2}", true, R"({"a":2})"},
      {"", false, ""},
      {"not json", false, ""},
      {R"({"a":)", false, ""},
      {"  \"text\"", true, "\"text\""},
      // Beyond a double: not JSON, however the parser rounds it (3E0308
      // used to read as infinity and write back as nothing).
      {"3E0308", false, ""},
      {"[1e400]", false, ""},
      {"1.7976931348623157e308", true, "1.7976931348623157e308"},
      // A long run of zero digits used to crash the parser.
      {LONG_ZERO_RUN.c_str(), true, "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json::Value v("kept");
    EXPECT_EQ(Json::read(c.text, v), c.ok);
    EXPECT_EQ(Json::write(v), c.ok ? c.written : "\"kept\"");
  }
}

TEST(JsonTest, NestingIsBoundedForEveryReaderWithoutRecursion) {
  const auto nested = [](std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"arrays at the bound", nested(Json::MAX_DEPTH, "[", "]"), true},
      {"objects at the bound", nested(Json::MAX_DEPTH, "{\"a\":", "}"), true},
      {"arrays one beyond", nested(Json::MAX_DEPTH + 1, "[", "]"), false},
      {"mixed at the bound", nested(Json::MAX_DEPTH / 2, "[{\"a\":", "}]"), true},
      {"mixed beyond", nested(Json::MAX_DEPTH / 2 + 1, "[{\"a\":", "}]"), false},
      // Unclosed runs far beyond any stack used to overflow it.
      {"100000 brackets", std::string(100000, '['), false},
      {"100000 open objects", nested(100000, "{\"k\":", ""), false},
      {"deep after a first value", "[1]" + std::string(100000, '['), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value v("kept");
    ASSERT_EQ(Json::read(c.text, v), c.ok);
    if (!c.ok) {
      EXPECT_EQ(v, Json::Value("kept"));
    } else {
      // The tree writes back to the same text.
      Json::Value again;
      ASSERT_TRUE(Json::read(Json::write(v), again));
      EXPECT_EQ(again, v);
    }
  }
}

TEST(JsonTest, ValidUtf8ReplacesEachByteOutsideAWellFormedSequence) {
  const std::string FFFD = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + FFFD + "b"},
      {"\x80", FFFD},                                    // stray continuation byte
      {"\xC0\xAF", FFFD + FFFD},                         // overlong "/"
      {"\xE0\x80\xAF", FFFD + FFFD + FFFD},              // overlong three-byte form
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},              // a surrogate
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},   // beyond U+10FFFF
      {"cut \xE2\x82", "cut " + FFFD + FFFD},             // cut short at the end
      {"\xC3(", FFFD + "("},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Json::validUtf8(in), out);
    EXPECT_EQ(Json::validUtf8(out), out);  // nothing left to replace
  }
}

TEST(JsonTest, WritesCompactEscapedUtf8) {
  Json::Object o;
  o.push_back({"q", Json::Value("a\"b\\c\n\x01")});
  o.push_back({"u", Json::Value("h\xC3\xA9llo")});
  o.push_back({"b", Json::Value(false)});
  o.push_back({"n", Json::Value()});
  o.push_back({"r", Json::Value(1.5)});
  o.push_back({"e", Json::Value(Json::Array{})});
  EXPECT_EQ(Json::write(Json::Value(o)),
            "{\"q\":\"a\\\"b\\\\c\\n\\u0001\",\"u\":\"h\xC3\xA9llo\",\"b\":false,\"n\":null,\"r\":1.5,\"e\":[]}");
}

}  // namespace

namespace {

// Bytes the allocator hands out right now (small blocks and mapped ones).
std::size_t heapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string repeated(const std::string& head, const std::string& element, std::size_t count, const std::string& tail) {
  std::string text = head;
  text.reserve(head.size() + count * (element.size() + 1) + tail.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    text += element;
  }
  return text + tail;
}

}  // namespace

TEST(JsonTest, EveryKindFitsOneWordAndSurvivesCopyMoveAndWrite) {
  EXPECT_EQ(sizeof(Json::Value), 8u);
  const std::int64_t limit = std::int64_t{1} << 47;
  const Json::Value values[] = {
      Json::Value(),
      Json::Value(true),
      Json::Value(false),
      Json::Value(0),
      Json::Value(-1),
      Json::Value(limit - 1),
      Json::Value(limit),
      Json::Value(-limit),
      Json::Value(-limit - 1),
      Json::Value(INT64_MIN),
      Json::Value(std::uint64_t{UINT64_MAX}),
      Json::Value(0.5),
      Json::Value(-0.0),
      Json::Value(1e300),
      Json::Value(""),
      Json::Value("text longer than the short-string room"),
      Json::Value(Json::Object{}),
      Json::Value(Json::Array{}),
      Json::Value(Json::Object{{"a", Json::Value(1)}, {"a", Json::Value(Json::Array{Json::Value("x")})}}),
  };
  for (const Json::Value& v : values) {
    const std::string text = Json::write(v);
    SCOPED_TRACE(text);
    Json::Value copy = v;
    EXPECT_EQ(copy, v);
    Json::Value moved = std::move(copy);
    EXPECT_EQ(moved, v);
    EXPECT_TRUE(copy.isNull());
    Json::Value again;
    ASSERT_TRUE(Json::read(text, again));
    EXPECT_EQ(Json::write(again), text);
    EXPECT_EQ(again.type(), v.type());
  }
  EXPECT_EQ(Json::Value(limit).getInt64(), limit);
  EXPECT_EQ(Json::Value(-limit - 1).getInt64(), -limit - 1);
  EXPECT_EQ(Json::Value(std::uint64_t{UINT64_MAX}).getUInt64(), UINT64_MAX);
  EXPECT_NE(Json::Value(1), Json::Value(1.0));

  // An empty container read as one to change becomes a container of its own.
  Json::Value empty(Json::Object{});
  Json::Value other = empty;
  empty.getObject().push_back({"k", Json::Value("v")});
  EXPECT_EQ(Json::write(empty), R"({"k":"v"})");
  EXPECT_EQ(Json::write(other), "{}");
  // A value moved into from a part of itself keeps that part.
  Json::Value tree(Json::Array{Json::Value(Json::Array{Json::Value(7)})});
  tree = std::move(tree.getArray()[0]);
  EXPECT_EQ(Json::write(tree), "[7]");
}

TEST(JsonTest, TinyElementsCostAFewTimesTheirText) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t elements;
  };
  constexpr std::size_t N = 1 << 20;
  const Case cases[] = {
      {"zeros", repeated("[", "0", N, "]"), N},
      {"empty products", repeated(R"({"products":[)", "{}", N, "]}"), N},
      {"empty lists", repeated("[", "[]", N, "]"), N},
      {"empty strings", repeated("[", R"("")", N, "]"), N},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = heapInUse();
    Json::Value v;
    ASSERT_TRUE(Json::read(c.text, v));
    const std::size_t used = heapInUse() - before;
    EXPECT_LE(used, 5 * c.text.size());
    const Json::Array& list = v.type() == Json::Type::Array ? v.getArray() : v.getObject()[0].value.getArray();
    EXPECT_EQ(list.size(), c.elements);
    EXPECT_EQ(list.capacity(), c.elements);  // sized once, no spare room
  }
}

TEST(JsonTest, ATreeBeyondItsBudgetIsRefusedAndOrdinaryDocumentsFitIt) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const std::string entry =
      R"({"productName":"Product","productUUID":"3f2a9c1e-0b7d-4e55-9a61-2c8d5e7f1a90","etag":123456,)"
      R"("isAutoUpdateEnabled":true,"files":[{"filename":"p.zip","filesize":1048576}]})";
  const Case cases[] = {
      {"one-letter strings", repeated("[", R"("a")", 1 << 21, "]"), false},
      {"one-member objects", repeated("[", R"({"":0})", 1 << 21, "]"), false},
      {"lists of one", repeated("[", "[0]", 1 << 21, "]"), false},
      {"a few MiB of one-letter strings", repeated("[", R"("a")", 1 << 18, "]"), true},
      {"a catalog", repeated(R"({"products":[)", entry, 1 << 16, "]}"), true},
      {"a small document", R"({"a":[{"b":"c"}],"d":{"e":[1]}})", true},
      // Text whose brackets and commas are inside strings and comments
      // counts no children; the containers are still read whole.
      {"hidden separators", R"([ "],[", /* ] , , { */ "a,b", {"k,": [ "}" ]}, // ],
         7 ])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value v;
    EXPECT_EQ(Json::read(c.text, v), c.ok);
  }
  Json::Value hidden;
  ASSERT_TRUE(Json::read(cases[6].text, hidden));
  EXPECT_EQ(Json::write(hidden), R"(["],[","a,b",{"k,":["}"]},7])");
}

// The whole reading stays inside the tree's budget: the child counts taken
// before the tree is built are part of it. Lists nested twenty deep hold one
// count per two text bytes, which beside a tree at its budget once took
// half as much again as the budget allows.
TEST(JsonTest, ReadingNeverHoldsMoreThanTheTreeBudget) {
  const std::string nested = std::string(20, '[') + "0" + std::string(20, ']');
  const std::string cases[] = {repeated("[", nested, 1 << 17, "]"), repeated("[", "[0]", 1 << 21, "]"),
                               repeated("[", R"({"abcdefghijklmnop":0})", 1 << 18, "]")};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::size_t budget = Json::MAX_TREE_BYTES_PER_TEXT_BYTE * text.size() + Json::TREE_BYTES_OF_ANY_TEXT;
    const std::size_t before = g_newBytes.load();
    g_newPeak = before;
    {
      Json::Value v;
      (void)Json::read(text, v);
    }
    // The parser's own stack (a few KiB here) is the only other holder.
    EXPECT_LE(g_newPeak.load() - before, budget + (1u << 20));
  }
}
