/*
 * Turns catalog text into JSON of a known shape and reads single members out of it. Callers first
 * pass text through a parse helper that settles the outer type, then use the last-member getters,
 * which give a default for an absent member.
 */
#include "catalog/catalog_files.h"

#include "catalog/package_details.h"
#include "common/utils.h"

namespace Tamb::CatalogFiles {

std::string toLower(std::string text) { return Utils::toLower(std::move(text)); }

bool parseObject(const std::string& text, Json::Value& out) {
  Json::Value value;
  // Parsing goes into a local value, so text such as "[]" gives false and leaves the caller's out
  // as it was.
  if (!Json::read(text, value) || value.type() != Json::Type::Object) return false;
  out = std::move(value);
  return true;
}

bool parseArray(const std::string& text, Json::Value& out) {
  Json::Value value;
  if (!Json::read(text, value) || value.type() != Json::Type::Array) return false;
  out = std::move(value);
  return true;
}

std::string lastString(const Json::Object& object, std::string_view name) {
  const Json::Value* v = Json::findLast(object, name);
  return v == nullptr ? std::string() : v->getString();
}

bool lastBool(const Json::Object& object, std::string_view name) {
  const Json::Value* v = Json::findLast(object, name);
  return v == nullptr ? false : v->getBool();
}

std::int32_t lastInt(const Json::Object& object, std::string_view name) {
  const Json::Value* v = Json::findLast(object, name);
  // An absent member and a stored 0 look the same to the caller.
  return v == nullptr ? 0 : v->getInt();
}

void unusableAnswerError(std::string& errorJson) {
  Utils::ErrorMessage::generateErrorJson("8", "500", "Unable to parse response from server",
                                         "Unable to parse response from server", errorJson);
}

void takePackageFiles(const Json::Array& files, cPackageDetails& record) {
  for (const Json::Value& file : files) {
    // Later values overwrite earlier ones member by member: a file "a" of size 1 followed by a
    // file "b" without a size leaves "b" with size 1. An empty list changes nothing.
    for (const Json::Pair& f : file.getObject()) {
      if (f.name == "filename") record.filename = f.value.getString();
      if (f.name == "filesize") record.filesize = f.value.getInt64();
    }
  }
}

}  // namespace Tamb::CatalogFiles
