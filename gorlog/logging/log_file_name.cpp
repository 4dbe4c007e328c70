#include "logging/log_file_name.h"

#include <string_view>

namespace Gorlog {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the six "_<digits>" groups of the time end right before `end`.
bool timePartEndsAt(const std::string& name, std::size_t end) {
  std::size_t pos = end;
  for (int group = 0; group < 6; ++group) {
    const std::size_t digitsEnd = pos;
    while (pos > 0 && isDigit(name[pos - 1])) --pos;
    if (pos == digitsEnd || pos == 0 || name[pos - 1] != '_') return false;
    --pos;
  }
  return true;
}

}  // namespace

namespace Private {

BasicString<Utf8> fileNamePiece(const BasicString<Utf8>& text) {
  BasicString<Utf8> piece(text);
  for (char& c : piece) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  return piece;
}

}  // namespace Private

BasicString<Utf8> LogFileName::text() const {
  BasicString<Utf8> shownVersion(version);
  const auto patch = shownVersion.find("patch ");
  if (patch != BasicString<Utf8>::npos) shownVersion.erase(patch, 6);

  BasicString<Utf8> name = Private::fileNamePiece(prefix);
  for (const int field : {localTime.getYear(), localTime.getMonth(), localTime.getDay(),
                          localTime.getHour(), localTime.getMinute(), localTime.getSecond()}) {
    name += '_';
    name += std::to_string(field);
  }
  name += "_Version_";
  name += Private::fileNamePiece(shownVersion);
  if (session.compare(System::Guid::null()) != 0) {
    name += "_SessionId_";
    name += session.toString();
  }
  if (start) name += "_START";
  if (counter > 0) {
    name += '_';
    name += std::to_string(counter);
  }
  name += '.';
  name += extension;
  return name;
}

bool isEngineLogFileName(const std::string& name) {
  if (!endsWith(name, ".log") && !endsWith(name, ".binlog")) return false;
  // A literal, not a static string: the clean-up runs from the exit hook,
  // after function-local statics made later than the hook may be gone.
  constexpr std::string_view VERSION_MARK = "_Version_";
  for (std::size_t at = name.find(VERSION_MARK); at != std::string::npos;
       at = name.find(VERSION_MARK, at + 1)) {
    if (timePartEndsAt(name, at)) return true;
  }
  return false;
}

}  // namespace Gorlog
