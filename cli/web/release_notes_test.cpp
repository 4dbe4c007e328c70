#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/download_test_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;


std::string noteRelease(const std::string& version, const std::string& branch, const std::string& os,
                        const std::string& id) {
  return R"({"releaseID":")" + id + R"(","version":")" + version + R"(","releaseBranch":")" + branch +
         R"(","targetOS":")" + os + R"("})";
}

std::string notesPath(const std::string& version, const std::string& os) {
  return std::string(API) + "download/releasenotes/direct/" + COMPONENT_ID + "/" + version + "/" + os;
}

std::string entries(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string text = R"({"success":true,"fileUrlMap":{"entry":[)";
  for (std::size_t i = 0; i < files.size(); ++i)
    text += (i > 0 ? "," : "") + std::string(R"({"key":")") + files[i].first + R"(","value":")" + files[i].second +
            R"("})";
  return text + "]}}";
}

class ReleaseNotesTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    const std::string product = std::string(R"({"componentID":")") + COMPONENT_ID + R"(","releases":[)" +
                                noteRelease("1.2", "main", "Linux", "r12") + "," +
                                noteRelease("1.10", "main", "Linux", "r110") + "," +
                                noteRelease("1.10", "main", "Other", "r110b") + "," +
                                noteRelease("2.0", "beta", "Linux", "r20") + "]}";
    std::string error;
    ASSERT_EQ(store()->productResponseV3(product, PRODUCT_ID, error), 0);
  }

  fs::path notesFolder(const std::string& version, const std::string& os) const {
    return m_tmp / (std::string(COMPONENT_ID) + "_" + version + "_" + os);
  }
};

TEST_F(ReleaseNotesTest, NotesLandInTheReleasesOwnFolder) {
  m_gateway.on(Gateway::Main, "GET", notesPath("1.10", "Linux"))
      .json(entries({{"notes.html", IMAGE + "/n/notes.html?sig=abc"}, {"changes.txt", MAIN + "/n/changes.txt"}}));
  m_gateway.on(Gateway::Image, "GET", "/n/notes.html").body("<h1>1.10</h1>");
  m_gateway.on(Gateway::Main, "GET", "/n/changes.txt").body("changes");
  start();

  std::string folder, error;
  ASSERT_EQ(client()->downloadReleaseNotes(PRODUCT_ID, folder, error, "", "main"), 0) << error;
  EXPECT_EQ(folder, notesFolder("1.10", "Linux").string() + "/");
  EXPECT_EQ(readFile(notesFolder("1.10", "Linux") / "notes.html"), "<h1>1.10</h1>");
  EXPECT_EQ(readFile(notesFolder("1.10", "Linux") / "changes.txt"), "changes");
  EXPECT_EQ(permissions(notesFolder("1.10", "Linux")), 0755u);
  EXPECT_EQ(permissions(notesFolder("1.10", "Linux") / "notes.html"), 0644u);
  const std::vector<Testing::RecordedRequest> sent = m_gateway.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].server, "image");
  EXPECT_FALSE(sent[1].hasHeader("Authorization"));  // another origin
  EXPECT_FALSE(sent[1].hasHeader("X-TARV-ClientId"));
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer ACCESS");
}

TEST_F(ReleaseNotesTest, ReleaseChoice) {
  struct Case {
    const char* version;
    const char* branch;
    int status;
    std::string request;  // "": none sent
  } cases[] = {
      {"", "", 0, notesPath("2.0", "Linux")},
      {"", "main", 0, notesPath("1.10", "Linux")},  // numeric order; the first of equal versions
      {"1.2", "", 0, notesPath("1.2", "Linux")},
      {"1.2", "main", 0, notesPath("1.2", "Linux")},
      {"1.2", "Main", 13, ""},  // branches compared exactly
      {"1.2.0.0", "", 13, ""},  // versions too
      {"2.0", "main", 13, ""},
  };
  m_gateway.onPrefix(Gateway::Main, "GET", std::string(API) + "download/releasenotes/").json(entries({}));
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + "/" + c.branch);
    m_gateway.clearRequests();
    std::string folder = "unchanged", error;
    EXPECT_EQ(client()->downloadReleaseNotes(PRODUCT_ID, folder, error, c.version, c.branch), c.status);
    const std::vector<Testing::RecordedRequest> sent = m_gateway.requests();
    if (c.request.empty()) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(folder, "unchanged");
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].target, c.request);
      EXPECT_TRUE(fs::is_directory(folder));
    }
  }
  EXPECT_TRUE(m_log.reported("Unable to find version 2.0 for the given product "));
}

TEST_F(ReleaseNotesTest, AnswersAndFailures) {
  struct Case {
    const char* name;
    int httpStatus;
    std::string answer;
    int status;
    const char* errorMessage;
  } cases[] = {
      {"no notes", 200, R"({"success":false,"status":"No files found for given component, version, targetos details"})",
       14, "Error fetching release notes info : No files found for given component, version, targetos details"},
      {"other refusal", 200, R"({"success":false,"status":"nope"})", 99, "Error fetching release notes info : nope"},
      {"no success member", 200, R"({"fileUrlMap":{"entry":[]}})", 99, "Error fetching release notes info : "},
      {"no object", 200, "[]", 8, "Unable to find release notes for package id:r12"},
      {"entry no array", 200, R"({"success":true,"fileUrlMap":{"entry":{}}})", 8, ""},
      {"entry element no object", 200, R"({"success":true,"fileUrlMap":{"entry":[1]}})", 8,
       "Failed parsing release notes list  "},
      {"unavailable", 503, "down", 12, "Error response from License Server : 503"},
      {"refused", 404, "gone", 7, "Error response from License Server : 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gateway.clearRules();
    m_gateway.on(Gateway::Main, "GET", notesPath("1.2", "Linux")).status(c.httpStatus).body(c.answer);
    restart();
    std::string folder, error = "untouched";
    EXPECT_EQ(client()->downloadReleaseNotes(PRODUCT_ID, folder, error, "1.2", ""), c.status);
    if (c.errorMessage[0] != '\0') {
      EXPECT_NE(error.find(std::string(R"("errorMessage":")") + c.errorMessage + "\""), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "untouched");
    }
  }
}

TEST_F(ReleaseNotesTest, FailedFilesAreCountedAndNotKept) {
  m_gateway.on(Gateway::Main, "GET", notesPath("1.2", "Linux"))
      .json(entries({{"a.txt", IMAGE + "/a"}, {"b.txt", IMAGE + "/b"}, {"../c.txt", IMAGE + "/a"},
                     {"..", IMAGE + "/a"}, {"d.txt", "file:///etc/hostname"}}));
  m_gateway.on(Gateway::Image, "GET", "/a").body("A");
  m_gateway.on(Gateway::Image, "GET", "/b").status(404).body("not found");
  start();
  fs::create_directories(notesFolder("1.2", "Linux"));
  writeFile(notesFolder("1.2", "Linux") / "b.txt", "earlier copy");

  std::string folder, error;
  EXPECT_EQ(client()->downloadReleaseNotes(PRODUCT_ID, folder, error, "1.2", ""), 7);
  EXPECT_EQ(readFile(notesFolder("1.2", "Linux") / "a.txt"), "A");
  EXPECT_EQ(readFile(notesFolder("1.2", "Linux") / "b.txt"), "earlier copy");
  EXPECT_EQ(filesUnder(m_tmp).size(), 2u);
  EXPECT_TRUE(m_log.reported("Error downloading 4 files"));
  EXPECT_EQ(m_gateway.requests().size(), 3u);  // the list, a.txt and b.txt
}

TEST_F(ReleaseNotesTest, LinkAtTheFolderNameIsRefusedAndNothingWrittenThroughIt) {
  m_gateway.on(Gateway::Main, "GET", notesPath("1.2", "Linux")).json(entries({{"a.txt", IMAGE + "/a"}}));
  m_gateway.on(Gateway::Image, "GET", "/a").body("A");
  start();
  const fs::path mine = m_root / "mine";
  fs::create_directories(mine);
  fs::permissions(mine, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(mine, notesFolder("1.2", "Linux"));

  std::string folder, error;
  EXPECT_EQ(client()->downloadReleaseNotes(PRODUCT_ID, folder, error, "1.2", ""), 1);
  EXPECT_NE(error.find(R"("errorMessage":"Unable to create release notes folder")"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(mine));
  EXPECT_EQ(permissions(mine), 0700u);  // left as it was
  EXPECT_EQ(m_gateway.requests().size(), 1u);  // the list only
}

TEST_F(ReleaseNotesTest, ByPackageAndUnusableFolderParts) {
  const fs::path package = m_dataHome / "catalog" / "package" / (std::string(PACKAGE_ID) + ".json");
  struct Case {
    const char* name;
    std::string package;
    int status;
  } cases[] = {
      {"stored package", std::string(R"({"componentId":")") + COMPONENT_ID + R"(","version":"1.2","targetOS":"Linux"})",
       0},
      {"version with a slash", std::string(R"({"componentId":")") + COMPONENT_ID +
                                    R"(","version":"../../x","targetOS":"Linux"})", 8},
      {"component that is no identifier", R"({"componentId":"..","version":"1.2","targetOS":"Linux"})", 8},
      {"no object", "[1]", 8},
  };
  m_gateway.on(Gateway::Main, "GET", notesPath("1.2", "Linux")).json(entries({{"a.txt", IMAGE + "/a"}}));
  m_gateway.on(Gateway::Image, "GET", "/a").body("A");
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gateway.clearRequests();
    writeFile(package, c.package);
    std::string folder, error;
    EXPECT_EQ(client()->downloadReleaseNotes(std::string(PACKAGE_ID), folder, error), c.status);
    EXPECT_EQ(m_gateway.requests().size(), c.status == 0 ? 2u : 0u);
  }
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{notesFolder("1.2", "Linux") / "a.txt"});
  fs::remove(package);
  std::string folder, error;
  EXPECT_EQ(client()->downloadReleaseNotes(std::string(PACKAGE_ID), folder, error), 1);
  EXPECT_NE(error.find("Unable to find package id : "), std::string::npos);
}

}  // namespace
