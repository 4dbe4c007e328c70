#include "system/path.h"

#include <cstdlib>
#include <vector>

#define LANG_SOURCE_FILE "gorlog/system/path.cpp"

namespace System {

using Lang::Platform::BasicString;
using Lang::Platform::Utf16;
using Lang::Platform::Utf8;

namespace Posix {

const BasicString<Utf16>& PathTraits::invalidChars() {
  static const BasicString<Utf16> INVALID_CHARS{u'\r', u'\n', u'\b', u'\0'};
  return INVALID_CHARS;
}

const BasicString<Utf8>& PathTraits::invalidCharsMsg() {
  static const BasicString<Utf8> INVALID_CHARS_MSG(
      "paths may not contain any of the following: \\r\\n\\b\\0");
  return INVALID_CHARS_MSG;
}

}  // namespace Posix

namespace {

constexpr unsigned short SLASH = u'/';

bool isQuote(unsigned short c) { return c == u'"' || c == u'\''; }

// Drops one leading quote character, and one trailing one when the text
// also starts with one (either kind: 'x" loses both). A quote that only
// ends the text belongs to the name (x' stays x'): were it dropped, no
// stored text could end in one and still read back as itself.
void stripQuotes(BasicString<Utf16>& text) {
  const bool leading = !text.empty() && isQuote(text.front());
  const bool trailing = leading && text.size() > 1 && isQuote(text.back());
  if (trailing) {
    text.pop_back();
  }
  if (leading) {
    text.erase(0, 1);
  }
}

// A relative text whose start a parse would read as something else (a
// "~" that is a name, a quote) is kept as itself behind "./", so that the
// text parses back to the same path.
void keepAsItself(BasicString<Utf16>& text) {
  if (!text.empty() && (text[0] == u'~' || isQuote(text[0]))) {
    text.insert(0, BasicString<Utf16>{u'.', SLASH});
  }
}

}  // namespace

template <class Traits>
BasicPath<Traits>::Exception::Exception(const String8& message, const String16& path,
                                        const String8& location)
    : Lang::Exception(message + ": in path string " + Lang::quote(String8(path), '"'), location) {}

template <class Traits>
BasicPath<Traits>::Exception::Exception(const String8& message, const BasicPath& path,
                                        const String8& location)
    : Exception(message, path.getText(), location) {}

template <class Traits>
BasicPath<Traits>::BasicPath(const char* text) {
  if (text != nullptr) {
    set(String16(text));
  }
}

template <class Traits>
BasicPath<Traits>::BasicPath(const String8& text) {
  set(String16(text));
}

template <class Traits>
BasicPath<Traits>::BasicPath(const String16& text) {
  set(text);
}

template <class Traits>
BasicPath<Traits>::BasicPath(const unsigned short* text) {
  if (text != nullptr) {
    set(String16(text));
  }
}

template <class Traits>
BasicPath<Traits>& BasicPath<Traits>::set(String16 text) {
  stripQuotes(text);
  std::uint64_t rootLength = 0;
  std::uint32_t rootType = ROOT_NONE;
  if (!text.empty()) {
    rootType = Private::PathStringParser<Traits>::processPathString(rootLength, text);
  }
  m_text = std::move(text);
  m_rootLength = rootLength;
  m_rootType = rootType;
  return *this;
}

template <class Traits>
BasicPath<Traits> BasicPath<Traits>::fromNormalised(String16 text) {
  BasicPath path;
  if (!text.empty()) {
    path.m_rootType = Private::PathStringParser<Traits>::normalise(path.m_rootLength, text);
  }
  path.m_text = std::move(text);
  return path;
}

template <class Traits>
BasicPath<Traits> BasicPath<Traits>::fromName(const String16& name) {
  const bool dots = (name.size() == 1 && name[0] == u'.') ||
                    (name.size() == 2 && name[0] == u'.' && name[1] == u'.');
  bool delimiter = false;
  for (const unsigned short c : name) {
    delimiter = delimiter || Traits::isDelimiter(c);
  }
  if (name.empty() || dots || delimiter) {
    LANG_THROW(LANG_SOURCE_FILE, "fromName",
               Exception("not a single name", name, Lang::Exception::defaultLocation()));
  }
  if (name.find_first_of(Traits::invalidChars()) != String16::npos) {
    LANG_THROW(LANG_SOURCE_FILE, "fromName",
               Exception(Traits::invalidCharsMsg(), name, Lang::Exception::defaultLocation()));
  }
  BasicPath path;
  path.m_text = name;
  return path;
}

template <class Traits>
BasicPath<Traits>& BasicPath<Traits>::appendName(const String16& name) {
  fromName(name);  // refuses what is not one name
  if (m_text.empty()) {
    // The name alone; one that reads as something else when parsed (a
    // leading "~" or quote) is kept as itself behind "./".
    m_text = name;
    keepAsItself(m_text);
    return *this;
  }
  if (m_text.back() != SLASH) {
    m_text.push_back(SLASH);
  }
  m_text.append(name);
  return *this;
}

template <class Traits>
BasicPath<Traits>& BasicPath<Traits>::operator+=(const BasicPath& tail) {
  if (m_text.empty()) {
    // The tail alone; a name as it stands (getName(), fromName()) may need
    // "./" to read back as itself.
    *this = tail;
    if (m_rootLength == 0) {
      keepAsItself(m_text);
    }
    return *this;
  }
  if (tail.m_text.empty()) {
    return *this;
  }
  String16 joined = m_text;
  const bool leftSlash = joined.back() == SLASH;
  const bool rightSlash = tail.m_text.front() == SLASH;
  if (leftSlash && rightSlash) {
    joined.append(tail.m_text, 1);
  } else {
    if (!leftSlash && !rightSlash) {
      joined.push_back(SLASH);
    }
    joined.append(tail.m_text);
  }
  // Both sides are paths already: a "~" is not expanded again.
  std::uint64_t rootLength = 0;
  const std::uint32_t rootType = Private::PathStringParser<Traits>::normalise(rootLength, joined);
  m_text = std::move(joined);
  m_rootLength = rootLength;
  m_rootType = rootType;
  return *this;
}

template <class Traits>
BasicPath<Traits>& BasicPath<Traits>::setTitle(const BasicPath& title) {
  if (m_text.empty()) {
    *this = title;
    if (m_rootLength == 0) {
      keepAsItself(m_text);
    }
    return *this;
  }
  if (title.m_rootLength != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "setTitle",
               Lang::Exception("Cannot set title to rooted path",
                               Lang::Exception::defaultLocation()));
  }
  const auto slash = m_text.rfind(SLASH);
  const std::size_t nameStart = slash == String16::npos ? 0 : slash + 1;
  const auto dot = m_text.rfind(u'.');
  if (dot == String16::npos) {
    m_text.replace(nameStart, String16::npos, title.m_text);
  } else if (dot > nameStart && dot >= m_rootLength) {
    m_text.replace(nameStart, dot - nameStart, title.m_text);
  }
  // A dot in a directory part or at the name's start (.profile): the name
  // has no extension to keep, and the text stays as it is.
  return *this;
}

template <class Traits>
BasicPath<Traits> BasicPath<Traits>::getName() const {
  const auto slash = m_text.rfind(SLASH);
  std::size_t start = slash == String16::npos ? 0 : slash + 1;
  if (start < m_rootLength) {
    start = static_cast<std::size_t>(m_rootLength);
  }
  // The last segment as it stands: a stored text is normalised already,
  // and parsing the segment anew would drop its quotes or expand its "~".
  BasicPath name;
  name.m_text = m_text.substr(start);
  return name;
}

template <class Traits>
BasicPath<Traits> BasicPath<Traits>::getRoot() const {
  if (m_rootLength == 0) {
    return BasicPath();
  }
  if (m_rootLength == m_text.size()) {
    return *this;
  }
  return fromNormalised(String16(m_text.substr(0, m_rootLength)));
}

template <class Traits>
BasicPath<Traits> BasicPath<Traits>::getRootedDirectory() const {
  const auto slash = m_text.rfind(SLASH);
  if (slash == String16::npos) {
    return BasicPath();
  }
  std::size_t end = slash;
  if (end < m_rootLength) {
    end = static_cast<std::size_t>(m_rootLength);
  }
  return fromNormalised(String16(m_text.substr(0, end)));
}

template class BasicPath<Posix::PathTraits>;

namespace Private {

BasicString<Utf8> getHomePath() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? BasicString<Utf8>() : BasicString<Utf8>(home);
}

template <class Traits>
std::uint32_t PathStringParser<Traits>::findRoot(std::uint64_t& rootLength, String16& text) {
  rootLength = 0;
  if (text.empty() || !Traits::isDelimiter(text[0])) {
    return ROOT_NONE;
  }
  text[0] = SLASH;
  if (text.size() == 1 || !Traits::isDelimiter(text[1])) {
    rootLength = 1;
    return ROOT_SLASH;
  }
  text[1] = SLASH;
  // //server/share/: each name runs to the next delimiter.
  auto nextDelimiter = [&text](std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (Traits::isDelimiter(text[i])) {
        return i;
      }
    }
    return String16::npos;
  };
  const std::size_t serverEnd = nextDelimiter(2);
  if (serverEnd == String16::npos) {
    rootLength = text.size();
    return ROOT_NETWORK;
  }
  text[serverEnd] = SLASH;
  const std::size_t shareEnd = nextDelimiter(serverEnd + 1);
  if (shareEnd == String16::npos) {
    text.push_back(SLASH);
    rootLength = text.size();
  } else {
    text[shareEnd] = SLASH;
    rootLength = shareEnd + 1;
  }
  return ROOT_NETWORK;
}

template <class Traits>
std::uint32_t PathStringParser<Traits>::processPathString(std::uint64_t& rootLength,
                                                          String16& text) {
  if (!text.empty() && text[0] == u'~') {
    // The home folder as a normalised path; a "~" at its own start stays.
    String16 home(getHomePath());
    stripQuotes(home);
    std::uint64_t homeRoot = 0;
    normalise(homeRoot, home);
    // A home of "/" must not meet the "/" after the "~": "//" would start
    // a network root.
    const bool seam = !home.empty() && home.back() == SLASH && text.size() > 1 &&
                      Traits::isDelimiter(text[1]);
    text.replace(0, seam ? 2 : 1, home);
  }
  return normalise(rootLength, text);
}

template <class Traits>
std::uint32_t PathStringParser<Traits>::normalise(std::uint64_t& rootLength, String16& text) {
  // Refused before anything moves, so the message shows the text as given;
  // the root too (//server/share/) is checked: a NUL there would end the
  // name the system is given early, at another file.
  if (text.find_first_of(Traits::invalidChars()) != String16::npos) {
    LANG_THROW(LANG_SOURCE_FILE, "processPathString",
               typename BasicPath<Traits>::Exception(Traits::invalidCharsMsg(), text,
                                                     Lang::Exception::defaultLocation()));
  }
  const std::uint32_t rootType = findRoot(rootLength, text);
  if (rootLength == text.size()) {
    return rootType;
  }
  std::size_t floor = static_cast<std::size_t>(rootLength);
  std::size_t write = floor;
  std::vector<std::size_t> delimiters;  // positions of the "/" written
  auto segmentStart = [&] { return delimiters.empty() ? floor : delimiters.back() + 1; };
  auto segmentIs = [&](const char16_t* dots, std::size_t n) {
    const std::size_t start = segmentStart();
    if (write - start != n) {
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (text[start + i] != dots[i]) {
        return false;
      }
    }
    return true;
  };

  for (std::size_t read = floor; read < text.size(); ++read) {
    const unsigned short c = text[read];
    if (Traits::isDelimiter(c)) {
      if (segmentIs(u".", 1)) {
        write = segmentStart();
      } else if (segmentIs(u"..", 2)) {
        if (!delimiters.empty()) {
          delimiters.pop_back();
          write = segmentStart();
        } else {
          // Nothing to go up from: the ".." stays and becomes the floor.
          text[write++] = SLASH;
          floor = write;
        }
      } else if (write == floor && floor == rootLength && rootType != ROOT_NETWORK) {
        // An empty segment right after the root or at the start, left by
        // "." or ".." removal (.//a, /a/..//b): a "/" here would make the
        // text absolute, or a network root.
      } else {
        delimiters.push_back(write);
        text[write++] = SLASH;
      }
      continue;
    }
    text[write++] = c;
  }

  // A final "." or ".." also takes the delimiter before it.
  if (segmentIs(u".", 1)) {
    write = delimiters.empty() ? floor : delimiters.back();
  } else if (segmentIs(u"..", 2) && !delimiters.empty()) {
    delimiters.pop_back();
    write = delimiters.empty() ? floor : delimiters.back();
  }
  text.resize(write);
  while (text.size() > rootLength && text.back() == SLASH) {
    text.pop_back();
  }
  // A relative text whose start a parse would read as something else (a
  // "~" that was a name after "./" or ".." removal, a quote) is kept as
  // itself behind "./", so that the stored text parses back to this path.
  if (rootType == ROOT_NONE) {
    keepAsItself(text);
  }
  return rootType;
}

template struct PathStringParser<Posix::PathTraits>;

}  // namespace Private

}  // namespace System
