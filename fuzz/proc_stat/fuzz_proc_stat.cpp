// The "/proc/<pid>/stat" reader over bytes that are not NUL-terminated: it
// reads only what it is given, and a name it returns lies between "(" and
// the last ")" of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so reading past it is caught.
  std::vector<char> text(data, data + size);
  System::Private::ProcStat stat;
  if (System::Private::parseProcStat(text.data(), text.size(), stat)) {
    if (stat.name.empty() || stat.name.size() + 2 > size) {
      std::abort();
    }
    const char* open = static_cast<const char*>(std::memchr(text.data(), '(', size));
    if (open == nullptr || std::memcmp(open + 1, stat.name.data(), stat.name.size()) != 0 ||
        open[1 + stat.name.size()] != ')') {
      std::abort();
    }
  }
  return 0;
}
