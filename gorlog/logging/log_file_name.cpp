#include "logging/log_file_name.h"

#include <string_view>

namespace Gorlog {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest file name that the file systems in use hold (NAME_MAX).
constexpr std::size_t MAXIMUM_NAME_BYTES = 255;
// Room kept for the largest counter, "_999", in a shortened name.
constexpr std::size_t COUNTER_ROOM = 4;

// text cut to at most size bytes, never inside a UTF-8 sequence.
void cutUtf8(BasicString<Utf8>& text, std::size_t size) {
  if (text.size() <= size) return;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  text.resize(size);
}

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

  BasicString<Utf8> head = Private::fileNamePiece(prefix);
  BasicString<Utf8> middle;
  for (const int field : {localTime.getYear(), localTime.getMonth(), localTime.getDay(),
                          localTime.getHour(), localTime.getMinute(), localTime.getSecond()}) {
    middle += '_';
    middle += std::to_string(field);
  }
  middle += "_Version_";
  BasicString<Utf8> shown = Private::fileNamePiece(shownVersion);
  BasicString<Utf8> tail;
  if (session.compare(System::Guid::null()) != 0) {
    tail += "_SessionId_";
    tail += session.toString();
  }
  if (start) tail += "_START";
  BasicString<Utf8> counterPart;
  if (counter > 0) {
    counterPart += '_';
    counterPart += std::to_string(counter);
  }
  const BasicString<Utf8> ending = "." + extension;

  // A name the file system cannot hold gives up the end of the version,
  // then of the prefix, the same for every counter.
  if (head.size() + middle.size() + shown.size() + tail.size() + counterPart.size() +
          ending.size() >
      MAXIMUM_NAME_BYTES) {
    const std::size_t fixed = middle.size() + tail.size() + ending.size() + COUNTER_ROOM;
    const std::size_t room = fixed < MAXIMUM_NAME_BYTES ? MAXIMUM_NAME_BYTES - fixed : 0;
    cutUtf8(shown, room > head.size() ? room - head.size() : 0);
    cutUtf8(head, room - shown.size());
  }
  return head + middle + shown + tail + counterPart + ending;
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
