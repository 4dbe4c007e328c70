#pragma once
// Layouts: which record fields a sink writes, in which order, under which
// column headers.
//
//   GorlogLayout::parseFields("DateTime,LEVEL,Message")  => datetime, level, message
//   GorlogLayout::parseFields("datetime, level")         => datetime (" level" is no name)
//   Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::minimal, 0)
//       ->getFieldHeaders()                              => time, level, message

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lang/string.h"
#include "logging/item.h"
#include "rc/ref_count.h"

namespace Gorlog {

// A record field; the values index LAYOUT_FIELD_STRINGS.
enum class LayoutField : int {
  date,
  dateutc,
  datetime,
  datetimeutc,
  time,
  timeutc,
  timezone,
  epoch,
  uptime,
  runtime,
  sequence,
  logsequence,
  level,
  message,
  combined,
  datatype,
  datalen,
  data,
  logger,
  Class,
  Namespace,
  appname,
  appver,
  procname,
  pid,
  procid,
  tid,
  threadid,
  threadname,
  hostname,
  username,
  callerfile,
  callerpath,
  callerline,
  callermethod,
  trace,
  exception,
  exceptionmessage,
  exceptionname,
  exceptionstack,
};

inline constexpr int LAYOUT_FIELD_COUNT = 40;

// The field names, in the order of LayoutField ("date" ... "exceptionstack").
extern const BasicString<Utf8> LAYOUT_FIELD_STRINGS[LAYOUT_FIELD_COUNT];

// Fixed field lists; any value but minimal, trace and verbose gives the
// default list ("default" itself being a keyword, its enumerator is default_).
enum class GorlogDetailLevel : int {
  minimal = 0,
  default_ = 1,
  trace = 2,
  verbose = 3,
  custom = 4
};

// Data bytes rendered by the data field when a layout's limit is 0 (1 MiB).
inline constexpr long long DEFAULT_MAX_DATA_BYTES = 1048576;

class GorlogLayout : public Rc::IRefCount {
 public:
  GorlogLayout(GorlogDetailLevel detailLevel, int maxDataBytes);
  // Detail level custom; an empty vector gives the default fields.
  GorlogLayout(const std::vector<LayoutField>& fields, int maxDataBytes);
  virtual ~GorlogLayout();

  GorlogDetailLevel getDetailLevel() const { return m_detailLevel; }
  void setDetailLevel(GorlogDetailLevel detailLevel) { m_detailLevel = detailLevel; }
  std::vector<LayoutField> getFields() const { return m_fields; }
  // Replaces the fields; the stored headers stay as they were.
  void setFields(const std::vector<LayoutField>& fields) {
    m_fields = fields;
    m_defaultFields = m_fields == getFields(GorlogDetailLevel::default_);
    m_showsNumbers = showsNumbers(m_fields);
  }
  // Whether the fields show a record's numbers (sequence or logsequence).
  bool showsNumbers() const { return m_showsNumbers; }
  // The field list of a detail level.
  static std::vector<LayoutField> getFields(GorlogDetailLevel detailLevel);
  // The headers stored at construction (or by setFieldHeaders).
  std::vector<BasicString<Utf8>> getFieldHeaders() const { return m_fieldHeaders; }
  void setFieldHeaders(const std::vector<BasicString<Utf8>>& headers) { m_fieldHeaders = headers; }
  // The headers of the current fields, computed anew: each field's name,
  // "message" for combined, "" for a value outside 0 to 39.
  std::vector<BasicString<Utf8>> getFieldHeaders();
  long long getMaxDataBytes() const { return m_maxDataBytes; }

  // The fields named in a comma-separated list: tokens are lower-cased (A to
  // Z only) and compared whole, spaces included; unknown tokens are skipped.
  static std::vector<LayoutField> parseFields(const BasicString<Utf8>& text);
  // True exactly for a non-empty text.
  static bool isValidDateFormat(const BasicString<Utf8>& text) { return !text.empty(); }
  // The empty text.
  BasicString<Utf8> render(const Rc::Pointer<GorlogItem>& item);
  // One text per field in 0 to 39, in field order.
  std::vector<BasicString<Utf8>> renderFields(const Rc::Pointer<GorlogItem>& item);
  // The texts of a row's fields, in field order, for rendering rows one
  // after another without allocating once the buffers have grown.
  struct RowTexts {
    // One per field in 0 to 39: into the record's own texts or into the
    // texts below. Valid while the record and this are unchanged.
    std::vector<std::string_view> views;
    // Texts made for the row: short ones (times, numbers) in a slot per
    // field, any other (data dumps, names of unnamed levels) in a string
    // per field.
    std::vector<std::array<char, 32>> shortTexts;
    std::vector<BasicString<Utf8>> longTexts;
    // Whether this row made a long text.
    bool madeLongText = false;
  };
  // The same as views (see RowTexts).
  void renderViews(const GorlogItem& record, RowTexts& row);
  // The CSV row of the record (see csv_format.h), line end included,
  // written straight into out: its size, or 0 (with out's bytes
  // undefined) when it needs more than room bytes, doubles a quote, or
  // shows a data field or an unnamed level, which renderViews makes.
  std::size_t writeCsvRow(const GorlogItem& record, char* out, std::size_t room);

 private:
  GorlogDetailLevel m_detailLevel;
  std::vector<LayoutField> m_fields;
  static bool showsNumbers(const std::vector<LayoutField>& fields);

  // Whether m_fields are the default detail level's (writeCsvRow).
  bool m_defaultFields;
  bool m_showsNumbers;
  std::vector<BasicString<Utf8>> m_fieldHeaders;
  long long m_maxDataBytes;
};

namespace Private {
// Two upper-case hexadecimal digits and a space for each of `count`
// bytes: {0x0A, 0xFF} => "0A FF ".
BasicString<Utf8> hexDump(const unsigned char* bytes, std::uint64_t count);
// Copies text to out as it is; zero exactly when it holds no double quote.
std::uint64_t copyPlain(char* out, std::string_view text);
}  // namespace Private

}  // namespace Gorlog
