/*
 * Forwards calls to the management object gpClientMgmt, which the facade's constructor creates and
 * its destructor deletes. The instance methods use that pointer unchecked, so reach them through
 * getInstance and test its result for null first.
 */
#include "tamb_client.h"

#include <new>

namespace Tamb {

cTambClient* cTambClient::mpTambClient = nullptr;

cTambClient::cTambClient() { gpClientMgmt = new (std::nothrow) cTambClientMgmt(); }

cTambClient::~cTambClient() {
  delete gpClientMgmt;
  gpClientMgmt = nullptr;
  mpTambClient = nullptr;
}

cTambClient* cTambClient::getInstance() {
  if (mpTambClient == nullptr) {
    cTambClient* client = new cTambClient();
    // mpTambClient is still unset here, so after a failed allocation the next call tries again.
    if (gpClientMgmt == nullptr) {
      delete client;
      return nullptr;
    }
    mpTambClient = client;
  }
  return mpTambClient;
}

bool cTambClient::IsProcessorARM64() { return cTambClientMgmt::IsProcessorARM64(); }

int cTambClient::GetOSDistType() { return cTambClientMgmt::GetOSDistType(); }

void cTambClient::setCallback(cTambCallback* callback) { gpClientMgmt->setCallback(callback); }

int cTambClient::setLockState(std::string key, eTambLockState state) {
  return gpClientMgmt->setLockState(key, state);
}

int cTambClient::getLockState(std::string& answer) { return gpClientMgmt->getLockState(answer); }

}  // namespace Tamb
