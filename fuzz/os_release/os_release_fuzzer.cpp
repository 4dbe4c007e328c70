// The system's release description as the reinstall of the package manager
// reads it to choose the package flavour. Whatever the text, the answer is
// one of the three flavours the download accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "install/install_private.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string type = InstallHelperPrivate::distributionFromOsRelease(text);
  if (type != "Debian" && type != "Fedora" && !type.empty()) __builtin_trap();
  return 0;
}
