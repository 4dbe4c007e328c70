// A component's package list narrowed to the host: by processor
// architecture ("targetArch"), then by operating-system family
// ("osDistType"); releases at version "0.0.0.0" are never kept.
#include <string>

#include "catalog/catalog_client.h"
#include "common/json.h"
#include "common/tamb_client.h"
#include "common/utils.h"
#include "web/download_support.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

constexpr const char* NEVER_OFFERED = "0.0.0.0";

struct Filter {
  const char* member;  // "targetArch" or "osDistType"
  std::string kept;  // the value that keeps an element
  bool lowerCased;  // the element's value is lower-cased before the comparison
  bool counting;  // no element kept: the output stays as it came
  bool keepsNothing = false;  // a family the filter does not know
};

// Appends every kept element of packages (compact, whole) to output and
// wraps the output in brackets. 0, or 8 when packages is no array of
// objects (output then as far as it got, unwrapped).
int runFilter(cTambWebClient& client, const std::string& packages, const Filter& filter, std::string& output,
              int& count) {
  Json::Value list;
  if (!Json::read(packages, list) || list.type() != Json::Type::Array) {
    client.LogError("Failed parsing JSON: " + packages);
    return 8;
  }
  for (const Json::Value& element : list.getArray()) {
    if (element.type() != Json::Type::Object) {
      client.LogError("Failed parsing : " + Json::write(element));
      return 8;
    }
    bool matched = false;
    std::string version;
    for (const Json::Pair& member : element.getObject()) {
      if (member.value.type() != Json::Type::String) continue;
      if (member.name == filter.member) {
        const std::string& value = member.value.getString();
        matched = (filter.lowerCased ? Utils::toLower(value) : value) == filter.kept;
      } else if (member.name == "version") {
        version = member.value.getString();
      }
    }
    if (matched && !filter.keepsNothing && version != NEVER_OFFERED) {
      output += Json::write(element) + ",";
      ++count;
    }
  }
  if (filter.counting && count < 1) return 0;
  if (!output.empty() && output.back() == ',') output.pop_back();
  output = "[" + output + "]";
  return 0;
}

}  // namespace

int cTambWebClient::FilterComponentV2Arm64Packages(std::string packages, std::string& output, int& count) {
  return runFilter(*this, packages, {"targetArch", "arm64", true, true}, output, count);
}

int cTambWebClient::FilterComponentV2AnyPackages(std::string packages, std::string& output) {
  int count = 0;
  return runFilter(*this, packages, {"targetArch", "any", true, false}, output, count);
}

int cTambWebClient::FilterComponentV2FedoraPackages(std::string packages, std::string& output, int& count) {
  return runFilter(*this, packages, {"osDistType", "Fedora", false, true}, output, count);
}

int cTambWebClient::FilterComponentV2DebianPackages(std::string packages, std::string& output) {
  int count = 0;
  return runFilter(*this, packages, {"osDistType", "Debian", false, false}, output, count);
}

void cTambWebClient::FilterPackagesByOSDistType(std::string& packages) {
  const int type = WebClientPrivate::osDistType();
  // Another family keeps nothing.
  const Filter filter{"osDistType", type == 1 ? "debian" : "fedora", true, false, type != 1 && type != 2};
  std::string output;
  int count = 0;
  if (runFilter(*this, packages, filter, output, count) == 0) packages = output;
}

namespace WebClientPrivate {

void narrowToArchitecture(cTambWebClient& client, bool arm64, const std::string& componentId, std::string& text) {
  std::string output;
  if (arm64) {
    int count = 0;
    if (client.FilterComponentV2Arm64Packages(text, output, count) != 0) return;
    if (count < 1) {
      text.clear();
      return;
    }
    client.LogInfo("ComponentId: " + componentId + " contains " + std::to_string(count) + " arm64 packages.");
    text = output;
  } else if (client.FilterComponentV2AnyPackages(text, output) == 0) {
    text = output;
  }
}

}  // namespace WebClientPrivate

int cTambWebClient::refreshComponentV2(std::string componentId, std::string& errorText) {
  LogInfo("Refresh Component, Id: " + componentId);
  if (!cCatalogClient::isIdentifier(componentId)) return WebClientPrivate::unusableName("component id", componentId, errorText);

  GatewayCall call;
  call.target = "/catalog/v3/components/" + componentId + "/packages" + OS_ATTRIBUTE;
  call.errorPrefix = "Error getting package : ";
  WebClientPrivate::FailureReport report;
  report.form = WebClientPrivate::ReportForm::ServerDetail;
  report.unreadableEndsWith8 = true;
  RestClient::Response response;
  const int status = WebClientPrivate::callWithReport(*this, call, report, response, errorText);
  if (status != 0) return status;

  std::string packages = response.body;
  WebClientPrivate::narrowToArchitecture(*this, cTambClient::IsProcessorARM64(), componentId, packages);
  FilterPackagesByOSDistType(packages);
  return cCatalogClient::getInstance()->componentResponse(componentId, packages, errorText);
}

}  // namespace Tamb
