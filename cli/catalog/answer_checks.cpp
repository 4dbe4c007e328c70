// The checks a gateway answer passes before it replaces a catalog file: the
// file must read back as the readers of that file read it.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "catalog/catalog_client.h"
#include "catalog/catalog_files.h"
#include "common/atomic_file.h"
#include "common/utils.h"

namespace Tamb::CatalogFiles {

namespace {

struct Member {
  const char* name;
  Json::Type type;
};

// The members of each kind of entry that the catalog readers take with a
// checked getter: a value of another kind would end the read of every
// product. Members of these names may repeat; each must be of its kind.
const std::vector<Member> PACKAGE_MEMBERS = {
    {"id", Json::Type::String},           {"version", Json::Type::String},
    {"releaseID", Json::Type::String},    {"releaseBranch", Json::Type::String},
    {"releaseDateUTC", Json::Type::String}, {"updateDeadlineUTC", Json::Type::String},
    {"releaseNote", Json::Type::String},  {"updateLevel", Json::Type::String},
    {"updateSchedule", Json::Type::String}, {"installType", Json::Type::String},
    {"componentId", Json::Type::String},  {"componentName", Json::Type::String},
    {"componentType", Json::Type::String}, {"isAutoUpdateEnabled", Json::Type::Bool},
    {"isAutoUpdateOptional", Json::Type::Bool}, {"updateOfflineOnly", Json::Type::Bool},
    {"notificationDuration", Json::Type::Int}, {"files", Json::Type::Array},
};
const std::vector<Member> FILE_MEMBERS = {{"filename", Json::Type::String}, {"filesize", Json::Type::Int}};
const std::vector<Member> PRODUCT_ENTRY_MEMBERS = {
    {"productName", Json::Type::String}, {"productUUID", Json::Type::String}, {"etag", Json::Type::Int}};
const std::vector<Member> RELEASES_MEMBERS = {
    {"productUUID", Json::Type::String}, {"componentID", Json::Type::String}, {"etag", Json::Type::Int},
    {"releases", Json::Type::Array}};
const std::vector<Member> DESCRIPTION_MEMBERS = {
    {"id", Json::Type::String}, {"name", Json::Type::String}, {"packages", Json::Type::Array},
    {"features", Json::Type::Array}};
const std::vector<Member> FEATURE_MEMBERS = {{"name", Json::Type::String}, {"id", Json::Type::String}};
const std::vector<Member> COMPONENT_MEMBERS = {
    {"id", Json::Type::String},          {"name", Json::Type::String},       {"displayName", Json::Type::String},
    {"componentType", Json::Type::String}, {"installType", Json::Type::String}};

// The entries of a list inside an entry, by the list's name.
const std::vector<Member>* entriesOf(std::string_view list) {
  if (list == "releases" || list == "packages") return &PACKAGE_MEMBERS;
  if (list == "files") return &FILE_MEMBERS;
  if (list == "features") return &FEATURE_MEMBERS;
  return nullptr;
}

std::string entryFault(const Json::Value& entry, const std::vector<Member>& members, const std::string& where);

// value must be a list of objects, each an entry of the given members.
std::string listFault(const Json::Value& list, const std::vector<Member>& members, const std::string& where) {
  if (list.type() != Json::Type::Array) return where + " is " + kindName(list.type()) + ", not a list";
  std::size_t index = 0;
  for (const Json::Value& element : list.getArray()) {
    if (std::string fault = entryFault(element, members, where + "[" + std::to_string(index++) + "]"); !fault.empty())
      return fault;
  }
  return "";
}

std::string entryFault(const Json::Value& entry, const std::vector<Member>& members, const std::string& where) {
  if (entry.type() != Json::Type::Object) return where + " is " + kindName(entry.type()) + ", not an object";
  for (const Json::Pair& member : entry.getObject()) {
    for (const Member& typed : members) {
      if (member.name != typed.name) continue;
      const std::string at = where + "." + member.name;
      if (member.value.type() != typed.type)
        return at + " is " + kindName(member.value.type()) + ", not " + kindName(typed.type);
      if (const std::vector<Member>* inner = entriesOf(member.name)) {
        if (std::string fault = listFault(member.value, *inner, at); !fault.empty()) return fault;
      }
    }
  }
  return "";
}

// Most entries of a product or component list: far beyond any real one, and few enough
// that every later command's walk over the list (a release file looked at
// per entry) stays quick.
constexpr std::size_t MAX_LIST_ENTRIES = 1u << 16;

// The readers pass over an entry that names no identifier, and refuse one
// whose identifier cannot name a file (a refresh of that product, a lookup
// of that component's packages): a list with such an identifier is refused
// as a whole (storing it would take the product or component from every
// later lookup), and so is a list of mostly nameless entries, which no reader
// needs (the walk of each later command over millions of them).
std::string entryIdentifiers(const Json::Array& entries, const char* idMember, const std::string& where,
                             const char* listName) {
  if (entries.size() > MAX_LIST_ENTRIES)
    return where + " has " + std::to_string(entries.size()) + " entries, more than the " +
           std::to_string(MAX_LIST_ENTRIES) + " a " + listName + " may hold";
  std::size_t named = 0;
  for (const Json::Value& entry : entries) {
    bool hasId = false;
    for (const Json::Pair& member : entry.getObject()) {
      if (member.name != idMember) continue;
      hasId = true;
      if (!cCatalogClient::isIdentifier(member.value.getString()))
        return where + " names " + idMember + " \"" + Utils::excerpt(member.value.getString()) + "\", no identifier";
    }
    if (hasId) ++named;
  }
  if (named == 0 && !entries.empty()) return "no entry of " + where + " has a " + idMember;
  if (entries.size() - named > named)
    return std::to_string(entries.size() - named) + " of the " + std::to_string(entries.size()) + " entries of " +
           where + " have no " + idMember;
  return "";
}

}  // namespace

const char* kindName(Json::Type type) {
  switch (type) {
    case Json::Type::Object: return "an object";
    case Json::Type::Array: return "a list";
    case Json::Type::String: return "a string";
    case Json::Type::Bool: return "true or false";
    case Json::Type::Int: return "an integer";
    case Json::Type::Real: return "a fraction";
    case Json::Type::Null: return "null";
  }
  return "?";
}

std::string answerFault(const std::string& answer, AnswerKind kind) {
  Json::Value parsed;
  return answerFault(answer, kind, parsed);
}

std::string answerFault(const std::string& answer, AnswerKind kind, Json::Value& value) {
  value = Json::Value();
  if (kind == AnswerKind::PackageList && answer.empty()) return "";
  if (answer.size() > Utils::STATE_FILE_MAX_BYTES)
    return "it is larger than the " + std::to_string(Utils::STATE_FILE_MAX_BYTES >> 20) + " MiB a catalog file may hold";
  // What the readers will see: the text up to its first zero byte (the
  // write's cut), then its first line.
  const std::size_t end = std::min(std::strlen(answer.c_str()), answer.find('\n'));
  if (!Json::read(std::string_view(answer).substr(0, end), value))
    return "it is not JSON (as far as its first line goes)";

  switch (kind) {
    case AnswerKind::ComponentList:
      if (std::string fault = listFault(value, COMPONENT_MEMBERS, "the answer"); !fault.empty()) return fault;
      return entryIdentifiers(value.getArray(), "id", "the answer", "component list");
    case AnswerKind::PackageList:
      return listFault(value, PACKAGE_MEMBERS, "the answer");
    case AnswerKind::Releases:
      return entryFault(value, RELEASES_MEMBERS, "the answer");
    case AnswerKind::Description:
      return entryFault(value, DESCRIPTION_MEMBERS, "the answer");
    case AnswerKind::ProductList: {
      if (value.type() != Json::Type::Object) return std::string("the answer is ") + kindName(value.type()) + ", not an object";
      const Json::Value* products = Json::findLast(value.getObject(), "products");
      if (products == nullptr) return "the answer has no products";
      for (const Json::Pair& member : value.getObject()) {
        if (member.name != "products") continue;
        if (std::string fault = listFault(member.value, PRODUCT_ENTRY_MEMBERS, "the answer.products"); !fault.empty())
          return fault;
      }
      return entryIdentifiers(products->getArray(), "productUUID", "the answer.products", "product list");
    }
  }
  return "";
}

int checkAnswer(cCatalogClient& client, const std::string& answer, AnswerKind kind, const std::string& what,
                std::string& errorJson, Json::Value* parsed) {
  Json::Value value;
  const std::string fault = answerFault(answer, kind, parsed != nullptr ? *parsed : value);
  if (fault.empty()) return STATUS_OK;
  client.LogError("Not storing " + what + ": " + fault + ": " + Utils::excerpt(answer));
  unusableAnswerError(errorJson);
  return STATUS_PARSE_ERROR;
}

}  // namespace Tamb::CatalogFiles
