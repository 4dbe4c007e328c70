// The JSON tree reader over any text (long inputs too, see options: nesting
// beyond the bound must be refused, never overflow the stack): whatever it
// accepts must write back to a text that reads again to the same tree, and
// its copies and moves must keep their own trees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The UTF-8 repair leaves nothing to repair.
  const std::string repaired = Json::validUtf8(text);
  if (Json::validUtf8(repaired) != repaired) std::abort();
  Json::Value value;
  if (!Json::read(text, value)) return 0;
  const std::string written = Json::write(value);
  Json::Value again;
  if (!Json::read(written, again)) std::abort();
  if (Json::write(again) != written) std::abort();
  // One-word values: a copy is a tree of its own, equal until one changes,
  // and a move leaves null behind.
  Json::Value copy = again;
  if (!(copy == again)) std::abort();
  if (copy.type() == Json::Type::Array) {
    copy.getArray().push_back(Json::Value("added"));
    if (copy == again || Json::write(again) != written) std::abort();
  } else if (copy.type() == Json::Type::Object) {
    copy.getObject().push_back({"added", Json::Value(1)});
    if (copy == again || Json::write(again) != written) std::abort();
  }
  const Json::Value moved = std::move(copy);
  if (!copy.isNull()) std::abort();
  // The checked getters throw on a kind mismatch and never crash.
  try {
    if (value.type() == Json::Type::Object) {
      (void)Json::findFirst(value.getObject(), "access_token");
      (void)Json::findLast(value.getObject(), "state");
    }
    (void)value.getInt();
  } catch (const std::exception&) {
  }
  return 0;
}
