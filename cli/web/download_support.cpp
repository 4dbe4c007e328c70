#include "web/download_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "catalog/catalog_client.h"
#include "common/tamb_client.h"
#include "common/temporary_paths.h"
#include "common/utils.h"

namespace Tamb::WebClientPrivate {

namespace {

int g_osDistTypeForTesting = 0;

// Large enough that a fast transfer is not held up by small writes.
constexpr std::size_t DOWNLOAD_BUFFER_SIZE = 1 << 20;

bool isSafeCharacter(unsigned char c, const char* extra) {
  return std::isalnum(c) != 0 || (c != 0 && std::strchr(extra, c) != nullptr);
}

}  // namespace

int callWithReport(cTambWebClient& client, const GatewayCall& call, const FailureReport& report,
                   RestClient::Response& response, std::string& errorText) {
  const std::string before = errorText;
  GatewayCall plain = call;
  plain.detailedError = false;  // the report below replaces the plain one
  int status = client.callGateway(plain, response, errorText);
  if (status != 7 && status != 12) return status;
  if (!report.statusBy503) status = 7;

  const std::string code = std::to_string(response.code);
  std::string id = report.idIsStatus ? std::to_string(status) : "0";
  std::string message;
  std::string details;
  switch (report.form) {
    case ReportForm::Prefixed:
      message = report.text + code;
      details = message + " " + response.body;
      break;
    case ReportForm::Worded:
      message = report.text + code;
      details = response.body;
      break;
    case ReportForm::PackageDetail:
    case ReportForm::ServerDetail: {
      std::string detail;
      if (!client.readErrorDetail(response.body, detail)) {
        if (report.unreadableEndsWith8) {
          errorText = before;
          return 8;
        }
        id = std::to_string(8);
      }
      const std::string text = client.extractErrorMsg(response.code, detail);
      if (report.form == ReportForm::PackageDetail) {
        message = "Error fetching package from server Cannot get package details: " + code;
        details = text.empty() ? response.body : text;
      } else {
        message = text + " : " + code;
        details = "Error response from License Server : " + code + " " + response.body;
      }
      break;
    }
  }
  Utils::ErrorMessage::generateErrorJson(id, report.errorCode.empty() ? code : report.errorCode, message, details,
                                         errorText);
  return status;
}

int readPackageFile(cTambWebClient& client, const std::string& packageId, Json::Value& package,
                    std::string& errorText) {
  const std::string notFound = "Unable to find package id : " + packageId;
  std::string text;
  if (const int status = cCatalogClient::getInstance()->getPackage(packageId, text)) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(status), "500", notFound, notFound, errorText);
    client.LogError(errorText);
    return status;
  }
  if (!Json::read(text, package) || package.type() != Json::Type::Object) {
    client.LogError("Failed parsing JSON: " + text);
    Utils::ErrorMessage::generateErrorJson("8", "500", notFound, notFound, errorText);
    return 8;
  }
  return 0;
}

std::string memberText(const Json::Object& object, const char* name) {
  const Json::Value* value = Json::findLast(object, name);
  return value != nullptr && value->type() == Json::Type::String ? value->getString() : std::string();
}

int unusableName(const std::string& what, const std::string& name, std::string& errorText) {
  const std::string message = "Unusable " + what + " in the server's answer";
  Utils::ErrorMessage::generateErrorJson("8", "500", message, message + " : " + name, errorText);
  return 8;
}

bool isSafeToken(const std::string& token) {
  if (token.empty() || token == "." || token == "..") return false;
  return std::all_of(token.begin(), token.end(), [](unsigned char c) { return isSafeCharacter(c, "._-"); });
}

std::string usableFileName(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  std::string last = slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
  // A control character in a name would be stored and then printed as it
  // is (a line feed forging a line of output, an escape sequence). A name of
  // a partial file would be taken for one a killed run left: the next
  // download's clean-up would remove the finished package.
  if (last.empty() || last == "." || last == ".." || last.find('/') != std::string::npos ||
      Utils::hasControlCharacter(last) || isPartFileName(last, ""))
    return "";
  return last;
}

bool isSafeNamePart(const std::string& part) {
  return std::all_of(part.begin(), part.end(), [](unsigned char c) { return isSafeCharacter(c, "._-+"); });
}

std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H%M%S", &local);
  return text;
}

bool isCompleteFile(const std::string& path, std::int64_t size) {
  struct stat info {};
  return size > 0 && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::int64_t>(info.st_size) == size;
}

namespace {

constexpr const char* PART_MARK = ".part-";
constexpr std::size_t STAMP_DIGITS = 6;
constexpr std::size_t RANDOM_PART = 6;  // mkostemp's XXXXXX

// The partial file being written, held for the ending signals, which remove
// it before the program ends. Downloads run one at a time on the main thread.
Utils::TemporaryPath g_part;

void rememberPart(const std::string& path) { (void)g_part.hold(path, Utils::TemporaryPath::Kind::File); }

void forgetPart() { g_part.keep(); }

// Removes folder/name when it is a partial file that no run writes: a regular
// file of ours, not locked, still the same file when it goes.
void removeIfStale(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
    (void)::unlinkat(folder, name, 0);
  ::close(fd);
}

// Calls visit(folder, name) for each entry of the folder at name below parent
// (not following links).
template <class Visit>
void forEachEntry(int parent, const char* name, Visit visit) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    visit(::dirfd(dir), entry->d_name);
  }
  ::closedir(dir);
}

void removeStaleIn(int parent, const char* folder, const std::string& finalName) {
  forEachEntry(parent, folder, [&](int fd, const char* name) {
    if (isPartFileName(name, finalName)) removeIfStale(fd, name);
  });
}

}  // namespace

bool isPartFileName(const std::string& name, const std::string& finalName) {
  const std::size_t mark = name.rfind(PART_MARK);
  if (mark == std::string::npos || name.size() != mark + std::strlen(PART_MARK) + RANDOM_PART) return false;
  if (mark < STAMP_DIGITS + 2 || name[mark - STAMP_DIGITS - 1] != '_') return false;
  for (std::size_t i = mark - STAMP_DIGITS; i < mark; ++i)
    if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) return false;
  for (std::size_t i = mark + std::strlen(PART_MARK); i < name.size(); ++i)
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  return finalName.empty() || name.substr(0, mark - STAMP_DIGITS - 1) == finalName;
}

void removeStalePartFiles(const std::string& root) {
  const std::string cache = root + "/ZELCache";
  forEachEntry(AT_FDCWD, cache.c_str(), [](int cacheFd, const char* component) {
    forEachEntry(cacheFd, component, [](int componentFd, const char* token) {
      removeStaleIn(componentFd, token, "");
    });
  });
}

PartFile::~PartFile() { discard(); }

int PartFile::create(const std::string& finalPath, const std::string& stamp) {
  discard();
  const std::size_t slash = finalPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : finalPath.substr(0, slash);
  const std::string finalName = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  removeStaleIn(AT_FDCWD, folder.c_str(), finalName);

  const std::string pattern = finalPath + "_" + stamp + PART_MARK + std::string(RANDOM_PART, 'X');
  if (pattern.size() >= PATH_MAX) return ENAMETOOLONG;
  // From the file's creation until the handler knows it, a termination
  // waits: it would leave the file behind.
  const Utils::EndingSignalsBlocked blocked;
  for (int attempt = 0;; ++attempt) {
    std::string name = pattern;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never through a link
    if (fd < 0) return errno;
    // Another run's clean-up may have taken the new file for a stale one
    // before it was locked: then make another.
    // The file is 0600 until it is complete: no other user can open it, so
    // only a run of ours looking for stale files can hold its lock, and
    // that for a moment.
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      const int error = errno != 0 ? errno : ENOENT;
      ::close(fd);
      if (attempt < 3) continue;
      return error;
    }
    m_path = name;
    rememberPart(m_path);
    if ((m_file = ::fdopen(fd, "w+b")) == nullptr) {
      const int error = errno;
      ::close(fd);
      discard();
      return error;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, DOWNLOAD_BUFFER_SIZE);
    return 0;
  }
}

std::int64_t PartFile::size() {
  if (m_file == nullptr) return 0;
  std::fflush(m_file);
  struct stat info {};
  return ::fstat(fileno(m_file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

int PartFile::commit(const std::string& finalPath) {
  if (m_file == nullptr) return EBADF;
  // Renamed while still open and locked: no clean-up of another run can take
  // it for a stale one in between.
  int error = std::fflush(m_file) == 0 ? 0 : errno;
  // Readable by all once whole, as a package in the cache is.
  if (error == 0 && ::fchmod(fileno(m_file), 0644) != 0) error = errno;
  if (error == 0 && ::rename(m_path.c_str(), finalPath.c_str()) != 0) error = errno;
  if (error == 0) forgetPart();
  if (std::fclose(m_file) != 0 && error == 0) error = errno;
  m_file = nullptr;
  if (error != 0) discard();
  m_path.clear();
  return error;
}

void PartFile::discard() {
  forgetPart();
  if (!m_path.empty()) ::unlink(m_path.c_str());
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_path.clear();
}

void setOSDistTypeForTesting(int type) { g_osDistTypeForTesting = type; }

int osDistType() { return g_osDistTypeForTesting != 0 ? g_osDistTypeForTesting : cTambClient::GetOSDistType(); }

}  // namespace Tamb::WebClientPrivate
