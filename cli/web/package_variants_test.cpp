/*
 * Checks how a download call arrives at one release and one file: the package list is fetched,
 * narrowed by architecture, family or version, the token of the chosen release is exchanged for a
 * URL, and the file is fetched from there into the temporary folder. PackageVariantsTest follows
 * this path for the calls that start from a list; PackageIdDownloadTest starts from a package
 * record already in the catalog folder. Where the gateway is used, its first rules are set before
 * start() or restart(), and the returned token and the recorded requests show what was chosen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/download_test_fixture.h"
#include "web/package_file.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;


class PackageVariantsTest : public DownloadTest {
 protected:
  // Every token's signed URL names the file "/files/<token>", which answers
  // with the token.
  void serveFiles() {
    // One URL and one content serve for every token, so a test learns the chosen release from the
    // token and not from the file. Size 4 in the releases is the length of "FILE".
    m_gateway.onPrefix(Gateway::Main, "GET", std::string(API) + "/download/v2/").body(IMAGE + "/files/signed");
    m_gateway.onPrefix(Gateway::Image, "GET", "/files/").body("FILE");
  }
  // Gives the text after the last "/" of the first URL request on record, or "" when no URL was
  // asked for. Requests of earlier calls have to be cleared first, or their token is returned.
  std::string tokenAsked() const {
    for (const Testing::RecordedRequest& r : m_gateway.requests())
      if (r.target.find("/download/v2/") != std::string::npos) return r.target.substr(r.target.rfind('/') + 1);
    return "";
  }
};

TEST_F(PackageVariantsTest, TargetArchitectureChoosesThePackagesAndComparesVersionsAsText) {
  const std::string releases = list({release("1.2.0.0", "any-12", "tools/pkg.zel", 4),
                                     release("1.3", "arm-13", "pkg.zel", 4, "main", "Debian", "arm64")});
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(releases);
  m_gateway.on(Gateway::Main, "GET", packageListPath("9a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")).json(list({release("1.0", "t", "p", 1)}));
  serveFiles();
  start();
  struct Case {
    const char* component;
    const char* arch;
    const char* version;
    int status;
    const char* token;
  } cases[] = {
      {COMPONENT_ID, "ARM64", "", 0, "arm-13"},
      {COMPONENT_ID, "x86", "", 0, "any-12"},
      {COMPONENT_ID, "", "1.2.0.0", 0, "any-12"},
      {COMPONENT_ID, "", "1.2", 8, ""},  // exact text
      {"9a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "arm64", "", 17, ""},  // no arm64 package
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arch) + " " + c.version);
    m_gateway.clearRequests();
    std::string path, token, error;
    EXPECT_EQ(client()->downloadPackageByTargetArch(c.component, path, token, error, true, c.version, c.arch, ""),
              c.status);
    EXPECT_EQ(token, c.token);
    // In the failing cases both are empty: no release was chosen, so no URL may be requested.
    EXPECT_EQ(tokenAsked(), c.token);
    if (c.status == 0) {
      // Straight into the temporary folder, under the last part of the name.
      EXPECT_EQ(path, (m_tmp / "pkg.zel").string());
      EXPECT_EQ(readFile(path), "FILE");
    } else {
      EXPECT_EQ(path, "");
    }
  }
  // The successful cases share one target, because "tools/pkg.zel" loses its folder; the failed
  // ones must leave no file behind.
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{m_tmp / "pkg.zel"});
}

TEST_F(PackageVariantsTest, DistributionFamilyAsksForItsPackagesAndFallsBackToDebian) {
  const std::string debianOnly = list({release("1.0", "deb-10", "pkg.deb", 4, "main", "Debian")});
  const std::string both = list({release("1.0", "deb-10", "pkg.deb", 4, "main", "Debian"),
                                 release("1.0", "rpm-10", "pkg.rpm", 4, "main", "Fedora")});
  struct Case {
    const char* name;
    std::string answer;
    const char* family;
    const char* token;
  } cases[] = {
      {"Fedora found", both, "Fedora", "rpm-10"},
      {"no Fedora package", debianOnly, "Fedora", "deb-10"},
      {"lower case is not Fedora", both, "fedora", "deb-10"},
      {"Debian", both, "Debian", "deb-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list answer differs from case to case, so the old rules go. The file rules go with them,
    // and serveFiles() has to set them again.
    m_gateway.clearRules();
    m_gateway.clearRequests();
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(c.answer);
    serveFiles();
    restart();
    std::string path, token, error;
    EXPECT_EQ(client()->downloadPackageByOSDistType(COMPONENT_ID, path, token, error, true, "", c.family, ""), 0)
        << error;
    EXPECT_EQ(token, c.token);
    // Index 0 is the list request because the records were cleared above. It carries the family as
    // the caller wrote it, also when the result is the Debian package.
    EXPECT_EQ(m_gateway.requests()[0].target, packageListPath() + "?OS=Linux&OSDistType=" + c.family);
  }
  // A family that could change the request is sent percent-encoded.
  std::string path, token, error;
  // Sent as it stands, the "&" would end the family and add a second OS parameter to the query.
  EXPECT_EQ(client()->downloadPackageByOSDistType(COMPONENT_ID, path, token, error, true, "", "x&OS=Windows", ""),
            0);
  EXPECT_EQ(m_gateway.requests().back().target.find("&OS=Windows"), std::string::npos);
}

TEST_F(PackageVariantsTest, OperatingSystemRequests) {
  // The gateway gives this list whatever the query says, so the tokens show the narrowing done by
  // the client. Architecture "x" of the last release is neither "any" nor "arm64": rpm-30 can be
  // chosen only where no architecture filter runs.
  const std::string releases = list({release("1.0", "any-10", "p", 4), release("2.0", "arm-20", "p", 4, "main", "Debian", "arm64"),
                                     release("3.0", "rpm-30", "p", 4, "main", "Fedora", "x")});
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(releases);
  serveFiles();
  start();
  // The last entry left after narrowing is taken: without architecture and family that is rpm-30,
  // while "Debian" drops it and leaves arm-20. "Windows" ends at any-10 although no architecture
  // was given. A family costs a second list request.
  struct Case {
    const char* os;
    const char* arch;
    const char* family;
    const char* token;
    std::vector<std::string> listQueries;
  } cases[] = {
      {"Linux", "arm64", "", "arm-20", {"?OS=Linux"}},
      {"Windows", "", "", "any-10", {"?OS=Windows"}},
      {"Linux", "", "Debian", "arm-20", {"?OS=Linux", "?OS=Linux&OSDistType=Debian"}},  // no architecture filter
      {"Linux", "", "", "rpm-30", {"?OS=Linux"}},  // the list as it came
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.os) + "/" + c.arch + "/" + c.family);
    m_gateway.clearRequests();
    std::string path, token, error;
    EXPECT_EQ(client()->downloadPackageByOS(COMPONENT_ID, path, token, error, true, "", c.os, c.arch, c.family, ""), 0)
        << error;
    EXPECT_EQ(token, c.token);
    // Holds the queries of the list requests in order and with repeats, so a superfluous request
    // fails the comparison as well as a wrong query.
    std::vector<std::string> queries;
    for (const Testing::RecordedRequest& r : m_gateway.requests())
      if (r.target.rfind(packageListPath(), 0) == 0) queries.push_back(r.target.substr(packageListPath().size()));
    EXPECT_EQ(queries, c.listQueries);
  }
}

TEST_F(PackageVariantsTest, ExistingFileIsKeptOnlyAfterAUrlCame) {
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 4)}));
  // Good for one request: the first call gets the 500, the second is answered by the prefix rule
  // of serveFiles().
  m_gateway.on(Gateway::Main, "GET", std::string(API) + "/download/v2/tok-1").status(500).body("").times(1);
  serveFiles();
  start();
  // As long as the catalog says, 4 bytes, but different from "FILE", so the content tells a kept
  // file from a downloaded one.
  writeFile(m_tmp / "pkg.zel", "OLD!");
  std::string path, token, error;
  // The file already there does not make up for the failed URL request: no path is returned, so
  // the caller cannot take the old file for the package.
  EXPECT_EQ(client()->downloadPackageByTargetArch(COMPONENT_ID, path, token, error, false, "", "any", ""), 7);
  EXPECT_EQ(path, "");
  EXPECT_EQ(client()->downloadPackageByTargetArch(COMPONENT_ID, path, token, error, false, "", "any", ""), 0);
  EXPECT_EQ(readFile(path), "OLD!");
  EXPECT_EQ(m_gateway.requests().size(), 4u);  // two lists, two URL requests, no download
}

class PackageIdDownloadTest : public DownloadTest {
 protected:
  // Puts the record where the client looks it up by package id, so these tests need no package
  // list from the gateway.
  void storePackage(const std::string& text) {
    writeFile(m_dataHome / "catalog" / "package" / (std::string(PACKAGE_ID) + ".json"), text);
  }
};

TEST_F(PackageIdDownloadTest, FileDetailsComeFromTheLastEntry) {
  struct Case {
    const char* name;
    std::string package;
    int status;
    const char* errorMessage;
    // A size of 3000000000 is above 2147483647 and would not fit a signed 32-bit field. In the
    // case without a token the name "a" is filled in although the call fails, so details are not a
    // sign of success; the status is.
    Tamb::cPackageFile file;
  } cases[] = {
      {"two entries", R"({"files":[{"tokenId":"t1","filename":"a","filesize":1},)"
                      R"({"tokenId":"t2","filename":"b","filesize":3000000000}]})",
       0, "", {"b", 3000000000LL, "t2"}},
      {"no files", R"({"id":"x"})", 0, "", {"", 0, ""}},
      {"entry without token", R"({"files":[{"filename":"a"}]})", 8, "Error getting download token from Server",
       {"a", 0, ""}},
      {"files no array", R"({"files":7})", 8, "Failed parsing package id : 2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f", {}},
      {"no object", "[]", 8, "Unable to find package id : 2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storePackage(c.package);
    Tamb::cPackageFile file;
    std::string error;
    EXPECT_EQ(client()->getPackageFileDetails(PACKAGE_ID, file, error), c.status);
    EXPECT_EQ(file.fileName, c.file.fileName);
    EXPECT_EQ(file.size, c.file.size);
    EXPECT_EQ(file.tokenId, c.file.tokenId);
    if (c.status != 0) {
      EXPECT_NE(error.find(c.errorMessage), std::string::npos) << error;
    }
  }
  // A record that is not there ends with 1, unlike the unusable records above, which end with 8.
  std::remove((m_dataHome / "catalog" / "package" / (std::string(PACKAGE_ID) + ".json")).c_str());
  Tamb::cPackageFile file;
  std::string error;
  EXPECT_EQ(client()->getPackageFileDetails(PACKAGE_ID, file, error), 1);
}

TEST_F(PackageIdDownloadTest, DownloadByPackageFallsBackToTheDirectUrl) {
  storePackage(R"({"files":[{"tokenId":"tok-p","filename":"dir/pkg.zel","filesize":6}]})");
  // Both endpoints hand out a URL without trouble; it is the file request to "/signed" that is
  // refused with 403. The fallback is therefore set off by the failed download, not by a failed
  // URL request.
  m_gateway.on(Gateway::Main, "GET", std::string(API) + "/download/v2/tok-p").body(IMAGE + "/signed");
  m_gateway.on(Gateway::Main, "GET", std::string(API) + "/download/direct/tok-p").body(IMAGE + "/direct");
  m_gateway.on(Gateway::Image, "GET", "/signed").status(403).body("denied");
  m_gateway.on(Gateway::Image, "GET", "/direct").body("DIRECT");
  start();
  std::string path, error;
  // Stops the test on failure, since the lines below read the file at path.
  ASSERT_EQ(client()->downloadPackage(std::string(PACKAGE_ID), path, error, false), 0) << error;
  EXPECT_EQ(path, (m_tmp / "pkg.zel").string());
  EXPECT_EQ(readFile(path), "DIRECT");
  EXPECT_TRUE(m_log.reported("Failed Downloading Package from cloudfront URL, Try vordel URL "));

  // Both downloads refused: the second status, no path.
  m_gateway.clearRules();
  m_gateway.on(Gateway::Main, "GET", std::string(API) + "/download/v2/tok-p").body(IMAGE + "/gone");
  m_gateway.on(Gateway::Main, "GET", std::string(API) + "/download/direct/tok-p").body(IMAGE + "/down");
  m_gateway.on(Gateway::Image, "GET", "/gone").status(404);
  m_gateway.on(Gateway::Image, "GET", "/down").status(503);
  restart();
  // 12 belongs to the 503 of the direct URL, not to the 404 that came before it.
  EXPECT_EQ(client()->downloadPackage(std::string(PACKAGE_ID), path, error, true), 12);
  // path still held the result of the first call, so this shows that a failure clears it.
  EXPECT_EQ(path, "");
  // The file of the first call outlives both refused downloads.
  EXPECT_EQ(readFile(m_tmp / "pkg.zel"), "DIRECT");
}

}  // namespace
