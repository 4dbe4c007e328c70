// A scripted catalog for the installation roads' tests: products,
// components, their versions, what is installed, and downloads that write a
// package file into the test's cache root.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/version.h"
#include "install/catalog_port.h"

namespace InstallTesting {

using InstallHelperPrivate::Installation;
using InstallHelperPrivate::InstalledState;

// Answers the catalog port's calls from plain maps and sets, so a test describes products and
// installations as data. use() fills the port with closures, most of which hold this pointer, so
// the object must stay alive and in place while the port is in use. They read the members at call
// time, which lets a test refill the tables after use(). Component and package downloads are
// logged first and then share download(), which writes a small file below cacheRoot.
struct FakeCatalog {
  std::map<std::string, std::string> products;  // name -> identifier
  std::set<std::string> components;
  std::map<std::string, std::vector<std::string>> versions;  // product or component name -> versions
  std::map<std::string, std::string> latest;  // identifier or component name -> latest version
  std::map<std::string, InstalledState> installed;  // identifier, or component name
  std::map<std::string, InstalledState> installedCores;  // name (the ".Core" record)
  std::set<std::string> zipNames;
  std::set<std::string> extractOnlyNames;
  // Not 0: download() returns it before it touches the disk, and the release notes road returns it
  // too.
  int downloadStatus = 0;
  std::string downloadError = "no releases";
  mode_t cacheFolderMode = 0755;
  std::string cacheRoot;
  // "package <id> <version> <branch> <distribution or ->", "component ...", "notes ..."
  std::vector<std::string> downloads;
  // A failed download leaves the path of the one before.
  std::string lastPath;  // the file of the last download

  // Where a download of id (product identifier or component name) and
  // version lands.
  std::string downloadPath(const std::string& id, const std::string& version) const {
    // With cacheRoot "/c", id "p" and version "1.0" this gives "/c/ZELCache/p/token/p-1.0.zel".
    return cacheRoot + "/ZELCache/" + id + "/token/" + id + "-" + version + ".zel";
  }

  // Where the installer tool's record of a component would be.
  std::string installedRecordPathFor(const std::string& id) const {
    return cacheRoot + "/records/zelcomponent_" + id + ".dat";
  }

  // componentPackages is not set here; a test that reaches the version menus supplies its own.
  void use() {
    InstallHelperPrivate::CatalogPort& port = InstallHelperPrivate::catalog();
    port.getProductID = [this](const std::string& name) {
      const auto found = products.find(name);
      return found == products.end() ? std::string() : found->second;
    };
    port.printJson = [](const Json::Value& value) { std::cout << Json::write(value); };
    const auto hasVersion = [this](const std::string& name, bool& found, const std::string& version) {
      const auto list = versions.find(name);
      if (list == versions.end()) return 1;
      // found is only ever raised, so the caller has to pass it in as false. A known name without
      // the version still returns 0; 1 means the name has no list.
      for (const std::string& v : list->second) found = found || Utils::Version(v) == Utils::Version(version);
      return 0;
    };
    port.productHasVersion = hasVersion;
    port.componentHasVersion = hasVersion;
    port.getComponentID = [this](const std::string& name, std::string& id) {
      if (components.count(name) == 0) return 4;
      id = name + "-id";
      return 0;
    };
    port.checkZipType = [this](const std::string& name, bool& isZip) {
      if (!products.count(name) && !components.count(name)) return 4;
      isZip = zipNames.count(name) > 0;
      return 0;
    };
    port.checkExtractType = [this](const std::string& name, const std::string&, bool& isExtract) {
      if (!products.count(name) && !components.count(name)) return 4;
      isExtract = extractOnlyNames.count(name) > 0;
      return 0;
    };
    port.latestVersion = [this](const std::string& id, const std::string&, std::string& version) {
      const auto found = latest.find(id);
      if (found == latest.end()) return 1;
      version = found->second;
      return 0;
    };
    port.latestComponentVersion = [this](const std::string& name, std::string& version) {
      if (components.count(name) == 0) return 4;
      // A component without an entry gets an empty one here, so the call succeeds with an empty
      // version.
      version = latest[name];
      return 0;
    };
    // An entry in latest is what makes a product count as released.
    port.verifyProductRelease = [this](const std::string& id) { return latest.count(id) ? 0 : 1; };
    port.downloadComponent = [this](const std::string& name, std::string& path, bool, const std::string& version,
                                    const std::string& branch) {
      // Logged before the attempt, so failed downloads show up in the list as well.
      downloads.push_back("component " + name + " " + version + " " + branch);
      return download(name, version, path);
    };
    port.downloadPackage = [this](const std::string& id, std::string& path, std::string& error, bool,
                                  const std::string& version, const std::string& branch, const std::string* dist,
                                  bool) {
      downloads.push_back("package " + id + " " + version + " " + branch + " " + (dist ? *dist : "-"));
      const int status = download(id, version, path);
      if (status != 0) error = downloadError;
      return status;
    };
    port.downloadReleaseNotes = [this](const std::string& id, std::string& path, const std::string& version,
                                       const std::string& branch) {
      downloads.push_back("notes " + id + " " + version + " " + branch);
      // The path is set even when the status reports a failure, and no file is written.
      path = cacheRoot + "/" + id + "_" + version;
      return downloadStatus;
    };
    const auto lookup = [](std::map<std::string, InstalledState>& table, const std::string& key,
                           InstalledState& state) {
      // A missing key leaves state as the caller passed it and still returns 0: not installed is
      // an answer, not an error.
      const auto found = table.find(key);
      if (found != table.end()) state = found->second;
      return 0;
    };
    port.installedProduct = [this, lookup](const std::string& id, InstalledState& s) { return lookup(installed, id, s); };
    port.installedCore = [this, lookup](const std::string& name, bool, InstalledState& s) {
      return lookup(installedCores, name, s);
    };
    port.installedComponent = [this, lookup](const std::string& name, InstalledState& s) {
      // The query fails only for a name in neither table; a listed component that is not installed
      // goes on to lookup() and succeeds.
      if (!components.count(name) && !installed.count(name)) return 1;
      return lookup(installed, name, s);
    };
    port.installedRecordPath = [this](const std::string& id) { return installedRecordPathFor(id); };
  }

 private:
  int download(const std::string& id, const std::string& version, std::string& path) {
    if (downloadStatus != 0) return downloadStatus;
    path = downloadPath(id, version);
    lastPath = path;
    const std::filesystem::path file(path);
    std::filesystem::create_directories(file.parent_path());
    // Climbs until the path is no longer than cacheRoot: for "/c" the mode goes to
    // "/c/ZELCache/p/token", "/c/ZELCache/p" and "/c/ZELCache", while "/c" keeps its own.
    for (std::filesystem::path folder = file.parent_path(); folder.string().size() > cacheRoot.size();
         folder = folder.parent_path())
      ::chmod(folder.c_str(), cacheFolderMode);
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode is set.
    std::ofstream(path) << "package";
    ::chmod(path.c_str(), 0644);
    return 0;
  }
};

}  // namespace InstallTesting
