// Test fixture of the catalog facade: a private data home, the web client
// pointed at the gateway stand-in, a login, and helpers that store catalog
// files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "products/catalog_helper.h"
#include "products/logged_test.h"
#include "testing/catalog_routes.h"
#include "testing/gateway_standin.h"
#include "web/tamb_web_client.h"

namespace CatalogHelperTesting {

namespace fs = std::filesystem;
using Testing::FakeProduct;
using Testing::Gateway;
namespace Routes = Testing::CatalogRoutes;

inline const char* const P1 = "a0000001-0000-4000-8000-000000000001";
inline const char* const P2 = "a0000002-0000-4000-8000-000000000002";
inline const char* const P3 = "a0000003-0000-4000-8000-000000000003";
inline const char* const COMPONENT = "c0000000-0000-4000-8000-000000000001";

// A file that cannot be opened yields an empty string, the same result as an empty file, so a test
// that must tell the two apart has to check existence itself. Binary mode keeps the bytes as
// stored.
inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent folders are made first because an output stream does not create them. An existing
// file is replaced, and the temporary stream closes at the end of its statement, so the text can
// be read back on return.
inline void spit(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string releases(const std::vector<std::string>& versions) {
  std::string text = R"({"componentID":"c0000000-0000-4000-8000-000000000001","releases":[)";
  for (std::size_t i = 0; i < versions.size(); ++i) text += (i ? "," : "") + (R"({"version":")" + versions[i] + "\"}");
  return text + "]}";
}

class CatalogHelperTest : public Testing::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    m_home = makeTempFolder("cataloghelper");
    ::setenv("TARV_DATA_HOME", m_home.c_str(), 1);
    Tamb::WebClientPrivate::setProxyFolderForTesting(m_home.string() + "/zel/");
    // The flag is static and outlives a test; left true, initialize() would return at once and
    // skip the clients' setup for this test's folder.
    CatalogHelper::isInitialized = false;
  }
  void TearDown() override {
    CatalogHelper::isInitialized = false;
    Tamb::cTambWebConnection::getInstance()->clear();
    Tamb::WebClientPrivate::setHostsForTesting(nullptr);
    Tamb::WebClientPrivate::setProxyFolderForTesting("");
    ::unsetenv("TARV_DATA_HOME");
    // The error code overloads keep cleanup from throwing. Owner permissions are added back first,
    // so a home folder that a test made read-only can still be removed.
    std::error_code ignored;
    fs::permissions(m_home, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_home, ignored);
  }

  // Points the web client at the stand-in (started with the rules so far).
  void startGateway() {
    m_gateway.start();
    const Tamb::WebClientPrivate::Hosts hosts{m_gateway.url(Gateway::Main), m_gateway.url(Gateway::Second),
                                              m_gateway.url(Gateway::Second), m_gateway.url(Gateway::Image)};
    Tamb::WebClientPrivate::setHostsForTesting(&hosts);
  }
  // A failed assertion here returns from logIn only; the calling test goes on.
  void logIn() {
    ASSERT_TRUE(CatalogHelper::initialize());
    std::string error;
    ASSERT_EQ(webClient->writeTokenFile(webClient->getTokenDir(), "A", "R", "carl", Tamb::MAIN_TOKEN_FILE, error, true),
              0);
    // Without this reset the second initialize() would return early, and the clients would not be
    // initialised again with the token file in place.
    CatalogHelper::isInitialized = false;
    ASSERT_TRUE(CatalogHelper::initialize());
  }

  fs::path catalog() const { return m_home / "catalog"; }
  void storeCatalog(const std::string& products) { spit(catalog() / "catalogV3.json", products); }
  // The text is stored unchecked, so a test can also plant a malformed document.
  void storeReleases(const std::string& id, const std::string& text) {
    spit(catalog() / "productV3" / (id + ".json"), text);
  }
  void storeProduct(const std::string& id, const std::string& text) {
    spit(catalog() / "product" / (id + ".json"), text);
  }


  fs::path m_home;
  Testing::GatewayStandin m_gateway;
};


}  // namespace CatalogHelperTesting
