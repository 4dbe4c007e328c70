// Names, folders and small JSON helpers shared by the catalog store's source
// files. Internal to cli/catalog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace Tamb::CatalogFiles {

// File and folder names of the catalog folder. All constant-initialised, so
// they are usable during static start-up.
inline constexpr std::string_view TEMP_SUFFIX = ".temp";
inline constexpr std::string_view JSON_SUFFIX = ".json";
inline constexpr std::string_view DOWNLOAD_SUFFIX = ".download";
inline constexpr std::string_view TAMB_CATALOG = "catalog";
inline constexpr std::string_view TAMB_CATALOG_V3 = "catalogV3";
inline constexpr std::string_view TAMB_PRODUCT = "product";
inline constexpr std::string_view TAMB_PACKAGE = "package";
inline constexpr std::string_view TAMB_COMPONENT = "component";
inline constexpr std::string_view TAMB_PRODUCT_V3 = "productV3";
inline constexpr std::string_view TAMB_MERGED_PRODUCT = "merged_product";
inline constexpr std::string_view TAMB_MERGED_PACKAGE = "merged_package";
inline constexpr std::string_view TAMB_MERGED_COMPONENT = "merged_component";

// The installer tool's record folders, always below BASE_LOCATION.
inline constexpr std::string_view ZEL_SUFFIX = ".dat";
inline constexpr std::string_view ZEL_COMPONENT = "/zel/components/";
inline constexpr std::string_view ZEL_PRODUCT = "/zel/products/";
inline constexpr std::string_view BASE_LOCATION = "/var/lib/tarv/data/";
inline constexpr std::string_view ZEL_RECORD_PREFIX = "zelcomponent_";

inline constexpr std::string_view ZIP_COMPONENT = "zip";
inline constexpr std::string_view EXTRACT_COMPONENT = "extractonly";
inline constexpr int componentFileExpiryDuration = 2;  // hours

inline constexpr std::string_view NO_RELEASE = "0.0.0.0";

// Statuses.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_FILE_ERROR = 1;
inline constexpr int STATUS_NOT_IDENTIFIER = 3;
inline constexpr int STATUS_PARSE_ERROR = 8;
inline constexpr int STATUS_NOT_FOUND = 13;
inline constexpr int STATUS_NO_SPACE = 15;
inline constexpr int STATUS_PRODUCT_NOT_FOUND = 99;

inline std::string str(std::string_view s) { return std::string(s); }

// ASCII letters lower-cased; every other byte unchanged.
std::string toLower(std::string text);

// Parses text; true when it is a JSON object (or array).
bool parseObject(const std::string& text, Json::Value& out);
bool parseArray(const std::string& text, Json::Value& out);

// The kind of a JSON value in words: "an object", "a list", "a string"...
const char* kindName(Json::Type type);

// The last member called name as a string ("" when there is none). A member
// of another type throws the JSON library's type error.
std::string lastString(const Json::Object& object, std::string_view name);
bool lastBool(const Json::Object& object, std::string_view name);
std::int32_t lastInt(const Json::Object& object, std::string_view name);

}  // namespace Tamb::CatalogFiles

namespace Tamb {
class cCatalogClient;
class cPackageDetails;
}

namespace Tamb::CatalogFiles {

// What a gateway answer is stored as.
enum class AnswerKind {
  ProductList,  // catalogV3.json: an object whose "products" entries name their productUUID
  Releases,  // productV3/<id>.json: an object
  Description,  // product/<id>.json, package/<id>.download: an object
  ComponentList,  // component/component.json: a list of objects
  PackageList,  // component/<id>.json: a list of objects (or nothing: no package for this host)
};

// Empty when the answer, stored, reads back as the readers of its file read
// it: not above the read cap, JSON in its first line, of its kind's shape,
// and every member that a reader takes with a checked getter of that
// member's kind. Otherwise why not, naming the member.
// A product list must also name identifiers only, and mostly name one.
std::string answerFault(const std::string& answer, AnswerKind kind);
// As above, the answer's tree (as the readers see it) left in parsed.
std::string answerFault(const std::string& answer, AnswerKind kind, Json::Value& parsed);

// answerFault, logged ("Not storing <what>: why: excerpt") and reported as
// an answer that cannot be used: 8 with errorJson set; 0 when it is sound.
// parsed, when given, gets the answer's tree, so it is parsed only once.
int checkAnswer(cCatalogClient& client, const std::string& answer, AnswerKind kind, const std::string& what,
                std::string& errorJson, Json::Value* parsed = nullptr);

// The error JSON of an answer that cannot be used: errorId "8", errorCode
// "500", message and details "Unable to parse response from server".
void unusableAnswerError(std::string& errorJson);

// Sets the record's file name and size from each element of a release's
// "files" array in turn (members "filename" and "filesize").
void takePackageFiles(const Json::Array& files, cPackageDetails& record);

// Parses text as a JSON array and hands each element to onEntry until
// onEntry answers true (done). Text that is not an array, or an element that
// is not an object, is logged and gives 8; elements before a bad one have
// been handed over already.
int walkObjectArray(cCatalogClient& client, const std::string& text,
                    const std::function<bool(const Json::Object&)>& onEntry);

// walkObjectArray over the file name of folder (the component list or a
// component's package list). A file that cannot be read is logged ("Failed
// Getting component list ") and gives the read's status.
int walkComponentFile(cCatalogClient& client, const std::string& folder, const std::string& name,
                      const std::function<bool(const Json::Object&)>& onEntry);

// Parses text as a JSON object and hands each element of its arrays called
// member (the "packages" or "features" of a product file) to onEntry until
// onEntry gives a status other than 0, which is returned. Text that is not an
// object, such a member that is not an array ("Failed parsing product
// details ") or an element that is not an object is logged and gives 8.
int walkMemberObjects(cCatalogClient& client, const std::string& text, std::string_view member,
                      const std::function<int(const Json::Value&)>& onEntry);

// Walks every package of every product of the older catalog index, then,
// when includeShared is set and no package matched, the index's shared
// packages. onPackage gets each merged package object and tells whether it
// matched. Returns 0 or the status of the first failure.
int walkOlderCatalogPackages(cCatalogClient& client, bool includeShared,
                             const std::function<bool(const Json::Object&)>& onPackage);

}  // namespace Tamb::CatalogFiles
