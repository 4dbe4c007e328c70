// Login, login check, refresh, revocation, logout and the second gateway's
// tokens of Tamb::cTambWebClient.
//
// Every OAuth request runs on a connection of its own that lives for that one
// request. Form values are percent-encoded, stored tokens included. Tokens
// never reach the log: progress lines carry "*****" masks, and the bodies of
// the token endpoints' answers (login, refresh, revocation) are never logged
// or quoted in an error text, whatever their shape: only their status,
// length and content type, and the description a refusal carries
// (refusalDescription). The password and every token an answer names are
// held secrets (Utils::holdSecret) from the moment they are known. A token
// answer is read once, every member checked for its kind, and a token is
// kept only when it can be sent.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalog/software_catalog_client.h"
#include "common/atomic_file.h"
#include "common/held_secrets.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

constexpr int STATUS_FILE_ERROR = 1;
constexpr int STATUS_SERVER_ERROR = 7;
constexpr int STATUS_NOT_PARSEABLE = 8;
constexpr int STATUS_UNAUTHORISED = 11;

const char* const MASK = "*****";

bool isSuccess(int code) { return code >= 200 && code <= 299; }

// What may be said of a token endpoint's answer: its length and content
// type, never its body (which holds new tokens, or may repeat the request's
// password or tokens in any shape). Without an answer, the transport's own
// error text.
std::string described(const RestClient::Response& response) {
  if (response.code < 100) return response.body;
  std::string type = "no content type";
  for (const auto& [name, value] : response.headers)
    if (Utils::toLower(name) == "content-type") type = "content type " + Utils::excerpt(value, 100);
  return "(answer of " + std::to_string(response.body.size()) + " bytes, " + type + ")";
}

// Whether a token endpoint's answer is a JSON object.
bool isJsonObject(const std::string& body) {
  Json::Value answer;
  return Json::read(body, answer) && answer.type() == Json::Type::Object;
}

// The longest description of a refused token request that is shown.
constexpr std::size_t DESCRIPTION_MAX_CHARACTERS = 200;

// The one member of a token endpoint's answer that is ever shown: the
// description a refusal carries ("errorDetails" or "errorDescription" of a
// JSON object, the last text of them in member order wins), with every held
// secret and every value named as a secret masked, cut at
// DESCRIPTION_MAX_CHARACTERS characters and its control characters escaped. Empty when there is none. The rest of the
// answer is never shown: it may repeat what the request carried.
std::string refusalDescription(const std::string& body) {
  Json::Value answer;
  if (!Json::read(body, answer) || answer.type() != Json::Type::Object) return "";
  std::string detail;
  for (const Json::Pair& member : answer.getObject())
    if ((member.name == "errorDetails" || member.name == "errorDescription") &&
        member.value.type() == Json::Type::String)
      detail = member.value.getString();
  // Both masks run on the whole raw text, before the cut and the escapes:
  // every value this process holds, and every member or header line named as
  // a secret (a token the answer quotes that this process never held).
  const std::string masked = Utils::maskSecretValues(Utils::maskHeldSecrets(detail));
  std::size_t end = 0;
  for (std::size_t characters = 0; end < masked.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(masked[end]) & 0xC0) != 0x80;
    if (starts && ++characters > DESCRIPTION_MAX_CHARACTERS) break;
  }
  return Utils::printable(std::string_view(masked).substr(0, end));
}

// The user's text for a refused token request: the description its answer
// carries, else that of its status, else a general one.
std::string refusalText(cTambWebClient& client, const RestClient::Response& response) {
  const std::string text = client.extractErrorMsg(response.code, refusalDescription(response.body));
  return text.empty() ? "Error response from License Server" : text;
}

// The longest token that is stored and sent.
constexpr std::size_t TOKEN_MAX_BYTES = 16 * 1024;

// A token goes into an "Authorization" header and a form: 1 to 16 KiB of
// printable ASCII characters (no control character, no line break).
bool isSendableToken(const std::string& token) {
  return !token.empty() && token.size() <= TOKEN_MAX_BYTES &&
         std::all_of(token.begin(), token.end(), [](char c) { return c >= ' ' && c < 0x7f; });
}

const char* const REFRESH_UNREADABLE = "Error parsing refresh response from server";

// Says on standard error, as one line, why a 2xx token answer cannot be used.
void sayUnusableAnswer(const std::string& what, const std::string& problem, const RestClient::Response& response) {
  LogHelper::sayError(what + ": " + problem + " " + described(response));
}

std::string errorJson(const std::string& id, const std::string& code, const std::string& message,
                      const std::string& details) {
  std::string text;
  Utils::ErrorMessage::generateErrorJson(id, code, message, details, text);
  return text;
}

// what + "&client_id=" + clientId + "&client_secret=" + clientSecret, the
// values percent-encoded by encoder: the start of every form that names the
// client in its body.
std::string clientForm(RestClient::Connection& encoder, const std::string& what, const std::string& clientId,
                       const std::string& clientSecret) {
  return what + "&client_id=" + encoder.urlEncode(clientId) + "&client_secret=" + encoder.urlEncode(clientSecret);
}

// What a 2xx token answer (login or refresh) gave, its members walked in
// order (the last of a name wins).
struct TokenAnswer {
  // 0: a usable access token; 7: none and no "error"; 8: the answer cannot
  // be read (no JSON object, a token member of the wrong kind or one that
  // cannot be sent); 11: an "error" member came first.
  int status = STATUS_SERVER_ERROR;
  std::string accessToken;
  std::string refreshToken;  // empty when the answer names none
  std::string problem;       // why the answer cannot be used (7 and 8)
};

TokenAnswer readTokenAnswer(const std::string& body) {
  TokenAnswer answer;
  Json::Value value;
  if (!Json::read(body, value) || value.type() != Json::Type::Object) {
    answer.status = STATUS_NOT_PARSEABLE;
    answer.problem = "it is no JSON object";
    return answer;
  }
  for (const Json::Pair& member : value.getObject()) {
    const bool access = member.name == ACCESS_TOKEN;
    if (access || member.name == REFRESH_TOKEN) {
      if (member.value.type() == Json::Type::String) Utils::holdSecret(member.value.getString());
      if (member.value.type() != Json::Type::String) {
        answer = TokenAnswer{STATUS_NOT_PARSEABLE, "", "", member.name + " is no text"};
        return answer;
      }
      const std::string& token = member.value.getString();
      if (!isSendableToken(token)) {
        answer = TokenAnswer{STATUS_NOT_PARSEABLE, "", "",
                             member.name + " cannot be sent (empty, longer than 16 KiB, or holding control or "
                                           "non-ASCII characters)"};
        return answer;
      }
      (access ? answer.accessToken : answer.refreshToken) = token;
      if (access) answer.status = 0;
    } else if (member.name == "error") {
      answer = TokenAnswer{STATUS_UNAUTHORISED, "", "", ""};
      return answer;
    }
  }
  if (answer.status != 0) answer.problem = std::string("it holds no ") + ACCESS_TOKEN;
  return answer;
}

}  // namespace

// ---- Login and login check --------------------------------------------------

int cTambWebClient::doLogin(std::string tokenUrl, std::string body, std::string userName, std::string& accessToken,
                            std::string& refreshToken, std::string& errorText, bool mainGateway) {
  int status = STATUS_SERVER_ERROR;
  RestClient::Response response;
  {
    RestClient::Connection connection("");
    connection.AppendHeader("Content-Type", FORM_CONTENT_TYPE);
    applyStoredProxy(connection, true);
    if (mainGateway) {
      connection.AppendHeader("Authorization", basicClientAuthorization());
      setClientHeaders(connection);
    }
    connection.AppendHeader("X-TARV-TracingID", generateTracingId());
    sendRequest(connection, mainGateway ? tokenUrl + "access-token" : tokenUrl, body, nullptr, "POST", response);
  }
  const std::string code = std::to_string(response.code);

  if (!isSuccess(response.code)) {
    if (!mainGateway) return STATUS_SERVER_ERROR;
    if (!isJsonObject(response.body)) status = STATUS_NOT_PARSEABLE;
    const std::string message = refusalText(*this, response);
    LogError("Error requesting oauth token. Response : " + code + " " + described(response));
    errorText = errorJson(std::to_string(status), code, message + " : " + code,
                          "Error response from License Server : " + code + " " + described(response));
    LogError(errorText);
    return STATUS_SERVER_ERROR;
  }

  if (mainGateway) LogInfo("Login response : ");
  const TokenAnswer answer = readTokenAnswer(response.body);
  status = answer.status;
  if (status == STATUS_UNAUTHORISED) {
    const std::string shown = described(response);
    LogError("Cannot authenticate user " + shown);
    if (mainGateway) {
      errorText = errorJson("11", code, "Cannot authenticate user : " + userName,
                            "Cannot authenticate user : " + userName + ", Error: " + shown);
    }
    return status;
  }
  if (status != 0) {
    LogError("Failed parsing : " + described(response));
    if (!mainGateway) {
      LogError("Cannot read the second gateway's login answer: " + answer.problem);
      return STATUS_SERVER_ERROR;
    }
    // Standard output keeps the login's own lines (the error text is not
    // reported, so not shown); the reason is said on standard error.
    if (status == STATUS_NOT_PARSEABLE)
      errorText = errorJson(std::to_string(status), code, "Cannot authenticate user : " + userName,
                            "Failed parsing : " + described(response));
    sayUnusableAnswer("Cannot read the login answer", answer.problem, response);
    return status;
  }
  accessToken = answer.accessToken;
  refreshToken = answer.refreshToken;
  return 0;
}

std::optional<std::string> cTambWebClient::storedSession() {
  std::string text;
  if (Utils::readStateFile(m_tokenDir + encodedTokenName(MAIN_TOKEN_FILE), text) != Utils::ReadStatus::Ok)
    return std::nullopt;
  return text;
}

int cTambWebClient::loginV2(std::string userName, std::string password, std::string& errorText) {
  Utils::holdSecret(password);
  // The session this login replaces, if any: another one stored while this
  // login waits for the gateways wins.
  const std::optional<std::string> sessionBefore = storedSession();
  RestClient::Connection* encoder = slot(SLOT_OSTREL);
  RestClient::Connection spare("");
  if (encoder == nullptr) encoder = &spare;
  const std::string form =
      "grant_type=password&username=" + encoder->urlEncode(userName) + "&password=" + encoder->urlEncode(password);

  std::string accessToken, refreshToken;
  int status = doLogin(m_endpoints.tokenUrl, form, userName, accessToken, refreshToken, errorText, true);
  if (status != 0) {
    LogError("Couldn't get access token : " + errorText);
  } else {
    std::string ignored;
    setCredentials(userName, password, ignored);
    setBearerToken(accessToken, {SLOT_OSTREL, SLOT_ENDPOINT, SLOT_TLX});
  }
  // The second gateway's session follows every password login.
  std::string braskAccess, braskRefresh;
  const int brask = braskLoginRequest(userName, password, braskAccess, braskRefresh, errorText);
  if (status != 0) {
    if (brask != 0) LogInfo("Brask login Failed");
    return status;
  }

  // The new session as one state: nothing of it counts until the main token
  // file, written last, is in place; a failure before removes what this
  // login wrote, and the second gateway's files never belong to another
  // session.
  Utils::FolderLock lock(m_tokenDir);
  if (!lock) {
    LogError("Couldn't write token file" + m_tokenDir + MAIN_TOKEN_FILE + " (cannot lock the token folder: " +
             std::strerror(lock.error()) + ")");
    errorText = errorJson("1", "500", "Couldn't write token file", "Couldn't write token file at " + m_tokenDir);
    return STATUS_FILE_ERROR;
  }
  // The check in front of the login ran before the network requests: a
  // login that stored its session since then stays, and this one gives way.
  if (storedSession() != sessionBefore) {
    LogError("Another login stored its session first; this one is not stored");
    errorText = errorJson(std::to_string(STATUS_ALREADY_LOGGED_IN), "500", "Already logged in",
                          "Another login stored its session first");
    return STATUS_ALREADY_LOGGED_IN;
  }
  std::vector<std::string> written;
  if (brask == 0) {
    status = writeTokenPair(SECOND_TOKEN_FILE, SECOND_TOKEN_COPY, braskAccess, braskRefresh, userName, errorText);
    if (status != 0) LogInfo("Brask login Failed");
    written = {encodedTokenName(SECOND_TOKEN_FILE), SECOND_TOKEN_COPY};
  } else {
    LogInfo("Brask login Failed");
    for (const std::string& name : {encodedTokenName(SECOND_TOKEN_FILE), std::string(SECOND_TOKEN_COPY)}) {
      if (const int error = Utils::removeStateFile(m_tokenDir + name); error != 0 && status == 0) {
        LogError("Cannot remove old file: " + m_tokenDir + name + " (" + std::strerror(error) + ")");
        errorText = errorJson("1", "500", "Couldn't write token file", "Cannot remove old file: " + m_tokenDir + name);
        status = STATUS_FILE_ERROR;
      }
    }
  }
  if (status == 0) {
    status = writeTokenPair(MAIN_TOKEN_FILE, MAIN_TOKEN_COPY, accessToken, refreshToken, userName, errorText);
  }
  if (status != 0) {
    // An earlier session's main files go too: its second gateway's files
    // are already replaced or removed.
    written.push_back(MAIN_TOKEN_COPY);
    written.push_back(encodedTokenName(MAIN_TOKEN_FILE));
    for (const std::string& name : written) (void)Utils::removeStateFile(m_tokenDir + name);
  }
  return status;
}

int cTambWebClient::writeTokenPair(const char* logicalName, const char* copyName, const std::string& accessToken,
                                   const std::string& refreshToken, const std::string& userName,
                                   std::string& errorText) {
  Utils::FolderLock lock(m_tokenDir);
  for (const auto& [name, encoded] : {std::pair{copyName, false}, std::pair{logicalName, true}}) {
    const int status = writeTokenFile(m_tokenDir, accessToken, refreshToken, userName, name, errorText, encoded);
    if (status != 0) {
      LogError("Couldn't write token file" + m_tokenDir + name);
      return status;
    }
  }
  return 0;
}

int cTambWebClient::loginV2(std::string& userName, std::string& errorText) {
  std::string accessToken, refreshToken;
  const int status = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, MAIN_TOKEN_FILE);
  if (status != 0) {
    LogInfo("No token yet");
    errorText = errorJson(std::to_string(status), "500", "Couldn't find existing token",
                          "Couldn't find token at " + m_tokenDir);
    return status;
  }
  setBearerToken(accessToken, {SLOT_OSTREL, SLOT_ENDPOINT, SLOT_TLX, SLOT_OSTREL_NON_AWS});
  return 0;
}

int cTambWebClient::login(std::string& errorText) {
  std::string accessToken, refreshToken, userName;
  const int status = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, SECOND_TOKEN_FILE);
  if (status != 0) {
    LogInfo("No token yet");
    errorText = errorJson(std::to_string(status), "500", "Couldn't find existing token",
                          "Couldn't find token at " + m_tokenDir);
    return status;
  }
  setBearerToken(accessToken, {SLOT_ENDPOINT, SLOT_TLX});
  return 0;
}

int cTambWebClient::login(std::string userName, std::string password, std::string& errorText) {
  Utils::holdSecret(password);
  RestClient::Connection* encoder = slot(SLOT_ENDPOINT);
  RestClient::Connection spare("");
  if (encoder == nullptr) encoder = &spare;
  const std::string form = clientForm(*encoder, "grant_type=password", m_endpoints.clientId, m_endpoints.clientSecret) +
                           "&username=" + encoder->urlEncode(userName) + "&password=" + encoder->urlEncode(password);
  std::string accessToken, refreshToken;
  const int status = doLogin(m_endpoints.tokenUrl, form, userName, accessToken, refreshToken, errorText, false);
  if (status != 0) {
    LogError("Couldn't get access token : " + errorText);
    return status;
  }
  setBearerToken(accessToken, {SLOT_ENDPOINT, SLOT_TLX});
  const int written =
      writeTokenFile(m_tokenDir, accessToken, refreshToken, userName, SECOND_TOKEN_FILE, errorText, true);
  if (written != 0) {
    LogError("Couldn't write token file: " + m_tokenDir + SECOND_TOKEN_FILE);
    return written;
  }
  const std::string oldRefresh = m_tokenDir + OLD_REFRESH_TOKEN_FILE;
  if (Utils::removeStateFile(oldRefresh) != 0) {
    LogError("Cannot remove old file: " + oldRefresh);
    return STATUS_FILE_ERROR;
  }
  return 0;
}

// The credential store keeps nothing.
int cTambWebClient::setCredentials(std::string, std::string, std::string&) { return 0; }
int cTambWebClient::setZelCredentials(std::string, std::string, std::string, std::string) { return 0; }
int cTambWebClient::getCredentials(std::string&, std::string&, std::string&) { return 0; }
int cTambWebClient::getStandeeCredentials(std::string&, std::string&) { return 0; }
int cTambWebClient::clearCredentials(std::string&) { return 0; }

// ---- Refresh, revocation and logout -------------------------------------------

namespace {

// Judges a 2xx refresh answer: 0 with the new access token in accessToken
// and refreshToken replaced when the answer names one. Otherwise the
// answer's status (7, 8 with errorText, 11), and both outputs as they were,
// so the stored pair stays.
int readRefreshAnswer(cTambWebClient& client, const RestClient::Response& response, std::string& accessToken,
                      std::string& refreshToken, std::string& errorText) {
  const TokenAnswer answer = readTokenAnswer(response.body);
  if (answer.status == STATUS_UNAUTHORISED) {
    client.LogError("Cannot authenticate user " + described(response));
    return STATUS_SERVER_ERROR;
  }
  if (answer.status != 0) {
    client.LogError("Failed parsing : " + described(response));
    // The message is the fixed one; why the answer cannot be used is in the
    // details, and said on standard error (a renewal inside another command
    // shows only the message).
    errorText = errorJson(std::to_string(answer.status), "500", REFRESH_UNREADABLE,
                          answer.problem + " " + described(response));
    sayUnusableAnswer(REFRESH_UNREADABLE, answer.problem, response);
    return answer.status;
  }
  accessToken = answer.accessToken;
  if (!answer.refreshToken.empty()) refreshToken = answer.refreshToken;
  return 0;
}

// Reads the second gateway's token file: 0, or 1 (logged) when it cannot be
// read.
int readSecondTokenFile(cTambWebClient& client, std::string& accessToken, std::string& refreshToken,
                        std::string& userName) {
  if (client.readTokenFile(client.getTokenDir(), accessToken, refreshToken, userName, SECOND_TOKEN_FILE) != 0) {
    client.LogInfo(std::string("Cannot open file for reading: ") + SECOND_TOKEN_FILE);
    return STATUS_FILE_ERROR;
  }
  return 0;
}

// Posts the older versions' form: what + the main gateway's client id and
// secret + tokenField=refreshToken, every value percent-encoded.
RestClient::Response postClientForm(const GatewayEndpoints& endpoints, const std::string& url,
                                    const std::string& what, const std::string& tokenField,
                                    const std::string& refreshToken) {
  RestClient::Connection encoder("");
  return RestClient::post(url, FORM_CONTENT_TYPE,
                          clientForm(encoder, what, endpoints.clientId, endpoints.clientSecret) + "&" + tokenField +
                              "=" + encoder.urlEncode(refreshToken));
}

// The error JSON of a refused refresh: the text of its status (id 7 when the
// answer is a JSON object, else 8) and the answer described.
std::string refusedRefreshError(cTambWebClient& client, const RestClient::Response& response) {
  const std::string code = std::to_string(response.code);
  const int id = isJsonObject(response.body) ? STATUS_SERVER_ERROR : STATUS_NOT_PARSEABLE;
  return errorJson(std::to_string(id), code, refusalText(client, response) + " : " + code,
                   "Error response from License Server : " + code + " " + described(response));
}

// Judges a revocation answer: 0 for 2xx, else 7 with the text of its status
// logged (and given in reason when asked for); the answer is described either
// way.
int judgeRevocation(cTambWebClient& client, const RestClient::Response& response, std::string* reason = nullptr) {
  int status = 0;
  if (!isSuccess(response.code)) {
    const std::string text = refusalText(client, response) + " : " + std::to_string(response.code);
    client.LogError(text);
    if (reason != nullptr) *reason = text;
    status = STATUS_SERVER_ERROR;
  }
  client.LogError("Pass revoking oauth token. Response : " + described(response));
  return status;
}

}  // namespace

int cTambWebClient::refreshAccessTokenV2(std::string& errorText) {
  LogInfo("Refreshing Access Token");
  std::string accessToken, refreshToken, userName;
  int status = STATUS_FILE_ERROR;
  if (readTokenFile(m_tokenDir, accessToken, refreshToken, userName, MAIN_TOKEN_FILE) != 0) {
    LogInfo(std::string("Cannot open file for reading: ") + MAIN_TOKEN_FILE);
  } else {
    LogError(std::string("Refreshing the access token - ") + MASK + " with refresh token - " + " ****");
    RestClient::Response response;
    {
      RestClient::Connection connection("");
      connection.AppendHeader("Content-Type", FORM_CONTENT_TYPE);
      connection.AppendHeader("Authorization", basicClientAuthorization());
      connection.AppendHeader("X-TARV-TracingID", generateTracingId());
      applyStoredProxy(connection, true);
      sendRequest(connection, m_endpoints.tokenUrl + "refresh-token",
                  "grant_type=refresh_token&refresh_token=" + connection.urlEncode(refreshToken), nullptr, "POST",
                  response);
    }
    status = STATUS_SERVER_ERROR;
    const std::string code = std::to_string(response.code);
    if (!isSuccess(response.code)) {
      LogError("Error refreshing oauth token. Response : " + code + " " + described(response));
      errorText = refusedRefreshError(*this, response);
    } else {
      status = readRefreshAnswer(*this, response, accessToken, refreshToken, errorText);
      if (status == 0) {
        setBearerToken(accessToken, {SLOT_OSTREL_NON_AWS, SLOT_OSTREL, SLOT_ENDPOINT, SLOT_TLX});
        LogError(std::string("After refresh, Access token - ") + MASK + " Refresh token - " + "****");
        if (writeTokenPair(MAIN_TOKEN_FILE, MAIN_TOKEN_COPY, accessToken, refreshToken, userName, errorText) != 0)
          status = STATUS_FILE_ERROR;
        // The user just written to the main token file.
        if (status == 0) m_loggedInUser = userName;
      }
    }
  }
  if (status != 0) LogError("Refresh Access token failed.");
  return status;
}

int cTambWebClient::revokeAccessTokenV2() { return revokeAccessTokens(nullptr); }

int cTambWebClient::revokeAccessTokens(const std::string* braskRefreshToken) {
  m_revocationFailure.clear();
  std::string accessToken, refreshToken, userName;
  int status = STATUS_FILE_ERROR;
  if (readTokenFile(m_tokenDir, accessToken, refreshToken, userName, MAIN_TOKEN_FILE) != 0) {
    LogInfo(std::string("Cannot open file for reading: ") + MAIN_TOKEN_FILE);
    m_revocationFailure = std::string("cannot read the token file ") + MAIN_TOKEN_FILE;
  } else {
    RestClient::Response response;
    {
      RestClient::Connection connection("");
      connection.AppendHeader("Content-Type", FORM_CONTENT_TYPE);
      connection.AppendHeader("Authorization", basicClientAuthorization());
      connection.AppendHeader("access_token", accessToken);
      connection.AppendHeader("X-TARV-TracingID", generateTracingId());
      applyStoredProxy(connection, false);
      sendRequest(connection, m_endpoints.revokeTokenUrl,
                  "token_type_hint=refresh_token&token=" + connection.urlEncode(refreshToken), nullptr, "POST",
                  response);
    }
    status = judgeRevocation(*this, response, &m_revocationFailure);
  }
  // The second gateway's session ends with every revocation of the main one.
  if (braskRefreshToken != nullptr)
    (void)revokeBraskRefreshToken(*braskRefreshToken);
  else
    (void)revokeBraskAccessTokenV2();
  if (status != 0) LogError("Revoke Access token failed.");
  return status;
}

int cTambWebClient::logoutV2(std::string& errorText) {
  std::string accessToken, refreshToken, userName;
  int status = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, SECOND_TOKEN_FILE);
  const bool braskTokenRead = status == 0;
  if (status != 0) status = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, MAIN_TOKEN_FILE);
  if (status != 0) {
    LogError("You are not logged in to Vorpak V2");
    errorText = errorJson(std::to_string(status), "500",
                          "Cannot logout from Vorpak" + std::string("This is OK if you were never logged in"),
                          "You are not logged in to Vorpak ");
    return status;
  }

  // The second gateway's token just read is the one to revoke.
  const int revoked = revokeAccessTokens(braskTokenRead ? &refreshToken : nullptr);
  if (revoked != 0) return revoked;

  // Every file but the main token file first, the main token file last: the
  // user counts as logged out only once it is gone, and the command reports
  // success only then.
  std::string ignored;
  if (clearCredentials(ignored) != 0) LogError("Cannot remove credentials");
  (void)cSoftwareCatalogClient::getInstance()->deleteCatalog();
  const std::string mainName = encodedTokenName(MAIN_TOKEN_FILE);
  Utils::FolderLock lock(m_tokenDir);
  int removed = lock ? sweepTokenFolder(mainName) : STATUS_FILE_ERROR;
  if (removed == 0) {
    if (const int error = Utils::removeStateFile(m_tokenDir + mainName)) {
      LogError("Cannot remove Vorpak V2 token file. (" + std::string(std::strerror(error)) + ")");
      removed = STATUS_FILE_ERROR;
    }
  }
  if (removed != 0) {
    errorText = errorJson("1", "500",
                          std::string("Cannot remove credentials. ") + "The token files could not all be removed.",
                          "Couldn't remove every token file at " + m_tokenDir);
    return STATUS_FILE_ERROR;
  }
  return 0;
}

int cTambWebClient::refreshAccessToken(std::string& errorText) {
  std::string accessToken, refreshToken, userName;
  if (readSecondTokenFile(*this, accessToken, refreshToken, userName) != 0) return STATUS_FILE_ERROR;
  const RestClient::Response response =
      postClientForm(m_endpoints, m_endpoints.tokenUrl, "grant_type=refresh_token", "refresh_token", refreshToken);
  const std::string code = std::to_string(response.code);
  if (!isSuccess(response.code)) {
    LogError("Error refreshing oauth token. Response : " + described(response));
    errorText = errorJson("7", code, "Error response from License Server : " + code,
                          "Error response from License Server : " + code + " " + described(response));
    return STATUS_SERVER_ERROR;
  }
  if (const int status = readRefreshAnswer(*this, response, accessToken, refreshToken, errorText)) return status;
  setBearerToken(accessToken, {SLOT_ENDPOINT, SLOT_TLX});
  if (writeTokenFile(m_tokenDir, accessToken, refreshToken, userName, SECOND_TOKEN_FILE, errorText, true) != 0) {
    LogError("Couldn't write token file" + m_tokenDir + SECOND_TOKEN_FILE);
    return STATUS_FILE_ERROR;
  }
  return 0;
}

int cTambWebClient::RevokeAccessToken() {
  std::string accessToken, refreshToken, userName;
  if (readSecondTokenFile(*this, accessToken, refreshToken, userName) != 0) return STATUS_FILE_ERROR;
  const RestClient::Response response =
      postClientForm(m_endpoints, m_endpoints.revokeTokenUrl, "token_type_hint=refresh_token", "token", refreshToken);
  int status = 0;
  if (!isSuccess(response.code)) {
    LogError("Error revoking oauth token. Response : " + described(response));
    status = STATUS_SERVER_ERROR;
  }
  LogError("Pass revoking oauth token. Response : " + described(response));
  return status;
}

int cTambWebClient::logout(std::string& errorText) {
  std::string accessToken, refreshToken, userName;
  const int read = readTokenFile(m_tokenDir, accessToken, refreshToken, userName, SECOND_TOKEN_FILE);
  if (read != 0) return read;
  const int revoked = RevokeAccessToken();
  const std::string neverSaved =
      std::string("Cannot remove credentials. ") + "This is OK if credentials were " + "never saved.";
  if (revoked != 0) {
    LogError("Cannot Revoke Token perhaps you were never logged in");
    errorText = errorJson(std::to_string(revoked), "500",
                          std::string("Cannot revoke credentials. ") + "This is OK if credentials were " +
                              "never saved.",
                          "Couldn't revoke token ");
  }
  if (Utils::removeStateFile(m_tokenDir + encodedTokenName(SECOND_TOKEN_FILE)) != 0) {
    LogError("Cannot remove token file.");
    errorText = errorJson(std::to_string(revoked), "500", neverSaved,
                          "Couldn't find token at " + m_tokenDir + SECOND_TOKEN_FILE);
  }
  return clearCredentials(errorText);
}

// ---- Second gateway tokens ----------------------------------------------------

int cTambWebClient::braskLoginRequest(const std::string& userName, const std::string& password,
                                      std::string& accessToken, std::string& refreshToken, std::string& errorText) {
  Utils::holdSecret(password);
  RestClient::Connection* encoder = slot(SLOT_BRASK_OSTREL);
  RestClient::Connection spare("");
  if (encoder == nullptr) encoder = &spare;
  const std::string form =
      clientForm(*encoder, "grant_type=password", m_endpoints.braskClientId, m_endpoints.braskClientSecret) +
      "&username=" + encoder->urlEncode(userName) + "&password=" + encoder->urlEncode(password);
  const int status = doLogin(m_endpoints.braskTokenUrl, form, userName, accessToken, refreshToken, errorText, false);
  if (status == 0) {
    std::string ignored;
    setCredentials(userName, password, ignored);
    setBearerToken(accessToken, {SLOT_BRASK_OSTREL, SLOT_BRASK, SLOT_BRASK_TLX});
    if (RestClient::Connection* c = slot(SLOT_BRASK_OSTREL_NON_AWS)) c->AppendHeader("vordeluser", userName);
  }
  return status;
}

int cTambWebClient::braskLoginV2(std::string userName, std::string password, std::string& errorText) {
  std::string accessToken, refreshToken;
  int status = braskLoginRequest(userName, password, accessToken, refreshToken, errorText);
  if (status == 0)
    status = writeTokenPair(SECOND_TOKEN_FILE, SECOND_TOKEN_COPY, accessToken, refreshToken, userName, errorText);
  if (status != 0) LogInfo("Brask login Failed");
  return status;
}

int cTambWebClient::refreshBraskAccessTokenV2(std::string& errorText) {
  std::string accessToken, refreshToken, userName;
  if (readSecondTokenFile(*this, accessToken, refreshToken, userName) != 0) return STATUS_FILE_ERROR;
  LogError(std::string("Refreshing the brask access token - ") + MASK + " with brask refresh token - " + " ****");
  RestClient::Response response;
  {
    RestClient::Connection connection("");
    connection.AppendHeader("Content-Type", FORM_CONTENT_TYPE);
    applyStoredProxy(connection, true);
    sendRequest(connection, m_endpoints.braskTokenUrl + "refresh-token",
                clientForm(connection, "grant_type=refresh_token", m_endpoints.braskClientId,
                           m_endpoints.braskClientSecret) +
                    "&refresh_token=" + connection.urlEncode(refreshToken),
                nullptr, "POST", response);
  }
  if (!isSuccess(response.code)) {
    LogError("Error refreshing oauth token. Response : " + described(response));
    errorText = refusedRefreshError(*this, response);
    return STATUS_SERVER_ERROR;
  }
  if (const int status = readRefreshAnswer(*this, response, accessToken, refreshToken, errorText)) return status;
  setBearerToken(accessToken, {SLOT_BRASK_OSTREL_NON_AWS, SLOT_BRASK_OSTREL, SLOT_BRASK, SLOT_BRASK_TLX});
  LogError(std::string("After refresh, Brask Access token - ") + MASK + " Brask Refresh token - " + "****");
  if (writeTokenPair(SECOND_TOKEN_FILE, SECOND_TOKEN_COPY, accessToken, refreshToken, userName, errorText) != 0)
    return STATUS_FILE_ERROR;
  setLoggedInUser();
  return 0;
}

int cTambWebClient::revokeBraskAccessTokenV2() {
  std::string accessToken, refreshToken, userName;
  if (readSecondTokenFile(*this, accessToken, refreshToken, userName) != 0) return STATUS_FILE_ERROR;
  return revokeBraskRefreshToken(refreshToken);
}

int cTambWebClient::revokeBraskRefreshToken(const std::string& refreshToken) {
  RestClient::Response response;
  {
    RestClient::Connection connection(m_endpoints.braskRevokeTokenUrl);
    connection.AppendHeader("Content-Type", FORM_CONTENT_TYPE);
    applyStoredProxy(connection, false);
    sendRequest(connection, "",
                clientForm(connection, "token_type_hint=refresh_token", m_endpoints.braskClientId,
                           m_endpoints.braskClientSecret) +
                    "&token=" + connection.urlEncode(refreshToken),
                nullptr, "POST", response);
  }
  return judgeRevocation(*this, response);
}

int cTambWebClient::tryAuthenticationWithStandeeCreds() {
  std::string credentials, error;
  const int stored = getStandeeCredentials(credentials, error);
  if (stored != 0) {
    LogError("Authentication with Standee Credentials failed with error: " + error);
    return stored;
  }
  Json::Value value;
  if (!Json::read(credentials, value) || value.type() != Json::Type::Object) {
    // Decrypted credentials: only their length.
    LogError("Failed parsing the stored credentials (" + std::to_string(credentials.size()) + " bytes)");
    return STATUS_NOT_PARSEABLE;
  }
  std::string userName, password;
  for (const Json::Pair& member : value.getObject()) {
    if (member.value.type() != Json::Type::String) continue;
    if (member.name == "username") userName = member.value.getString();
    if (member.name == "password") password = member.value.getString();
  }
  std::string loginError;
  if (loginV2(userName, password, loginError) != 0) {
    LogError("Couldn't authorize with any account" + loginError);
    return STATUS_UNAUTHORISED;
  }
  LogInfo("Authorization successful with Standee Credentials");
  return 0;
}

}  // namespace Tamb
