#include "logging/csv_format.h"

#include <string>

#include "logging/manager.h"

namespace Gorlog {

namespace {

// "text" with every double quote doubled.
void appendQuoted(BasicString<Utf8>& out, const BasicString<Utf8>& text) {
  out += '"';
  std::size_t start = 0;
  for (std::size_t quote = text.find('"'); quote != BasicString<Utf8>::npos;
       quote = text.find('"', quote + 1)) {
    out.append(text, start, quote + 1 - start);
    out += '"';
    start = quote + 1;
  }
  out.append(text, start, BasicString<Utf8>::npos);
  out += '"';
}

// A header-block value: as it is, or quoted when it would split the line.
void appendHeaderValue(BasicString<Utf8>& out, const BasicString<Utf8>& text) {
  if (text.find_first_of(",\"\r\n") == BasicString<Utf8>::npos) {
    out += text;
  } else {
    appendQuoted(out, text);
  }
}

}  // namespace

BasicString<Utf8> CsvFormat::header() {
  const Rc::Pointer<GorlogLayout> layout = getLayout();
  const std::vector<BasicString<Utf8>> columns = layout->getFieldHeaders();
  const GorlogManager& manager = GorlogManager::getInstance();
  BasicString<Utf8> text = "pid,appName,appVersion,hostname,osFamily\n";
  text += std::to_string(manager.pid);
  text += ',';
  appendHeaderValue(text, manager.appName);
  text += ',';
  appendHeaderValue(text, manager.appVersion);
  text += ',';
  appendHeaderValue(text, manager.hostName);
  text += ",Linux\n\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) text += ',';
    text += columns[i];
  }
  text += '\n';
  return text;
}

BasicString<Utf8> CsvFormat::format(const Rc::Pointer<GorlogItem>& item) {
  item.operator->();  // a null record throws before anything is rendered
  const std::vector<BasicString<Utf8>> values = getLayout()->renderFields(item);
  std::size_t length = 1;
  for (const BasicString<Utf8>& value : values) length += value.size() + 3;
  BasicString<Utf8> row;
  row.reserve(length);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) row += ',';
    appendQuoted(row, values[i]);
  }
  row += '\n';
  return row;
}

BasicString<Utf8> CsvFormat::getExtension() { return "log"; }

bool CsvFormat::isBinary() { return false; }

}  // namespace Gorlog
