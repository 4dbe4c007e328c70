/*
 * Configures the process-wide web client: it builds the endpoint set from the deployment settings,
 * fills the connection slots and loads the stored session. The four-argument initialize picks
 * production or staging and the application's identity, then runs the plain initialize, which goes
 * from machine key to token folder, libcurl, connections, headers, proxy and stored token, each
 * step relying on earlier ones. Other members reach the connections through the slot holder, a
 * second singleton. Log lines leave through one callback after known secrets are masked.
 */
#include "web/tamb_web_client.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <vorpak/deployment_settings.h>

#include "common/aes_string.h"
#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/held_secrets.h"
#include "common/log_helper.h"
#include "common/machine_id.h"
#include "common/utils.h"

namespace Tamb {

namespace {

constexpr const char* WEB_CLIENT_VERSION = "0.2.29.30";
constexpr const char* JSON_CONTENT_TYPE = "application/json";

// Read only while an endpoint set is being built. A client that already has its endpoints keeps
// them through the plain initialize, so a changed override needs the four-argument form to take
// effect.
std::optional<WebClientPrivate::Hosts> g_hostsOverride;

// An override wins over both sets, whatever staging says. The values are listed in the member
// order of Hosts: main, second, secondImage, privateImage.
WebClientPrivate::Hosts settingHosts(bool staging) {
  if (g_hostsOverride) return *g_hostsOverride;
  if (staging)
    return {Settings::GATEWAY_HOST_STAGING, Settings::SECOND_GATEWAY_HOST_STAGING,
            Settings::SECOND_IMAGE_HOST_STAGING, Settings::PRIVATE_IMAGE_HOST_STAGING};
  return {Settings::GATEWAY_HOST, Settings::SECOND_GATEWAY_HOST, Settings::SECOND_IMAGE_HOST,
          Settings::PRIVATE_IMAGE_HOST};
}

// The endpoint set: each URL is its host setting followed by a fixed path.
GatewayEndpoints makeEndpoints(bool staging) {
  const WebClientPrivate::Hosts hosts = settingHosts(staging);
  // The second gateway's telemetry storage keeps its production host in the
  // staging set.
  const std::string braskTlxHost = g_hostsOverride ? hosts.second : std::string(Settings::SECOND_GATEWAY_HOST);
  GatewayEndpoints e;
  e.tokenUrl = hosts.main + "/ent/v1/oauth-ropc/";
  e.revokeTokenUrl = hosts.main + "/ent/v1/oauth-ropc/revoke-token";
  e.endpointUrl = hosts.main + "/vorpak/v1/tamb/";
  e.tlxEndpointUrl = hosts.main + "/vorpak/v1/telematics/storage/zv-telematics-prod/";
  // No slash at the end, unlike the other slot URLs: the image paths bring their own, so
  // "/fetch/cred" gives "/vorpak/v1/ostrel/fetch/cred".
  e.ostrelEndpointUrl = hosts.main + "/vorpak/v1/ostrel";
  e.ostrelNonAwsEndpointUrl = hosts.privateImage + "/";
  e.braskTokenUrl = hosts.second + "/api/tamb/token";
  e.braskRevokeTokenUrl = hosts.second + "/api/tamb/revoke";
  e.braskEndpointUrl = hosts.second + (staging ? "/tamb-staging/" : "/tamb/");
  e.braskTlxEndpointUrl = braskTlxHost + "/telematics/storage/zv-telematics-prod/";
  e.braskOstrelEndpointUrl = hosts.secondImage + "/ostrel/";
  e.braskOstrelNonAwsEndpointUrl = hosts.privateImage + "/";
  // The secrets set here are registered for masking before this function returns, and therefore
  // before initialize logs its first line. The client identifiers are not registered on their own.
  e.clientId = staging ? Settings::CLIENT_ID_STAGING : Settings::CLIENT_ID;
  e.clientSecret = staging ? Settings::CLIENT_SECRET_STAGING : Settings::CLIENT_SECRET;
  e.braskClientId = staging ? Settings::SECOND_CLIENT_ID_STAGING : Settings::SECOND_CLIENT_ID;
  e.braskClientSecret = staging ? Settings::SECOND_CLIENT_SECRET_STAGING : Settings::SECOND_CLIENT_SECRET;
  // The client secrets, also as the Basic header sends the main one.
  for (const std::string& secret : {e.clientSecret, e.braskClientSecret,
                                    macaron::Base64::Encode(e.clientId + ":" + e.clientSecret)})
    Utils::holdSecret(secret);
  return e;
}

}  // namespace

namespace WebClientPrivate {

// The hosts are copied, so the caller's object need not outlive the call.
void setHostsForTesting(const Hosts* hosts) {
  if (hosts != nullptr)
    g_hostsOverride = *hosts;
  else
    g_hostsOverride.reset();
}

}  // namespace WebClientPrivate

// ---- Connection slots -------------------------------------------------------

cTambWebConnection* cTambWebConnection::mpTambWebConnection = nullptr;

cTambWebConnection* cTambWebConnection::getInstance() {
  if (mpTambWebConnection == nullptr) mpTambWebConnection = new cTambWebConnection();
  return mpTambWebConnection;
}

// The range is checked while slot is still signed; a negative number cast to size_t would become a
// huge index. Slots 5 and 9 lie within the range, but initialize leaves them empty, so callers
// must expect nullptr there too.
RestClient::Connection* cTambWebConnection::getConnection(int slot) const {
  if (slot < 0 || slot >= SLOT_COUNT) return nullptr;
  return m_slots[static_cast<std::size_t>(slot)].get();
}

// Replacing a connection invalidates pointers that getConnection gave out for the slot. With an
// index out of range the connection passed in is destroyed on return, since the parameter owns it.
void cTambWebConnection::setConnection(int slot, std::unique_ptr<RestClient::Connection> connection) {
  if (slot < 0 || slot >= SLOT_COUNT) return;
  m_slots[static_cast<std::size_t>(slot)] = std::move(connection);
}

void cTambWebConnection::clear() {
  for (auto& connection : m_slots) connection.reset();
}

// ---- Web client ---------------------------------------------------------------

cTambWebClient* cTambWebClient::mpTambWebClient = nullptr;

const std::string cTambWebClient::aesInitVector = Settings::LOCK_AES_IV;

// The endpoints start as empty strings, and an empty tokenUrl is how initialize recognises a
// client that has not been configured yet.
cTambWebClient::cTambWebClient()
    : proxyserverList(),
      m_callback(nullptr),
      m_tokenDir(),
      m_machineKey(),
      m_loggedInUser(),
      m_appName("TambWebClient"),
      m_appVersion(WEB_CLIENT_VERSION),
      m_clientType("CLI"),
      m_staging(false),
      m_endpoints() {}

cTambWebClient* cTambWebClient::getInstance() {
  if (mpTambWebClient == nullptr) mpTambWebClient = new cTambWebClient();
  return mpTambWebClient;
}

// The callback is kept but not owned, so it must stay valid while the client can log. While it is
// null, LogError and LogInfo drop their text.
void cTambWebClient::setCallback(cTambCallback* callback) { m_callback = callback; }

// Every line of the web client passes the secret mask on its way to the
// log, also lines that quote an answer some caller did not mask.
void cTambWebClient::LogError(std::string text) {
  if (m_callback != nullptr) m_callback->error(Utils::maskSecretValues(text));
}

void cTambWebClient::LogInfo(std::string text) {
  if (m_callback != nullptr) m_callback->info(Utils::maskSecretValues(text));
}

std::string cTambWebClient::getVersion() { return WEB_CLIENT_VERSION; }

std::string cTambWebClient::getAppName() { return m_appName + ":" + m_appVersion; }

std::string cTambWebClient::getInternalUserDetails() { return ""; }

std::string cTambWebClient::getInternalUserIpDetails() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string address;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test has to come before the
    // family is read. The family test in turn makes the cast to sockaddr_in valid.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) {
      address = text;
      // Leaves the loop instead of returning, so that the list is freed on this path as well.
      break;
    }
  }
  freeifaddrs(list);
  return address;
}

// A failed read clears the name, so the user of an earlier session does not linger after the token
// file is gone.
void cTambWebClient::setLoggedInUser() {
  std::string user;
  std::string status;
  if (getLoggedinUser(user, status) == 0)
    m_loggedInUser = user;
  else
    m_loggedInUser.clear();
}

// The endpoints are rebuilt on each call, so a client can move between staging and production.
// This happens before the first log line, which must already find the secrets registered for
// masking.
int cTambWebClient::initialize(std::string appName, std::string appVersion, std::string appType, bool staging) {
  m_staging = staging;
  m_endpoints = makeEndpoints(staging);
  m_appName = appName;
  m_appVersion = appVersion;
  m_clientType = appType;
  LogInfo("Intialized With " + appName + " : " + appVersion + " : " + appType);
  return initialize();
}

int cTambWebClient::initialize() {
  m_unansweredServers.clear();
  // A client used without the four-argument form gets the production set.
  if (m_endpoints.tokenUrl.empty()) m_endpoints = makeEndpoints(m_staging);
  // The machine identifier keys the token files: one read with a source that
  // exists but fails would give another key, so that is an error here.
  std::string machineId, machineError;
  if (!Utils::UniqueMachineID::get(machineId, machineError)) {
    std::string shown;
    Utils::ErrorMessage::generateErrorJson("1", "500", "Cannot read the machine identifier: " + machineError,
                                           machineError, shown);
    LogError(shown);
    return 1;
  }
  m_machineKey = macaron::Base64::Encode(machineId);
  LogError("Web Client Version " + getVersion());
  m_tokenDir = Utils::dataHome() + "token/";
  // The token folder holds secrets: ours alone, owner-only access. A link or
  // a folder of someone else is never used.
  std::string why;
  // Separates a folder that was turned down from one that could not be made: both end with 1, but
  // only the first also logs an error JSON with the reason.
  bool refused = false;
  if (const int error = Utils::ensureOwnFolder(m_tokenDir, 0700, why, &refused)) {
    LogError("Failed create_directories : " + m_tokenDir + " " + "Error Code : " + std::to_string(error) + " " +
             "Error String : " + std::strerror(error));
    if (refused) {
      std::string shown;
      Utils::ErrorMessage::generateErrorJson("1", "500", "Cannot use the token folder: " + why, why, shown);
      LogError(shown);
    }
    return 1;
  }

  if (RestClient::init() != 0) {
    // Every request needs libcurl: without it the client cannot be used,
    // and that is said once a run on standard error.
    if (const std::string problem = RestClient::libraryProblem(); !problem.empty()) {
      // exchange returns the old value, so the first failure prints the message and later ones in
      // the same process only return 1.
      static bool said = false;
      if (!std::exchange(said, true))
        LogHelper::sayError(problem + " (vorpak-cli needs libcurl for every request to the gateways)");
      return 1;
    }
  }

  cTambWebConnection* holder = cTambWebConnection::getInstance();
  // Slot numbers are paired with pointers into m_endpoints, so no URL is copied for the table. A
  // new slot needs an entry here, or getConnection returns nullptr for it.
  const std::pair<int, const std::string*> bases[] = {
      {SLOT_ENDPOINT, &m_endpoints.endpointUrl},
      {SLOT_TLX, &m_endpoints.tlxEndpointUrl},
      {SLOT_OSTREL, &m_endpoints.ostrelEndpointUrl},
      {SLOT_OSTREL_NON_AWS, &m_endpoints.ostrelNonAwsEndpointUrl},
      {SLOT_BRASK, &m_endpoints.braskEndpointUrl},
      {SLOT_BRASK_TLX, &m_endpoints.braskTlxEndpointUrl},
      {SLOT_BRASK_OSTREL, &m_endpoints.braskOstrelEndpointUrl},
      {SLOT_BRASK_OSTREL_NON_AWS, &m_endpoints.braskOstrelNonAwsEndpointUrl},
  };
  // Fresh connections carry no headers, proxy or token from an earlier initialisation, which is
  // why all the settings below are applied again on each run.
  for (const auto& [index, base] : bases)
    holder->setConnection(index, std::make_unique<RestClient::Connection>(*base));

  // The two telemetry slots are left out, so they get neither the JSON content type nor this
  // redirect setting.
  for (int index : {SLOT_ENDPOINT, SLOT_OSTREL, SLOT_OSTREL_NON_AWS, SLOT_BRASK, SLOT_BRASK_OSTREL,
                    SLOT_BRASK_OSTREL_NON_AWS}) {
    RestClient::Connection* connection = holder->getConnection(index);
    connection->FollowRedirects(true, -1);
    connection->AppendHeader("Content-Type", JSON_CONTENT_TYPE);
  }

  // Has to precede setClientHeaders, which sends the client type. The suffix is empty, so "CLI"
  // stays "CLI" however often the client is initialised.
  if (m_clientType == "CLI") m_clientType += getInternalUserDetails();
  // Only slots on the main gateway's host identify the client this way; the private image service
  // and the second gateway do not get these headers.
  for (int index : {SLOT_ENDPOINT, SLOT_OSTREL, SLOT_TLX}) setClientHeaders(*holder->getConnection(index));

  std::string proxy;
  if (getProxySettings(proxy)) {
    // Runs over the whole range and skips empty slots, so one stored proxy covers both gateways.
    for (int index = 0; index < SLOT_COUNT; ++index)
      if (RestClient::Connection* connection = holder->getConnection(index)) connection->SetProxy(proxy);
  }
  // Asked only after getProxySettings, because the flag describes the last read of the proxy file.
  // By now the slots are filled, so a status of 1 does not mean that there are no connections.
  if (WebClientPrivate::proxyFolderRefused()) return 1;

  std::string accessToken;
  std::string refreshToken;
  std::string user;
  // Comes last because it needs the machine key, the token folder and the slots. No failure status
  // of the read is an error here: without a session the client still initialises with 0, so that a
  // login can follow.
  if (readTokenFile(m_tokenDir, accessToken, refreshToken, user, MAIN_TOKEN_FILE) != 0) {
    LogInfo("No token yet");
  } else {
    // The user of the token just read: no second read of the file.
    m_loggedInUser = user;
    // The image slots and the second gateway's slots get no token here; for the image slots the
    // login check, loginV2 without a password, does it.
    setBearerToken(accessToken, {SLOT_ENDPOINT, SLOT_TLX});
  }
  return 0;
}

}  // namespace Tamb
