#pragma once
// JSON lines: one JSON object per record and line, the layout's fields as
// its members, in field order, under their column headers ("message" for
// combined). Numbers (sequence, logsequence, datalen, pid, procid, tid,
// threadid, callerline) are JSON numbers; every other value is a string.
// No header or footer, so every line of a file is one record:
//
//   {"datetime":"2024/05/18 01:30:00.250","message":"say \"hi\"","level":"Info",
//    "logger":"main","callerfile":"a.js","callermethod":"fn","callerline":7,"tid":4243}
//
// Strings are escaped as JSON requires (quote, backslash, and control
// characters as \n, \t, ... or \u00XX) and written as valid UTF-8: each
// ill-formed byte sequence becomes U+FFFD. A field that occurs twice, or
// that shares its header with an earlier one (combined after message), is
// written once, at its first place.

#include <string_view>

#include "logging/formatter.h"

namespace Gorlog {

class JsonFormat : public GorlogFormatter {
 public:
  // One object and the line end.
  BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override;
  void formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) override;
  // "log".
  BasicString<Utf8> getExtension() override;
  bool isBinary() override;
  // Whether its layout shows them.
  bool showsNumbers() override;
};

namespace Private {
// Appends text as a JSON string, quotes included:
//   a"b\n   => "a\"b\n" (escaped)
//   "\xFFok" => "\uFFFD" as UTF-8 (EF BF BD) followed by ok
void appendJsonString(BasicString<Utf8>& out, std::string_view text);
}  // namespace Private

}  // namespace Gorlog
