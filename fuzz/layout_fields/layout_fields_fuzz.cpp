// Feeds arbitrary text to the layout field-list parser: every field it gives
// is a known one, and a layout built from them has one header per field.

#include <cstddef>
#include <cstdint>

#include "logging/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Gorlog::BasicString<Gorlog::Utf8> text(reinterpret_cast<const char*>(data), size);
  const std::vector<Gorlog::LayoutField> fields = Gorlog::GorlogLayout::parseFields(text);
  for (Gorlog::LayoutField field : fields) {
    const int index = static_cast<int>(field);
    if (index < 0 || index >= Gorlog::LAYOUT_FIELD_COUNT) __builtin_trap();
  }
  Rc::Local<Gorlog::GorlogLayout> layout(fields, 16);
  if (layout.getFieldHeaders().size() != layout.getFields().size()) __builtin_trap();
  return 0;
}
