#pragma once
// Standard streams over files through the foundation's stream chain:
// file => 4096-byte buffered stream => text adapter => (text mode) newline
// filter => standard stream buffer.
//
//   Lang::BasicIfileStream<Lang::Platform::Utf8> in(path);  // throws when it cannot open
//   std::string line;
//   std::getline(in, line);
//
//   Lang::BasicFileBuffer<Lang::Platform::Utf8> out;
//   out.open(path, std::ios_base::out | std::ios_base::app, System::Io::FileAccessModeEnumerationTraits::Read);
//   std::ostream(&out) << "one\r\ntwo\r";   // the file holds "one\ntwo\n"
//
// Open bits: in => an existing file, read; out => open or create, write
// (emptying it unless app); in|out => read and write; trunc with out =>
// the file replaced; ate => positioned at the end; binary => no newline
// filter. in with trunc or app, and neither in nor out, throw
// Lang::Exception "Invalid file open flags" before the file is touched.

#include <istream>

#include "lang/file/stream_adapter.h"
#include "system/io/stream.h"
#include "system/path.h"

namespace Lang {

template <class E>
class BasicFileBuffer;
template <class E>
class BasicIfileStream;

template <>
class BasicFileBuffer<Platform::Utf8> : public BasicStdStreamBufferAdapter<Platform::Utf8> {
 public:
  // Opens path and installs the chain; returns this buffer. The file
  // layer's exceptions pass out, and the buffer then keeps its old state.
  BasicFileBuffer* open(const System::Path& path, std::ios_base::openmode mode,
                        const System::Io::FileAccessMode& share);
};

template <>
class BasicIfileStream<Platform::Utf8> : public std::istream {
 public:
  BasicIfileStream();
  // Opens path for input (see open).
  explicit BasicIfileStream(const System::Path& path,
                            const System::Io::FileAccessMode& share =
                                System::Io::FileAccessModeEnumerationTraits::Read);
  ~BasicIfileStream() override;

  // Opens path for input: the file must exist. Throws as the file layer
  // does.
  void open(const System::Path& path, const System::Io::FileAccessMode& share =
                                          System::Io::FileAccessModeEnumerationTraits::Read);
  BasicFileBuffer<Platform::Utf8>* rdbuf() const {
    return const_cast<BasicFileBuffer<Platform::Utf8>*>(&m_buffer);
  }

 private:
  BasicFileBuffer<Platform::Utf8> m_buffer;
};

}  // namespace Lang
