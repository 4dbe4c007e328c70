#include "logging/file_sink.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logging/incidents.h"
#include "logging/log_file_name.h"
#include "logging/manager.h"
#include "logging/testing/log_folder.h"

namespace Gorlog {
namespace {

using System::Time::DateTime;
using System::Time::Span;
using Testing::SESSION_TEXT;

// "_<Y>_<M>_<D>_<h>_<m>_<s>" of a second, local time, no leading zeros.
std::string timePart(std::time_t second) {
  std::tm t{};
  localtime_r(&second, &t);
  return "_" + std::to_string(t.tm_year + 1900) + "_" + std::to_string(t.tm_mon + 1) + "_" +
         std::to_string(t.tm_mday) + "_" + std::to_string(t.tm_hour) + "_" +
         std::to_string(t.tm_min) + "_" + std::to_string(t.tm_sec);
}

// Whether name is head + the time part of a second in [from, to] + tail.
bool namedWithin(const std::string& name, const std::string& head, const std::string& tail,
                 std::time_t from, std::time_t to) {
  for (std::time_t s = from; s <= to; ++s) {
    if (name == head + timePart(s) + tail) return true;
  }
  return false;
}

const std::string SESSION_PART = std::string("_SessionId_") + SESSION_TEXT;

// Sets a file's (or, with link, a link's own) modification time to age ago.
void age(const std::string& path, const Span& ago, bool link = false) {
  const std::time_t when = std::time(nullptr) - ago.toTicks() / 10000000;
  const timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(link ? lutimes(path.c_str(), times) : utimes(path.c_str(), times), 0) << path;
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// While it lives, files of this process cannot grow past a size: a write
// across the limit is cut short and the next one fails, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{bytes, m_saved.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedSignal);
  }

 private:
  rlimit m_saved{};
  void (*m_savedSignal)(int) = SIG_DFL;
};

class FileSinkTest : public Testing::LogFolderTest {
 protected:
  // A configuration of one sink (the attributes given) and one rule
  // passing every record of every logger into it.
  Rc::Pointer<GorlogConfig> oneSink(const std::string& attributes) const {
    Rc::Pointer<GorlogConfig> config = load("<Gorlog><sink name=\"s\" type=\"file\" " + attributes +
                                            "/><rule sinks=\"s\"/></Gorlog>");
    EXPECT_TRUE(config);
    return config;
  }
  // Logs a record with the message, stamped at the given offset from now.
  static void logAt(const Rc::Pointer<Gorlogger>& logger, const std::string& message,
                    const Span& offset = Span(0)) {
    Rc::Pointer<GorlogItem> item(Rc::Heap<GorlogItem>::create(Info, message, "", "", 0));
    item->time += offset;
    logger->log(item);
  }
  // A synchronous sink of messages alone into folder, in config, that has
  // written out one record ("before"); the logger that feeds it.
  Rc::Pointer<Gorlogger> startMessageSink(const std::string& folder,
                                          Rc::Pointer<GorlogConfig>& config) const {
    config = oneSink("prefix=\"app\" layoutfields=\"message\" async=\"false\" subdir=\"" +
                     folder + "\"");
    Rc::Pointer<Gorlogger> logger = route(config);
    logAt(logger, "before");
    flushAll(config);
    return logger;
  }
  // The name of the one entry of folder ("" and a failure otherwise).
  static std::string onlyFileName(const std::string& folder) {
    const std::vector<std::string> found = names(folder);
    EXPECT_EQ(found.size(), 1u) << folder;
    return found.size() == 1 ? found[0] : std::string();
  }
};

TEST_F(FileSinkTest, NamesCarryPrefixLocalTimeVersionSessionAndMarks) {
  struct Case {
    const char* prefixAttribute;  // as written in the XML attribute
    const char* version;
    bool session;
    const char* extraAttributes;
    const char* head;  // expected name before the time part
    std::string tail;  // expected name after it
  };
  const Case CASES[] = {
      {"app", "patch 2.1.0", true, "", "app", "_Version_2.1.0" + SESSION_PART + "_START.log"},
      {"app", "patch 2.1.0", true, "sizerotationkb=\"100\"", "app",
       "_Version_2.1.0" + SESSION_PART + "_START_1.log"},
      {"app", "patch 2.1.0", true, "format=\"binary\"", "app",
       "_Version_2.1.0" + SESSION_PART + "_START.binlog"},
      {"app", "Patch 2.1.0", false, "", "app", "_Version_Patch 2.1.0_START.log"},
      {"app", "patch 1 patch 2", false, "", "app", "_Version_1 patch 2_START.log"},
      // Pieces of one name: nothing expanded, stripped or normalised, and
      // the file stays directly in the folder.
      {"a/b", "patch 2.1.0", false, "", "a_b", "_Version_2.1.0_START.log"},
      {"~x\\..", "../v", false, "", "~x_..", "_Version_.._v_START.log"},
      {"&quot;q&quot;", "1.0", false, "", "\"q\"", "_Version_1.0_START.log"},
      {"", "patch 2.1.0", false, "", "node", "_Version_2.1.0_START.log"},
  };
  GorlogManager& manager = GorlogManager::getInstance();
  int index = 0;
  for (const Case& c : CASES) {
    SCOPED_TRACE(index);
    manager.appVersion = c.version;
    manager.sessionId = c.session ? System::Guid::fromString(SESSION_TEXT) : System::Guid::null();
    const std::string folder = m_folder + "/case" + std::to_string(index++) + "/logs";
    Rc::Pointer<GorlogConfig> config =
        oneSink(std::string("prefix=\"") + c.prefixAttribute + "\" subdir=\"" + folder +
                "\" async=\"false\" " + c.extraAttributes);
    Rc::Pointer<Gorlogger> logger = route(config);
    // The folder is made by the first record, not before.
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The engine's clock: time() may run a tick behind it.
    const std::time_t before = DateTime::now().toTime64();
    logAt(logger, "hello");
    const std::time_t after = DateTime::now().toTime64();
    flushAll(config);

    const std::vector<std::string> found = names(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(namedWithin(found[0], c.head, c.tail, before, after)) << found[0];
    const std::string path = folder + "/" + found[0];
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644 & ~currentUmask());
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~currentUmask());
    // A binary file holds nothing of a text record.
    if (found[0].ends_with(".binlog")) {
      EXPECT_EQ(read(path), "");
    }
  }
}

TEST_F(FileSinkTest, SizeRotationSplitsAtTheLimitAndKeepsEveryRowOnce) {
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous, flushed meanwhile" : "synchronous");
    const std::string folder = m_folder + (async ? "/async" : "/sync");
    Rc::Pointer<GorlogConfig> config =
        oneSink("prefix=\"app\" sizerotationkb=\"1\" layoutfields=\"message\" subdir=\"" + folder +
                "\" async=\"" + (async ? "true" : "false") + "\"");
    Rc::Pointer<Gorlogger> logger = route(config);
    const Rc::Pointer<GorlogSink> sink = config->getSinks().at(0);

    std::atomic<bool> done{false};
    std::thread flusher([&] {
      while (async && !done.load()) sink->flush(Span::fromMilliseconds(5));
    });
    const std::string padding(88, 'x');
    for (int i = 0; i < 200; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "%03d", i);
      logAt(logger, std::string("row ") + id + " " + padding);
    }
    done.store(true);
    flusher.join();
    flushAll(config);

    const std::string header = sink->getFormatter()->header();
    EXPECT_NE(header.find(",patch 2.1.0,"), std::string::npos);  // the version as given
    const std::size_t rowSize = std::string("\"row 000 " + padding + "\"\n").size();
    const std::vector<std::string> found = names(folder);
    ASSERT_GE(found.size(), 2u);
    std::map<int, int> seen;  // row => times
    std::map<int, std::string> fileOfFirstRow;
    for (const std::string& name : found) {
      SCOPED_TRACE(name);
      const std::string content = read(folder + "/" + name);
      ASSERT_EQ(content.compare(0, header.size(), header), 0);
      int first = -1;
      for (std::size_t at = header.size(); at < content.size(); at += rowSize) {
        const int row = std::stoi(content.substr(at + 5, 3));
        if (first < 0) first = row;
        ++seen[row];
      }
      EXPECT_EQ((content.size() - header.size()) % rowSize, 0u);
      fileOfFirstRow[first] = content;
      EXPECT_EQ(name.find("_START") != std::string::npos, first == 0);
    }
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], 1) << "row " << i;
    // Every file but the newest reached the limit with its last record.
    fileOfFirstRow.erase(std::prev(fileOfFirstRow.end()));
    for (const auto& [first, content] : fileOfFirstRow) {
      SCOPED_TRACE(first);
      EXPECT_GE(content.size(), 1024u);
      EXPECT_LT(content.size() - rowSize, 1024u);
    }
  }
}

TEST_F(FileSinkTest, BufferedTextReachesTheFileInWholeRecords) {
  const std::string folder = m_folder + "/whole";
  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"app\" layoutfields=\"message\" async=\"false\" subdir=\"" + folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  const std::string header = config->getSinks().at(0)->getFormatter()->header();
  // 1500 rows of 1001 bytes overflow the 1 MiB buffer once; nothing is
  // flushed, so the file holds what the overflow wrote out.
  const std::string body(998, 'r');
  for (int i = 0; i < 1500; ++i) logAt(logger, body);
  std::string content = onlyFile(folder);
  ASSERT_GT(content.size(), header.size());
  EXPECT_EQ((content.size() - header.size()) % (body.size() + 3), 0u) << content.size();
  EXPECT_LE(content.size(), 1048576u);
  // A record larger than the buffer goes out alone, after what was buffered.
  const std::string huge(1048576 + 10, 'h');
  logAt(logger, huge);
  content = onlyFile(folder);
  EXPECT_EQ(content.size(), header.size() + 1500 * (body.size() + 3) + huge.size() + 3);
  EXPECT_TRUE(content.ends_with("\"" + huge + "\"\n"));
}

// Fails on the record "half" after it has made part of its row.
class HalfRowFormatter : public CsvFormat {
 public:
  void formatTo(const Rc::Pointer<GorlogItem>& item, BasicString<Utf8>& out) override {
    if (item->message != "half") {
      CsvFormat::formatTo(item, out);
      return;
    }
    out += "\"half";
    throw Lang::Exception("formatter failed", Lang::Exception::defaultLocation());
  }
};

TEST_F(FileSinkTest, ARowItsFormatterFailsOnLeavesNothingBehindAndIsCountedLost) {
  const std::string folder = m_folder + "/half";
  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"app\" layoutfields=\"message\" async=\"false\" subdir=\"" + folder + "\"");
  const Rc::Pointer<GorlogSink> sink = config->getSinks().at(0);
  Rc::Pointer<GorlogFormatter> formatter(Rc::Heap<HalfRowFormatter>::create());
  formatter->setLayout(sink->getFormatter()->getLayout());
  sink->setFormatter(formatter);
  Rc::Pointer<Gorlogger> logger = route(config);
  for (const char* message : {"before", "half", "after"}) logAt(logger, message);
  flushAll(config);
  const std::string content = onlyFile(folder);
  EXPECT_TRUE(content.ends_with("\n\"before\"\n\"after\"\n")) << content;
  EXPECT_EQ(content.find("half"), std::string::npos) << content;
  EXPECT_EQ(takeLostRecords().count, 1u);
}

TEST_F(FileSinkTest, AFullDiskLeavesWholeRowsAndCountsEveryLostRecord) {
  const std::string padding(40, 'p');
  for (const char* async : {"false", "true"}) {
    SCOPED_TRACE(std::string("async ") + async);
    const std::string folder = m_folder + "/full" + async;
    Rc::Pointer<GorlogConfig> config = oneSink("prefix=\"app\" layoutfields=\"message\" async=\"" +
                                               std::string(async) + "\" subdir=\"" + folder + "\"");
    Rc::Pointer<Gorlogger> logger = route(config);
    const std::string header = config->getSinks().at(0)->getFormatter()->header();
    takeLostRecords();
    {
      // Room for the header and about a hundred of the 300 rows; the rows
      // go out in one write at the flush, which the limit cuts short.
      FileSizeLimit limit(header.size() + 5000);
      for (int i = 0; i < 300; ++i) logAt(logger, "record " + std::to_string(i) + padding);
      for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) {
        sink->flush(Span::null());
      }
    }
    const LostRecords lost = takeLostRecords();
    const std::string content = onlyFile(folder);
    ASSERT_EQ(content.compare(0, header.size(), header), 0);
    int rows = 0;
    for (std::size_t at = header.size(); at < content.size(); ++rows) {
      const std::size_t end = content.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "a row cut short at " << at;
      EXPECT_EQ(content.substr(at, end - at), "\"record " + std::to_string(rows) + padding + "\"");
      at = end + 1;
    }
    EXPECT_GT(rows, 50);
    EXPECT_EQ(rows + lost.count, 300u) << lost.reasons;
    EXPECT_NE(lost.reasons.find("File too large"), std::string::npos) << lost.reasons;
  }
}

TEST_F(FileSinkTest, AVersionTooLongForAFileNameStillGivesAFile) {
  GorlogManager::getInstance().appVersion = std::string(300, 'v');
  const std::string folder = m_folder + "/long";
  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"app\" async=\"false\" subdir=\"" + folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  takeLostRecords();
  logAt(logger, "kept");
  flushAll(config);
  EXPECT_NE(onlyFile(folder).find("\"kept\""), std::string::npos);
  EXPECT_EQ(takeLostRecords().count, 0u);
}

TEST_F(FileSinkTest, BinarySinkWritesEachDataRecordAtOnce) {
  const std::string folder = m_folder + "/binary";
  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"app\" format=\"binary\" async=\"false\" subdir=\"" + folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  const unsigned char first[] = {0x00, 0x7F, 0xA0};
  const unsigned char second[] = {0x01};
  logger->log(Rc::Pointer<ByteBuffer>(Rc::Heap<ByteBuffer>::create(first, 3)), Tx, "", "", "", 0);
  logger->log(Rc::Pointer<ByteBuffer>(Rc::Heap<ByteBuffer>::create(second, 1)), Rx, "", "", "", 0);
  EXPECT_EQ(onlyFile(folder), std::string("\x00\x7F\xA0\x01", 4));
}

TEST_F(FileSinkTest, ExistingFilesAreNeitherReplacedNorFollowed) {
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append on" : "append off");
    const std::string folder = m_folder + (append ? "/append" : "/replace");
    const std::string outside = m_folder + (append ? "/target_a" : "/target_r");
    std::filesystem::create_directories(folder);
    std::ofstream(outside) << "TARGET\n";
    const std::string existing(2000, 'E');
    // The first file's names for the seconds around the test: counter 1
    // an existing file, counter 2 a link to a file elsewhere.
    const std::string tail = "_Version_2.1.0" + SESSION_PART + "_START_";
    const std::time_t now = DateTime::now().toTime64();
    for (std::time_t s = now - 1; s <= now + 30; ++s) {
      std::ofstream(folder + "/app" + timePart(s) + tail + "1.log") << existing;
      ASSERT_EQ(symlink(outside.c_str(), (folder + "/app" + timePart(s) + tail + "2.log").c_str()),
                0);
    }
    const std::size_t prepared = names(folder).size();
    Rc::Pointer<GorlogConfig> config =
        oneSink("prefix=\"app\" sizerotationkb=\"1\" async=\"false\" subdir=\"" + folder +
                "\" append=\"" + (append ? "true" : "false") + "\"");
    Rc::Pointer<Gorlogger> logger = route(config);
    logAt(logger, "first record");
    flushAll(config);
    const std::string header = config->getSinks().at(0)->getFormatter()->header();

    EXPECT_EQ(read(outside), "TARGET\n");
    std::vector<std::string> created;
    int appendedTo = 0;
    for (const std::string& name : names(folder)) {
      const std::string content = read(folder + "/" + name);
      if (content.compare(0, existing.size(), existing) == 0 && content != existing) {
        ++appendedTo;
        // Appended to: its bytes count, so the record went to a new file.
        EXPECT_EQ(content, existing + header);
      } else if (content != existing && content != "TARGET\n") {
        created.push_back(name);
      }
    }
    EXPECT_EQ(appendedTo, append ? 1 : 0);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(names(folder).size(), prepared + 1);
    EXPECT_TRUE(created[0].ends_with(append ? "_1.log" : "_START_3.log")) << created[0];
    EXPECT_EQ(created[0].find("_START") != std::string::npos, !append) << created[0];
    EXPECT_NE(read(folder + "/" + created[0]).find("first record"), std::string::npos);
  }
}

TEST_F(FileSinkTest, TwoSinksWithOnePrefixNeverShareAFile) {
  const std::string folder = m_folder + "/shared";
  Rc::Pointer<GorlogConfig> config = load(
      "<Gorlog>"
      "<sink name=\"a\" type=\"file\" prefix=\"app\" append=\"true\" async=\"false\" subdir=\"" +
      folder +
      "\"/>"
      "<sink name=\"b\" type=\"file\" prefix=\"app\" append=\"true\" async=\"false\" subdir=\"" +
      folder +
      "\"/>"
      "<rule logger=\"^one$\" sinks=\"a\"/><rule logger=\"^two$\" sinks=\"b\"/></Gorlog>");
  ASSERT_TRUE(config);
  Rc::Pointer<Gorlogger> one = route(config, "one");
  Rc::Pointer<Gorlogger> two = route(config, "two");
  logAt(one, "from one");
  logAt(two, "from two");
  logAt(one, "from one again");
  flushAll(config);
  const std::vector<std::string> found = names(folder);
  ASSERT_EQ(found.size(), 2u);
  for (const std::string& name : found) {
    const std::string content = read(folder + "/" + name);
    const bool ofOne = content.find("from one") != std::string::npos;
    EXPECT_NE(ofOne, content.find("from two") != std::string::npos) << name;
  }
}

TEST_F(FileSinkTest, DateRotationFollowsTheRecordsOwnTime) {
  struct Case {
    const char* mode;
    Span stay;    // a record stamped this far ahead stays in the first file
    Span rotate;  // one stamped this far ahead starts the next
  };
  const Case CASES[] = {
      {"hourly", Span::fromMinutes(59), Span::fromMinutes(61)},
      {"daily", Span(0), Span::fromDays(1)},
      {"monthly", Span::fromDays(29), Span::fromDays(31)},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.mode);
    const std::string folder = m_folder + "/" + c.mode;
    Rc::Pointer<GorlogConfig> config =
        oneSink(std::string("prefix=\"app\" daterotation=\"") + c.mode +
                "\" async=\"false\" subdir=\"" + folder + "\"");
    Rc::Pointer<Gorlogger> logger = route(config);
    logAt(logger, "now");
    logAt(logger, "stays", c.stay);
    flushAll(config);
    ASSERT_EQ(names(folder).size(), 1u);
    logAt(logger, "ahead", c.rotate);
    flushAll(config);
    const std::vector<std::string> found = names(folder);
    ASSERT_EQ(found.size(), 2u);
    for (const std::string& name : found) {
      const std::string content = read(folder + "/" + name);
      if (name.find("_START") != std::string::npos) {
        EXPECT_NE(content.find("\"stays\""), std::string::npos);
        EXPECT_EQ(content.find("\"ahead\""), std::string::npos);
      } else {
        EXPECT_NE(content.find("\"ahead\""), std::string::npos);
        EXPECT_EQ(content.find("\"now\""), std::string::npos);
      }
    }
  }
}

TEST_F(FileSinkTest, FirstFileDeletesOnlyTheEnginesOwnFilesOlderThanSevenDays) {
  const std::string folder = m_folder + "/clean";
  std::filesystem::create_directories(folder);
  const Span tenDays = Span::fromDays(10);
  age(writeFile("clean/node_2020_1_1_0_0_0_Version_1.log", "old"), tenDays);
  age(writeFile("clean/x_2020_1_1_0_0_0_Version_1.binlog", "old"), tenDays);
  age(writeFile("clean/y_2020_1_1_0_0_0_Version_1.log", "young"),
      Span::fromDays(6) + Span::fromHours(23));
  age(writeFile("clean/other.log", "not ours"), tenDays);
  const std::string target = writeFile("target_2020_1_1_0_0_0_Version_1.log", "target");
  age(target, tenDays);
  const std::string link = folder + "/z_2020_1_1_0_0_0_Version_1.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  age(link, tenDays, true);

  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"node\" async=\"false\" subdir=\"" + folder + "\"");
  {
    // The sweep runs on the clean-up thread, never on the caller: held
    // there, it has touched nothing when the record is in its file.
    holdFolderSweeps(true);
    logAt(route(config), "record");
    flushAll(config);
    const bool untouched = names(folder).size() == 6u;
    holdFolderSweeps(false);
    EXPECT_TRUE(untouched) << "the caller swept the folder";
  }
  waitForFolderSweeps();

  std::vector<std::string> found = names(folder);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_TRUE(found[0].starts_with("node_") && found[0].ends_with("_START.log")) << found[0];
  EXPECT_EQ(std::vector<std::string>(found.begin() + 1, found.end()),
            (std::vector<std::string>{"other.log", "y_2020_1_1_0_0_0_Version_1.log",
                                      "z_2020_1_1_0_0_0_Version_1.log"}));
  EXPECT_EQ(read(target), "target");
}

TEST_F(FileSinkTest, CountLimitKeepsTheYoungestAndEveryStartFile) {
  // A folder whose path holds "_START" marks every file in it as the start
  // of a run: none is deleted by the count.
  const struct {
    const char* extension;
    std::string sub;
  } roads[] = {{"log", "count_log"}, {"binlog", "count_binlog"}, {"log", "run_START/count"}};
  for (const auto& road : roads) {
    const std::string extension = road.extension;
    const std::string& sub = road.sub;
    SCOPED_TRACE(sub);
    const bool startFolder = sub.find("_START") != std::string::npos;
    const std::string folder = m_folder + "/" + sub;
    std::filesystem::create_directories(folder);
    // f1 is the youngest, f150 the oldest; five of the oldest are _START.
    for (int i = 1; i <= 150; ++i) {
      const std::string mark = i > 145 ? "_START" : "";
      age(writeFile(
              sub + "/f" + std::to_string(i) + "_2020_1_1_0_0_0_Version_1" + mark + "." + extension,
              "x"),
          Span::fromMinutes(i));
    }
    Rc::Pointer<GorlogConfig> config = oneSink(
        std::string("prefix=\"node\" async=\"false\" format=\"") +
        (extension == "log" ? "csv" : "binary") + "\" subdir=\"" + folder + "\"");
    logAt(route(config), "record");
    flushAll(config);
    waitForFolderSweeps();

    std::set<std::string> expected;
    for (int i = 1; i <= (startFolder ? 145 : 100); ++i) {
      expected.insert("f" + std::to_string(i) + "_2020_1_1_0_0_0_Version_1." + extension);
    }
    for (int i = 146; i <= 150; ++i) {
      expected.insert("f" + std::to_string(i) + "_2020_1_1_0_0_0_Version_1_START." + extension);
    }
    std::set<std::string> remaining;
    for (const std::string& name : names(folder)) {
      if (name.starts_with("node_")) {
        EXPECT_TRUE(name.ends_with(std::string("_START.") + extension)) << name;
      } else {
        remaining.insert(name);
      }
    }
    EXPECT_EQ(names(folder).size(), startFolder ? 151u : 106u);
    EXPECT_EQ(remaining, expected);
  }
}

TEST_F(FileSinkTest, FilesTheSweepKeptJoinTheCountAtLaterRotations) {
  const std::string folder = m_folder + "/joined";
  std::filesystem::create_directories(folder);
  // f1 is the youngest, f8 the oldest.
  for (int i = 1; i <= 8; ++i) {
    age(writeFile("joined/f" + std::to_string(i) + "_2020_1_1_0_0_0_Version_1.log", "x"),
        Span::fromMinutes(i));
  }
  const std::string padding(200, 'r');
  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"node\" sizerotationkb=\"1\" layoutfields=\"message\" async=\"false\" "
              "subdir=\"" + folder + "\"");
  static_cast<FileSink&>(*config->getSinks().at(0)).setMaximumArchivedLogs(5);
  Rc::Pointer<Gorlogger> logger = route(config);
  logAt(logger, "first" + padding);
  flushAll(config);
  waitForFolderSweeps();
  // The sweep kept the five youngest.
  std::set<std::string> young;
  for (const std::string& name : names(folder)) {
    if (name.starts_with("f")) young.insert(name);
  }
  EXPECT_EQ(young.size(), 5u);
  EXPECT_EQ(young.count("f5_2020_1_1_0_0_0_Version_1.log"), 1u);
  // Each rotation then counts them with the sink's own files: after enough
  // rotations the sink's newer files have pushed them all out.
  for (int i = 0; i < 60; ++i) logAt(logger, "record " + std::to_string(i) + padding);
  flushAll(config);
  int own = 0;
  for (const std::string& name : names(folder)) {
    EXPECT_FALSE(name.starts_with("f")) << name;
    if (name.starts_with("node_") && name.find("_START") == std::string::npos) ++own;
  }
  EXPECT_GE(own, 4);
  EXPECT_LE(own, 6);
}

// Takes a read lock on the appenders' byte of path, as any user who can
// read a log file can: in a child process that becomes uid 65534 when run
// as root. The lock holds until the returned descriptor is closed.
class ReadersLock {
 public:
  explicit ReadersLock(const std::string& path) {
    int locked[2];
    EXPECT_EQ(pipe(locked), 0);
    m_child = fork();
    if (m_child == 0) {
      ::close(locked[0]);
      // The file is opened before the user changes: the test's folder may
      // be closed to that user. The lock is the open file's.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))) _exit(1);
      struct flock range {};
      range.l_type = F_RDLCK;
      range.l_whence = SEEK_SET;
      range.l_start = std::numeric_limits<off_t>::max() - 1;
      range.l_len = 1;
      if (fcntl(fd, F_OFD_SETLK, &range) != 0) _exit(2);
      char byte = 'l';
      if (::write(locked[1], &byte, 1) != 1) _exit(3);
      // Held until the test ends this process.
      for (;;) pause();
    }
    ::close(locked[1]);
    char byte = 0;
    m_held = ::read(locked[0], &byte, 1) == 1;
    ::close(locked[0]);
  }
  ~ReadersLock() { end(); }
  bool held() const { return m_held; }
  // Lets go of the lock; true when the holder still held it.
  bool end() {
    if (m_child <= 0) return false;
    int status = 0;
    const bool holding = waitpid(m_child, &status, WNOHANG) == 0;
    kill(m_child, SIGKILL);
    waitpid(m_child, &status, 0);
    m_child = -1;
    return holding;
  }

 private:
  pid_t m_child = -1;
  bool m_held = false;
};

// A write never waits for a lock another user holds on the file: the
// rows that fit reach the file whole, the one cut short by the full disk
// cannot be taken back without the lock and is counted lost with the rest.
TEST_F(FileSinkTest, AFullDiskWriteNeverWaitsForAnotherUsersLock) {
  const std::string folder = m_folder + "/appenders";
  const std::string padding(40, 'p');
  Rc::Pointer<GorlogConfig> config = oneSink(
      "prefix=\"app\" layoutfields=\"message\" async=\"false\" subdir=\"" + folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  logAt(logger, "first");
  flushAll(config);
  const std::string path = folder + "/" + names(folder).at(0);
  const std::string before = read(path);

  takeLostRecords();
  LostRecords lost;
  {
    ReadersLock reader(path);
    ASSERT_TRUE(reader.held());
    // Room for about half of the rows; they go out in one write at the
    // flush, which the limit cuts short. All of it while the lock is held.
    FileSizeLimit limit(before.size() + 20 + 50 * 30);
    for (int i = 0; i < 60; ++i) logAt(logger, "record " + std::to_string(i) + padding);
    flushAll(config);
    lost = takeLostRecords();
    EXPECT_TRUE(reader.end()) << "the lock was let go of before the flush ended";
  }

  const std::string content = read(path);
  ASSERT_EQ(content.compare(0, before.size(), before), 0);
  std::size_t at = before.size();
  std::uint64_t rows = 0;
  for (; at < content.size(); ++rows) {
    const std::size_t end = content.find('\n', at);
    if (end == std::string::npos) break;  // the row cut short, at the end
    EXPECT_EQ(content.substr(at, end - at), "\"record " + std::to_string(rows) + padding + "\"");
    at = end + 1;
  }
  EXPECT_GT(rows, 10u);
  EXPECT_EQ(rows + lost.count, 60u) << lost.reasons;
}

// Another user's lock on root's log files holds up no record: synchronous
// writes, an asynchronous sink's writer, its flush and its exit all end
// while the lock is held, and every record is in its file.
TEST_F(FileSinkTest, AnotherUsersLockOnTheLogFilesHoldsUpNothing) {
  const std::string syncFolder = m_folder + "/locked-sync";
  const std::string asyncFolder = m_folder + "/locked-async";
  Rc::Pointer<GorlogConfig> syncConfig = oneSink(
      "prefix=\"app\" layoutfields=\"message\" async=\"false\" subdir=\"" + syncFolder + "\"");
  Rc::Pointer<GorlogConfig> asyncConfig = oneSink(
      "prefix=\"app\" layoutfields=\"message\" async=\"true\" subdir=\"" + asyncFolder + "\"");
  Rc::Pointer<Gorlogger> syncLogger = route(syncConfig);
  logAt(syncLogger, "first");
  flushAll(syncConfig);
  Rc::Pointer<Gorlogger> asyncLogger = route(asyncConfig);
  logAt(asyncLogger, "first");
  flushAll(asyncConfig);
  const std::string syncPath = syncFolder + "/" + names(syncFolder).at(0);
  const std::string asyncPath = asyncFolder + "/" + names(asyncFolder).at(0);

  takeLostRecords();
  {
    ReadersLock syncReader(syncPath);
    ReadersLock asyncReader(asyncPath);
    ASSERT_TRUE(syncReader.held() && asyncReader.held());
    route(syncConfig);
    for (int i = 0; i < 100; ++i) logAt(syncLogger, "sync " + std::to_string(i));
    flushAll(syncConfig);
    route(asyncConfig);
    for (int i = 0; i < 100; ++i) logAt(asyncLogger, "async " + std::to_string(i));
    flushAll(asyncConfig);
    for (const Rc::Pointer<GorlogSink>& sink : asyncConfig->getSinks()) sink->exit();
    EXPECT_TRUE(syncReader.end());
    EXPECT_TRUE(asyncReader.end());
  }
  EXPECT_EQ(takeLostRecords().count, 0u);
  for (const auto& [path, word] : {std::pair{syncPath, "sync "}, std::pair{asyncPath, "async "}}) {
    const std::string content = read(path);
    for (int i = 0; i < 100; ++i) {
      EXPECT_NE(content.find("\"" + std::string(word) + std::to_string(i) + "\"\n"),
                std::string::npos)
          << path << " " << i;
    }
  }
}

// A sink whose file, or whose folder, is removed while it runs makes them
// again and goes on in a new file: no record logged afterwards goes where
// no name leads, and none is lost.
TEST_F(FileSinkTest, ASinkWhoseFileOrFolderIsRemovedMakesItAgainAndGoesOn) {
  for (const bool wholeFolder : {true, false}) {
    for (const char* async : {"false", "true"}) {
      SCOPED_TRACE(std::string(wholeFolder ? "folder " : "file ") + async);
      const std::string folder =
          m_folder + "/removed-" + (wholeFolder ? "folder-" : "file-") + async;
      Rc::Pointer<GorlogConfig> config =
          oneSink(std::string("prefix=\"app\" layoutfields=\"message\" async=\"") + async +
                  "\" subdir=\"" + folder + "\"");
      Rc::Pointer<Gorlogger> logger = route(config);
      logAt(logger, "before");
      flushAll(config);
      if (wholeFolder) {
        std::filesystem::remove_all(folder);
      } else {
        std::filesystem::remove(folder + "/" + onlyFileName(folder));
      }
      takeLostRecords();
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) logAt(logger, "after " + std::to_string(round * 10 + i));
        flushAll(config);
      }
      const LostRecords lost = takeLostRecords();
      EXPECT_EQ(lost.count, 0u) << lost.reasons;
      const std::string content = onlyFile(folder);
      for (int i = 0; i < 30; ++i) {
        EXPECT_NE(content.find("\"after " + std::to_string(i) + "\"\n"), std::string::npos) << i;
      }
      EXPECT_EQ(content.find("before"), std::string::npos);
      for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) sink->exit();
    }
  }
}

// Every byte reaches a log file through one write, and the write-out that
// makes it looks at the file's link right after it: the source holds no
// other write to a file, and nothing else calls that write.
TEST(FileSinkSourceTest, EveryWriteToALogFileIsFollowedByTheLinkLook) {
  std::ifstream file(std::string(GORLOG_LOGGING_SOURCE_DIR) + "/file_sink.cpp");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The body of a function of the sink: from its head to the first line
  // that closes it.
  const auto body = [&](const std::string& head) {
    const std::size_t start = text.find("\n" + head);
    EXPECT_NE(start, std::string::npos) << head;
    const std::size_t end = text.find("\n}\n", start);
    return std::pair{start, end};
  };
  const auto [writeStart, writeEnd] = body("std::size_t FileSink::writeBuffered() {");
  const auto [outStart, outEnd] = body("void FileSink::writeOut() {");
  int writes = 0;
  for (const char* call : {"::write(", "writev(", "pwrite", "sendfile(", "copy_file_range("}) {
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      // A member of that name (FileSink::write) is no write to a file.
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
        continue;
      }
      ++writes;
      EXPECT_TRUE(at > writeStart && at < writeEnd) << call << " at byte " << at;
    }
  }
  EXPECT_EQ(writes, 1);
  int calls = 0;
  for (std::size_t at = text.find("writeBuffered("); at != std::string::npos;
       at = text.find("writeBuffered(", at + 1)) {
    if (at < writeStart + 40 && at > writeStart) continue;  // the definition
    ++calls;
    EXPECT_TRUE(at > outStart && at < outEnd) << "writeBuffered called at byte " << at;
  }
  EXPECT_EQ(calls, 1);
}

// A record larger than the buffer goes out alone, at once: into a removed
// file it goes again, whole and once, into the new file.
TEST_F(FileSinkTest, ARecordLargerThanTheBufferLeavesARemovedFileWhole) {
  const std::string folder = m_folder + "/removed-large";
  Rc::Pointer<GorlogConfig> config;
  const Rc::Pointer<Gorlogger> logger = startMessageSink(folder, config);
  std::filesystem::remove(folder + "/" + onlyFileName(folder));
  takeLostRecords();
  const std::string large(3 << 20, 'L');
  logAt(logger, large);
  logAt(logger, "after");
  flushAll(config);
  const LostRecords lost = takeLostRecords();
  EXPECT_EQ(lost.count, 0u) << lost.reasons;
  const std::string content = onlyFile(folder);
  const std::size_t at = content.find("\"" + large + "\"\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(content.find(large, at + 1 + large.size()), std::string::npos);
  EXPECT_NE(content.find("\"after\"\n"), std::string::npos);
}

// Records still buffered when a sink closes a file that was removed have
// nowhere to go: they are counted lost, with the file named.
TEST_F(FileSinkTest, RecordsBufferedForARemovedFileAreCountedLostAtItsClose) {
  const std::string folder = m_folder + "/closing";
  Rc::Pointer<GorlogConfig> config;
  const Rc::Pointer<Gorlogger> logger = startMessageSink(folder, config);
  const std::string name = onlyFileName(folder);
  std::filesystem::remove(folder + "/" + name);
  takeLostRecords();
  for (int i = 0; i < 5; ++i) logAt(logger, "buffered " + std::to_string(i));
  config->getSinks().at(0)->close();
  const LostRecords lost = takeLostRecords();
  EXPECT_EQ(lost.count, 5u) << lost.reasons;
  EXPECT_NE(lost.reasons.find(folder + "/" + name + " was removed while records were written"),
            std::string::npos)
      << lost.reasons;
  EXPECT_TRUE(names(folder).empty());
}

// A file moved away keeps its name elsewhere: the sink notices within a
// second or so and goes on in a new file; every record is in one of the two.
TEST_F(FileSinkTest, ASinkWhoseFileIsMovedAwayGoesOnInANewFile) {
  const std::string folder = m_folder + "/moving";
  const std::string aside = m_folder + "/aside.log";
  Rc::Pointer<GorlogConfig> config;
  const Rc::Pointer<Gorlogger> logger = startMessageSink(folder, config);
  ASSERT_EQ(rename((folder + "/" + onlyFileName(folder)).c_str(), aside.c_str()), 0);
  takeLostRecords();
  int logged = 0;
  // Each record is written out alone until the sink has left the old file.
  for (; names(folder).empty(); ++logged) {
    ASSERT_LT(logged, 100000) << "the sink never left the moved file";
    logAt(logger, "after " + std::to_string(logged));
    flushAll(config);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 3; ++i, ++logged) logAt(logger, "after " + std::to_string(logged));
  flushAll(config);
  const LostRecords lost = takeLostRecords();
  EXPECT_EQ(lost.count, 0u) << lost.reasons;
  const std::string moved = read(aside);
  const std::string fresh = onlyFile(folder);
  EXPECT_NE(moved.find("\"before\"\n"), std::string::npos);
  EXPECT_NE(fresh.find("\"after " + std::to_string(logged - 1) + "\"\n"), std::string::npos);
  for (int i = 0; i < logged; ++i) {
    const std::string row = "\"after " + std::to_string(i) + "\"\n";
    EXPECT_EQ((moved.find(row) != std::string::npos) + (fresh.find(row) != std::string::npos), 1)
        << i;
  }
}

// A name every counter of which another user took says so, with the
// folder and the prefix, never an internal exception's text.
TEST_F(FileSinkTest, EveryNameTakenIsTheReasonOfTheLoss) {
  const std::string folder = m_folder + "/taken";
  std::filesystem::create_directories(folder);
  Rc::Pointer<GorlogConfig> config = oneSink(
      "prefix=\"app\" sizerotationkb=\"1\" async=\"false\" subdir=\"" + folder + "\"");
  // Every name of this second and the next few, with every counter: folders.
  const DateTime now = DateTime::now();
  for (int second = 0; second < 5; ++second) {
    const LogFileName base{"app", (now + Span::fromSeconds(second)).toLocal(),
                           GorlogManager::getInstance().appVersion,
                           GorlogManager::getInstance().sessionId, true, 0, "log"};
    for (int counter = 1; counter <= 999; ++counter) {
      LogFileName name = base;
      name.counter = counter;
      std::filesystem::create_directory(folder + "/" + std::string(name.text()));
    }
  }
  takeLostRecords();
  Rc::Pointer<Gorlogger> logger = route(config);
  logAt(logger, "nowhere");
  const LostRecords lost = takeLostRecords();
  EXPECT_EQ(lost.count, 1u);
  EXPECT_NE(lost.reasons.find("every file name with the prefix \"app\" was taken"),
            std::string::npos)
      << lost.reasons;
  EXPECT_NE(lost.reasons.find(folder), std::string::npos) << lost.reasons;
  EXPECT_EQ(lost.reasons.find("NULL"), std::string::npos) << lost.reasons;
}

TEST_F(FileSinkTest, CleanUpNeverDeletesAFileAnotherProcessWrites) {
  const std::string folder = m_folder + "/shared";
  const std::string padding(200, 'q');
  const auto sinkOf = [&](const char* prefix) {
    return oneSink(std::string("prefix=\"") + prefix +
                   "\" sizerotationkb=\"1\" layoutfields=\"message\" async=\"false\" subdir=\"" +
                   folder + "\"");
  };
  int toQuiet[2];
  int fromQuiet[2];
  ASSERT_EQ(pipe(toQuiet), 0);
  ASSERT_EQ(pipe(fromQuiet), 0);
  const pid_t quiet = fork();
  ASSERT_GE(quiet, 0);
  if (quiet == 0) {
    // The quiet process: passes its first file (kept as a run's start),
    // then waits with its second file open while the busy one cleans up.
    Rc::Pointer<GorlogConfig> config = sinkOf("quiet");
    Rc::Pointer<Gorlogger> logger = route(config);
    for (int i = 0; i < 8; ++i) logAt(logger, "quiet " + std::to_string(i) + padding);
    for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) sink->flush(Span::null());
    char byte = 'q';
    bool ok = ::write(fromQuiet[1], &byte, 1) == 1 && ::read(toQuiet[0], &byte, 1) == 1;
    for (int i = 8; i < 10; ++i) logAt(logger, "quiet " + std::to_string(i) + padding);
    for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) {
      ok = sink->flush(Span::null()) && ok;
    }
    std::_Exit(ok ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(fromQuiet[0], &byte, 1), 1);
  ASSERT_EQ(names(folder).size(), 2u) << "the quiet process's two files";
  {
    // The busy process keeps three files and passes that limit many times.
    Rc::Pointer<GorlogConfig> config = sinkOf("busy");
    static_cast<FileSink&>(*config->getSinks().at(0)).setMaximumArchivedLogs(3);
    Rc::Pointer<Gorlogger> logger = route(config);
    for (int i = 0; i < 60; ++i) logAt(logger, "busy " + std::to_string(i) + padding);
    flushAll(config);
  }
  ASSERT_EQ(::write(toQuiet[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(quiet, &status, 0), quiet);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {toQuiet[0], toQuiet[1], fromQuiet[0], fromQuiet[1]}) close(fd);

  std::string quietRows;
  int busyFiles = 0;
  for (const std::string& name : names(folder)) {
    if (name.starts_with("quiet_")) quietRows += read(folder + "/" + name);
    if (name.starts_with("busy_")) ++busyFiles;
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(quietRows.find("\"quiet " + std::to_string(i) + "q"), std::string::npos) << i;
  }
  EXPECT_LE(busyFiles, 5) << "the busy process cleaned up its own files";
}

TEST_F(FileSinkTest, UnwritableFolderLosesRecordsUntilItCanBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string folder = m_folder + "/locked";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  Rc::Pointer<GorlogConfig> config =
      oneSink("prefix=\"app\" async=\"false\" subdir=\"" + folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  for (int i = 0; i < 5; ++i) logAt(logger, "lost");
  flushAll(config);
  EXPECT_TRUE(names(folder).empty());

  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const auto start = std::chrono::steady_clock::now();
  while (names(folder).empty() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    logAt(logger, "kept");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  flushAll(config);
  const std::string content = onlyFile(folder);
  EXPECT_NE(content.find("\"kept\""), std::string::npos);
  EXPECT_EQ(content.find("\"lost\""), std::string::npos);
}

TEST_F(FileSinkTest, FailedRotationKeepsWritingIntoTheCurrentFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string folder = m_folder + "/full";
  Rc::Pointer<GorlogConfig> config = oneSink(
      "prefix=\"app\" sizerotationkb=\"1\" async=\"false\" layoutfields=\"message\" subdir=\"" +
      folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  logAt(logger, "first");
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  const std::string padding(200, 'p');
  for (int i = 0; i < 30; ++i) logAt(logger, "kept " + std::to_string(i) + padding);
  flushAll(config);
  const std::string content = onlyFile(folder);
  for (int i = 0; i < 30; ++i) {
    EXPECT_NE(content.find("\"kept " + std::to_string(i) + "p"), std::string::npos) << i;
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  logAt(logger, "next file");
  flushAll(config);
  EXPECT_EQ(names(folder).size(), 2u);
}

TEST_F(FileSinkTest, AFolderAnotherUserCouldRedirectIsRefusedAndTheLossTold) {
  // Each road: what is made below the test folder before the sink writes,
  // the sink's folder, and the level the refusal names ("" for a folder
  // that is used).
  struct Road {
    const char* name;
    std::function<void(const std::string& base, const std::string& target)> prepare;
    std::string folder;
    std::string refusal;
  };
  const bool root = geteuid() == 0;
  const std::vector<Road> roads = {
      {"the folder is a link",
       [](const std::string& base, const std::string& target) {
         ASSERT_EQ(symlink(target.c_str(), (base + "/logs").c_str()), 0);
       },
       "logs", "/logs is a link"},
      {"a level above it is a link",
       [](const std::string& base, const std::string& target) {
         ASSERT_EQ(symlink(target.c_str(), (base + "/up").c_str()), 0);
       },
       "up/logs", "/up is a link"},
      {"a level is writable by all",
       [](const std::string& base, const std::string&) {
         std::filesystem::create_directories(base + "/open/logs");
         ASSERT_EQ(chmod((base + "/open").c_str(), 0777), 0);
       },
       "open/logs", "/open is writable by other users"},
      {"the folder is writable by its group",
       [](const std::string& base, const std::string&) {
         std::filesystem::create_directories(base + "/logs");
         ASSERT_EQ(chmod((base + "/logs").c_str(), 0775), 0);
       },
       "logs", "/logs is writable by other users"},
      {"a sticky level open to all is a level like /tmp",
       [](const std::string& base, const std::string&) {
         std::filesystem::create_directories(base + "/shared");
         ASSERT_EQ(chmod((base + "/shared").c_str(), 01777), 0);
       },
       "shared/logs", ""},
      {"a missing folder is made",
       [](const std::string&, const std::string&) {}, "a/b/logs", ""},
  };
  std::vector<Road> all = roads;
  if (root) {
    // Another user's folder, sticky or not, is refused: its owner may
    // rename anything in it.
    for (const mode_t mode : {0755, 01777}) {
      all.push_back({mode == 0755 ? "a level owned by another user" : "a sticky level of another user",
                     [mode](const std::string& base, const std::string&) {
                       const std::string level = base + (mode == 0755 ? "/theirs" : "/theirs_t");
                       std::filesystem::create_directories(level);
                       ASSERT_EQ(chmod(level.c_str(), mode), 0);
                       ASSERT_EQ(chown(level.c_str(), 65534, 65534), 0);
                     },
                     mode == 0755 ? "theirs/logs" : "theirs_t/logs",
                     std::string(mode == 0755 ? "/theirs" : "/theirs_t") +
                         " is owned by another user (uid 65534)"});
    }
  }
  int index = 0;
  for (const Road& road : all) {
    SCOPED_TRACE(road.name);
    const std::string base = m_folder + "/road" + std::to_string(index);
    const std::string target = m_folder + "/target" + std::to_string(index++);
    std::filesystem::create_directories(base);
    std::filesystem::create_directories(target);
    road.prepare(base, target);
    const std::string folder = base + "/" + road.folder;
    Rc::Pointer<GorlogConfig> config =
        oneSink("prefix=\"app\" async=\"false\" subdir=\"" + folder + "\"");
    Rc::Pointer<Gorlogger> logger = route(config);
    takeLostRecords();
    for (int i = 0; i < 3; ++i) logAt(logger, "record");
    flushAll(config);
    const LostRecords lost = takeLostRecords();
    EXPECT_TRUE(names(target).empty());
    if (road.refusal.empty()) {
      EXPECT_EQ(lost.count, 0u) << lost.reasons;
      EXPECT_NE(onlyFile(folder).find("\"record\""), std::string::npos);
    } else {
      EXPECT_EQ(lost.count, 3u);
      EXPECT_EQ(lost.reasons,
                "log folder " + folder + " is refused: " + base + road.refusal);
    }
  }
}

TEST_F(FileSinkTest, AFolderSwappedForALinkWhileInUseRedirectsNothing) {
  const std::string folder = m_folder + "/logs";
  const std::string moved = m_folder + "/moved";
  const std::string target = m_folder + "/target";
  std::filesystem::create_directories(target);
  Rc::Pointer<GorlogConfig> config = oneSink(
      "prefix=\"app\" sizerotationkb=\"1\" async=\"false\" layoutfields=\"message\" subdir=\"" +
      folder + "\"");
  Rc::Pointer<Gorlogger> logger = route(config);
  const std::string padding(300, 'p');
  logAt(logger, "before 0" + padding);
  ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
  // Every fourth record starts a new file, each made after the swap.
  for (int i = 0; i < 12; ++i) logAt(logger, "after " + std::to_string(i) + padding);
  flushAll(config);
  EXPECT_TRUE(names(target).empty());
  std::string rows;
  for (const std::string& name : names(moved)) rows += read(moved + "/" + name);
  EXPECT_GE(names(moved).size(), 3u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_NE(rows.find("\"after " + std::to_string(i) + "p"), std::string::npos) << i;
  }
}

TEST_F(FileSinkTest, DefaultConfigurationWritesInfoAndAboveIntoTheLogRoot) {
  Rc::Pointer<GorlogConfig> config = GorlogConfig::defaultConfig();
  ASSERT_EQ(config->getRules().size(), 1u);
  ASSERT_EQ(config->getSinks().size(), 1u);
  auto* sink = dynamic_cast<FileSink*>(config->getSinks()[0].get());
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->isAsync());
  EXPECT_EQ(sink->getDateRotation(), DateRotationMode::daily);
  EXPECT_EQ(sink->getSizeRotationKB(), 102400);
  EXPECT_TRUE(sink->getAppendExistingLog());
  EXPECT_EQ(sink->getExtension(), "log");

  Rc::Pointer<Gorlogger> logger = route(config);
  logger->log(Debug, "debug record", "", "", 0);
  logger->log(Info, "info record", "", "", 0);
  flushAll(config);
  const std::string folder = m_folder + "/root";
  const std::vector<std::string> found = names(folder);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with("node_")) << found[0];
  const std::string content = read(folder + "/" + found[0]);
  EXPECT_NE(content.find("info record"), std::string::npos);
  EXPECT_EQ(content.find("debug record"), std::string::npos);
}

TEST_F(FileSinkTest, HeaderOfASinkThatHasNotWrittenOpensItsFirstFileOnce) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    const std::string folder = m_folder + (force ? "/forced" : "/plain");
    Rc::Pointer<FileSink> sink(Rc::Heap<FileSink>::create(
        GorlogFormat::csv, Rc::Heap<GorlogLayout>::create(GorlogDetailLevel::default_, 0),
        DateRotationMode::none, 0, false, false, true, folder, "app"));
    sink->writeHeader(force);
    EXPECT_TRUE(sink->getisOpen());
    // A header already written is not repeated.
    sink->writeHeader(false);
    sink->flushBuffer();
    const std::string header = sink->getFormatter()->header();
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(onlyFile(folder), header);
  }
}

TEST_F(FileSinkTest, SinkThatWroteNothingTouchesNothing) {
  const std::string folder = m_folder + "/unused";
  Rc::Pointer<FileSink> sink(
      Rc::Heap<FileSink>::create(GorlogFormat::binary, Rc::Pointer<GorlogLayout>(),
                                 DateRotationMode::none, 0, false, false, true, folder, "app"));
  EXPECT_EQ(sink->getExtension(), "binlog");
  sink->write(Rc::Pointer<ByteBuffer>(Rc::Heap<ByteBuffer>::create(nullptr, 0)));
  sink->close();
  EXPECT_FALSE(sink->getisOpen());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace Gorlog
