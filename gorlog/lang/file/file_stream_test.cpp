/*
 * Exercises the text layers from the inside out: the newline filter and the standard buffer over
 * an in-memory stream that records calls, then the file buffer and the input stream over real
 * files in a temporary directory. The in-memory cases can check the size of each write and the
 * number of flushes and closes, while the file cases compare bytes on disk. Because output is
 * buffered, those cases destroy, reopen or flush the buffer before reading a file back.
 */
#include "lang/file/file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lang/exception.h"
#include "system/io/io_test_support.h"
#include "system/system_test_support.h"

namespace {

namespace fs = std::filesystem;
using Lang::Platform::Utf8;
using System::Io::SeekFrom;
using System::Io::SeekFromEnumerationTraits;
using SystemTest::TempDir;
using SystemTest::messageOf;
using SystemTest::readFile;
using Share = System::Io::FileAccessModeEnumerationTraits;

using RecordingText = SystemTest::MemoryStream<char>;

TEST(NewlineFilterTest, WritesEveryLineEndAsOneLineFeed) {
  struct Row {
    std::vector<std::string> writes;
    std::string out;
  };
  // In "\r\r\n\n" each CR gives a line feed, the LF after the second CR is swallowed, and the last
  // LF follows another LF and so counts: three in all. The second row splits CR LF over two
  // writes, which works only if the filter remembers the CR.
  const Row rows[] = {
      {{"a\r\nb"}, "a\nb"},
      {{"a\r", "\nb"}, "a\nb"},
      {{"a\rb\r"}, "a\nb\n"},
      {{"a\n\nb"}, "a\n\nb"},
      {{"\r\r\n\n"}, "\n\n\n"},
      {{"x\xFFy\xFF"}, "xy"},
      {{"", "plain"}, "plain"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    Rc::Pointer<RecordingText> inner = Rc::Heap<RecordingText>::create();
    Rc::Pointer<Lang::BasicNewlineStreamFilter<Utf8>> filter =
        Rc::Heap<Lang::BasicNewlineStreamFilter<Utf8>>::create(
            Rc::Pointer<System::Io::BasicStream<char>>(inner));
    unsigned long long reported = 0;
    for (const std::string& w : row.writes) {
      reported += filter->write(w.data(), w.size());
    }
    EXPECT_EQ(inner->data, row.out);
    // The count covers characters that reach the inner stream, not those passed in: "a\r\nb" has
    // four characters and reports three.
    EXPECT_EQ(reported, row.out.size());
  }
}

// The first LF completes the CR before it and vanishes, since a position query is no move. After
// the seek to the end the CR of "b\r" is forgotten, so the next LF is written as a line end of its
// own, giving "a\nb\n\n".
TEST(NewlineFilterTest, AMoveForgetsAPendingCarriageReturn) {
  Rc::Pointer<RecordingText> inner = Rc::Heap<RecordingText>::create();
  Rc::Pointer<Lang::BasicNewlineStreamFilter<Utf8>> filter =
      Rc::Heap<Lang::BasicNewlineStreamFilter<Utf8>>::create(
          Rc::Pointer<System::Io::BasicStream<char>>(inner));
  filter->write("a\r", 2);
  filter->seek(0, SeekFromEnumerationTraits::Current);  // a query keeps it
  filter->write("\n", 1);
  filter->write("b\r", 2);
  filter->seek(0, SeekFromEnumerationTraits::End);
  filter->write("\n", 1);
  EXPECT_EQ(inner->data, "a\nb\n\n");
  filter->close();
  filter->close();
  EXPECT_EQ(inner->closes, 1);
}

TEST(StdStreamBufferAdapterTest, MovesBlocksOf512Characters) {
  Rc::Pointer<RecordingText> inner = Rc::Heap<RecordingText>::create();
  {
    Lang::BasicStdStreamBufferAdapter<Utf8> buffer;
    buffer.setStream(Rc::Pointer<System::Io::BasicStream<char>>(inner));
    std::ostream out(&buffer);
    out << std::string(1000, 'x');
    // The put area takes 511 characters and the 512th triggers the block write, so 488 of the 1000
    // stay pending until the flush.
    EXPECT_EQ(inner->writes, (std::vector<unsigned long long>{512}));
    out.flush();
    EXPECT_EQ(inner->writes, (std::vector<unsigned long long>{512, 488}));
    EXPECT_EQ(inner->flushes, 1);
    // Left unflushed on purpose of the check below: these four characters can reach the stream
    // only through the destructor.
    out << "tail";
  }
  // Destruction writes what is pending and closes the stream.
  EXPECT_EQ(inner->data, std::string(1000, 'x') + "tail");
  EXPECT_EQ(inner->closes, 1);
}

TEST(StdStreamBufferAdapterTest, ReadsWithRoomToPutBack) {
  Rc::Pointer<RecordingText> inner = Rc::Heap<RecordingText>::create();
  // 1100 characters arrive as blocks of 512, 512 and 76, so the reads below cross block borders.
  for (int i = 0; i < 1100; ++i) {
    inner->data += static_cast<char>('a' + i % 26);
  }
  Lang::BasicStdStreamBufferAdapter<Utf8> buffer;
  buffer.setStream(Rc::Pointer<System::Io::BasicStream<char>>(inner));
  std::istream in(&buffer);
  std::string first(512, '\0');
  in.read(first.data(), 512);
  EXPECT_EQ(first, inner->data.substr(0, 512));
  // The next block keeps the last characters for putting back.
  EXPECT_EQ(in.get(), inner->data[512]);
  EXPECT_TRUE(in.unget());
  // The second step back leaves the current block and lands on character 511, which is available
  // only from the put-back reserve.
  EXPECT_TRUE(in.unget());
  EXPECT_EQ(in.get(), inner->data[511]);
  // A position query reports the stream's position, ahead of the reader.
  EXPECT_EQ(static_cast<long long>(in.tellg()), 1024);
  // The reader stands at 512 and the stream at 1024, so the 512 unread characters are subtracted
  // as well: 1024 - 12 - 512 = 500.
  in.seekg(-12, std::ios_base::cur);  // relative to where the reader stands
  EXPECT_EQ(in.get(), inner->data[500]);
  in.seekg(1098);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, inner->data.substr(1098));
  EXPECT_TRUE(in.eof());

  // Without a stream, reading reports the end and seeking fails with -1, but syncing succeeds
  // because there is nothing to write.
  Lang::BasicStdStreamBufferAdapter<Utf8> unopened;
  std::iostream none(&unopened);
  EXPECT_EQ(none.get(), std::char_traits<char>::eof());
  EXPECT_EQ(static_cast<long long>(unopened.pubseekoff(0, std::ios_base::beg)), -1);
  EXPECT_EQ(unopened.pubsync(), 0);
}

TEST(FileBufferTest, MapsOpenFlags) {
  TempDir dir;
  const std::string name = dir.write("f", "old\r\n");
  const System::Path path = dir.path("f");
  using std::ios_base;
  struct Row {
    ios_base::openmode mode;
    const char* written;
    const char* content;
  };
  // The old content is five bytes. With in and out it is kept and overwritten from the start, so
  // "new" leaves the old CR LF behind it; with out alone it is emptied. The filter changes only
  // what is written, so appended rows keep the old CR LF.
  const Row rows[] = {
      {ios_base::out, "a\r\nb", "a\nb"},
      {ios_base::out | ios_base::binary, "a\r\nb", "a\r\nb"},
      {ios_base::out | ios_base::app, "c\r", "old\r\nc\n"},
      {ios_base::in | ios_base::out, "new", "new\r\n"},
      {ios_base::in | ios_base::out | ios_base::app, "d", "old\r\nd"},
      {ios_base::in | ios_base::out | ios_base::ate, "e", "old\r\ne"},
      {ios_base::in | ios_base::out | ios_base::trunc, "f", "f"},
      {ios_base::out | ios_base::trunc, "g", "g"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    // The temporary stream closes at the end of the statement, so each row starts from the same
    // bytes on disk.
    std::ofstream(name, std::ios::binary) << "old\r\n";
    {
      // The inner scope ends the buffer's life, which writes and closes the file before it is read
      // back.
      Lang::BasicFileBuffer<Utf8> buffer;
      ASSERT_EQ(buffer.open(path, row.mode, Share::Read), &buffer);
      std::ostream(&buffer) << row.written;
    }
    EXPECT_EQ(readFile(name), row.content);
  }
  for (ios_base::openmode bad : {ios_base::in | ios_base::trunc, ios_base::in | ios_base::app,
                                 ios_base::binary, ios_base::openmode()}) {
    Lang::BasicFileBuffer<Utf8> buffer;
    EXPECT_EQ(messageOf([&] { buffer.open(dir.path("never"), bad, Share::Read); }),
              "Invalid file open flags");
    // Shows that the flags are refused before the file layer could create the file.
    EXPECT_FALSE(fs::exists(dir / "never"));
  }
}

TEST(FileBufferTest, ReopeningWritesPendingOutputToTheOldFile) {
  TempDir dir;
  Lang::BasicFileBuffer<Utf8> buffer;
  buffer.open(dir.path("one"), std::ios_base::out, Share::Read);
  std::ostream out(&buffer);
  out << "first";
  // "first" is still in the put area here; installing the new stream sends it to the old one.
  buffer.open(dir.path("two"), std::ios_base::out, Share::Read);
  out << "second";
  out.flush();
  EXPECT_EQ(readFile(dir / "one"), "first");
  EXPECT_EQ(readFile(dir / "two"), "second");
  // A failed open keeps the stream in use.
  EXPECT_THROW(buffer.open(dir.path("missing"), std::ios_base::in, Share::Read), Lang::Exception);
  // The failed open threw before the switch, so this output still follows "second".
  out << "+";
  out.flush();
  EXPECT_EQ(readFile(dir / "two"), "second+");
}

TEST(IfileStreamTest, ReadsFilesUnchanged) {
  TempDir dir;
  std::string content = "first line\r\nsecond\rthird\n";
  // The lines bring the content to more than 6000 bytes, beyond both the 4096-byte file buffer and
  // the 512-character blocks.
  for (int i = 0; i < 700; ++i) {
    content += "line " + std::to_string(i) + "\n";
  }
  dir.write("in", content);
  Lang::BasicIfileStream<Utf8> in(dir.path("in"));
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), content);

  Lang::BasicIfileStream<Utf8> lines(dir.path("in"));
  std::string line;
  std::getline(lines, line);
  // Reading does not convert line ends, so getline stops at the LF and the CR stays in the line.
  EXPECT_EQ(line, "first line\r");
  lines.seekg(0);
  unsigned number = 0;
  lines.ignore(content.find("line 7\n") + 5);
  lines >> number;
  EXPECT_EQ(number, 7u);

  const std::string failure = messageOf([&] { Lang::BasicIfileStream<Utf8> missing(dir.path("no")); });
  EXPECT_EQ(failure, "File: " + (dir / "no") + " does not exist.");
}

}  // namespace
