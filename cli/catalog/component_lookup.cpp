// Component list, per-component package lists, name and identifier lookups
// and the version choice of components and products.
#include <functional>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"

#include "common/utils.h"
#include "common/version.h"

namespace Tamb {

using namespace CatalogFiles;

namespace {

const std::string COMPONENT_LIST_FILE = str(TAMB_COMPONENT) + str(JSON_SUFFIX);

// Strictly higher: an equal version does not replace the best so far, so the first of several
// equal entries is kept.
bool higher(const std::string& best, const std::string& candidate) {
  return Utils::Version(best) < Utils::Version(candidate);
}

// Reads the component list and sets out to member of the first entry that
// matches; out keeps its value when no entry does.
int findInComponentList(cCatalogClient& client, const std::string& folder,
                        const std::function<bool(const Json::Object&)>& matches, std::string_view member,
                        std::string& out) {
  // Finding no entry still returns success, so callers must tell a miss from a hit by the value
  // they put into out beforehand.
  return walkComponentFile(client, folder, COMPONENT_LIST_FILE, [&](const Json::Object& entry) {
    if (!matches(entry)) return false;
    out = lastString(entry, member);
    return true;
  });
}

}  // namespace

namespace CatalogFiles {

// Hands the objects of a JSON array to onEntry in order until it returns true. Entries after that
// point are not looked at, so a malformed one there goes unnoticed. One before it ends the walk
// with a parse error, though earlier entries have been handled already: for [{...}, 5] the
// callback sees the object, then the call fails.
int walkObjectArray(cCatalogClient& client, const std::string& text,
                    const std::function<bool(const Json::Object&)>& onEntry) {
  Json::Value list;
  if (!parseArray(text, list)) {
    client.LogError("Failed parsing : " + text);
    return STATUS_PARSE_ERROR;
  }
  for (const Json::Value& entry : list.getArray()) {
    if (entry.type() != Json::Type::Object) {
      client.LogError("Failed parsing : " + Json::write(entry));
      return STATUS_PARSE_ERROR;
    }
    if (onEntry(entry.getObject())) break;
  }
  return STATUS_OK;
}

int walkComponentFile(cCatalogClient& client, const std::string& folder, const std::string& name,
                      const std::function<bool(const Json::Object&)>& onEntry) {
  std::string text;
  const int rc = client.readFile(folder, text, name);
  // The read status is passed on unchanged and onEntry is not called, so callers can tell a file
  // that cannot be read from one that cannot be parsed.
  if (rc != STATUS_OK) {
    client.LogError("Failed Getting component list ");
    return rc;
  }
  return walkObjectArray(client, text, onEntry);
}

}  // namespace CatalogFiles

int cCatalogClient::componentsResponse(std::string answer, std::string& errorJson) {
  // The answer is checked before anything is written, so a refused one does not replace the stored
  // list. Any status other than 0 counts as a refusal.
  if (const int rc = checkAnswer(*this, answer, AnswerKind::ComponentList, "the component list", errorJson)) return rc;
  const int rc = writeFile(componentFolder(), std::move(answer), COMPONENT_LIST_FILE, errorJson);
  if (rc != STATUS_OK) {
    Utils::ErrorMessage::generateErrorJson(
        std::to_string(rc), "500", "Unable to write component catalog file",
        "Unable to write component catalog file : " + componentFolder() + COMPONENT_LIST_FILE, errorJson);
  }
  return rc;
}

int cCatalogClient::componentResponse(std::string componentId, std::string packageList, std::string& errorJson) {
  // The identifier becomes the file name, so it is checked before any path is built from it. The
  // caller gets the same status as for an answer that cannot be parsed.
  if (!isIdentifier(componentId)) {
    LogError("Refusing a package list for an invalid component id: " + componentId);
    unusableAnswerError(errorJson);
    return STATUS_PARSE_ERROR;
  }
  // As with the component list, a refused package list leaves the component's present file in
  // place.
  if (const int rc = checkAnswer(*this, packageList, AnswerKind::PackageList, "the packages of " + componentId,
                                 errorJson))
    return rc;
  const std::string name = componentId + str(JSON_SUFFIX);
  const int rc = writeFile(componentFolder(), std::move(packageList), name, errorJson);
  if (rc != STATUS_OK) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(rc), "500", "Unable to write component catalog file",
                                           "Unable to write component catalog file : " + componentFolder() + name,
                                           errorJson);
  }
  return rc;
}

// Compares without regard to case and takes the first match. When no entry has the name,
// componentId keeps its value and the status is success.
int cCatalogClient::getComponentIdByName(std::string name, std::string& componentId) {
  const std::string wanted = toLower(name);
  return findInComponentList(
      *this, componentFolder(),
      [&](const Json::Object& entry) {
        const std::string entryName = toLower(lastString(entry, "name"));
        // Without the first test an empty name would match an entry that has none.
        return !entryName.empty() && entryName == wanted;
      },
      "id", componentId);
}

// Shared by the two lookups below, which differ only in the member they fetch. The identifier is
// compared as exact text, and an unknown one leaves out unchanged with status 0.
int cCatalogClient::lookupComponentById(const std::string& componentId, const char* member, std::string& out) {
  if (!isIdentifier(componentId)) {
    LogError("Invalid Input Component Id");
    return STATUS_NOT_IDENTIFIER;
  }
  return findInComponentList(
      *this, componentFolder(),
      [&](const Json::Object& entry) { return lastString(entry, "id") == componentId; }, member, out);
}

int cCatalogClient::getComponentNameById(std::string componentId, std::string& name) {
  return lookupComponentById(componentId, "name", name);
}

int cCatalogClient::getComponentDisplayNameById(std::string componentId, std::string& displayName) {
  return lookupComponentById(componentId, "displayName", displayName);
}

// Lets the callers take either an identifier or a name. An identifier is accepted without looking
// it up, so success does not prove that the component exists. Neither does success for a name:
// when the list has no such entry, componentId stays as the caller passed it.
int cCatalogClient::resolveComponent(const std::string& component, std::string& componentId) {
  if (isIdentifier(component)) {
    LogInfo("User provided Component Id: " + component);
    componentId = component;
    return STATUS_OK;
  }
  const int rc = getComponentIdByName(component, componentId);
  if (rc != STATUS_OK) LogError("Cannot Get component Id for component " + component);
  return rc;
}

int cCatalogClient::getLatestVersionByComponentV2(std::string component, std::string& packageId,
                                                  std::string& version) {
  // The placeholder is the floor of the search: an entry must be higher than it to be chosen.
  version = str(NO_RELEASE);
  packageId.clear();
  std::string componentId;
  int rc = resolveComponent(component, componentId);
  if (rc == STATUS_OK) {
    // The status of getComponent is dropped, so it is the walk over this text that reports a
    // package list that could not be had.
    std::string text;
    (void)getComponent(componentId, text);
    rc = walkObjectArray(*this, text, [&](const Json::Object& entry) {
      const std::string entryVersion = lastString(entry, "version");
      const std::string entryId = lastString(entry, "id");
      // Version and identifier change together, so they belong to the same entry. The versions
      // 1.0, 3.0, 2.0 end with 3.0 and its id.
      if (higher(version, entryVersion)) {
        packageId = entryId;
        version = entryVersion;
      }
      // Goes on to the end, because the list is not taken to be sorted.
      return false;
    });
  }
  // Keeps the placeholder from reaching the caller when nothing was chosen. After a parse error
  // further down the list, the best entry up to there is still returned beside the error status.
  if (packageId.empty()) version.clear();
  return rc;
}

// Chooses the highest release of a product, within one branch if a branch is given. Both outputs
// are reset first, so they hold nothing from an earlier call even when the product details cannot
// be read.
int cCatalogClient::getLatestVersionV3(std::string productId, std::string branch, std::string& releaseId,
                                       std::string& version) {
  version = str(NO_RELEASE);
  releaseId.clear();
  std::string text;
  int rc = getProductDetailsV3(productId, text);
  Json::Value details;
  if (rc != STATUS_OK) {
    LogError("Unable to get product details, rc=" + std::to_string(rc));
  } else if (!parseObject(text, details)) {
    LogError("Failed parsing : " + text);
    rc = STATUS_PARSE_ERROR;
  } else {
    for (const Json::Pair& member : details.getObject()) {
      // The break below leaves only the inner loop, so the status is tested here to keep a
      // repeated "releases" member from being searched after a failure.
      if (member.name != "releases" || rc != STATUS_OK) continue;
      for (const Json::Value& release : member.value.getArray()) {
        if (release.type() != Json::Type::Object) {
          LogError("Failed parsing : " + Json::write(release));
          rc = STATUS_PARSE_ERROR;
          break;
        }
        const Json::Object& fields = release.getObject();
        // An empty branch admits releases of any branch; otherwise the text must be equal,
        // including case.
        if (!branch.empty() && branch != lastString(fields, "releaseBranch")) continue;
        const std::string releaseVersion = lastString(fields, "version");
        if (higher(version, releaseVersion)) {
          releaseId = lastString(fields, "releaseID");
          version = releaseVersion;
        }
      }
    }
  }
  if (releaseId.empty()) version.clear();
  return rc;
}

// Compares the installed version of a product's core component with the highest release in its
// details. When the details cannot be read or parsed, both outputs keep the caller's values.
int cCatalogClient::getInstallDetailsV3(std::string productId, std::string& installedRecord, bool& updateRequired) {
  std::string highest = str(NO_RELEASE);
  std::string text;
  const int rc = getProductDetailsV3(productId, text);
  if (rc != STATUS_OK) {
    LogError("Unable to get product details, rc=" + std::to_string(rc));
    return rc;
  }
  Json::Value details;
  if (!parseObject(text, details)) {
    LogError("Failed parsing : " + text);
    return STATUS_PARSE_ERROR;
  }
  std::string coreComponent;
  for (const Json::Pair& member : details.getObject()) {
    // Members may come in any order, so the component is only noted here and its record is read
    // after the loop, when the highest release is known as well.
    if (member.name == "componentID") coreComponent = member.value.getString();
    if (member.name != "releases") continue;
    for (const Json::Value& release : member.value.getArray()) {
      if (release.type() != Json::Type::Object) {
        LogError("Failed parsing : " + Json::write(release));
        return STATUS_PARSE_ERROR;
      }
      const std::string releaseVersion = lastString(release.getObject(), "version");
      if (higher(highest, releaseVersion)) highest = releaseVersion;
    }
  }
  std::string record;
  const int readRc = getInstalledComponent(coreComponent, record);
  // Without a readable installed record an update is reported as required, yet the read status is
  // returned too. A caller that looks only at the status would miss the flag.
  if (readRc != STATUS_OK) {
    installedRecord.clear();
    updateRequired = true;
    return readRc;
  }
  Json::Value installed;
  if (!parseObject(record, installed)) {
    LogError("Failed parsing JSON: " + record);
    return STATUS_PARSE_ERROR;
  }
  // The installed record spells this member with a capital letter, unlike "version" in the
  // releases.
  const std::string installedVersion = lastString(installed.getObject(), "Version");
  installedRecord = record;
  // Strictly lower: with 2.0 installed and 2.0 as the highest release no update is required, nor
  // when the installed version is newer.
  updateRequired = Utils::Version(installedVersion) < Utils::Version(highest);
  return STATUS_OK;
}

// Appends to packages without clearing it, so the caller passes an empty list to get this
// component alone. Entries added before a parse error stay in the list.
int cCatalogClient::getPackageListForComponentV3(std::string component, std::list<cPackageDetails>& packages) {
  std::string componentId;
  const int rc = resolveComponent(component, componentId);
  if (rc != STATUS_OK) return rc;
  std::string text;
  (void)getComponent(componentId, text);
  return walkObjectArray(*this, text, [&](const Json::Object& entry) {
    // A new record for each entry, so that a member missing from one package does not take its
    // value from the package before.
    cPackageDetails record;
    for (const Json::Pair& m : entry) {
      const Json::Value& v = m.value;
      // Members are taken in file order, so a repeated one overwrites the earlier value. Names not
      // listed here are ignored.
      if (m.name == "version") record.version = v.getString();
      else if (m.name == "id") record.id = v.getString();
      else if (m.name == "releaseBranch") record.releaseBranch = v.getString();
      else if (m.name == "releaseDateUTC") record.releaseDateUTC = v.getString();
      else if (m.name == "updateDeadlineUTC") record.updateDeadlineUTC = v.getString();
      else if (m.name == "releaseNote") record.releaseNote = v.getString();
      else if (m.name == "updateLevel") record.updateLevel = v.getString();
      else if (m.name == "updateSchedule") record.updateSchedule = v.getString();
      else if (m.name == "isAutoUpdateEnabled") record.isAutoUpdateEnabled = v.getBool();
      else if (m.name == "isAutoUpdateOptional") record.isAutoUpdateOptional = v.getBool();
      else if (m.name == "updateOfflineOnly") record.updateOfflineOnly = v.getBool();
      else if (m.name == "notificationDuration") record.notificationDuration = v.getInt();
      else if (m.name == "installType") record.installType = v.getString();
      else if (m.name == "files" && v.type() == Json::Type::Array) takePackageFiles(v.getArray(), record);
    }
    // An entry whose version is still the placeholder is left out.
    if (record.version != NO_RELEASE) packages.push_back(std::move(record));
    return false;
  });
}

// Returns one release as JSON text: the one whose version equals the request, else the highest.
// With releases 1.0, 3.0 and 2.0, a request for "2.0" returns the third, while "" and "4.0" both
// return 3.0.
int cCatalogClient::getPackageDetailsByVersionV3(std::string productId, std::string version, std::string& release) {
  std::string bestVersion = str(NO_RELEASE);
  std::string bestText;
  std::string text;
  const int rc = getProductDetailsV3(productId, text);
  if (rc != STATUS_OK) {
    LogError("Failed Getting Product Details for " + productId);
    return rc;
  }
  Json::Value details;
  if (!parseObject(text, details)) {
    LogError("Failed parsing : " + text);
    return STATUS_PARSE_ERROR;
  }
  for (const Json::Pair& member : details.getObject()) {
    if (member.name != "releases") continue;
    // Unlike a missing "releases" member, which leaves release unchanged with a success status,
    // one of the wrong type is an error.
    if (member.value.type() != Json::Type::Array) {
      LogError("Failed parsing product details ");
      return STATUS_PARSE_ERROR;
    }
    for (const Json::Value& entry : member.value.getArray()) {
      if (entry.type() != Json::Type::Object) {
        LogError("Failed parsing : " + Json::write(entry));
        return STATUS_PARSE_ERROR;
      }
      const std::string entryVersion = lastString(entry.getObject(), "version");
      // An empty request must not match a release that has no version; it asks for the highest
      // one. An exact match ends the search at once, so later entries are not checked.
      if (!version.empty() && version == entryVersion) {
        release = Json::write(entry);
        return STATUS_OK;
      }
      if (higher(bestVersion, entryVersion)) {
        bestVersion = entryVersion;
        // The text is made now, alongside the version, so no reference to the entry has to be kept
        // for after the loop.
        bestText = Json::write(entry);
      }
    }
    // If no release was above the placeholder, the caller's text is left as it was.
    if (!bestText.empty()) release = bestText;
  }
  return STATUS_OK;
}

}  // namespace Tamb
