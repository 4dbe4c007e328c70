#pragma once
// System::Io::File: a byte stream over a stdio stream.
//
//   Rc::Pointer<System::Io::File> log = Rc::Heap<System::Io::File>::create();
//   log->open(path, FileOpenModeEnumerationTraits::OpenOrCreate,
//             FileAccessModeEnumerationTraits::ReadWrite,
//             FileAccessModeEnumerationTraits::Read, File::Flags::Append);
//
// Access and flags choose the mode: Read "rb"; Write "wb" (empties the
// file) or "ab"; ReadWrite "wb+" for TruncateExisting, else "ab+", else
// "rb+" when the file exists, else "wb+". Descriptors are close-on-exec
// from the start. Calls on a closed file throw "file is not open".

#include "rc/ref_count.h"
#include "system/io/stream.h"
#include "system/path.h"

#include <cstdio>

namespace System::Io {

class File : public BasicStream<unsigned char> {
 public:
  struct Flags {
    enum Enum { None = 0, Append = 1 };
  };

  File();
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path (see the header comment); the share mode is not used. Only
  // a regular file is opened: a pipe, socket or device is refused at once
  // ("Failed to Open File "<path>": not a regular file"), never waited on.
  // Replace removes what is at path (a link itself) and never follows a
  // link. Throws "File already open", the open mode's requirement failure,
  // the deletion's failure, "Illegal Open Mode", or an ErrnoException.
  void open(const Path& path, const FileOpenMode& openMode, const FileAccessMode& access,
            const FileAccessMode& share, Flags::Enum flags = Flags::None);
  // A new read-write file in the temporary folder, created exclusively and
  // deleted on close.
  void openTemp();
  static Rc::Pointer<File> createTemp();

  // Never throws; a file opened by openTemp is deleted (only that one: a
  // file opened afterwards is kept).
  void close() override;
  virtual bool isOpen() const;
  unsigned long long read(unsigned char* buffer, unsigned long long count) override;
  // May write fewer bytes than asked without an error.
  unsigned long long write(const unsigned char* data, unsigned long long count) override;
  long long seek(long long offset, SeekFrom from) override;
  void flush() override;
  virtual bool eof() const;
  // The size on disk (bytes still buffered are not counted).
  virtual unsigned long long getSize() const;
  virtual int getAccess() const;
  // Does nothing.
  void setSize(unsigned long long size) override;
  Path getPath() const;

 private:
  void verifyOpenRequirements(const Path& path, const FileOpenMode& openMode) const;
  void requireOpen(const char* function) const;

  Path m_path;
  int m_access = 0;
  std::FILE* m_stream = nullptr;
  bool m_deleteOnClose = false;
};

namespace Private {
// The stdio mode for access, open mode and flags; throws "Illegal Open Mode".
const char* buildModeString(const FileOpenMode& openMode, const FileAccessMode& access,
                            File::Flags::Enum flags, bool exists);
}  // namespace Private

}  // namespace System::Io
