// Tamb::cSoftwareCatalogClient: a file cache for the answers of the
// software-image catalog service. Every writer stores the text it is given as
// one file (text + "\n") below the data home's "SoftwareCatalog/" folder
// ($TARV_DATA_HOME, else /var/lib/tarv/data/, followed by "/SoftwareCatalog/");
// every reader hands a stored text back.
//
//   Tamb::cSoftwareCatalogClient* cache = Tamb::cSoftwareCatalogClient::getInstance();
//   cache->setCallback(&tambCallback);
//   cache->initialize();
//   cache->softwareCatalogResponse(answer);              // 0
//   std::list<Tamb::cSoftwareProductInfo> products;
//   cache->getSoftwareProducts(products);                // 0
//
// Statuses: 0 success, 1 file or folder failure, 8 a text that does not parse
// as expected, or a name argument that cannot be used as a file name ("", "."
// or ".."; other names are reduced to their last path component). A stored
// member of the wrong JSON type throws the JSON library's std::runtime_error.
#pragma once

#include <list>
#include <string>

#include "common/tamb_callback.h"

namespace Tamb {

// One entry of the software catalog's "softwareProducts" array.
struct cSoftwareProductInfo {
  bool family = false;       // "softwareProductFamily"
  bool serviceable = false;  // "serviceable"
  std::string productName;   // "softwareProduct"
  std::string typeText;      // "softwareTypeText"
};

class SoftwareCatalogClientTestAccess;

class cSoftwareCatalogClient {
 public:
  // The single instance, made on the first call with an empty root and no
  // callback. Not guarded: the program's own code runs on one thread.
  static cSoftwareCatalogClient* getInstance();
  std::string getVersion();  // "0.00.006"

  // --- Storage ---------------------------------------------------------------
  // Sets the root and creates the root and its sub-folders (SoftwareProduct,
  // Task, Task/Images, BuildComposition, Distros): 0, or the first failure.
  int initialize();
  void setCallback(cTambCallback* callback);
  void LogError(std::string text);
  void LogInfo(std::string text);
  // given + "/" when given is not empty, else the default root; always 0.
  int findStorageLocation(std::string given, std::string& result);
  // Makes one folder level (0755) and sets its mode: 0, or 1 when it cannot
  // be made.
  int createStorageLocation(std::string path);
  // Whole content of folder + name: 0, or 1 when it cannot be opened.
  [[nodiscard]] int readFile(std::string folder, std::string& text, std::string name);
  // Atomically replaces folder + name by text + "\n": 0, or 1 (old file kept).
  [[nodiscard]] int writeFile(std::string folder, std::string text, std::string name);
  // Removes the root's own entries whose name contains ".json" (sub-folders
  // stay): 0, or 1 when the root cannot be opened or a removal failed.
  int deleteCatalog();

  // --- Writers: 0 or the failing step's status. Where an error out-parameter
  // exists, a failed write sets it to an error JSON; a folder that cannot be
  // made leaves it unchanged. ----------------------------------------------
  int softwareCatalogResponse(std::string text);
  int softwareProductResponse(std::string text, std::string product);
  int CustomerCatalogResponse(std::string text, std::string& error);
  int ServiceTasksResponse(std::string text, std::string& error);
  int ServiceTaskResponse(std::string task, std::string text, std::string& error);
  int BuildInfoResponse(std::string task, std::string text, std::string& error);
  int TaskImageCompositionResponse(std::string task, std::string text, std::string& error);
  int CRDetailsResponse(std::string task, std::string name, std::string text, std::string& error);
  int ImageDetailsResponse(std::string first, std::string second, std::string text, std::string& error);
  int ProductCompositionResponse(std::string name, std::string text, std::string& error);
  int DistroDetailsResponse(std::string distro, std::string text, std::string& error);
  // Stores the distribution's image formats with format set to value: the
  // stored members other than format in their order, then format.
  int ImageFormatResponse(std::string distro, std::string format, std::string value, std::string& error);

  // --- Readers: 0, or the read's status. -------------------------------------
  int readCatalogFile(std::string& text);
  int getSoftwareCatalog(std::string& text);
  int getCustomerCatalog(std::string& text);
  int getServiceTasksJson(std::string& text);
  int getServiceTaskDetailsJson(std::string task, std::string& text);
  int getProductBuildDetailJson(std::string task, std::string& text);
  int getImageBuildDetailJson(std::string first, std::string second, std::string& text);
  int getSoftwareProductBuilds(std::string product, std::string& text);
  int getProductBuildComposition(std::string name, std::string& text);
  int getCRDetailsForBuild(std::string task, std::string name, std::string& text);
  int getAvailabeDistroForProduct(std::string distro, std::string& text);
  int getTaskBuildComposition(std::string task, std::string& text);
  // The string of the first member called format: 0, or 1 when it is missing
  // or empty (or the file cannot be read).
  int getImageFormatsForDistro(std::string distro, std::string format, std::string& value);
  // Appends one record per "softwareProducts" element of the software
  // catalog: 0 (also without that member), the read's status, or 8.
  int getSoftwareProducts(std::list<cSoftwareProductInfo>& products);

 private:
  friend class SoftwareCatalogClientTestAccess;

  cSoftwareCatalogClient();

  // Reduces a caller's name to its last path component; false (logged) for
  // "", "." and "..".
  bool checkName(std::string& name);
  // Writes text as folder + name; on failure fills error with failureText.
  int writeReported(const std::string& folder, const std::string& text, const std::string& name,
                    const std::string& failureText, std::string& error);

  static cSoftwareCatalogClient* mpSoftwareCatalogClient;

  std::string m_root;
  cTambCallback* m_callback;
};

}  // namespace Tamb
