// Older catalog queries about one component: every package of every product
// of the index, and the index's shared packages.
#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"
#include "common/version.h"

namespace Tamb {

using namespace CatalogFiles;

namespace CatalogFiles {

namespace {

// Step over one package entry: read each package file its "id" members name.
int visitPackageEntry(cCatalogClient& client, const Json::Value& entry, bool& matched,
                      const std::function<bool(const Json::Object&)>& onPackage) {
  if (entry.type() != Json::Type::Object) {
    client.LogError("Failed parsing : " + Json::write(entry));
    return STATUS_PARSE_ERROR;
  }
  // An entry without an id is passed over with success, and a repeated id has each of its files
  // read.
  for (const Json::Pair& member : entry.getObject()) {
    if (member.name != "id") continue;
    std::string text;
    const int rc = client.getPackage(member.value.getString(), text);
    if (rc != STATUS_OK) {
      client.LogError("Unable to get Package, rc=" + std::to_string(rc));
      return rc;
    }
    Json::Value package;
    if (!parseObject(text, package)) {
      client.LogError("Failed parsing : " + text);
      return STATUS_PARSE_ERROR;
    }
    if (onPackage(package.getObject())) matched = true;
  }
  return STATUS_OK;
}

}  // namespace

// Hands each object in the array called member to onEntry. A missing member is no error and gives
// no calls, but a text that is no object, a member that is no array or an entry that is no object
// gives STATUS_PARSE_ERROR. Entries are checked one at a time, so onEntry may already have run for
// earlier ones when an error comes back.
int walkMemberObjects(cCatalogClient& client, const std::string& text, std::string_view member,
                      const std::function<int(const Json::Value&)>& onEntry) {
  Json::Value object;
  if (!parseObject(text, object)) {
    client.LogError("Failed parsing : " + text);
    return STATUS_PARSE_ERROR;
  }
  for (const Json::Pair& pair : object.getObject()) {
    if (pair.name != member) continue;
    if (pair.value.type() != Json::Type::Array) {
      client.LogError("Failed parsing product details ");
      return STATUS_PARSE_ERROR;
    }
    for (const Json::Value& entry : pair.value.getArray()) {
      if (entry.type() != Json::Type::Object) {
        client.LogError("Failed parsing : " + Json::write(entry));
        return STATUS_PARSE_ERROR;
      }
      const int rc = onEntry(entry);
      // Passed back unchanged, so a callback can end the walk with a code of its own, as STOP_WALK
      // does in the product queries.
      if (rc != STATUS_OK) return rc;
    }
  }
  return STATUS_OK;
}

// Goes from the index to each product file and on to the package files, giving onPackage the
// parsed package. onPackage returns true for a match, and with includeShared the shared packages
// are read only if no package of a product matched.
int walkOlderCatalogPackages(cCatalogClient& client, bool includeShared,
                             const std::function<bool(const Json::Object&)>& onPackage) {
  std::string text;
  int rc = client.getProducts(text);
  if (rc != STATUS_OK) {
    client.LogError("Unable to get products, rc=" + std::to_string(rc));
    return rc;
  }
  Json::Value products;
  if (!parseArray(text, products)) {
    client.LogError("Failed parsing : " + text);
    return STATUS_PARSE_ERROR;
  }
  bool matched = false;
  for (const Json::Value& entry : products.getArray()) {
    if (entry.type() != Json::Type::Object) {
      client.LogError("Failed parsing : " + Json::write(entry));
      return STATUS_PARSE_ERROR;
    }
    for (const Json::Pair& idMember : entry.getObject()) {
      if (idMember.name != "id") continue;
      // The status of getProduct is not used: with a missing file there is no object to parse, so
      // walkMemberObjects ends the walk with STATUS_PARSE_ERROR.
      std::string productText;
      (void)client.getProduct(idMember.value.getString(), productText);
      rc = walkMemberObjects(client, productText, "packages", [&](const Json::Value& package) {
        return visitPackageEntry(client, package, matched, onPackage);
      });
      if (rc != STATUS_OK) return rc;
    }
  }
  if (!includeShared || matched) return STATUS_OK;

  rc = client.getSharedPackages(text);
  if (rc != STATUS_OK) {
    client.LogError("Unable to get Shared Packages, rc=" + std::to_string(rc));
    return rc;
  }
  Json::Value shared;
  if (!parseArray(text, shared)) {
    client.LogError("Failed parsing : " + text);
    return STATUS_PARSE_ERROR;
  }
  for (const Json::Value& package : shared.getArray()) {
    rc = visitPackageEntry(client, package, matched, onPackage);
    if (rc != STATUS_OK) return rc;
  }
  return STATUS_OK;
}

}  // namespace CatalogFiles

// Finds the highest version of a component given by name or identifier. An unknown component still
// gives STATUS_OK with both outputs empty, so callers have to look at packageId. After a failed
// walk the outputs may hold the best package met so far.
int cCatalogClient::getLatestVersionByComponent(std::string component, std::string& packageId,
                                                std::string& version) {
  version = str(NO_RELEASE);
  packageId.clear();
  const std::string wanted = toLower(component);
  const int rc = walkOlderCatalogPackages(*this, true, [&](const Json::Object& package) {
    // Only the name is lowered on both sides; a stored componentId has to be in lower case already
    // to match.
    const bool matches = lastString(package, "componentId") == wanted ||
                         toLower(lastString(package, "componentName")) == wanted;
    if (!matches) return false;
    const std::string candidate = lastString(package, "version");
    // Strictly less, so of equal versions the first one met stays: 1.0, 2.0, 2.0 gives the second
    // package.
    if (Utils::Version(version) < Utils::Version(candidate)) {
      packageId = lastString(package, "id");
      version = candidate;
    }
    // True even for an older version, since a match of any version keeps the shared packages from
    // being read.
    return true;
  });
  if (packageId.empty()) version.clear();
  return rc;
}

// Versions are compared as text here, so 2.0 does not find 2.0.0.0. The walk goes on after a
// match, and if it fails packageId is left as it was.
int cCatalogClient::getPackageIdByComponentVersion(std::string component, std::string version,
                                                   std::string& packageId) {
  const std::string wanted = toLower(component);
  bool found = false;
  std::string match;
  const int rc = walkOlderCatalogPackages(*this, true, [&](const Json::Object& package) {
    const bool matches = (toLower(lastString(package, "componentName")) == wanted ||
                          lastString(package, "componentId") == wanted) &&
                         lastString(package, "version") == version;
    if (matches) {
      match = lastString(package, "id");  // the last match wins
      found = true;
    }
    return matches;
  });
  if (rc != STATUS_OK) return rc;
  if (!found) {
    LogError("Couldn't find package for Component : " + wanted + " with version " + version);
    packageId.clear();
    return STATUS_NOT_FOUND;
  }
  packageId = match;
  return STATUS_OK;
}

// Takes the exact componentName, without lowering case, and looks at packages of products only.
// Matches are added to the caller's list, so entries already there count in the empty check and
// are sorted along with the new ones.
int cCatalogClient::getPackageListForComponent(std::string componentName, std::list<cPackageDetails>& packages) {
  const int rc = walkOlderCatalogPackages(*this, false, [&](const Json::Object& package) {
    const std::string version = lastString(package, "version");
    if (lastString(package, "componentName") != componentName || version == NO_RELEASE) return false;
    cPackageDetails record;
    record.version = version;
    record.id = lastString(package, "id");
    packages.push_back(std::move(record));
    return true;
  });
  if (rc != STATUS_OK) return rc;
  if (packages.empty()) {
    LogError("Couldn't find list of packages for Component : " + componentName);
    return STATUS_PRODUCT_NOT_FOUND;
  }
  packages.sort(compareVersion);
  return STATUS_OK;
}

}  // namespace Tamb
