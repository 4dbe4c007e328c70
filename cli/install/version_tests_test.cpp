// The version decisions: component entries, the range rule, whether an
// installation is needed and whether the catalog lists a version.
#include <gtest/gtest.h>

#include <string>

#include "install/fake_catalog.h"
#include "install/install_helper.h"

namespace {

using InstallTesting::FakeCatalog;
using InstallTesting::InstalledState;

// The name ends at the first double colon and the version starts after the last colon, so A::B::3
// gives A and 3 and drops B. A single colon does not separate, and an empty name before the
// separator is accepted.
TEST(VersionTestsTest, ComponentEntries) {
  const struct {
    const char* entry;
    int result;
    const char* name;
    const char* version;
  } cases[] = {
      {"", 1, "", ""},          {"A", 0, "A", ""},          {"A::2.1", 0, "A", "2.1"},
      {"A::", 0, "A", ""},      {"A::B::3", 0, "A", "3"},   {"::1.0", 0, "", "1.0"},
      {"A:1.0", 0, "A:1.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The stale values prove that both outputs are overwritten, even for the empty entry that
    // returns 1.
    std::string name = "stale";
    std::string version = "stale";
    EXPECT_EQ(InstallHelper::parseCompNameVersion(c.entry, name, version), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(version, c.version);
  }
}

TEST(VersionTestsTest, RangeIsInclusiveAtBothEndsInValue) {
  const struct {
    const char* current;
    const char* minimum;
    const char* maximum;
    bool accepted;
  } cases[] = {
      {"", "", "", true},          {"5.0", "", "", true},         {"1.0", "", "2.0", true},
      {"2.0", "", "2.0", true},    {"2.0", "", "2.0.0.0", true}, {"2.1", "", "2.0", false},
      {"1.0", "1.0", "", true},    {"0.9", "1.0", "", false},     {"1.0.0", "1.0", "", true},
      {"1.0", "1.0", "3.0", true}, {"3.0", "1.0", "3.0", true},   {"2.0", "1.0", "3.0", true},
      {"0.9", "1.0", "3.0", false}, {"3.0.1", "1.0", "3.0", false}, {"2.0", "1.0", "2.0.0.0", true},
      {"2.0-rc1", "1.0", "2.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " in [" + c.minimum + "-" + c.maximum + "]");
    EXPECT_EQ(InstallHelper::isAcceptedVersion(c.current, c.minimum, c.maximum), c.accepted);
  }
}

// Puts a fake behind the catalog port that the version functions query; each test gets a fresh
// one.
class NeedsInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tool lists 2.0.0 while a check below asks for 2.0, so that match must be made by value and
    // not by spelling.
    catalog.versions = {{"Tool", {"1.0", "2.0.0"}}, {"comp", {"3.1"}}};
    catalog.components = {"comp"};
    catalog.use();
  }
  // The port outlives the fixture, so it is emptied before the fake goes away.
  void TearDown() override { InstallHelperPrivate::catalog() = {}; }
  FakeCatalog catalog;
};

// Two installations always need another, even when one of them equals the wanted 2.0. An empty
// wanted version is met by any single installation, here 1.0, and 2.0-rc1 is too old for 2.0.
TEST_F(NeedsInstallationTest, OnlyOneInstallationNotOlderThanTheWantedOneIsEnough) {
  const struct {
    const char* name;
    InstalledState state;
    const char* wanted;
    bool needed;
  } cases[] = {
      {"not_installed", {}, "2.0", true},
      {"equal", {true, "2.0", "", "", {}}, "2.0", false},
      {"equal_in_value", {true, "2.0.0.0", "", "", {}}, "2.0", false},
      {"higher", {true, "3.0", "", "", {}}, "2.0", false},
      {"lower", {true, "1.9", "", "", {}}, "2.0", true},
      {"pre_release_of_the_wanted", {true, "2.0-rc1", "", "", {}}, "2.0", true},
      {"no_wanted_version", {true, "1.0", "", "", {}}, "", false},
      {"two_installations", {true, "2.0", "", "", {{"1.0", "", "/a", ""}, {"2.0", "", "/b", ""}}}, "2.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same state is planted under a product id and a component name, so both functions must
    // reach the same decision.
    catalog.installed = {{"id", c.state}, {"comp", c.state}};
    EXPECT_EQ(InstallHelper::DoesProductNeedInstallation("id", c.wanted), c.needed);
    EXPECT_EQ(InstallHelper::DoesComponentNeedInstallation("comp", c.wanted), c.needed);
  }
  // A failed query counts as not installed.
  catalog.installed = {};
  EXPECT_TRUE(InstallHelper::DoesComponentNeedInstallation("unknown", "1.0"));
}

// A version missing from the list gives 1 for a product but 0 for a component, whose caller must
// look at found. A failed query, as for the unknown names, gives 1 for both.
TEST_F(NeedsInstallationTest, VersionChecksOfProductsAndComponents) {
  bool found = false;
  EXPECT_EQ(InstallHelper::CheckProductVersion("2.0", "Tool", found, false), 0);
  EXPECT_TRUE(found);
  found = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(InstallHelper::CheckProductVersion("9.9", "Tool", found, true), 1);
  // The print argument is true here, so the error reaches standard output as well.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Error] : Tool Version 9.9 is not available\n");
  EXPECT_FALSE(found);
  EXPECT_EQ(InstallHelper::CheckProductVersion("1.0", "unknown", found, false), 1);

  // A component's missing version is the caller's to word.
  found = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(InstallHelper::CheckComponentVersion("9.9", "comp", found, true), 0);
  // Although print is true, the component check leaves the output empty.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(InstallHelper::CheckComponentVersion("3.1", "comp", found, true), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(InstallHelper::CheckComponentVersion("3.1", "unknown", found, true), 1);
}

}  // namespace
