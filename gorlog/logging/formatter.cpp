/*
 * Supplies the default behaviour of a formatter and the factories that pick a concrete one. Text
 * goes through a chain of virtual calls: formatInto() calls formatTo(), which calls format(), so a
 * class that overrides format() alone changes the other two with it. The byte operations stand
 * apart and read the record's data, not its message. The layout is state the factories set; the
 * rendering here does not consult it.
 */
#include "logging/formatter.h"

#include <cstring>

#include "logging/binary_format.h"
#include "logging/csv_format.h"
#include "logging/json_format.h"
#include "logging/thread_buffer.h"

namespace Gorlog {

GorlogFormatter::GorlogFormatter()
    : m_layout(Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0)) {}

GorlogFormatter::~GorlogFormatter() = default;

BasicString<Utf8> GorlogFormatter::header() { return {}; }

BasicString<Utf8> GorlogFormatter::footer() { return {}; }

BasicString<Utf8> GorlogFormatter::format(const Rc::Pointer<GorlogItem>& item) {
  return item->message;
}

void GorlogFormatter::formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) {
  out += format(item);
}

std::size_t GorlogFormatter::formatInto(const Rc::Pointer<GorlogItem>& item, char* out,
                                        std::size_t room) {
  struct TextTag;
  ThreadBuffer<BasicString<Utf8>, TextTag> text;
  // formatTo() appends, so text left from an earlier call would end up in this record and in the
  // returned size.
  text->clear();
  formatTo(item, *text);
  const std::size_t size = text->size();
  // An exact fit is copied too, and no terminator is added: the caller has to go by the returned
  // size.
  if (size <= room) std::memcpy(out, text->data(), size);
  trimKept(*text);
  return size;
}

Rc::Pointer<ByteBuffer> GorlogFormatter::emptyBuffer() {
  return Rc::Heap<ByteBuffer>::create(nullptr, 0);
}

Rc::Pointer<ByteBuffer> GorlogFormatter::headerBinary() { return emptyBuffer(); }

Rc::Pointer<ByteBuffer> GorlogFormatter::footerBinary() { return emptyBuffer(); }

Rc::Pointer<ByteBuffer> GorlogFormatter::formatBinary(const Rc::Pointer<GorlogItem>& item) {
  const ByteBuffer& data = *item->data;
  const BasicString<Utf8> text = Private::hexDump(data.getData(), data.getSize());
  return Rc::Heap<ByteBuffer>::create(reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size());
}

BasicString<Utf8> GorlogFormatter::getExtension() { return "log"; }

bool GorlogFormatter::isBinary() { return false; }

bool GorlogFormatter::showsNumbers() { return true; }

Rc::Pointer<GorlogFormatter> GorlogFormatter::getFormatter(GorlogFormat format,
                                                           GorlogDetailLevel detailLevel) {
  // text and xml (and any unknown value) are written as CSV: the base
  // formatter's bare messages would run records together in a file.
  Rc::Pointer<GorlogFormatter> formatter;
  if (format == GorlogFormat::binary) {
    formatter = Rc::Heap<BinaryFormat>::create();
  } else if (format == GorlogFormat::json) {
    formatter = Rc::Heap<JsonFormat>::create();
  } else {
    formatter = Rc::Heap<CsvFormat>::create();
  }
  // Replaces the layout the formatter was constructed with, so formatters made here share no
  // layout.
  formatter->setLayout(Rc::Heap<GorlogLayout>::create(detailLevel, 0));
  return formatter;
}

Rc::Pointer<GorlogFormatter> GorlogFormatter::getFormatter(
    GorlogFormat format, const Rc::Pointer<GorlogLayout>& layout) {
  Rc::Pointer<GorlogFormatter> formatter = getFormatter(format, GorlogDetailLevel::default_);
  // The given layout is held by pointer: a later setFields() on it shows in the formatters that
  // share it.
  if (layout) formatter->setLayout(layout);
  return formatter;
}

}  // namespace Gorlog
