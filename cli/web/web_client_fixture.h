// Test fixture for the web client singleton: a private data home and proxy
// folder, the stand-in gateways on free ports, and a callback that records
// every text the client reports.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/tamb_callback.h"
#include "testing/gateway_standin.h"
#include "web/tamb_web_client.h"

namespace WebClientTesting {

namespace fs = std::filesystem;

class RecordingCallback : public Tamb::cTambCallback {
 public:
  void error(std::string text) override { errors.push_back(text); }
  void info(std::string text) override { infos.push_back(text); }
  // Every reported text, errors and infos, in one list.
  std::vector<std::string> all() const {
    std::vector<std::string> texts = errors;
    texts.insert(texts.end(), infos.begin(), infos.end());
    return texts;
  }
  bool reported(const std::string& part) const {
    for (const std::string& text : all())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  void clear() {
    errors.clear();
    infos.clear();
  }
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned permissions(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
}

class WebClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "webclient.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_root = templ;
    m_dataHome = m_root / "data";
    m_proxyFolder = m_root / "zel";
    fs::create_directories(m_dataHome);
    fs::create_directories(m_proxyFolder);
    ::setenv("TARV_DATA_HOME", m_dataHome.c_str(), 1);
    Tamb::WebClientPrivate::setProxyFolderForTesting(m_proxyFolder.string() + "/");
    client()->setCallback(&m_log);
  }

  void TearDown() override {
    client()->setCallback(nullptr);
    Tamb::cTambWebConnection::getInstance()->clear();
    client()->proxyserverList.clear();
    Tamb::WebClientPrivate::setHostsForTesting(nullptr);
    Tamb::WebClientPrivate::setProxyFolderForTesting("");
    Tamb::WebClientPrivate::setFreeSpaceProbeForTesting(nullptr);
    ::unsetenv("TARV_DATA_HOME");
    std::error_code ignored;
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
  }

  static Tamb::cTambWebClient* client() { return Tamb::cTambWebClient::getInstance(); }

  // Starts the stand-in with the rules added so far and points the endpoint
  // sets at it.
  void startGateway() {
    m_gateway.start();
    const Tamb::WebClientPrivate::Hosts hosts{m_gateway.url(Testing::Gateway::Main),
                                              m_gateway.url(Testing::Gateway::Second),
                                              m_gateway.url(Testing::Gateway::Second),
                                              m_gateway.url(Testing::Gateway::Image)};
    Tamb::WebClientPrivate::setHostsForTesting(&hosts);
  }

  // Initialises the client as the session commands do; the logged-in user is
  // read again, so nothing of an earlier test carries over.
  int initClient() {
    const int status = client()->initialize("VORPAKCLI", "1.0.118.3", "CLI", false);
    client()->setLoggedInUser();
    return status;
  }

  // Initialises the client with a stored main token of the user "carl".
  void loginAs(const std::string& access, const std::string& refresh) {
    ASSERT_EQ(initClient(), 0);
    std::string error;
    ASSERT_EQ(client()->writeTokenFile(client()->getTokenDir(), access, refresh, "carl", Tamb::MAIN_TOKEN_FILE, error,
                                       true),
              0);
    ASSERT_EQ(initClient(), 0);
  }

  fs::path tokenDir() const { return m_dataHome / "token"; }
  // True when the token folder holds nothing but its lock file.
  bool tokenDirEmpty() const {
    for (const auto& entry : fs::directory_iterator(tokenDir()))
      if (entry.path().filename() != ".vorpak-cli.lock") return false;
    return true;
  }
  fs::path tokenPath(const std::string& logicalName, bool encoded = true) const {
    return tokenDir() / (encoded ? Tamb::cTambWebClient::encodedTokenName(logicalName) : logicalName);
  }

  // No reported text holds any of the secrets. The test's own folder is left
  // out of the search: its name has random letters (mkdtemp) that may spell
  // a short secret such as "SR" in a reported file path.
  void expectNoneReported(const std::vector<std::string>& secrets) const {
    const std::string root = m_root.string();
    for (const std::string& text : m_log.all()) {
      std::string searched = text;
      for (std::size_t at = searched.find(root); at != std::string::npos; at = searched.find(root, at))
        searched.replace(at, root.size(), "<test folder>");
      for (const std::string& secret : secrets) EXPECT_EQ(searched.find(secret), std::string::npos) << text;
    }
  }

  fs::path m_root;
  fs::path m_dataHome;
  fs::path m_proxyFolder;
  RecordingCallback m_log;
  Testing::GatewayStandin m_gateway;
};

}  // namespace WebClientTesting
