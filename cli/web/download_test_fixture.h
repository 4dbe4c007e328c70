// Test fixture for the package-list, download, release-notes and
// software-image members: the web client fixture plus a private TMPDIR, the
// catalog store on the private data home, and helpers for gateway paths.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_client.h"
#include "web/download_support.h"
#include "web/web_client_fixture.h"

namespace WebClientTesting {

constexpr const char* COMPONENT_ID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* PRODUCT_ID = "1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e";
constexpr const char* PACKAGE_ID = "2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f";
// Requests of slot 0 as the stand-in sees them: base path + request path.
constexpr const char* API = "/vorpak/v1/tamb/";
// The image server (another origin than the gateway's) and the gateway, in
// answers of the stand-in.
inline const std::string IMAGE = Testing::GatewayStandin::urlPlaceholder(Testing::Gateway::Image);
inline const std::string MAIN = Testing::GatewayStandin::urlPlaceholder(Testing::Gateway::Main);

inline std::string packageListPath(const std::string& componentId = COMPONENT_ID) {
  return std::string(API) + "/catalog/v3/components/" + componentId + "/packages";
}

// One release of a package list, as the gateway writes it.
inline std::string release(const std::string& version, const std::string& token, const std::string& file,
                           long long size, const std::string& branch = "main", const std::string& os = "Debian",
                           const std::string& arch = "any") {
  return R"({"version":")" + version + R"(","releaseBranch":")" + branch + R"(","targetArch":")" + arch +
         R"(","osDistType":")" + os + R"(","files":[{"tokenId":")" + token + R"(","filename":")" + file +
         R"(","filesize":)" + std::to_string(size) + "}]}";
}

inline std::string list(const std::vector<std::string>& releases) {
  std::string text = "[";
  for (const std::string& r : releases) text += (text.size() > 1 ? "," : "") + r;
  return text + "]";
}

class DownloadTest : public WebClientTest {
 protected:
  void SetUp() override {
    WebClientTest::SetUp();
    m_tmp = m_root / "tmp";
    fs::create_directories(m_tmp);
    ::setenv("TMPDIR", m_tmp.c_str(), 1);
    store()->setCallback(&m_log);
    store()->initialize();
    Tamb::WebClientPrivate::setOSDistTypeForTesting(1);  // a Debian host, whatever this one is
  }

  void TearDown() override {
    ::unsetenv("TMPDIR");
    store()->setCallback(nullptr);
    Tamb::WebClientPrivate::setOSDistTypeForTesting(0);
    WebClientTest::TearDown();
  }

  static Tamb::cCatalogClient* store() { return Tamb::cCatalogClient::getInstance(); }

  // Starts the stand-in with the rules so far and sets a bearer token.
  void start() {
    startGateway();
    ASSERT_EQ(initClient(), 0);
    client()->setBearerToken("ACCESS", {Tamb::SLOT_ENDPOINT, Tamb::SLOT_OSTREL, Tamb::SLOT_OSTREL_NON_AWS});
  }

  // Starts the stand-in again with the rules as they are now.
  void restart() {
    m_gateway.stop();
    start();
  }

  // Only the package-list request, answered so.
  void answerPackageList(int status, const std::string& body) {
    m_gateway.clearRules();
    m_gateway.on(Testing::Gateway::Main, "GET", packageListPath()).status(status).body(body);
    restart();
  }

  // The signed (or direct) URL request of a token answered with url.
  Testing::StandinRule& urlFor(const std::string& token, const std::string& url, bool signedUrl = true) {
    return m_gateway.on(Testing::Gateway::Main, "GET",
                        std::string(API) + (signedUrl ? "/download/v2/" : "/download/direct/") + token)
        .body(url);
  }

  fs::path cacheFile(const std::string& token, const std::string& name) const {
    return m_tmp / "ZELCache" / COMPONENT_ID / token / name;
  }

  // The requests received, as "METHOD target" lines (server other than main
  // prefixed with its name).
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const Testing::RecordedRequest& r : m_gateway.requests())
      lines.push_back((r.server == "main" ? "" : r.server + " ") + r.method + " " + r.target);
    return lines;
  }

  // Every regular file below the root folder of the test.
  std::vector<fs::path> filesUnder(const fs::path& folder) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
  }

  fs::path m_tmp;
};

}  // namespace WebClientTesting
