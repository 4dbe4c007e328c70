// The install configuration dialogue: before the installer tool installs a
// package, the user picks versions of the package's dependencies and add-ons.
// The choices are merged with a configuration the user may have given and
// written as a JSON file that the tool receives with -config.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/utils.h"
#include "common/atomic_file.h"
#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/version.h"
#include "install/catalog_port.h"
#include "install/install_helper.h"
#include "install/install_private.h"
#include "products/catalog_helper.h"

using namespace InstallHelperPrivate;

namespace {

constexpr int STATUS_FAILED = 1;
// Far above any real configuration (a few KiB); a larger file is refused
// before it is read.
constexpr std::size_t CONFIG_SIZE_CAP = 4 * 1024 * 1024;
const char* const INFO_PREFIX = "[Info] : ";
const char* const CUSTOM_INSTALL_PATH = "CustomInstallPath";
const char* const CONFIG_SUFFIX = "-installConfig.json";
// Room left in a file name for the run's own characters and the suffix.
constexpr std::size_t CONFIG_STEM_MAX = 200;

// The configuration the pass starts from: none for an empty path or a file
// that is not there; false (printed) for one that cannot be read: a link, a
// FIFO, a device, a file above the cap or a read error. Its lines are joined
// without their line ends.
bool readInputConfig(const std::string& path, const std::string& key, InputConfig& input) {
  input = InputConfig{};
  if (path.empty()) return true;
  std::string text;
  std::string why;
  switch (Utils::readStateFile(path, text, &why, CONFIG_SIZE_CAP)) {
    case Utils::ReadStatus::Missing:
      return true;
    case Utils::ReadStatus::Unreadable:
      LogHelper::logError("Cannot read install configuration " + path + ": " + why, true);
      return false;
    case Utils::ReadStatus::Ok:
      break;
  }
  // An empty file (one made for the installer tool) holds no configuration.
  if (text.empty()) return true;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  input = parseInputConfig(text, key);
  return true;
}

// Writes the configuration of a package to a file of this run's own under
// "/tmp/": "/tmp/pkg.zel-Ab12Cd-installConfig.json" for /home/user/pkg.zel.
// The name is new (created exclusively), so parallel runs never share one
// and nothing else can be in its place; the shared folder is not locked.
// 0 with the path, or the errno.
int writeConfigFile(const std::string& packagePath, const std::string& text, std::string& path) {
  const size_t slash = packagePath.rfind('/');
  std::string stem = slash == std::string::npos ? packagePath : packagePath.substr(slash + 1);
  if (stem.size() > CONFIG_STEM_MAX) stem.resize(CONFIG_STEM_MAX);
  std::string name = TEMP_FOLDER_PATH + stem + "-XXXXXX" + CONFIG_SUFFIX;
  const int fd = ::mkostemps(name.data(), static_cast<int>(std::strlen(CONFIG_SUFFIX)), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
  for (size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) error = put < 0 ? errno : EIO;
    else done += static_cast<size_t>(put);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    return error;
  }
  path = name;
  return 0;
}

// The version as the menus and the configuration file show it: all four
// numbers, then the tags ("2.0" => "2.0.0.0", "1.0-RC" => "1.0.0.0-rc").
std::string fullText(const Utils::Version& version) {
  const auto& part = version.getVersionInt();
  std::string text = std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]) + "." +
                     std::to_string(part[3]);
  if (!version.getPreRelease().empty()) text += "-" + version.getPreRelease();
  if (!version.getBuildTag().empty()) text += "+" + version.getBuildTag();
  return text;
}

// Distinct full version texts, highest first.
std::vector<std::string> distinctVersionsDescending(std::vector<Utils::Version> versions) {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const Utils::Version& a, const Utils::Version& b) { return b < a; });
  std::vector<std::string> texts;
  for (const Utils::Version& version : versions) {
    const std::string text = fullText(version);
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  }
  return texts;
}

std::string entryOf(const std::string& name, const std::string& version) {
  return version.empty() ? name : name + "::" + version;
}

// The dialogue for one pass; the members of the file to write, or a status.
class ConfigPass {
 public:
  ConfigPass(ePackageType kind, InputConfig input) : m_kind(kind), m_input(std::move(input)) {
    m_customPath = m_input.customPath;
  }

  // 0 when every component was handled, 1 after a printed failure; finished
  // is cleared when a component without packages ends the pass early.
  int ask(const std::vector<ComponentInfo>& components, bool& finished) {
    finished = true;
    for (const ComponentInfo& component : components) {
      LogHelper::logInfo("Component:" + component.ComponentName + " ShowVersion:" + component.ShowVersion +
                         " Primary:" + component.Primary + " InstallOption:" + component.InstallOption +
                         " MinVersion:" + component.MinVersion + " MaxVersion:" + component.MaxVersion);
      if (component.ShowVersion != "True") continue;
      const auto preset = m_input.preselected.find(component.ComponentName);
      if (preset != m_input.preselected.end() && !preset->second.empty()) continue;
      bool endPass = false;
      if (const int status = askComponent(component, endPass); status != 0) return status;
      if (endPass) {
        finished = false;
        return 0;
      }
    }
    return 0;
  }

  // The members of the configuration file, in their order.
  Json::Object members() {
    const bool nothingPreselected = m_input.preselected.empty();
    Json::Array entries;
    for (const auto& [name, version] : m_choices) {
      entries.emplace_back(entryOf(name, version));
      m_input.preselected.erase(name);
    }
    for (const auto& [name, version] : m_input.preselected) entries.emplace_back(entryOf(name, version));

    Json::Object out;
    const std::string key = m_kind == PACKAGE_DEPENDENCIES ? DEPENDENCIESJSONTAG : ADDONSJSONTAG;
    const auto carryOver = [&](bool skipCustomPath) {
      for (const Json::Pair& member : m_input.members) {
        if (skipCustomPath && member.name == CUSTOM_INSTALL_PATH) continue;
        if (!entries.empty() && member.name == key) continue;
        out.push_back(member);
      }
      if (!entries.empty()) out.push_back({key, Json::Value(entries)});
    };
    if (m_kind == PACKAGE_DEPENDENCIES) {
      carryOver(true);
      const std::string& path = !m_customPath.empty() ? m_customPath : m_installLocation;
      if (!path.empty()) {
        out.push_back({CUSTOM_INSTALL_PATH, path});
        out.push_back({"NoAppendVersion", true});
      }
    } else if (m_kind == PACKAGE_ADDONS) {
      if (nothingPreselected) out.push_back({"InstallCheckedAddons", true});
      carryOver(false);
    }
    return out;
  }

 private:
  int askComponent(const ComponentInfo& component, bool& endPass) {
    const std::string& name = component.ComponentName;
    const bool primary = component.Primary == "True";
    InstalledState state;
    std::vector<Installation> inRange;
    std::string installedVersion = "None";
    if (catalog().installedComponent(name, state) != 0) {
      LogHelper::logError("Error occured while getting installed component information", true);
      state = InstalledState{};
    } else {
      if (state.found) installedVersion = state.version;
      m_installLocation = component.Primary == "False" ? std::string() : state.installLocation;
      LogHelper::logInfo(state.found ? "Product is installed" : "Product is not installed");
      (void)CatalogHelper::getInstallListInRange(state.installs, inRange, component.MinVersion,
                                                 component.MaxVersion);
    }

    if (primary && state.found && inRange.empty()) {
      LogHelper::logInfo("Primary Component: " + name + "::" + installedVersion + " was installed", true);
      return checkPrimaryBounds(component, installedVersion);
    }
      if (primary && !inRange.empty()) return selectPrimaryInstallation(component, inRange);
    if (primary && component.InstallOption == "CheckOnly") return 0;
    return chooseVersion(component, endPass);
  }

  static int checkPrimaryBounds(const ComponentInfo& component, const std::string& version) {
    if (InstallHelper::isAcceptedVersion(version, component.MinVersion, component.MaxVersion)) return 0;
    LogHelper::logError("Please install a version of " + component.ComponentName + " within [" +
                            component.MinVersion + "-" + component.MaxVersion + "]",
                        true);
    return STATUS_FAILED;
  }

  int selectPrimaryInstallation(const ComponentInfo& component, const std::vector<Installation>& inRange) {
    const std::string& name = component.ComponentName;
    const Installation* selected = &inRange.front();
    if (inRange.size() == 1) {
      LogHelper::logInfo("Primary Component: " + name + "::" + selected->version + " was installed", true);
      if (checkPrimaryBounds(component, selected->version) != 0) return STATUS_FAILED;
    } else {
      LogHelper::logInfo("Primary Component: " + name + " : Multiple versions were installed", true);
      std::vector<Utils::Version> versions;
      for (const Installation& install : inRange) versions.emplace_back(install.version);
      // Installations are listed under the full text of their version; one
      // spelled otherwise is reached by its position in the list instead.
      std::vector<const Installation*> menu;
      for (const std::string& text : distinctVersionsDescending(versions))
        for (const Installation& install : inRange)
          if (install.version == text) menu.push_back(&install);
      for (size_t i = 0; i < menu.size(); ++i)
        std::cout << "    (" << i + 1 << ") " << Utils::printable(menu[i]->version) << " : "
                  << Utils::printable(menu[i]->installLocation) << "\n";
      std::cout << "Select the version of Primary Component to be installed [1-" << menu.size() << "] : "
                << std::flush;
      const size_t choice = readChoice();
      if (choice >= 1 && choice <= menu.size()) {
        selected = menu[choice - 1];
      } else if (choice >= 1 && choice <= inRange.size()) {
        selected = &inRange[choice - 1];
      } else {
        LogHelper::logError("Selecting the version of Primary Component (" + name + ") can't be skipped");
        return STATUS_FAILED;
      }
    }
    LogHelper::logInfo("Selected: " + selected->version + " : " + selected->packageFile + " : " +
                       selected->installLocation);
    m_installLocation = selected->installLocation;
    if (m_customPath.empty()) m_customPath = m_installLocation;
    return 0;
  }

  int chooseVersion(const ComponentInfo& component, bool& endPass) {
    const std::string& name = component.ComponentName;
    std::list<Tamb::cPackageDetails> packages;
    if (catalog().componentPackages(name, packages, component.MinVersion, component.MaxVersion) != 0) return 0;
    if (packages.empty()) {
      endPass = true;
      return 0;
    }
    std::vector<Utils::Version> versions;
    for (const Tamb::cPackageDetails& package : packages) versions.emplace_back(package.version);
    const std::vector<std::string> texts = distinctVersionsDescending(versions);
    if (packages.size() == 1) {
      m_choices.emplace(name, texts.front());
      return 0;
    }
    std::cout << "\nAvailable versions for Component: " << Utils::printable(name) << "\n";
    for (size_t i = 0; i < texts.size(); ++i)
      std::cout << "    (" << i + 1 << ") " << Utils::printable(texts[i]) << "\n";
    std::cout << "Select the version to be installed [1-" << texts.size() << ", Any other value to skip] : "
              << std::flush;
    const size_t choice = readChoice();
    if (choice >= 1 && choice <= texts.size()) m_choices.emplace(name, texts[choice - 1]);
    return 0;
  }

  ePackageType m_kind;
  InputConfig m_input;
  std::string m_customPath;
  std::string m_installLocation;
  std::map<std::string, std::string> m_choices;  // the first choice of a name wins
};

}  // namespace

namespace InstallHelperPrivate {

InputConfig parseInputConfig(const std::string& text, const std::string& key) {
  InputConfig input;
  Json::Value value;
  if (!Json::read(text, value) || value.type() != Json::Type::Object) {
    LogHelper::logError("Failed parsing JSON: " + text);
    return input;
  }
  input.isObject = true;
  input.members = value.getObject();
  for (const Json::Pair& member : input.members) {
    if (member.name == key && member.value.type() == Json::Type::Array) {
      for (const Json::Value& entry : member.value.getArray()) {
        if (entry.type() != Json::Type::String) continue;
        std::string name;
        std::string version;
        if (InstallHelper::parseCompNameVersion(entry.getString(), name, version) == 0)
          input.preselected.emplace(name, version);  // the first entry of a name wins
      }
    } else if (member.name == CUSTOM_INSTALL_PATH && member.value.type() == Json::Type::String) {
      input.customPath = member.value.getString();
    }
  }
  return input;
}

size_t readChoice() {
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t i = line.find_first_not_of(" \t\r\f\v");
    if (i == std::string::npos) continue;
    if (line[i] == '-') return 0;  // no menu has negative numbers
    if (line[i] == '+') ++i;
    size_t choice = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
      choice = choice * 10 + static_cast<size_t>(line[i] - '0');
      if (choice > 1000000) break;  // far beyond any list; stays out of range
    }
    return choice;
  }
  return 0;
}

}  // namespace InstallHelperPrivate

void InstallHelper::parseComponentsInfo(std::string answer, std::string key, std::vector<ComponentInfo>& components,
                                        int& errorCode) {
  Json::Value value;
  if (!Json::read(answer, value) || value.type() != Json::Type::Object) {
    LogHelper::logError("Failed parsing JSON: " + answer);
    return;
  }
  for (const Json::Pair& member : value.getObject()) {
    if (member.name == "errorCode" && member.value.type() == Json::Type::Int) {
      // A code beyond 32 bits is no success either.
      const std::int64_t code = member.value.getInt64();
      errorCode = code >= INT_MIN && code <= INT_MAX ? static_cast<int>(code) : STATUS_FAILED;
    } else if (member.name == key && member.value.type() == Json::Type::Array) {
      for (const Json::Value& element : member.value.getArray()) {
        if (element.type() != Json::Type::Object) continue;
        ComponentInfo info;
        const std::pair<const char*, std::string ComponentInfo::*> fields[] = {
            {"ComponentName", &ComponentInfo::ComponentName}, {"MinVersion", &ComponentInfo::MinVersion},
            {"MaxVersion", &ComponentInfo::MaxVersion},       {"InstallOption", &ComponentInfo::InstallOption},
            {"AskUser", &ComponentInfo::AskUser},             {"ShowVersion", &ComponentInfo::ShowVersion},
            {"Primary", &ComponentInfo::Primary},             {"EmbedFileName", &ComponentInfo::EmbedFileName}};
        for (const Json::Pair& field : element.getObject()) {
          if (field.value.type() != Json::Type::String) continue;
          for (const auto& [name, slot] : fields)
            if (field.name == name) info.*slot = field.value.getString();
        }
        components.push_back(std::move(info));
      }
    }
  }
}

int InstallHelper::getPrimaryComponent(std::vector<ComponentInfo> components, ComponentInfo& primary) {
  int status = 1;
  for (const ComponentInfo& component : components) {
    if (component.Primary != "True") continue;
    primary = component;
    status = 0;
  }
  return status;
}

int InstallHelper::getInstallConfig(std::string packagePath, ePackageType kind, std::string& configPath) {
  const bool dependencies = kind == PACKAGE_DEPENDENCIES;
  const std::string verb = dependencies ? GETDEPENDENCIESCMD : GETADDONSCMD;
  const std::string key = dependencies ? DEPENDENCIESJSONTAG : ADDONSJSONTAG;
  const std::string noComponents = "Failed to get " + key + " Components from package";

  InputConfig input;
  if (!readInputConfig(configPath, key, input)) return STATUS_FAILED;
  ConfigPass pass(kind, std::move(input));

  std::string answer;
  (void)executeShellCommand({zelPath(), verb, absolutePath(packagePath)}, false, answer);
  if (answer.empty()) {
    LogHelper::logError(noComponents, true);
    return STATUS_FAILED;
  }
  if (answer.compare(0, std::strlen(INFO_PREFIX), INFO_PREFIX) == 0) {
    answer.erase(0, std::strlen(INFO_PREFIX));
  } else if (const size_t brace = answer.find('{'); brace != std::string::npos) {
    answer.erase(0, brace);
  }
  // An answer without an integer code is no success.
  int errorCode = -1;
  std::vector<ComponentInfo> components;
  parseComponentsInfo(answer, key, components, errorCode);
  if (errorCode != 0) {
    LogHelper::logError(noComponents, true);
    return STATUS_FAILED;
  }

  bool finished = true;
  if (const int status = pass.ask(components, finished); status != 0) return status;
  if (!finished) return 0;  // a component without packages: nothing is written

  const Json::Object members = pass.members();
  if (members.empty()) return 0;
  std::string written;
  if (const int error = writeConfigFile(packagePath, Json::write(Json::Value(members)), written); error != 0) {
    LogHelper::logError("Failed to write install configuration under " + TEMP_FOLDER_PATH + ": " +
                            std::strerror(error),
                        true);
    return STATUS_FAILED;
  }
  configPath = written;
  return 0;
}
