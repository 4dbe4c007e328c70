// Reading a state file below the data home: every folder level walked
// without following links, the file opened, checked and read whole, beside
// the C library reading the same file by its path. A 60 MiB file (near the
// cap) and a small one (where the walk shows).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_pair.h"
#include "common/atomic_file.h"

namespace {

namespace fs = std::filesystem;

std::string peerRead(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0) {
    text.resize(static_cast<std::size_t>(info.st_size));
    text.resize(std::fread(text.data(), 1, text.size(), file));
  }
  std::fclose(file);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string templ = (fs::temp_directory_path() / "state_file_read.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  const fs::path home = fs::path(templ) / "data";
  const fs::path folder = home / "catalog" / "productV3";
  fs::create_directories(folder);
  ::setenv("TARV_DATA_HOME", (home.string() + "/").c_str(), 1);

  const std::string big = (folder / "big.json").string(), small = (folder / "small.json").string();
  {
    std::ofstream out(big, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    out << "{\"description\":\"";
    for (int i = 0; i < 60; ++i) out << chunk;
    out << "\"}\n";
    std::ofstream(small, std::ios::binary) << "{\"etag\":1}\n";
  }
  for (const auto& [name, path] : {std::pair{"state_file/read_60MiB", big}, std::pair{"state_file/read_small", small}}) {
    BenchPair::add(
        name,
        [path = path](benchmark::State& state) {
          for (auto _ : state) {
            std::string text;
            benchmark::DoNotOptimize(Utils::readStateFile(path, text));
            benchmark::DoNotOptimize(text.data());
          }
        },
        [path = path](benchmark::State& state) {
          for (auto _ : state) benchmark::DoNotOptimize(peerRead(path).data());
        });
  }
  const int status = BenchPair::run(argc, argv);
  fs::remove_all(templ);
  return status;
}
