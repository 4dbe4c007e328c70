#include "web/download_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "catalog/catalog_client.h"
#include "common/tamb_client.h"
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
  if (last.empty() || last == "." || last == ".." || last.find('/') != std::string::npos ||
      last.find('\0') != std::string::npos)
    return "";
  return last;
}

bool isSafeNamePart(const std::string& part) {
  return std::all_of(part.begin(), part.end(), [](unsigned char c) { return isSafeCharacter(c, "._-+"); });
}

std::string loggedUrl(const std::string& url) { return url.substr(0, url.find('?')); }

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

PartFile::~PartFile() { discard(); }

int PartFile::create(const std::string& finalPath, const std::string& stamp) {
  discard();
  std::string name = finalPath + "_" + stamp + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never through a link
  if (fd < 0) return errno;
  m_path = name;
  if (::fchmod(fd, 0644) != 0 || (m_file = ::fdopen(fd, "w+b")) == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(m_path.c_str());
    m_path.clear();
    return error;
  }
  std::setvbuf(m_file, nullptr, _IOFBF, DOWNLOAD_BUFFER_SIZE);
  return 0;
}

std::int64_t PartFile::size() {
  if (m_file == nullptr) return 0;
  std::fflush(m_file);
  struct stat info {};
  return ::fstat(fileno(m_file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

int PartFile::commit(const std::string& finalPath) {
  if (m_file == nullptr) return EBADF;
  int error = std::fflush(m_file) == 0 ? 0 : errno;
  if (std::fclose(m_file) != 0 && error == 0) error = errno;
  m_file = nullptr;
  if (error == 0 && ::rename(m_path.c_str(), finalPath.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(m_path.c_str());
  }
  m_path.clear();
  return error;
}

void PartFile::discard() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  if (!m_path.empty()) ::unlink(m_path.c_str());
  m_path.clear();
}

void setOSDistTypeForTesting(int type) { g_osDistTypeForTesting = type; }

int osDistType() { return g_osDistTypeForTesting != 0 ? g_osDistTypeForTesting : cTambClient::GetOSDistType(); }

}  // namespace Tamb::WebClientPrivate
