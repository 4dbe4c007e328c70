#include "products/catalog_helper.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"
#include "catalog/chipset_catalog.h"
#include "client/client_startup.h"
#include "common/constants.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "products/products_private.h"
#include "web/tamb_web_client.h"

using namespace ProductsPrivate;

namespace {

constexpr const char* NO_RELEASE = "0.0.0.0";

// The user's message for a failed gateway operation: 1 in every case.
// Standard output keeps the fixed line; why is said on standard error from
// the operation's error text.
int reportFailure(int status, const char* failure, const std::string& errorText) {
  if (status == STATUS_CREDENTIALS_EXPIRED) {
    LogHelper::logError(credentialsExpired(status), true);
  } else {
    LogHelper::logError(failure, true);
  }
  if (!LogHelper::sayFailure(failure, errorText))
    LogHelper::sayError(std::string(failure) + ": the gateway operation ended with status " + std::to_string(status) +
                        " (see the log)");
  return STATUS_FAILED;
}

// A refresh command: the start line, the clients' initialisation (2 when it
// fails), the web client's refresh, and its outcome told as reportFailure
// does or with the success line.
int runRefresh(const char* start, const char* success, const char* failure,
               int (Tamb::cTambWebClient::*refresh)(std::string&)) {
  LogHelper::logInfo(start, true);
  if (!CatalogHelper::initialize()) {
    LogHelper::logError(failure, true);
    return STATUS_INIT_FAILED;
  }
  std::string errorText;
  const int status = (webClient->*refresh)(errorText);
  if (status != STATUS_OK) return reportFailure(status, failure, errorText);
  LogHelper::logInfo(success, true);
  return STATUS_OK;
}

// The catalog's products array, each element checked to be an object (those
// before a bad one are handed over already). onEntry answers true to stop.
int walkCatalogProducts(const std::function<bool(const Json::Object&)>& onEntry) {
  // The list parsed once by the store, not written out and read again.
  Json::Value products;
  std::string unreadable;
  if (const int status = catalogClient->readProductsV3(products, &unreadable); status != STATUS_OK) {
    static bool told = false;  // the broken file is said once a run, however often it is read
    if (!unreadable.empty() && !std::exchange(told, true))
      LogHelper::sayError(unreadable);
    else
      LogHelper::logError(unreadable.empty() ? "Unable to get products, rc=" + std::to_string(status) : unreadable);
    return STATUS_FAILED;
  }
  if (products.type() != Json::Type::Array) {
    LogHelper::logError("Failed parsing : " + Utils::logExcerpt(Json::write(products)));
    return STATUS_FAILED;
  }
  for (const Json::Value& entry : products.getArray()) {
    if (entry.type() != Json::Type::Object) {
      LogHelper::logError("Failed parsing : " + Json::write(entry));
      return STATUS_FAILED;
    }
    if (onEntry(entry.getObject())) break;
  }
  return STATUS_OK;
}

// The last string member called name, or "" (members of another type are
// not used).
std::string stringMember(const Json::Object& object, const char* name) {
  std::string value;
  for (const Json::Pair& member : object)
    if (member.name == name && member.value.type() == Json::Type::String) value = member.value.getString();
  return value;
}

// Why a product's release file could not be used in this run (the file and
// the reason), by product identifier; and the names of the products left
// out of the product map for it.
std::map<std::string, std::string> g_releaseFileFaults;
std::map<std::string, std::string> g_unusableByName;

// A path as a user would write it (no "//" or "/./" in it).
std::string shownPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// The product's release document as a JSON object; false (logged, and the
// reason kept) when it cannot be read or is no object. The file is written
// by this program, so a byte-order mark in front means someone edited it:
// it is refused by name, and the next catalog refresh fetches it again.
bool readReleaseDocument(const std::string& productId, Json::Value& document) {
  std::string text;
  if (const int status = catalogClient->getProductDetailsV3(productId, text); status != STATUS_OK) {
    LogHelper::logError("Unable to get product details, rc=" + std::to_string(status));
    if (!catalogClient->lastReadFault().empty())
      g_releaseFileFaults[productId] = shownPath(catalogClient->lastReadPath()) + ": " + catalogClient->lastReadFault();
    return false;
  }
  if (!Json::read(text, document) || document.type() != Json::Type::Object) {
    LogHelper::logError("Failed parsing : " + Utils::logExcerpt(text));
    g_releaseFileFaults[productId] =
        shownPath(catalogClient->lastReadPath()) +
        (text.rfind("\xEF\xBB\xBF", 0) == 0 ? ": it starts with a byte-order mark" : ": it is not a JSON object");
    return false;
  }
  return true;
}

// The members of a catalog entry that the product output shows; members the
// entry lacks leave their field as it was.
void readProductDetails(const Json::Object& entry, ProductDetails& details) {
  for (const Json::Pair& member : entry) {
    const Json::Type type = member.value.type();
    if (member.name == "isInternal" && type == Json::Type::Bool) {
      details.isInternal = member.value.getBool() ? "true" : "false";
    } else if (member.name == "productClassification" && type == Json::Type::String) {
      details.classification = member.value.getString();
    } else if (member.name == "displayName" && type == Json::Type::String) {
      details.displayName = Tamb::cCatalogClient::removeSpecialCharacter(member.value.getString());
    } else if (member.name == "vorpakdId" && type == Json::Type::Int) {
      details.vorpakdId = std::to_string(member.value.getInt64());
    }
  }
}

}  // namespace

bool CatalogHelper::isInitialized = false;

namespace {

// initialize, saying its failure once per run however many lookups try.
bool initializedOrSaid() {
  if (CatalogHelper::initialize()) return true;
  static bool said = false;
  LogHelper::logError("Initializing Product catalog failed", !said);
  said = true;
  return false;
}

}  // namespace

bool CatalogHelper::initialize() {
  if (isInitialized) return true;
  catalogClient->setCallback(&tambCallback);
  webClient->setCallback(&tambCallback);
  chipsetCatalog->setCallback(&tambCallback);
  const int store = catalogClient->initialize();
  const int web = webClient->initialize(ApplicationName, AppVersion, AppType, false);
  const int chipset = chipsetCatalog->initialize();
  if (store != STATUS_OK || web != STATUS_OK || chipset != STATUS_OK) {
    LogHelper::logError("Initialization failed");
    // The callers say that the catalog could not be used; why, once.
    static bool said = false;
    if (!said) LogHelper::sayUnusableFolder(Utils::dataHome() + "catalog");
    said = true;
    return false;
  }
  isInitialized = true;
  LogHelper::logInfo("Initialization is successful");
  return true;
}

int CatalogHelper::refreshAll(bool /*force*/) {
  return runRefresh("Fetching product catalog ....", "Product catalog refreshed successfully",
                    "Product catalog refresh failed", &Tamb::cTambWebClient::refreshAllV3);
}

int CatalogHelper::refreshChipsetCatalog() {
  return runRefresh("Fetching chipset catalog ....", "chipset catalog refreshed successfully",
                    "chipset catalog refresh failed", &Tamb::cTambWebClient::refreshChipsetEntitlements);
}

int CatalogHelper::updateInstallation() {
  if (!initializedOrSaid()) return STATUS_INIT_FAILED;
  std::string errorText;
  const int status = webClient->refreshLocalCatalog(errorText);
  return status == STATUS_OK ? STATUS_OK : reportFailure(status, "Updating Package Installation failed", errorText);
}

int CatalogHelper::getProductMap(std::map<std::string, std::string>& productMap) {
  if (!initializedOrSaid()) return STATUS_INIT_FAILED;
  return walkCatalogProducts([&](const Json::Object& entry) {
    // An entry whose name or identifier is of another kind is left out, and
    // said (once a run): every command that looks for its product meets the
    // same reason.
    for (const char* member : {"productName", "productUUID"}) {
      const Json::Value* value = Json::findLast(entry, member);
      if (value == nullptr || value->type() == Json::Type::String) continue;
      static bool said = false;
      if (!std::exchange(said, true))
        LogHelper::sayError("The product catalog " + Utils::dataHome() + "catalog/catalogV3.json has a product whose " +
                            member + " is " + Tamb::CatalogFiles::kindName(value->type()) +
                            ", not a string: it is left out; refresh the catalog with vorpak-cli --catalog-refresh");
      return false;
    }
    const std::string name = Utils::toLower(stringMember(entry, "productName"));
    const std::string id = stringMember(entry, "productUUID");
    if (name.empty() || id.empty()) return false;
    if (verifyProductRelease(id) != STATUS_OK) {
      // No release is no product to offer; a release file that cannot be
      // used is a fault of this machine, which the commands name.
      if (const auto fault = g_releaseFileFaults.find(id); fault != g_releaseFileFaults.end())
        g_unusableByName.emplace(name, fault->second);
      return false;
    }
    productMap.emplace(name, id);  // the first product of a name stays
    return false;
  });
}

std::string CatalogHelper::unusableReleaseFile(const std::string& name) {
  const auto found = g_unusableByName.find(name);
  return found == g_unusableByName.end() ? std::string() : found->second;
}

const std::map<std::string, std::string>& CatalogHelper::unusableReleaseFiles() { return g_unusableByName; }

int CatalogHelper::verifyProductRelease(std::string productId) {
  Json::Value document;
  if (!readReleaseDocument(productId, document)) return STATUS_FAILED;
  for (const Json::Pair& member : document.getObject()) {
    if (member.name != "releases" || member.value.type() != Json::Type::Array) continue;
    const Json::Array& releases = member.value.getArray();
    if (releases.empty()) {
      LogHelper::logError(productId + " has no release");
      return STATUS_FAILED;
    }
    // A single release of version 0.0.0.0 stands for "nothing released".
    for (const Json::Value& release : releases) {
      if (release.type() != Json::Type::Object) continue;
      for (const Json::Pair& field : release.getObject()) {
        if (field.name == "version" && field.value.type() == Json::Type::String &&
            field.value.getString() == NO_RELEASE)
          return releases.size() == 1 ? STATUS_FAILED : STATUS_OK;
      }
    }
  }
  return STATUS_OK;
}

int CatalogHelper::getProductName(std::string productId, std::string& name, int& packageCount) {
  name.clear();
  packageCount = 0;
  std::string text;
  if (catalogClient->getProduct(productId, text) != STATUS_OK) {
    LogHelper::logError("Failed to get product details from catalog");
    return STATUS_FAILED;
  }
  Json::Value product;
  if (!Json::read(text, product)) {
    LogHelper::logError("Failed to parse product details information");
    return STATUS_FAILED;
  }
  try {
    for (const Json::Pair& member : product.getObject()) {
      if (member.name == "name") name = member.value.getString();
      if (member.name == "packages") packageCount = static_cast<int>(member.value.getArray().size());
    }
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing product details");
    LogHelper::logError(e.what());
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

int CatalogHelper::getProductJson(std::string productId, Json::Value& product) {
  std::string text;
  if (catalogClient->getProduct(productId, text) != STATUS_OK) {
    std::string errorText;
    (void)webClient->refreshProduct(productId, errorText);
    if (catalogClient->getProduct(productId, text) != STATUS_OK) {
      LogHelper::logError("Failed to get product features from catalog");
      return STATUS_FAILED;
    }
  }
  if (!Json::read(text, product)) {
    LogHelper::logError("Failed to parse product features information");
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

int CatalogHelper::getFeatureList(std::string productId, std::list<std::string>& features) {
  Json::Value product;
  if (const int status = getProductJson(productId, product); status != STATUS_OK) return status;
  try {
    for (const Json::Pair& member : product.getObject()) {
      if (member.name != "features") continue;
      for (const Json::Value& feature : member.value.getArray())
        for (const Json::Pair& field : feature.getObject())
          if (field.name == "name") features.push_back(field.value.getString());
    }
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing product feature details");
    LogHelper::logError(e.what());
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

int CatalogHelper::getCoreFeature(std::string productId, std::string& featureId) {
  Json::Value product;
  if (getProductJson(productId, product) != STATUS_OK) {
    LogHelper::logError("Failed to get product features from catalog");
    return STATUS_FAILED;
  }
  try {
    for (const Json::Pair& member : product.getObject()) {
      if (member.name != "features") continue;
      // Of several features named core, the last one counts.
      const Json::Object* core = nullptr;
      for (const Json::Value& feature : member.value.getArray()) {
        for (const Json::Pair& field : feature.getObject()) {
          if (field.name == "name" && Utils::toLower(field.value.getString()) == "core") {
            core = &feature.getObject();
            break;
          }
        }
      }
      if (core == nullptr) {
        LogHelper::logError("Failed to parse product core feature information");
        return STATUS_FAILED;
      }
      if (const Json::Value* id = Json::findFirst(*core, "id")) {
        featureId = id->getString();
        return STATUS_OK;
      }
    }
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing product feature details");
    LogHelper::logError(e.what());
    return STATUS_FAILED;
  }
  return STATUS_FAILED;
}

int CatalogHelper::getCoreComponentForProduct(std::string productId, std::string& componentId) {
  componentId.clear();
  Json::Value document;
  if (!readReleaseDocument(productId, document)) return STATUS_FAILED;
  componentId = stringMember(document.getObject(), "componentID");
  if (componentId.empty()) {
    LogHelper::logError("Unable to get Core component details");
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

int CatalogHelper::getSuiteIdFromSuiteName(std::string suiteName, std::string& suiteId) {
  int status = STATUS_FAILED;
  try {
    status = catalogClient->getSuiteIdFromName(suiteName, suiteId);
  } catch (const std::exception& e) {
    LogHelper::logError(std::string("Failed parsing the product suites: ") + e.what());
  }
  if (status != STATUS_OK) {
    LogHelper::logError("Unable to get " + suiteName);
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

int CatalogHelper::getComponentID(std::string componentName, std::string& componentId) {
  int status = STATUS_FAILED;
  try {
    status = catalogClient->getComponentIdByName(componentName, componentId);
  } catch (const std::exception& e) {
    LogHelper::logError(std::string("Failed parsing the component list: ") + e.what());
  }
  if (status == STATUS_OK && !componentId.empty()) {
    LogHelper::logInfo("component Id : " + componentId);
    return STATUS_OK;
  }
  LogHelper::logError("Please enter a valid product or component name", true);
  return status == STATUS_OK ? STATUS_NO_COMPONENT : STATUS_FAILED;
}

int CatalogHelper::getProductDetails(std::string productId, std::string& isInternal, std::string& classification,
                                     std::string& displayName, std::string& vorpakdId) {
  if (!initializedOrSaid()) return STATUS_INIT_FAILED;
  return walkCatalogProducts([&](const Json::Object& entry) {
    if (stringMember(entry, "productUUID") != productId) return false;
    ProductDetails details{isInternal, classification, displayName, vorpakdId};
    readProductDetails(entry, details);
    isInternal = details.isInternal;
    classification = details.classification;
    displayName = details.displayName;
    vorpakdId = details.vorpakdId;
    return true;
  });
}

int CatalogHelper::getAllProductDetails(std::map<std::string, ProductDetails>& details) {
  if (!initializedOrSaid()) return STATUS_INIT_FAILED;
  return walkCatalogProducts([&](const Json::Object& entry) {
    const auto [at, added] = details.try_emplace(stringMember(entry, "productUUID"));
    if (added) readProductDetails(entry, at->second);
    return false;
  });
}

std::string CatalogHelper::extractErrorMessage(std::string errorJson) {
  Json::Value value;
  if (!Json::read(errorJson, value) || value.type() != Json::Type::Object) {
    LogHelper::logInfo("Failed parsing : " + errorJson);
    return "";
  }
  const Json::Value* message = Json::findFirst(value.getObject(), "errorMessage");
  return message != nullptr && message->type() == Json::Type::String ? message->getString() : "";
}
