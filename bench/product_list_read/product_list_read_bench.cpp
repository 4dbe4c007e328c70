// Reading a 60 MiB product list: the state-file read and the JSON tree of
// every catalog reader, beside Python's json module reading the same file.
// Four shapes: entries of nothing ({"products":[{},{},...]}), a list of
// zeros ([0,0,...]), real-looking product entries and lists nested twenty
// deep. Each read runs in a
// child process of its own, so its time is wall time and its peak resident
// memory (counter peak_mib) is the child's alone; the goal is under 512 MiB
// and a few seconds for any file up to the 64 MiB cap.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_pair.h"
#include "common/atomic_file.h"
#include "common/json.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t SIZE = 60u << 20;

// Writes head, then element joined by commas up to about SIZE bytes, then tail.
void writeDocument(const fs::path& path, const std::string& head, const std::string& element,
                   const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  out << head;
  std::size_t written = head.size();
  bool first = true;
  while (written + element.size() + tail.size() + 1 < SIZE) {
    chunk += first ? "" : ",";
    chunk += element;
    written += element.size() + (first ? 0 : 1);
    first = false;
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk << tail << "\n";
}

// The exit status of our reader's child for a text that it read whole but
// refused as JSON (a tree beyond its bound): its cost counts all the same.
constexpr int REFUSED = 3;

// Waits for child and adds its peak resident memory; false when it failed.
bool reap(pid_t child, benchmark::State& state, double& peakMib) {
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != REFUSED)) {
    state.SkipWithError("the reader failed");
    return false;
  }
  peakMib = std::max(peakMib, usage.ru_maxrss / 1024.0);
  return true;
}

void oursRead(benchmark::State& state, const std::string& path) {
  double peakMib = 0;
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      std::string text;
      Json::Value value;
      if (Utils::readStateFile(path, text) != Utils::ReadStatus::Ok) ::_exit(1);
      ::_exit(Json::read(text, value) ? 0 : REFUSED);
    }
    if (child < 0 || !reap(child, state, peakMib)) return;
  }
  state.counters["peak_mib"] = peakMib;
}

void peerRead(benchmark::State& state, const std::string& path) {
  double peakMib = 0;
  std::vector<std::string> words{"python3", "-c", "import json, sys\njson.load(open(sys.argv[1], 'rb'))", path};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t child = 0;
    if (::posix_spawnp(&child, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("python3 did not start");
      return;
    }
    if (!reap(child, state, peakMib)) return;
  }
  state.counters["peak_mib"] = peakMib;
}

}  // namespace

int main(int argc, char** argv) {
  std::string templ = (fs::temp_directory_path() / "product_list_read.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  const fs::path folder(templ);
  const std::string entry =
      R"({"productName":"Product","productUUID":"3f2a9c1e-0b7d-4e55-9a61-2c8d5e7f1a90","etag":123456,)"
      R"("displayName":"Product Display","isInternal":false,"productClassification":"Public","vorpakdId":42})";
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> documents = {
      {"empty_entries", [](const fs::path& p) { writeDocument(p, R"({"products":[)", "{}", "]}"); }},
      {"zeros", [](const fs::path& p) { writeDocument(p, "[", "0", "]"); }},
      {"products", [&](const fs::path& p) { writeDocument(p, R"({"products":[)", entry, "]}"); }},
      // Lists nested twenty deep: a container per two bytes of text, the
      // most bookkeeping a reader holds beside the tree.
      {"nested_lists", [](const fs::path& p) {
         writeDocument(p, "[", std::string(20, '[') + "0" + std::string(20, ']'), "]");
       }},
  };
  for (const auto& [name, make] : documents) {
    const std::string path = (folder / (name + ".json")).string();
    make(path);
    BenchPair::add(
        "product_list_read/60MiB_" + name,
        [path](benchmark::State& state) { oursRead(state, path); },
        [path](benchmark::State& state) { peerRead(state, path); }, true);
  }
  const int status = BenchPair::run(argc, argv);
  fs::remove_all(folder);
  return status;
}
