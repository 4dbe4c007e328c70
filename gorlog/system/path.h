#pragma once
// System::BasicPath: the foundation's file-system path, a value holding a
// normalised UTF-16 text and the extent of its root.
//
//   System::Path p("~/logs/./app/../x.log/");  // HOME=/home/u => /home/u/logs/x.log
//   p.getName();                              // x.log
//   p.getRootedDirectory();                   // /home/u/logs
//   System::Path("a") += System::Path("/b");  // a/b: a tail is never absolute
//
// Normalisation (once, when a path is built from a caller's text): a
// leading quote character is dropped, and a trailing one with it ("x y" and
// 'x" lose both; x' stays); a leading "~" becomes $HOME; "\" becomes "/";
// "." segments go and ".." removes the segment before it where there is
// one; trailing "/" beyond the root go. Repeated delimiters stay (a//b),
// but never one that removal leaves at the start (.//a gives a). Joining
// normalises again but expands no "~". A relative text that would read
// differently when parsed again (./~ or a/../~, a leading quote) keeps a
// "./" in front, so Path(Path(x).getText()) is always Path(x). The empty
// path stands for the current directory.

#include <cstdint>

#include "lang/exception.h"
#include "lang/string.h"

namespace System {

namespace Posix {

// What paths look like on this platform.
struct PathTraits {
  // "/" and "\" both separate segments on input; "/" is written.
  static bool isDelimiter(wchar_t c) noexcept { return c == L'/' || c == L'\\'; }
  static constexpr unsigned short DELIMITER = u'/';
  // Units no path may hold after its root: CR, LF, backspace and NUL.
  static const Lang::Platform::BasicString<Lang::Platform::Utf16>& invalidChars();
  static const Lang::Platform::BasicString<Lang::Platform::Utf8>& invalidCharsMsg();
};

}  // namespace Posix

// Kinds of root.
enum RootType : std::uint32_t { ROOT_NONE = 0, ROOT_SLASH = 1, ROOT_NETWORK = 3 };

template <class Traits>
class BasicPath {
 public:
  using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;
  using String16 = Lang::Platform::BasicString<Lang::Platform::Utf16>;

  // "<message>: in path string \"<path>\"".
  class Exception : public Lang::Exception {
   public:
    Exception(const String8& message, const String16& path, const String8& location);
    Exception(const String8& message, const BasicPath& path, const String8& location);
  };

  BasicPath() = default;
  // UTF-8 text (null: the empty path); invalid bytes become "&#x..;" text.
  BasicPath(const char* text);
  BasicPath(const String8& text);
  BasicPath(const String16& text);
  // NUL-terminated UTF-16 (null: the empty path).
  BasicPath(const unsigned short* text);
  BasicPath(const BasicPath&) = default;
  BasicPath& operator=(const BasicPath&) = default;

  // Replaces the path with the normalised text; throws Exception for a
  // forbidden character and then leaves the path unchanged.
  BasicPath& set(String16 text);

  const String16& getText() const noexcept { return m_text; }
  // The text as UTF-8, as the operating system takes it.
  String8 getText8() const { return String8(m_text); }
  std::uint64_t getRootLength() const noexcept { return m_rootLength; }
  std::uint32_t getRootType() const noexcept { return m_rootType; }
  bool isEmpty() const noexcept { return m_text.empty(); }

  // Appends tail as a relative continuation (a + /b => a/b, a + ../b => b).
  // Onto the empty path a name as it stands that starts with "~" or a quote
  // gets "./" in front, as appendName does.
  BasicPath& operator+=(const BasicPath& tail);
  // Replaces the name without its extension: logs/app.log + new => logs/new.log.
  // Throws Lang::Exception "Cannot set title to rooted path".
  BasicPath& setTitle(const BasicPath& title);

  // One directory entry's name as it stands (nothing dropped or expanded:
  // ~old.log, 'a' and "x stay themselves), as getName() gives it. Throws
  // Exception for "", ".", "..", a name holding a delimiter or a character
  // paths refuse.
  static BasicPath fromName(const String16& name);
  // Appends such a name as it stands; on the empty path a name starting
  // with "~" or a quote gets "./" in front. Throws as fromName, and the
  // path is then unchanged.
  BasicPath& appendName(const String16& name);

  // The last segment as it stands: /var/log/a.log => a.log,
  // /var/log/~old.log => ~old.log; / => the empty path.
  BasicPath getName() const;
  // /var/log => /; a relative path => the empty path.
  BasicPath getRoot() const;
  // /var/log/a.log => /var/log; /var => /; a => the empty path.
  BasicPath getRootedDirectory() const;

 private:
  // A path from a text that needs "." and ".." removal but no "~"
  // expansion and no quote dropping (a part of a stored text).
  static BasicPath fromNormalised(String16 text);

  String16 m_text;
  std::uint64_t m_rootLength = 0;
  std::uint32_t m_rootType = ROOT_NONE;
};

// The new path: left joined with right (left += right).
template <class Traits>
BasicPath<Traits> operator+(BasicPath<Traits> left, const BasicPath<Traits>& right) {
  left += right;
  return left;
}

using Path = BasicPath<Posix::PathTraits>;
extern template class BasicPath<Posix::PathTraits>;

namespace Private {

// $HOME, or the empty text when it is not set.
Lang::Platform::BasicString<Lang::Platform::Utf8> getHomePath();

template <class Traits>
struct PathStringParser {
  using String16 = Lang::Platform::BasicString<Lang::Platform::Utf16>;

  // Finds the root at the start of text, rewrites its delimiters to "/",
  // stores its length and returns its RootType.
  static std::uint32_t findRoot(std::uint64_t& rootLength, String16& text);
  // Expands "~", finds the root and normalises the rest in place; returns
  // the RootType. Throws BasicPath<Traits>::Exception for a forbidden
  // character (text is then partly rewritten: callers work on a copy).
  static std::uint32_t processPathString(std::uint64_t& rootLength, String16& text);
  // processPathString without the "~" expansion.
  static std::uint32_t normalise(std::uint64_t& rootLength, String16& text);
};

extern template struct PathStringParser<Posix::PathTraits>;

}  // namespace Private

}  // namespace System
