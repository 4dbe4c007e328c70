// Release notes: the gateway lists the files of one release (component,
// version, target operating system); each is fetched into the release's own
// folder under the temporary directory.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_client.h"
#include "common/atomic_file.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "common/version.h"
#include "web/download_support.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace WebClientPrivate {

int readNotesList(cTambWebClient& client, const std::string& body, const std::string& releaseId,
                  std::vector<NoteEntry>& entries, std::string& errorText) {
  Json::Value answer;
  if (!Json::read(body, answer) || answer.type() != Json::Type::Object) {
    client.LogError("Failed parsing JSON: " + Utils::excerpt(body));
    const std::string message = "Unable to find release notes for package id:" + releaseId;
    Utils::ErrorMessage::generateErrorJson("8", "500", message, message, errorText);
    return 8;
  }
  bool success = false;
  std::string statusText;
  const Json::Array* listed = nullptr;
  for (const Json::Pair& member : answer.getObject()) {
    if (member.name == "success") {
      success = member.value.type() == Json::Type::Bool && member.value.getBool();
    } else if (member.name == "status" && member.value.type() == Json::Type::String) {
      statusText = member.value.getString();
    } else if (member.name == "fileUrlMap" && member.value.type() == Json::Type::Object) {
      for (const Json::Pair& map : member.value.getObject()) {
        if (map.name != "entry") continue;
        if (map.value.type() != Json::Type::Array) return 8;
        listed = &map.value.getArray();
      }
    }
  }
  if (!success) {
    const int status = statusText == "No files found for given component, version, targetos details" ? 14 : 99;
    const std::string message = "Error fetching release notes info : " + statusText;
    Utils::ErrorMessage::generateErrorJson(std::to_string(status), "0", message, message, errorText);
    return status;
  }
  entries.clear();
  if (listed == nullptr) return 0;
  for (const Json::Value& entry : *listed) {
    NoteEntry note;
    note.isObject = entry.type() == Json::Type::Object;
    if (note.isObject) {
      note.key = memberText(entry.getObject(), "key");
      note.url = memberText(entry.getObject(), "value");
    } else {
      note.text = Json::write(entry);
    }
    entries.push_back(std::move(note));
  }
  return 0;
}

}  // namespace WebClientPrivate

namespace {

using namespace WebClientPrivate;

// The release whose notes are fetched.
struct Release {
  std::string componentId;
  std::string version;
  std::string targetOS;
  std::string id;  // named in the error JSON of an unreadable list
};

// Fetches one listed file into folder + key: 0, or the failure's status.
int fetchNote(cTambWebClient& client, const std::string& folder, const std::string& key, const std::string& url,
              std::string& errorText) {
  const std::string path = folder + key;
  PartFile part;
  if (usableFileName(key) != key || part.create(path, timeStamp()) != 0) {
    client.LogError("Unable to open : " + path);
    return 1;
  }
  GatewayCall call;
  call.method = "DOWNLOAD";
  call.target = url;
  call.file = part.file();
  call.errorPrefix = "Error getting release notes : ";
  FailureReport report;
  report.text = "Error getting release notes : ";
  report.errorCode = "500";
  RestClient::Response response;
  const int status = callWithReport(client, call, report, response, errorText);
  if (status != 0) return status;  // nothing of a refused file is kept
  if (const int error = part.commit(path)) {
    client.LogError("Unable to write : " + path + " " + std::strerror(error));
    return 1;
  }
  return 0;
}

// Asks the gateway for the release's notes and stores them.
int fetchReleaseNotes(cTambWebClient& client, const Release& release, std::string& folderOut, std::string& errorText) {
  // The three values name a folder and a request path.
  if (!cCatalogClient::isIdentifier(release.componentId))
    return unusableName("component id", release.componentId, errorText);
  if (!isSafeNamePart(release.version)) return unusableName("version", release.version, errorText);
  if (!isSafeNamePart(release.targetOS)) return unusableName("target operating system", release.targetOS, errorText);

  GatewayCall call;
  call.target = "download/releasenotes/direct/" + release.componentId + "/" + release.version + "/" + release.targetOS;
  call.errorPrefix = "Error getting Release Notes : ";
  RestClient::Response response;
  int status = callWithReport(client, call, FailureReport(), response, errorText);
  if (status != 0) return status;

  std::vector<NoteEntry> entries;
  status = readNotesList(client, response.body, release.id, entries, errorText);
  if (status != 0) return status;

  const std::string folder = Utils::tempRoot() + "/" + release.componentId + "_" + release.version + "_" +
                             release.targetOS + "/";
  folderOut = folder;
  std::string why;
  if (const int error = Utils::ensureOwnFolder(folder, 0755, why)) {
    client.LogError("Unable to create : " + folder + " " + std::strerror(error));
    // The reason (a name another user took first, a link in its place)
    // reaches the terminal, not only the log.
    LogHelper::sayError("Cannot use the release notes folder " + folder + ": " +
                        (why.empty() ? std::string(std::strerror(error)) : why));
    Utils::ErrorMessage::generateErrorJson("1", "500", "Unable to create release notes folder",
                                           "Unable to create release notes folder : " + folder + ": " + why,
                                           errorText);
    return 1;
  }
  int failures = 0;
  status = 0;
  for (const NoteEntry& entry : entries) {
    if (!entry.isObject) {
      client.LogError("Failed parsing : " + entry.text);
      Utils::ErrorMessage::generateErrorJson("8", "500", "Failed parsing release notes list  ",
                                             "Failed parsing : " + entry.text, errorText);
      return 8;
    }
    const int fileStatus = fetchNote(client, folder, entry.key, entry.url, errorText);
    if (fileStatus != 0) {
      status = fileStatus;
      ++failures;
    }
  }
  if (failures > 0) {
    client.LogError("Error downloading " + std::to_string(failures) + " files");
    return 7;
  }
  return status;
}

}  // namespace

int cTambWebClient::downloadReleaseNotes(std::string productId, std::string& folder, std::string& errorText,
                                         std::string version, std::string branch) {
  LogInfo("Downloading Release Noted for product: " + productId);
  std::string text;
  if (const int status = cCatalogClient::getInstance()->getProductDetailsV3(productId, text)) {
    LogError("Unable to get product details, rc=" + std::to_string(status));
    return status;
  }
  Json::Value product;
  if (!Json::read(text, product) || product.type() != Json::Type::Object) {
    LogError("Failed parsing : " + text);
    return 8;
  }

  Release chosen;
  bool found = false;
  Utils::Version best("0.0.0.0");
  for (const Json::Pair& member : product.getObject()) {
    if (member.name == "componentID" && member.value.type() == Json::Type::String) {
      chosen.componentId = member.value.getString();
      continue;
    }
    if (member.name != "releases" || member.value.type() != Json::Type::Array) continue;
    for (const Json::Value& release : member.value.getArray()) {
      if (release.type() != Json::Type::Object) {
        LogError("Failed parsing : " + Json::write(release));
        return 8;
      }
      const Json::Object& fields = release.getObject();
      const std::string releaseVersion = memberText(fields, "version");
      const std::string releaseBranch = memberText(fields, "releaseBranch");
      bool take = false;
      if (!version.empty()) {
        take = releaseVersion == version && (branch.empty() || releaseBranch == branch);
      } else if (releaseBranch == branch || branch.empty()) {
        const Utils::Version current(releaseVersion);
        take = best < current;
        if (take) best = current;
      }
      if (!take) continue;
      found = true;
      chosen.version = releaseVersion;
      chosen.targetOS = memberText(fields, "targetOS");
      chosen.id = memberText(fields, "releaseID");
      if (!version.empty()) {
        LogInfo("Found the Package : " + releaseVersion + "[" + releaseBranch + "]");
        break;
      }
    }
  }
  if (chosen.componentId.empty()) {
    LogError("Unable to get Core component details");
    return 99;
  }
  if (!found) {
    LogError("Unable to find version " + version + " for the given product " + productId);
    return 13;
  }
  return fetchReleaseNotes(*this, chosen, folder, errorText);
}

int cTambWebClient::downloadReleaseNotes(std::string packageId, std::string& folder, std::string& errorText) {
  LogInfo("Downloading Release Noted for package: " + packageId);
  Json::Value package;
  if (const int status = readPackageFile(*this, packageId, package, errorText)) return status;
  const Json::Object& fields = package.getObject();
  const Release release{memberText(fields, "componentId"), memberText(fields, "version"),
                        memberText(fields, "targetOS"), packageId};
  return fetchReleaseNotes(*this, release, folder, errorText);
}

}  // namespace Tamb
