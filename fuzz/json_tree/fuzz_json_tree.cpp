// The JSON tree reader over any text (long inputs too, see options: nesting
// beyond the bound must be refused, never overflow the stack): whatever it
// accepts must write back to a text that reads again to the same tree.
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
