// Test fixture for the web client's catalog operations: the web client
// fixture, a catalog store and chipset store below the same data home, and a
// logged-in user.
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog_client.h"
#include "catalog/chipset_catalog.h"
#include "testing/catalog_routes.h"
#include "web/web_client_fixture.h"

namespace WebClientTesting {

class CatalogWebTest : public WebClientTest {
 protected:
  static constexpr const char* USER = "carl";  // the user whose token loginAs stores

  void SetUp() override {
    WebClientTest::SetUp();
    store()->setCallback(&m_log);
    Tamb::cChipsetCatalog::getInstance()->setCallback(&m_log);
    (void)store()->initialize();
    ASSERT_EQ(Tamb::cChipsetCatalog::getInstance()->initialize(), 0);
  }
  void TearDown() override {
    store()->setCallback(nullptr);
    Tamb::cChipsetCatalog::getInstance()->setCallback(nullptr);
    WebClientTest::TearDown();
  }

  static Tamb::cCatalogClient* store() { return Tamb::cCatalogClient::getInstance(); }

  // Starts the stand-in and initialises the client with a stored token of
  // USER (or of nobody).
  void startLoggedIn(bool loggedIn = true) {
    startGateway();
    if (loggedIn)
      loginAs("ACCESS-1", "REFRESH-1");
    else
      ASSERT_EQ(initClient(), 0);
  }

  fs::path catalogFolder() const { return m_dataHome / "catalog"; }
  fs::path releaseFile(const std::string& id) const { return catalogFolder() / "productV3" / (id + ".json"); }

  std::vector<std::string> targets() const {
    std::vector<std::string> sent;
    for (const auto& r : m_gateway.requests()) sent.push_back(r.target);
    return sent;
  }
};

}  // namespace WebClientTesting
