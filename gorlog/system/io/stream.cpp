/*
 * Turns seek origins, open modes and access modes into their names by table lookup; a number
 * outside the table gives an "Invalid" text instead of an out-of-bounds read.
 */
#include "system/io/stream.h"

namespace System::Io {

using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;

String8 SeekFromEnumerationTraits::toString(Enum value) {
  static const char* const STRINGS[] = {"Begin", "Current", "End"};
  const int n = static_cast<int>(value);
  return String8(n >= 0 && n < 3 ? STRINGS[n] : "Invalid SeekFrom value");
}

String8 FileOpenModeEnumerationTraits::toString(Enum value) {
  static const char* const STRINGS[] = {"CreateNew", "Replace", "OpenExisting", "OpenOrCreate",
                                        "TruncateExisting"};
  const int n = static_cast<int>(value);
  // Modes count from 1 and the table from 0: OpenOrCreate, 4, reads STRINGS[3].
  return String8(n >= 1 && n <= 5 ? STRINGS[n - 1] : "Invalid FileOpenMode value");
}

String8 FileAccessModeEnumerationTraits::toString(Enum value) {
  static const char* const STRINGS[] = {"Read", "Write", "ReadWrite"};
  const int n = static_cast<int>(value);
  return String8(n >= 1 && n <= 3 ? STRINGS[n - 1] : "Invalid FileAccessMode value");
}

}  // namespace System::Io
