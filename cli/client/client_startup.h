// The client singletons of vorpak-cli, made during start-up before main, and
// the logging callback that the command handlers hand to them.
#pragma once

#include "common/tamb_log_callback.h"

namespace Tamb {
class cTambClient;
class cCatalogClient;
class cTambWebClient;
class cChipsetCatalog;
}  // namespace Tamb

extern Tamb::cTambClient* tambClient;
extern Tamb::cCatalogClient* catalogClient;
extern Tamb::cTambWebClient* webClient;
extern Tamb::cChipsetCatalog* chipsetCatalog;
extern TambCallback tambCallback;
