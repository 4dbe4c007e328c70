// Guid::fromString never fails, and whatever it reads prints as 36
// characters that read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "system/guid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const System::Guid::String text(reinterpret_cast<const char*>(data), size);
  const System::Guid guid = System::Guid::fromString(text);
  const System::Guid::String shown = guid.toString();
  if (shown.size() != 36 || System::Guid::fromString(shown).compare(guid) != 0) {
    std::abort();
  }
  return 0;
}
