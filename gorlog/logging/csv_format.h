#pragma once
// CSV records: a header block naming the process and the columns, then one
// row per record, every value between double quotes.
//
//   pid,appName,appVersion,hostname,osFamily
//   4242,node,1.2.0,build01,Linux
//
//   datetime,message,level,logger,callerfile,callermethod,callerline,tid
//   "2024/05/18 01:30:00.250","say ""hi"", ok","Info","main","a.js","fn","7","4243"
//
// A double quote inside a value is doubled, so no message can end a value
// early or start a row of its own; header values holding a comma, a quote
// or a line end are quoted the same way.

#include "logging/formatter.h"

namespace Gorlog {

class CsvFormat : public GorlogFormatter {
 public:
  // The whole header block, ending with the column-header line's line end.
  // Reads the manager's pid, appName, appVersion and hostName now.
  BasicString<Utf8> header() override;
  // One row, line end included; a layout without fields gives "\n".
  BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override;
  // The row appended to out in place; a formatter made from this one (a
  // derived class) gets what its format() gives.
  void formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) override;
  // The row written straight into out where it can be.
  std::size_t formatInto(const Rc::Pointer<GorlogItem>& item, char* out,
                         std::size_t room) override;
  // "log".
  BasicString<Utf8> getExtension() override;
  bool isBinary() override;
  // Whether its layout shows them.
  bool showsNumbers() override;

 private:
  void appendRow(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out);
};

}  // namespace Gorlog
