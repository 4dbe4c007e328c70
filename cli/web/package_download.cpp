// Package downloads: a component's package list from the gateway, narrowed
// to a platform, one release chosen by version and branch, a signed download
// URL for its file (a direct URL when the signed download fails), and the
// file streamed to disk.
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include "catalog/catalog_client.h"
#include "common/atomic_file.h"
#include "common/json.h"
#include "common/tamb_client.h"
#include "common/utils.h"
#include "common/version.h"
#include "web/catalog_request.h"
#include "web/download_support.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

using namespace WebClientPrivate;

constexpr const char* PACKAGE_LIST_LOG = "Error fetching package from server Cannot get package details : ";
constexpr const char* PACKAGE_LIST_WORDING = "Error fetching package from server Cannot get package details: ";
constexpr const char* FALLBACK_NOTICE = "Failed Downloading Package from cloudfront URL, Try vordel URL ";

// The texts and the version test of one member's release walk.
struct WalkStyle {
  const char* notArray;  // logged before a text that is no JSON array
  const char* entryNotObject;  // before a release entry that is no object
  const char* fileNotObject;  // before a file entry that is no object
  bool tokenErrorLogsJson;  // a file without token or name logs the error JSON and the entry
  bool versionByValue;  // Utils::Version equality; otherwise the exact text
};

const WalkStyle PACKAGE_WALK{"Cannot read filtered component details : ", "Failed reading component field data : ",
                             "Failed reading package component files : ", false, true};
const WalkStyle TARGET_ARCH_WALK{"Cannot read filtered component details : ", "Failed parsing : ",
                                 "Failed reading package component files : ", false, false};
const WalkStyle DIST_TYPE_WALK{"Failed parsing JSON: ", "Failed reading component field data : ",
                               "Failed reading package component files : ", false, false};
const WalkStyle OS_WALK{"Failed parsing JSON: ", "Failed parsing : ", "Failed parsing : ", true, false};
// The file list of a stored package (package/<id>.json): only the file
// fields count.
const WalkStyle STORED_PACKAGE_FILES{"", "", "Failed parsing : ", true, false};

enum class Fallback {
  Standard,  // component downloads
  Quiet,  // downloadPackageByOS: the outcome of the fallback is not logged
  ByPackage,  // download by package identifier
};

// Where a chosen file goes and what is logged on the way.
struct DownloadStyle {
  bool cacheFolders;  // ZELCache/<component id>/<token>/ below the temporary directory
  const char* noSignedUrlLog;  // before the error text when no signed URL came; nullptr: nothing
  bool urlLoggedAsError;  // "Downloading Package from: " as an error rather than information
  Fallback fallback;
};

// The identifier of a component given by identifier or by name; a name the
// component list does not hold gives 0 and an empty identifier.
int resolveComponent(cTambWebClient& client, const std::string& component, std::string& componentId,
                     std::string& errorText) {
  if (cCatalogClient::isIdentifier(component)) {
    client.LogInfo("User passed Component Id");
    componentId = component;
    return 0;
  }
  int status = 8;
  try {
    status = cCatalogClient::getInstance()->getComponentIdByName(component, componentId);
  } catch (const std::exception& e) {  // a member of an unexpected type in the stored list
    client.LogError(std::string("Failed parsing : ") + e.what());
  }
  if (status != 0) {
    client.LogError("Cannot Get component Id for component " + component);
    return status;
  }
  // The identifier goes into request paths.
  if (!componentId.empty() && !cCatalogClient::isIdentifier(componentId))
    return unusableName("component id", componentId, errorText);
  return 0;
}

// The component's package list (the query part included in query).
int fetchPackageList(cTambWebClient& client, const std::string& componentId, const std::string& query,
                     bool packageDetailReport, std::string& body, std::string& errorText) {
  GatewayCall call;
  call.target = "/catalog/v3/components/" + componentId + "/packages" + query;
  call.errorPrefix = PACKAGE_LIST_LOG;
  FailureReport report;
  report.form = packageDetailReport ? ReportForm::PackageDetail : ReportForm::Worded;
  report.text = PACKAGE_LIST_WORDING;
  RestClient::Response response;
  const int status = callWithReport(client, call, report, response, errorText);
  if (status == 0) body = response.body;
  return status;
}

// The members of a file entry that it carries overwrite those of file.
// Sizes are 64-bit: packages of 2 GiB and more keep their true size.
void applyFileEntry(const Json::Object& entry, cPackageFile& file) {
  for (const Json::Pair& member : entry) {
    if (member.name == "tokenId" && member.value.type() == Json::Type::String)
      file.tokenId = member.value.getString();
    else if (member.name == "filename" && member.value.type() == Json::Type::String)
      file.fileName = member.value.getString();
    else if (member.name == "filesize" && member.value.type() == Json::Type::Int)
      file.size = member.value.getInt64();
  }
}

// The file entries of a release or of a stored package; the last one is its
// file. notParsed + id is the error message of a list or entry that cannot be
// read; with freshPerEntry each entry starts from an empty file, otherwise the
// entries' members build on one another and on what file held. 0 or 8.
int readFiles(cTambWebClient& client, const Json::Value& files, const char* notParsed, const std::string& id,
              const WalkStyle& style, bool freshPerEntry, cPackageFile& file, std::string& errorText) {
  if (files.type() != Json::Type::Array) {
    const std::string text = Json::write(files);
    Utils::ErrorMessage::generateErrorJson("8", "500", notParsed + id, "Failed parsing : " + text, errorText);
    client.LogError("Failed parsing : " + text);
    return 8;
  }
  for (const Json::Value& entry : files.getArray()) {
    if (entry.type() != Json::Type::Object) {
      const std::string text = Json::write(entry);
      client.LogError(style.fileNotObject + text);
      Utils::ErrorMessage::generateErrorJson("8", "500", notParsed + id, "Failed parsing : " + text, errorText);
      return 8;
    }
    if (freshPerEntry) file = cPackageFile();
    applyFileEntry(entry.getObject(), file);
    if (file.tokenId.empty() || file.fileName.empty()) {
      const std::string text = Json::write(entry);
      Utils::ErrorMessage::generateErrorJson("8", "500", "Error getting download token from Server",
                                             "Download token error : " + text, errorText);
      client.LogError(style.tokenErrorLogsJson ? errorText + text : std::string("Received empty file token id"));
      return 8;
    }
  }
  return 0;
}

// Chooses the release of the filtered package list: the first one of the
// wanted version (and branch, when given), or, without a version, the
// highest version (of the branch, when given). 0 with the chosen file; 17
// for an empty text; 8 otherwise.
int chooseRelease(cTambWebClient& client, const std::string& text, const std::string& componentId,
                  const WalkStyle& style, const std::string& version, const std::string& branch,
                  cPackageFile& chosen, std::string& errorText) {
  Json::Value list;
  if (!Json::read(text, list) || list.type() != Json::Type::Array) {
    if (text.empty()) {
      errorText = "No releases are available for the component: " + componentId;
      client.LogError(errorText);
      return 17;
    }
    client.LogError(style.notArray + text);
    const std::string message = "Unable to find package for component : " + componentId;
    Utils::ErrorMessage::generateErrorJson("8", "500", message, message, errorText);
    return 8;
  }

  const std::string wantedBranch = Utils::toLower(branch);
  const Utils::Version wanted(version);
  Utils::Version best("0.0.0.0");
  bool taken = false;
  for (const Json::Value& release : list.getArray()) {
    if (release.type() != Json::Type::Object) {
      client.LogError(style.entryNotObject + Json::write(release));
      return 8;
    }
    // Each release stands alone: nothing of the one before carries over.
    std::string current;
    std::string currentBranch;
    cPackageFile file;
    for (const Json::Pair& member : release.getObject()) {
      if (member.name == "version" && member.value.type() == Json::Type::String) {
        current = member.value.getString();
      } else if (member.name == "releaseBranch" && member.value.type() == Json::Type::String) {
        currentBranch = Utils::toLower(member.value.getString());
      } else if (member.name == "files") {
        if (const int status = readFiles(client, member.value, "Failed parsing component id : ", componentId, style,
                                         true, file, errorText))
          return status;
      }
    }
    if (file.tokenId.empty()) continue;  // a release without a file offers nothing

    const bool sameVersion = style.versionByValue ? wanted == Utils::Version(current) : version == current;
    if (!version.empty() && !branch.empty()) {
      if (sameVersion && wantedBranch == currentBranch) {
        client.LogInfo("Got the Package");
        chosen = file;
        taken = true;
        break;
      }
    } else if (version.empty()) {
      const Utils::Version currentVersion(current);
      if ((wantedBranch.empty() || wantedBranch == currentBranch) && best < currentVersion) {
        chosen = file;
        best = currentVersion;
        taken = true;
      }
    } else if (sameVersion) {
      chosen = file;
      taken = true;
      break;
    }
  }
  if (!taken) {
    client.LogError("Received empty file token id for version - " + version);
    return 8;
  }
  return 0;
}

// Downloads the chosen file: signed URL, then the direct URL when the signed
// download fails. path is set once the target is known and emptied on
// failure.
int downloadChosen(cTambWebClient& client, const std::string& componentId, const cPackageFile& file, bool force,
                   const DownloadStyle& style, std::string& path, std::string& errorText) {
  const std::string name = usableFileName(file.fileName);
  if (name.empty()) return unusableName("file name", file.fileName, errorText);
  if (!isSafeToken(file.tokenId)) return unusableName("download token", file.tokenId, errorText);

  std::string folder = Utils::tempRoot();
  bool bare = false;
  if (style.cacheFolders) {
    if (!cCatalogClient::isIdentifier(componentId)) return unusableName("component id", componentId, errorText);
    bare = file.fileName.find('/') != std::string::npos;
    const std::string top = folder;
    folder += "/ZELCache/" + componentId + "/" + file.tokenId;
    std::string why;
    if (const int error = Utils::ensureOwnFolders(top, folder, 0755, why)) {
      client.LogError("Failed create_directories : " + folder + " " + "Error Code : " + std::to_string(error) +
                      " " + "Error String : " + std::strerror(error));
      return 1;
    }
    // What killed downloads left in the cache goes now.
    removeStalePartFiles(top);
  }
  path = folder + "/" + name;

  const auto fail = [&path](int status) {
    path.clear();
    return status;
  };
  std::string url;
  int status = client.getSignedURL(file.tokenId, true, url, errorText);
  if (status != 0) {
    if (style.noSignedUrlLog != nullptr) client.LogError(style.noSignedUrlLog + errorText);
    return fail(status);
  }
  const std::string fromText = "Downloading Package from: " + Utils::maskUrl(url);
  if (style.urlLoggedAsError)
    client.LogError(fromText);
  else
    client.LogInfo(fromText);
  // A file left by an earlier run counts only when it is whole.
  if (!force && isCompleteFile(path, file.size)) return 0;
  if (client.downloadFromServer(url, path, file.size, errorText, true, bare) == 0) return 0;

  switch (style.fallback) {
    case Fallback::Standard:
      client.LogError("Failed Downloading Package from: " + Utils::maskUrl(url));
      break;
    case Fallback::Quiet:
      client.LogInfo(FALLBACK_NOTICE);
      client.LogError("Failed Downloading Package from: " + Utils::maskUrl(url));
      break;
    case Fallback::ByPackage:
      client.LogError(FALLBACK_NOTICE);
      break;
  }
  const bool quiet = style.fallback == Fallback::Quiet;
  status = client.getSignedURL(file.tokenId, false, url, errorText);
  if (status != 0) {
    if (!quiet) client.LogError("Could not get Download URL while retry : " + errorText);
    return fail(status);
  }
  if (style.fallback == Fallback::ByPackage) client.LogInfo("Downloading Package from: " + Utils::maskUrl(url));
  status = client.downloadFromServer(url, path, file.size, errorText, false, false);
  if (status != 0) {
    if (!quiet) client.LogError("Retry Failed Downloading Package from: " + Utils::maskUrl(url));
    return fail(status);
  }
  return 0;
}

// Narrows a package list to a platform. False: the list is dropped and the
// request handed to another member.
using Narrowing = std::function<bool(cTambWebClient& client, const std::string& componentId, std::string& packages)>;

// The architecture step for a processor family ("arm64" in any case, or any
// other), then the host's distribution family.
Narrowing architecture(const std::string& family) {
  const bool arm64 = Utils::toLower(family) == "arm64";
  return [arm64](cTambWebClient& client, const std::string& componentId, std::string& packages) {
    narrowToArchitecture(client, arm64, componentId, packages);
    client.FilterPackagesByOSDistType(packages);
    return true;
  };
}

Narrowing hostPlatform() { return architecture(cTambClient::IsProcessorARM64() ? "arm64" : "any"); }

// What the caller asked for.
struct Wanted {
  std::string component;  // name or identifier
  std::string version;  // empty: the highest
  std::string branch;  // empty: any
  bool force;
};

constexpr int HANDED_OVER = -1;

// The steps every member shares: the request line, the component's
// identifier, its package list, the narrowing and the release choice. 0 with
// the chosen file, HANDED_OVER, or the failing step's status.
int findPackage(cTambWebClient& client, const Wanted& wanted, const std::string& query, bool packageDetailReport,
                const Narrowing& narrow, const WalkStyle& walk, std::string& componentId, cPackageFile& file,
                std::string& errorText) {
  client.LogInfo("User selected download for component: " + wanted.component + "\tversion: " + wanted.version +
                 "\tbranch: " + wanted.branch + "\t IsForce: " + (wanted.force ? "1" : "0"));
  std::string packages;
  int status = resolveComponent(client, wanted.component, componentId, errorText);
  if (status == 0) status = fetchPackageList(client, componentId, query, packageDetailReport, packages, errorText);
  if (status != 0) return status;
  if (!narrow(client, componentId, packages)) return HANDED_OVER;
  return chooseRelease(client, packages, componentId, walk, wanted.version, wanted.branch, file, errorText);
}

const DownloadStyle CACHE_DOWNLOAD{true, "Could not get Download URL (Cloudfront) : ", false, Fallback::Standard};
const DownloadStyle PLAIN_DOWNLOAD{false, "Could not get Download URL (Cloudfront): ", true, Fallback::Standard};
const DownloadStyle OS_DOWNLOAD{false, nullptr, true, Fallback::Quiet};
const DownloadStyle PACKAGE_ID_DOWNLOAD{false, "Could not get Download URL (Cloudfront) : ", false,
                                        Fallback::ByPackage};

}  // namespace

int WebClientPrivate::choosePackageRelease(cTambWebClient& client, const std::string& packages,
                                           const std::string& version, const std::string& branch,
                                           cPackageFile& file, std::string& errorText) {
  return chooseRelease(client, packages, "", PACKAGE_WALK, version, branch, file, errorText);
}

int cTambWebClient::downloadPackage(std::string component, std::string& path, std::string& token,
                                    std::string& errorText, bool force, std::string version, std::string branch) {
  path.clear();
  std::string componentId;
  cPackageFile file;
  const int status = findPackage(*this, {component, version, branch, force}, OS_ATTRIBUTE, true, hostPlatform(),
                                 PACKAGE_WALK, componentId, file, errorText);
  if (status != 0) return status;
  token = file.tokenId;
  return downloadChosen(*this, componentId, file, force, CACHE_DOWNLOAD, path, errorText);
}

int cTambWebClient::getdownloadPackageSize(std::string component, std::int64_t& size, std::string& token,
                                           std::string& errorText, bool force, std::string version,
                                           std::string branch) {
  std::string componentId;
  cPackageFile file;
  const int status = findPackage(*this, {component, version, branch, force}, OS_ATTRIBUTE, false, hostPlatform(),
                                 PACKAGE_WALK, componentId, file, errorText);
  if (status != 0) return status;
  token = file.tokenId;
  size = file.size;
  return 0;
}

int cTambWebClient::downloadPackageByTargetArch(std::string component, std::string& path, std::string& token,
                                                std::string& errorText, bool force, std::string version,
                                                std::string targetArch, std::string branch) {
  path.clear();
  std::string componentId;
  cPackageFile file;
  const int status = findPackage(*this, {component, version, branch, force}, OS_ATTRIBUTE, false,
                                 architecture(targetArch), TARGET_ARCH_WALK, componentId, file, errorText);
  if (status != 0) return status;
  token = file.tokenId;
  return downloadChosen(*this, componentId, file, force, PLAIN_DOWNLOAD, path, errorText);
}

int cTambWebClient::downloadPackageByOSDistType(std::string component, std::string& path, std::string& token,
                                                std::string& errorText, bool force, std::string version,
                                                std::string osDistType, std::string branch) {
  path.clear();
  const Narrowing distribution = [osDistType](cTambWebClient& client, const std::string& componentId,
                                              std::string& packages) {
    const std::string body = packages;
    std::string filtered;
    int count = 0;
    const bool fedora = osDistType == "Fedora";
    const int fedoraStatus = fedora ? client.FilterComponentV2FedoraPackages(body, filtered, count) : 0;
    if (fedora && fedoraStatus == 0 && count > 0) {
      client.LogInfo("ComponentId: " + componentId + " contains " + std::to_string(count) + " Fedora packages.");
      packages = filtered;
    } else if (count == 0) {
      // No Fedora package: the Debian ones serve.
      filtered.clear();
      if (client.FilterComponentV2DebianPackages(body, filtered) == 0) packages = filtered;
    }
    return true;
  };
  std::string componentId;
  cPackageFile file;
  const int status =
      findPackage(*this, {component, version, branch, force}, "?OS=Linux&OSDistType=" + CatalogRequests::encode(osDistType),
                  false, distribution, DIST_TYPE_WALK, componentId, file, errorText);
  if (status != 0) return status;
  token = file.tokenId;
  return downloadChosen(*this, componentId, file, force, PLAIN_DOWNLOAD, path, errorText);
}

int cTambWebClient::downloadPackageByOS(std::string component, std::string& path, std::string& token,
                                        std::string& errorText, bool force, std::string version, std::string os,
                                        std::string targetArch, std::string osDistType, std::string branch) {
  path.clear();
  const Narrowing byOs = [&](cTambWebClient& client, const std::string& componentId, std::string& packages) {
    if (!targetArch.empty() && osDistType.empty()) return architecture(targetArch)(client, componentId, packages);
    if (targetArch.empty() && os == "Windows") {
      std::string filtered;
      if (client.FilterComponentV2AnyPackages(packages, filtered) == 0) packages = filtered;
    }
    // A Linux distribution family is asked for on its own.
    return osDistType.empty() || os != "Linux";
  };
  std::string componentId;
  cPackageFile file;
  const int status = findPackage(*this, {component, version, branch, force}, "?OS=" + CatalogRequests::encode(os),
                                 false, byOs, OS_WALK, componentId, file, errorText);
  if (status == HANDED_OVER)
    return downloadPackageByOSDistType(component, path, token, errorText, force, version, osDistType, branch);
  if (status != 0) return status;
  token = file.tokenId;
  return downloadChosen(*this, componentId, file, force, OS_DOWNLOAD, path, errorText);
}

int cTambWebClient::getSignedURL(std::string token, bool signedUrl, std::string& url, std::string& errorText) {
  LogInfo("getSignedURL.");
  url.clear();
  if (!isSafeToken(token)) return unusableName("download token", token, errorText);
  GatewayCall call;
  call.target = (signedUrl ? "/download/v2/" : "/download/direct/") + token;
  call.errorPrefix = "Error getting package URL : ";
  RestClient::Response response;
  const int status = callWithReport(*this, call, FailureReport(), response, errorText);
  if (status != 0) return status;
  std::string answerUrl = response.body;
  RestClient::Helpers::trim(answerUrl);
  LogInfo("Response : " + Utils::maskUrl(answerUrl));
  url = answerUrl;
  return 0;
}

int cTambWebClient::downloadFromServer(std::string url, std::string path, std::int64_t size, std::string& errorText,
                                       bool signedUrl, bool bareRequest) {
  LogInfo("downloadFromServer.");
  RestClient::Connection* connection = slot(SLOT_ENDPOINT);
  if (connection == nullptr) {
    LogError("Rest Connection is NULL");
    return 99;
  }
  PartFile part;
  if (part.create(path, timeStamp()) != 0) {
    LogError("Unable to open : " + path);
    Utils::ErrorMessage::generateErrorJson("1", "500", "Unable to open package file",
                                           "Unable to open package file : " + path, errorText);
    return 1;
  }

  // Receiving stops as soon as the answer is longer than the catalog says.
  connection->SetDownloadLimit(size);
  struct LimitReset {
    RestClient::Connection* connection;
    ~LimitReset() { connection->SetDownloadLimit(0); }
  } limitReset{connection};
  const bool setAside = signedUrl && bareRequest;
  RestClient::HeaderFields saved;
  if (setAside) {
    saved = connection->GetHeaders();
    connection->SetHeaders({});
  }
  GatewayCall call;
  call.method = "DOWNLOAD";
  call.target = url;
  call.file = part.file();
  call.errorPrefix = "Error getting package : ";
  call.freshTracingId = !signedUrl;
  FailureReport report;
  report.text = "Error downloading package : ";
  report.idIsStatus = true;
  RestClient::Response response;
  int status = callWithReport(*this, call, report, response, errorText);
  if (setAside) {
    // A token renewed during the request is kept.
    const RestClient::HeaderFields now = connection->GetHeaders();
    if (const auto renewed = now.find("Authorization"); renewed != now.end()) saved["Authorization"] = renewed->second;
    connection->SetHeaders(saved);
  }
  if (status == 11 || status == 99) return status;

  const std::int64_t received = part.size();
  if (size > 0 && (response.code == RestClient::TOO_LARGE_CODE || (status == 0 && received > size))) {
    // Not the file the catalog describes (an error page sent as 200, another
    // file): never handed on.
    const std::string text = "Error downloading package: the answer is longer than the expected " +
                             std::to_string(size) + " bytes";
    LogError(text + " (" + Utils::maskUrl(url) + ")");
    Utils::ErrorMessage::generateErrorJson("12", std::to_string(response.code), text, text, errorText);
    return 12;  // the partial file goes with part
  }
  if (size > 0 && received < size) {
    std::string text = "Error downloading complete package downloaded " + std::to_string(received) + " of " +
                       std::to_string(size);
    // A server that stopped sending is named: it may not be the gateway.
    if (response.code == RestClient::TIMED_OUT_CODE) text += " (" + response.body + ")";
    LogError(text);
    Utils::ErrorMessage::generateErrorJson("12", std::to_string(response.code), text, text, errorText);
    return 12;  // the partial file goes with part
  }
  if (status != 0) return status;
  if (const int error = part.commit(path)) {
    LogError("Unable to write : " + path + " " + std::strerror(error));
    Utils::ErrorMessage::generateErrorJson("1", "500", "Unable to write package file",
                                           "Unable to write package file : " + path, errorText);
    return 1;
  }
  return 0;
}

int cTambWebClient::getPackageFileDetails(std::string packageId, cPackageFile& file, std::string& errorText) {
  LogInfo("Get Package File Name, Size and TokenID: " + packageId);
  Json::Value package;
  if (const int status = readPackageFile(*this, packageId, package, errorText)) return status;
  for (const Json::Pair& member : package.getObject()) {
    if (member.name != "files") continue;
    if (const int status = readFiles(*this, member.value, "Failed parsing package id : ", packageId, STORED_PACKAGE_FILES,
                                     false, file, errorText))
      return status;
  }
  return 0;
}

int cTambWebClient::downloadPackage(std::string packageId, std::string& path, std::string& errorText, bool force) {
  LogInfo("Downloading Package : " + packageId);
  path.clear();
  cPackageFile file;
  if (const int status = getPackageFileDetails(packageId, file, errorText)) return status;
  return downloadChosen(*this, "", file, force, PACKAGE_ID_DOWNLOAD, path, errorText);
}

}  // namespace Tamb
