// Installed-component records as the installer tool leaves them, read as
// installed state: the bare record, the package form and its installations.
// Whatever the text, the reader returns a status and throws nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "products/catalog_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool installed = false;
  std::string version, packageFile, location, date;
  std::vector<MultipleInstall> installs;
  const int status = CatalogHelper::parsePackage(text, installed, version, packageFile, location, date, installs);
  if (status != 0 && status != 1) __builtin_trap();
  // The reported installation is the newest one.
  if (!installs.empty() && version != installs.back().version) __builtin_trap();
  std::vector<MultipleInstall> inRange;
  (void)CatalogHelper::getInstallListInRange(installs, inRange, version, "");
  return 0;
}
