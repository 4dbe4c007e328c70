/*
 * Drives the byte buffer over an in-memory stream that logs the size of each inner read and write,
 * and once over a real file. Small array sizes, mostly 4, make it visible which bytes pass through
 * the array and which go directly. The test keeps its own reference to the inner stream, so it can
 * still inspect the contents and the close count after the buffer is closed or gone.
 */
#include "system/io/stream_buffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "system/io/file.h"
#include "system/io/io_test_support.h"
#include "system/system_test_support.h"

namespace {

using System::Io::BasicStream;
using System::Io::BasicStreamBuffer;
using System::Io::SeekFrom;
using System::Io::SeekFromEnumerationTraits;
using Buffer = BasicStreamBuffer<unsigned char>;
using Stream = Rc::Pointer<BasicStream<unsigned char>>;

using RecordingStream = SystemTest::MemoryStream<unsigned char>;

const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

std::string take(Buffer& buffer, unsigned long long count) {
  std::string out(count, '\0');
  // Cutting the string to the returned count makes a short read show up as shorter text.
  out.resize(buffer.read(reinterpret_cast<unsigned char*>(out.data()), count));
  return out;
}

using Writes = std::vector<unsigned long long>;

TEST(StreamBufferTest, WritesWholeArraysToTheInnerStream) {
  Rc::Pointer<RecordingStream> inner = Rc::Heap<RecordingStream>::create();
  Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(inner), 4);
  EXPECT_EQ(buffer->write(bytes("abc"), 3), 3u);
  EXPECT_EQ(inner->writes, Writes{});
  EXPECT_EQ(buffer->write(bytes("defghi"), 6), 6u);
  // "d" fills the array for the first 4, "efgh" goes directly as the second, and "i" stays
  // pending.
  EXPECT_EQ(inner->writes, (Writes{4, 4}));
  EXPECT_EQ(inner->text(), "abcdefgh");
  // A position query does not count the pending byte.
  EXPECT_EQ(buffer->seek(0, SeekFromEnumerationTraits::Current), 8);
  buffer->flush();
  EXPECT_EQ(inner->writes, (Writes{4, 4, 1}));
  EXPECT_EQ(inner->flushes, 1);
  EXPECT_EQ(inner->text(), "abcdefghi");

  EXPECT_EQ(buffer->write(bytes("0123456789AB"), 12), 12u);
  // The flush left the array empty, so the first 4 bytes pass through it and the other 8 go in a
  // single direct write.
  EXPECT_EQ(inner->writes, (Writes{4, 4, 1, 4, 8}));
  buffer->close();
  EXPECT_EQ(inner->text(), "abcdefghi0123456789AB");
  EXPECT_EQ(inner->closes, 1);
  // A second close must not reach the inner stream again.
  buffer->close();
  EXPECT_EQ(inner->closes, 1);
}

TEST(StreamBufferTest, ReadsThroughTheArray) {
  Rc::Pointer<RecordingStream> inner = Rc::Heap<RecordingStream>::create();
  inner->data = bytes("abcdefghij");
  Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(inner), 4);
  EXPECT_EQ(take(*buffer, 2), "ab");
  EXPECT_EQ(take(*buffer, 3), "cde");
  // The first read fetches "abcd" and hands out "ab"; the second uses up "cd", fetches "efgh" and
  // hands out "e".
  EXPECT_EQ(inner->reads, (Writes{4, 4}));
  EXPECT_EQ(take(*buffer, 10), "fghij");
  // "fgh" comes from the array. Of the 7 bytes still wanted, 4 are asked for directly and give
  // "ij"; the last request finds the end.
  EXPECT_EQ(inner->reads, (Writes{4, 4, 4, 4}));
  EXPECT_EQ(take(*buffer, 1), "");
}

TEST(StreamBufferTest, SeeksAndWritesFromWhereTheReaderStands) {
  Rc::Pointer<RecordingStream> inner = Rc::Heap<RecordingStream>::create();
  inner->data = bytes("abcdefghij");
  Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(inner), 4);
  EXPECT_EQ(take(*buffer, 1), "a");
  // The query reports the inner position, ahead of the read-ahead bytes.
  EXPECT_EQ(buffer->seek(0, SeekFromEnumerationTraits::Current), 4);
  // The reader stands at 1, so one further is 2, although the inner stream is at 4.
  EXPECT_EQ(buffer->seek(1, SeekFromEnumerationTraits::Current), 2);
  EXPECT_EQ(take(*buffer, 1), "c");
  // After "c" the inner stream is at 6 with three bytes unread; it moves back to 3, so "XY"
  // replaces "de".
  buffer->write(bytes("XY"), 2);
  buffer->flush();
  EXPECT_EQ(inner->text(), "abcXYfghij");
  EXPECT_EQ(buffer->seek(-2, SeekFromEnumerationTraits::End), 8);
  EXPECT_EQ(take(*buffer, 5), "ij");
}

TEST(StreamBufferTest, RefusesBadArguments) {
  Rc::Pointer<RecordingStream> inner = Rc::Heap<RecordingStream>::create();
  try {
    // The null stream is refused by the base filter's constructor, before the buffer size is
    // looked at.
    Rc::Local<Buffer> buffer(Stream(), 4);
    FAIL() << "no exception";
  } catch (const Lang::NullPointerException& e) {
    EXPECT_STREQ(e.what(), "Output stream pointer is NULL");
  }
  try {
    Rc::Local<Buffer> buffer(Stream(inner), 0);
    FAIL() << "no exception";
  } catch (const Lang::OutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "Buffer size (0) out of range");
  }
  Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(inner), 4);
  try {
    // Null is refused even though no bytes are asked for.
    buffer->write(nullptr, 0);
    FAIL() << "no exception";
  } catch (const Lang::NullPointerException& e) {
    EXPECT_STREQ(e.what(), "Input data pointer is null");
  }
  try {
    buffer->read(nullptr, 1);
    FAIL() << "no exception";
  } catch (const Lang::NullPointerException& e) {
    EXPECT_STREQ(e.what(), "Output data pointer is null");
  }
}

TEST(StreamBufferTest, ClosingDropsWhatCannotBeWritten) {
  Rc::Pointer<RecordingStream> inner = Rc::Heap<RecordingStream>::create();
  {
    Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(inner), 8);
    buffer->write(bytes("abc"), 3);
    // The three bytes are still in the array, so the failure strikes inside close.
    inner->failWrites = true;
    EXPECT_NO_THROW(buffer->close());
    EXPECT_EQ(inner->closes, 1);
  }
  // Destroying a buffer that was already closed does not close the inner stream again.
  EXPECT_EQ(inner->closes, 1);
  EXPECT_EQ(inner->text(), "");
  // The last reference writes what is pending and closes.
  inner->failWrites = false;
  {
    // No explicit close here: the destructor does the writing and the closing.
    Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(inner), 8);
    buffer->write(bytes("xyz"), 3);
  }
  EXPECT_EQ(inner->text(), "xyz");
  EXPECT_EQ(inner->closes, 2);
}

TEST(StreamBufferTest, BuffersAFile) {
  SystemTest::TempDir dir;
  using Open = System::Io::FileOpenModeEnumerationTraits;
  using Access = System::Io::FileAccessModeEnumerationTraits;
  Rc::Pointer<System::Io::File> file = Rc::Heap<System::Io::File>::create();
  file->open(dir.path("log"), Open::Replace, Access::ReadWrite, Access::Read);
  // Records are 9 or 10 bytes long, so with an array of 16 they often straddle its end.
  Rc::Pointer<Buffer> buffer = Rc::Heap<Buffer>::create(Stream(file), 16);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string line = "record " + std::to_string(i) + "\n";
    buffer->write(bytes(line.c_str()), line.size());
    expected += line;
  }
  buffer->flush();
  // The flush has to pass through the buffer and on through the file's own stdio buffer for the
  // size on disk to be complete.
  EXPECT_EQ(file->getSize(), expected.size());
  EXPECT_EQ(buffer->seek(0, SeekFromEnumerationTraits::Begin), 0);
  // The text is 990 bytes; asking for 10 more shows that the read stops at the end.
  EXPECT_EQ(take(*buffer, expected.size() + 10), expected);
  buffer->close();
  // Closing the buffer closes the file beneath it, even though the test still holds a reference.
  EXPECT_FALSE(file->isOpen());
  std::ifstream in(dir / "log", std::ios::binary);
  std::ostringstream onDisk;
  onDisk << in.rdbuf();
  EXPECT_EQ(onDisk.str(), expected);
}

}  // namespace
