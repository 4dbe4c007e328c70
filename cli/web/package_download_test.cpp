#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "web/download_test_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;


Json::Value parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::read(text, value)) << text;
  return value;
}

std::string member(const std::string& errorJson, const char* name) {
  const Json::Value value = parsed(errorJson);
  if (value.type() != Json::Type::Object) return "<no object>";
  const Json::Value* found = Json::findLast(value.getObject(), name);
  return found != nullptr ? found->getString() : "<missing>";
}

class PackageDownloadTest : public DownloadTest {};

TEST_F(PackageDownloadTest, SignedDownloadLandsInTheCacheWithTheExpectedBytes) {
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
  for (const fs::path& folder : {m_tmp / "ZELCache", m_tmp / "ZELCache" / COMPONENT_ID, cacheFile("tok-1", "")})
    EXPECT_EQ(permissions(folder), 0755u) << folder;
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{path});  // no partial file left behind
  EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                std::string("GET ") + packageListPath() + "?OS=Linux",
                                std::string("GET ") + API + "/download/v2/tok-1",
                                "image GET /files/pkg.zel?sig=s3cret",
                            }));
  // The signature of the URL never reaches the log.
  EXPECT_FALSE(m_log.reported("s3cret"));
  EXPECT_TRUE(m_log.reported("Downloading Package from: http://127.0.0.1:"));
}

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
    m_gateway.clearRules();
    m_gateway.clearRequests();
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", c.fileName, 4)}));
    urlFor("tok-1", c.url);
    m_gateway.onPrefix(Gateway::Main, "GET", "/files/").body("data");
    m_gateway.onPrefix(Gateway::Image, "GET", "/files/").body("data");
    restart();

    std::string path, token, error;
    ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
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
    long long truncateAt;  // -1: whole body
  } cases[] = {{"503", 503, -1}, {"404", 404, -1}, {"short", 200, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gateway.clearRules();
    m_gateway.clearRequests();
    m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 6)}));
    urlFor("tok-1", IMAGE + "/signed/pkg.zel");
    urlFor("tok-1", IMAGE + "/direct/pkg.zel", false);
    auto& signedFile = m_gateway.on(Gateway::Image, "GET", "/signed/pkg.zel").status(c.status).body("SIGNED");
    if (c.truncateAt >= 0) signedFile.truncateAt(c.truncateAt);
    m_gateway.on(Gateway::Image, "GET", "/direct/pkg.zel").body("DIRECT");
    restart();

    std::string path, token, error;
    ASSERT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, true, "", ""), 0) << error;
    EXPECT_EQ(readFile(path), "DIRECT");
    EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{path});
    EXPECT_TRUE(m_log.reported("Failed Downloading Package from: "));
    const std::vector<std::string> lines = requestLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], std::string("GET ") + API + "/download/direct/tok-1");
  }
}

TEST_F(PackageDownloadTest, ShortDownloadIsRefusedAndLeavesNoFile) {
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 100)}));
  urlFor("tok-1", IMAGE + "/signed/pkg.zel");
  urlFor("tok-1", IMAGE + "/direct/pkg.zel", false);
  m_gateway.onPrefix(Gateway::Image, "GET", "/").generatedBody(100).truncateAt(10);
  start();
  // A stale file of the wrong size from an earlier run is neither reused nor
  // replaced by a partial one.
  fs::create_directories(cacheFile("tok-1", ""));
  writeFile(cacheFile("tok-1", "pkg.zel"), "stale");

  std::string path = "unchanged", token, error;
  EXPECT_EQ(client()->downloadPackage(COMPONENT_ID, path, token, error, false, "", ""), 12);
  EXPECT_EQ(path, "");
  EXPECT_EQ(member(error, "errorMessage"), "Error downloading complete package downloaded 10 of 100");
  EXPECT_EQ(member(error, "errorId"), "12");
  EXPECT_EQ(filesUnder(m_tmp), std::vector<fs::path>{cacheFile("tok-1", "pkg.zel")});
  EXPECT_EQ(readFile(cacheFile("tok-1", "pkg.zel")), "stale");
}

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
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(releases);
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + "/" + c.branch);
    std::int64_t size = -1;
    std::string token, error;
    EXPECT_EQ(client()->getdownloadPackageSize(COMPONENT_ID, size, token, error, false, c.version, c.branch), c.status);
    EXPECT_EQ(token, c.token);
    if (c.status == 8) {
      EXPECT_TRUE(m_log.reported(std::string("Received empty file token id for version - ") + c.version));
    }
  }
}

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
  EXPECT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/big.zel", target, size, error, true, false),
            12);
  EXPECT_EQ(member(error, "errorMessage"), "Error downloading complete package downloaded 10 of 3221225472");
  EXPECT_FALSE(fs::exists(target));
}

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
    if (c.status == 17) {
      EXPECT_EQ(error, std::string("No releases are available for the component: ") + COMPONENT_ID);
    } else {
      EXPECT_EQ(member(error, "errorMessage"), c.errorMessage);
    }
  }
  EXPECT_FALSE(fs::exists(m_tmp / "ZELCache"));
}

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
    for (const fs::path& file : filesUnder(m_root))
      EXPECT_TRUE(file.string().rfind((m_tmp / "ZELCache").string(), 0) == 0 ||
                  file.string().rfind(m_dataHome.string(), 0) == 0)
          << file;
  }
  EXPECT_FALSE(fs::exists(m_root / "etc"));
}

TEST_F(PackageDownloadTest, ComponentNamesAreResolvedThroughTheComponentList) {
  std::string error;
  ASSERT_EQ(store()->componentsResponse(std::string(R"([{"id":")") + COMPONENT_ID + R"(","name":"MyTool"},)" +
                                            R"({"id":"../../x","name":"Evil"}])",
                                        error),
            0);
  m_gateway.on(Gateway::Main, "GET", packageListPath()).json(list({release("1.0", "tok-1", "pkg.zel", 4)}));
  m_gateway.on(Gateway::Main, "GET", packageListPath("")).status(404).body("");
  start();
  std::int64_t size = 0;
  std::string token;
  EXPECT_EQ(client()->getdownloadPackageSize("mytool", size, token, error, false, "", ""), 0);
  EXPECT_EQ(size, 4);
  // A name missing from the list asks with an empty identifier.
  EXPECT_EQ(client()->getdownloadPackageSize("other", size, token, error, false, "", ""), 7);
  // An identifier that could change the request path is not used.
  EXPECT_EQ(client()->getdownloadPackageSize("evil", size, token, error, false, "", ""), 8);
  // A stored list with a member of an unexpected type is refused, not thrown
  // (the store never writes such an answer; the file may come from elsewhere).
  writeFile(m_dataHome / "catalog" / "component" / "component.json", R"([{"id":7,"name":"MyTool"}])");
  EXPECT_EQ(client()->getdownloadPackageSize("mytool", size, token, error, false, "", ""), 8);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{std::string("GET ") + packageListPath() + "?OS=Linux",
                                                      std::string("GET ") + packageListPath("") + "?OS=Linux"}));
}

TEST_F(PackageDownloadTest, RefusedDownloadsLeaveNoFile) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(client()->downloadFromServer(c.url, c.target, 0, error, true, false), c.status);
    EXPECT_EQ(member(error, "errorMessage"), c.errorMessage);
    EXPECT_TRUE(filesUnder(m_tmp).empty());
  }
}

// Peak resident memory of this process in KiB since the last reset.
long peakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST_F(PackageDownloadTest, DownloadsStreamToDiskWithFlatMemory) {
  constexpr long long SIZE = 96LL << 20;
  m_gateway.on(Gateway::Image, "GET", "/big").generatedBody(SIZE);
  start();
  const std::string target = (m_tmp / "big").string();
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const long before = peakKib();
  ASSERT_GT(before, 0);
  std::string error;
  ASSERT_EQ(client()->downloadFromServer(m_gateway.url(Gateway::Image) + "/big", target, SIZE, error, true, false), 0)
      << error;
  EXPECT_LT(peakKib() - before, 32 * 1024) << "the body was held in memory";
  ASSERT_EQ(static_cast<long long>(fs::file_size(target)), SIZE);
  std::ifstream in(target, std::ios::binary);
  for (long long offset : {0LL, 250LL, 251LL, SIZE / 2 + 7, SIZE - 1}) {
    in.seekg(offset);
    EXPECT_EQ(in.get(), static_cast<unsigned char>(Testing::generatedByte(offset))) << offset;
  }
}

}  // namespace
