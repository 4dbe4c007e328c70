/*
 * Turns a path and standard open bits into an installed stream chain, and puts an input stream on
 * top of it. The bits are first translated into the file layer's modes, then the file is opened
 * and positioned, then the wrappers are stacked on it, and only at the end does the buffer switch
 * over. Failures travel as exceptions, and any raised before the switch leave the previous stream
 * in place.
 */
#include "lang/file/file_stream.h"

#include "lang/exception.h"
#include "system/io/file.h"
#include "system/io/stream_buffer.h"

#define LANG_SOURCE_FILE "gorlog/lang/file/file_stream.cpp"

namespace Lang {

using System::Io::File;
using System::Io::FileAccessModeEnumerationTraits;
using System::Io::FileOpenModeEnumerationTraits;

namespace {

struct FileModes {
  FileOpenModeEnumerationTraits::Enum openMode;
  FileAccessModeEnumerationTraits::Enum access;
  File::Flags::Enum flags;
};

Exception invalidFlags() {
  return Exception("Invalid file open flags", Exception::defaultLocation());
}

// Translates only the bits the file layer needs; ate and binary are left to the caller. For
// example, out with app gives OpenOrCreate, Write and Append, while in with out gives
// OpenOrCreate, ReadWrite and None.
FileModes mapOpenMode(std::ios_base::openmode mode) {
  const bool in = (mode & std::ios_base::in) != 0;
  const bool out = (mode & std::ios_base::out) != 0;
  const bool trunc = (mode & std::ios_base::trunc) != 0;
  const File::Flags::Enum flags =
      (mode & std::ios_base::app) != 0 ? File::Flags::Append : File::Flags::None;
  if (in && !out) {
    if (trunc) {
      LANG_THROW(LANG_SOURCE_FILE, "open", invalidFlags());
    }
    if (flags == File::Flags::Append) {
      LANG_THROW(LANG_SOURCE_FILE, "open", invalidFlags());
    }
    return {FileOpenModeEnumerationTraits::OpenExisting, FileAccessModeEnumerationTraits::Read,
            File::Flags::None};
  }
  if (!out) {
    LANG_THROW(LANG_SOURCE_FILE, "open", invalidFlags());
  }
  return {trunc ? FileOpenModeEnumerationTraits::Replace : FileOpenModeEnumerationTraits::OpenOrCreate,
          in ? FileAccessModeEnumerationTraits::ReadWrite : FileAccessModeEnumerationTraits::Write,
          flags};
}

}  // namespace

BasicFileBuffer<Platform::Utf8>* BasicFileBuffer<Platform::Utf8>::open(
    const System::Path& path, std::ios_base::openmode mode,
    const System::Io::FileAccessMode& share) {
  // Runs before a File exists, so a refused combination cannot create or empty anything.
  const FileModes modes = mapOpenMode(mode);
  Rc::Pointer<File> file = Rc::Heap<File>::create();
  file->open(path, modes.openMode, modes.access, share, modes.flags);
  // Moves the bare file, before any buffering layer sits above it.
  if ((mode & std::ios_base::ate) != 0) {
    file->seek(0, System::Io::SeekFromEnumerationTraits::End);
  }
  Rc::Pointer<System::Io::BasicStream<unsigned char>> buffered =
      Rc::Heap<System::Io::BasicStreamBuffer<unsigned char>>::create(
          Rc::Pointer<System::Io::BasicStream<unsigned char>>(file), 4096);
  Stream head = Rc::Heap<BasicTextStreamAdapter<Platform::Utf8>>::create(buffered);
  // The filter wraps the adapter and becomes the new head, so text passes it before it is turned
  // into bytes.
  if ((mode & std::ios_base::binary) == 0) {
    head = Rc::Heap<BasicNewlineStreamFilter<Platform::Utf8>>::create(head);
  }
  // Must come last: it writes output still pending to the old stream and then replaces it.
  setStream(head);
  return this;
}

// The base is constructed before m_buffer, so it starts with no buffer; init attaches m_buffer
// once that exists and resets the stream state.
BasicIfileStream<Platform::Utf8>::BasicIfileStream() : std::istream(nullptr) {
  init(&m_buffer);
}

// Delegating completes the object first, so the destructor runs even if open throws.
BasicIfileStream<Platform::Utf8>::BasicIfileStream(const System::Path& path,
                                                   const System::Io::FileAccessMode& share)
    : BasicIfileStream() {
  open(path, share);
}

BasicIfileStream<Platform::Utf8>::~BasicIfileStream() = default;

void BasicIfileStream<Platform::Utf8>::open(const System::Path& path,
                                            const System::Io::FileAccessMode& share) {
  if (m_buffer.open(path, std::ios_base::in, share) == nullptr) {
    setstate(std::ios_base::failbit);
  }
}

}  // namespace Lang
