#include "catalog/catalog_client.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "catalog/catalog_files.h"
#include "common/atomic_file.h"
#include "common/utils.h"
#include "common/version.h"

namespace Tamb {

using namespace CatalogFiles;

namespace {

std::string errorText(int error) { return std::strerror(error); }

// A path holding a ".." component could leave the folder it starts in.
bool hasParentStep(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

cCatalogClient* cCatalogClient::mpCatalogClient = nullptr;

cCatalogClient::cCatalogClient() : m_storageRoot(), m_callback(nullptr), m_recordBase() {}

cCatalogClient* cCatalogClient::getInstance() {
  if (mpCatalogClient == nullptr) mpCatalogClient = new cCatalogClient();
  return mpCatalogClient;
}

void cCatalogClient::setCallback(cTambCallback* callback) { m_callback = callback; }

void cCatalogClient::LogError(std::string text) {
  // Texts of files and answers are logged as excerpts.
  if (m_callback != nullptr) m_callback->error(Utils::logExcerpt(std::move(text)));
}

void cCatalogClient::LogInfo(std::string text) {
  if (m_callback != nullptr) m_callback->info(Utils::logExcerpt(std::move(text)));
}

std::string cCatalogClient::getVersion() { return "0.00.019"; }

bool cCatalogClient::compareVersion(const cPackageDetails& first, const cPackageDetails& second) {
  return Utils::Version(first.version) < Utils::Version(second.version);
}

bool cCatalogClient::isIdentifier(const std::string& text) {
  static const std::regex pattern(
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}", std::regex::ECMAScript);
  return std::regex_match(text, pattern);
}

std::string cCatalogClient::productFolder() const { return m_storageRoot + "/" + str(TAMB_PRODUCT) + "/"; }
std::string cCatalogClient::packageFolder() const { return m_storageRoot + "/" + str(TAMB_PACKAGE) + "/"; }
std::string cCatalogClient::componentFolder() const { return m_storageRoot + "/" + str(TAMB_COMPONENT) + "/"; }
std::string cCatalogClient::productV3Folder() const { return m_storageRoot + "/" + str(TAMB_PRODUCT_V3) + "/"; }
// The installer tool writes its records below the fixed data home, whatever
// the data home is.
std::string cCatalogClient::recordBase() const { return m_recordBase.empty() ? Utils::FIXED_DATA_HOME : m_recordBase; }

bool cCatalogClient::usableIdentifier(const std::string& id, const std::string& path) {
  if (isIdentifier(id)) return true;
  if (id.empty()) {
    LogInfo("Cannot open file for reading: " + path);
  } else {
    LogError("Refusing a file name made from an identifier that is not one: " + id);
  }
  return false;
}

int cCatalogClient::findStorageLocation(std::string& baseLocation, std::string& storageLocation) {
  const std::string base = baseLocation;
  storageLocation.clear();
  if (!base.empty()) {
    storageLocation = base + "/";
  } else {
    storageLocation = Utils::dataHome() + "catalog/";
  }
  return STATUS_OK;
}

int cCatalogClient::initialize() {
  m_storageRoot.clear();
  std::string base;
  findStorageLocation(base, m_storageRoot);
  // Every folder of the store is ours: made when missing, narrowed when open
  // to others. One that is a link or someone else's fails the start, so
  // nothing is read from it or written into it.
  int rc = createStorageLocation(m_storageRoot);
  for (std::string_view folder : {TAMB_PRODUCT, TAMB_PACKAGE, TAMB_COMPONENT, TAMB_MERGED_PRODUCT, TAMB_MERGED_PACKAGE,
                                  TAMB_MERGED_COMPONENT, TAMB_PRODUCT_V3}) {
    if (rc != STATUS_OK) break;
    rc = createStorageLocation(m_storageRoot + str(folder));
  }
  return rc;
}

int cCatalogClient::createStorageLocation(std::string path) {
  std::string why;
  bool refused = false;
  if (const int error = Utils::ensureOwnFolder(path, 0755, why, &refused)) {
    LogError("Failed chmod: " + path + " Error Code : " + std::to_string(error) + " Error String : " + why);
    // A folder that cannot be made shows at the files below it.
    if (refused) return STATUS_FILE_ERROR;
  }
  return STATUS_OK;
}

cCatalogClient::ReadCacheScope::ReadCacheScope(cCatalogClient& store) : m_store(store) {
  ++m_store.m_cacheScopes;
}

cCatalogClient::ReadCacheScope::~ReadCacheScope() {
  if (--m_store.m_cacheScopes == 0) m_store.m_readCache.clear();
}

int cCatalogClient::readFile(std::string folder, std::string& out, std::string name) {
  const std::string path = folder + name;
  m_lastReadPath = path;
  m_lastReadFault.clear();
  const bool cached = m_cacheScopes > 0 && !m_storageRoot.empty() && path.rfind(m_storageRoot, 0) == 0;
  if (cached) {
    if (const auto hit = m_readCache.find(path); hit != m_readCache.end()) {
      out = hit->second;
      return STATUS_OK;
    }
  }
  std::string text, why;
  const Utils::ReadStatus read = Utils::readStateFile(path, text, &why);
  if (read != Utils::ReadStatus::Ok) {
    m_lastReadFault = read == Utils::ReadStatus::Unreadable ? why : "there is no such file";
    LogInfo("Cannot open file for reading: " + path + (read == Utils::ReadStatus::Unreadable ? " (" + why + ")" : ""));
    return STATUS_FILE_ERROR;
  }
  // The first line, cut in place: no second copy of a large file.
  const bool hadText = !text.empty();
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  out = std::move(text);
  if (!out.empty()) {
    if (cached) m_readCache[path] = out;
    return STATUS_OK;
  }

  LogError("Empty string read from file: " + name);
  if (hadText) return STATUS_OK;
  m_lastReadFault = "it is empty";
  // A zero-length catalog file is a leftover of an interrupted refresh; files
  // outside the catalog folder (the installer tool's records, other
  // subsystems' files) may be being rewritten by their owner and stay.
  const bool ownFile = !m_storageRoot.empty() && path.rfind(m_storageRoot, 0) == 0 && !hasParentStep(path);
  if (ownFile) (void)Utils::removeStateFile(path);
  return STATUS_FILE_ERROR;
}

int cCatalogClient::writeFile(std::string folder, std::string content, std::string name, std::string& errorJson) {
  const std::string tempPath = folder + name + str(TEMP_SUFFIX);
  const std::string targetPath = folder + name;
  m_readCache.erase(targetPath);
  // The text up to its first zero byte, all of it.
  content.resize(std::strlen(content.c_str()));

  // Parallel writers of this folder take turns. The free space left once the
  // temporary file is written must still hold it; otherwise the temporary
  // file stays and the target is untouched.
  const char* step = "";
  const int error = Utils::replaceFile(targetPath, tempPath, content, 0644, step, [&]() {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) {
      LogError("Failed statvfs on Path- " + folder + " with error " + errorText(errno));
      return STATUS_FILE_ERROR;
    }
    const unsigned long long freeBytes =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    if (!content.empty() && freeBytes < content.size()) {
      Utils::ErrorMessage::generateErrorJson("15", "500", "Insufficient Disk Space",
                                             "Insufficient Disk Space at " + folder, errorJson);
      return STATUS_NO_SPACE;
    }
    return STATUS_OK;
  });
  if (error == 0) return STATUS_OK;
  const std::string failed = step;
  if (failed == "check") return error;
  if (failed == "lock") {
    std::string why = errorText(error);
    const int opened = Utils::openOwnFolder(folder, why);  // a refused folder says why
    if (opened >= 0) ::close(opened);
    LogError("Failed to acquire lock on temp file at- " + tempPath + " with error: " + why);
    return STATUS_FILE_ERROR;
  }
  if (failed == "write" || failed == "sync") {
    LogError("Failed to write to temp file at- " + tempPath + " with error: " + errorText(error));
    return (error == ENOSPC || error == ENOBUFS) ? STATUS_NO_SPACE : STATUS_FILE_ERROR;
  }
  if (failed == "rename") {
    // The old file stays until the rename replaces it in one step; only a
    // folder in the target's place cannot be replaced.
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) {
      LogError("Cannot remove old file: " + targetPath);
    } else {
      LogError("Cannot rename temp file: " + tempPath + " to " + targetPath + " with error: " + errorText(error));
    }
    return STATUS_FILE_ERROR;
  }
  LogError("Failed to create temp file at- " + tempPath + " with error: " + errorText(error));
  return STATUS_FILE_ERROR;
}

int cCatalogClient::getCatalog(std::string& out) { return readCatalogFile(out); }

int cCatalogClient::readCatalogFile(std::string& out) {
  const std::string name = str(TAMB_CATALOG) + str(JSON_SUFFIX);
  const int rc = readFile(m_storageRoot, out, name);
  if (rc != STATUS_OK) LogError("Cannot open catalog file." + m_storageRoot + name);
  return rc;
}

int cCatalogClient::writeCatalogFile(std::string content, std::string& errorJson) {
  return writeFile(m_storageRoot, std::move(content), str(TAMB_CATALOG) + str(JSON_SUFFIX), errorJson);
}

}  // namespace Tamb
