// The procedure every gateway request follows: tracing identifier, request
// (directly or through the proxy list), one token renewal and retry, and the
// failure statuses with their error JSON.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>

#include "common/base64.h"
#include "common/json.h"
#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

// Every request enters through callGateway, which takes the connection of a slot, sends through
// sendRequest and turns the result into 0 or a status with error text. With a proxy list,
// tryProxies repeats the send until a transport works; without one there is a single attempt on
// the connection as configured. Response codes mix two ranges: below 100 they are libcurl results,
// from 100 up HTTP statuses. The set of unanswered servers outlives a call, so a time-out in one
// request decides whether later ones to that server are sent.
constexpr const char* HEX_DIGITS = "0123456789abcdef";
constexpr int TIMED_OUT = RestClient::TIMED_OUT_CODE;  // libcurl's time-out, also the no-progress end

// libcurl results that mean the transport did not work at all (proxy or host
// not resolved, no connection, TLS, redirects, send and receive failures).
bool isTransportFailure(int code) {
  // 28 (time-out) and 60 (certificate not verified) are left out on purpose of the walk in
  // tryProxies: they count as an outcome, so no further proxy is tried after them.
  switch (code) {
    case 5: case 6: case 7: case 8: case 9: case 35: case 47: case 55: case 56: case 58: case 97:
      return true;
    default:
      return false;
  }
}

// The empty text is refused, as is a sign: "12" passes, "-12" does not. The unsigned char matters
// because isdigit is undefined for negative values.
bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (std::isdigit(c) == 0) return false;
  return true;
}

// Empties a download file before a repeated request, so the new answer does
// not follow the refused one.
void resetDownloadFile(std::FILE* file) {
  if (file == nullptr) return;
  // Bytes still buffered would otherwise reach the file after the truncation.
  std::fflush(file);
  if (ftruncate(fileno(file), 0) != 0) {
    // Nothing more to do: the rewind below still makes the new body overwrite
    // the old one from its start.
  }
  // ftruncate leaves the file position where it was. After a refusal of 120 bytes the new body
  // would start at offset 120, behind a gap of zeros.
  std::rewind(file);
}

// A download writes the gateway's answer into its file, also a refusal: read
// back what came (at most 64 KiB) so the refusal can be judged like any
// other answer.
void takeRefusalFromFile(const GatewayCall& call, RestClient::Response& response) {
  // Codes below 100 mean no HTTP answer arrived, and a 2xx body is the download itself, which must
  // stay in the file only.
  if (call.method != "DOWNLOAD" || call.file == nullptr || response.code < 100 ||
      (response.code >= 200 && response.code <= 299))
    return;
  std::fflush(call.file);
  std::rewind(call.file);
  char buffer[65536];
  const std::size_t size = std::fread(buffer, 1, sizeof buffer, call.file);
  response.body.assign(buffer, size);
  // Puts the position back behind the data, where the download had left it.
  std::fseek(call.file, 0, SEEK_END);
}

}  // namespace

RestClient::Connection* cTambWebClient::slot(int index) const {
  return cTambWebConnection::getInstance()->getConnection(index);
}

// Draws 32 random hex digits with a dash before digits 8, 12, 16 and 20, which gives groups of
// 8-4-4-4-12 and the 36 characters reserved. No digit is fixed, so the UUID version and variant
// positions are random too.
std::string cTambWebClient::generateTracingId() {
  std::random_device device("default");
  std::mt19937 generator(device());
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += HEX_DIGITS[digit(generator)];
  }
  LogError("Tracing id : " + id);
  return id;
}

// True means that the transport worked, not that the request was granted: a 404 or 401 returns
// true and is judged later by callGateway. A method other than the four leaves response as it came
// in.
bool cTambWebClient::isApiCallSuccessful(RestClient::Connection& connection, const std::string& target,
                                         const std::string& body, std::FILE* file, const std::string& method,
                                         RestClient::Response& response) {
  if (method == "GET")
    response = connection.get(target);
  else if (method == "POST")
    response = connection.post(target, body);
  else if (method == "PUT")
    response = connection.put(target, body);
  else if (method == "DOWNLOAD")
    response = connection.download(target, file);
  if (isTransportFailure(response.code)) return false;
  return response.body.find("Could not resolve proxy") == std::string::npos;
}

// Tries the proxies in list order and stops at the first that carries the request, even to a
// refusal. The connection keeps that proxy afterwards, or none when the whole list failed. An
// empty entry stands for a direct connection. Each attempt overwrites response, so the caller sees
// the last one.
void cTambWebClient::tryProxies(const std::vector<std::string>& proxies, RestClient::Connection& connection,
                                const std::string& target, const std::string& body, std::FILE* file,
                                const std::string& method, RestClient::Response& response) {
  for (const std::string& proxy : proxies) {
    connection.SetProxy(proxy);
    if (isApiCallSuccessful(connection, target, body, file, method, response)) {
      LogError("Connected to : " + (proxy.empty() ? std::string("DIRECT") : Utils::maskUrl(proxy)));
      return;
    }
  }
  LogError("None of the proxy servers worked.");
  connection.SetProxy("");
  if (isApiCallSuccessful(connection, target, body, file, method, response))
    LogError("Connected without a proxy");
  else
    LogError("API call failed with and without a proxy");
}

// A detail from the gateway wins if it is longer than one character; otherwise the code picks the
// text. The switch runs before the ranges, so 502 gets its own text while 505 falls to the general
// 501 to 598 one. Codes without a text, such as 404, give an empty string.
std::string cTambWebClient::extractErrorMsg(int code, std::string detail) {
  if (detail.size() > 1) return detail;
  switch (code) {
    case 401: return "Invalid Credentials";
    case 403: return "Token Invalid/Expired";
    case 429: return "Too many requests from IP";
    case 500: return "Unable to Communicate with LDAP for Authentication";
    case 503:
    case 504: return "Unable to Communicate with Vorpak";
    case 502: return "Request got terminated due to an unexpected error";
    case 60: return "Unable to validate the certificate chain. Please retry after checking the server's certificate.";
    case 56: return "Unable to connect to Tarvelin servers. Please check your firewall settings.";
    case 5: return "Unable to connect to Tarvelin servers. Please check your proxy settings.";
    case 28: return "Request timed out while connecting to Tarvelin servers. Please check your network settings.";
    default: break;
  }
  if (code >= 501 && code <= 598) return "Internal Server Error. Please try again later.";
  if (code <= 99)
    return "An unexpected error occurred connecting to Tarvelin servers. Please check your internet connection.";
  return "";
}

void cTambWebClient::sendRequest(RestClient::Connection& connection, const std::string& target,
                                 const std::string& body, std::FILE* file, const std::string& method,
                                 RestClient::Response& response) {
  if (!proxyserverList.empty())
    tryProxies(proxyserverList, connection, target, body, file, method, response);
  else
    (void)isApiCallSuccessful(connection, target, body, file, method, response);
}

// Returns the 8 it reports, so a caller can return the call itself. The HTTP code in the JSON is a
// fixed "500", whatever the answer's status was.
int cTambWebClient::answerNotParsed(const std::string& what, const std::string& body, std::string& errorText) {
  const std::string message = "Error parsing " + what + " response from server";
  Utils::ErrorMessage::generateErrorJson("8", "500", message, message + " : " + Utils::maskedExcerpt(body), errorText);
  return 8;
}

// True says only that the body is a JSON object; detail stays untouched when neither member is
// there as a string. If several match, the last one wins.
bool cTambWebClient::readErrorDetail(const std::string& body, std::string& detail) {
  Json::Value answer;
  if (!Json::read(body, answer) || answer.type() != Json::Type::Object) {
    LogError("Failed parsing : " + Utils::maskedExcerpt(body));
    return false;
  }
  for (const Json::Pair& member : answer.getObject()) {
    if ((member.name == "errorDetails" || member.name == "errorDescription") &&
        member.value.type() == Json::Type::String)
      detail = member.value.getString();
  }
  return true;
}

// HTTP Basic splits at the first colon, so the client id must not contain one.
std::string cTambWebClient::basicClientAuthorization() const {
  return "Basic " + macaron::Base64::Encode(m_endpoints.clientId + ":" + m_endpoints.clientSecret);
}

void cTambWebClient::setClientHeaders(RestClient::Connection& connection) {
  connection.AppendHeader("X-TARV-ClientId", m_endpoints.clientId);
  connection.AppendHeader("X-TARV-TokenType", "OAuth");
  connection.AppendHeader("X-TARV-AppName", getAppName());
  connection.AppendHeader("X-TARV-ClientType", m_clientType);
}

// An empty stored proxy is applied too, replacing the one the connection has, unless
// onlyWhenNotEmpty asks to keep it. Nothing changes when the settings cannot be read.
void cTambWebClient::applyStoredProxy(RestClient::Connection& connection, bool onlyWhenNotEmpty) {
  std::string proxy;
  if (!getProxySettings(proxy)) return;
  if (onlyWhenNotEmpty && proxy.empty()) return;
  connection.SetProxy(proxy);
}

void cTambWebClient::setBearerToken(const std::string& accessToken, std::initializer_list<int> slots) {
  // Slots without a connection are skipped.
  for (int index : slots)
    if (RestClient::Connection* connection = slot(index)) connection->AppendHeader("Authorization", "Bearer " + accessToken);
}

// Returns 0 for a 2xx answer, 11 for a missing user or failed sign-in, 12 for a 503, 99 without a
// connection and 7 for other failures, time-outs included. The 99 leaves errorText as it was.
int cTambWebClient::callGateway(const GatewayCall& call, RestClient::Response& response, std::string& errorText) {
  RestClient::Connection* connection = slot(call.slot);
  if (connection == nullptr) {
    LogError("Rest Connection is NULL");
    return 99;
  }
  if (call.needsUser && m_loggedInUser.empty()) {
    const std::string message = "Cannot Fetch User Name . Are you logged in";
    LogError(message);
    Utils::ErrorMessage::generateErrorJson("11", "500", message,
                                           message + "? Please login using command: vorpak-cli --login", errorText);
    return 11;
  }

  // The server the request goes to: a download's own host (named by a signed
  // URL, not the gateway's), else the slot's gateway.
  const std::string target =
      RestClient::serverOf(call.method == "DOWNLOAD" ? call.target : connection->GetInfo().baseUrl + call.target);
  const auto send = [&](bool tracing) {
    if (!target.empty() && m_unansweredServers.count(target) != 0) {
      // One wait for a silent server per run: a command that asks it many
      // things still ends in time.
      response = RestClient::Response();
      // Looks like a real time-out to the code below, so the call ends with status 7 and, with
      // detailedError, the time-out text of extractErrorMsg.
      response.code = TIMED_OUT;
      response.body = "Not sent: " + target + " did not answer an earlier request in time";
      return;
    }
    if (tracing) connection->AppendHeader("X-TARV-TracingID", generateTracingId());
    sendRequest(*connection, call.target, call.body, call.file, call.method, response);
    // Must come before the token check below, which searches response.body: a download's refusal
    // is in its file until then.
    takeRefusalFromFile(call, response);
    // The server that went silent is given up, not the one that sent this
    // request there with a redirect.
    if (response.code == TIMED_OUT) {
      const std::string silent = response.silentServer.empty() ? target : response.silentServer;
      if (!silent.empty()) m_unansweredServers.insert(silent);
    }
  };
  send(call.freshTracingId);

  // A 401 or 403 may also mean missing rights, which a new token would not cure. So the body must
  // name the token, in one of these two spellings, unless the call renews on any refusal.
  if ((response.code == 401 || response.code == 403) &&
      (call.anyRefusalRenews || response.body.find("invalid token") != std::string::npos ||
       response.body.find("Invalid Token") != std::string::npos)) {
    LogError("Unauthorized Access error Refreshing token");
    bool renewed = refreshAccessTokenV2(errorText) == 0;
    // Telemetry calls skip the second sign-in: they keep the first refusal and end with 11 below.
    if (!renewed && !call.telemetry) {
      if (tryAuthenticationWithStandeeCreds() != 0) {
        LogError(errorText);
        return 11;
      }
      renewed = true;
    }
    if (renewed) {
      if (call.method == "DOWNLOAD") resetDownloadFile(call.file);
      // The only repeat: a second 401 or 403 is reported as a failure, so there is no loop. It
      // gets a new tracing identifier even when the call did not ask for one.
      send(true);
    }
  }

  if (response.code >= 200 && response.code <= 299) return 0;
  // A refusal is logged and reported, never used: a masked excerpt is
  // enough, and it may quote what the request carried.
  response.body = Utils::maskedExcerpt(response.body);

  const std::string code = std::to_string(response.code);
  int status = response.code == 503 ? 12 : 7;
  // A 403 thus gives 11 for telemetry and 7 for other calls.
  if (call.telemetry && (response.code == 401 || response.code == 403)) status = 11;
  LogError(call.errorPrefix + "Response : " + code + " " + response.body);

  const std::string server = call.telemetry ? "Telematics" : "License";
  const std::string details = "Error response from " + server + " Server : " + code + " " + response.body;
  if (!call.detailedError) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(status), code,
                                           "Error response from License Server : " + code, details, errorText);
    return status;
  }
  std::string detail;
  if (readErrorDetail(response.body, detail)) {
    Json::Value answer;
    (void)Json::read(response.body, answer);
    for (const Json::Pair& member : answer.getObject()) {
      if (member.name != "errorCode") continue;
      // An unusable errorCode is only logged; neither the status nor the error JSON depends on it.
      const bool usable = member.value.type() == Json::Type::Int ||
                          (member.value.type() == Json::Type::String && isDigits(member.value.getString()));
      if (!usable) LogError("Could not get the type of error code");
    }
  }
  // With the detail "Locked" a 401 gives the message "Locked : 401"; without a detail it gives
  // "Invalid Credentials : 401".
  Utils::ErrorMessage::generateErrorJson(std::to_string(status), code,
                                         extractErrorMsg(response.code, detail) + " : " + code, details, errorText);
  return status;
}

}  // namespace Tamb
