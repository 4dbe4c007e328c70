#pragma once
// Formatters turn a record into what a sink writes: a text or, for binary
// formatters, bytes. Each holds a layout (the fields CSV rows show).
//
//   Rc::Pointer<GorlogFormatter> csv =
//       GorlogFormatter::getFormatter(GorlogFormat::csv, GorlogDetailLevel::trace);
//   csv->header();      // the CSV header block
//   csv->format(item);  // one row, line end included

#include <cstddef>

#include "lang/string.h"
#include "logging/item.h"
#include "logging/layout.h"
#include "rc/ref_count.h"

namespace Gorlog {

// A sink's record format, as configuration words name it.
enum class GorlogFormat : int { text = 0, json = 1, csv = 2, xml = 3, binary = 4 };

class GorlogFormatter : public Rc::IRefCount {
 public:
  // The layout of the default detail level, data limit 0.
  GorlogFormatter();
  virtual ~GorlogFormatter();

  // Text written before the first and after the last record of a file;
  // empty here.
  virtual BasicString<Utf8> header();
  virtual BasicString<Utf8> footer();
  // The record's message, unchanged (no line end).
  virtual BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item);
  // Appends what format() gives to out; a formatter that can render in
  // place spares the new string.
  virtual void formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out);
  // Writes what formatTo() appends into out when it fits in room bytes;
  // the size it needs either way (when that is larger than room, out's
  // bytes are undefined and nothing counts).
  virtual std::size_t formatInto(const Rc::Pointer<GorlogItem>& item, char* out,
                                 std::size_t room);
  // A new empty buffer (never a null pointer).
  virtual Rc::Pointer<ByteBuffer> headerBinary();
  virtual Rc::Pointer<ByteBuffer> footerBinary();
  // The whole data buffer as hexadecimal text, "00 7F A0 " for 00 7F A0;
  // a record without data throws Lang::NullPointerException.
  virtual Rc::Pointer<ByteBuffer> formatBinary(const Rc::Pointer<GorlogItem>& item);
  // "log".
  virtual BasicString<Utf8> getExtension();
  // Whether sinks use the byte operations; false here.
  virtual bool isBinary();
  // Whether what it writes of a record may show the record's numbers
  // (sequence, logSequence): true here. A record whose numbers no sink
  // shows is numbered later (RecordCounts, routing_scope.h).
  virtual bool showsNumbers();

  Rc::Pointer<GorlogLayout> getLayout() const { return m_layout; }
  void setLayout(const Rc::Pointer<GorlogLayout>& layout) { m_layout = layout; }
  // The layout itself, for the formatter's own use while it holds it.
  GorlogLayout* layoutInUse() const { return m_layout.get(); }

  // A new formatter for the format: BinaryFormat for binary, JsonFormat
  // (JSON lines) for json, CsvFormat for every other (text and xml
  // included), with a new layout of the detail level.
  static Rc::Pointer<GorlogFormatter> getFormatter(GorlogFormat format,
                                                   GorlogDetailLevel detailLevel);
  // The same, sharing the given layout (a null layout keeps the default one).
  static Rc::Pointer<GorlogFormatter> getFormatter(GorlogFormat format,
                                                   const Rc::Pointer<GorlogLayout>& layout);

 protected:
  // A new buffer of size 0.
  static Rc::Pointer<ByteBuffer> emptyBuffer();
  // Whether this formatter is a T itself, not made from one by a class
  // that may write otherwise.
  template <class T>
  bool isExactly() const {
    return Rc::isExactly<T>(*this);
  }
  // showsNumbers() of a format T that writes its layout's fields: what the
  // layout shows, unless this formatter is of a class made from T.
  template <class T>
  bool layoutShowsNumbers() const {
    return !isExactly<T>() || m_layout == nullptr || m_layout->showsNumbers();
  }

 private:
  Rc::Pointer<GorlogLayout> m_layout;
};

}  // namespace Gorlog
