// The software-image service: three requests whose answers are handed to
// the caller unread.
#include <string>

#include "web/download_support.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

// One request; every 401/403 renews the token once. 0, 7 or 11; the answer
// is copied out unless the token could not be renewed.
int callImageService(cTambWebClient& client, int slot, const std::string& method, const std::string& path,
                     const std::string& body, std::string& answer, std::string& errorText) {
  GatewayCall call;
  call.slot = slot;
  call.method = method;
  call.target = path;
  call.body = body;
  call.errorPrefix = "Error requesting oauth token. ";
  call.anyRefusalRenews = true;
  WebClientPrivate::FailureReport report;
  report.form = WebClientPrivate::ReportForm::Worded;
  report.statusBy503 = false;
  RestClient::Response response;
  const int status = WebClientPrivate::callWithReport(client, call, report, response, errorText);
  if (status == 11 || status == 99) return status;
  if (status != 0) client.LogError(errorText);
  answer = response.body;
  return status;
}

}  // namespace

int cTambWebClient::shipSoftwareProduct(std::string body, std::string& answer, std::string& errorText) {
  LogInfo("ShipSoftware Software invoke : " + body);
  return callImageService(*this, SLOT_OSTREL_NON_AWS, "POST", "/ship/softwareProduct/", body, answer, errorText);
}

int cTambWebClient::getAwsTempCredentials(std::string& answer, std::string& errorText) {
  LogInfo("getAwsTempCredentials invoke :");
  return callImageService(*this, SLOT_OSTREL, "GET", "/fetch/cred", "", answer, errorText);
}

int cTambWebClient::requestDownloadSoftwareImage(std::string body, std::string& answer, std::string& errorText) {
  LogInfo("Downloading Software invoke : " + body);
  return callImageService(*this, SLOT_OSTREL, "POST", "/download/softwareProduct/", body, answer, errorText);
}

}  // namespace Tamb
