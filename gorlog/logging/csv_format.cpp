#include "logging/csv_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "lang/exception.h"
#include "logging/manager.h"
#include "logging/thread_buffer.h"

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

// Copies text to out with each of its double quotes doubled; the end of
// the copy.
char* copyQuoted(char* out, std::string_view text) {
  if (text.empty()) return out;  // (an empty view may hold no pointer at all)
  const char* at = text.data();
  const char* const end = at + text.size();
  while (const char* quote = static_cast<const char*>(std::memchr(at, '"', end - at))) {
    std::memcpy(out, at, quote + 1 - at);
    out += quote + 1 - at;
    *out++ = '"';
    at = quote + 1;
  }
  std::memcpy(out, at, end - at);
  return out + (end - at);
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
  BasicString<Utf8> row;
  appendRow(item, row);
  return row;
}

void CsvFormat::formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) {
  // A formatter made from this one renders its rows with its own format().
  if (!isExactly<CsvFormat>()) {
    out += format(item);
    return;
  }
  appendRow(item, out);
}

std::size_t CsvFormat::formatInto(const Rc::Pointer<GorlogItem>& item, char* out,
                                  std::size_t room) {
  if (isExactly<CsvFormat>()) {
    // Written straight into out; a row that needs more (doubled quotes, a
    // data dump, more room) is made by appendRow below.
    const GorlogItem& record = *item;
    GorlogLayout* const layout = layoutInUse();
    if (layout == nullptr) {
      throw Lang::NullPointerException(typeid(GorlogLayout), Lang::Exception::defaultLocation());
    }
    const std::size_t size = layout->writeCsvRow(record, out, room);
    if (size != 0) return size;
  }
  return GorlogFormatter::formatInto(item, out, room);
}

void CsvFormat::appendRow(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) {
  const GorlogItem& record = *item;  // a null record throws before anything is rendered
  struct RowTextsTag;
  ThreadBuffer<GorlogLayout::RowTexts, RowTextsTag> texts;
  getLayout()->renderViews(record, *texts);
  const std::string_view* const values = texts->views.data();
  const std::size_t count = texts->views.size();
  // Measured first, then written in place: quotes around each value,
  // commas between, the line end.
  std::size_t length = count * 3;
  for (std::size_t i = 0; i < count; ++i) length += values[i].size();
  const std::size_t start = out.size();
  out.resize(start + std::max<std::size_t>(length, 1));
  char* at = out.data() + start;
  std::uint64_t quotes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) *at++ = ',';
    *at++ = '"';
    quotes |= Private::copyPlain(at, values[i]);
    at += values[i].size();
    *at++ = '"';
  }
  *at = '\n';
  if (quotes != 0) {
    // Rows seldom hold a double quote: this one is written again, each of
    // its values' quotes doubled.
    for (std::size_t i = 0; i < count; ++i) {
      length += static_cast<std::size_t>(std::count(values[i].begin(), values[i].end(), '"'));
    }
    out.resize(start + length);
    at = out.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) *at++ = ',';
      *at++ = '"';
      at = copyQuoted(at, values[i]);
      *at++ = '"';
    }
    *at = '\n';
  }
  if (texts->madeLongText) trimKept(texts->longTexts);
}

BasicString<Utf8> CsvFormat::getExtension() { return "log"; }

bool CsvFormat::isBinary() { return false; }

bool CsvFormat::showsNumbers() { return layoutShowsNumbers<CsvFormat>(); }

}  // namespace Gorlog
