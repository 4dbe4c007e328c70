// Tamb::cCatalogClient: the local catalog store. One object per process owns
// the catalog folder below the data home, reads and writes its files and
// answers queries over them.
#pragma once

#include <string>

#include "common/tamb_callback.h"

namespace Tamb {

class cCatalogClient {
 public:
  // The single instance, made on the first call. Safe before main: the
  // constructor reads no file-level constant.
  static cCatalogClient* getInstance();

  void setCallback(cTambCallback* callback);

 private:
  cCatalogClient();

  static cCatalogClient* mpCatalogClient;

  std::string m_storageRoot;
  cTambCallback* m_callback;
};

}  // namespace Tamb
