// Tamb::cChipsetCatalog: the store of the chipset entitlements kept below the
// data home ($TARV_DATA_HOME, else /var/lib/tarv/data/, followed by
// "/tamb2/"). Each stored answer becomes one line of Base64 text of its
// AES-128-CBC encryption (the install lock's key and IV) and a newline. The
// program writes these files and never reads them back. One object per
// process, made before main and configured later.
//
//   Tamb::cChipsetCatalog* store = Tamb::cChipsetCatalog::getInstance();
//   store->setCallback(&tambCallback);
//   if (store->initialize() == 0) store->chipsetEntitlementResponse(answer);
//
// Statuses: 0 success, 1 file or folder failure (any old file is kept), 6
// encryption failure, 8 a chip name that cannot be a file name. Nothing
// decrypted and no cipher text ever reaches the log.
#pragma once

#include <string>

#include "common/tamb_callback.h"

namespace Tamb {

class ChipsetCatalogTestAccess;

class cChipsetCatalog {
 public:
  // The single instance, made on the first call. Safe before main: the
  // constructor reads no file-level constant.
  static cChipsetCatalog* getInstance();

  void setCallback(cTambCallback* callback);
  // Makes the storage folder and its "ChipDetails" folder (one level each,
  // 0755): 0 when both exist afterwards, 1 otherwise.
  int initialize();
  // Stores the gateway's entitlement answer as "ChipCatalog.json".
  int chipsetEntitlementResponse(std::string answer);
  // Stores text as "ChipDetails/" + chip name + ".json"; the name is reduced
  // to its last path component, and "", "." or ".." are refused with 8.
  int chipsetDetailsResponse(std::string text, std::string chipName);
  // Encrypts text and atomically replaces folder + name + ".json" by it
  // (0644): 0, 6, or 1 leaving the old file untouched.
  int writeFile(std::string folder, std::string text, std::string name);
  // base + "/" when base is not empty, else the data home + "/tamb2/";
  // always 0.
  int findStorageLocation(std::string& base, std::string& storage);
  // AES-128-CBC of input as Base64 into output: 0 or 6 (output unchanged).
  // An empty key or IV text is replaced by a fresh random value.
  int aesEncryptString(std::string& input, std::string& key, std::string& iv, std::string& output);
  void LogError(std::string text);
  void LogInfo(std::string text);

 private:
  friend class ChipsetCatalogTestAccess;

  cChipsetCatalog();

  // The stored files' key and IV (Base64), the install lock's pair.
  static std::string aesMasterKey;
  static std::string aesInitVector;
  static cChipsetCatalog* mpChipsetCatalog;

  std::string m_storageRoot;
  cTambCallback* m_callback;
};

}  // namespace Tamb
