// The XML reader over configuration-sized documents in each encoding, and
// the buffered file stream that the log sinks write through.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "bench_pair.h"

#include "system/file_system.h"
#include "system/io/file.h"
#include "system/io/stream_buffer.h"
#include "xml/node_factory.h"
#include "xml/node_reader.h"

namespace {

// A configuration with `sinks` sinks and as many rules.
std::string configDocument(int sinks) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Gorlog>\n  <config enabled=\"true\"/>\n";
  // Rule i names sink i, so every reference resolves. An argument of 64 gives 128 elements besides
  // the root and config, and each rule's text holds an entity to decode.
  for (int i = 0; i < sinks; ++i) {
    const std::string n = std::to_string(i);
    doc += "  <sink name=\"s" + n + "\" type=\"file\" path=\"logs/app" + n +
           ".log\" maxSize=\"10485760\" async=\"true\"/>\n";
    doc += "  <rule logger=\"*\" level=\"info\" sinks=\"s" + n + "\">text &amp; more</rule>\n";
  }
  return doc + "</Gorlog>\n";
}

// Widens the text to 16-bit units and writes them little-endian after a byte-order mark. "<"
// (0x3C) becomes 3C 00, so n ASCII characters take 2n + 2 bytes.
std::string toUtf16(const std::string& utf8) {
  const Lang::Platform::String16 wide{Lang::Platform::String8(utf8)};
  std::string bytes = "\xFF\xFE";
  for (unsigned short unit : wide) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

class KeepingNode : public Xml::DefaultNode {
 public:
  Rc::Pointer<Xml::INode> insertNodeAttribute(const Xml::String8& name,
                                              const Xml::String8& value) override {
    // Uses the sizes of both strings, so the compiler cannot drop the work that produced them.
    benchmark::DoNotOptimize(name.size() + value.size());
    return DefaultNode::insertNodeAttribute(name, value);
  }
};

// Hands out one shared node on every call, so createNode allocates nothing while the reader is
// being timed.
class Creator : public Xml::INodeCreator {
 public:
  Rc::Pointer<Xml::INode> createNode() override { return node; }
  Rc::Pointer<Xml::INode> node = Rc::Heap<KeepingNode>::create();
};

void readDocument(benchmark::State& state, const std::string& bytes) {
  Xml::NodeFactory factory;
  Rc::Pointer<Xml::INodeCreator> creator = Rc::Heap<Creator>::create();
  // An element name added to configDocument has to be added here too, or Creator is not registered
  // for it.
  for (const char* name : {"Gorlog", "config", "sink", "rule"}) {
    factory.registerCreator(name, creator);
  }
  const Xml::String8 text(bytes);
  for (auto _ : state) {
    Xml::NodeReader reader(text);
    // The reader gets the factory's bare address; the factory is declared outside the loop and so
    // outlives each reader.
    reader.setFactory(&factory);
    benchmark::DoNotOptimize(reader.run(Rc::Pointer<Xml::INode>()));
  }
  // Counts encoded bytes: the UTF-16 form of a configuration counts about twice its UTF-8 form, so
  // compare times, not throughput, between the two.
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                          static_cast<long long>(bytes.size()));
}

void BM_ReadConfigUtf8(benchmark::State& state) {
  readDocument(state, configDocument(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadConfigUtf8)->Arg(4)->Arg(64);

void BM_ReadConfigUtf16(benchmark::State& state) {
  readDocument(state, toUtf16(configDocument(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_ReadConfigUtf16)->Arg(4)->Arg(64);

// Element text full of paths, every "/" of which trims the text before
// it: the reader against one pass over the same bytes through a standard
// stream (counting the "/"), for 280 KiB and 6 MiB. The ratio stays the
// same for both sizes when reading is linear in the document.
std::string slashDocument(std::size_t size) {
  std::string doc = "<Gorlog><paths>";
  // Each piece is 29 bytes with seven slashes. The size is tested before appending, so the text
  // may pass it by up to 28 bytes, plus 17 for the closing tags.
  while (doc.size() < size) {
    doc += "/var/log/app /opt/tools/bin/ ";
  }
  return doc + "</paths></Gorlog>";
}

// The lambda runs while globals are initialised, so both pairs are added before main starts; the
// bool only gives it something to initialise.
const bool SLASH_ROWS = [] {
  for (const auto& [label, size] : {std::pair<const char*, std::size_t>{"280KiB", 280u << 10},
                                    std::pair<const char*, std::size_t>{"6MiB", 6u << 20}}) {
    const std::string document = slashDocument(size);
    BenchPair::add(
        std::string("xml_reader/slashes_") + label,
        [document](benchmark::State& state) { readDocument(state, document); },
        [document](benchmark::State& state) {
          for (auto _ : state) {
            std::istringstream in(document);
            std::streambuf* buffer = in.rdbuf();
            long long slashes = 0;
            // c stays an int so that the end marker differs from every byte value, 0xFF included.
            for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
              slashes += c == '/';
            }
            benchmark::DoNotOptimize(slashes);
          }
          state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                                  static_cast<long long>(document.size()));
        });
  }
  return true;
}();

// 200-byte records through the sinks' 1 MiB buffer into a temporary file.
void BM_BufferedFileWrite(benchmark::State& state) {
  const std::string record(199, 'r');
  const std::string line = record + "\n";
  // Creating, flushing and closing the file are all timed. One pass writes 4,000,000 bytes, nearly
  // four times the buffer size.
  for (auto _ : state) {
    Rc::Pointer<System::Io::File> file = System::Io::File::createTemp();
    Rc::Pointer<System::Io::BasicStream<unsigned char>> out =
        Rc::Heap<System::Io::BasicStreamBuffer<unsigned char>>::create(
            Rc::Pointer<System::Io::BasicStream<unsigned char>>(file), 1048576);
    for (int i = 0; i < 20000; ++i) {
      out->write(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    }
    out->flush();
    out->close();
  }
  // The 20000 and 200 repeat the loop count and the line length (199 plus the newline); change
  // them together.
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * 20000 * 200);
}
BENCHMARK(BM_BufferedFileWrite);

}  // namespace

BENCHMARK_MAIN();
