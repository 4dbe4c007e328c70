/*
 * Stores the chip catalog and the details of single chips as encrypted files below the data home.
 * initialize() has to run first, since it sets and creates the folders that both response methods
 * write to. Those methods differ in folder and file name and then share writeFile, which encrypts
 * the text and swaps the result in through a temporary file. Errors go to the callback, if one is
 * set, and come back as a status.
 */
#include "catalog/chipset_catalog.h"

#include <vorpak/deployment_settings.h>

#include "common/atomic_file.h"
#include "common/aes_string.h"
#include "common/utils.h"

namespace Tamb {

namespace {

const std::string CHIP_CATALOG = "ChipCatalog";
const std::string CHIP_DETAILS = "ChipDetails";
const std::string JSON_SUFFIX = ".json";
const std::string TEMP_SUFFIX = ".temp";

constexpr int STATUS_OK = 0;
constexpr int STATUS_FILE_ERROR = 1;
constexpr int STATUS_NOT_USABLE = 8;

}  // namespace

std::string cChipsetCatalog::aesMasterKey = Settings::LOCK_AES_KEY;
std::string cChipsetCatalog::aesInitVector = Settings::LOCK_AES_IV;
cChipsetCatalog* cChipsetCatalog::mpChipsetCatalog = nullptr;

cChipsetCatalog::cChipsetCatalog() : m_storageRoot(), m_callback(nullptr) {}

// Made on the first call and then shared, so the storage root and callback set by one user hold
// for all.
cChipsetCatalog* cChipsetCatalog::getInstance() {
  if (mpChipsetCatalog == nullptr) mpChipsetCatalog = new cChipsetCatalog();
  return mpChipsetCatalog;
}

void cChipsetCatalog::setCallback(cTambCallback* callback) { m_callback = callback; }

void cChipsetCatalog::LogError(std::string text) {
  if (m_callback != nullptr) m_callback->error(std::move(text));
}

void cChipsetCatalog::LogInfo(std::string text) {
  if (m_callback != nullptr) m_callback->info(std::move(text));
}

int cChipsetCatalog::findStorageLocation(std::string& base, std::string& storage) {
  storage.clear();
  if (!base.empty()) {
    storage = base + "/";
  } else {
    // Taken whenever initialize() calls, as it passes an empty base. The data home must end in a
    // slash, because none is added here.
    storage = Utils::dataHome() + "tamb2/";
  }
  return STATUS_OK;
}

int cChipsetCatalog::initialize() {
  m_storageRoot.clear();
  std::string base;
  findStorageLocation(base, m_storageRoot);
  // The root comes first because the details folder lies inside it; the first failure ends the
  // setup.
  for (const std::string& folder : {m_storageRoot, m_storageRoot + CHIP_DETAILS}) {
    // Ours: made when missing, narrowed when open to others, never a link.
    std::string why;
    bool refused = false;
    if (const int error = Utils::ensureOwnFolder(folder, 0755, why, &refused)) {
      LogError("Failed mkdir: " + folder + ";" + "Error No: " + std::to_string(error));
      if (refused) LogError(why);
      return STATUS_FILE_ERROR;
    }
  }
  return STATUS_OK;
}

int cChipsetCatalog::chipsetEntitlementResponse(std::string answer) {
  return writeFile(m_storageRoot, std::move(answer), CHIP_CATALOG);
}

int cChipsetCatalog::chipsetDetailsResponse(std::string text, std::string chipName) {
  const std::size_t slash = chipName.find_last_of('/');
  // Keeps what follows the last slash: "a/b" is stored as "b", while "a/" leaves nothing and is
  // refused.
  if (slash != std::string::npos) chipName.erase(0, slash + 1);
  if (chipName.empty() || chipName == "." || chipName == "..") {
    LogError("Refused chip name: \"" + chipName + "\"");
    return STATUS_NOT_USABLE;
  }
  return writeFile(m_storageRoot + CHIP_DETAILS + "/", std::move(text), chipName);
}

int cChipsetCatalog::aesEncryptString(std::string& input, std::string& key, std::string& iv, std::string& output) {
  const Utils::Aes::Reporter reporter{[this](const std::string& text) { LogError(text); },
                                      [this](const std::string& text) { LogInfo(text); }};
  return Utils::Aes::encryptString(input, key, iv, output, reporter);
}

int cChipsetCatalog::writeFile(std::string folder, std::string text, std::string name) {
  std::string target = folder + name + JSON_SUFFIX;
  // Copies, because aesEncryptString takes its arguments by non-const reference and the static
  // values serve later writes too.
  std::string key = aesMasterKey;
  std::string iv = aesInitVector;
  std::string cipher;
  // Encryption comes before any file is touched, so a failure here leaves the stored file as it
  // was.
  const int status = aesEncryptString(text, key, iv, cipher);
  if (status != STATUS_OK) {
    // The entitlements are the user's: their length, never their content.
    LogError("Error Encrypting data of length " + std::to_string(text.size()));
    return status;
  }

  const char* step = "";
  // On failure, step names the stage that went wrong, and the message below is chosen by it.
  const int error = Utils::replaceFile(target, target + TEMP_SUFFIX, cipher + "\n", 0644, step);
  if (error != 0) {
    if (std::string(step) == "rename") {
      LogError("Cannot rename temp file: " + target + TEMP_SUFFIX + " to " + target);
    } else {
      // A failed removal at the temporary name is reported as a failure to open it.
      const std::string failed = std::string(step) == "remove" ? "open" : step;
      LogError("Cannot " + failed + " temp file: " + target + TEMP_SUFFIX + ";Error No: " +
               std::to_string(error));
    }
    return STATUS_FILE_ERROR;
  }
  return STATUS_OK;
}

}  // namespace Tamb
