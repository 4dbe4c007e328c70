// The commands that talk to a server, from the command line, when the road
// there fails: a server whose certificate is refused, a server error, libcurl
// that cannot be loaded. Standard output keeps the command's own lines; the
// reason is one line on standard error. And the two files the installer tool
// shares with vorpak-cli, which stay below /var/lib/tarv/data/zel whatever
// TARV_DATA_HOME says: a proxy set there carries the requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <vorpak/deployment_settings.h>

#include "app/cli_e2e_fixture.h"
#include "testing/gateway_standin.h"

namespace {

using Testing::DATA_HOME;
using Testing::Gateway;
using Testing::GatewayStandin;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const char* const MAIN_TOKEN_PATH = "/ent/v1/oauth-ropc/access-token";
const char* const SECOND_TOKEN_PATH = "/api/tamb/token";
const char* const PROXY_FILE = "/var/lib/tarv/data/zel/vorpak_config.txt";
const char* const PROXY_PORT = "18445";
const char* const PROXY_RECORD = "/tmp/proxy-standin.jsonl";
const char* const OTHER_HOME = "/var/lib/tarv/home";

// A bucket of telemetry records of this month, which the upload sends.
std::string telemetryBucket() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m.ctlx", &local);
  return std::string("/var/lib/tarv/data/telematics/") + Settings::VORPAK3_PRODUCT_ID + "/CFiles/" + name;
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Starts the proxy stand-in on PROXY_PORT inside the sandbox (an https proxy
// whose certificate every client refuses, with tls) and returns once it
// listens.
std::string proxyService(bool tls) {
  const std::string started = "/tmp/proxy-standin.started";
  return std::string("rm -f ") + started + "\nmkfifo " + started + "\n'" + Testing::pythonInterpreter() + "' -S '" +
         VORPAK_PROXY_STANDIN + "' --exit-with-parent --port " + PROXY_PORT + " --record " + PROXY_RECORD +
         (tls ? std::string(" --tls '") + VORPAK_REFUSED_CERTIFICATE + "'" : std::string()) +
         " --ready-fd 3 >>/tmp/proxy-standin.log 2>&1 3>" + started + " &\n" +
         "proxy_standin_said=\nread -r proxy_standin_said <" + started + " || true\nrm -f " + started + "\n" +
         "if [ \"$proxy_standin_said\" != ready ]; then cat /tmp/proxy-standin.log >&2; exit 1; fi\n";
}

class NetworkFailuresCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(box.hostPath(DATA_HOME));
  }
  void logIn() {
    gateway.clearRules();
    gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).json(R"({"access_token":"main-access","refresh_token":"MR"})");
    gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(R"({"access_token":"second-access","refresh_token":"SR"})");
    const auto r = run({"--login", "user", "pw", "--skip-catalog"});
    ASSERT_EQ(r.status, 0) << r.out << r.err << gateway.log();
    gateway.clearRules();
    gateway.clearRequests();
  }

  GatewayStandin gateway{box};
};

// One command that talks to a server: its arguments, and its status and
// standard output when the server cannot be used. Where the command's own
// lines carry the error text (reasonShown), that text holds the reason and
// standard error stays empty; elsewhere standard output is the fixed text
// out and the reason is one line on standard error.
struct NetworkCommand {
  std::vector<std::string> args;
  int status;
  std::string out;
  bool reasonShown = false;
};

const std::vector<NetworkCommand>& networkCommands() {
  static const std::vector<NetworkCommand> commands = {
      {{"--login", "user", "pw", "--skip-catalog"}, 1, "[Error] : ", true},
      {{"--logout"}, 1, "[Error] : Logout failed\n"},
      {{"--refresh-access-token"}, 1, "[Error] : Refresh login access token failed, Error:{", true},
      {{"--refresh-braskaccess-token"}, 1, "[Error] : Refresh Brask login access token failed, Error:{", true},
      {{"--catalog-refresh"}, 1, "[Info] : Fetching product catalog ....\n[Error] : Product catalog refresh failed\n"},
      {{"--chipset-catalog-refresh"}, 1,
       "[Info] : Fetching chipset catalog ....\n[Error] : chipset catalog refresh failed\n"},
      {{"--upload-telematics"}, 0, "[Info] : Current logged in user is user\n"},
  };
  return commands;
}

// Every command that talks to a server, against a server whose certificate
// is refused (all requests go through an https proxy that no client trusts)
// and against a server that answers 500: the command's own standard output,
// and the reason said once.
TEST_F(NetworkFailuresCliTest, EveryNetworkCommandSaysWhyItFailed) {
  box.addService(proxyService(true));
  for (const bool refusedCertificate : {true, false}) {
    for (const NetworkCommand& c : networkCommands()) {
      const std::string command = c.args.front();
      SCOPED_TRACE((refusedCertificate ? "refused certificate: " : "server error: ") + command);
      std::filesystem::remove(box.hostPath(PROXY_FILE));
      std::filesystem::remove_all(box.hostPath(Testing::TOKEN_FOLDER));
      if (command != "--login") logIn();
      box.writeFile(telemetryBucket(), "one record");
      gateway.clearRules();
      gateway.clearRequests();
      if (refusedCertificate) {
        box.writeFile(PROXY_FILE, std::string(R"({"proxy_url":"https://127.0.0.1:)") + PROXY_PORT + "\"}\n");
      } else {
        gateway.onAny(Gateway::Main).status(500).json(R"({"errorDescription":"down for repairs"})");
        gateway.onAny(Gateway::Second).status(500).json(R"({"errorDescription":"down for repairs"})");
      }
      const auto r = run(c.args);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      const std::string reason = refusedCertificate ? "certificate" : "500";
      if (c.reasonShown) {
        EXPECT_THAT(r.out, StartsWith(c.out));
        EXPECT_THAT(r.out, HasSubstr(reason));
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_THAT(r.err, StartsWith("[Error] : "));
        EXPECT_THAT(r.err, HasSubstr(reason));
      }
      if (refusedCertificate) {
        EXPECT_TRUE(gateway.requests().empty()) << gateway.log();
      } else {
        EXPECT_FALSE(gateway.requests().empty());
      }
      // The upload keeps what it could not send, for the next one.
      if (command == "--upload-telematics") {
        EXPECT_EQ(box.readFile(telemetryBucket()), "one record");
      }
    }
  }
}

// Without libcurl (it is loaded at run time) every network command says so,
// once, naming the library; nothing is sent.
TEST_F(NetworkFailuresCliTest, EveryNetworkCommandSaysThatLibcurlIsMissing) {
  logIn();
  box.writeFile(telemetryBucket(), "one record");
  box.setSetup(
      "for library in /usr/lib/*/libcurl.so.4 /usr/lib/libcurl.so.4; do\n"
      "  [ -e \"$library\" ] && mount --bind /dev/null \"$library\"\n"
      "done\ntrue\n");
  std::vector<NetworkCommand> commands = networkCommands();
  commands.push_back({{"--check-login"}, 2, ""});
  commands.push_back({{"--download-only", "Tool"}, 1, ""});
  for (const NetworkCommand& c : commands) {
    SCOPED_TRACE(c.args.front());
    const auto r = run(c.args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_THAT(r.err, StartsWith("[Error] : Cannot load libcurl.so.4: ")) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("libcurl"))) << r.out;
  }
  EXPECT_TRUE(gateway.requests().empty());
}

// With TARV_DATA_HOME set to another folder, the proxy setting is written
// where the installer tool reads it, /var/lib/tarv/data/zel, and the login
// goes through that proxy; the session's files lie below the data home.
TEST_F(NetworkFailuresCliTest, AProxySetWithAnotherDataHomeLiesWhereTheToolReadsItAndCarriesTheLogin) {
  box.addService(proxyService(false));
  std::filesystem::create_directories(box.hostPath(OTHER_HOME));
  box.setEnv("TARV_DATA_HOME", OTHER_HOME);
  auto r = run({"--proxy-settings", "--set", std::string("http://127.0.0.1:") + PROXY_PORT});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box.readFile(PROXY_FILE), std::string(R"({"proxy_url":"http://127.0.0.1:)") + PROXY_PORT + "\"}\n");
  EXPECT_FALSE(box.exists(std::string(OTHER_HOME) + "/zel/vorpak_config.txt"));

  gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).json(R"({"access_token":"main-access","refresh_token":"MR"})");
  gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH).json(R"({"access_token":"second-access","refresh_token":"SR"})");
  r = run({"--login", "user", "pw", "--skip-catalog"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "[Info] : Login is successful\n");
  const std::string tunnels = box.readFile(PROXY_RECORD);
  EXPECT_THAT(tunnels, HasSubstr(R"({"method": "CONNECT", "target": "127.0.0.1:18443"})"));
  EXPECT_THAT(tunnels, HasSubstr(R"({"method": "CONNECT", "target": "127.0.0.1:18444"})"));
  EXPECT_EQ(gateway.requests().size(), 2u);
  EXPECT_FALSE(box.listFiles(std::string(OTHER_HOME) + "/token").empty());
  EXPECT_FALSE(box.exists(std::string(DATA_HOME) + "/token"));
}

// On a fresh machine (the data home made, nothing installed yet, so no
// records folder) nothing is an unreadable record: the package clean-up
// ends as the installed records say (no package folder yet fails as it
// does whatever is installed, naming that folder), and install-info says
// that the product is not there. A records folder that is there but cannot
// be read stays an error.
TEST_F(NetworkFailuresCliTest, NothingInstalledIsNoUnreadableRecord) {
  for (const char* args : {"--cleanup", "--cleanup-packages"}) {
    SCOPED_TRACE(args);
    auto r = run({args});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, StartsWith("[Error] : Cannot open the package folder /var/lib/tarv/data/zel/packages/: "));
    EXPECT_THAT(r.err, Not(HasSubstr("installed records")));
    std::filesystem::create_directories(box.hostPath(std::string(DATA_HOME) + "/zel/packages"));
    box.writeFile(std::string(DATA_HOME) + "/zel/packages/unused.zel", "package");
    r = run({args});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(box.exists(std::string(DATA_HOME) + "/zel/packages/unused.zel"));
    std::filesystem::remove_all(box.hostPath(std::string(DATA_HOME) + "/zel"));
  }
  const auto r = run({"--install-info", "Tool"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "[Error] : Product is not available\n");
  EXPECT_EQ(r.err, "");

  // The records folder is a file: unknown what is installed.
  box.writeFile(std::string(DATA_HOME) + "/zel/components", "not a folder");
  const auto unreadable = run({"--cleanup-packages"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_THAT(unreadable.err, StartsWith("[Error] : Cannot read the installed records of the installer tool ("));
}

}  // namespace
