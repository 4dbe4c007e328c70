// Login, login check, refresh, revocation, logout and the second gateway's
// tokens of Tamb::cTambWebClient.
#include <string>

#include "web/tamb_web_client.h"

namespace Tamb {

int cTambWebClient::doLogin(std::string, std::string, std::string, std::string&, std::string&, std::string&, bool) {
  return 99;
}
int cTambWebClient::loginV2(std::string, std::string, std::string&) { return 99; }
int cTambWebClient::loginV2(std::string&, std::string&) { return 99; }
int cTambWebClient::login(std::string&) { return 99; }
int cTambWebClient::login(std::string, std::string, std::string&) { return 99; }
int cTambWebClient::setCredentials(std::string, std::string, std::string&) { return 99; }
int cTambWebClient::setZelCredentials(std::string, std::string, std::string, std::string) { return 99; }
int cTambWebClient::getCredentials(std::string&, std::string&, std::string&) { return 99; }
int cTambWebClient::getStandeeCredentials(std::string&, std::string&) { return 99; }
int cTambWebClient::clearCredentials(std::string&) { return 99; }

int cTambWebClient::refreshAccessTokenV2(std::string&) { return 99; }
int cTambWebClient::revokeAccessTokenV2() { return 99; }
int cTambWebClient::logoutV2(std::string&) { return 99; }
int cTambWebClient::refreshAccessToken(std::string&) { return 99; }
int cTambWebClient::RevokeAccessToken() { return 99; }
int cTambWebClient::logout(std::string&) { return 99; }

int cTambWebClient::braskLoginV2(std::string, std::string, std::string&) { return 99; }
int cTambWebClient::refreshBraskAccessTokenV2(std::string&) { return 99; }
int cTambWebClient::revokeBraskAccessTokenV2() { return 99; }
int cTambWebClient::tryAuthenticationWithStandeeCreds() { return 99; }

}  // namespace Tamb
