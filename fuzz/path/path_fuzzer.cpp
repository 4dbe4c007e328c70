// Feeds arbitrary text to path normalisation, joining, titles and parts,
// and to the wildcard-to-expression conversion, whose output must always
// compile. A stored text parses back to the same path (normalisation is
// idempotent), and a path's name is the end of its text as it stands.

#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "system/directory_iterator.h"
#include "system/path.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The name of a path: a segment as it stands, no text to parse again.
void checkNameShape(const System::Path& name) {
  check(name.getRootLength() == 0 && name.getRootType() == 0);
  for (unsigned short c : name.getText()) {
    check(c != u'\\' && c != u'/');
  }
}

void checkShape(const System::Path& path) {
  const auto& text = path.getText();
  // No character paths refuse gets in, root included.
  check(text.find_first_of(System::Posix::PathTraits::invalidChars()) == text.npos);
  check(path.getRootLength() <= text.size());
  check(path.getRootType() == 0 || path.getRootType() == 1 || path.getRootType() == 3);
  check((path.getRootLength() == 0) == (path.getRootType() == 0));
  for (unsigned short c : text) {
    check(c != u'\\');
  }
  // Parsing the stored text again gives the very same path.
  const System::Path again(text);
  check(again.getText() == text);
  check(again.getRootLength() == path.getRootLength());
  check(again.getRootType() == path.getRootType());
  // The name is the text's last segment, unchanged.
  const System::Path last = path.getName();
  checkNameShape(last);
  const auto& name = last.getText();
  check(name.size() <= text.size());
  check(text.compare(text.size() - name.size(), name.size(), name) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("HOME", "/home/fuzz", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Lang::Platform::String8 bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t half = size / 2;
  const System::Path::String16 left(Lang::Platform::String8(bytes.substr(0, half)));
  const System::Path::String16 right(Lang::Platform::String8(bytes.substr(half)));
  try {
    System::Path path(left);
    checkShape(path);
    const System::Path tail(right);
    checkShape(tail);
    path += tail;
    checkShape(path);
    checkShape(path.getRoot());
    checkShape(path.getRootedDirectory());
    if (tail.getRootLength() == 0) {
      path.setTitle(tail);
    }
  } catch (const System::Path::Exception&) {
    // Forbidden characters are refused.
  }
  try {
    // The right half as one directory entry's name, built onto the left
    // half and onto the empty path (the current directory) every way.
    const System::Path name = System::Path::fromName(right);
    checkNameShape(name);
    for (const System::Path& base : {System::Path(), System::Path(left)}) {
      System::Path appended = base;
      appended.appendName(right);
      System::Path joined = base;
      joined += name;
      checkShape(joined);
      // A network root short of its share (//server) would read the name
      // back as its share: left as it is.
      if (base.getRootType() != System::ROOT_NETWORK ||
          base.getRootLength() < base.getText().size()) {
        checkShape(appended);
        check(appended.getName().getText() == right);
      }
    }
  } catch (const System::Path::Exception&) {
    // Not one name, or a forbidden character.
  }

  const Lang::Platform::String8 expression =
      System::Private::wildcardToRegex(System::Path::String16(bytes));
  // Whole as the system reads it: no NUL cuts it before its end.
  check(expression.find('\0') == Lang::Platform::String8::npos);
  regex_t compiled;
  check(regcomp(&compiled, expression.c_str(), 0) == 0);
  regfree(&compiled);
  return 0;
}
