#include "catalog/catalog_client.h"

namespace Tamb {

cCatalogClient* cCatalogClient::mpCatalogClient = nullptr;

cCatalogClient::cCatalogClient() : m_storageRoot(), m_callback(nullptr) {}

cCatalogClient* cCatalogClient::getInstance() {
  if (mpCatalogClient == nullptr) mpCatalogClient = new cCatalogClient();
  return mpCatalogClient;
}

void cCatalogClient::setCallback(cTambCallback* callback) { m_callback = callback; }

}  // namespace Tamb
