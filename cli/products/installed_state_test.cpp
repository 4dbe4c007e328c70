// Installed records read as installed state, and version ranges.
#include <gtest/gtest.h>

#include "common/json.h"
#include "products/catalog_helper.h"
#include "products/logged_test.h"

namespace {

// The base class supplies testLog(), the text logged since the last SetUp().
class InstalledStateTest : public Testing::LoggedTest {};

// The strings start as "caller" and the status as -1, so a test can tell an output the parser left
// alone from one it cleared or set.
struct Parsed {
  int status = -1;
  bool installed = false;
  std::string version = "caller", packageFile = "caller", location = "caller", date = "caller";
  std::vector<MultipleInstall> installs;
};

// Each call starts from a fresh Parsed, so neither outputs nor installations carry over from an
// earlier record.
Parsed parse(const std::string& text) {
  Parsed p;
  p.status = CatalogHelper::parsePackage(text, p.installed, p.version, p.packageFile, p.location, p.date, p.installs);
  return p;
}

// The newest entry is listed first, the record's own Version is the older one, and "1.10.0" sorts
// before "1.2.0" as text. The expected 1.10.0 therefore comes neither from list order, nor from
// the top-level member, nor from text comparison. One entry spells its member "version" to cover
// that form as well.
TEST_F(InstalledStateTest, NewestInstallationByVersionOrderGivesTheOutputs) {
  const Parsed p = parse(
      R"({"Version":"1.2.0","InstallationDate":"2024-05-06T10:11:12","Installations":[)"
      R"({"Version":"1.10.0","packageFile":"/p/b.zel","InstallLocation":"/opt/b","InstallConfig":"full"},)"
      R"({"version":"1.2.0","packageFile":"/p/a.zel","InstallLocation":"/opt/a"}]})");
  EXPECT_EQ(p.status, 0);
  EXPECT_TRUE(p.installed);
  EXPECT_EQ(p.version, "1.10.0");
  EXPECT_EQ(p.packageFile, "/p/b.zel");
  EXPECT_EQ(p.location, "/opt/b");
  // Taken from the record itself and cut to the date part, although the other outputs come from
  // the newest entry.
  EXPECT_EQ(p.date, "2024-05-06");
  ASSERT_EQ(p.installs.size(), 2u);
  EXPECT_EQ(p.installs[0].version, "1.2.0");  // sorted ascending
  EXPECT_EQ(p.installs[1].installConfig, "full");
  // The positions found in the log check the order of the lines: the heading, then the
  // installations from oldest to newest.
  const std::string log = testLog();
  const auto multiple = log.find("Multiple Versions were installed");
  const auto older = log.find("1.2.0 : /p/a.zel : /opt/a");
  const auto newer = log.find("1.10.0 : /p/b.zel : /opt/b");
  ASSERT_NE(multiple, std::string::npos);
  EXPECT_LT(multiple, older);
  EXPECT_LT(older, newer);
}

// Each row gives a record and the outputs expected from it. "caller" means the parser must not
// touch the output, while "" means it was cleared or replaced by an empty text. Rows with status 1
// also fix what a failed parse leaves behind: for the entry list that ends in 7, the first
// installation is kept, its version is reported and its missing location overwrites the caller's.
TEST_F(InstalledStateTest, RecordShapes) {
  struct Case {
    const char* label;
    const char* text;
    int status;
    bool installed;
    const char* version;
    const char* location;
    const char* date;
    std::size_t installs;
    const char* logged;
  } cases[] = {
      {"bare record", R"({"Version":"2.0","InstallLocation":"/opt/t","InstallationDate":"2024"})", 0, true, "2.0",
       "/opt/t", "2024", 0, "Parsed installed version location: 2.0"},
      {"no version, no installations", R"({"InstallLocation":"/opt/t"})", 0, false, "", "/opt/t", "caller", 0, ""},
      {"null members skipped", R"({"Version":null,"InstallLocation":null})", 0, false, "", "caller", "caller", 0, ""},
      {"installations not an array", R"({"Version":"2.0","Installations":"x","InstallLocation":"/o"})", 1, true,
       "2.0", "caller", "caller", 0, "Multiple Installations is not an Array, type:string"},
      {"package form without a version", R"({"isInstalled":true,"installedComponent":{"InstallLocation":"/o"}})", 0,
       true, "caller", "/o", "caller", 0, ""},
      {"package form, last component wins",
       R"({"isInstalled":true,"installedComponent":{"Version":"1"},"installedComponent":{"Version":"2"}})", 0, true,
       "2", "caller", "caller", 0, ""},
      {"not installed package form", R"({"isInstalled":false,"installedComponent":{"Version":"3"}})", 0, false, "",
       "caller", "caller", 0, ""},
      {"not JSON", "{oops", 1, false, "caller", "caller", "caller", 0, "Failed to parse package information"},
      {"empty text", "", 1, false, "caller", "caller", "caller", 0, "Failed to parse package information"},
      {"array", "[1]", 1, false, "caller", "caller", "caller", 0, "Failed to parse package information"},
      {"isInstalled of the wrong type", R"({"isInstalled":"yes"})", 1, false, "caller", "caller", "caller", 0,
       "Exception occured while parsing package info"},
      {"version of the wrong type", R"({"Version":5})", 1, false, "", "caller", "caller", 0,
       "Exception occured while parsing installed component info"},
      {"installation entry not an object", R"({"Installations":[{"Version":"1"},7]})", 1, true, "1", "", "caller", 1,
       "Failed parsing : 7"},
      {"installation member of the wrong type", R"({"Installations":[{"Version":null}]})", 1, false, "", "caller",
       "caller", 0, "Exception occured while parsing installed component info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Called again by hand to move the start of the log to this point, so a message from an
    // earlier row cannot satisfy this one.
    SetUp();
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.installed, c.installed);
    EXPECT_EQ(p.version, c.version);
    EXPECT_EQ(p.location, c.location);
    EXPECT_EQ(p.date, c.date);
    EXPECT_EQ(p.installs.size(), c.installs);
    // A row with an empty logged text passes whatever was written, because find locates "" at
    // position 0.
    EXPECT_NE(testLog().find(c.logged), std::string::npos) << testLog();
  }
}

// The same Parsed goes through twice without a reset, so one entry per call adds up to two. A
// caller who wants the installations of one record must pass an empty list.
TEST_F(InstalledStateTest, InstallationsAreAppendedToWhatTheCallerHolds) {
  Parsed p;
  const std::string text = R"({"Installations":[{"Version":"1.0"}]})";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(CatalogHelper::parsePackage(text, p.installed, p.version, p.packageFile, p.location, p.date, p.installs),
              0);
  EXPECT_EQ(p.installs.size(), 2u);
}

// The rows cover open ends, equal versions written at different lengths, and numbers whose text
// order differs from their version order. The last two pin that a pre-release is below its
// release: 2.0-rc1 fits under a maximum of 2.0, but 2.0 does not fit under 2.0-rc1.
TEST_F(InstalledStateTest, VersionRangesCompareAsVersionsWithInclusiveEnds) {
  struct Case {
    const char* version;
    const char* minimum;
    const char* maximum;
    bool inside;
  } cases[] = {
      {"1.0", "", "", true},
      {"1.0", "1.0", "", true},
      {"1.0", "1.0.0.0", "", true},  // equal as versions, though not as text
      {"1.0.0.0", "", "1.0", true},
      {"1.9", "", "2.0", true},
      {"2.0.1", "", "2.0", false},
      {"1.10", "1.9", "1.11", true},  // not text order
      {"1.9", "1.10", "", false},
      {"0.9", "1.0", "2.0", false},
      {"2.0", "1.0", "2.0", true},
      {"2.0-rc1", "", "2.0", true},
      {"2.0", "", "2.0-rc1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " in [" + c.minimum + "-" + c.maximum + "]");
    EXPECT_EQ(CatalogHelper::isAcceptedVersion(c.version, c.minimum, c.maximum), c.inside);
  }
  // An open minimum prints as nothing before the dash, hence "[-2.0]".
  EXPECT_NE(testLog().find("Current Version: 2.0.1 doesn't fall within [-2.0]"), std::string::npos);
  EXPECT_NE(testLog().find("Current Version: 1.9 falls within [-2.0]"), std::string::npos);
}

TEST_F(InstalledStateTest, InstallListInRange) {
  // The second field is packageFile; the letters a, b and c identify the entries in the checks
  // below.
  const std::vector<MultipleInstall> installs = {{"1.0", "a", "", ""}, {"2.0", "b", "", ""}, {"3.0", "c", "", ""}};
  // The old entry shows whether a call leaves the output alone, replaces it or appends to it.
  std::vector<MultipleInstall> out = {{"9", "old", "", ""}};
  EXPECT_EQ(CatalogHelper::getInstallListInRange({}, out, "1", "2"), 0);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(testLog(), "");  // nothing to filter, nothing logged

  // With both bounds empty the old entry disappears, so three entries remain and not four.
  EXPECT_EQ(CatalogHelper::getInstallListInRange(installs, out, "", ""), 0);
  ASSERT_EQ(out.size(), 3u);  // exactly the input
  EXPECT_EQ(out[0].packageFile, "a");
  EXPECT_NE(testLog().find("both                              Minimum & Maximum are empty"), std::string::npos);

  // The old entry is put back, as the call before replaced it. The minimum of 2.0 drops "a", so
  // the size of three is the old entry plus b and c.
  out = {{"9", "old", "", ""}};
  EXPECT_EQ(CatalogHelper::getInstallListInRange(installs, out, "2.0", ""), 0);
  ASSERT_EQ(out.size(), 3u);  // appended in input order
  EXPECT_EQ(out[1].packageFile, "b");
  EXPECT_EQ(out[2].packageFile, "c");
}

}  // namespace
