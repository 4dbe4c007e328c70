// The catalog table of the installation roads, filled with the program's
// catalog facade.
#include "install/catalog_port.h"

namespace InstallHelperPrivate {

CatalogPort& catalog() {
  static CatalogPort port;
  return port;
}

}  // namespace InstallHelperPrivate
