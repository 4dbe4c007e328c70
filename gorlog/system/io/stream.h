#pragma once
// System::Io::BasicStream<T>: the foundation's reference-counted stream of
// units (bytes, or characters in the text layers), with the seek origins
// and the open and access modes of files.
//
//   Rc::Pointer<System::Io::BasicStream<unsigned char>> s = ...;
//   s->write(bytes, n);
//   s->seek(0, System::Io::SeekFromEnumerationTraits::Begin);

#include "lang/enumeration.h"
#include "lang/string.h"
#include "rc/ref_count.h"

namespace System::Io {

struct SeekFromEnumerationTraits {
  enum Enum { Begin = 0, Current = 1, End = 2 };
  // "Begin", "Current", "End"; "Invalid SeekFrom value" for other numbers.
  static Lang::Platform::BasicString<Lang::Platform::Utf8> toString(Enum value);
};
using SeekFrom = Lang::Enumeration<SeekFromEnumerationTraits>;

struct FileOpenModeEnumerationTraits {
  enum Enum {
    CreateNew = 1,         // nothing may exist at the path
    Replace = 2,           // an existing file is deleted first
    OpenExisting = 3,      // a regular file must exist
    OpenOrCreate = 4,      // no requirement
    TruncateExisting = 5,  // a regular file must exist; read-write empties it
  };
  static Lang::Platform::BasicString<Lang::Platform::Utf8> toString(Enum value);
};
using FileOpenMode = Lang::Enumeration<FileOpenModeEnumerationTraits>;

struct FileAccessModeEnumerationTraits {
  enum Enum { Read = 1, Write = 2, ReadWrite = 3 };
  static Lang::Platform::BasicString<Lang::Platform::Utf8> toString(Enum value);
};
using FileAccessMode = Lang::Enumeration<FileAccessModeEnumerationTraits>;

template <class T>
class BasicStream : public Rc::IRefCount {
 public:
  virtual void close() = 0;
  // Units moved; 0 at the end of the stream.
  virtual unsigned long long read(T* buffer, unsigned long long count) = 0;
  virtual unsigned long long write(const T* data, unsigned long long count) = 0;
  // The new position.
  virtual long long seek(long long offset, SeekFrom from) = 0;
  virtual void flush() = 0;
  virtual void setSize(unsigned long long size) = 0;
  virtual ~BasicStream() = default;
};

}  // namespace System::Io
