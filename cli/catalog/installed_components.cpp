// The installer tool's installed-component records: one-line JSON files in
// a fixed folder that this program only reads.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"
#include "common/atomic_file.h"

namespace Tamb {

using namespace CatalogFiles;

namespace {
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The installer tool's records are JSON text that a person may have
// edited and saved with a UTF-8 byte-order mark in front: the mark is no
// part of the record.
void dropByteOrderMark(std::string& text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
}
}  // namespace

int cCatalogClient::getInstalledComponent(std::string component, std::string& record) {
  std::string componentId;
  if (isIdentifier(component)) {
    LogInfo("User provided Component Id: " + component);
    componentId = component;
  } else {
    const int rc = getComponentIdByName(component, componentId);
    if (rc != STATUS_OK) {
      LogError("Cannot Get component Id for component " + component);
      return rc;
    }
  }
  return readInstalledRecord(componentId, record);
}

int cCatalogClient::readInstalledRecord(const std::string& componentId, std::string& record) {
  const std::string folder = recordBase() + "/" + str(ZEL_COMPONENT) + "/";
  const std::string name = str(ZEL_RECORD_PREFIX) + componentId + str(ZEL_SUFFIX);
  if (!usableIdentifier(componentId, folder + name)) return STATUS_FILE_ERROR;
  const int rc = readFile(folder, record, name);
  dropByteOrderMark(record);
  // A record that is missing (or still empty while its writer fills it)
  // means not installed; one that is there and cannot be read is an error.
  struct stat info {};
  if (rc != STATUS_OK && ::lstat((folder + name).c_str(), &info) == 0 && !(S_ISREG(info.st_mode) && info.st_size == 0))
    return STATUS_RECORD_UNREADABLE;
  return rc;
}

int cCatalogClient::getInstalledComponentVersion(std::string component, std::string& record) {
  return getInstalledComponent(std::move(component), record);
}

int cCatalogClient::listRecords(const std::string& folder, const char* openError, bool logEntries,
                                std::string& records) {
  // Reached by the walk that follows no link and refuses another user's
  // folder; the records are read below it.
  std::string why;
  const int fd = Utils::openOwnFolder(folder, why);
  std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
  if (!dir) {
    const int error = errno;
    const bool refused = fd < 0 && Utils::isRefusal(error);
    if (fd >= 0) ::close(fd);
    LogError(openError);
    if (refused) LogError(why);
    records.clear();
    // A folder that is not there holds no record: nothing is installed. Any
    // other failure leaves it unknown what is.
    m_lastReadPath = folder;
    m_lastReadFault = fd < 0 && error == ENOENT ? NO_RECORD_FOLDER : why;
    return STATUS_FILE_ERROR;
  }
  int rc = STATUS_OK;
  Json::Array found;
  // A record that is there and cannot be used (no JSON object, a folder, a
  // link) is no proof that nothing is installed: the list is unreadable,
  // naming the first such file (lastReadPath, lastReadFault), so that no
  // clean-up removes the package it names. An empty one is still being
  // written by the installer tool and stays out.
  std::string unusablePath, unusableWhy;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (logEntries) LogInfo("Found file: " + name);
    if (name.find(ZEL_SUFFIX) == std::string::npos) continue;
    std::string text;
    rc = readFile(folder, text, name);
    if (rc != STATUS_OK) {
      if (unusablePath.empty() && !m_lastReadFault.empty() && m_lastReadFault != "it is empty" &&
          m_lastReadFault != "there is no such file") {
        unusablePath = m_lastReadPath;
        unusableWhy = m_lastReadFault;
      }
      continue;
    }
    dropByteOrderMark(text);
    Json::Value record;
    if (parseObject(text, record)) {
      found.push_back(std::move(record));
    } else {
      LogInfo("Failed parsing : " + text);
      LogInfo("Parsing failed for " + name);
      if (unusablePath.empty()) {
        unusablePath = folder + name;
        unusableWhy = "it is not a JSON object";
      }
    }
  }
  records = Json::write(Json::Value(std::move(found)));
  if (!unusablePath.empty()) {
    m_lastReadPath = unusablePath;
    m_lastReadFault = unusableWhy;
    return STATUS_RECORD_UNREADABLE;
  }
  return rc;
}

std::string cCatalogClient::installedRecordPath(const std::string& componentId) const {
  return recordBase() + str(ZEL_COMPONENT).substr(1) + str(ZEL_RECORD_PREFIX) + componentId + str(ZEL_SUFFIX);
}

int cCatalogClient::getInstalledComponents(std::string& records) {
  return listRecords(recordBase() + str(ZEL_COMPONENT), "Could not open zel component directory ", true, records);
}

int cCatalogClient::getInstalledProducts(std::string& records) {
  return listRecords(recordBase() + str(ZEL_PRODUCT), "Could not open zel product directory ", false, records);
}

int cCatalogClient::getInstalledComponentPath(std::string component, std::string& path) {
  std::string record;
  const int rc = getInstalledComponent(component, record);
  if (rc != STATUS_OK) {
    LogError("Failed to get getInstalledComponent");
    return rc;
  }
  Json::Value installed;
  if (!parseObject(record, installed)) {
    LogError("Failed parsing : " + record);
    return STATUS_PARSE_ERROR;
  }
  if (const Json::Value* location = Json::findFirst(installed.getObject(), "InstallLocation")) {
    path = location->getString();
  }
  return STATUS_OK;
}

int cCatalogClient::getInstalledPackageByComponent(std::string component, std::string& record) {
  const bool isId = isIdentifier(component);
  std::string key;
  std::string shownName = component;
  std::string listed;
  if (!isId && getComponentIdByName(component, listed) != STATUS_OK) {
    LogError("Cannot Get component Id for component: " + component);
  }
  const bool inList = !isId && !listed.empty();
  if (isId || inList) {
    key = inList ? listed : component;
  } else {
    shownName = toLower(component);
    const int rc = walkOlderCatalogPackages(*this, true, [&](const Json::Object& package) {
      if (toLower(lastString(package, "componentName")) != shownName) return false;
      key = lastString(package, "componentId");  // the last match wins
      return true;
    });
    if (rc != STATUS_OK) return rc;
  }
  if (key.empty()) {
    LogError("Couldn't find package for Component : " + shownName);
    return STATUS_NOT_FOUND;
  }
  std::string text;
  // A name found in the component list is resolved already.
  const int rc = inList ? readInstalledRecord(key, text) : getInstalledComponent(key, text);
  if (rc != STATUS_OK) {
    record.clear();
    return rc;
  }
  record = text;
  Json::Value installed;
  if (!parseObject(text, installed)) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_PARSE_ERROR;
  }
  return STATUS_OK;
}

}  // namespace Tamb
