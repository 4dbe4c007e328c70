#pragma once
// A fresh folder under /tmp for a benchmark's files, removed with them when
// the object goes.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace BenchSupport {

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/gorlog_bench_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Bytes of the files in the folder.
  std::uintmax_t bytes() const {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path)) total += entry.file_size();
    return total;
  }
  std::string path;
};

}  // namespace BenchSupport
