// Tamb::cTambWebClient: the process-wide client of the maker's gateway and of
// the second (Brask) gateway. One object per process, made before main; it is
// configured later by initialize, which the command handlers call once each.
//
//   Tamb::cTambWebClient* web = Tamb::cTambWebClient::getInstance();
//   web->setCallback(&tambCallback);
//   if (web->initialize("VORPAKCLI", "1.0.118.3", "CLI", false) != 0) fail();
//   std::string error;
//   int status = web->loginV2(user, password, error);  // error: error JSON
//
// Tamb::cTambWebConnection holds the long-lived connections in ten numbered
// slots (see the SLOT_ constants); the initialisation fills them with their
// base URLs, client headers, proxy and the stored bearer token.
//
// Secrets (passwords, tokens, client secrets, the machine key) are never
// handed to LogError or LogInfo.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/tamb_callback.h"
#include "web/connection.h"

namespace Tamb {

// The slots of Tamb::cTambWebConnection.
constexpr int SLOT_ENDPOINT = 0;  // main gateway API: catalog, packages, downloads
constexpr int SLOT_BRASK = 1;  // second gateway API
constexpr int SLOT_TLX = 2;  // main gateway telemetry storage
constexpr int SLOT_OSTREL = 3;  // main gateway software-image service
constexpr int SLOT_OSTREL_NON_AWS = 4;  // software-image service on the private network
constexpr int SLOT_BRASK_TLX = 6;  // second gateway telemetry storage
constexpr int SLOT_BRASK_OSTREL = 7;  // second gateway software-image service
constexpr int SLOT_BRASK_OSTREL_NON_AWS = 8;  // private software-image service, second gateway side
constexpr int SLOT_COUNT = 10;

// Holder of the gateway client's long-lived connections: ten slots, each
// empty or owning one connection. A process-wide singleton, never destroyed.
class cTambWebConnection {
 public:
  static cTambWebConnection* getInstance();

  // The connection in a slot; nullptr for an empty slot or an index out of
  // range. The holder keeps ownership.
  RestClient::Connection* getConnection(int slot) const;
  // Puts a connection into a slot, destroying the one there before.
  void setConnection(int slot, std::unique_ptr<RestClient::Connection> connection);
  // Empties every slot.
  void clear();

 private:
  cTambWebConnection() = default;

  static cTambWebConnection* mpTambWebConnection;

  std::array<std::unique_ptr<RestClient::Connection>, SLOT_COUNT> m_slots;
};

// JSON member names of token answers and token files.
constexpr const char* ACCESS_TOKEN = "access_token";
constexpr const char* REFRESH_TOKEN = "refresh_token";
// Query suffixes of catalog, package and product-release requests.
constexpr const char* OS_ATTRIBUTE = "?OS=Linux";
constexpr const char* PROC_ATTRIBUTE = "&Arch=any";
// Content type of the OAuth forms.
constexpr const char* FORM_CONTENT_TYPE = "application/x-www-form-urlencoded; charset=UTF-8";
// Logical names of the token files (see writeTokenFile).
// loginV2's status when another login stored its session while this one
// waited for the gateways (checked under the token folder's lock, just
// before the tokens would be written): the stored session stays.
constexpr int STATUS_ALREADY_LOGGED_IN = 16;
constexpr const char* MAIN_TOKEN_FILE = "OstrelApigeeToken.txt";  // stored under its Base64 name
constexpr const char* MAIN_TOKEN_COPY = "vorpak_token.txt";  // stored under its own name
constexpr const char* SECOND_TOKEN_FILE = "OstrelToken.txt";  // stored under its Base64 name
constexpr const char* SECOND_TOKEN_COPY = "token.txt";  // stored under its own name
constexpr const char* OLD_REFRESH_TOKEN_FILE = "OstrelRefreshToken.txt";  // older plain refresh token
// Name of the proxy configuration file, in the data home's "zel/" folder.
constexpr const char* PROXY_CONFIG_FILE = "vorpak_config.txt";

// The endpoint set and client identity in use (production or staging),
// built from the deployment settings by initialize.
struct GatewayEndpoints {
  std::string tokenUrl;  // main gateway ".../ent/v1/oauth-ropc/"; + "access-token" / "refresh-token"
  std::string revokeTokenUrl;
  std::string endpointUrl;  // slot 0
  std::string tlxEndpointUrl;  // slot 2
  std::string ostrelEndpointUrl;  // slot 3
  std::string ostrelNonAwsEndpointUrl;  // slot 4
  std::string braskTokenUrl;
  std::string braskRevokeTokenUrl;
  std::string braskEndpointUrl;  // slot 1
  std::string braskTlxEndpointUrl;  // slot 6
  std::string braskOstrelEndpointUrl;  // slot 7
  std::string braskOstrelNonAwsEndpointUrl;  // slot 8
  std::string clientId;
  std::string clientSecret;
  std::string braskClientId;
  std::string braskClientSecret;
};

// One gateway request made through callGateway: what the call fixes for
// itself. The answer of a successful call (status 0) is left to the caller.
struct GatewayCall {
  int slot = SLOT_ENDPOINT;
  std::string method = "GET";  // "GET", "POST", "PUT" or "DOWNLOAD"
  std::string target;  // path below the slot's base URL; the full URL for "DOWNLOAD"
  std::string body;  // "POST" and "PUT"
  // "DOWNLOAD": receives the body. Opened for reading too ("w+b"), a refused
  // download's answer is read back from it into the response body.
  std::FILE* file = nullptr;
  std::string errorPrefix;  // start of the failure log line, e.g. "Error getting catalog : "
  bool needsUser = false;  // the target names the logged-in user: none logged in gives 11
  bool detailedError = false;  // read the gateway's error answer for the error JSON
  bool telemetry = false;  // telemetry upload: refresh only, 11 for a final 401/403
  bool anyRefusalRenews = false;  // every 401/403 renews the token, whatever its text
  bool freshTracingId = true;  // false: the first attempt keeps the slot's tracing header
};

class cPackageFile;

class cTambWebClient {
 public:
  // The single instance, made on the first call. Safe before main: the
  // constructor reads no file-level constant.
  static cTambWebClient* getInstance();

  void setCallback(cTambCallback* callback);

  // ---- Core ----------------------------------------------------------------

  // Configures the client for an application (name, version, client type)
  // against the production or staging gateway, then initialize(). 0 on
  // success, 1 when the token folder cannot be made.
  [[nodiscard]] int initialize(std::string appName, std::string appVersion, std::string appType, bool staging);
  // Builds the connection slots (replacing earlier ones), applies the stored
  // proxy, creates the token folder and loads the stored token: 0 or 1.
  [[nodiscard]] int initialize();

  void LogError(std::string text);
  void LogInfo(std::string text);
  std::string getVersion();  // the client's own version
  std::string getAppName();  // application name + ":" + version
  // loggedInUser = the user of the stored main token, or empty.
  void setLoggedInUser();
  std::string getLoggedInUser() const { return m_loggedInUser; }
  std::string getTokenDir() const { return m_tokenDir; }
  // Why the last revocation of the main gateway's token failed ("" when it
  // did not): the logout's error text stays as it was then.
  const std::string& revocationFailure() const { return m_revocationFailure; }
  // The client-type suffix: always empty here.
  std::string getInternalUserDetails();
  // Dotted IPv4 address of the first interface that has one; empty on failure.
  std::string getInternalUserIpDetails();
  const GatewayEndpoints& endpoints() const { return m_endpoints; }

  // ---- Gateway call pattern ---------------------------------------------

  // 36 characters: 8-4-4-4-12 lower-case hexadecimal digits.
  std::string generateTracingId();
  // Sends one request by method text; false when the transport failed.
  bool isApiCallSuccessful(RestClient::Connection& connection, const std::string& target, const std::string& body,
                           std::FILE* file, const std::string& method, RestClient::Response& response);
  // Tries each proxy in turn, then no proxy; response holds the last attempt.
  void tryProxies(const std::vector<std::string>& proxies, RestClient::Connection& connection,
                  const std::string& target, const std::string& body, std::FILE* file, const std::string& method,
                  RestClient::Response& response);
  // The user-facing text of a failure code and the gateway's detail text.
  std::string extractErrorMsg(int code, std::string detail);

  // The whole call procedure: tracing identifier, request, one token renewal
  // and retry on an invalid-token 401/403, and the failure statuses (7, 11,
  // 12, 99) with the error JSON in errorText. 0 for a 2xx answer.
  [[nodiscard]] int callGateway(const GatewayCall& call, RestClient::Response& response, std::string& errorText);
  // Sends on a connection as every gateway request is sent: through
  // tryProxies when proxyserverList has entries, else directly.
  void sendRequest(RestClient::Connection& connection, const std::string& target, const std::string& body,
                   std::FILE* file, const std::string& method, RestClient::Response& response);
  // A 2xx answer that must be a JSON object is not one: the error JSON
  // ("8", "500", "Error parsing " + what + " response from server", ...); 8.
  int answerNotParsed(const std::string& what, const std::string& body, std::string& errorText);
  // Reads "errorDetails"/"errorDescription" (the last present wins) of an
  // error answer into detail; false (and "Failed parsing : " logged) when the
  // body is no JSON object.
  bool readErrorDetail(const std::string& body, std::string& detail);
  // "Basic " + Base64 of client id ":" client secret of the main gateway.
  std::string basicClientAuthorization() const;
  // The main gateway's client-identity headers: X-TARV-ClientId, -TokenType,
  // -AppName and -ClientType.
  void setClientHeaders(RestClient::Connection& connection);
  // Applies the stored proxy setting to a connection of one request; with
  // onlyWhenNotEmpty an empty stored URL is not applied.
  void applyStoredProxy(RestClient::Connection& connection, bool onlyWhenNotEmpty);
  // "Authorization" = "Bearer " + token on the given slots (empty ones skipped).
  void setBearerToken(const std::string& accessToken, std::initializer_list<int> slots);
  RestClient::Connection* slot(int index) const;

  // ---- Proxy configuration file -------------------------------------------

  // Stores the URL as {"proxy_url":url} (0600); 0, or 1 when it cannot be
  // written (errorText then holds an error JSON).
  [[nodiscard]] int writeProxyUrl(std::string url, std::string& errorText);
  // 0 removed, 1 not removed (also when there is none).
  [[nodiscard]] int DeleteVORPAKConfigFile();
  // True when the file was read and holds a JSON object; url set from its
  // last "proxy_url" member.
  bool GetVORPAKProxySettings(std::string& url);
  bool getProxySettings(std::string& url);

  // ---- Token file --------------------------------------------------------

  // Encrypts {access_token, refresh_token, user_name, hostTimeUTC} into
  // folder + (Base64 of logicalName when encodedName, else logicalName),
  // replaced atomically, mode 0600. 0; 1 (not written), 6 (encryption), 15
  // (free space).
  [[nodiscard]] int writeTokenFile(std::string folder, std::string accessToken, std::string refreshToken,
                                   std::string userName, std::string logicalName, std::string& errorText,
                                   bool encodedName);
  // Reads folder + Base64 of logicalName. 0; 1 missing or no readable token
  // file (a link, folder, FIFO, device, oversized file); 8 not a JSON object
  // (removed); an older plain token file is converted (1, 6, 15).
  [[nodiscard]] int readTokenFile(std::string folder, std::string& accessToken, std::string& refreshToken,
                                  std::string& userName, std::string logicalName);
  // Whole text of folder + fileName, trailing white space removed; 0 or 1.
  [[nodiscard]] int getRefreshToken(std::string folder, std::string fileName, std::string& refreshToken);
  std::tm getCurrentTime();
  [[nodiscard]] int getLoggedinUser(std::string& userName, std::string& statusJson);
  [[nodiscard]] int getAccessToken(std::string& accessToken, std::string& statusJson);
  // Decrypted JSON text of the main token file: 0, 1 or 5.
  [[nodiscard]] int getToken(std::string& tokenJson, std::string& errorText);
  // Removes every entry of the token folder: 0, or 1 when it cannot be
  // opened or an entry cannot be removed (each failure is logged).
  [[nodiscard]] int DeleteTokenFolder();
  // Base64 of a logical token-file name.
  static std::string encodedTokenName(const std::string& logicalName);
  int aesEncryptString(std::string& input, std::string& key, std::string& iv, std::string& output);
  int aesDecryptString(std::string& input, std::string& key, std::string& iv, std::string& output);

  // ---- Login and login check --------------------------------------------

  [[nodiscard]] int doLogin(std::string tokenUrl, std::string body, std::string userName, std::string& accessToken,
                            std::string& refreshToken, std::string& errorText, bool mainGateway);
  // Password login on the main gateway, then on the second one. The session
  // is stored as one state: the second gateway's files (or, when its login
  // failed, none left from earlier), the main copy, and the main token file
  // last, so a failure at any step leaves nobody logged in.
  [[nodiscard]] int loginV2(std::string userName, std::string password, std::string& errorText);
  // The main token file's text as stored now; nothing when it cannot be read.
  std::optional<std::string> storedSession();
  // Login check: 0 when a stored token was put on the slots.
  [[nodiscard]] int loginV2(std::string& userName, std::string& errorText);
  [[nodiscard]] int login(std::string& errorText);
  [[nodiscard]] int login(std::string userName, std::string password, std::string& errorText);
  // Credential store: keeps nothing.
  int setCredentials(std::string userName, std::string password, std::string& errorText);
  int setZelCredentials(std::string first, std::string second, std::string third, std::string fourth);
  int getCredentials(std::string& first, std::string& second, std::string& third);
  int getStandeeCredentials(std::string& credentials, std::string& errorText);
  int clearCredentials(std::string& errorText);

  // ---- Refresh, revocation and logout ------------------------------------

  [[nodiscard]] int refreshAccessTokenV2(std::string& errorText);
  [[nodiscard]] int revokeAccessTokenV2();
  [[nodiscard]] int logoutV2(std::string& errorText);
  [[nodiscard]] int refreshAccessToken(std::string& errorText);
  [[nodiscard]] int RevokeAccessToken();
  [[nodiscard]] int logout(std::string& errorText);

  // ---- Package lists, downloads, release notes, software images ----------
  // Statuses as everywhere: 0, 1 file, 7 refused, 8 unusable answer, 11
  // token not renewed, 12 service unavailable or short download, 13 no such
  // version, 14 no release notes, 17 no releases, 99 other refusal. Names
  // taken from answers become path parts only when they are safe.

  // package_filters.cpp: the platform filters over a package-list text. 0,
  // or 8 when it is no array of objects.
  [[nodiscard]] int refreshComponentV2(std::string componentId, std::string& errorText);
  int FilterComponentV2Arm64Packages(std::string packages, std::string& output, int& count);
  int FilterComponentV2AnyPackages(std::string packages, std::string& output);
  int FilterComponentV2FedoraPackages(std::string packages, std::string& output, int& count);
  int FilterComponentV2DebianPackages(std::string packages, std::string& output);
  void FilterPackagesByOSDistType(std::string& packages);

  // package_download.cpp: TMPDIR (else /tmp) + "/ZELCache/<component id>/
  // <token>/<file name>".
  [[nodiscard]] int downloadPackage(std::string component, std::string& path, std::string& token,
                                    std::string& errorText, bool force, std::string version, std::string branch);
  [[nodiscard]] int getSignedURL(std::string token, bool signedUrl, std::string& url, std::string& errorText);
  // Streams url into a new file beside path and renames it to path once the
  // whole body arrived; on failure path is left as it was.
  [[nodiscard]] int downloadFromServer(std::string url, std::string path, std::int64_t size, std::string& errorText,
                                       bool signedUrl, bool bareRequest);
  // Variants that write TMPDIR (else /tmp) + "/<file name>".
  [[nodiscard]] int downloadPackageByTargetArch(std::string component, std::string& path, std::string& token,
                                                std::string& errorText, bool force, std::string version,
                                                std::string targetArch, std::string branch);
  [[nodiscard]] int downloadPackageByOSDistType(std::string component, std::string& path, std::string& token,
                                                std::string& errorText, bool force, std::string version,
                                                std::string osDistType, std::string branch);
  [[nodiscard]] int downloadPackageByOS(std::string component, std::string& path, std::string& token,
                                        std::string& errorText, bool force, std::string version, std::string os,
                                        std::string targetArch, std::string osDistType, std::string branch);
  [[nodiscard]] int getdownloadPackageSize(std::string component, std::int64_t& size, std::string& token,
                                           std::string& errorText, bool force, std::string version,
                                           std::string branch);
  // By package identifier, through the stored package file.
  [[nodiscard]] int getPackageFileDetails(std::string packageId, cPackageFile& file, std::string& errorText);
  [[nodiscard]] int downloadPackage(std::string packageId, std::string& path, std::string& errorText, bool force);

  // release_notes.cpp: TMPDIR (else /tmp) + "/<component>_<version>_<os>/".
  [[nodiscard]] int downloadReleaseNotes(std::string productId, std::string& folder, std::string& errorText,
                                         std::string version, std::string branch);
  [[nodiscard]] int downloadReleaseNotes(std::string packageId, std::string& folder, std::string& errorText);

  // software_image.cpp: answers are handed back unread.
  [[nodiscard]] int shipSoftwareProduct(std::string body, std::string& answer, std::string& errorText);
  [[nodiscard]] int getAwsTempCredentials(std::string& answer, std::string& errorText);
  [[nodiscard]] int requestDownloadSoftwareImage(std::string body, std::string& answer, std::string& errorText);

  // ---- Second gateway tokens ---------------------------------------------

  [[nodiscard]] int braskLoginV2(std::string userName, std::string password, std::string& errorText);
  [[nodiscard]] int refreshBraskAccessTokenV2(std::string& errorText);
  [[nodiscard]] int revokeBraskAccessTokenV2();
  [[nodiscard]] int tryAuthenticationWithStandeeCreds();

  // ---- Catalog refresh and chipset entitlements (catalog_refresh.cpp) ----
  // Each answer goes to the catalog store (or the chipset store) unchanged;
  // failures leave an error JSON in errorText.

  // The product list, the releases and descriptions of the products whose
  // ETag changed or whose stored release file is broken, then the component
  // list. A failed product step does not stop the rest; the status is that
  // of the first step that failed (the component list's first), 0 when all
  // succeeded.
  [[nodiscard]] int refreshAllV3(std::string& errorText);
  [[nodiscard]] int refreshCatalogV3(std::string& errorText);
  [[nodiscard]] int refreshProductV3(std::string productId, std::string& errorText);
  // Stored under the "id" of the answer.
  [[nodiscard]] int refreshProduct(std::string productId, std::string& errorText);
  [[nodiscard]] int refreshComponents(std::string& errorText);
  // The chipset products the user is entitled to, stored encrypted.
  [[nodiscard]] int refreshChipsetEntitlements(std::string& errorText);

  // ---- Telemetry upload (telemetry_upload.cpp) ----------------------------

  // The request path of a bucket below the telemetry storage URL: product
  // folder + "/" + five random characters + "_" + file name, both pieces
  // percent-encoded ("P/k3wz9_2026-03.ctlx"). 0, or 99 when the path has no
  // "CFiles" folder with a product folder before it.
  [[nodiscard]] int GetTelematicsEndPoint(const std::string& path, std::string& relativePath);
  // PUTs the file's bytes to its request path on the telemetry slot, with
  // one token renewal and retry on an invalid token. 0 accepted (2xx); 1 file
  // not readable; 7 other failures; 11 401/403; 12 503; 99 no telemetry
  // connection or no request path. errorText: the error JSON of a failure.
  [[nodiscard]] int uploadTelematicsData(const std::string& path, std::string& errorText);

  // ---- Older catalog generation (catalog_v2.cpp) --------------------------

  // version: the gateway's catalog version in decimal.
  [[nodiscard]] int getCatalogVersion(std::string& version, std::string& errorText);
  [[nodiscard]] int refreshCatalog(std::string& errorText);
  // Stores the package answer, then merges the package's installed state.
  [[nodiscard]] int refreshPackage(std::string packageId, std::string& errorText);
  // Unless force, nothing is fetched when the stored catalog version equals
  // the gateway's.
  [[nodiscard]] int refreshAll(std::string& errorText, bool force);
  // Merges the installed state into every stored package, without requests.
  [[nodiscard]] int refreshLocalCatalog(std::string& errorText);
  // Does nothing: 0.
  [[nodiscard]] int refreshComponent(std::string componentId, std::string& errorText);

  // Base64 IV of the token-file cipher (a deployment setting).
  static const std::string aesInitVector;
  // Proxy URLs tried in turn by tryProxies; nothing adds to it.
  std::vector<std::string> proxyserverList;

 private:
  cTambWebClient();

  static cTambWebClient* mpTambWebClient;

  // revokeAccessTokenV2; braskRefreshToken: the second gateway's refresh
  // token when the caller has read it already (nullptr: read it here). A
  // failure's reason is kept for revocationFailure.
  int revokeAccessTokens(const std::string* braskRefreshToken);
  // The second gateway's revocation of a refresh token: 0 or 7.
  int revokeBraskRefreshToken(const std::string& refreshToken);
  // The second gateway's password grant; on success its bearer headers and
  // "vordeluser" are set. 0, 7 or 11.
  int braskLoginRequest(const std::string& userName, const std::string& password, std::string& accessToken,
                        std::string& refreshToken, std::string& errorText);
  // Writes a token file's plain-name copy, then the file under its encoded
  // name, as one state under the token folder's lock. 0, or the failed
  // write's status (logged as "Couldn't write token file").
  int writeTokenPair(const char* logicalName, const char* copyName, const std::string& accessToken,
                     const std::string& refreshToken, const std::string& userName, std::string& errorText);
  // Removes every entry of the token folder but keep: 0, or 1.
  int sweepTokenFolder(const std::string& keep);

  cTambCallback* m_callback;
  std::string m_tokenDir;
  std::string m_machineKey;
  std::string m_loggedInUser;
  std::string m_revocationFailure;
  std::string m_appName;  // APPLICATION_NAME
  std::string m_appVersion;  // APPLICATION_VERSION
  std::string m_clientType;  // CLIENT_TYPE
  bool m_staging;
  GatewayEndpoints m_endpoints;
  // Servers ("scheme://host:port") that let a request run out of time in
  // this run: later requests to them fail at once instead of waiting as long
  // again. A download host that stalls is marked alone, not the gateway.
  std::set<std::string> m_unansweredServers;
};

// The identifiers of newMap (product identifier -> catalog ETag) whose
// products must be fetched again, in newMap's order: the stored release file
// is missing or broken (it is removed), the product is not in oldMap
// (identifier -> ETags recorded before the refresh), or its ETag differs
// from the first or, when there are two or more, the second recorded one.
std::list<std::string> GetProductsToRefreshList(std::map<std::string, std::list<std::int32_t>> oldMap,
                                                std::map<std::string, std::int32_t> newMap);

// Internals shared by the web client's files, and seams for tests.
namespace WebClientPrivate {
// Replaces the four host settings ("http://127.0.0.1:port" form) of both
// endpoint sets for the next initialisations; nullptr restores the settings.
struct Hosts {
  std::string main, second, secondImage, privateImage;
};
void setHostsForTesting(const Hosts* hosts);
// Folder of the proxy configuration file (ends in "/"); empty restores
// the data home's "zel/" folder.
void setProxyFolderForTesting(const std::string& folder);
// True when the last read of the proxy file refused its folder (a link on
// the way, or a folder of another user): the command must not go on.
bool proxyFolderRefused();
// Free bytes reported for a folder by the token-file write; nullptr restores
// statvfs. A negative value is a failed statvfs.
void setFreeSpaceProbeForTesting(long long (*probe)(const std::string& folder));
}  // namespace WebClientPrivate

}  // namespace Tamb
