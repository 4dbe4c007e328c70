// Installed components: the installer tool's records read as installed
// state, installations and version ranges.
#include <algorithm>
#include <exception>
#include <functional>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "common/version.h"
#include "products/catalog_helper.h"
#include "products/products_private.h"

using namespace ProductsPrivate;

namespace {

// The switch has no default, so a compiler can warn when a new kind is added to the enum without a
// name here. The empty return covers a value outside the listed kinds.
const char* typeName(Json::Type type) {
  switch (type) {
    case Json::Type::Object: return "Object";
    case Json::Type::Array: return "Array";
    case Json::Type::String: return "string";
    case Json::Type::Bool: return "boolean";
    case Json::Type::Int: return "integer";
    case Json::Type::Real: return "real";
    case Json::Type::Null: return "null";
  }
  return "";
}

// One entry of an installations array; non-string values throw.
MultipleInstall readInstallation(const Json::Object& entry) {
  MultipleInstall install;
  for (const Json::Pair& m : entry) {
    // Both spellings of the version member are accepted, and a later one overwrites an earlier
    // one. Members with other names are passed over whatever their kind. A null is not skipped
    // here: {"Version":null} makes getString throw, and the record read that called this fails.
    if (m.name == "Version" || m.name == "version") install.version = m.value.getString();
    else if (m.name == "packageFile") install.packageFile = m.value.getString();
    else if (m.name == "InstallLocation") install.installLocation = m.value.getString();
    else if (m.name == "InstallConfig") install.installConfig = m.value.getString();
  }
  return install;
}

// The status of a read of installed records; a member of the wrong kind,
// which makes the read throw, leaves the record unreadable.
int readRecord(const std::string& what, const std::function<int()>& read) {
  // The flag starts as true and is cleared after read() has returned. An exception skips the
  // clearing line, so once guardedRead is back the flag still tells a throw from an ordinary
  // failure status.
  bool threw = true;
  const int status = guardedRead(what, [&] {
    const int result = read();
    threw = false;
    return result;
  });
  return threw ? Tamb::cCatalogClient::STATUS_RECORD_UNREADABLE : status;
}

}  // namespace

int CatalogHelper::getInstalledComponent(std::string productId, bool& found, std::string& version,
                                         std::string& packageFile, std::string& installLocation,
                                         std::string& installDate, std::vector<MultipleInstall>& installs) {
  (void)initialize();
  std::string record;
  // The flag starts as true and is handed to the client together with the record, so the test for
  // an empty record below sees what the call left in it.
  bool updateRequired = true;
  // A record that cannot be read, or that is no JSON, is no proof that
  // nothing is installed.
  const int read = readRecord("the installed record of product " + productId,
                              [&] { return catalogClient->getInstallDetailsV3(productId, record, updateRequired); });
  // Other statuses are not judged here; the record text and the flag decide what happens next.
  if (read == Tamb::cCatalogClient::STATUS_RECORD_UNREADABLE || read == Tamb::CatalogFiles::STATUS_PARSE_ERROR) {
    LogHelper::logError("Cannot read the installed record of " + productId);
    return STATUS_FAILED;
  }
  // No record with the flag still set means not installed, which is a successful answer; apart
  // from found, the outputs keep the caller's values. An empty record with the flag cleared goes
  // on to parsePackage, which rejects empty text and returns STATUS_FAILED.
  if (record.empty() && updateRequired) {
    found = false;
    return STATUS_OK;
  }
  return parsePackage(record, found, version, packageFile, installLocation, installDate, installs);
}

int CatalogHelper::getInstalledComponent(std::string name, bool exactName, bool& found, std::string& version,
                                         std::string& packageFile, std::string& installLocation,
                                         std::vector<MultipleInstall>& /*installs*/) {
  // Without exactName the core component is looked up: "Abc" becomes "abc.core". The record's name
  // is lowered too, so the comparison ignores case.
  const std::string target = Utils::toLower(exactName ? name : name + ".Core");
  // The outputs are reset before anything is read, so a failed read does not leave the caller's
  // old values looking like a result.
  found = false;
  version.clear();
  packageFile.clear();
  installLocation.clear();
  Json::Value records;
  if (readInstalledRecords(records) != STATUS_OK) return STATUS_FAILED;
  // The installer tool writes records as objects and these members as
  // strings (null: absent). Anything else makes the records unreadable: a
  // record that cannot be read is no proof that nothing is installed.
  auto member = [](const Json::Object& record, const char* name) {
    const Json::Value* value = Json::findFirst(record, name);
    return value == nullptr || value->isNull() ? std::string() : value->getString();
  };
  return guardedRead("the installed records", [&] {
    for (const Json::Value& record : records.getArray()) {
      const Json::Object& fields = record.getObject();
      // The first matching record wins. A ComponentName that is neither a string nor null throws,
      // even in a record that is not the one sought, and ends the whole search.
      if (Utils::toLower(member(fields, "ComponentName")) != target) continue;
      version = member(fields, "Version");
      packageFile = member(fields, "packageFile");
      installLocation = member(fields, "InstallLocation");
      // Set after the three members have been read: if one of them throws, found stays false
      // although version may already be filled.
      found = true;
      break;
    }
    return STATUS_OK;
  });
}

int CatalogHelper::getInstalledComponentByName(std::string component, bool& found, std::string& version,
                                               std::string& packageFile, std::string& installLocation,
                                               std::vector<MultipleInstall>& installs) {
  (void)initialize();
  std::string record;
  // Just the unreadable status is handled here. After any other one the record text decides, and
  // an empty text fails in parsePackage.
  if (readRecord("the installed record of " + component,
                 [&] { return catalogClient->getInstalledPackageByComponent(component, record); }) ==
      Tamb::cCatalogClient::STATUS_RECORD_UNREADABLE) {
    LogHelper::logError("Cannot read the installed record of " + component);
    return STATUS_FAILED;
  }
  // parsePackage needs somewhere to put the date; this lookup has no output for it, so the value
  // is dropped.
  std::string installDate;
  return parsePackage(record, found, version, packageFile, installLocation, installDate, installs);
}

// Accepts two shapes: a package with isInstalled true, whose details sit in installedComponent,
// and a bare component record with the details at the top level. The first is installed because it
// says so, the second when a version or an installation is found. If installations are present,
// the newest one then replaces version, package file and location.
int CatalogHelper::parsePackage(std::string text, bool& installed, std::string& version, std::string& packageFile,
                                std::string& installLocation, std::string& installDate,
                                std::vector<MultipleInstall>& installs) {
  Json::Value package;
  if (!Json::read(text, package) || package.type() != Json::Type::Object) {
    LogHelper::logError("Failed to parse package information");
    return STATUS_FAILED;
  }
  bool packageForm = false;
  // Points into package, so package must stay alive and unchanged until the component has been
  // parsed.
  const Json::Object* component = nullptr;
  try {
    for (const Json::Pair& member : package.getObject()) {
      // The value is read when the name matches, so a non-boolean isInstalled such as "yes" throws
      // and fails the parse before any output is touched. Of several installedComponent members
      // the last is used.
      if (member.name == "isInstalled" && member.value.getBool()) packageForm = true;
      if (member.name == "installedComponent") component = &member.value.getObject();
    }
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing package info");
    LogHelper::logError(e.what());
    return STATUS_FAILED;
  }

  int status = STATUS_OK;
  if (packageForm) {
    installed = true;
    // A package marked installed but without a component is parsed as an empty object: the status
    // is STATUS_OK, installed is true and the text outputs keep what the caller put in them.
    status = parseInstalledComponent(component != nullptr ? *component : Json::Object(), version, packageFile,
                                     installLocation, installDate, installs);
  } else {
    // The version decides below whether anything is installed, so a value left by the caller must
    // go first. The other outputs are not cleared, and entries already in installs count as
    // installations.
    version.clear();
    status = parseInstalledComponent(package.getObject(), version, packageFile, installLocation, installDate,
                                     installs);
    installed = !version.empty() || !installs.empty();
  }

  // Runs even after a failed parse. For {"Installations":[{"Version":"1"},7]} the status is
  // STATUS_FAILED, yet installed is true and version is "1", so callers must check the status
  // before they trust the outputs.
  if (!installs.empty()) {
    LogHelper::logInfo("Multiple Versions were installed");
    // Ascending order puts the newest at the back: 1.10.0 comes after 1.2.0. The sort is stable,
    // so among equal versions the one listed last is chosen.
    std::stable_sort(installs.begin(), installs.end(), compareVersion);
    const MultipleInstall& newest = installs.back();
    // All three are taken from the same entry, even where it holds an empty string, so that they
    // describe one installation. The date stays that of the record, as an entry carries none.
    version = newest.version;
    packageFile = newest.packageFile;
    installLocation = newest.installLocation;
    for (const MultipleInstall& install : installs)
      LogHelper::logInfo(install.version + " : " + install.packageFile + " : " + install.installLocation);
  }
  return status;
}

// Members are handled in document order and written straight to the outputs, so a failure keeps
// what came before it. With Version "2.0", then Installations "x", then InstallLocation "/o", the
// version is set and the location is not.
int CatalogHelper::parseInstalledComponent(std::vector<Json::Pair> members, std::string& version,
                                           std::string& packageFile, std::string& installLocation,
                                           std::string& installDate, std::vector<MultipleInstall>& installs) {
  try {
    for (const Json::Pair& member : members) {
      const Json::Value& value = member.value;
      // A null member counts as absent and leaves its output alone; without this line getString
      // would throw on it. The skip does not reach into the entries of an installations array.
      if (value.isNull()) continue;
      if (member.name == "packageFile") {
        packageFile = value.getString();
        LogHelper::logInfo("Parsed installed package location: " + packageFile);
      } else if (member.name == "Version") {
        version = value.getString();
        LogHelper::logInfo("Parsed installed version location: " + version);
      } else if (member.name == "InstallLocation") {
        installLocation = value.getString();
        LogHelper::logInfo("Parsed installed install location: " + installLocation);
      } else if (member.name == "InstallationDate") {
        // Keeps the date part: "2024-05-06T10:11:12" gives "2024-05-06". A shorter text such as
        // "2024" is kept whole, since substr stops at the end.
        installDate = value.getString().substr(0, DATE_LENGTH);
        LogHelper::logInfo("Parsed installed install Date: " + installDate);
      } else if (member.name == "Installations" || member.name == "InstalledVersions") {
        // Both member names feed the same list, so a record that has both gets the entries of
        // both.
        if (value.type() != Json::Type::Array) {
          LogHelper::logError(std::string("Multiple Installations is not an Array, type:") + typeName(value.type()));
          return STATUS_FAILED;
        }
        for (const Json::Value& entry : value.getArray()) {
          if (entry.type() != Json::Type::Object) {
            LogHelper::logError("Failed parsing : " + Json::write(entry));
            return STATUS_FAILED;
          }
          LogHelper::logInfo("Parsed installation Entry: " + Json::write(entry));
          // Appends without clearing, so the caller's entries stay. An entry that throws while
          // being read is not added, but those before it remain.
          installs.push_back(readInstallation(entry.getObject()));
        }
      }
    }
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing installed component info");
    LogHelper::logError(e.what());
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

// Must stay a strict less-than, as std::stable_sort requires: equal versions give false in both
// directions.
bool CatalogHelper::compareVersion(const MultipleInstall& first, const MultipleInstall& second) {
  return Utils::Version(first.version) < Utils::Version(second.version);
}

int CatalogHelper::getInstallListInRange(std::vector<MultipleInstall> installs,
                                         std::vector<MultipleInstall>& inRange, std::string minimum,
                                         std::string maximum) {
  // Returns before the check of the bounds, so an empty list logs nothing and leaves inRange as it
  // was.
  if (installs.empty()) return STATUS_OK;
  if (minimum.empty() && maximum.empty()) {
    LogHelper::logError(
        "Nothing to filter in Install versions as both                              Minimum & Maximum are empty");
    // Without bounds the result replaces whatever inRange held, whereas the loop below appends to
    // it. The list was passed by value, so moving from it does not touch the caller's copy.
    inRange = std::move(installs);
    return STATUS_OK;
  }
  for (MultipleInstall& install : installs)
    if (isAcceptedVersion(install.version, minimum, maximum)) inRange.push_back(std::move(install));
  return STATUS_OK;
}

// Both ends are inclusive and compare as versions, so "1.0" lies inside a
// range that starts at "1.0.0.0".
bool CatalogHelper::isAcceptedVersion(std::string version, std::string minimum, std::string maximum) {
  const Utils::Version current(version);
  // An empty bound leaves that end open. Each end is tested by negating less-than, which lets
  // equal versions in: 2.0 passes a maximum of 2.0, while 2.0.1 does not.
  const bool aboveMinimum = minimum.empty() || !(current < Utils::Version(minimum));
  const bool belowMaximum = maximum.empty() || !(Utils::Version(maximum) < current);
  const bool inside = aboveMinimum && belowMaximum;
  LogHelper::logInfo("Current Version: " + version + (inside ? " falls within [" : " doesn't fall within [") +
                     minimum + "-" + maximum + "]");
  return inside;
}

int CatalogHelper::getZELService3port(std::string& port) {
  // The client works on a copy, so port keeps the caller's value unless a non-empty port was
  // obtained.
  std::string found = port;
  if (catalogClient->getZELService3Port(found) == STATUS_OK && !found.empty()) {
    port = found;
    LogHelper::logInfo("ZELService3port : " + port);
    return STATUS_OK;
  }
  LogHelper::logError("Unable to get ZELService3 port from registry");
  return STATUS_FAILED;
}

int CatalogHelper::getInstalledComponentPath(std::string component, std::string name, std::string& path) {
  std::string location;
  // An empty location counts as a failure even with a good status; otherwise the result would be a
  // bare "\name". The path is left unchanged on failure.
  if (catalogClient->getInstalledComponentPath(component, location) == STATUS_OK && !location.empty()) {
    path = location + "\\" + name;
    return STATUS_OK;
  }
  LogHelper::logError("Unable to get path from registry");
  return STATUS_FAILED;
}
