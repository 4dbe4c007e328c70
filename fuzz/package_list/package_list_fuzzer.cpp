// A component's package list as the gateway may send it: the platform
// filters, the release choice and the checks on the names the chosen file
// gives. Nothing here reaches the network or the disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "web/download_support.h"
#include "web/package_file.h"
#include "web/tamb_web_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Tamb::cTambWebClient& client = *Tamb::cTambWebClient::getInstance();
  Tamb::WebClientPrivate::setOSDistTypeForTesting(size % 2 == 0 ? 1 : 2);

  std::string output;
  int count = 0;
  (void)client.FilterComponentV2Arm64Packages(text, output, count);
  output.clear();
  count = 0;
  (void)client.FilterComponentV2FedoraPackages(text, output, count);
  output.clear();
  (void)client.FilterComponentV2DebianPackages(text, output);
  output.clear();
  std::string narrowed = text;
  if (client.FilterComponentV2AnyPackages(text, output) == 0) narrowed = output;
  client.FilterPackagesByOSDistType(narrowed);

  for (const char* version : {"", "1.0"}) {
    Tamb::cPackageFile file;
    std::string error;
    if (Tamb::WebClientPrivate::choosePackageRelease(client, narrowed, version, "main", file, error) == 0) {
      const std::string name = Tamb::WebClientPrivate::usableFileName(file.fileName);
      if (name == "." || name == ".." || name.find('/') != std::string::npos) __builtin_trap();
      (void)Tamb::WebClientPrivate::isSafeToken(file.tokenId);
    }
  }
  return 0;
}
