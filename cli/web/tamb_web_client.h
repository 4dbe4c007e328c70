// Tamb::cTambWebClient: the process-wide client of the maker's gateway. One
// object per process, made before main; it is configured later by
// initialize, which the command handlers call.
#pragma once

#include <string>

#include "common/tamb_callback.h"

namespace Tamb {

class cTambWebClient {
 public:
  // The single instance, made on the first call. Safe before main: the
  // constructor reads no file-level constant.
  static cTambWebClient* getInstance();

  void setCallback(cTambCallback* callback);

  // Configures the client for an application (name, version, client type)
  // against the production or staging gateway; 0 on success.
  [[nodiscard]] int initialize(std::string appName, std::string appVersion, std::string appType, bool staging);

 private:
  cTambWebClient();

  static cTambWebClient* mpTambWebClient;

  std::string m_appName;
  std::string m_appVersion;
  std::string m_appType;
  bool m_staging;
  cTambCallback* m_callback;
};

}  // namespace Tamb
