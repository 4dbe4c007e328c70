#include "web/tamb_web_client.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "web/web_client_fixture.h"

namespace {

using namespace WebClientTesting;
using Tamb::cTambWebConnection;
using Testing::Gateway;

class WebClientCoreTest : public WebClientTest {};

TEST_F(WebClientCoreTest, InitialisationFillsTheSlots) {
  startGateway();
  ASSERT_EQ(initClient(), 0);
  const std::string main = m_gateway.url(Gateway::Main);
  const std::string second = m_gateway.url(Gateway::Second);
  const std::string image = m_gateway.url(Gateway::Image);
  struct SlotCase {
    int slot;
    std::string base;
    bool redirects;
    bool jsonContent;
    bool clientHeaders;
  } cases[] = {
      {0, main + "/vorpak/v1/tamb/", true, true, true},
      {1, second + "/tamb/", true, true, false},
      {2, main + "/vorpak/v1/telematics/storage/zv-telematics-prod/", false, false, true},
      {3, main + "/vorpak/v1/ostrel", true, true, true},
      {4, image + "/", true, true, false},
      {6, second + "/telematics/storage/zv-telematics-prod/", false, false, false},
      {7, second + "/ostrel/", true, true, false},
      {8, image + "/", true, true, false},
  };
  // A second initialisation rebuilds the connections without doubling
  // anything.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_EQ(initClient(), 0);
    }
    for (const SlotCase& c : cases) {
      SCOPED_TRACE("round " + std::to_string(round) + " slot " + std::to_string(c.slot));
      RestClient::Connection* connection = cTambWebConnection::getInstance()->getConnection(c.slot);
      ASSERT_NE(connection, nullptr);
      const RestClient::Connection::Info info = connection->GetInfo();
      EXPECT_EQ(info.baseUrl, c.base);
      EXPECT_EQ(info.followRedirects, c.redirects);
      EXPECT_EQ(info.headers.count("Content-Type"), c.jsonContent ? 1u : 0u);
      EXPECT_EQ(info.headers.count("Authorization"), 0u);
      EXPECT_EQ(info.proxy, "");
      if (c.clientHeaders) {
        EXPECT_EQ(info.headers.at("X-TARV-ClientId"), client()->endpoints().clientId);
        EXPECT_EQ(info.headers.at("X-TARV-TokenType"), "OAuth");
        EXPECT_EQ(info.headers.at("X-TARV-AppName"), "VORPAKCLI:1.0.118.3");
        EXPECT_EQ(info.headers.at("X-TARV-ClientType"), "CLI");
      } else {
        EXPECT_EQ(info.headers.count("X-TARV-ClientId"), 0u);
      }
    }
  }
  EXPECT_EQ(cTambWebConnection::getInstance()->getConnection(5), nullptr);
  EXPECT_EQ(cTambWebConnection::getInstance()->getConnection(9), nullptr);
  EXPECT_EQ(cTambWebConnection::getInstance()->getConnection(10), nullptr);
  EXPECT_EQ(client()->endpoints().tokenUrl, main + "/ent/v1/oauth-ropc/");
  EXPECT_EQ(client()->endpoints().revokeTokenUrl, main + "/ent/v1/oauth-ropc/revoke-token");
  EXPECT_EQ(client()->endpoints().braskTokenUrl, second + "/api/tamb/token");
  EXPECT_EQ(client()->endpoints().braskRevokeTokenUrl, second + "/api/tamb/revoke");
  EXPECT_EQ(client()->getTokenDir(), m_dataHome.string() + "/token/");
  EXPECT_EQ(permissions(tokenDir()), 0700u);
  EXPECT_TRUE(m_log.reported("No token yet"));
  EXPECT_TRUE(m_log.reported("Web Client Version 0.2.29.30"));
}

TEST_F(WebClientCoreTest, StoredTokenGoesOnTheCatalogAndTelemetrySlots) {
  m_gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb/catalog").json("{}");
  startGateway();
  ASSERT_EQ(initClient(), 0);
  std::string error;
  ASSERT_EQ(client()->writeTokenFile(client()->getTokenDir(), "ACCESS-1", "REFRESH-1", "user", Tamb::MAIN_TOKEN_FILE,
                                     error, true),
            0);
  ASSERT_EQ(initClient(), 0);
  auto* holder = cTambWebConnection::getInstance();
  EXPECT_EQ(holder->getConnection(0)->GetHeaders().at("Authorization"), "Bearer ACCESS-1");
  EXPECT_EQ(holder->getConnection(2)->GetHeaders().at("Authorization"), "Bearer ACCESS-1");
  for (int slot : {1, 3, 4, 6, 7, 8}) EXPECT_EQ(holder->getConnection(slot)->GetHeaders().count("Authorization"), 0u);
  EXPECT_EQ(client()->getLoggedInUser(), "user");

  // On the wire: headers in name order, the tracing identifier last.
  Tamb::GatewayCall call;
  call.target = "catalog";
  RestClient::Response response;
  ASSERT_EQ(client()->callGateway(call, response, error), 0);
  const auto sent = m_gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [name, value] : sent[0].headers)
    if (name == "Authorization" || name == "Content-Type" || name.rfind("X-TARV-", 0) == 0) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "Content-Type", "X-TARV-AppName", "X-TARV-ClientId",
                                             "X-TARV-ClientType", "X-TARV-TokenType", "X-TARV-TracingID"}));
  EXPECT_EQ(sent[0].target, "/vorpak/v1/tamb/catalog");
  expectNoneReported({"ACCESS-1", "REFRESH-1"});
}

TEST_F(WebClientCoreTest, TokenFolderThatCannotBeMadeFailsTheInitialisation) {
  startGateway();
  const std::string missing = (m_root / "nowhere").string();
  ::setenv("TARV_DATA_HOME", missing.c_str(), 1);
  EXPECT_EQ(client()->initialize("VORPAKCLI", "1.0.118.3", "CLI", false), 1);
  EXPECT_TRUE(m_log.reported("Failed create_directories : " + missing + "/token/ Error Code : 2 Error String : "));
}

TEST_F(WebClientCoreTest, ExistingTokenFolderBecomesOwnerOnly) {
  startGateway();
  fs::create_directories(tokenDir());
  fs::permissions(tokenDir(), fs::perms(0755));
  ASSERT_EQ(initClient(), 0);
  EXPECT_EQ(permissions(tokenDir()), 0700u);
}

TEST_F(WebClientCoreTest, StoredProxyGoesOnEverySlot) {
  startGateway();
  writeFile(m_proxyFolder / Tamb::PROXY_CONFIG_FILE, R"({"proxy_url":"carl:secret@proxy.local:3128"})" "\n");
  ASSERT_EQ(initClient(), 0);
  for (int slot : {0, 1, 2, 3, 4, 6, 7, 8}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(cTambWebConnection::getInstance()->getConnection(slot)->GetInfo().proxy,
              "http://carl:secret@proxy.local:3128");
  }
  EXPECT_TRUE(m_log.reported("Detected Vorpak proxy settings"));
  expectNoneReported({"secret"});
}

TEST_F(WebClientCoreTest, StagingSetChangesTheSecondGatewayPath) {
  startGateway();
  ASSERT_EQ(client()->initialize("VORPAKCLI", "1.0.118.3", "CLI", true), 0);
  EXPECT_EQ(cTambWebConnection::getInstance()->getConnection(1)->GetInfo().baseUrl,
            m_gateway.url(Gateway::Second) + "/tamb-staging/");
  ASSERT_EQ(initClient(), 0);
  EXPECT_EQ(cTambWebConnection::getInstance()->getConnection(1)->GetInfo().baseUrl,
            m_gateway.url(Gateway::Second) + "/tamb/");
}

}  // namespace
