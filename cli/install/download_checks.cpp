// Checks on what the installation roads take from outside before acting on
// it: the downloaded package that a root tool will run, and the system's
// release description that picks the package flavour.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/atomic_file.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "install/install_private.h"

namespace InstallHelperPrivate {
namespace {

constexpr size_t OS_RELEASE_CAP = 64 * 1024;

std::string unquoted(std::string value) {
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string distributionOf(const std::string& id) {
  const std::string name = Utils::toLower(id);
  if (name == "debian" || name == "ubuntu") return "Debian";
  if (name == "fedora" || name == "rhel" || name == "centos") return "Fedora";
  return "";
}

}  // namespace

namespace {

// A download of ours is reached as the cache names it: no link on the way.
int checkDownload(const std::string& path, std::string& why) {
  std::string resolved;
  if (const int error = Utils::checkHandedPath(path, false, resolved, why)) return error;
  if (resolved == path) return 0;
  why = "refusing " + path + ": it is reached through a link";
  return ELOOP;
}

}  // namespace

bool isOwnDownload(const std::string& path) {
  std::string why;
  return checkDownload(path, why) == 0;
}

bool usableDownload(const std::string& path) {
  std::string why;
  if (checkDownload(path, why) == 0) return true;
  LogHelper::sayError("The package " + path + " is not handed to the installer tool: " + why);
  return false;
}

bool handOn(const std::string& path, const Utils::HandedRule& rule, HandedToTool& handed, const char* kind,
            bool copy) {
  std::string why;
  const int error =
      handed.gate.open(path, rule, copy ? Utils::HandedCopy::WhenUntrusted : Utils::HandedCopy::Never, why);
  if (error == 0 && handed.gate.source() < 0) return true;
  if (error == 0) {
    // Another user could change it: the tool gets a copy of ours instead,
    // taken from the gate's one opening of the file.
    LogHelper::logInfo(std::string("The ") + kind + " " + path + " is copied for the installer tool: " +
                       handed.gate.copyReason());
    if (!handed.copy.copyFrom(handed.gate.source(), path)) return false;
    handed.gate.useCopy(handed.copy.path());
    return true;
  }
  // On standard error: a road in JSON mode keeps its standard output for the
  // result object.
  LogHelper::sayError(std::string("The ") + kind + " " + path + " is not handed to the installer tool: " + why);
  return false;
}

bool handedConfiguration(std::string& config, HandedToTool& handed) {
  if (config.empty()) return true;
  constexpr Utils::HandedRule CONFIGURATION{true, true, Utils::HandedRule::Missing::MadeFolder};
  if (!handOn(config, CONFIGURATION, handed, "configuration")) return false;
  config = handed.path();
  return true;
}

std::string distributionFromOsRelease(const std::string& text) {
  std::string id;
  std::string idLike;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "ID") id = unquoted(line.substr(equals + 1));
    if (key == "ID_LIKE") idLike = unquoted(line.substr(equals + 1));
  }
  if (const std::string type = distributionOf(id); !type.empty()) return type;
  std::istringstream words(idLike);
  std::string word;
  while (words >> word) {
    if (const std::string type = distributionOf(word); !type.empty()) return type;
  }
  return "";
}

std::string distributionType() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::string text(OS_RELEASE_CAP, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return distributionFromOsRelease(text);
  }
  return "";
}

}  // namespace InstallHelperPrivate
