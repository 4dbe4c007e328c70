// Older catalog files: the index, product files and package files, and the
// merge of a package with its installed record.
#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"

#include "common/utils.h"

namespace Tamb {

using namespace CatalogFiles;

int cCatalogClient::catalogResponse(std::string answer, std::string& errorJson) {
  return writeCatalogFile(std::move(answer), errorJson);
}

// Takes the identifier out of a server answer that is to be stored. On failure errorJson holds the
// text for the caller and the status is STATUS_PARSE_ERROR; id is fit for use with STATUS_OK
// alone.
int cCatalogClient::parseAnswerId(const std::string& answer, bool isProduct, std::string& id,
                                  std::string& errorJson) {
  id.clear();
  Json::Value object;
  if (!parseObject(answer, object)) {
    LogError("Failed parsing JSON: " + Utils::excerpt(answer));
    unusableAnswerError(errorJson);
    return STATUS_PARSE_ERROR;
  }
  // A repeated member is settled by the last one: {"id":"a","id":"b"} gives b. Members of nested
  // objects are not looked at.
  for (const Json::Pair& member : object.getObject()) {
    if (member.name == "id") id = member.value.getString();
  }
  if (id.empty()) {
    const std::string what = isProduct ? "Product" : "Package";
    const std::string message = isProduct ? "Unable to get product id from response"
                                          : "Unable to get package id from response";
    LogError("Couldn't get " + what + " Id : " + Utils::excerpt(answer));
    Utils::ErrorMessage::generateErrorJson("8", "500", message, message, errorJson);
    return STATUS_PARSE_ERROR;
  }
  if (!isIdentifier(id)) {
    // The identifier names the stored file: anything but an identifier could
    // lead the write out of its folder.
    LogError("Refusing an answer whose id is not an identifier: " + id);
    unusableAnswerError(errorJson);
    return STATUS_PARSE_ERROR;
  }
  return STATUS_OK;
}

int cCatalogClient::parseProductResponse(std::string answer, std::string& productId, std::string& errorJson) {
  return parseAnswerId(answer, true, productId, errorJson);
}

int cCatalogClient::parsePackageResponse(std::string answer, std::string& packageId, std::string& errorJson) {
  return parseAnswerId(answer, false, packageId, errorJson);
}

// Nothing is written until the answer has passed three steps: an identifier can be read from it,
// it matches askedFor where one is given, and checkAnswer accepts it. A failure in these leaves
// the stored file as it was.
int cCatalogClient::storeAnswerById(std::string answer, bool isProduct, std::string& errorJson,
                                    const std::string* askedFor) {
  std::string id;
  if (parseAnswerId(answer, isProduct, id, errorJson) != STATUS_OK) {
    LogError(std::string(isProduct ? "Unable to parse productResponse : " : "Unable to parse packageResponse : ") +
             Utils::excerpt(answer));
    return STATUS_PARSE_ERROR;
  }
  if (askedFor != nullptr && id != *askedFor) {
    // Stored under its own id, it would replace another product's file and
    // leave the one asked for as it was.
    LogError("Not storing the description of " + *askedFor + ": the answer names " + id);
    unusableAnswerError(errorJson);
    return STATUS_PARSE_ERROR;
  }
  // This has to come before writeFile, which is handed the answer by move and leaves nothing
  // dependable to check.
  if (const int rc = checkAnswer(*this, answer, AnswerKind::Description, (isProduct ? "product " : "package ") + id,
                                 errorJson))
    return rc;
  const std::string folder = isProduct ? productFolder() : packageFolder();
  // A package goes to the DOWNLOAD_SUFFIX file that mergePackage reads; the JSON_SUFFIX file that
  // getPackage reads is written by the merge. A product has no such step and is stored where
  // getProduct reads it.
  const std::string name = id + str(isProduct ? JSON_SUFFIX : DOWNLOAD_SUFFIX);
  const int rc = writeFile(folder, std::move(answer), name, errorJson);
  if (rc != STATUS_OK) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(rc), "500", "Unable to write catalog file",
                                           "Unable to write catalog file : " + folder + name, errorJson);
  }
  return rc;
}

int cCatalogClient::productResponse(std::string answer, std::string& errorJson) {
  return storeAnswerById(std::move(answer), true, errorJson);
}

int cCatalogClient::productResponseFor(std::string answer, const std::string& productId, std::string& errorJson) {
  return storeAnswerById(std::move(answer), true, errorJson, &productId);
}

int cCatalogClient::packageResponse(std::string answer, std::string& errorJson) {
  return storeAnswerById(std::move(answer), false, errorJson);
}

// Combines the downloaded package with the installed record of its component and writes the result
// as the file getPackage reads. The downloaded file is not changed, so the merge can be repeated
// after an installation to bring isInstalled up to date.
int cCatalogClient::mergePackage(std::string packageId) {
  if (!isIdentifier(packageId)) {
    LogError("Cannot merge package with invalid id: " + packageId);
    return STATUS_PARSE_ERROR;
  }
  std::string text;
  Json::Value package;
  // A package that was not downloaded is no failure: a package with just an id goes on. Its
  // componentId is empty, so no record is found and the file written says isInstalled is false.
  if (readFile(packageFolder(), text, packageId + str(DOWNLOAD_SUFFIX)) != STATUS_OK) {
    package = Json::Value(Json::Object{{"id", Json::Value(packageId)}});
    LogInfo("Not found in Catalog: " + packageId);
  } else if (!parseObject(text, package)) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_PARSE_ERROR;
  }
  Json::Object& fields = package.getObject();
  const std::string id = lastString(fields, "id");
  const std::string componentId = lastString(fields, "componentId");
  const std::string componentType = lastString(fields, "componentType");
  const std::string version = lastString(fields, "version");

  std::string record;
  if (getInstalledComponent(componentId, record) != STATUS_OK) {
    fields.push_back({"isInstalled", Json::Value(false)});
  } else {
    Json::Value installed;
    if (!parseObject(record, installed)) {
      LogError("Failed parsing JSON: " + record);
      return STATUS_PARSE_ERROR;
    }
    const Json::Object& recordFields = installed.getObject();
    const bool isInstalled = componentId == lastString(recordFields, "ComponentID") && componentType == "Core" &&
                             version == lastString(recordFields, "Version");
    // Appended at the end, so if the download already has an isInstalled member, a reader that
    // takes the last one gets this value.
    fields.push_back({"isInstalled", Json::Value(isInstalled)});
    if (isInstalled) fields.push_back({"installedComponent", installed});
  }

  // The output is named after the id inside the file, which can differ from packageId or be
  // missing, so it needs its own check.
  if (!isIdentifier(id)) {
    LogError("Cannot merge package with invalid id: " + id);
    return STATUS_PARSE_ERROR;
  }
  std::string errorJson;
  return writeFile(packageFolder(), Json::write(package), id + str(JSON_SUFFIX), errorJson);
}

int cCatalogClient::mergeCatalog() { return STATUS_OK; }

// Reads one top-level member of the index as JSON text. out is emptied first and stays empty on
// failure; a failed getCatalog passes its status on, while an index that is no object or lacks the
// member gives STATUS_PARSE_ERROR.
int cCatalogClient::getCatalogMember(const char* member, const char* missingLine, std::string& out) {
  out.clear();
  std::string text;
  const int rc = getCatalog(text);
  if (rc != STATUS_OK) {
    LogError("Unable to get Catalog");
    return rc;
  }
  Json::Value catalog;
  if (!parseObject(text, catalog)) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_PARSE_ERROR;
  }
  // Json::write gives at least "[]" or "{}" for an empty container, so an empty out means the
  // member is missing. A version that is a string comes back with its quotes.
  if (const Json::Value* value = Json::findLast(catalog.getObject(), member)) out = Json::write(*value);
  if (out.empty()) {
    LogError(missingLine + text);
    return STATUS_PARSE_ERROR;
  }
  return STATUS_OK;
}

int cCatalogClient::getProducts(std::string& out) {
  return getCatalogMember("products", "Couldn't find Product Ids: ", out);
}

int cCatalogClient::getProductSuites(std::string& out) {
  return getCatalogMember("productSuites", "Couldn't find Product Suite Ids: ", out);
}

int cCatalogClient::getSharedPackages(std::string& out) {
  return getCatalogMember("sharedPackages", "Couldn't find Shared Package Ids: ", out);
}

int cCatalogClient::getLocalCatalogVersion(std::string& out) {
  return getCatalogMember("version", "Couldn't find Catalog Version: ", out);
}

// usableIdentifier is asked before the name is used as a path; if it refuses, no file is opened,
// out keeps its value and the status is STATUS_FILE_ERROR.
int cCatalogClient::getProduct(std::string productId, std::string& out) {
  const std::string name = productId + str(JSON_SUFFIX);
  const int rc = usableIdentifier(productId, productFolder() + name) ? readFile(productFolder(), out, name)
                                                                     : STATUS_FILE_ERROR;
  if (rc != STATUS_OK) LogError("Cannot Get Details for Product : " + productId);
  return rc;
}

int cCatalogClient::getPackage(std::string packageId, std::string& out) {
  LogInfo("Get Package : " + packageId);
  const std::string name = packageId + str(JSON_SUFFIX);
  const int rc = usableIdentifier(packageId, packageFolder() + name) ? readFile(packageFolder(), out, name)
                                                                     : STATUS_FILE_ERROR;
  if (rc != STATUS_OK) LogError("Cannot open catalog file." + packageFolder() + name);
  return rc;
}

int cCatalogClient::getComponent(std::string componentId, std::string& out) {
  LogInfo("Get Component : " + componentId);
  const std::string name = componentId + str(JSON_SUFFIX);
  const int rc = usableIdentifier(componentId, componentFolder() + name) ? readFile(componentFolder(), out, name)
                                                                         : STATUS_FILE_ERROR;
  if (rc != STATUS_OK) {
    LogError("Cannot open catalog file." + componentFolder() + name);
  } else {
    LogInfo("Package : " + out);
  }
  return rc;
}

}  // namespace Tamb
