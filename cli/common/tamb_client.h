// Tamb::cTambClient: the facade of the machine-level client services
// (operating-system family, processor, reporting callback, install lock).
// It holds no state; every operation forwards to the management object
// Tamb::cTambClientMgmt, which the facade creates with itself.
#pragma once

#include <string>

#include "common/client_mgmt.h"
#include "common/tamb_callback.h"

namespace Tamb {

class cTambClient {
 public:
  // The single facade, made (with the management object) on the first call;
  // null when the management object could not be made. Safe before main.
  static cTambClient* getInstance();

  static bool IsProcessorARM64();  // always false
  static int GetOSDistType();      // 2 on the Red Hat family, else 1

  void setCallback(cTambCallback* callback);
  // Install lock: see Tamb::cTambClientMgmt.
  [[nodiscard]] int setLockState(std::string key, eTambLockState state);
  [[nodiscard]] int getLockState(std::string& answer);

  ~cTambClient();

 private:
  cTambClient();

  static cTambClient* mpTambClient;
};

}  // namespace Tamb
