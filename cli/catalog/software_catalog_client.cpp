/*
 * Keeps software catalog answers as files below one root folder. The writers, whose names end in
 * Response, put an answer's text at a path built from m_root, fixed folder names and the caller's
 * names; the getters build the same path to read it back, so a change on one side needs the same
 * change on the other. initialize has to run first, as it sets m_root and makes the fixed folders.
 * Names from callers go through checkName before they become part of a path, and outcomes are
 * reported as int statuses.
 */
#include "catalog/software_catalog_client.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "common/atomic_file.h"
#include "common/json.h"
#include "common/utils.h"

namespace Tamb {

namespace {

const std::string VERSION = "0.00.006";

// Added after the full name, as in "CustomerCatalog.json.temp", so a leftover temporary file in
// the root still carries ".json" and is matched by deleteCatalog.
const std::string TEMP_SUFFIX = ".temp";
const std::string JSON_SUFFIX = ".json";
const std::string SOFTWARE_CATALOG = "SoftwareCatalog";
const std::string CUSTOMER_CATALOG = "CustomerCatalog";
const std::string SOFTWARE_PRODUCT = "SoftwareProduct";
const std::string TASK = "Task";
const std::string SERVICE_TASK = "ServiceTasks";
const std::string TASK_INFO = "TaskInfo";
const std::string BUILD_INFO = "BuildInfo";
const std::string IMAGES = "Images";
const std::string BUILD_COMPOSITION = "BuildComposition";
const std::string CR_DETAILS = "CRDetails";
const std::string DISTROS = "Distros";
const std::string DISTRO = "Distro";
const std::string IMAGE_FORMATS = "ImageFormats";
const std::string META_COMPOSITION = "TaskImageComposition";

constexpr int STATUS_OK = 0;
// 1 stands for a file or folder that could not be read or written, 8 for input that cannot be
// used, such as a refused name or a catalog that does not parse.
constexpr int STATUS_FILE_ERROR = 1;
constexpr int STATUS_NOT_PARSEABLE = 8;

}  // namespace

cSoftwareCatalogClient* cSoftwareCatalogClient::mpSoftwareCatalogClient = nullptr;

cSoftwareCatalogClient::cSoftwareCatalogClient() : m_root(), m_callback(nullptr) {}

// Creates the one instance on first use. It starts with an empty m_root, so initialize has to run
// before the first read or write; until then the paths would be relative to the working directory.
cSoftwareCatalogClient* cSoftwareCatalogClient::getInstance() {
  if (mpSoftwareCatalogClient == nullptr) mpSoftwareCatalogClient = new cSoftwareCatalogClient();
  return mpSoftwareCatalogClient;
}

std::string cSoftwareCatalogClient::getVersion() { return VERSION; }

// The pointer is kept, not the object, so the callback has to outlive the client's use of it. With
// null, both log methods do nothing.
void cSoftwareCatalogClient::setCallback(cTambCallback* callback) { m_callback = callback; }

void cSoftwareCatalogClient::LogError(std::string text) {
  // Texts of files and answers are logged as excerpts.
  if (m_callback != nullptr) m_callback->error(Utils::logExcerpt(std::move(text)));
}

void cSoftwareCatalogClient::LogInfo(std::string text) {
  if (m_callback != nullptr) m_callback->info(Utils::logExcerpt(std::move(text)));
}

// ---------------------------------------------------------------------------
// Storage

int cSoftwareCatalogClient::initialize() {
  // Cleared first, so given below is empty and the root is the default under dataHome(), on a
  // repeated call as well.
  m_root.clear();
  LogInfo("Software Catalog Client Version " + VERSION);
  std::string given = m_root;
  findStorageLocation(given, m_root);
  // The root is ours like the folders below it; one that cannot be made
  // shows at those folders, one that is refused stops here.
  std::string why;
  bool refused = false;
  if (Utils::ensureOwnFolder(m_root, 0755, why, &refused) != 0 && refused) {
    LogError(why);
    return STATUS_FILE_ERROR;
  }
  // Task stands before Task/Images so that the parent is made first. These are the fixed folders,
  // which their writers do not create; folders for a single task or distro are made later, by
  // writers such as ServiceTaskResponse and DistroDetailsResponse.
  for (const std::string& folder :
       {SOFTWARE_PRODUCT, TASK, TASK + "/" + IMAGES, BUILD_COMPOSITION, DISTROS}) {
    const int status = createStorageLocation(m_root + folder);
    if (status != STATUS_OK) return status;
  }
  return STATUS_OK;
}

// The result has to end in a slash because file and folder names are joined straight to it: a
// given "/x" becomes "/x/". In the default case dataHome() must supply its own trailing slash.
int cSoftwareCatalogClient::findStorageLocation(std::string given, std::string& result) {
  result = given.empty() ? Utils::dataHome() + SOFTWARE_CATALOG + "/" : given + "/";
  return STATUS_OK;
}

int cSoftwareCatalogClient::createStorageLocation(std::string path) {
  // Ours: made when missing, narrowed when open to others, never a link.
  std::string why;
  bool refused = false;
  if (const int error = Utils::ensureOwnFolder(path, 0755, why, &refused)) {
    LogError("Failed mkdir: " + path + ";" + "Error No: " + std::to_string(error));
    if (refused) LogError(why);
    return STATUS_FILE_ERROR;
  }
  return STATUS_OK;
}

// folder must end in a slash. text is replaced only on success, so a failed read leaves the
// caller's string as it was. The failure is logged as information; getters that treat it as an
// error add their own message.
int cSoftwareCatalogClient::readFile(std::string folder, std::string& text, std::string name) {
  std::string content, why;
  const Utils::ReadStatus read = Utils::readStateFile(folder + name, content, &why);
  if (read != Utils::ReadStatus::Ok) {
    LogInfo("Cannot open file for reading: " + folder + name +
            (read == Utils::ReadStatus::Unreadable ? " (" + why + ")" : ""));
    return STATUS_FILE_ERROR;
  }
  text = std::move(content);
  return STATUS_OK;
}

// The text goes to a temporary file that is then renamed over the target, so a failure before the
// rename leaves the old content in place. A newline is appended to what is stored.
int cSoftwareCatalogClient::writeFile(std::string folder, std::string text, std::string name) {
  std::string target = folder + name;
  const char* step = "";
  const int error = Utils::replaceFile(target, target + TEMP_SUFFIX, text + "\n", 0644, step);
  if (error == 0) return STATUS_OK;
  // Copied to std::string because == on the raw pointer would compare addresses. Steps other than
  // rename and write are reported as a failure to open.
  const std::string failed = step;
  if (failed == "rename") {
    LogError("Cannot rename temp file: " + target + TEMP_SUFFIX + " to " + target);
  } else if (failed == "write") {
    LogError("Failed to write file " + target + TEMP_SUFFIX + " Error No: " + std::to_string(error));
  } else {
    LogError("Failed to open file " + std::to_string(error));
  }
  return STATUS_FILE_ERROR;
}

int cSoftwareCatalogClient::deleteCatalog() {
  // Under the folder's lock, which its writers take too: no file is removed
  // between another run's temporary file and its rename. A folder that
  // happens to carry ".json" in its name is removed only when empty.
  if (m_root.empty()) {  // not initialised: no folder is known
    LogError("Could not open directory: " + m_root);
    return STATUS_FILE_ERROR;
  }
  int status = STATUS_OK;
  const int failures = Utils::removeFolderEntries(
      m_root, [](const std::string& name) { return name.find(JSON_SUFFIX) != std::string::npos; },
      [&](const std::string& name, int error) {
        if (error == 0) return;
        LogError("Cannot remove Catalog file " + name);
        status = STATUS_FILE_ERROR;
      });
  // Failures of single entries reach status through the callback above; the returned number is
  // used just for its sign, where a negative value means the folder itself could not be handled.
  if (failures < 0) {
    LogError("Could not open directory: " + m_root);
    return STATUS_FILE_ERROR;
  }
  return status;
}

// Cuts the name in place to what follows the last slash, then refuses the empty name, "." and
// "..": "a/b/7" becomes "7", while "a/" becomes empty and is refused. What is left is a single
// path component. Writers and getters both call it, so the same argument leads both to the same
// file. Callers must build the path from the changed string, not from an earlier copy.
bool cSoftwareCatalogClient::checkName(std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") {
    LogError("Refused name for a software catalog file: \"" + name + "\"");
    return false;
  }
  return true;
}

// error is filled only when the write fails; on success it keeps the caller's content.
int cSoftwareCatalogClient::writeReported(const std::string& folder, const std::string& text, const std::string& name,
                                          const std::string& failureText, std::string& error) {
  const int status = writeFile(folder, text, name);
  if (status != STATUS_OK) {
    Utils::ErrorMessage::generateErrorJson(std::to_string(status), "500", failureText, failureText, error);
  }
  return status;
}

// ---------------------------------------------------------------------------
// Writers

namespace {

// A refused name is reported like an answer that cannot be used.
int refuseName(const std::string& failureText, std::string& error) {
  Utils::ErrorMessage::generateErrorJson(std::to_string(STATUS_NOT_PARSEABLE), "500", failureText, failureText, error);
  return STATUS_NOT_PARSEABLE;
}

}  // namespace

int cSoftwareCatalogClient::softwareCatalogResponse(std::string text) {
  return writeFile(m_root, text, SOFTWARE_CATALOG + JSON_SUFFIX);
}

int cSoftwareCatalogClient::softwareProductResponse(std::string text, std::string product) {
  if (!checkName(product)) return STATUS_NOT_PARSEABLE;
  return writeFile(m_root + SOFTWARE_PRODUCT + "/", text, product + JSON_SUFFIX);
}

int cSoftwareCatalogClient::CustomerCatalogResponse(std::string text, std::string& error) {
  const int status = writeReported(m_root, text, CUSTOMER_CATALOG + JSON_SUFFIX, "Unable to write Catalog file.", error);
  LogInfo("Customer Catalog Response : " + text);
  return status;
}

int cSoftwareCatalogClient::ServiceTasksResponse(std::string text, std::string& error) {
  return writeReported(m_root + TASK + "/", text, SERVICE_TASK + JSON_SUFFIX, "Unable to write Service task file.",
                       error);
}

int cSoftwareCatalogClient::ServiceTaskResponse(std::string task, std::string text, std::string& error) {
  // Built before checkName shortens task, so the message shows the name as given: for "a/7" it
  // says "a/7" while the folder is Task/7.
  const std::string failure = "Unable to write Service task file for task " + task;
  if (!checkName(task)) return refuseName(failure, error);
  const std::string folder = m_root + TASK + "/" + task;
  const int status = createStorageLocation(folder);
  // createStorageLocation has already logged the failure; error stays as it was passed in, as in
  // the other writers that make a folder.
  if (status != STATUS_OK) return status;
  return writeReported(folder + "/", text, TASK_INFO + JSON_SUFFIX, failure, error);
}

int cSoftwareCatalogClient::BuildInfoResponse(std::string task, std::string text, std::string& error) {
  const std::string failure = "Unable to write build info file for task " + task;
  if (!checkName(task)) return refuseName(failure, error);
  const std::string folder = m_root + TASK + "/" + task;
  const int status = createStorageLocation(folder);
  if (status != STATUS_OK) return status;
  return writeReported(folder + "/", text, BUILD_INFO + JSON_SUFFIX, failure, error);
}

// Shares the task's folder with ServiceTaskResponse and BuildInfoResponse. The fixed file names
// keep the three answers apart, and any of them may come first since each makes the folder.
int cSoftwareCatalogClient::TaskImageCompositionResponse(std::string task, std::string text, std::string& error) {
  const std::string failure = "Unable to write meta composition file";
  if (!checkName(task)) return refuseName(failure, error);
  const std::string folder = m_root + TASK + "/" + task + "/";
  const int status = createStorageLocation(folder);
  if (status != STATUS_OK) return status;
  return writeReported(folder, text, META_COMPOSITION + JSON_SUFFIX, failure, error);
}

int cSoftwareCatalogClient::CRDetailsResponse(std::string task, std::string name, std::string text,
                                              std::string& error) {
  const std::string failure = "Unable to write build CR details file";
  if (!checkName(task) || !checkName(name)) return refuseName(failure, error);
  const std::string folder = m_root + TASK + "/" + task + "/" + CR_DETAILS + "/";
  const int status = createStorageLocation(folder);
  if (status != STATUS_OK) return status;
  return writeReported(folder, text, name + JSON_SUFFIX, failure, error);
}

int cSoftwareCatalogClient::ImageDetailsResponse(std::string first, std::string second, std::string text,
                                                 std::string& error) {
  const std::string failure = "Unable to write build info file for Pomel Id " + second;
  if (!checkName(first) || !checkName(second)) return refuseName(failure, error);
  // The two names are joined by an underscore, so "7" and "12" give Task/Images/7_12.json, and
  // getImageBuildDetailJson needs them in the same order. The folder comes from initialize.
  return writeReported(m_root + TASK + "/" + IMAGES + "/", text, first + "_" + second + JSON_SUFFIX, failure, error);
}

int cSoftwareCatalogClient::ProductCompositionResponse(std::string name, std::string text, std::string& error) {
  const std::string failure = "Unable to write build composition file";
  if (!checkName(name)) return refuseName(failure, error);
  return writeReported(m_root + BUILD_COMPOSITION + "/", text, name + JSON_SUFFIX, failure, error);
}

int cSoftwareCatalogClient::DistroDetailsResponse(std::string distro, std::string text, std::string& error) {
  const std::string failure = "Unable to write Distro information file";
  if (!checkName(distro)) return refuseName(failure, error);
  // ImageFormatResponse stores into this same folder without making it, so the distro's details
  // are expected to be written first.
  const std::string folder = m_root + DISTROS + "/" + distro + "/";
  const int status = createStorageLocation(folder);
  if (status != STATUS_OK) return status;
  return writeReported(folder, text, DISTRO + JSON_SUFFIX, failure, error);
}

// Sets one member of the distro's ImageFormats document and keeps the rest. With {"a":"1","b":"2"}
// stored, format "a" and value "3" give {"b":"2","a":"3"}: the new pair moves to the end. A file
// that cannot be read gives a document with just the new pair.
int cSoftwareCatalogClient::ImageFormatResponse(std::string distro, std::string format, std::string value,
                                                std::string& error) {
  const std::string failure = "Unable to write Image formats ";
  if (!checkName(distro)) return refuseName(failure, error);
  const std::string folder = m_root + DISTROS + "/" + distro + "/";
  const std::string name = IMAGE_FORMATS + JSON_SUFFIX;

  Json::Object merged;
  std::string stored;
  if (readFile(folder, stored, name) == STATUS_OK) {
    std::cout << "I am Reading File for" << format << std::endl;
    Json::Value old;
    if (!Json::read(stored, old) || old.type() != Json::Type::Object) {
      // Nothing usable to keep: the new document starts afresh.
      LogError("Cannot Open existing Format File");
    } else {
      for (const Json::Pair& member : old.getObject()) {
        // Old members of this name are left out because getImageFormatsForDistro takes the first
        // match and would go on returning the old value. The others are copied as strings.
        if (member.name != format) merged.push_back({member.name, Json::Value(member.value.getString())});
      }
    }
    merged.push_back({format, Json::Value(value)});
    // The formats come from an answer: no control character reaches the terminal.
    std::cout << Utils::printable(Json::write(Json::Value(merged)), Utils::EscapeForm::Json) << std::endl;
  } else {
    merged.push_back({format, Json::Value(value)});
  }
  return writeReported(folder, Json::write(Json::Value(std::move(merged))), name, failure, error);
}

// ---------------------------------------------------------------------------
// Readers

int cSoftwareCatalogClient::readCatalogFile(std::string& text) {
  const std::string name = SOFTWARE_CATALOG + JSON_SUFFIX;
  const int status = readFile(m_root, text, name);
  if (status != STATUS_OK) {
    LogError("Cannot open catalog file." + m_root + name);
  } else {
    LogInfo("Catalog File : " + text);
  }
  return status;
}

int cSoftwareCatalogClient::getSoftwareCatalog(std::string& text) { return readCatalogFile(text); }

// A failed read shows in the status and in readFile's information log; no error is logged, unlike
// in getSoftwareCatalog.
int cSoftwareCatalogClient::getCustomerCatalog(std::string& text) {
  return readFile(m_root, text, CUSTOMER_CATALOG + JSON_SUFFIX);
}

int cSoftwareCatalogClient::getServiceTasksJson(std::string& text) {
  return readFile(m_root + TASK + "/", text, SERVICE_TASK + JSON_SUFFIX);
}

int cSoftwareCatalogClient::getServiceTaskDetailsJson(std::string task, std::string& text) {
  if (!checkName(task)) return STATUS_NOT_PARSEABLE;
  return readFile(m_root + TASK + "/" + task + "/", text, TASK_INFO + JSON_SUFFIX);
}

int cSoftwareCatalogClient::getProductBuildDetailJson(std::string task, std::string& text) {
  if (!checkName(task)) return STATUS_NOT_PARSEABLE;
  return readFile(m_root + TASK + "/" + task + "/", text, BUILD_INFO + JSON_SUFFIX);
}

int cSoftwareCatalogClient::getImageBuildDetailJson(std::string first, std::string second, std::string& text) {
  if (!checkName(first) || !checkName(second)) return STATUS_NOT_PARSEABLE;
  return readFile(m_root + TASK + "/" + IMAGES + "/", text, first + "_" + second + JSON_SUFFIX);
}

int cSoftwareCatalogClient::getSoftwareProductBuilds(std::string product, std::string& text) {
  if (!checkName(product)) return STATUS_NOT_PARSEABLE;
  // m_root already ends in a slash; the file system reads the doubled one as a single one, so this
  // is the file that softwareProductResponse wrote.
  const int status = readFile(m_root + "/" + SOFTWARE_PRODUCT + "/", text, product + JSON_SUFFIX);
  if (status != STATUS_OK) LogError("Cannot fetch product Info");
  return status;
}

int cSoftwareCatalogClient::getProductBuildComposition(std::string name, std::string& text) {
  if (!checkName(name)) return STATUS_NOT_PARSEABLE;
  const int status = readFile(m_root + BUILD_COMPOSITION + "/", text, name + JSON_SUFFIX);
  if (status != STATUS_OK) LogError("Cannot fetch product Composition");
  return status;
}

int cSoftwareCatalogClient::getCRDetailsForBuild(std::string task, std::string name, std::string& text) {
  if (!checkName(task) || !checkName(name)) return STATUS_NOT_PARSEABLE;
  const int status = readFile(m_root + TASK + "/" + task + "/" + CR_DETAILS + "/", text, name + JSON_SUFFIX);
  if (status != STATUS_OK) LogError("Cannot fetch CR Details");
  return status;
}

int cSoftwareCatalogClient::getAvailabeDistroForProduct(std::string distro, std::string& text) {
  if (!checkName(distro)) return STATUS_NOT_PARSEABLE;
  const int status = readFile(m_root + DISTROS + "/" + distro + "/", text, DISTRO + JSON_SUFFIX);
  if (status != STATUS_OK) LogError("Cannot fetch available distro");
  return status;
}

int cSoftwareCatalogClient::getTaskBuildComposition(std::string task, std::string& text) {
  if (!checkName(task)) return STATUS_NOT_PARSEABLE;
  // text stays as the caller passed it when this fails, so the status has to be checked before
  // text is used; the same holds for the getters above.
  const int status = readFile(m_root + TASK + "/" + task + "/", text, META_COMPOSITION + JSON_SUFFIX);
  if (status != STATUS_OK) LogError("Cannot fetch task image composition");
  return status;
}

int cSoftwareCatalogClient::getImageFormatsForDistro(std::string distro, std::string format, std::string& value) {
  // Cleared first, so value is empty after each failing path and does not hold text from an
  // earlier call.
  value.clear();
  if (!checkName(distro)) return STATUS_NOT_PARSEABLE;
  std::string stored;
  const int status = readFile(m_root + DISTROS + "/" + distro + "/", stored, IMAGE_FORMATS + JSON_SUFFIX);
  if (status != STATUS_OK) {
    LogError("Cannot fetch image formats");
    return status;
  }
  Json::Value formats;
  if (!Json::read(stored, formats) || formats.type() != Json::Type::Object) {
    LogError("Cannot Open existing Format File");
  } else if (const Json::Value* found = Json::findFirst(formats.getObject(), format)) {
    value = found->getString();
  }
  // Three cases meet here with STATUS_FILE_ERROR: an unusable document, a format that is not in
  // it, and one stored with an empty value. The first has already logged an error of its own.
  if (value.empty()) {
    LogError("Cannot get Image Formats");
    return STATUS_FILE_ERROR;
  }
  return STATUS_OK;
}

// Appends one entry per element of softwareProducts in the stored catalog. Entries are added as
// they are parsed, so when the second element is not an object the first is already in products
// and the call returns STATUS_NOT_PARSEABLE; after a failure the list may be partly filled.
int cSoftwareCatalogClient::getSoftwareProducts(std::list<cSoftwareProductInfo>& products) {
  std::string text;
  const int status = getSoftwareCatalog(text);
  if (status != STATUS_OK) {
    LogError("Cannot fetch product Info");
    return status;
  }
  Json::Value catalog;
  if (!Json::read(text, catalog) || catalog.type() != Json::Type::Object) {
    LogError("Failed parsing JSON: " + text);
    return STATUS_NOT_PARSEABLE;
  }
  for (const Json::Pair& member : catalog.getObject()) {
    // A catalog without this member, or with null for it, is accepted and adds nothing; any other
    // type than an array is an error.
    if (member.name != "softwareProducts" || member.value.isNull()) continue;
    if (member.value.type() != Json::Type::Array) {
      LogError("Failed parsing product details ");
      return STATUS_NOT_PARSEABLE;
    }
    for (const Json::Value& element : member.value.getArray()) {
      cSoftwareProductInfo info;
      if (element.type() != Json::Type::Object) {
        LogError("Failed parsing : " + Json::write(element));
        return STATUS_NOT_PARSEABLE;
      }
      LogInfo("Parsed package Entry" + Json::write(element));
      for (const Json::Pair& field : element.getObject()) {
        // A null field is treated like a missing one, so info keeps its initial value for it.
        if (field.value.isNull()) continue;
        if (field.name == "softwareProduct") {
          info.productName = field.value.getString();
        } else if (field.name == "softwareTypeText") {
          info.typeText = field.value.getString();
        } else if (field.name == "softwareProductFamily") {
          info.family = field.value.getBool();
        } else if (field.name == "serviceable") {
          info.serviceable = field.value.getBool();
        }
      }
      products.push_back(std::move(info));
    }
  }
  return STATUS_OK;
}

}  // namespace Tamb
