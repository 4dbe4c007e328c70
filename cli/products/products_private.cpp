/*
 * Reads the installer's records through the shared catalogClient and turns failures into a log
 * line and a status. The client keeps the path and fault of its last read, so unreadableRecord()
 * has to be called before another read takes place.
 */
#include "products/products_private.h"

#include <exception>
#include <filesystem>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "common/log_helper.h"

namespace ProductsPrivate {

std::string credentialsExpired(int status) {
  return "Error: " + std::to_string(status) +
         " Credentials have expired, Please login using command: vorpak-cli --login.";
}

int readInstalledRecords(Json::Value& records) {
  std::string text;
  if (catalogClient->getInstalledComponents(text) != STATUS_OK) {
    LogHelper::logError("Failed to retrieve the list of installed packages");
    // No records folder yet (nothing was ever installed): no record.
    if (catalogClient->lastReadFault() == Tamb::cCatalogClient::NO_RECORD_FOLDER) {
      records = Json::Value(Json::Array());
      return STATUS_OK;
    }
    return STATUS_FAILED;
  }
  // A JSON object parses but still fails here, with records already overwritten.
  if (!Json::read(text, records) || records.type() != Json::Type::Array) {
    LogHelper::logError("Failed to parse components information");
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

std::string unreadableRecord() {
  // Normalised first, so that "/a//zel/./b" becomes "/a/zel/b" and the search below finds its
  // folder.
  const std::string path = std::filesystem::path(catalogClient->lastReadPath()).lexically_normal().string();
  // A path without a "/zel/" folder, or a read without a fault, adds nothing to the message.
  if (path.find("/zel/") == std::string::npos || catalogClient->lastReadFault().empty()) return "";
  return " (" + path + ": " + catalogClient->lastReadFault() + ")";
}

int guardedRead(const std::string& what, const std::function<int()>& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    LogHelper::logError("Unable to read " + what + ": a member is of an unexpected kind (" + e.what() + ")");
    return STATUS_FAILED;
  }
}

}  // namespace ProductsPrivate
