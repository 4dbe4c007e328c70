#include "catalog/chipset_catalog.h"

namespace Tamb {

cChipsetCatalog* cChipsetCatalog::mpChipsetCatalog = nullptr;

cChipsetCatalog::cChipsetCatalog() : m_storageRoot(), m_callback(nullptr) {}

cChipsetCatalog* cChipsetCatalog::getInstance() {
  if (mpChipsetCatalog == nullptr) mpChipsetCatalog = new cChipsetCatalog();
  return mpChipsetCatalog;
}

}  // namespace Tamb
