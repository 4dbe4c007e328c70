#include "web/catalog_request.h"

#include <exception>

#include "common/json.h"
#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace Tamb::CatalogRequests {

namespace {

constexpr const char* LICENSE_SERVER = "Error response from License Server : ";

// The gateway's own detail of a refusal: the last string "errorDetails" or
// "errorDescription". False when the body is no JSON object.
bool serverDetail(const std::string& body, std::string& detail) {
  Json::Value answer;
  if (!Json::read(body, answer) || answer.type() != Json::Type::Object) return false;
  for (const Json::Pair& member : answer.getObject()) {
    if ((member.name == "errorDetails" || member.name == "errorDescription") &&
        member.value.type() == Json::Type::String)
      detail = member.value.getString();
  }
  return true;
}

}  // namespace

int fetch(cTambWebClient& client, const Request& request, std::string& body, std::string& errorText) {
  GatewayCall call;
  call.slot = SLOT_ENDPOINT;
  call.method = "GET";
  call.target = request.target;
  call.errorPrefix = request.logText;
  call.needsUser = request.needsUser;
  // The detailed form logs what the gateway's error answer holds; the error
  // JSON itself is made below in this request's form.
  call.detailedError = request.report == Report::ServerDetail;

  RestClient::Response response;
  const int status = client.callGateway(call, response, errorText);
  if (status == 0) {
    body = std::move(response.body);
    return 0;
  }
  if (status != 7 && status != 12) return status;  // 11 and 99 keep their own error text

  const std::string code = std::to_string(response.code);
  switch (request.report) {
    case Report::Prefixed:
      Utils::ErrorMessage::generateErrorJson("0", code, LICENSE_SERVER + code,
                                             LICENSE_SERVER + code + " " + response.body, errorText);
      break;
    case Report::Worded:
      Utils::ErrorMessage::generateErrorJson("0", code, request.wording + code, response.body, errorText);
      break;
    case Report::ServerDetail: {
      std::string detail;
      const bool parsed = serverDetail(response.body, detail);
      Utils::ErrorMessage::generateErrorJson(parsed ? "0" : "8", code,
                                             client.extractErrorMsg(response.code, detail) + " : " + code,
                                             LICENSE_SERVER + code + " " + response.body, errorText);
      break;
    }
  }
  return status;
}

int storeAnswer(cTambWebClient& client, const std::function<int()>& step, std::string& errorText) {
  try {
    return step();
  } catch (const std::exception& e) {
    client.LogError(std::string("Unable to store the answer from server: ") + e.what());
    const std::string message = "Unable to parse response from server";
    Utils::ErrorMessage::generateErrorJson("8", "500", message, message, errorText);
    return 8;
  }
}

std::string encode(const std::string& value) {
  static const char* const HEX = "0123456789ABCDEF";
  // A value of dots alone would be a "." or ".." step of the path, which the
  // transfer library resolves: its dots are encoded too.
  const bool onlyDots = value.find_first_not_of('.') == std::string::npos;
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       (c == '.' && !onlyDots) || c == '_' || c == '~' || c == '@';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

}  // namespace Tamb::CatalogRequests
