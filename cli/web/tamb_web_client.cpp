#include "web/tamb_web_client.h"

namespace Tamb {

cTambWebClient* cTambWebClient::mpTambWebClient = nullptr;

cTambWebClient::cTambWebClient()
    : m_callback(nullptr),
      m_tokenDir(),
      m_machineKey(),
      m_loggedInUser(),
      m_appName(),
      m_appVersion(),
      m_clientType(),
      m_staging(false),
      m_endpoints() {}

cTambWebClient* cTambWebClient::getInstance() {
  if (mpTambWebClient == nullptr) mpTambWebClient = new cTambWebClient();
  return mpTambWebClient;
}

void cTambWebClient::setCallback(cTambCallback* callback) { m_callback = callback; }

int cTambWebClient::initialize(std::string appName, std::string appVersion, std::string appType, bool staging) {
  m_appName = std::move(appName);
  m_appVersion = std::move(appVersion);
  m_clientType = std::move(appType);
  m_staging = staging;
  return 0;
}

}  // namespace Tamb
