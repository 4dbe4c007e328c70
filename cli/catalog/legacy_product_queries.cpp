// Older catalog queries about one product: its core packages, found through
// the product file and the merged package files.
#include <functional>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"
#include "common/version.h"

namespace Tamb {

using namespace CatalogFiles;

namespace {

// What the walk does after one core package.
enum class Next { LogAndGoOn, GoOn, Stop };

// Status that ends the walk over the product's packages early.
constexpr int STOP_WALK = -1;

// Holds references into the walk's own data, valid only during the onCore call, so a callback
// copies what it wants to keep.
struct CorePackage {
  const std::string& id;
  const Json::Object& entry;
  const Json::Object& file;
  const std::string& fileText;

  // A member of the package file, else of the entry, else "".
  std::string text(std::string_view name) const {
    // Presence decides, not content: a version in the package file hides that of the entry even if
    // it is empty.
    if (Json::findLast(file, name) != nullptr) return lastString(file, name);
    return lastString(entry, name);
  }
};

// Walks the core packages of a product. With badFileFails a package file
// that does not parse ends the walk with 8; otherwise the package is passed
// over. With logParsed each entry ends with "Parsed Package : " + id.
int walkCorePackages(cCatalogClient& client, const std::string& productId, bool badFileFails, bool logParsed,
                     const std::function<Next(const CorePackage&)>& onCore) {
  // Holds no object when the product file cannot be read; walkMemberObjects then fails to parse it
  // and the walk ends with STATUS_PARSE_ERROR.
  std::string text;
  (void)client.getProduct(productId, text);
  const int rc = walkMemberObjects(client, text, "packages", [&](const Json::Value& entry) {
    const std::string id = lastString(entry.getObject(), "id");
    Next next = Next::LogAndGoOn;
    if (lastString(entry.getObject(), "componentType") == "Core") {
      // Declared for each entry, so a package that cannot be read does not show the text of the
      // one before it.
      std::string fileText;
      (void)client.getPackage(id, fileText);
      Json::Value file;
      if (!parseObject(fileText, file)) {
        client.LogError("Failed parsing : " + fileText);
        if (badFileFails) return STATUS_PARSE_ERROR;
      } else {
        next = onCore(CorePackage{id, entry.getObject(), file.getObject(), fileText});
      }
    }
    // Comes before the log line, so the package that stops the walk gets none.
    if (next == Next::Stop) return STOP_WALK;
    if (logParsed && next == Next::LogAndGoOn) client.LogInfo("Parsed Package : " + id);
    return STATUS_OK;
  });
  // STOP_WALK only carries the early end through walkMemberObjects and means success to the
  // caller, so it has to differ from the real statuses that can come back here.
  return rc == STOP_WALK ? STATUS_OK : rc;
}

bool beats(const std::string& best, const std::string& candidate) {
  return Utils::Version(best) < Utils::Version(candidate);
}

// Walks the core packages of a product (options as in walkCorePackages) for
// the latest one, of branch when one is given (compared with the package
// file's "releaseBranch"; packages of other branches get no "Parsed Package"
// line). Each package whose version beats version becomes version and is
// handed to onBetter. No such package at all is logged and gives 8.
int findLatestCore(cCatalogClient& client, const std::string& productId, const std::string& branch,
                   bool badFileFails, bool logParsed, std::string& version,
                   const std::function<void(const CorePackage&)>& onBetter) {
  // Set only when a package beats the version passed in, so a product whose core packages are all
  // at the starting version counts as having none.
  bool found = false;
  const int rc = walkCorePackages(client, productId, badFileFails, logParsed, [&](const CorePackage& p) {
    if (!branch.empty() && branch != lastString(p.file, "releaseBranch")) return Next::GoOn;
    const std::string candidate = p.text("version");
    if (beats(version, candidate)) {
      version = candidate;
      // Runs for every improvement, so onBetter has to overwrite what it kept: versions 1.0, 0.9,
      // 2.0 give a call for 1.0 and another for 2.0.
      onBetter(p);
      found = true;
    }
    return Next::LogAndGoOn;
  });
  if (rc != STATUS_OK) return rc;
  if (!found) {
    client.LogError("Couldn't find latest package for product : " + productId);
    return STATUS_PARSE_ERROR;
  }
  return STATUS_OK;
}

}  // namespace

// installType is emptied at once, while packageId changes only on success. The search fills locals
// because onBetter may run before a later entry ends the walk with an error.
int cCatalogClient::getLatestPackage(std::string productId, std::string& packageId, std::string& installType,
                                     std::string branch) {
  installType.clear();
  std::string bestVersion = str(NO_RELEASE);
  std::string bestId;
  std::string bestInstallType;
  const int rc = findLatestCore(*this, productId, branch, false, true, bestVersion, [&](const CorePackage& p) {
    bestId = p.id;
    bestInstallType = lastString(p.file, "installType");
  });
  if (rc != STATUS_OK) return rc;
  packageId = bestId;
  installType = bestInstallType;
  return STATUS_OK;
}

// version itself is the running best, so when no package is found it is left at NO_RELEASE and not
// empty.
int cCatalogClient::getLatestVersion(std::string productId, std::string& packageId, std::string& version) {
  version = str(NO_RELEASE);
  std::string bestId;
  const int rc =
      findLatestCore(*this, productId, "", false, true, version, [&](const CorePackage& p) { bestId = p.id; });
  if (rc != STATUS_OK) return rc;
  packageId = bestId;
  return STATUS_OK;
}

int cCatalogClient::getPackageIdByVersion(std::string productId, std::string version, std::string& packageId,
                                          std::string& installType) {
  // A package with no version anywhere reads as an empty text and would otherwise match.
  if (version.empty()) return STATUS_NOT_FOUND;
  bool found = false;
  std::string takenId;
  std::string takenInstallType;
  const int rc = walkCorePackages(*this, productId, false, true, [&](const CorePackage& p) {
    // Compared as text, so 1.2 passes over 1.2.0.0. The first match stops the walk, and later
    // package files are not read.
    if (p.text("version") != version) return Next::LogAndGoOn;
    takenId = p.id;
    takenInstallType = lastString(p.file, "installType");
    found = true;
    return Next::Stop;
  });
  if (rc != STATUS_OK) return rc;
  if (!found) {
    LogError("Couldn't find package for product : " + productId + " with version " + version);
    return STATUS_NOT_FOUND;
  }
  packageId = takenId;
  installType = takenInstallType;
  return STATUS_OK;
}

// The version may fall back to the product's entry, while the release details come from the
// package file alone. Records are added to the caller's list, whose earlier entries count in the
// empty check and are sorted with the new ones.
int cCatalogClient::getPackageListForProduct(std::string productId, std::list<cPackageDetails>& packages) {
  const int rc = walkCorePackages(*this, productId, false, true, [&](const CorePackage& p) {
    const Json::Object& f = p.file;
    cPackageDetails record;
    record.version = p.text("version");
    record.id = p.id;
    record.releaseBranch = lastString(f, "releaseBranch");
    record.releaseDateUTC = lastString(f, "releaseDateUTC");
    record.updateDeadlineUTC = lastString(f, "updateDeadlineUTC");
    record.releaseNote = lastString(f, "releaseNote");
    record.updateLevel = lastString(f, "updateLevel");
    record.updateSchedule = lastString(f, "updateSchedule");
    record.isAutoUpdateEnabled = lastBool(f, "isAutoUpdateEnabled");
    record.isAutoUpdateOptional = lastBool(f, "isAutoUpdateOptional");
    record.updateOfflineOnly = lastBool(f, "updateOfflineOnly");
    record.notificationDuration = lastInt(f, "notificationDuration");
    record.installType = lastString(f, "installType");
    const Json::Value* files = Json::findLast(f, "files");
    if (files != nullptr && files->type() == Json::Type::Array) takePackageFiles(files->getArray(), record);
    // A package without a version is listed with an empty one; only NO_RELEASE is left out.
    if (record.version != NO_RELEASE) packages.push_back(std::move(record));
    return Next::LogAndGoOn;
  });
  if (rc != STATUS_OK) return rc;
  if (packages.empty()) {
    LogError("Couldn't find list of packages for product : " + productId);
    return STATUS_PARSE_ERROR;
  }
  packages.sort(compareVersion);  // stable: equal versions keep their order
  return STATUS_OK;
}

// Compares the latest core package with the installed record of its component. A core package file
// that does not parse ends the search, so an older package is not taken for the latest in its
// place. latestPackage is filled during the search and can change even when an error is returned.
int cCatalogClient::getInstallDetails(std::string productId, std::string& latestPackage,
                                      std::string& installedRecord, bool& upgradeRequired) {
  std::string bestVersion = str(NO_RELEASE);
  std::string bestComponent;
  const int rc = findLatestCore(*this, productId, "", true, false, bestVersion, [&](const CorePackage& p) {
    bestComponent = p.text("componentId");
    latestPackage = p.fileText;
  });
  if (rc != STATUS_OK) return rc;
  std::string record;
  const int readRc = getInstalledComponent(bestComponent, record);
  // The read status is handed on, but the outputs are set all the same, so a caller can use
  // upgradeRequired despite the error.
  if (readRc != STATUS_OK) {
    installedRecord.clear();
    upgradeRequired = true;
    return readRc;
  }
  Json::Value installed;
  if (!parseObject(record, installed)) {
    LogError("Failed parsing JSON: " + record);
    return STATUS_PARSE_ERROR;
  }
  installedRecord = record;
  upgradeRequired = Utils::Version(lastString(installed.getObject(), "Version")) < Utils::Version(bestVersion);
  return STATUS_OK;
}

// json is written only on success, and a component that is not installed counts as a failure here,
// since getInstallDetails returns its read status.
int cCatalogClient::getInstallDetailsJson(std::string productId, std::string& json) {
  std::string latest;
  std::string installed;
  bool upgrade = false;
  const int rc = getInstallDetails(productId, latest, installed, upgrade);
  if (rc != STATUS_OK) {
    LogError("Cannot get product details for " + productId);
    return rc;
  }
  // Both records go in as strings, not as objects, so their quotes are escaped and a reader has to
  // parse them a second time.
  json = Json::write(Json::Value(Json::Object{{"latestPackageDetails", Json::Value(latest)},
                                              {"installedPackageDetails", Json::Value(installed)},
                                              {"isUpgradeRequired", Json::Value(upgrade)}}));
  return STATUS_OK;
}

}  // namespace Tamb
