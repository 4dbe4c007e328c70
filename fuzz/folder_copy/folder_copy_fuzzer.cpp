// Copies a scratch folder whose entries have names cut from the input
// (quotes, "~", line feeds, backslashes, bytes that are not UTF-8: anything
// a folder can hold) and checks that the copy holds every entry under its
// own name with its own content, and that nothing lands anywhere else.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "system/file_system.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string g_scratch;

// name => content ("/" for a folder), one level of sub-folders included.
std::map<std::string, std::string> listing(const std::string& folder) {
  std::map<std::string, std::string> entries;
  DIR* handle = opendir(folder.c_str());
  check(handle != nullptr);
  while (const dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const std::string path = folder + "/" + name;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
      entries[name] = "/";
      for (const auto& [inner, content] : listing(path)) {
        entries[name + "/" + inner] = content;
      }
    } else {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      entries[name] = content.str();
    }
  }
  closedir(handle);
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-folder-copy-XXXXXX";
  check(mkdtemp(pattern) != nullptr);
  g_scratch = pattern;
  std::filesystem::create_directories(g_scratch + "/home");
  setenv("HOME", (g_scratch + "/home").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string src = g_scratch + "/src";
  const std::string dst = g_scratch + "/dst";
  std::filesystem::remove_all(src);
  std::filesystem::remove_all(dst);
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(dst);

  // Names are the input's pieces between "/" and NUL bytes; every second
  // one becomes a folder holding a file of the same name.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  int index = 0;
  while (start <= bytes.size() && index < 16) {
    std::size_t end = bytes.find_first_of(std::string("/\0", 2), start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    const std::string name = bytes.substr(start, std::min<std::size_t>(end - start, 200));
    start = end + 1;
    if (name.empty() || name == "." || name == ".." ||
        std::filesystem::exists(std::filesystem::symlink_status(src + "/" + name))) {
      continue;
    }
    if (index++ % 2 == 0) {
      std::ofstream(src + "/" + name, std::ios::binary) << name;
    } else {
      std::filesystem::create_directory(src + "/" + name);
      std::ofstream(src + "/" + name + "/" + name, std::ios::binary) << name;
    }
  }

  System::FileSystem::getInstance().copy(System::Path(src.c_str()), System::Path(dst.c_str()),
                                         false, System::Path::String16(1, u'*'), nullptr);
  check(listing(dst) == listing(src));
  check(std::filesystem::is_empty(g_scratch + "/home"));
  return 0;
}
