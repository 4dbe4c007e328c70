#include "catalog/catalog_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "catalog/catalog_files.h"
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

// Reads up to the first newline (dropped). False when the file cannot be
// opened as a regular file or read.
bool readFirstLine(const std::string& path, std::string& line, off_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  size = info.st_size;
  std::string text;
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    const char* newline = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    if (newline != nullptr) {
      text.append(buffer, static_cast<std::size_t>(newline - buffer));
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return false;
  line = std::move(text);
  return true;
}

bool setWriteLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = ::getpid();
  return ::fcntl(fd, F_SETLK, &lock) == 0;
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
  if (m_callback != nullptr) m_callback->error(text);
}

void cCatalogClient::LogInfo(std::string text) {
  if (m_callback != nullptr) m_callback->info(text);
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
std::string cCatalogClient::recordBase() const { return m_recordBase.empty() ? str(BASE_LOCATION) : m_recordBase; }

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
    storageLocation = Utils::dataHome() + "/catalog/";
  }
  return STATUS_OK;
}

int cCatalogClient::initialize() {
  m_storageRoot.clear();
  std::string base;
  findStorageLocation(base, m_storageRoot);
  (void)::mkdir(m_storageRoot.c_str(), 0755);
  for (std::string_view folder : {TAMB_PRODUCT, TAMB_PACKAGE, TAMB_COMPONENT, TAMB_MERGED_PRODUCT, TAMB_MERGED_PACKAGE,
                                  TAMB_MERGED_COMPONENT, TAMB_PRODUCT_V3}) {
    createStorageLocation(m_storageRoot + str(folder));
  }
  return STATUS_OK;
}

int cCatalogClient::createStorageLocation(std::string path) {
  (void)::mkdir(path.c_str(), 0755);
  if (::chmod(path.c_str(), 0755) != 0) {
    const int error = errno;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 07777) == 0) {
      LogError("Failed chmod: " + path + " Error Code : " + std::to_string(error) +
               " Error String : " + errorText(error));
    }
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
  const bool cached = m_cacheScopes > 0 && !m_storageRoot.empty() && path.rfind(m_storageRoot, 0) == 0;
  if (cached) {
    if (const auto hit = m_readCache.find(path); hit != m_readCache.end()) {
      out = hit->second;
      return STATUS_OK;
    }
  }
  std::string line;
  off_t size = 0;
  if (!readFirstLine(path, line, size)) {
    LogInfo("Cannot open file for reading: " + path);
    return STATUS_FILE_ERROR;
  }
  out = std::move(line);
  if (!out.empty()) {
    if (cached) m_readCache[path] = out;
    return STATUS_OK;
  }

  LogError("Empty string read from file: " + name);
  if (size != 0) return STATUS_OK;
  // A zero-length catalog file is a leftover of an interrupted refresh; files
  // outside the catalog folder (the installer tool's records, other
  // subsystems' files) may be being rewritten by their owner and stay.
  const bool ownFile = !m_storageRoot.empty() && path.rfind(m_storageRoot, 0) == 0 && !hasParentStep(path);
  if (ownFile) (void)::unlink(path.c_str());
  return STATUS_FILE_ERROR;
}

int cCatalogClient::writeFile(std::string folder, std::string content, std::string name, std::string& errorJson) {
  const std::string tempPath = folder + name + str(TEMP_SUFFIX);
  const std::string targetPath = folder + name;
  m_readCache.erase(targetPath);
  (void)::unlink(tempPath.c_str());

  const int fd = ::open(tempPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    LogError("Failed to create temp file at- " + tempPath + " with error: " + errorText(errno));
    return STATUS_FILE_ERROR;
  }
  auto discardTemp = [&]() {
    if (::unlink(tempPath.c_str()) != 0) {
      LogError("Cannot remove old file: " + tempPath + " with error: " + errorText(errno));
    }
  };

  if (!setWriteLock(fd, F_WRLCK)) {
    const int error = errno;
    LogError("Failed to acquire lock on temp file at- " + tempPath + " with error: " + errorText(error));
    (void)::fsync(fd);
    ::close(fd);
    discardTemp();
    return STATUS_FILE_ERROR;
  }

  // The text up to its first zero byte, all of it: a short write is retried
  // and a write that cannot go on fails the whole store.
  const char* data = content.c_str();
  std::size_t left = std::strlen(data);
  int writeError = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeError = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (writeError == 0 && ::fsync(fd) != 0) writeError = errno;
  (void)setWriteLock(fd, F_UNLCK);
  if (::close(fd) != 0 && writeError == 0) writeError = errno;
  if (writeError != 0) {
    LogError("Failed to write to temp file at- " + tempPath + " with error: " + errorText(writeError));
    discardTemp();
    return (writeError == ENOSPC || writeError == ENOBUFS) ? STATUS_NO_SPACE : STATUS_FILE_ERROR;
  }

  struct stat info {};
  const std::int32_t size = ::stat(tempPath.c_str(), &info) == 0 ? static_cast<std::int32_t>(info.st_size) : 0;

  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) {
    LogError("Failed statvfs on Path- " + folder + " with error " + errorText(errno));
    return STATUS_FILE_ERROR;
  }
  const unsigned long long freeBytes =
      static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
  if (size > 0 && freeBytes < static_cast<unsigned long long>(size)) {
    Utils::ErrorMessage::generateErrorJson("15", "500", "Insufficient Disk Space",
                                           "Insufficient Disk Space at " + folder, errorJson);
    return STATUS_NO_SPACE;
  }

  // The old file stays until the rename replaces it in one step; only a
  // folder in the target's place cannot be replaced.
  struct stat target {};
  if (::lstat(targetPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    LogError("Cannot remove old file: " + targetPath);
    return STATUS_FILE_ERROR;
  }
  if (::rename(tempPath.c_str(), targetPath.c_str()) != 0) {
    LogError("Cannot rename temp file: " + tempPath + " to " + targetPath + " with error: " + errorText(errno));
    return STATUS_FILE_ERROR;
  }
  std::string finalPath = targetPath;
  Utils::setFilePermission(finalPath);
  return STATUS_OK;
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
