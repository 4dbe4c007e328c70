#include "web/tamb_web_client.h"

namespace Tamb {

cTambWebClient* cTambWebClient::mpTambWebClient = nullptr;

cTambWebClient::cTambWebClient() : m_appName(), m_appVersion(), m_appType(), m_staging(false), m_callback(nullptr) {}

cTambWebClient* cTambWebClient::getInstance() {
  if (mpTambWebClient == nullptr) mpTambWebClient = new cTambWebClient();
  return mpTambWebClient;
}

void cTambWebClient::setCallback(cTambCallback* callback) { m_callback = callback; }

int cTambWebClient::initialize(std::string appName, std::string appVersion, std::string appType, bool staging) {
  m_appName = std::move(appName);
  m_appVersion = std::move(appVersion);
  m_appType = std::move(appType);
  m_staging = staging;
  return 0;
}

}  // namespace Tamb
