// Tamb::cPackageFile: one downloadable file of a release, as the catalog
// describes it (the last entry of a release's "files" array).
#pragma once

#include <cstdint>
#include <string>

namespace Tamb {

class cPackageFile {
 public:
  std::string fileName;  // "filename"; may hold folders
  std::int64_t size = 0;  // "filesize" in bytes; 0 or less: not known
  std::string tokenId;  // "tokenId": names the file towards the download endpoints
};

}  // namespace Tamb
