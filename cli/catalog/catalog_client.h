// Tamb::cCatalogClient: the local catalog store. One object per process owns
// the catalog folder below the data home ($TARV_DATA_HOME, else
// /var/lib/tarv/data/, followed by "/catalog/"), writes every catalog file
// atomically, and answers queries over the catalog files and over the
// installer tool's read-only installed-component records.
//
//   Tamb::cCatalogClient* store = Tamb::cCatalogClient::getInstance();
//   store->setCallback(&tambCallback);
//   store->initialize();
//   std::string id, version;
//   store->getLatestVersionByComponentV2("mytool", id, version);
//
// Statuses: 0 success, 1 file error, 3 not a component identifier, 8 text
// that is not JSON of the expected shape (also a refused identifier in an
// answer), 13 not found, 15 insufficient disk space, 99 product not found.
// A member of the expected name but of another JSON type throws the JSON
// library's std::runtime_error to the caller.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "catalog/package_details.h"
#include "common/json.h"
#include "common/tamb_callback.h"

namespace Tamb {

class CatalogTestAccess;

class cCatalogClient {
 public:
  // The status of an installed-component record that is there but cannot be
  // read (a link, FIFO, device, a file above the cap, a read error): no
  // proof that nothing is installed.
  static constexpr int STATUS_RECORD_UNREADABLE = 5;

  // The single instance, made on the first call. Safe before main: the
  // constructor only sets empty texts and a null callback.
  static cCatalogClient* getInstance();

  // While a scope lives, each catalog file is read from disk once: later
  // reads get the text read first, and a write through the store replaces
  // it. Files outside the catalog folder (the installer tool's records) are
  // always read afresh. Scopes may nest; the cache goes with the outermost.
  class ReadCacheScope {
   public:
    explicit ReadCacheScope(cCatalogClient& store);
    ~ReadCacheScope();
    ReadCacheScope(const ReadCacheScope&) = delete;
    ReadCacheScope& operator=(const ReadCacheScope&) = delete;

   private:
    cCatalogClient& m_store;
  };

  // --- Store: folders, one-line read, atomic write, logging ---------------
  void setCallback(cTambCallback* callback);
  // Computes the catalog folder and creates it and its sub-folders; always 0
  // (failures only show in the log).
  int initialize();
  int findStorageLocation(std::string& baseLocation, std::string& storageLocation);
  int createStorageLocation(std::string path);
  // First line of folder + name (folder ends in "/"). 1 when it cannot be
  // opened or has zero length (deleted only inside the catalog folder).
  [[nodiscard]] int readFile(std::string folder, std::string& out, std::string name);
  // The path of the file readFile read last, and why it could not be used
  // ("" when it could): "there is no such file", "it is empty", "it is a
  // folder"... A caller that cannot use the text it got (no JSON) names the
  // file and its own reason.
  // After getInstalledComponents failed: the fault when the records folder
  // is not there at all, which means that nothing is installed yet.
  static constexpr const char* NO_RECORD_FOLDER = "there is no such folder";
  const std::string& lastReadPath() const { return m_lastReadPath; }
  const std::string& lastReadFault() const { return m_lastReadFault; }
  // Atomic replace of folder + name by content: 0, 1 or 15 (error JSON set
  // by the free-space test).
  [[nodiscard]] int writeFile(std::string folder, std::string content, std::string name, std::string& errorJson);
  int getCatalog(std::string& out);
  int readCatalogFile(std::string& out);
  int writeCatalogFile(std::string content, std::string& errorJson);
  std::string getVersion();
  void LogError(std::string text);
  void LogInfo(std::string text);
  // Ascending version order of two records.
  static bool compareVersion(const cPackageDetails& first, const cPackageDetails& second);
  // True when text as a whole is a UUID-shaped identifier.
  static bool isIdentifier(const std::string& text);

  // --- Version-3 catalog and ETag maps -------------------------------------
  // Stores a product list that passes answerFault; etags, when given, gets
  // the list's single-ETag map (as getProductsEtagMapV3 reads it back).
  int catalogResponseV3(std::string answer, std::string& errorJson,
                        std::map<std::string, std::int32_t>* etags = nullptr);
  int productResponseV3(std::string answer, std::string productId, std::string& errorJson);
  int getCatalogV3(std::string& out);
  int getProductsV3(std::string& out);
  // As getProductsV3, the list handed over parsed (not written out as text).
  // A stored file that is no JSON, or of another shape than an object whose
  // last "products" is a list of objects, gives 8 with why (when given) set
  // to a line for the terminal naming the file and its fault.
  int readProductsV3(Json::Value& products, std::string* why = nullptr);
  int getProductDetailsV3(std::string productId, std::string& out);
  // True when the product's release file reads as its readers read it
  // (answerFault); otherwise the file is removed.
  bool IsProductV3DataValid(std::string productId);
  int getProductsV3Etag(std::string productId, std::int32_t& etag);
  int getProductsEtagMapV3(std::map<std::string, std::int32_t>& etags);
  // validReleaseFiles, when given, gets each product whose release file was
  // read here and is usable (IsProductV3DataValid), so a refresh need not
  // read it again.
  int getProductsEtagMapV3(std::map<std::string, std::list<std::int32_t>>& etags,
                           std::set<std::string>* validReleaseFiles = nullptr);

  // --- Component list, package lists and version choice --------------------
  int componentsResponse(std::string answer, std::string& errorJson);
  int componentResponse(std::string componentId, std::string packageList, std::string& errorJson);
  int getComponentIdByName(std::string name, std::string& componentId);
  int getComponentNameById(std::string componentId, std::string& name);
  int getComponentDisplayNameById(std::string componentId, std::string& displayName);
  int getLatestVersionByComponentV2(std::string component, std::string& packageId, std::string& version);
  int getLatestVersionV3(std::string productId, std::string branch, std::string& releaseId, std::string& version);
  int getInstallDetailsV3(std::string productId, std::string& installedRecord, bool& updateRequired);
  int getPackageListForComponentV3(std::string component, std::list<cPackageDetails>& packages);
  int getPackageDetailsByVersionV3(std::string productId, std::string version, std::string& release);

  // --- Older catalog files ---------------------------------------------------
  int catalogResponse(std::string answer, std::string& errorJson);
  int productResponse(std::string answer, std::string& errorJson);
  // productResponse for the description asked for under productId: an answer
  // that names another product is refused (status 8) and nothing is stored.
  int productResponseFor(std::string answer, const std::string& productId, std::string& errorJson);
  int packageResponse(std::string answer, std::string& errorJson);
  int parseProductResponse(std::string answer, std::string& productId, std::string& errorJson);
  int parsePackageResponse(std::string answer, std::string& packageId, std::string& errorJson);
  int mergePackage(std::string packageId);
  int mergeCatalog();
  int getProducts(std::string& out);
  int getProductSuites(std::string& out);
  int getSharedPackages(std::string& out);
  int getLocalCatalogVersion(std::string& out);
  int getProduct(std::string productId, std::string& out);
  int getPackage(std::string packageId, std::string& out);
  int getComponent(std::string componentId, std::string& out);

  // --- Older catalog queries by product -------------------------------------
  int getLatestPackage(std::string productId, std::string& packageId, std::string& installType, std::string branch);
  int getLatestVersion(std::string productId, std::string& packageId, std::string& version);
  int getPackageIdByVersion(std::string productId, std::string version, std::string& packageId,
                            std::string& installType);
  int getPackageListForProduct(std::string productId, std::list<cPackageDetails>& packages);
  int getInstallDetails(std::string productId, std::string& latestPackage, std::string& installedRecord,
                        bool& upgradeRequired);
  int getInstallDetailsJson(std::string productId, std::string& json);

  // --- Older catalog queries by component -----------------------------------
  int getLatestVersionByComponent(std::string component, std::string& packageId, std::string& version);
  int getPackageIdByComponentVersion(std::string component, std::string version, std::string& packageId);
  int getPackageListForComponent(std::string componentName, std::list<cPackageDetails>& packages);

  // --- Installed-component records (read only, fixed folder) ----------------
  int getInstalledComponent(std::string component, std::string& record);
  int getInstalledComponentVersion(std::string component, std::string& record);
  int getInstalledComponents(std::string& records);
  int getInstalledProducts(std::string& records);
  int getInstalledComponentPath(std::string component, std::string& path);
  int getInstalledPackageByComponent(std::string component, std::string& record);
  // The full path of a component's record file, whether or not it exists.
  std::string installedRecordPath(const std::string& componentId) const;

  // --- Component kinds, component lists and file age ------------------------
  int getComponentsByProduct(std::string product, std::string& components);
  int checkZipTypeComponent(std::string componentId, bool& isZip);
  int checkExtractTypeComponent(std::string componentId, std::string version, bool& isExtract);
  bool isComponentFileModifiedRecently(std::string componentId);
  int getZELService3Port(std::string& port);
  int getComponentTypeByName(std::string name, std::string& componentType);

  // --- Product suites and product types -------------------------------------
  static std::string removeSpecialCharacter(std::string text);
  int getSuiteIdFromName(std::string name, std::string& suiteId);
  int getProductsFromSuite(std::string suiteName, std::list<std::string>& productIds);
  int getsubSuiteIdFromSuiteName(std::string suiteName, std::list<std::string>& subSuiteIds);
  int getSubSuiteNameFromId(std::string subSuiteId, std::string& name);
  int getTotalProductsFromSuite(std::string suiteName, std::list<std::string>& productIds);
  int getProductType(std::string name, std::string& answer);
  int getProductsEtag(std::string productId, std::int32_t& etag);

 private:
  friend class CatalogTestAccess;

  cCatalogClient();

  // Folder texts of the store, joined as the store has always joined them.
  std::string productFolder() const;
  std::string packageFolder() const;
  std::string componentFolder() const;
  std::string productV3Folder() const;
  // Base folder of the installer tool's records: the fixed data home,
  // whatever TARV_DATA_HOME says (the tool writes them there).
  std::string recordBase() const;
  int listRecords(const std::string& folder, const char* openError, bool logEntries, std::string& records);
  // The record of an identifier (a non-identifier is refused): the read's
  // status.
  int readInstalledRecord(const std::string& componentId, std::string& record);
  // True when id may name a file; otherwise logs why and gives false.
  bool usableIdentifier(const std::string& id, const std::string& path);
  int storeAnswerById(std::string answer, bool isProduct, std::string& errorJson,
                      const std::string* askedFor = nullptr);
  int parseAnswerId(const std::string& answer, bool isProduct, std::string& id, std::string& errorJson);
  int getCatalogMember(const char* member, const char* missingLine, std::string& out);
  int lookupComponentById(const std::string& componentId, const char* member, std::string& out);
  int resolveComponent(const std::string& component, std::string& componentId);
  int readCatalogV3Object(Json::Value& catalog);
  // getProductsV3Etag, also giving the release file's text.
  int readReleaseEtag(const std::string& productId, std::int32_t& etag, std::string& text);

  static cCatalogClient* mpCatalogClient;

  std::string m_storageRoot;
  cTambCallback* m_callback;
  std::string m_recordBase;  // empty: the installer tool's fixed folder
  int m_cacheScopes = 0;
  std::map<std::string, std::string> m_readCache;  // path -> first line, while a ReadCacheScope lives
  std::string m_lastReadPath, m_lastReadFault;
};

}  // namespace Tamb
