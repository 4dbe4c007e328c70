/*
 * Turns a catalog request into a gateway GET and passes the body of a good answer to the caller's
 * store step. A failed call returns its own status before the step runs, while an exception from
 * the step becomes status 8. Targets are passed on as given, so callers encode the variable parts
 * first.
 */
#include "web/catalog_request.h"

#include <exception>

#include "common/utils.h"
#include "web/tamb_web_client.h"

namespace Tamb::CatalogRequests {

int fetch(cTambWebClient& client, const Request& request, std::string& body, std::string& errorText) {
  GatewayCall call;
  call.slot = SLOT_ENDPOINT;
  call.method = "GET";
  call.target = request.target;
  call.errorPrefix = request.logText;
  call.needsUser = request.needsUser;
  WebClientPrivate::FailureReport report;
  report.form = request.report;
  // For the other report forms the request's wording has no effect.
  if (request.report == Report::Worded) report.text = request.wording;

  RestClient::Response response;
  const int status = WebClientPrivate::callWithReport(client, call, report, response, errorText);
  // After a failure body keeps what the caller had in it.
  if (status == 0) body = std::move(response.body);
  return status;
}

int storeAnswer(cTambWebClient& client, const std::function<int()>& step, std::string& errorText) {
  try {
    // A status the step returns passes through unchanged, with errorText left to the step.
    return step();
  } catch (const std::exception& e) {
    client.LogError(std::string("Unable to store the answer from server: ") + e.what());
    unusableAnswer(errorText);
    return 8;
  }
}

int fetchAndStore(cTambWebClient& client, const Request& request, std::string& errorText,
                  const std::function<int(std::string body)>& onAnswer) {
  std::string body;
  if (const int status = fetch(client, request, body, errorText); status != 0) return status;
  return storeAnswer(client, [&] { return onAnswer(std::move(body)); }, errorText);
}

void unusableAnswer(std::string& errorText) {
  const std::string message = "Unable to parse response from server";
  Utils::ErrorMessage::generateErrorJson("8", "500", message, message, errorText);
}

std::string encode(const std::string& value) {
  static const char* const HEX = "0123456789ABCDEF";
  // A value of dots alone would be a "." or ".." step of the path, which the
  // transfer library resolves: its dots are encoded too.
  const bool onlyDots = value.find_first_not_of('.') == std::string::npos;
  // An empty value also counts as dots alone, but the loop then has nothing to encode.
  std::string out;
  out.reserve(value.size());
  // Unsigned, because a negative char would make c >> 4 index before the start of HEX.
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       (c == '.' && !onlyDots) || c == '_' || c == '~' || c == '@';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // High half first: '/' is 0x2F, so HEX[2] and HEX[15] give "%2F".
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

}  // namespace Tamb::CatalogRequests
