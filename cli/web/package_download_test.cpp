/*
 * Runs the client's package download against a scripted test gateway with two origins, Main and
 * Image, and checks status codes, error JSON, recorded requests, log lines and the files left on
 * disk. A download goes from the package list to a token, from the token to a signed URL, and from
 * there to the file; when that file fails, the client asks for a direct URL and tries once more.
 * Tests script the answers on m_gateway, call start() or restart(), and then call the client.
 * Gateway, log and cache folder are shared by the passes of a table-driven test, so many loops
 * clear rules and requests first, or earlier answers and counts would leak into the next case.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "common/json.h"
#include "web/connection.h"
#include "web/download_test_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;


// A parse failure is reported with EXPECT because gtest's ASSERT macros only compile in functions
// returning void. The caller therefore still gets a value after a failure, and member() checks its
// type before using it.
Json::Value parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::read(text, value)) << text;
  return value;
}

// Problems come back as marker strings, so a wrong error text shows up as a readable mismatch in
// the caller's EXPECT_EQ instead of a null dereference. "<no object>" means the text was not a
// JSON object, "<missing>" that the object lacks the name.
std::string member(const std::string& errorJson, const char* name) {
  const Json::Value value = parsed(errorJson);
  if (value.type() != Json::Type::Object) return "<no object>";
  const Json::Value* found = Json::findLast(value.getObject(), name);
  return found != nullptr ? found->getString() : "<missing>";
}

class PackageDownloadTest : public DownloadTest {};

TEST_F(PackageDownloadTest, SignedDownloadLandsInTheCacheWithTheExpectedBytes) {
  // Both releases share a file name, so only version and token tell them apart. Choosing 0.9 would
  // ask for tok-old, for which no URL is scripted. The size 11 is the length of "hello world";
  // another number would make the length check refuse the body.
  m_gateway.on(Gateway::Main, "GET", packageListPath())
      .json(list({release("0.9", "tok-old", "pkg.zel", 3), release("1.0", "tok-1", "pkg.zel", 11)}));
  urlFor("tok-1", IMAGE + "/files/pkg.zel?sig=s3cret");
  m_gateway.on(Gateway::Image, "GET", "/files/pkg.zel").body("hello world");
  start();

  std::string path, token, error;
  ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, false, "", ""), 0) << error;
  EXPECT_EQ(path, cacheFile("tok-1", "pkg.zel").string());
  EXPECT_EQ(token, "tok-1");
  EXPECT_EQ(readFile(path), "hello world");
  EXPECT_EQ(permissions(path), 0644u);
  // An empty file name makes cacheFile() give the token's own folder, so the loop covers the three
  // levels from ZELCache down to the token.
  for (const fs::path& folder : {m_tmp / "ZELCache", m_tmp / "ZELCache" / COMPONENT_ID, cacheFile("tok-1", "")})
    EXPECT_EQ(permissions(folder), 0755u) << folder;
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{path});  // no partial file left behind
  // Comparing the whole list fixes the order of the requests and also shows that no direct URL is
  // asked for once the signed one has worked.
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                std::string("GET ") + packageListPath() + "?OS=Linux",
                                std::string("GET ") + API + "/download/v2/tok-1",
                                "image GET /files/pkg.zel?sig=s3cret",
                            }));
  // The signature of the URL never reaches the log.
  EXPECT_FALSE(m_log.reported("s3cret"));
  // Only the start of the line is compared because the port is not fixed by the test.
  EXPECT_TRUE(m_log.reported("Downloading Package from: http://127.0.0.1:"));
}

// The client's credentials may go with a file request only if the URL has the gateway's origin and
// the file name has no folders. The request for the signed URL carries them in all three cases.
TEST_F(PackageDownloadTest, GatewayHeadersGoOnlyToTheGatewaysOrigin) {
  struct Case {
    const char* name;
    const char* fileName;  // a name with folders makes the download a bare request
    std::string url;
    bool gatewayHeaders;
  } cases[] = {
      {"foreign origin", "pkg.zel", IMAGE + "/files/pkg.zel", false},
      {"gateway origin", "pkg.zel", MAIN + "/files/pkg.zel", true},
      {"gateway origin, bare", "tools/linux/pkg.zel", MAIN + "/files/pkg.zel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases script the same paths with different answers, and the request count below must
    // start from zero.
    m_gateway.clearRules();
    m_gateway.clearRequests();
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", c.fileName, 4)}));
    urlFor("tok-1", c.url);
    m_gateway.onPrefix(Gateway::Main, "GET", "/files/").body("data");
    m_gateway.onPrefix(Gateway::Image, "GET", "/files/").body("data");
    restart();

    std::string path, token, error;
    // The cases share tok-1 and the size 4, so without the forced download the second pass would
    // find the first pass's file whole and send two requests instead of three.
    ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
    // Folders in the catalog's file name are dropped for storing: "tools/linux/pkg.zel" also ends
    // up as pkg.zel in the token's folder.
    EXPECT_EQ(path, cacheFile("tok-1", "pkg.zel").string());
    const std::vector<Testing::RecordedRequest> sent = m_gateway.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer ACCESS");  // the URL request itself
    const Testing::RecordedRequest& file = sent[2];
    EXPECT_EQ(file.hasHeader("Authorization"), c.gatewayHeaders);
    EXPECT_EQ(file.hasHeader("X-TARV-ClientId"), c.gatewayHeaders);
    // The bare request leaves the slot's headers as they were.
    EXPECT_EQ(client()->slot(Tamb::SLOT_ENDPOINT)->GetHeaders().count("Authorization"), 1u);
  }
}

TEST_F(PackageDownloadTest, FailedSignedDownloadFallsBackToTheDirectUrl) {
  struct Case {
    const char* name;
    int status;
    // In the "short" case the server answers 200 but sends only 3 of the 6 bytes of "SIGNED", so
    // the failure shows in the length and not in the status.
    long long truncateAt;  // -1: whole body
  } cases[] = {{"503", 503, -1}, {"404", 404, -1}, {"short", 200, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gateway.clearRules();
    m_gateway.clearRequests();
    // "SIGNED" and "DIRECT" both have the 6 bytes the catalog promises, so the length cannot tell
    // them apart and the content shows which URL delivered the file.
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 6)}));
    urlFor("tok-1", IMAGE + "/signed/pkg.zel");
    // With false as last argument urlFor() scripts the answer to /download/direct/ instead of the
    // one to /download/v2/.
    urlFor("tok-1", IMAGE + "/direct/pkg.zel", false);
    auto& signedFile = m_gateway.on(Gateway::Image, "GET", "/signed/pkg.zel").status(c.status).body("SIGNED");
    if (c.truncateAt >= 0) signedFile.truncateAt(c.truncateAt);
    m_gateway.on(Gateway::Image, "GET", "/direct/pkg.zel").body("DIRECT");
    restart();

    std::string path, token, error;
    ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
    EXPECT_EQ(readFile(path), "DIRECT");
    // The failed first attempt must have removed its partial file, or a second file would be
    // listed here.
    EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{path});
    EXPECT_TRUE(m_log.reported("Failed Downloading Package from: "));
    const std::vector<std::string> lines = requestLines();
    // ASSERT guards the index below. The first three requests are the list, the signed URL and the
    // failed file, so index 3 is where the fallback begins.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], std::string("GET ") + API + "/download/direct/tok-1");
  }
}

TEST_F(PackageDownloadTest, ShortDownloadIsRefusedAndLeavesNoFile) {
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 100)}));
  urlFor("tok-1", IMAGE + "/signed/pkg.zel");
  urlFor("tok-1", IMAGE + "/direct/pkg.zel", false);
  // One prefix rule serves both the signed and the direct path, so the fallback comes up short as
  // well and the download fails for good with 10 of 100 bytes.
  m_gateway.onPrefix(Gateway::Image, "GET", "/").generatedBody(100).truncateAt(10);
  start();
  // A stale file of the wrong size from an earlier run is neither reused nor
  // replaced by a partial one.
  fs::create_directories(cacheFile("tok-1", ""));
  // "stale" has 5 bytes against the 100 of the catalog, so it does not count as a whole file,
  // although the download is not forced.
  writeFile(cacheFile("tok-1", "pkg.zel"), "stale");

  // The preset value shows that a failed download empties the path, so a caller cannot go on with
  // an old one.
  std::string path = "unchanged", token, error;
  EXPECT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, false, "", ""), 12);
  EXPECT_EQ(path, "");
  EXPECT_EQ(member(error, "errorMessage"), "Error downloading complete package downloaded 10 of 100");
  EXPECT_EQ(member(error, "errorId"), "12");
  // The old file survives with its content, which means that received bytes go to a separate
  // partial file and reach the final name only after the length check.
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{cacheFile("tok-1", "pkg.zel")});
  EXPECT_EQ(readFile(cacheFile("tok-1", "pkg.zel")), "stale");
}

// A cached file is taken as whole by its size alone: "OLD!" and "NEW!" both have the catalog's 4
// bytes, so the unforced call keeps the old content and only the forced one replaces it.
TEST_F(PackageDownloadTest, WholeFileIsReusedUnlessForced) {
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 4)}));
  urlFor("tok-1", IMAGE + "/files/pkg.zel");
  m_gateway.on(Gateway::Image, "GET", "/files/pkg.zel").body("NEW!");
  start();
  fs::create_directories(cacheFile("tok-1", ""));
  writeFile(cacheFile("tok-1", "pkg.zel"), "OLD!");

  std::string path, token, error;
  ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, false, "", ""), 0) << error;
  EXPECT_EQ(readFile(path), "OLD!");
  EXPECT_EQ(requestLines().size(), 2u);  // list and signed URL, no download
  ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
  EXPECT_EQ(readFile(path), "NEW!");
}

TEST_F(PackageDownloadTest, ReleaseChoiceByVersionAndBranch) {
  const std::string releases = list({release("2.0", "a2", "p", 1, "a"), release("3.0", "b3", "p", 2, "b"),
                                     release("3.0", "c3", "p", 3, "c"), release("1.2.0.0", "a12", "p", 4, "a")});
  struct Case {
    const char* version;
    const char* branch;
    int status;
    const char* token;  // chosen
  } cases[] = {
      {"", "", 0, "b3"},  // highest; of equal versions the first
      {"", "c", 0, "c3"},      {"", "C", 0, "c3"},  // branches compared without case
      {"3.0", "c", 0, "c3"},   {"3", "", 0, "b3"},  // versions compared as versions
      {"1.2", "a", 0, "a12"},  {"1.2", "b", 8, ""}, {"9.9", "", 8, ""},
      {"", "none", 8, ""},
  };
  // A rule without times() keeps answering, so this one list serves all cases and the loop needs
  // no clearing.
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(releases);
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + "/" + c.branch);
    std::int64_t size = -1;
    std::string token, error;
    EXPECT_EQ(client()->getdownloadPackageSize(COMPONENT_ID, size, token, error, false, c.version, c.branch), c.status);
    EXPECT_EQ(token, c.token);
    // The log is checked only for failures. It is not cleared between cases, so this shows that
    // the line for the version was written, not how often.
    if (c.status == 8) {
      EXPECT_TRUE(m_log.reported(std::string("Received empty file token id for version - ") + c.version));
    }
  }
}

// 3221225472 is 3 * 2^30, above the signed 32-bit maximum of 2147483647. A size kept in an int on
// the way from the JSON to the caller would come out wrong.
TEST_F(PackageDownloadTest, SizesAreSixtyFourBit) {
  m_gateway.on(Gateway::Main, "GET", packageListPath())
      .json(list({release("1.0", "tok-1", "big.zel", 3221225472LL)}));
  m_gateway.on(Gateway::Image, "GET", "/big.zel").body("0123456789");
  start();
  std::int64_t size = 0;
  std::string token, error;
  ASSERT_EQ(client()->getdownloadPackageSize(COMPONENT_ID, size, token, error, false, "", ""), 0) << error;
  EXPECT_EQ(size, 3LL << 30);
  EXPECT_EQ(token, "tok-1");
  // The short-download check holds for such sizes too.
  const std::string target = (m_tmp / "big.zel").string();
  // The size read from the catalog is passed on as the expected length. The server sends 10 bytes,
  // so the error text must show the large number undamaged.
  EXPECT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/big.zel", target, size, error, true, false),
            12);
  EXPECT_EQ(member(error, "errorMessage"), "Error downloading complete package downloaded 10 of 3221225472");
  EXPECT_FALSE(fs::exists(target));
}

// The status tells the kinds of failure apart: 12 for a server that is unavailable, 7 for a
// request it refuses, 17 for an empty successful answer, and 8 for an answer that cannot be used.
TEST_F(PackageDownloadTest, PackageListFailures) {
  struct Case {
    const char* name;
    int httpStatus;
    std::string body;
    int status;
    const char* errorMessage;  // "" : not an error JSON
  } cases[] = {
      {"unavailable", 503, "down", 12, "Error fetching package from server Cannot get package details: 503"},
      {"refused", 404, R"({"errorDetails":"no such component"})", 7,
       "Error fetching package from server Cannot get package details: 404"},
      {"no releases", 200, "", 17, ""},
      {"no array", 200, "{}", 8, "Unable to find package for component : 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
      {"files no array", 200, R"([{"version":"1","targetArch":"any","osDistType":"Debian","files":{}}])", 8,
       "Failed parsing component id : 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
      {"file without token", 200,
       R"([{"version":"1","targetArch":"any","osDistType":"Debian","files":[{"filename":"a"}]}])", 8,
       "Error getting download token from Server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerPackageList(c.httpStatus, c.body);
    std::string path, token, error;
    EXPECT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, false, "", ""), c.status);
    EXPECT_EQ(path, "");
    // Status 17 comes with a plain sentence instead of JSON, so member() would report a parse
    // failure here.
    if (c.status == 17) {
      EXPECT_EQ(error, std::string("No releases are available for the component: ") + COMPONENT_ID);
    } else {
      EXPECT_EQ(member(error, "errorMessage"), c.errorMessage);
    }
  }
  // A download that fails at the list must not create the cache folder either.
  EXPECT_FALSE(fs::exists(m_tmp / "ZELCache"));
}

// A token becomes a folder name and is refused if it is \"..\" or contains a slash. A file name is
// cut to its last part instead: "../../etc/x" is stored as "x", whereas "dir/.." leaves ".." and
// "/" leaves nothing, so both are refused.
TEST_F(PackageDownloadTest, NamesFromTheAnswerStayInsideTheCache) {
  struct Case {
    const char* token;
    const char* fileName;
    int status;
    const char* storedAs;  // "" : nothing stored
  } cases[] = {
      {"../x", "pkg.zel", 8, ""},
      {"..", "pkg.zel", 8, ""},
      {"a/b", "pkg.zel", 8, ""},
      {"tok-1", "../../etc/x", 0, "x"},
      {"tok-1", "dir/..", 8, ""},
      {"tok-1", "/", 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " " + c.fileName);
    m_gateway.clearRules();
    m_gateway.clearRequests();
    const std::string answer = R"([{"version":"1.0","targetArch":"any","osDistType":"Debian","files":[{"tokenId":")" +
                               std::string(c.token) + R"(","filename":")" + c.fileName + R"(","filesize":4}]}])";
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(answer);
    // The prefix answers the URL request for whatever token is sent, so a refusal must come from
    // the client's own check and not from a missing rule.
    m_gateway.onPrefix(Gateway::Main, "GET", std::string(API) + "/download/").body(IMAGE + "/f");
    m_gateway.on(Gateway::Image, "GET", "/f").body("data");
    restart();
    std::string path, token, error;
    EXPECT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), c.status);
    if (c.status == 0) {
      EXPECT_EQ(path, cacheFile(c.token, c.storedAs).string());
    } else {
      EXPECT_EQ(requestLines().size(), 1u);  // no URL asked for a name that cannot be used
      EXPECT_EQ(member(error, "errorId"), "8");
    }
    // The search starts at the root of the test's folders, so a file written beside the cache is
    // found too. rfind with position 0 tests for a prefix: a file must lie below ZELCache or the
    // data folder.
    for (const fs::path& file : filesUnder(m_root))
      EXPECT_TRUE(file.string().rfind((m_tmp / "ZELCache").string(), 0) == 0 ||
                  file.string().rfind(m_dataHome.string(), 0) == 0)
          << file;
  }
  EXPECT_FALSE(fs::exists(m_root / "etc"));
}

TEST_F(PackageDownloadTest, ComponentNamesAreResolvedThroughTheComponentList) {
  std::string error;
  // Written as a file: the store refuses a list naming a path for an id.
  fs::create_directories(m_dataHome / "catalog" / "component");
  writeFile(m_dataHome / "catalog" / "component" / "component.json",
            std::string(R"([{"id":")") + COMPONENT_ID + R"(","name":"MyTool"},{"id":"../../x","name":"Evil"}])");
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 4)}));
  // An unknown name leads to a request with an empty identifier. The 404 scripted for it becomes
  // the status 7 expected for "other" below.
  m_gateway.on(Gateway::Main, "GET", packageListPath("")).status(404).body("");
  start();
  std::int64_t size = 0;
  std::string token;
  // Names are matched without regard to case, so "mytool" finds "MyTool" and the request goes out
  // with its identifier.
  EXPECT_EQ(client()->getdownloadPackageSize("mytool", size, token, error, false, "", ""), 0);
  EXPECT_EQ(size, 4);
  // A name missing from the list asks with an empty identifier.
  EXPECT_EQ(client()->getdownloadPackageSize("other", size, token, error, false, "", ""), 7);
  // An identifier that could change the request path is not used.
  EXPECT_EQ(client()->getdownloadPackageSize("evil", size, token, error, false, "", ""), 8);
  // A stored list with a member of an unexpected type is refused, not thrown
  // (the store never writes such an answer; the file may come from elsewhere).
  writeFile(m_dataHome / "catalog" / "component" / "component.json", R"([{"id":7,"name":"MyTool"}])");
  // The same name worked above, so the changed result also shows that the stored list is read
  // again for this call, without a restart.
  EXPECT_EQ(client()->getdownloadPackageSize("mytool", size, token, error, false, "", ""), 8);
  // Four calls leave two requests: "evil" and the malformed list are turned down before anything
  // is sent.
  EXPECT_EQ(requestLines(), (std::vector<std::string>{std::string("GET ") + packageListPath() + "?OS=Linux",
                                                      std::string("GET ") + packageListPath("") + "?OS=Linux"}));
}

TEST_F(PackageDownloadTest, RefusedDownloadsLeaveNoFile) {
  // The file lies outside m_tmp, so it does not disturb the check for an empty folder, and a copy
  // made through the file URL would be noticed there.
  const fs::path secret = m_root / "secret";
  writeFile(secret, "do not copy");
  m_gateway.on(Gateway::Image, "GET", "/gone").status(404).body("not here");
  m_gateway.on(Gateway::Image, "GET", "/busy").status(503).body("busy");
  start();
  struct Case {
    const char* name;
    std::string url;
    std::string target;
    int status;
    const char* errorMessage;
  } cases[] = {
      {"only http and https", "file://" + secret.string(), (m_tmp / "out").string(), 7,
       "Error downloading package : 1"},
      {"refused", m_gateway.url(Gateway::Image) + "/gone", (m_tmp / "out").string(), 7,
       "Error downloading package : 404"},
      {"unavailable", m_gateway.url(Gateway::Image) + "/busy", (m_tmp / "out").string(), 12,
       "Error downloading package : 503"},
      {"no such folder", m_gateway.url(Gateway::Image) + "/gone", (m_tmp / "none" / "out").string(), 1,
       "Unable to open package file"},
  };
  // The last case uses the URL that answers 404 but must give 1 and not 7: a target that cannot be
  // opened decides the result before the server's answer does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(client()->downloadFromServer(c.url, c.target, 0, error, true, false), c.status);
    EXPECT_EQ(member(error, "errorMessage"), c.errorMessage);
    EXPECT_TRUE(filesUnder(m_tmp).empty());
  }
}

// A download of another length than the catalog's size, either way, is no
// package: the file goes and the direct fallback is tried; when that is wrong
// too, the download fails with nothing left in the cache.
TEST_F(PackageDownloadTest, DownloadsOfAnotherLengthThanTheCatalogsAreRefused) {
  constexpr long long MIB = 1 << 20;
  struct Case {
    const char* name;
    // The signed body is longer than the catalog's 1048576 bytes in all four cases, by as little
    // as one byte, so the fallback is always reached. The direct body then matches, is longer
    // again, or is shorter with 524288 bytes.
    long long signedBytes;  // both generated bodies, status 200
    long long directBytes;
    int status;
  } cases[] = {
      {"twice as long, then right", 2 * MIB, MIB, 0},
      {"error page longer than the package, twice", 1200000, 1200000, 12},
      {"longer, then shorter", 2 * MIB, MIB / 2, 12},
      {"one byte more, twice", MIB + 1, MIB + 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gateway.clearRules();
    m_gateway.clearRequests();
    // The message about the longer answer is expected in each case, so one left from the previous
    // pass would hide a missing one.
    m_log.clear();
    // The first case leaves a good file in the cache, and a failed download does not remove an
    // existing one, so the check for an empty folder would fail in the later cases.
    fs::remove_all(m_tmp / "ZELCache");
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", MIB)}));
    urlFor("tok-1", IMAGE + "/signed/pkg.zel");
    urlFor("tok-1", IMAGE + "/direct/pkg.zel", false);
    m_gateway.on(Gateway::Image, "GET", "/signed/pkg.zel").header("Content-Type", "text/html").generatedBody(c.signedBytes);
    m_gateway.on(Gateway::Image, "GET", "/direct/pkg.zel").generatedBody(c.directBytes);
    restart();

    std::string path, token, error;
    EXPECT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), c.status) << error;
    EXPECT_TRUE(m_log.reported("the answer is longer than the expected 1048576 bytes"));
    EXPECT_EQ(requestLines().size(), 5u);  // list, signed URL, its file, direct URL, its file
    if (c.status == 0) {
      EXPECT_EQ(static_cast<long long>(fs::file_size(path)), MIB);
      EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{path});
    } else {
      EXPECT_EQ(path, "");
      EXPECT_EQ(member(error, "errorId"), "12");
      EXPECT_TRUE(filesUnder(m_tmp).empty());
    }
  }
}

// Receiving stops at the expected size: a huge answer costs neither its
// length on disk nor its time.
TEST_F(PackageDownloadTest, ALongerAnswerIsNotReceivedBeyondTheExpectedSize) {
  // The body would be 8589934592 bytes long, while the download below expects 1000.
  m_gateway.on(Gateway::Image, "GET", "/huge").generatedBody(8LL << 30);
  start();
  const std::string target = (m_tmp / "pkg").string();
  std::string error;
  EXPECT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/huge", target, 1000, error, true, false),
            12);
  EXPECT_EQ(member(error, "errorMessage"), "Error downloading package: the answer is longer than the expected 1000 bytes");
  EXPECT_TRUE(filesUnder(m_tmp).empty());
  // The limit was for that download only.
  m_gateway.on(Gateway::Image, "GET", "/small").body("0123456789");
  restart();
  // An expected size of 0 means that the length is unknown: the 10 bytes are accepted without a
  // check. A limit of 1000 could not be noticed with so small a body, but the status shows that
  // the earlier refusal does not stick to the host.
  EXPECT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/small", target, 0, error, true, false), 0)
      << error;
  EXPECT_EQ(readFile(target), "0123456789");
}

// The no-progress span lowered for a test, restored after it.
class NoProgressSpan {
 public:
  // The span is set through a static call and so holds for the whole process. Keep the object in a
  // named variable: an unnamed temporary would undo the setting at the end of its own statement.
  explicit NoProgressSpan(long seconds) { RestClient::setNoProgressSecondsForTesting(seconds); }
  // The value 0 selects the normal span again, not a span of no seconds. As a destructor this also
  // runs when an ASSERT leaves the test early.
  ~NoProgressSpan() { RestClient::setNoProgressSecondsForTesting(0); }
};

// The host a signed URL names stalls: that host alone is given up, the
// gateway still answers the direct-URL fallback and every later request.
TEST_F(PackageDownloadTest, AStalledDownloadHostLeavesTheGatewayInUse) {
  const NoProgressSpan span(1);
  // The first two list requests, one from the download and one from the size query, get tok-1. The
  // rule is then used up and the next one hands out tok-2, whose two URLs both name the stalled
  // host.
  m_gateway.on(Gateway::Main, "GET", packageListPath())
      .json(list({release("1.0", "tok-1", "pkg.zel", 6)}))
      .times(2);
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-2", "pkg.zel", 6)}));
  urlFor("tok-1", IMAGE + "/signed/pkg.zel");
  urlFor("tok-1", MAIN + "/direct/pkg.zel", false);
  urlFor("tok-2", IMAGE + "/signed/2");
  urlFor("tok-2", IMAGE + "/direct/2", false);
  // Two of the six bytes are sent and then the connection is held open, so only the no-progress
  // span can end the request.
  m_gateway.on(Gateway::Image, "GET", "/signed/pkg.zel").body("SIGNED").truncateAt(2).stall();
  m_gateway.on(Gateway::Main, "GET", "/direct/pkg.zel").body("DIRECT");
  // Anything else on the image host would be answered at once with 6 valid bytes. If the client
  // asked that host again, the second download would succeed instead of giving 12.
  m_gateway.onPrefix(Gateway::Image, "GET", "/").body("IMAGE!");
  start();

  std::string path, token, error;
  ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
  EXPECT_EQ(readFile(path), "DIRECT");
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{path});
  const std::string image = m_gateway.url(Gateway::Image);
  EXPECT_TRUE(m_log.reported("No data moved for 1 seconds from " + image + ": request abandoned"));
  std::vector<std::string> lines = requestLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], std::string("GET ") + API + "/download/direct/tok-1");
  EXPECT_EQ(lines[4], "GET /direct/pkg.zel");
  std::int64_t size = 0;
  // This uses the second tok-1 list and shows that the gateway is still asked after the stall.
  EXPECT_EQ(client()->getdownloadPackageSize(COMPONENT_ID, size, token, error, false, "", ""), 0) << error;

  // The stalled host is not asked again in this run, whichever URL names it;
  // the gateway is.
  m_gateway.clearRequests();
  m_log.clear();
  EXPECT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 12);
  EXPECT_TRUE(m_log.reported("Not sent: " + image + " did not answer an earlier request in time"));
  EXPECT_EQ(member(error, "errorMessage"), "Error downloading complete package downloaded 0 of 6 (Not sent: " + image +
                                               " did not answer an earlier request in time)");
  lines = requestLines();
  // Neither file request is sent. The two URL requests still go out because they are addressed to
  // the gateway.
  ASSERT_EQ(lines.size(), 3u);  // list, signed URL, direct URL
  EXPECT_EQ(lines[2], std::string("GET ") + API + "/download/direct/tok-2");
}

// The gateway sends a download on with a redirect to a host that stalls:
// that host is given up, the gateway (which answered) is asked again.
TEST_F(PackageDownloadTest, AStallAfterARedirectGivesUpTheHostThatStalled) {
  const NoProgressSpan span(1);
  // The placeholder in the Location header becomes the image origin, so the request starts at the
  // gateway and stalls on the other host.
  m_gateway.on(Gateway::Main, "GET", "/moved/pkg.zel").status(302).header("Location", "{{url:image}}/stall/pkg.zel");
  m_gateway.on(Gateway::Image, "GET", "/stall/pkg.zel").body("SIGNED").truncateAt(2).stall();
  m_gateway.on(Gateway::Main, "GET", "/direct/pkg.zel").body("DIRECT");
  m_gateway.on(Gateway::Image, "GET", "/other/pkg.zel").body("OTHER!");
  start();
  const std::string target = (m_tmp / "pkg.zel").string();
  const std::string image = m_gateway.url(Gateway::Image);
  const std::string main = m_gateway.url(Gateway::Main);
  std::string error;
  // The exact status is left open here; what matters is which host the log names as given up.
  EXPECT_NE(client()->downloadFromServer(main + "/moved/pkg.zel", target, 6, error, true, false), 0);
  EXPECT_TRUE(m_log.reported("No data moved for 1 seconds from " + image + ": request abandoned"));
  // Blaming the host of the requested URL instead of the one that stalled would block the gateway
  // and make this download fail.
  EXPECT_EQ(client()->downloadFromServer(main + "/direct/pkg.zel", target, 6, error, true, false), 0) << error;
  EXPECT_EQ(readFile(target), "DIRECT");
  m_log.clear();
  // The scripted answer has the expected 6 bytes, so a failure can only come from the client
  // declining to ask this host again.
  EXPECT_NE(client()->downloadFromServer(image + "/other/pkg.zel", target, 6, error, true, false), 0);
  EXPECT_TRUE(m_log.reported("Not sent: " + image + " did not answer an earlier request in time"));
}

// An answer header that trickles in (here a byte every 150 ms, with the
// no-progress span lowered to 2 s) moves: it is not cut, although no header
// line is complete for longer than the span.
TEST_F(PackageDownloadTest, ASlowAnswerHeaderIsNotCut) {
  // At 150 ms a byte, about 13 bytes arrive within 2 s. A status line such as "HTTP/1.1 200 OK"
  // has 15 characters and takes about 2.25 s, so counting finished lines as progress would cut the
  // request, while counting bytes does not.
  const NoProgressSpan span(2);
  m_gateway.on(Gateway::Image, "GET", "/slow").body("ok").slowHeader(150);
  start();
  const std::string target = (m_tmp / "slow").string();
  std::string error;
  EXPECT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/slow", target, 2, error, true, false), 0)
      << error;
  EXPECT_EQ(readFile(target), "ok");
  // The same slow header is read once more through the call that returns the body in memory, so
  // both ways of receiving are covered.
  EXPECT_EQ(RestClient::get(m_gateway.url(Gateway::Image) + "/slow").body, "ok");
}

// A download killed by SIGTERM, SIGINT, SIGHUP or SIGQUIT takes its partial file with it; one
// killed by SIGKILL leaves it, and the next download into the cache removes
// it (but never the partial file of a download still running).
TEST_F(PackageDownloadTest, KilledDownloadsLeaveNoPartialFileBehind) {
  // Four downloads are ended by the signals in the loop, one by the first SIGKILL, and one keeps
  // running: six lists with tok-1. The count must match, because the downloads made by the test
  // process itself rely on getting tok-2 afterwards.
  constexpr int STALLED_DOWNLOADS = 6;
  m_gateway.on(Gateway::Main, "GET", packageListPath())
      .json(list({release("1.0", "tok-1", "pkg.zel", 100)}))
      .times(STALLED_DOWNLOADS);
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-2", "other.zel", 4)}));
  urlFor("tok-1", IMAGE + "/signed/pkg.zel");
  urlFor("tok-2", IMAGE + "/other.zel");
  m_gateway.on(Gateway::Image, "GET", "/signed/pkg.zel").generatedBody(100).truncateAt(10).stall();
  m_gateway.on(Gateway::Image, "GET", "/other.zel").body("data");
  start();
  // Only partial files of pkg.zel are counted, across all token folders, so the files of the
  // other.zel downloads never appear in the result.
  const auto partFiles = [&] {
    std::vector<fs::path> parts;
    if (fs::exists(m_tmp / "ZELCache"))
      for (const fs::path& file : filesUnder(m_tmp / "ZELCache"))
        if (Tamb::WebClientPrivate::isPartFileName(file.filename().string(), "pkg.zel")) parts.push_back(file);
    return parts;
  };
  // A download in a child process, waited for until its partial file is
  // there (the stand-in then holds it with 10 bytes sent); known: the partial
  // files there were before.
  const auto startDownload = [&](const std::vector<fs::path>& known) {
    // The child works on a copy of the started client. It must leave through _exit, since a normal
    // return would run the rest of the test and the fixture's clean-up a second time.
    const pid_t child = ::fork();
    if (child == 0) {
      // Ignored signals are inherited over fork, for example SIGHUP under nohup. Such a child
      // could outlive the signal, and the waitpid in endWith would then block.
      for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
      const struct rlimit noCore {0, 0};
      (void)::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action dumps one
      std::string path, token, error;
      (void)client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", "");
      ::_exit(0);
    }
    // Partial files that were there before are skipped; otherwise a leftover would end the wait
    // before the new download has begun to write.
    const auto started = [&] {
      for (const fs::path& part : partFiles())
        if (std::find(known.begin(), known.end(), part) == known.end()) return true;
      return false;
    };
    // The bound is for a hang, not a guess at how long the start takes.
    for (int i = 0; i < 6000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait gives up after 6000 rounds of 5 ms, about 30 s, and this check turns that into a
    // failure.
    EXPECT_TRUE(started());
    return child;
  };
  const auto endWith = [](pid_t child, int signal) {
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died from the signal itself. Removing the partial file and then exiting
    // with a normal status would not pass, since a parent process could no longer see why the
    // child ended.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  };

  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    endWith(startDownload({}), signal);
    EXPECT_TRUE(partFiles().empty());
  }

  // The next download of that file removes what a killed one left.
  endWith(startDownload({}), SIGKILL);
  // SIGKILL cannot be caught, so the file stays. It is remembered to tell it from the partial file
  // of the next download.
  const std::vector<fs::path> left = partFiles();
  ASSERT_EQ(left.size(), 1u);
  const pid_t running = startDownload(left);
  const std::vector<fs::path> runningPart = partFiles();
  // Exactly one file means that the leftover was removed before the new partial file was created;
  // in the other order both could be seen here.
  ASSERT_EQ(runningPart.size(), 1u);
  EXPECT_NE(runningPart, left);

  // So does any download into the cache, but a running download's stays.
  std::string path, token, error;
  // The six tok-1 lists are used up, so this fetches other.zel for tok-2. Its clean-up therefore
  // reaches beyond its own token folder and file name, and has to spare the partial file of the
  // live child.
  ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
  EXPECT_EQ(readFile(path), "data");
  EXPECT_EQ(partFiles(), runningPart);
  endWith(running, SIGKILL);
  // Killing the child removes nothing by itself; the file goes only with the next download, which
  // now finds no running owner.
  EXPECT_EQ(partFiles(), runningPart);
  ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
  EXPECT_TRUE(partFiles().empty());
}

// The cases describe the accepted form: a final name, an underscore, six digits, ".part-" and six
// letters or digits. An empty finalName accepts any final name except an empty one, while a given
// one must match in full, so "pkg" does not match a partial file of "pkg.zel".
TEST(PartFileNameTest, OnlyThePartialFilesOfDownloadsAreRecognised) {
  struct Case {
    const char* name;
    const char* finalName;
    bool part;
  } cases[] = {
      {"pkg.zel_101112.part-Ab12Cd", "pkg.zel", true},
      {"pkg.zel_101112.part-Ab12Cd", "", true},
      {"pkg.zel_101112.part-Ab12Cd", "pkg", false},
      {"pkg.zel", "pkg.zel", false},
      {"pkg.zel_101112.part-Ab12C", "", false},
      {"pkg.zel_10111.part-Ab12Cd", "", false},
      {"pkg.zel-101112.part-Ab12Cd", "", false},
      {"pkg.zel_10111x.part-Ab12Cd", "", false},
      {"pkg.zel_101112.part-Ab1/Cd", "", false},
      {"_101112.part-Ab12Cd", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.finalName);
    EXPECT_EQ(Tamb::WebClientPrivate::isPartFileName(c.name, c.finalName), c.part);
  }
}

// Peak resident memory of this process in KiB since the last reset.
long peakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The line looks like "VmHWM:   12345 kB". The label has 6 characters, and stol skips the blanks
  // before the number and stops at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // The value -1 stands for a missing entry and is caught by the caller's check for a positive
  // start value.
  return -1;
}

TEST_F(PackageDownloadTest, DownloadsStreamToDiskWithFlatMemory) {
  // This is 96 MiB, three times the 32 MiB allowed as growth below. A body kept in memory would
  // add about 98304 KiB against the limit of 32768 KiB.
  constexpr long long SIZE = 96LL << 20;
  m_gateway.on(Gateway::Image, "GET", "/big").generatedBody(SIZE);
  start();
  const std::string target = (m_tmp / "big").string();
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const long before = peakKib();
  // Without a valid start value the difference below would mean nothing, so the test stops here.
  ASSERT_GT(before, 0);
  std::string error;
  ASSERT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/big", target, SIZE, error, true, false), 0)
      << error;
  EXPECT_LT(peakKib() - before, 32 * 1024) << "the body was held in memory";
  // The length is asserted first, so the offsets read below lie within the file.
  ASSERT_EQ(static_cast<long long>(fs::file_size(target)), SIZE);
  std::ifstream in(target, std::ios::binary);
  // The samples include the first and the last byte and points between, so content that is shifted
  // or damaged on the way can be noticed without reading all 96 MiB.
  for (long long offset : {0LL, 250LL, 251LL, SIZE / 2 + 7, SIZE - 1}) {
    in.seekg(offset);
    // get() returns a byte as 0 to 255, or a negative value at the end of the file. The cast
    // brings the expected byte into the same range, as a plain char may be negative from 128 on.
    EXPECT_EQ(in.get(), static_cast<unsigned char>(Testing::generatedByte(offset))) << offset;
  }
}

}  // namespace
