// The info command: what the local catalog knows about one product or about
// every product, and what of it is installed, as text, tables or JSON.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <list>
#include <map>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "common/version.h"
#include "products/catalog_helper.h"
#include "products/product_helper.h"
#include "products/products_private.h"
#include "products/text_table.h"

using namespace ProductsPrivate;

namespace {

// Exit status of showProductInfoInstalled when a request cannot be met without a product map:
// components, JSON, or no product name.
constexpr int STATUS_REFUSED = 4;
// Goes into the errorCode member of the JSON answer, not into the exit status, which is STATUS_OK
// in that case.
constexpr int PRODUCT_NOT_FOUND = 203;

// Stands for a version that is not known. The text block prints it as it is, while the tables pass
// it through cell() and leave the cell blank.
const std::string NONE = "None";
// As wide as the label "Available version(s)   : " (20 characters, 3 blanks, a colon and a blank
// make 25), so the second and later versions line up under the first.
const std::string VERSION_INDENT(25, ' ');

// Catalog, record and argument texts as the terminal shows them.
std::string shown(const std::string& text) { return Utils::printable(text); }

// "None" shows as an empty table cell.
std::string cell(const std::string& value) { return value == NONE ? std::string() : value; }

// While an info command runs, the catalog entries of all products, read
// once: looking each product up in the catalog again would cost time in
// proportion to the square of the catalog's size.
std::map<std::string, ProductDetails>* g_detailsOfCommand = nullptr;

// Lets nested info commands share one set of catalog entries. showProductInfo calls itself for
// each product when no name is given; only the outermost scope publishes its map, and the inner
// ones find the pointer set and leave it alone.
class CommandScope {
 public:
  CommandScope() : m_outer(g_detailsOfCommand == nullptr), m_readOnce(*catalogClient) {
    if (m_outer) g_detailsOfCommand = &m_details;
  }
  // Only the scope that set the pointer clears it. If an inner one did, the products still to come
  // would go back to one catalog lookup each. The body runs before m_details is destroyed, so the
  // pointer does not outlive the map.
  ~CommandScope() {
    if (m_outer) g_detailsOfCommand = nullptr;
  }
  // A copy of the outermost scope would also have m_outer set and would clear the shared pointer
  // when it ended, too early for the original.
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  bool m_outer;
  // Every catalog and release file is read once for the whole command.
  Tamb::cCatalogClient::ReadCacheScope m_readOnce;
  // Stays empty until productDetails first needs an entry.
  std::map<std::string, ProductDetails> m_details;
};

// Inside a command the answer comes from the shared map, outside one from a direct lookup. The
// lookup status is dropped: an identifier missing from the map gives a default ProductDetails.
ProductDetails productDetails(const std::string& productId) {
  ProductDetails d;
  if (g_detailsOfCommand == nullptr) {
    (void)CatalogHelper::getProductDetails(productId, d.isInternal, d.classification, d.displayName, d.vorpakdId);
    return d;
  }
  // Empty means not loaded yet, so the first caller pays for reading the whole catalog. If that
  // read yields nothing, the next call tries again.
  if (g_detailsOfCommand->empty()) (void)CatalogHelper::getAllProductDetails(*g_detailsOfCommand);
  if (const auto found = g_detailsOfCommand->find(productId); found != g_detailsOfCommand->end()) d = found->second;
  return d;
}

// The defaults are what gets printed for a field the lookup leaves untouched; hence version starts
// as NONE rather than as an empty string.
struct InstalledState {
  int status = STATUS_OK;
  bool found = false;
  std::string version = NONE;
  std::string packageFile, location, date;
  // When this is not empty, the text block lists these entries with their locations instead of the
  // single version above.
  std::vector<MultipleInstall> installs;
};

// Set when an installed record could not be read: the output then shows
// "None" where the version is not known, and the command fails.
bool g_recordUnreadable = false;

// An installed record that cannot be read is said (once a run per file),
// naming the file the lookup read last and why, and fails the command.
void sayUnreadableRecord() {
  // Only a record of the installer tool: another file the lookup read (a
  // release file) is the catalog's, and said by its readers.
  const std::string path = std::filesystem::path(catalogClient->lastReadPath()).lexically_normal().string();
  // The path was normalised first, so "/opt//zel/./components/a" matches as
  // "/opt/zel/components/a" does, and both spellings count as one file in the set below.
  if (path.find("/zel/components/") == std::string::npos) return;
  // Set before the check for repeats, so a record already reported still fails the command.
  // Nothing here resets it: it holds for the rest of the process.
  g_recordUnreadable = true;
  static std::set<std::string> said;
  if (!said.insert(path).second) return;
  const std::string& why = catalogClient->lastReadFault();
  LogHelper::sayError("Cannot read the installed record " + path + " (" + (why.empty() ? "it is not a JSON object" : why) +
                      "): the installed version is not known");
}

// The product's installed state, with the log line the output has always
// left behind.
InstalledState installedState(const std::string& productId) {
  InstalledState s;
  s.status = CatalogHelper::getInstalledComponent(productId, s.found, s.version, s.packageFile, s.location, s.date,
                                                  s.installs);
  // sayUnreadableRecord asks the catalog client for the file it read last, so it has to run before
  // any further catalog lookup.
  if (s.status != STATUS_OK) {
    LogHelper::logError("Error occured while getting installed component information");
    sayUnreadableRecord();
  } else
    LogHelper::logInfo(s.found ? "Product is installed" : "Product is not installed");
  return s;
}

// A failed lookup and an empty version both become NONE. The text block calls this only for the
// log lines and drops the result.
std::string latestVersion(const std::string& productId) {
  std::string version;
  if (CatalogHelper::getLatestAvailableVersionForInfo(productId, "", version) != STATUS_OK) {
    LogHelper::logError("Error occured while getting latest available version information");
    return NONE;
  }
  LogHelper::logInfo("Product is available");
  return version.empty() ? NONE : version;
}

// The distinct versions of the texts, highest first.
std::vector<Utils::Version> descendingVersions(const std::vector<std::string>& texts) {
  std::vector<Utils::Version> versions;
  for (const std::string& text : texts) versions.emplace_back(text);
  // Sorting has to come first because std::unique drops only neighbouring equals: "1.0", "2.0",
  // "1.0" sorts to 2.0, 1.0, 1.0 and ends as 2.0, 1.0.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const Utils::Version& a, const Utils::Version& b) { return b < a; });
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  return versions;
}

// Release versions, highest first, each full text once.
std::vector<std::string> releaseVersions(const std::list<Tamb::cPackageDetails>& releases) {
  std::vector<std::string> texts;
  for (const Tamb::cPackageDetails& release : releases) texts.push_back(release.version);
  // Hides the function shown() in this scope, so the texts leave here unescaped: the text block
  // makes them printable itself, and the JSON output takes them as they are. The search below
  // drops versions that compare as different but have the same full text.
  std::vector<std::string> shown;
  for (const Utils::Version& version : descendingVersions(texts)) {
    std::string full = version.getVersionStringFull();
    if (std::find(shown.begin(), shown.end(), full) == shown.end()) shown.push_back(std::move(full));
  }
  return shown;
}

void printTextBlock(const std::string& name, const std::string& productId) {
  std::cout << "Product Name           : " << shown(name) << '\n';
  std::cout << "Product Classification : " << shown(productDetails(productId).classification) << '\n';

  const InstalledState state = installedState(productId);
  if (state.installs.empty()) {
    std::cout << "Installed version      : " << shown(state.version) << '\n';
  } else {
    std::cout << "Installed versions      : " << '\n';
    // Distinct versions drive the outer loop and all installs the inner one, so installs of one
    // version stay together in their recorded order. With 2.0 in A, 1.0 in B and 2.0 in C, the
    // lines are 2.0 A, 2.0 C, 1.0 B.
    std::vector<std::string> texts;
    for (const MultipleInstall& install : state.installs) texts.push_back(install.version);
    for (const Utils::Version& version : descendingVersions(texts))
      for (const MultipleInstall& install : state.installs)
        if (Utils::Version(install.version) == version)
          std::cout << "    " << shown(install.version) << " : " << shown(install.installLocation) << '\n';
  }

  (void)latestVersion(productId);
  std::list<Tamb::cPackageDetails> releases;
  std::vector<std::string> versions;
  if (CatalogHelper::getPackageListForInfo(productId, releases, "", "") == STATUS_OK)
    versions = releaseVersions(releases);
  // The label has no line end of its own: the first version completes the line, and with no
  // version the check after the loop ends it.
  std::cout << "Available version(s)   : ";
  for (std::size_t i = 0; i < versions.size(); ++i)
    std::cout << (i == 0 ? "" : VERSION_INDENT) << shown(versions[i]) << '\n';
  if (versions.empty()) std::cout << '\n';
}

void printInstalledTable(const std::string& name, const std::string& productId) {
  const InstalledState state = installedState(productId);
  const std::string latest = latestVersion(productId);
  const ProductDetails details = productDetails(productId);
  std::cout << '\n';
  ProductOutput::printTableHeader(std::cout, {"Product", "Installed", "Available", "Product Classification"});
  std::cout << '\n';
  ProductOutput::printTableHeader(std::cout, {"Feature", "Installed", "Available", "Product Classification"});
  std::cout << ProductOutput::tableRow({name, cell(state.version), cell(latest), details.classification}) << '\n';
}

void printComponentTables(const std::string& name, const std::string& productId) {
  const InstalledState state = installedState(productId);
  const std::string latest = latestVersion(productId);
  std::cout << '\n';
  ProductOutput::printTableHeader(std::cout, {"Product", "Installed", "Available"});
  std::cout << ProductOutput::tableRow({name, cell(state.version), cell(latest)}) << '\n';
  std::cout << '\n';
  ProductOutput::printTableHeader(std::cout, {"Feature", "Installed", "Available"});
  // The lookup status is ignored; if the list stays empty, the table is just its header.
  std::list<cComponentDetails> components;
  (void)CatalogHelper::getComponentsForProduct(productId, components);
  for (const cComponentDetails& c : components) {
    // A component without a name or without an available version gets no row.
    if (c.componentName.empty() || c.availableVersion.empty()) continue;
    std::cout << ProductOutput::tableRow({c.componentName, c.installedVersion, c.availableVersion}) << '\n';
  }
}

// Several member names differ from the fields they come from, such as Size from filesize and
// publishDateUTC from releaseDateUTC. Readers of the JSON depend on the names given here.
Json::Value releaseObject(const Tamb::cPackageDetails& r) {
  return Json::Value(Json::Object{{"version", Json::Value(r.version)},
                                  {"branch", Json::Value(r.releaseBranch)},
                                  {"ReleaseNotes", Json::Value(r.releaseNote)},
                                  {"Size", Json::Value(r.filesize)},
                                  {"isAutoUpdateEnabled", Json::Value(r.isAutoUpdateEnabled)},
                                  {"isAutoUpdateOptional", Json::Value(r.isAutoUpdateOptional)},
                                  {"updateLevel", Json::Value(r.updateLevel)},
                                  {"updateSchedule", Json::Value(r.updateSchedule)},
                                  {"updateDeadlineUTC", Json::Value(r.updateDeadlineUTC)},
                                  {"notificationDuration", Json::Value(r.notificationDuration)},
                                  {"updateOfflineOnly", Json::Value(r.updateOfflineOnly)},
                                  {"publishDateUTC", Json::Value(r.releaseDateUTC)},
                                  {"installType", Json::Value(r.installType)}});
}

// Always gives name and displayname. installedVersion needs a successful installed lookup, and
// availableVersions is tried only after that, so either may be absent.
Json::Value componentObject(const cComponentDetails& component) {
  Json::Object members{{"name", Json::Value(component.componentName)},
                       {"displayname", Json::Value(component.displayName)}};
  bool found = false;
  std::string version, packageFile, location;
  std::vector<MultipleInstall> installs;
  if (CatalogHelper::getInstalledComponentByName(component.componentId, found, version, packageFile, location,
                                                 installs) == STATUS_OK) {
    members.push_back({"installedVersion", Json::Value(version)});
    std::list<Tamb::cPackageDetails> releases;
    // Releases are looked up by component name, whereas the installed state above goes by
    // component identifier.
    if (CatalogHelper::getPackageListForComponentForInfo(component.componentName, releases, "", "") == STATUS_OK) {
      Json::Array versions;
      // Plain version strings, unlike the product's own availableVersions, which holds one object
      // per release.
      for (std::string& text : releaseVersions(releases)) versions.emplace_back(std::move(text));
      members.push_back({"availableVersions", Json::Value(std::move(versions))});
    }
  }
  return Json::Value(std::move(members));
}

// One product or many, the document has the same shape: an object whose products member is an
// array.
void printDocument(Json::Array products) {
  const Json::Value document(Json::Object{{"products", Json::Value(std::move(products))}});
  ProductHelper::printJSONString(document, 0, true);
  std::cout << std::endl;
}

}  // namespace

int ProductHelper::getProductInfo(std::string productId, std::vector<Json::Pair>& members, bool installed,
                                  bool components) {
  bool found = false;
  std::string version, packageFile, location, date;
  std::vector<MultipleInstall> installs;
  const int read = CatalogHelper::getInstalledComponent(productId, found, version, packageFile, location, date, installs);
  // Has to come before the release lookup below, which may change the client's last-read file. The
  // failure reaches the exit status through g_recordUnreadable, since this method returns
  // STATUS_OK regardless.
  if (read != STATUS_OK) sayUnreadableRecord();
  if (read == STATUS_OK && found) {
    members.push_back({"installedVersion", Json::Value(Json::Object{{"version", Json::Value(version)},
                                                                    {"installLocation", Json::Value(location)},
                                                                    {"installDate", Json::Value(date)}})});
  }
  std::list<Tamb::cPackageDetails> releases;
  // Without a release list, availableVersions and ComponentsInfo are both left out; what was added
  // before stays.
  if (CatalogHelper::getPackageListForInfo(productId, releases, "", "") != STATUS_OK) return STATUS_OK;
  // The installed flag drops the list of releases; it does not filter it.
  if (!installed) {
    Json::Array available;
    for (const Tamb::cPackageDetails& release : releases) available.push_back(releaseObject(release));
    members.push_back({"availableVersions", Json::Value(std::move(available))});
  }
  if (components) {
    std::list<cComponentDetails> list;
    (void)CatalogHelper::getComponentsForProduct(productId, list);
    Json::Array info;
    for (const cComponentDetails& component : list) info.push_back(componentObject(component));
    members.push_back({"ComponentsInfo", Json::Value(std::move(info))});
  }
  return STATUS_OK;
}

int ProductHelper::showProductInfoInstalled(std::string name, bool components, bool json) {
  // Tested before the empty name, so a JSON request without a name gets this message and not the
  // one below. Both end in STATUS_REFUSED.
  if (components || json) {
    LogHelper::logInfo("Could not get components info for the product:" + name, true);
    return STATUS_REFUSED;
  }
  if (name.empty()) {
    LogHelper::logInfo("Please enter a product name", true);
    return STATUS_REFUSED;
  }
  bool found = false;
  std::string version, packageFile, location;
  std::vector<MultipleInstall> installs;
  // With no map to turn the name into an identifier, the name itself goes to the lookup.
  const int status = CatalogHelper::getInstalledComponent(name, false, found, version, packageFile, location, installs);
  // A record that could not be read is said and fails the command, as
  // on the road with the product map.
  if (status != STATUS_OK) sayUnreadableRecord();
  // A product not found ends in STATUS_FAILED. If the read failed but found was set, the version
  // is still printed and the last line returns STATUS_FAILED.
  if (status != STATUS_OK || !found) {
    LogHelper::logError(name + " is not installed.", true);
    if (!found) return STATUS_FAILED;
  }
  std::cout << "Installed version    : " << shown(version) << std::endl;
  return status == STATUS_OK ? STATUS_OK : STATUS_FAILED;
}

int ProductHelper::showProductInfo(std::string name, bool components, bool json, bool installed) {
  // An installed record that could not be read fails the command (its
  // version showed as not known), whatever else it printed.
  const auto outcome = [](int status) { return status == STATUS_OK && g_recordUnreadable ? STATUS_FAILED : status; };
  // Component details are given for one named product only, so this is refused before any catalog
  // file is read.
  if (components && name.empty()) {
    LogHelper::logError("Please enter a valid product name", true);
    return STATUS_FAILED;
  }
  // Created ahead of the first lookup, so that building the product map already uses the read
  // cache, and kept until return to cover the nested calls.
  const CommandScope command;
  // Also builds the map when it is empty, in which case buildProductMap below returns at once. For
  // an empty name the result is not used.
  const std::string productId = getProductID(name);
  if (buildProductMap() != 0) return showProductInfoInstalled(name, components, json);

  if (name.empty()) {
    // Replaces the process-wide map, so the loop covers what showInstalledProductInfo leaves in
    // it, and later name lookups see that same content.
    if (json && installed) {
      productMap.clear();
      (void)CatalogHelper::showInstalledProductInfo("", productMap, false);
    }
    Json::Array products;
    // The nested call must not change productMap while this loop walks it. It does not: its name
    // is not empty, so it never reaches the clear above, and the map is already filled, so nothing
    // is rebuilt.
    for (const auto& [key, id] : productMap) {
      if (json) {
        if (id.empty()) continue;
        const ProductDetails d = productDetails(id);
        // These names are not quite those of the single-product document below, which has
        // productClassification and adds isInternal. Also, name is the lower-case map key here but
        // the user's own spelling there.
        Json::Object members{{"name", Json::Value(key)},
                             {"displayname", Json::Value(d.displayName)},
                             {"productId", Json::Value(id)},
                             {"vorpakdId", Json::Value(d.vorpakdId)},
                             {"Product Classification", Json::Value(d.classification)}};
        (void)getProductInfo(id, members, installed, components);
        products.push_back(Json::Value(std::move(members)));
      } else if (!key.empty()) {
        (void)showProductInfo(key, false, false, false);
      }
    }
    if (json) printDocument(std::move(products));
    // A product left out for its release file is said, not a failure.
    sayUnusableReleases();
    // The statuses of the nested calls were dropped, but an unreadable record met in one of them
    // has set g_recordUnreadable, which turns this into STATUS_FAILED.
    return outcome(STATUS_OK);
  }

  if (productId.empty()) {
    // A product whose release file cannot be used is no mistyped name: the
    // reason is on standard error, and standard output says nothing else.
    if (!CatalogHelper::unusableReleaseFile(Utils::toLower(name)).empty()) return STATUS_FAILED;
    // In JSON mode an unknown product is an answer, not a failure: the error object goes to
    // standard output with STATUS_OK, so a caller has to look at errorCode.
    if (json) {
      std::cout << Json::write(Json::Value(Json::Object{{"errorCode", Json::Value(PRODUCT_NOT_FOUND)},
                                                        {"errorMessage", Json::Value("Product not found in catalog.")}}))
                << std::endl;
      return STATUS_OK;
    }
    LogHelper::logError("Please enter a valid product name", true);
    return STATUS_FAILED;
  }

  // Handled ahead of the release check below, so JSON is printed even for a product that check
  // would turn down.
  if (json) {
    const ProductDetails d = productDetails(productId);
    Json::Object members{{"name", Json::Value(name)},
                         {"displayname", Json::Value(d.displayName)},
                         {"productId", Json::Value(productId)},
                         {"vorpakdId", Json::Value(d.vorpakdId)},
                         {"isInternal", Json::Value(d.isInternal)},
                         {"productClassification", Json::Value(d.classification)}};
    (void)getProductInfo(productId, members, installed, components);
    Json::Array products;
    products.push_back(Json::Value(std::move(members)));
    printDocument(std::move(products));
    return outcome(STATUS_OK);
  }

  if (CatalogHelper::verifyProductRelease(productId) != STATUS_OK) {
    LogHelper::logInfo("Product is not available", true);
    return STATUS_FAILED;
  }
  std::cout << '\n';
  // The installed flag wins over components: with both set, only the installed table is printed.
  // With components alone, the text block comes first and the component tables follow it.
  if (!installed) printTextBlock(name, productId);
  if (installed) printInstalledTable(name, productId);
  else if (components) printComponentTables(name, productId);
  std::cout << std::flush;
  return outcome(STATUS_OK);
}
