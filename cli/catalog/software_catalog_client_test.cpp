/*
 * Exercises the catalog cache against real files, checking the stored bytes, file modes, returned
 * statuses, log lines and error JSON. The fixture supplies the client as m_store, the data home as
 * m_home and the captured log lines as m_log. A test that writes through the client calls
 * initialize first, because that sets the root on which file names are built and makes the folders
 * the writers rely on. Two tables drive the repetitive cases: one ties a writer to its file and
 * its reader, the other ties a catalog text to the expected status and product names. Failures are
 * provoked with real obstacles, such as folders placed where a file should go.
 */
#include "catalog/software_catalog_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/store_test_fixture.h"
#include "common/atomic_file.h"

namespace fs = std::filesystem;

namespace Tamb {

// Fresh objects, so that each test starts from the state getInstance makes.
class SoftwareCatalogClientTestAccess {
 public:
  // The constructor is private and only this class is a friend, so std::make_unique could not call
  // it; the plain new happens here and the caller receives ownership.
  static std::unique_ptr<cSoftwareCatalogClient> make() {
    return std::unique_ptr<cSoftwareCatalogClient>(new cSoftwareCatalogClient());
  }
  static const std::string& root(const cSoftwareCatalogClient& client) { return client.m_root; }
};

namespace {

using ::testing::HasSubstr;

using StoreTest::logged;
using StoreTest::modeOf;
using StoreTest::slurp;
using StoreTest::spit;

class SoftwareCatalogClientTest
    : public StoreTest::DataHomeFixture<cSoftwareCatalogClient, SoftwareCatalogClientTestAccess> {
 protected:
  SoftwareCatalogClientTest() : DataHomeFixture("swcat_") {}
  // Built from m_home rather than asked of the client, so it is an independent expectation. It has
  // no trailing slash, unlike the client's own root, so expected strings made from it add the "/"
  // themselves.
  fs::path root() const { return m_home / "SoftwareCatalog"; }
};

TEST_F(SoftwareCatalogClientTest, InitializeMakesRootAndFoldersBelowDataHome) {
  EXPECT_EQ(m_store->getVersion(), "0.00.006");
  ASSERT_EQ(m_store->initialize(), 0);
  // The trailing slash matters: files are named by plain concatenation of folder and name, so a
  // root without it would give ".../SoftwareCatalogSoftwareCatalog.json".
  EXPECT_EQ(SoftwareCatalogClientTestAccess::root(*m_store), m_home.string() + "/SoftwareCatalog/");
  EXPECT_TRUE(logged(m_log.infos, "Software Catalog Client Version 0.00.006"));
  for (const char* folder : {"SoftwareProduct", "Task", "Task/Images", "BuildComposition", "Distros"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(fs::is_directory(root() / folder));
    // The exact mode can be expected whatever the umask, because the mode is set again after the
    // folder is made.
    EXPECT_EQ(modeOf(root() / folder), 0755u);
  }
  // A second run over existing folders succeeds as well.
  EXPECT_EQ(m_store->initialize(), 0);

  std::string result;
  EXPECT_EQ(m_store->findStorageLocation("/some/where", result), 0);
  // A given path wins over the data home and gets only the slash; "SoftwareCatalog/" belongs to
  // the default root alone.
  EXPECT_EQ(result, "/some/where/");
  ::unsetenv("TARV_DATA_HOME");
  EXPECT_EQ(m_store->findStorageLocation("", result), 0);
  EXPECT_EQ(result, "/var/lib/tarv/data/SoftwareCatalog/");
}

TEST_F(SoftwareCatalogClientTest, InitializeFailsWhenDataHomeIsMissing) {
  const fs::path missing = m_home / "missing";
  ::setenv("TARV_DATA_HOME", missing.c_str(), 1);
  EXPECT_EQ(m_store->initialize(), 1);
  // Error 2 is ENOENT: one folder level is made at a time, so nothing can be made below the absent
  // data home. The line names a sub-folder, so initialize has to go on past the root it could not
  // make.
  EXPECT_TRUE(logged(m_log.errors, "Failed mkdir: " + missing.string() + "/SoftwareCatalog/SoftwareProduct;Error No: 2"));
}

// Each writer with the file it must produce and the reader that hands it back.
struct RoundTrip {
  const char* name;
  const char* file;  // below the root
  // Takes the client, the text and the error out-parameter, and returns the writer's status. Rows
  // whose writer has no error parameter ignore the third argument.
  std::function<int(cSoftwareCatalogClient&, const std::string&, std::string&)> write;
  std::function<int(cSoftwareCatalogClient&, std::string&)> read;
};

// The three writers that store below a task use different tasks, t1, t2 and t3, so each must make
// its own folder and cannot lean on one left by an earlier row. The change-request writer is
// absent because it does not make the task's folder.
const RoundTrip ROUND_TRIPS[] = {
    {"software catalog", "SoftwareCatalog.json",
     [](auto& c, const auto& t, auto&) { return c.softwareCatalogResponse(t); },
     [](auto& c, auto& out) { return c.getSoftwareCatalog(out); }},
    {"customer catalog", "CustomerCatalog.json",
     [](auto& c, const auto& t, auto& e) { return c.CustomerCatalogResponse(t, e); },
     [](auto& c, auto& out) { return c.getCustomerCatalog(out); }},
    {"software product", "SoftwareProduct/prod.json",
     [](auto& c, const auto& t, auto&) { return c.softwareProductResponse(t, "prod"); },
     [](auto& c, auto& out) { return c.getSoftwareProductBuilds("prod", out); }},
    {"service tasks", "Task/ServiceTasks.json",
     [](auto& c, const auto& t, auto& e) { return c.ServiceTasksResponse(t, e); },
     [](auto& c, auto& out) { return c.getServiceTasksJson(out); }},
    {"service task", "Task/t1/TaskInfo.json",
     [](auto& c, const auto& t, auto& e) { return c.ServiceTaskResponse("t1", t, e); },
     [](auto& c, auto& out) { return c.getServiceTaskDetailsJson("t1", out); }},
    {"build info", "Task/t2/BuildInfo.json",
     [](auto& c, const auto& t, auto& e) { return c.BuildInfoResponse("t2", t, e); },
     [](auto& c, auto& out) { return c.getProductBuildDetailJson("t2", out); }},
    {"task image composition", "Task/t3/TaskImageComposition.json",
     [](auto& c, const auto& t, auto& e) { return c.TaskImageCompositionResponse("t3", t, e); },
     [](auto& c, auto& out) { return c.getTaskBuildComposition("t3", out); }},
    {"image details", "Task/Images/a_b.json",
     [](auto& c, const auto& t, auto& e) { return c.ImageDetailsResponse("a", "b", t, e); },
     [](auto& c, auto& out) { return c.getImageBuildDetailJson("a", "b", out); }},
    {"build composition", "BuildComposition/comp.json",
     [](auto& c, const auto& t, auto& e) { return c.ProductCompositionResponse("comp", t, e); },
     [](auto& c, auto& out) { return c.getProductBuildComposition("comp", out); }},
    {"distro", "Distros/deb12/Distro.json",
     [](auto& c, const auto& t, auto& e) { return c.DistroDetailsResponse("deb12", t, e); },
     [](auto& c, auto& out) { return c.getAvailabeDistroForProduct("deb12", out); }},
};

TEST_F(SoftwareCatalogClientTest, WritersStoreTextWithNewlineAndReadersGiveItBack) {
  ASSERT_EQ(m_store->initialize(), 0);
  for (const auto& trip : ROUND_TRIPS) {
    SCOPED_TRACE(trip.name);
    // The row's name makes the text unique, so a reader opening another row's file would be
    // noticed. The inner line break shows that the whole content comes back, not just its first
    // line.
    const std::string text = std::string("{\"n\":\"") + trip.name + "\"}\nsecond line";
    std::string error = "untouched";
    ASSERT_EQ(trip.write(*m_store, "old", error), 0);
    ASSERT_EQ(trip.write(*m_store, text, error), 0);  // replaces the first
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(slurp(root() / trip.file), text + "\n");
    EXPECT_EQ(modeOf(root() / trip.file), 0644u);
    // The text is first written to the target's name plus ".temp" and then renamed, so after a
    // success no such file may remain.
    EXPECT_FALSE(fs::exists(root() / (std::string(trip.file) + ".temp")));
    std::string out;
    EXPECT_EQ(trip.read(*m_store, out), 0);
    EXPECT_EQ(out, text + "\n");
  }
  // Change-request details need their task's folder first.
  std::string error;
  // This call is made for its side effect: it creates Task/t9, without which the next write fails.
  ASSERT_EQ(m_store->ServiceTaskResponse("t9", "{}", error), 0);
  ASSERT_EQ(m_store->CRDetailsResponse("t9", "cr", "x", error), 0);
  std::string out;
  EXPECT_EQ(m_store->getCRDetailsForBuild("t9", "cr", out), 0);
  EXPECT_EQ(out, "x\n");
  EXPECT_TRUE(logged(m_log.infos, "Customer Catalog Response : {\"n\":\"customer catalog\"}"));
}

TEST_F(SoftwareCatalogClientTest, ReadersReportMissingFiles) {
  ASSERT_EQ(m_store->initialize(), 0);
  struct Case {
    const char* name;
    std::function<int(std::string&)> read;
    const char* errorLine;  // nullptr: none of its own
  } cases[] = {
      {"catalog", [&](auto& o) { return m_store->readCatalogFile(o); }, "Cannot open catalog file."},
      {"customer", [&](auto& o) { return m_store->getCustomerCatalog(o); }, nullptr},
      {"builds", [&](auto& o) { return m_store->getSoftwareProductBuilds("p", o); }, "Cannot fetch product Info"},
      {"composition", [&](auto& o) { return m_store->getProductBuildComposition("p", o); },
       "Cannot fetch product Composition"},
      {"cr", [&](auto& o) { return m_store->getCRDetailsForBuild("t", "n", o); }, "Cannot fetch CR Details"},
      {"distro", [&](auto& o) { return m_store->getAvailabeDistroForProduct("d", o); },
       "Cannot fetch available distro"},
      {"task composition", [&](auto& o) { return m_store->getTaskBuildComposition("t", o); },
       "Cannot fetch task image composition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a line logged by an earlier reader can neither satisfy this check
    // nor spoil the one that expects no line at all.
    m_log.errors.clear();
    std::string out;
    EXPECT_EQ(c.read(out), 1);
    if (c.errorLine != nullptr) {
      EXPECT_TRUE(logged(m_log.errors, c.errorLine));
    } else {
      EXPECT_TRUE(m_log.errors.empty());
    }
  }
  m_log.errors.clear();
  std::string out;
  EXPECT_EQ(m_store->getSoftwareCatalog(out), 1);
  EXPECT_TRUE(logged(m_log.errors, "Cannot open catalog file." + root().string() + "/SoftwareCatalog.json"));
}

TEST_F(SoftwareCatalogClientTest, FailedWriteKeepsOldFileAndFillsErrorJson) {
  ASSERT_EQ(m_store->initialize(), 0);
  std::string error;
  ASSERT_EQ(m_store->CustomerCatalogResponse("old", error), 0);

  // The target has become a folder with content: the rename must fail.
  fs::remove(root() / "Task" / "ServiceTasks.json");
  // A regular file cannot be renamed over a folder, so the temporary file is written normally and
  // only the last step fails. That also tests that the temporary file is cleaned up afterwards.
  fs::create_directories(root() / "Task" / "ServiceTasks.json" / "inside");
  EXPECT_EQ(m_store->ServiceTasksResponse("new", error), 1);
  // errorId carries the returned status as a string, here "1", while the same sentence serves as
  // both message and details.
  EXPECT_EQ(error,
            R"({"errorId":"1","errorCode":"500","errorMessage":"Unable to write Service task file.",)"
            R"("errorDetails":"Unable to write Service task file."})");
  EXPECT_TRUE(logged(m_log.errors, "Cannot rename temp file: "));
  EXPECT_FALSE(fs::exists(root() / "Task" / "ServiceTasks.json.temp"));

  // A temporary file that cannot be made never touches the old file.
  fs::create_directories(root() / "CustomerCatalog.json.temp" / "inside");
  // The temporary name is now a non-empty folder, which can be neither unlinked nor opened for
  // writing. The rename is never reached, so "old" survives.
  EXPECT_EQ(m_store->CustomerCatalogResponse("new", error), 1);
  EXPECT_THAT(error, HasSubstr("\"errorMessage\":\"Unable to write Catalog file.\""));
  EXPECT_EQ(slurp(root() / "CustomerCatalog.json"), "old\n");
  EXPECT_TRUE(logged(m_log.errors, "Failed to open file "));
  // The response is logged even though storing it failed, so this line in a log is no proof that
  // the file was replaced.
  EXPECT_TRUE(logged(m_log.infos, "Customer Catalog Response : new"));

  // The status-only writers just report.
  fs::remove_all(root() / "SoftwareProduct");
  // The product folder is made by initialize and not by this writer, so once removed it stays
  // missing and the write fails.
  EXPECT_EQ(m_store->softwareProductResponse("x", "p"), 1);
}

TEST_F(SoftwareCatalogClientTest, StaleTemporaryLinkIsReplacedNotFollowed) {
  ASSERT_EQ(m_store->initialize(), 0);
  const fs::path victim = m_home / "victim";
  spit(victim, "keep");
  // If the link were followed, the new text would land in the victim and the rename would put the
  // link itself in the catalog's place. The checks below cover both outcomes.
  fs::create_symlink(victim, root() / "SoftwareCatalog.json.temp");
  ASSERT_EQ(m_store->softwareCatalogResponse("{}"), 0);
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(slurp(root() / "SoftwareCatalog.json"), "{}\n");
  EXPECT_FALSE(fs::is_symlink(root() / "SoftwareCatalog.json"));
}

TEST_F(SoftwareCatalogClientTest, FolderThatCannotBeMadeLeavesErrorUnchanged) {
  ASSERT_EQ(m_store->initialize(), 0);
  // With Task gone, making Task/t1 fails with ENOENT, as its parent is missing. The writers stop
  // there, before the write step that would fill the error text.
  fs::remove_all(root() / "Task");
  std::string error = "untouched";
  EXPECT_EQ(m_store->ServiceTaskResponse("t1", "x", error), 1);
  EXPECT_EQ(m_store->BuildInfoResponse("t1", "x", error), 1);
  EXPECT_EQ(m_store->TaskImageCompositionResponse("t1", "x", error), 1);
  fs::create_directories(root() / "Task");
  EXPECT_EQ(m_store->CRDetailsResponse("no-such-task", "cr", "x", error), 1);  // one level only
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(logged(m_log.errors, "Failed mkdir: " + root().string() + "/Task/t1;Error No: 2"));
}

TEST_F(SoftwareCatalogClientTest, NamesAreReducedToLastComponentOrRefused) {
  ASSERT_EQ(m_store->initialize(), 0);
  std::string error;
  // Only "escape" is kept. Unreduced, BuildComposition/../../escape.json would resolve to
  // escape.json directly in the data home, which is the second place checked.
  ASSERT_EQ(m_store->ProductCompositionResponse("../../escape", "x", error), 0);
  EXPECT_TRUE(fs::exists(root() / "BuildComposition" / "escape.json"));
  EXPECT_FALSE(fs::exists(m_home / "escape.json"));

  // The last two look harmless until reduced: "a/.." becomes ".." and "dir/" becomes "". The
  // refusal therefore has to come after the reduction, not before it.
  for (const char* bad : {"", ".", "..", "a/..", "dir/"}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_EQ(m_store->DistroDetailsResponse(bad, "x", error), 8);
    // Unlike a folder that cannot be made, a refused name does fill the error JSON, with status 8
    // as its errorId.
    EXPECT_THAT(error, HasSubstr("\"errorId\":\"8\""));
    EXPECT_EQ(m_store->softwareProductResponse("x", bad), 8);
    std::string out;
    EXPECT_EQ(m_store->getServiceTaskDetailsJson(bad, out), 8);
  }
  // These are the paths that bad names would have produced: ".." leads to Distro.json in the root,
  // while "" and "." lead to Distros/Distro.json.
  EXPECT_FALSE(fs::exists(root() / "Distro.json"));
  EXPECT_FALSE(fs::exists(root() / "Distros" / "Distro.json"));
}

TEST_F(SoftwareCatalogClientTest, DeleteCatalogBeforeInitializeChangesNothing) {
  fs::create_directories(root());
  spit(root() / "SoftwareCatalog.json", "x");
  m_store->setCallback(nullptr);
  // The root is still empty, so there is no folder to open and the status is 1. The default
  // location is not worked out on demand, even though a catalog file lies there. With the callback
  // null, the failure must also be reported without using it.
  EXPECT_EQ(m_store->deleteCatalog(), 1);
  EXPECT_TRUE(fs::exists(root() / "SoftwareCatalog.json"));
}

TEST_F(SoftwareCatalogClientTest, DeleteCatalogRemovesRootJsonEntriesOnly) {
  ASSERT_EQ(m_store->initialize(), 0);
  std::string error;
  ASSERT_EQ(m_store->softwareCatalogResponse("{}"), 0);
  ASSERT_EQ(m_store->CustomerCatalogResponse("{}", error), 0);
  ASSERT_EQ(m_store->softwareProductResponse("{}", "p"), 0);
  ASSERT_EQ(m_store->DistroDetailsResponse("d", "{}", error), 0);
  // Put in place after the catalog was written, since a write would have consumed a file of this
  // name. It is removed because ".json" may stand anywhere in the name, not only at its end.
  spit(root() / "SoftwareCatalog.json.temp", "left over");
  spit(root() / "notes.txt", "stays");
  fs::create_directories(root() / "odd.json" / "inside");  // a folder: cannot be removed

  // Every removal runs under the folder's lock, which its writers take.
  std::vector<std::string> removed;
  // The hook sees each file operation by call name and path, and returning 0 lets the operation go
  // ahead. It holds references to this test's locals, so it must be reset before they go out of
  // scope.
  Utils::StateFilePrivate::setFaultHookForTesting([&](const char* call, const std::string& path) {
    if (std::string(call) == "unlink") {
      removed.push_back(fs::path(path).filename().string());
      EXPECT_TRUE(StoreTest::folderLocked(root().string())) << path;
    }
    return 0;
  });
  EXPECT_EQ(m_store->deleteCatalog(), 1);
  Utils::StateFilePrivate::setFaultHookForTesting(nullptr);
  // The four are the two catalogs, the left-over temporary file and odd.json. The last counts
  // because the hook records the attempt, although the unlink then fails. One failure must not end
  // the loop, as folder entries come in no fixed order.
  EXPECT_EQ(removed.size(), 4u);
  EXPECT_TRUE(logged(m_log.errors, "Cannot remove Catalog file odd.json"));
  EXPECT_FALSE(fs::exists(root() / "SoftwareCatalog.json"));
  EXPECT_FALSE(fs::exists(root() / "CustomerCatalog.json"));
  EXPECT_FALSE(fs::exists(root() / "SoftwareCatalog.json.temp"));
  EXPECT_TRUE(fs::exists(root() / "notes.txt"));
  EXPECT_TRUE(fs::exists(root() / "SoftwareProduct" / "p.json"));
  EXPECT_TRUE(fs::exists(root() / "Distros" / "d" / "Distro.json"));

  fs::remove_all(root() / "odd.json");
  EXPECT_EQ(m_store->deleteCatalog(), 0);
}

struct ProductsCase {
  const char* name;
  const char* catalog;  // nullptr: no catalog file
  int status;
  // Compared for failing cases too, because records appended before the failure stay in the list.
  std::vector<std::string> productNames;
};

// A null member counts as absent and gives 0, whereas an object in its place gives 8. In the
// bad-element row "a" is appended, 7 stops the walk with 8, and "c" is never reached. In the
// repeated-member row both arrays are walked, and the empty object adds a record with an empty
// name.
const ProductsCase PRODUCTS_CASES[] = {
    {"no file", nullptr, 1, {}},
    {"not json", "{oops", 8, {}},
    {"not an object", "[1,2]", 8, {}},
    {"no member", R"({"other":[{"softwareProduct":"x"}]})", 0, {}},
    {"null member", R"({"softwareProducts":null})", 0, {}},
    {"not an array", R"({"softwareProducts":{}})", 8, {}},
    {"two products", R"({"softwareProducts":[{"softwareProduct":"a"},{"softwareProduct":"b"}]})", 0, {"a", "b"}},
    {"bad element keeps earlier ones", R"({"softwareProducts":[{"softwareProduct":"a"},7,{"softwareProduct":"c"}]})",
     8, {"a"}},
    {"repeated member read twice", R"({"softwareProducts":[{"softwareProduct":"a"}],"softwareProducts":[{}]})", 0,
     {"a", ""}},
};

TEST_F(SoftwareCatalogClientTest, GetSoftwareProductsReadsTheCatalog) {
  ASSERT_EQ(m_store->initialize(), 0);
  for (const auto& c : PRODUCTS_CASES) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's catalog, which the row without a file would otherwise read.
    fs::remove(root() / "SoftwareCatalog.json");
    if (c.catalog != nullptr) {
      ASSERT_EQ(m_store->softwareCatalogResponse(c.catalog), 0);
    }
    // A new list for each case, since getSoftwareProducts appends and does not clear.
    std::list<cSoftwareProductInfo> products;
    EXPECT_EQ(m_store->getSoftwareProducts(products), c.status);
    std::vector<std::string> names;
    for (const auto& p : products) names.push_back(p.productName);
    EXPECT_EQ(names, c.productNames);
  }
}

TEST_F(SoftwareCatalogClientTest, GetSoftwareProductsFillsRecords) {
  ASSERT_EQ(m_store->initialize(), 0);
  // The first element has all the known members plus an unknown one, which is ignored. The second
  // has nulls and a missing member, both of which must leave the record's defaults.
  ASSERT_EQ(m_store->softwareCatalogResponse(
                R"({"softwareProducts":[{"softwareProduct":"tool","softwareTypeText":"SDK","softwareProductFamily":true,)"
                R"("serviceable":true,"extra":1},{"softwareProduct":"lib","serviceable":null,"softwareTypeText":null}]})"),
            0);
  std::list<cSoftwareProductInfo> products;
  ASSERT_EQ(m_store->getSoftwareProducts(products), 0);
  ASSERT_EQ(products.size(), 2u);
  const auto& first = products.front();
  EXPECT_EQ(first.productName, "tool");
  EXPECT_EQ(first.typeText, "SDK");
  EXPECT_TRUE(first.family);
  EXPECT_TRUE(first.serviceable);
  const auto& second = products.back();
  EXPECT_EQ(second.productName, "lib");
  EXPECT_EQ(second.typeText, "");
  EXPECT_FALSE(second.family);
  EXPECT_FALSE(second.serviceable);
  EXPECT_TRUE(logged(m_log.infos, R"(Parsed package Entry{"softwareProduct":"lib")"));

  // A member of the wrong kind is the JSON library's type error.
  ASSERT_EQ(m_store->softwareCatalogResponse(R"({"softwareProducts":[{"serviceable":"yes"}]})"), 0);
  EXPECT_THROW(m_store->getSoftwareProducts(products), std::runtime_error);
}

TEST_F(SoftwareCatalogClientTest, ImageFormatsMergeAndLookUp) {
  ASSERT_EQ(m_store->initialize(), 0);
  std::string error;
  // Creates Distros/deb, which ImageFormatResponse needs but does not make itself.
  ASSERT_EQ(m_store->DistroDetailsResponse("deb", "{}", error), 0);
  const fs::path file = root() / "Distros" / "deb" / "ImageFormats.json";

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(m_store->ImageFormatResponse("deb", "iso", "1", error), 0);
  EXPECT_EQ(m_store->ImageFormatResponse("deb", "qcow", "2", error), 0);
  EXPECT_EQ(slurp(file), "{\"iso\":\"1\",\"qcow\":\"2\"}\n");
  EXPECT_EQ(m_store->ImageFormatResponse("deb", "iso", "3", error), 0);
  // Setting iso again drops the old member and appends the new one, so {"iso":"1","qcow":"2"}
  // becomes qcow first, then iso with "3". Order in the file thus follows the latest change.
  EXPECT_EQ(slurp(file), "{\"qcow\":\"2\",\"iso\":\"3\"}\n");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(printed, HasSubstr("I am Reading File foriso\n{\"qcow\":\"2\",\"iso\":\"3\"}\n"));

  std::string value = "stale";
  EXPECT_EQ(m_store->getImageFormatsForDistro("deb", "iso", value), 0);
  EXPECT_EQ(value, "3");
  // Member names are matched with case, so "ISO" is not found. The out-parameter is emptied as
  // well, so the "3" from the lookup before does not linger.
  EXPECT_EQ(m_store->getImageFormatsForDistro("deb", "ISO", value), 1);
  EXPECT_EQ(value, "");
  EXPECT_TRUE(logged(m_log.errors, "Cannot get Image Formats"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(m_store->ImageFormatResponse("deb", "raw", "", error), 0);
  ::testing::internal::GetCapturedStdout();
  // An empty value is stored successfully, yet the lookup reports 1, because it treats empty and
  // missing alike.
  EXPECT_EQ(m_store->getImageFormatsForDistro("deb", "raw", value), 1);
  EXPECT_EQ(m_store->getImageFormatsForDistro("other", "iso", value), 1);
  EXPECT_TRUE(logged(m_log.errors, "Cannot fetch image formats"));
}

TEST_F(SoftwareCatalogClientTest, ImageFormatsStartAfreshAfterUnreadableFile) {
  ASSERT_EQ(m_store->initialize(), 0);
  std::string error;
  ASSERT_EQ(m_store->DistroDetailsResponse("deb", "{}", error), 0);
  const fs::path file = root() / "Distros" / "deb" / "ImageFormats.json";
  spit(file, "not json");
  std::string value;
  // Text that does not parse gives 1 here, not the 8 that getSoftwareProducts returns for a broken
  // catalog.
  EXPECT_EQ(m_store->getImageFormatsForDistro("deb", "iso", value), 1);
  EXPECT_TRUE(logged(m_log.errors, "Cannot Open existing Format File"));

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(m_store->ImageFormatResponse("deb", "iso", "1", error), 0);
  ::testing::internal::GetCapturedStdout();
  // The writer treats the unparsable content as having no members and replaces it, so only the new
  // format remains.
  EXPECT_EQ(slurp(file), "{\"iso\":\"1\"}\n");

  // Without the distribution's folder nothing is written.
  EXPECT_EQ(m_store->ImageFormatResponse("none", "iso", "1", error), 1);
  // Here the missing folder shows up as a failed write, so the error text is filled, unlike in the
  // writers that first try to make a folder.
  EXPECT_THAT(error, HasSubstr("\"errorMessage\":\"Unable to write Image formats \""));
}

// Uses the real singleton without the fixture. It never calls initialize, so no folder or file is
// touched.
TEST(SoftwareCatalogClientSingletonTest, GetInstanceGivesOneObject) {
  cSoftwareCatalogClient* first = cSoftwareCatalogClient::getInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, cSoftwareCatalogClient::getInstance());
}

}  // namespace
}  // namespace Tamb
