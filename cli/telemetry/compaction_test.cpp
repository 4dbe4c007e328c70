/*
 * Runs the telemetry sweep over real files in a test folder and compares what is left on disk with
 * what each case expects. Most tests follow one path: write records or buckets whose names carry
 * their dates, pin the clock, call compress through sweep, then compare the map from files() with
 * the full expected map, so a leftover file fails a test as surely as a missing one. The sweep
 * takes a record's period from its name, appends the record to the bucket of that hour, day, month
 * or year, and deletes what is past retention. Later tests cover size limits, links, failed writes
 * and journals of interrupted batches, and the last one reads the list of buckets to upload.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <list>
#include <map>

#include "telemetry/telemetry_test_fixture.h"

namespace {

using namespace TelemetryTesting;
using Telematics::_systemtime;

// Builds a clock value to the minute. Seconds and milliseconds are set to zero so that no field is
// left uninitialized when the value is compared or formatted.
_systemtime at(int year, int month, int day, int hour = 0, int minute = 0) {
  _systemtime t;
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = 0;
  t.wMilliseconds = 0;
  return t;
}

// Completes a stamp that runs to the minute into a full record name. The tail is constant, so two
// records in one folder need different stamps, or the second overwrites the first.
std::string recordName(const char* stamp) { return std::string(stamp) + "-00-000-7c41e.tlx"; }

// Fields are read from left to right and reading ends at the first token that does not fit:
// "2026-3-04-..." yields the year 2026 and -1 for all the rest, although "04" would be a valid
// day. A field absent from the name is -1 too, which is how a day bucket is told from an hour
// bucket. An overflow suffix such as "_1" does not disturb the field before it.
TEST(CompactionNames, DateFieldsOfRecordAndBucketNames) {
  const struct {
    const char* name;
    int year, month, day, hour, minute;
  } cases[] = {
      {"2026-03-04-07-15-02-000-7c41e.tlx", 2026, 3, 4, 7, 15},
      {"2026-03-04-07-15-02-000-1.tlx", 2026, 3, 4, 7, 15},
      {"2026-03-04-07.ctlx", 2026, 3, 4, 7, -1},
      {"2026-03-02.ctlx", 2026, 3, 2, -1, -1},
      {"2026-02.ctlx", 2026, 2, -1, -1, -1},
      {"2025.ctlx", 2025, -1, -1, -1, -1},
      {"2026-03-02_1.ctlx", 2026, 3, 2, -1, -1},
      {"2026-02_12.ctlx", 2026, 2, -1, -1, -1},
      {"2026-3-04-07-15-02-000-x.tlx", 2026, -1, -1, -1, -1},  // a one-character token fits no field
      {"abcd-03-04-07-15.tlx", -1, -1, -1, -1, -1},
      {"2026-ab-04.tlx", 2026, -1, -1, -1, -1},
      {"", -1, -1, -1, -1, -1},
      {"-----", -1, -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const _systemtime t = Telematics::getTimeFromString(c.name);
    EXPECT_EQ(t.wYear, c.year);
    EXPECT_EQ(t.wMonth, c.month);
    EXPECT_EQ(t.wDay, c.day);
    EXPECT_EQ(t.wHour, c.hour);
    EXPECT_EQ(t.wMinute, c.minute);
    // Seconds are not parsed: even names with "02" in that place give -1.
    EXPECT_EQ(t.wSecond, -1);
  }
  // The bucket folder is derived from the path alone. A path already inside CFiles maps to the
  // same folder, so buckets being rolled up do not get a nested CFiles/CFiles/, and a name without
  // a slash gives an empty string.
  EXPECT_EQ(Telematics::getCompressDestDirectory("/h/telematics/P/2026-03.tlx"), "/h/telematics/P/CFiles/");
  EXPECT_EQ(Telematics::getCompressDestDirectory("/h/telematics/P/CFiles/2026-03.ctlx"), "/h/telematics/P/CFiles/");
  EXPECT_EQ(Telematics::getCompressDestDirectory("name"), "");
}

// The rows fit a distance in whole calendar months, year times 12 plus month, of at most 1, with
// negative distances kept. December 2025 seen from January 2026 is 1 and stays; from February it
// is 2 and goes. March 2025 seen from March 2026 is 12, which a comparison of month numbers alone
// would wrongly keep. Days do not count: 27 February and 1 February are equally far from March.
TEST(CompactionNames, RetentionCountsCalendarMonthsAcrossYears) {
  const struct {
    _systemtime file, now;
    bool kept;
  } cases[] = {
      {at(2026, 3, 1), at(2026, 3, 4), true},
      {at(2026, 2, 27), at(2026, 3, 4), true},
      {at(2026, 1, 15), at(2026, 3, 4), false},
      {at(2025, 12, 31), at(2026, 3, 4), false},
      {at(2025, 3, 10), at(2026, 3, 4), false},  // a year ago, same month
      {at(2025, 12, 31), at(2026, 1, 5), true},
      {at(2025, 12, 31), at(2026, 2, 1), false},
      {at(2026, 3, 5), at(2026, 3, 4), true},  // the future
      {at(2027, 1, 1), at(2026, 3, 4), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Telematics::getDayString(c.file) + " at " + Telematics::getDayString(c.now));
    EXPECT_EQ(Telematics::IsFileInBackUpPeriod(c.file, c.now), c.kept);
  }
  // The parsed value has -1 as its day and hour, so the month string must be built from year and
  // month only.
  const _systemtime month = Telematics::getTimeFromString("2026-02.ctlx");
  EXPECT_EQ(Telematics::getMonthString(month), "2026-02");
  EXPECT_EQ(Telematics::getYearString(at(2025, 1, 1)), "2025");
  EXPECT_EQ(Telematics::getHourString(at(2026, 3, 4, 7)), "2026-03-04-07");
}

class CompactionTest : public TelemetryTest {
 protected:
  // The base fixture is set up first because the recorder is initialized on top of it. A failed
  // assertion here keeps the test body from running against a recorder that is not ready.
  void SetUp() override {
    TelemetryTest::SetUp();
    ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  }
  // The clock must be set before compress, which decides from it what is over and what has
  // expired. The assertion returns from this helper only, so a test goes on to its own checks
  // after a failed sweep. A result of 0 does not mean that every record was moved;
  // lastSweepFailures tells that.
  void sweep(_systemtime now, bool force) {
    Telematics::Private::setNowForTesting(now);
    ASSERT_EQ(m_recorder.compress(force), 0);
  }
  // A sweep at 2026-03-04 10:20 while no file may grow past limit bytes.
  int sweepWithFileSizeLimit(rlim_t limit) {
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error instead, which is the failure the sweep has to handle.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    rlimit saved{};
    if (::sigaction(SIGXFSZ, &ignore, &previous) != 0 || ::getrlimit(RLIMIT_FSIZE, &saved) != 0) return -1;
    rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // lowering that would leave every later test restricted.
    small.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return -1;
    Telematics::Private::setNowForTesting(at(2026, 3, 4, 10, 20));
    // The result is held until the limit and the signal action are restored. Both apply to the
    // whole process, so nothing may return between here and the restoring calls.
    const int rc = m_recorder.compress(false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    return rc;
  }
  // Every file of the product and its buckets, with contents.
  std::map<std::string, std::string> files(const std::string& product = PRODUCT) const {
    // Names in the product folder stay bare and those of buckets get the prefix "CFiles/", so the
    // same name in both places gives two entries. A journal left beside a bucket would show up
    // here as well.
    std::map<std::string, std::string> all;
    for (const std::string& n : filesIn(productFolder(product))) all[n] = readFile(productFolder(product) / n);
    for (const std::string& n : filesIn(buckets(product))) all["CFiles/" + n] = readFile(buckets(product) / n);
    return all;
  }
};

TEST_F(CompactionTest, RecordsGoToTheirPeriodsBucketOrAreDeleted) {
  const _systemtime now = at(2026, 3, 4, 10, 20);
  // At 10:20 the hour 10 is still running, so its record moves only with force, while hour 11 of
  // the same day stays even then. Finished hours of today get an hour bucket, earlier days of this
  // month a day bucket, and last month a month bucket.
  const struct {
    const char* stamp;
    const char* withoutForce;  // file after the sweep: "" deleted
    const char* withForce;
  } cases[] = {
      {"2026-03-04-09-59", "CFiles/2026-03-04-09.ctlx", "CFiles/2026-03-04-09.ctlx"},
      {"2026-03-04-10-05", "stays", "CFiles/2026-03-04-10.ctlx"},
      {"2026-03-04-11-00", "stays", "stays"},
      {"2026-03-01-23-10", "CFiles/2026-03-01.ctlx", "CFiles/2026-03-01.ctlx"},
      {"2026-02-27-08-00", "CFiles/2026-02.ctlx", "CFiles/2026-02.ctlx"},
      {"2026-03-05-08-00", "CFiles/2026-03-05-08.ctlx", "CFiles/2026-03-05-08.ctlx"},  // later day, earlier hour
      {"2026-01-15-08-00", "", ""},
      {"2025-12-31-08-00", "", ""},
      {"2025-03-10-08-00", "", ""},
  };
  for (bool force : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.stamp) + (force ? " force" : ""));
      // Each case starts from an emptied folder. Otherwise the run with force would append to the
      // bucket made by the run without it and the contents would be doubled.
      fs::remove_all(productFolder());
      ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
      const std::string name = recordName(c.stamp);
      writeFile(productFolder() / name, std::string("record ") + c.stamp);
      sweep(now, force);
      const std::string where = force ? c.withForce : c.withoutForce;
      std::map<std::string, std::string> expected;
      // "stays" means the record keeps its own name; an empty string leaves the expected map
      // empty, so the record must be gone and no bucket made.
      if (where == "stays")
        expected[name] = std::string("record ") + c.stamp;
      else if (!where.empty())
        expected[where] = std::string("record ") + c.stamp;
      EXPECT_EQ(files(), expected);
      if (!where.empty() && where != "stays") {
        // Buckets made by the sweep are readable and writable by their owner only.
        EXPECT_EQ(modeOf(productFolder() / where), 0600u);
      }
    }
  }
}

TEST_F(CompactionTest, YearBucketAtTheTurnOfTheYear) {
  // Last month normally gets a month bucket, but December seen from January lies in another year
  // and goes to the year bucket.
  writeFile(productFolder() / recordName("2025-12-31-08-00"), "old");
  sweep(at(2026, 1, 5, 10, 0), true);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"CFiles/2025.ctlx", "old"}}));
  // The name 2025 carries no month, yet the bucket lives exactly as long as a December record
  // would: through 31 January, and deleted at 00:01 on 1 February.
  sweep(at(2026, 1, 31, 23, 0), true);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"CFiles/2025.ctlx", "old"}}));
  sweep(at(2026, 2, 1, 0, 1), true);
  EXPECT_TRUE(files().empty());
}

TEST_F(CompactionTest, BucketsStayWhileInTheSpanAndRollUp) {
  writeFile(buckets() / "2026-02.ctlx", "feb");
  // The first and last days tried in March give the same result, since only the month counts. The
  // bucket must also come through both forced sweeps unchanged, not appended to itself or renamed.
  for (const _systemtime& now : {at(2026, 3, 4, 10, 20), at(2026, 3, 31, 23, 59)}) {
    sweep(now, true);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"CFiles/2026-02.ctlx", "feb"}}));
  }
  sweep(at(2026, 4, 1, 0, 0), true);
  EXPECT_TRUE(files().empty());

  // Hour buckets of yesterday join its day bucket; day buckets of last
  // month its month bucket, overflow files included.
  writeFile(buckets() / "2026-04-01-09.ctlx", "h9");
  writeFile(buckets() / "2026-04-01-10.ctlx", "h10");
  writeFile(buckets() / "2026-03-30.ctlx", "d30");
  writeFile(buckets() / "2026-03-31_1.ctlx", "d31");
  // Hours 9 and 10 are later than the clock's 8, but their day is over, so they roll up without
  // force. The old hour and day buckets must vanish, or their data would be counted twice.
  sweep(at(2026, 4, 2, 8, 0), false);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"CFiles/2026-04-01.ctlx", "h9h10"},
                                                         {"CFiles/2026-03.ctlx", "d30d31"}}));
}

TEST_F(CompactionTest, RecordsOfOnePeriodAreConcatenatedOldestFirst) {
  writeFile(buckets() / "2026-03-04-09.ctlx", "<bucket>");
  // The later record is written first, so the expected order cannot come from the order of
  // creation. What the bucket already holds stays in front.
  writeFile(productFolder() / "2026-03-04-09-30-00-000-bbbbb.tlx", "<second>");
  writeFile(productFolder() / "2026-03-04-09-10-00-000-aaaaa.tlx", "<first>");
  sweep(at(2026, 3, 4, 10, 20), false);
  EXPECT_EQ(files(),
            (std::map<std::string, std::string>{{"CFiles/2026-03-04-09.ctlx", "<bucket><first><second>"}}));
}

TEST_F(CompactionTest, FullBucketMovesToTheNextFreeOverflowName) {
  // The bucket has 576 bytes of room and the record needs 1000, so together they pass the limit by
  // 424 and the bucket must give way.
  const std::string big(Telematics::MAX_BUCKET_SIZE - 576, 'b');
  const std::string record(1000, 'r');
  for (bool firstTaken : {false, true}) {
    SCOPED_TRACE(firstTaken ? "_1 taken" : "_1 free");
    fs::remove_all(buckets());
    fs::create_directories(buckets());
    writeFile(buckets() / "2026-03-02.ctlx", big);
    if (firstTaken) writeFile(buckets() / "2026-03-02_1.ctlx", "earlier");
    writeFile(productFolder() / recordName("2026-03-02-08-00"), record);
    sweep(at(2026, 3, 4, 10, 20), false);
    // The full bucket is the one renamed, and the record starts a new file under the plain name.
    // Newest data is therefore under the name without a suffix, and an overflow file already there
    // is never overwritten.
    std::map<std::string, std::string> expected = {{"CFiles/2026-03-02.ctlx", record}};
    expected[firstTaken ? "CFiles/2026-03-02_2.ctlx" : "CFiles/2026-03-02_1.ctlx"] = big;
    if (firstTaken) expected["CFiles/2026-03-02_1.ctlx"] = "earlier";
    EXPECT_EQ(files(), expected);
  }

  // Exactly 1 MiB together is still appended.
  fs::remove_all(buckets());
  // The bucket has room for exactly the 1000 bytes of the record. The limit is inclusive, so no
  // overflow file appears.
  writeFile(buckets() / "2026-03-02.ctlx", std::string(Telematics::MAX_BUCKET_SIZE - 1000, 'b'));
  writeFile(productFolder() / recordName("2026-03-02-08-00"), record);
  sweep(at(2026, 3, 4, 10, 20), false);
  EXPECT_EQ(filesIn(buckets()), std::vector<std::string>{"2026-03-02.ctlx"});
  EXPECT_EQ(fs::file_size(buckets() / "2026-03-02.ctlx"), static_cast<std::uintmax_t>(Telematics::MAX_BUCKET_SIZE));
}

TEST_F(CompactionTest, SeventhOverflowStopsTheFolderAndKeepsTheRest) {
  // Each bucket has 10 bytes of room and each record needs 100, so every one of the eight hours
  // asks for an overflow name.
  const std::string full(Telematics::MAX_BUCKET_SIZE - 10, 'b');
  for (int hour = 0; hour < 8; ++hour) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2026-03-04-%.2d", hour);
    writeFile(buckets() / (std::string(stamp) + ".ctlx"), full);
    writeFile(productFolder() / recordName((std::string(stamp) + "-00").c_str()), std::string(100, 'r'));
  }
  sweep(at(2026, 3, 4, 10, 20), false);
  // Hours 0 to 5 overflowed; the record of hour 6 and 7 stay for next time.
  EXPECT_EQ(filesIn(productFolder()), (std::vector<std::string>{recordName("2026-03-04-06-00"),
                                                                recordName("2026-03-04-07-00")}));
  for (int hour = 0; hour < 6; ++hour) {
    char name[32];
    // The overflow number runs across the whole folder, not per bucket: hour 0 gets _1, hour 1
    // gets _2 although its own _1 is free, and hour 5 gets _6. That is why six overflows use up
    // the folder.
    std::snprintf(name, sizeof name, "2026-03-04-%.2d_%d.ctlx", hour, hour + 1);
    EXPECT_EQ(fs::file_size(buckets() / name), full.size()) << name;
  }
  // Eight plain names and six overflow files. Hours 0 to 5 have new buckets with one record each;
  // 6 and 7 keep their full ones.
  EXPECT_EQ(filesIn(buckets()).size(), 14u);

  // The other product's folder has its own limit.
  fs::create_directories(buckets(OTHER_PRODUCT));
  writeFile(productFolder(OTHER_PRODUCT) / recordName("2026-03-04-09-00"), "x");
  // The first product still has its six overflow files when this sweep starts, and that must not
  // hold back another product.
  sweep(at(2026, 3, 4, 10, 20), false);
  EXPECT_EQ(files(OTHER_PRODUCT), (std::map<std::string, std::string>{{"CFiles/2026-03-04-09.ctlx", "x"}}));
}

TEST_F(CompactionTest, OversizedSourceStays) {
  // One byte more than a whole bucket may hold, so not even an empty bucket could take it. The
  // record is kept rather than dropped, and no empty bucket is left behind.
  const std::string huge(Telematics::MAX_BUCKET_SIZE + 1, 'h');
  writeFile(productFolder() / recordName("2026-03-04-09-00"), huge);
  sweep(at(2026, 3, 4, 10, 20), false);
  EXPECT_EQ(filesIn(productFolder()), std::vector<std::string>{recordName("2026-03-04-09-00")});
  EXPECT_TRUE(filesIn(buckets()).empty());
}

TEST_F(CompactionTest, StrayTemporaryFilesAreAdoptedOnlyWhenOld) {
  // The threshold of 60 lies between the fresh files, with an age near zero, and the two set back
  // by 120 seconds below. The times are set after writing, since writing would renew them.
  Telematics::Private::setStrayFileAgeForTesting(60);
  const std::string oldTmp = "2026-03-04-09-10-00-000-aaaaa.tmp";
  const std::string youngTmp = "2026-03-04-09-20-00-000-bbbbb.tmp";
  const std::string takenTmp = "2026-03-04-11-30-00-000-ccccc.tmp";
  writeFile(productFolder() / oldTmp, "<old>");
  writeFile(productFolder() / youngTmp, "<young>");
  writeFile(productFolder() / takenTmp, "<taken>");
  const std::time_t twoMinutesAgo = std::time(nullptr) - 120;
  const utimbuf times{twoMinutesAgo, twoMinutesAgo};
  ASSERT_EQ(::utime((productFolder() / oldTmp).c_str(), &times), 0);
  ASSERT_EQ(::utime((productFolder() / takenTmp).c_str(), &times), 0);
  // A record that stays (a later hour) already holds the name the third one
  // would get.
  const std::string record = "2026-03-04-11-30-00-000-ccccc.tlx";
  // Hour 11 has not begun at 10:20, so this record keeps its name through the sweep. The third
  // temporary file is old enough to be adopted, but renaming it would destroy the record, so both
  // must survive.
  writeFile(productFolder() / record, "<record>");

  // The old file is adopted and appended to its hour's bucket in the same sweep; it does not wait
  // for the next one.
  sweep(at(2026, 3, 4, 10, 20), false);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"CFiles/2026-03-04-09.ctlx", "<old>"},
                                                         {youngTmp, "<young>"},
                                                         {record, "<record>"},
                                                         {takenTmp, "<taken>"}}));
}

TEST_F(CompactionTest, LinksAreNeitherFollowedNorRemoved) {
  writeFile(m_root / "outside" / "victim", "keep");
  // Both link names are dated well outside retention, so regular files with these names would be
  // deleted. The links must stay and their target must be untouched.
  fs::create_symlink(m_root / "outside" / "victim", productFolder() / recordName("2025-01-01-00-00"));
  fs::create_symlink(m_root / "outside" / "victim", buckets() / "2024.ctlx");
  fs::create_directory_symlink(m_root / "outside", base() / "linked-product");
  sweep(at(2026, 3, 4, 10, 20), true);
  EXPECT_EQ(readFile(m_root / "outside" / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(productFolder() / recordName("2025-01-01-00-00")));
  EXPECT_TRUE(fs::is_symlink(buckets() / "2024.ctlx"));
  // The linked folder sits where product folders do. Had it been swept as one, a bucket folder
  // could have been made behind the link.
  EXPECT_FALSE(fs::exists(m_root / "outside" / "CFiles"));

  // Another product whose bucket folder is a link, and one whose folder is
  // another user's: nothing behind them is appended to or removed, however
  // old its buckets are.
  writeFile(m_root / "elsewhere" / "2020.ctlx", "old bucket");
  fs::create_directories(productFolder("Linked"));
  fs::create_directory_symlink(m_root / "elsewhere", buckets("Linked"));
  writeFile(productFolder("Linked") / recordName("2026-03-01-00-00"), "record");
  // Only root can give a folder to another user, so this part, and its check below, is left out
  // for ordinary users.
  if (::geteuid() == 0) {
    writeFile(buckets("Foreign") / "2020.ctlx", "theirs");
    ASSERT_EQ(::chown(productFolder("Foreign").c_str(), 65534, 65534), 0);
  }
  sweep(at(2026, 3, 4, 10, 20), true);
  EXPECT_EQ(readFile(m_root / "elsewhere" / "2020.ctlx"), "old bucket");
  EXPECT_FALSE(fs::exists(m_root / "elsewhere" / "2026-03.ctlx"));
  EXPECT_EQ(readFile(productFolder("Linked") / recordName("2026-03-01-00-00")), "record");
  if (::geteuid() == 0) {
    EXPECT_EQ(readFile(buckets("Foreign") / "2020.ctlx"), "theirs");
  }
}

TEST_F(CompactionTest, AppendThatFailsMidwayLeavesBucketAndSourceAsTheyWere) {
  writeFile(buckets() / "2026-03-04-09.ctlx", std::string(5000, 'b'));
  const std::string source = recordName("2026-03-04-09-00");
  // 5000 and 3000 bytes make 8000, above the limit of 6000. The bucket has to be cut back to 5000,
  // or the next sweep would append the whole record after a partial copy of it.
  writeFile(productFolder() / source, std::string(3000, 'r'));
  // Files may not grow past 6000 bytes: the copy stops after 1000 bytes.
  EXPECT_EQ(sweepWithFileSizeLimit(6000), 0);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"CFiles/2026-03-04-09.ctlx", std::string(5000, 'b')},
                                                         {source, std::string(3000, 'r')}}));
  EXPECT_TRUE(m_log.reported("Cannot append to compressed file: "));
  // The sweep itself still returns 0; a record that could not be moved is visible in this count
  // and in the log.
  EXPECT_EQ(m_recorder.lastSweepFailures(), 1);
}

// A bucket the failed batch made goes with it: nothing empty is left to be
// sent.
TEST_F(CompactionTest, FailedAppendToANewBucketLeavesNoBucket) {
  const std::string first = recordName("2026-03-04-09-00");
  const std::string second = recordName("2026-03-04-09-01");
  // The first 800 bytes fit under the limit of 1000 and the second 800 do not. The batch is undone
  // as a whole, so the first source must still be there although its own append succeeded.
  writeFile(productFolder() / first, std::string(800, '1'));
  writeFile(productFolder() / second, std::string(800, '2'));
  EXPECT_EQ(sweepWithFileSizeLimit(1000), 0);  // the second record does not fit
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{first, std::string(800, '1')},
                                                         {second, std::string(800, '2')}}));
  EXPECT_GE(m_recorder.lastSweepFailures(), 1);
  std::list<std::string> list;
  ASSERT_EQ(m_recorder.getAvailableTelematicsList(list), 0);
  EXPECT_TRUE(list.empty());
}

// A run killed in the middle of a batch leaves a journal beside the bucket;
// the next sweep finishes or undoes the batch before anything else, so each
// record reaches a bucket exactly once.
TEST_F(CompactionTest, BatchOfAKilledRunCountsOnce) {
  const std::string a = recordName("2026-03-04-09-10");
  const std::string b = recordName("2026-03-04-09-20");
  const std::string bucket = "CFiles/2026-03-04-09.ctlx";
  const std::string journal = "CFiles/2026-03-04-09.jrnl";
  const std::string pathA = (productFolder() / a).string();
  const std::string pathB = (productFolder() / b).string();
  // Every case must end with one bucket and nothing else, so the journal and both records have to
  // be gone. Keeping "<a>" in the first case would give "<a><a><b>"; appending the surviving
  // record in the third would give a second "<b>".
  const struct {
    const char* name;
    std::string bucketBefore;  // "" no bucket
    // "open" is followed by the bucket's length before the batch and by 1 if the batch made the
    // bucket, else 0; "<old>" is 5 bytes long, hence "open 5 0". "done" is followed by the sources
    // still to be removed, one path to a line. Appends are undone under "open" and kept under
    // "done".
    std::string journal;
    // Whether each source still exists when the sweep starts. A listed source that is already gone
    // is no failure, as the count of 0 below requires.
    bool aThere, bThere;
    std::string bucketAfter;
  } cases[] = {
      // Killed while appending to a bucket it made: the bucket goes, both
      // records are appended afresh.
      {"open_new_bucket", "<a>", "open 0 1\n", true, true, "<a><b>"},
      // Killed while appending to an older bucket: cut back to its length.
      {"open_old_bucket", "<old><a><b>", "open 5 0\n", true, true, "<old><a><b>"},
      // Killed while removing the sources: the appends count, the rest go.
      {"done_one_removed", "<old><a><b>", "done\n" + pathA + "\n" + pathB + "\n", false, true, "<old><a><b>"},
      {"done_none_removed", "<a><b>", "done\n" + pathA + "\n" + pathB + "\n", true, true, "<a><b>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(productFolder());
    ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
    if (!c.bucketBefore.empty()) writeFile(productFolder() / bucket, c.bucketBefore);
    writeFile(productFolder() / journal, c.journal);
    if (c.aThere) writeFile(productFolder() / a, "<a>");
    if (c.bThere) writeFile(productFolder() / b, "<b>");
    sweep(at(2026, 3, 4, 10, 20), false);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{bucket, c.bucketAfter}}));
    EXPECT_EQ(m_recorder.lastSweepFailures(), 0);
  }

  // A journal that names a file outside the product's record and bucket
  // files removes nothing there, and the sweep says it could not settle.
  fs::remove_all(productFolder());
  ASSERT_EQ(m_recorder.initialize(PRODUCT, ""), 0);
  // The file has the suffix of a record, so only its place, one level above the product folder,
  // sets it apart.
  const fs::path outside = productFolder().parent_path() / "outside.tlx";
  writeFile(outside, "keep");
  writeFile(productFolder() / journal, "done\n" + outside.string() + "\n");
  sweep(at(2026, 3, 4, 10, 20), false);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_GE(m_recorder.lastSweepFailures(), 1);
  fs::remove(outside);
}

TEST_F(CompactionTest, UploadListHoldsTheBucketsOfEveryProduct) {
  writeFile(buckets() / "2026-02.ctlx", "a");
  writeFile(buckets() / "2026-03-01.ctlx", "b");
  // Only bucket files belong in the list, so this one must not appear in it.
  writeFile(buckets() / "notes.txt", "c");
  writeFile(buckets(OTHER_PRODUCT) / "2025.ctlx", "d");
  // A product without a bucket folder is logged but does not fail the call or hide the buckets of
  // other products.
  fs::create_directories(productFolder("no-buckets"));
  std::list<std::string> list;
  ASSERT_EQ(m_recorder.getAvailableTelematicsList(list), 0);
  const std::string b = m_recorder.storageBase();
  // Lists are compared in order, so this also fixes the order of products and of buckets within
  // each. The base path already ends in a slash.
  const std::list<std::string> expected = {b + PRODUCT + "/CFiles/2026-02.ctlx", b + PRODUCT + "/CFiles/2026-03-01.ctlx",
                                           b + OTHER_PRODUCT + "/CFiles/2025.ctlx"};
  EXPECT_EQ(list, expected);
  EXPECT_TRUE(m_log.reported("Could not open directory : " + b + "no-buckets/CFiles/"));
  std::string joined;
  ASSERT_EQ(m_recorder.getAvailableTelematics(joined), 0);
  // The string form holds the same paths in the same order, with commas between them and none at
  // the end.
  EXPECT_EQ(joined, b + PRODUCT + "/CFiles/2026-02.ctlx," + b + PRODUCT + "/CFiles/2026-03-01.ctlx," + b +
                        OTHER_PRODUCT + "/CFiles/2025.ctlx");

  // Without the base folder there is nothing to list or sweep, and both calls return 1, unlike a
  // single product's missing bucket folder.
  fs::remove_all(base());
  EXPECT_EQ(m_recorder.getAvailableTelematicsList(list), 1);
  EXPECT_EQ(m_recorder.compress(true), 1);
  EXPECT_TRUE(m_log.reported("Could not open directory : " + b));
}

}  // namespace
