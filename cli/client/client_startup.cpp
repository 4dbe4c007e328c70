// Made in this order before main. This file is linked ahead of the client
// classes' own files, so their constructors run before those files have
// built their file-level constants; the constructors therefore only set empty
// texts and null callbacks, and each object is configured by its initialize.
#include "client/client_startup.h"

#include "catalog/catalog_client.h"
#include "catalog/chipset_catalog.h"
#include "common/constants.h"
#include "common/tamb_client.h"
#include "web/tamb_web_client.h"

Tamb::cTambClient* tambClient = Tamb::cTambClient::getInstance();
Tamb::cCatalogClient* catalogClient = Tamb::cCatalogClient::getInstance();
Tamb::cTambWebClient* webClient = Tamb::cTambWebClient::getInstance();
Tamb::cChipsetCatalog* chipsetCatalog = Tamb::cChipsetCatalog::getInstance();

// Static data: no start-up code.
TambCallback tambCallback;
