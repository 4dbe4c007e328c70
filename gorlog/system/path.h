#pragma once
// System::BasicPath: the foundation's file-system path, a value holding a
// normalised UTF-16 text and the extent of its root.
//
//   System::Path p("~/logs/./app/../x.log/");  // HOME=/home/u => /home/u/logs/x.log
//   p.getName();                              // x.log
//   p.getRootedDirectory();                   // /home/u/logs
//   System::Path("a") += System::Path("/b");  // a/b: a tail is never absolute
//
// Normalisation (once, when a path is built or joined): one surrounding
// quote character is dropped at each end; a leading "~" becomes $HOME;
// "\" becomes "/"; "." segments go and ".." removes the segment before it
// where there is one; a trailing "/" beyond the root goes. Repeated
// delimiters stay (a//b). The empty path stands for the current directory.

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
  BasicPath& operator+=(const BasicPath& tail);
  // Replaces the name without its extension: logs/app.log + new => logs/new.log.
  // Throws Lang::Exception "Cannot set title to rooted path".
  BasicPath& setTitle(const BasicPath& title);

  // /var/log/a.log => a.log; / => the empty path.
  BasicPath getName() const;
  // /var/log => /; a relative path => the empty path.
  BasicPath getRoot() const;
  // /var/log/a.log => /var/log; /var => /; a => the empty path.
  BasicPath getRootedDirectory() const;

 private:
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

 private:
  // processPathString without the "~" expansion.
  static std::uint32_t normalise(std::uint64_t& rootLength, String16& text);
};

extern template struct PathStringParser<Posix::PathTraits>;

}  // namespace Private

}  // namespace System
