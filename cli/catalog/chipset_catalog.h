// Tamb::cChipsetCatalog: the store of the chipset entitlements kept below the
// data home. One object per process, made before main and configured later.
#pragma once

#include <string>

#include "common/tamb_callback.h"

namespace Tamb {

class cChipsetCatalog {
 public:
  // The single instance, made on the first call. Safe before main: the
  // constructor reads no file-level constant.
  static cChipsetCatalog* getInstance();

 private:
  cChipsetCatalog();

  static cChipsetCatalog* mpChipsetCatalog;

  std::string m_storageRoot;
  cTambCallback* m_callback;
};

}  // namespace Tamb
