// State files from the command line: what the program does with unusable
// files and folders in place of its own, parallel runs, and a failing system
// call at every point of the session and lock commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <vorpak/deployment_settings.h>

#include "app/cli_e2e_fixture.h"
#include "common/aes_string.h"
#include "testing/gateway_standin.h"

namespace {

using Testing::DATA_HOME;
using Testing::NOT_LOGGED_IN;
using Testing::TOKEN_FOLDER;
namespace fs = std::filesystem;
using Testing::Gateway;
using Testing::GatewayStandin;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char* const MAIN_TOKEN = "/var/lib/tarv/data/token/T3N0cmVsQXBpZ2VlVG9rZW4udHh0";
const char* const LOCK_FILE = "/var/lib/tarv/data/zel/aW5zdGFsbC5sb2Nr";

const char* const LOCK_FAILED = "[Error] : Vorpak lock failed\n";

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// For runs under strace: a sanitizer build's leak check cannot run under
// ptrace and would fail every run.
void noLeakCheckUnderStrace(Testing::Sandbox& box) { box.setEnv("ASAN_OPTIONS", "detect_leaks=0"); }

unsigned mode(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class StateFilesCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(box.hostPath(DATA_HOME));
  }
  // The stand-in gateways answer every login, refresh and revocation.
  void answerEverything() {
    gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/access-token")
        .json(R"({"access_token":"MA","refresh_token":"MR"})");
    gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/refresh-token")
        .json(R"({"access_token":"MA2","refresh_token":"MR2"})");
    gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/revoke-token").json("{}");
    gateway.on(Gateway::Second, "POST", "/api/tamb/token").json(R"({"access_token":"SA","refresh_token":"SR"})");
    gateway.on(Gateway::Second, "POST", "/api/tamb/revoke").json("{}");
  }
  fs::path host(const std::string& sandboxPath) const { return box.hostPath(sandboxPath); }

  GatewayStandin gateway{box};
};

// ---- Unusable files in place of state files -------------------------------------

TEST_F(StateFilesCliTest, UnusableFilesInPlaceOfStateFilesAreClearFailures) {
  struct Case {
    const char* name;
    const char* path;  // what is put in place
    const char* kind;  // "folder", "fifo", "zero" (link to /dev/zero), "huge", or file contents
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err = "";
  } cases[] = {
      {"token file is a folder: check-login", MAIN_TOKEN, "folder", {"--check-login"}, 4, NOT_LOGGED_IN},
      {"token file links to /dev/zero", MAIN_TOKEN, "zero", {"--check-login"}, 4, NOT_LOGGED_IN},
      {"token file is a FIFO", MAIN_TOKEN, "fifo", {"--check-login"}, 4, NOT_LOGGED_IN},
      {"token file is a folder: logout", MAIN_TOKEN, "folder", {"--logout"}, 1, "[Error] : Logout failed\n",
       "[Error] : Logout failed: You are not logged in to Vorpak\n"},
      {"lock file is a FIFO", LOCK_FILE, "fifo", {"--lock", "K"}, 1, LOCK_FAILED},
      {"lock file is a folder", LOCK_FILE, "folder", {"--lock", "K"}, 1, LOCK_FAILED},
      {"lock file links to /dev/zero", LOCK_FILE, "zero", {"--lock", "K"}, 1, LOCK_FAILED},
      {"lock file of 300 MB", LOCK_FILE, "huge", {"--lock", "K"}, 1, LOCK_FAILED},
      // The crypto library's complaints go into the log, not the terminal.
      {"lock file does not decrypt", LOCK_FILE, "SGVsbG8sIGxvY2sh\n", {"--lock", "K"}, 1, LOCK_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::Sandbox fresh;
    const fs::path planted = fresh.hostPath(c.path);
    fs::create_directories(planted.parent_path());
    const std::string kind = c.kind;
    if (kind == "folder") {
      fs::create_directories(planted / "inside");
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    } else if (kind == "zero") {
      fs::create_symlink("/dev/zero", planted);
    } else if (kind == "huge") {
      std::ofstream(planted).close();
      fs::resize_file(planted, 300u * 1024 * 1024);  // sparse
    } else {
      fresh.writeFile(c.path, c.kind);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), VORPAK_CLI);
    // Never a hang (reading the FIFO or /dev/zero): the run ends well within
    // the bound, or is killed at it and fails the status check.
    const auto r = fresh.run(args, "", 120);
    EXPECT_NE(r.status, 128 + SIGKILL) << "hangs";
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << "left in place";
  }
}

// State files that a command reads on its way, unusable: standard output
// stays as the command fixes it, and the reason is one line on standard
// error (a proxy file that is ignored would send every request around the
// proxy the user set). A byte-order mark in front of the proxy file, which
// people edit by hand, is no fault.
TEST_F(StateFilesCliTest, UnusableStateFilesBehindAFixedOutputAreSaidOnStandardError) {
  const std::string proxyFile = "/var/lib/tarv/data/zel/vorpak_config.txt";
  const std::string proxyUnusable = "[Error] : The proxy settings file " + proxyFile + " cannot be used (";
  struct Case {
    const char* name;
    std::string path;  // planted
    std::string contents;  // "/" for a folder
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // a prefix of the one line
  } cases[] = {
      {"proxy file with a byte-order mark", proxyFile, "\xEF\xBB\xBF{\"proxy_url\":\"127.0.0.1:9\"}\n", {"--check-login"}, 4,
       NOT_LOGGED_IN, ""},
      {"proxy file not JSON", proxyFile, "proxy=127.0.0.1:9\n", {"--check-login"}, 4, NOT_LOGGED_IN,
       proxyUnusable + "it is not one line of JSON with a text proxy_url): requests go without a proxy"},
      {"proxy file a folder", proxyFile, "/", {"--check-login"}, 4, NOT_LOGGED_IN, proxyUnusable},
      {"token file a folder: refresh", MAIN_TOKEN, "/", {"--refresh-access-token"}, 1,
       "[Error] : Refresh login access token failed, Error:\n",
       std::string("[Error] : Refresh login access token failed: cannot read the token file ") + MAIN_TOKEN +
           " (OstrelApigeeToken.txt): "},
      {"no token file: refresh", "", "", {"--refresh-access-token"}, 1,
       "[Error] : Refresh login access token failed, Error:\n",
       std::string("[Error] : Refresh login access token failed: cannot read the token file ") + MAIN_TOKEN +
           " (OstrelApigeeToken.txt): there is no such file (log in with vorpak-cli --login)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::Sandbox fresh;
    fs::create_directories(fresh.hostPath(DATA_HOME));
    if (c.contents == "/")
      fs::create_directories(fresh.hostPath(c.path) / "inside");
    else if (!c.path.empty())
      fresh.writeFile(c.path, c.contents);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), VORPAK_CLI);
    const auto r = fresh.run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_THAT(r.err, StartsWith(c.err));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.err.empty() ? 0 : 1) << r.err;
    std::string log;
    for (const auto& f : fresh.listFiles(LOG_FOLDER)) log += fresh.readFile(f);
    if (std::string(c.name) == "proxy file with a byte-order mark") {
      EXPECT_THAT(log, HasSubstr("Detected Vorpak proxy settings"));
    }
  }
}

// ---- Folders that are not what they should be ---------------------------------

TEST_F(StateFilesCliTest, ALinkedTokenFolderIsRefusedAndItsTargetUntouched) {
  const fs::path victim = host("/var/lib/tarv/victim");
  fs::create_directories(victim);
  fs::permissions(victim, static_cast<fs::perms>(0755));
  std::ofstream(victim / "precious") << "keep";
  fs::create_directory_symlink("/var/lib/tarv/victim", host(TOKEN_FOLDER));
  answerEverything();

  for (const char* command : {"--login", "--logout", "--check-login"}) {
    SCOPED_TRACE(command);
    const auto r = command == std::string("--login") ? run({command, "user", "pw", "--skip-catalog"}) : run({command});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("[Error] : Cannot use the token folder: refusing /var/lib/tarv/data/token: it is a "
                                 "link\n"));
    EXPECT_THAT(r.out, HasSubstr("[Error] : Initialization failed\n"));
  }
  EXPECT_EQ(mode(victim), 0755u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(victim)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"precious"});
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(StateFilesCliTest, OpenFoldersOfOursAreNarrowed) {
  for (const char* folder : {"/var/lib/tarv/data/zel", "/var/lib/tarv/data/token", LOG_FOLDER}) {
    fs::create_directories(host(folder));
    fs::permissions(host(folder), static_cast<fs::perms>(0777));
  }
  const auto r = run({"--lock", "K"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(mode(host("/var/lib/tarv/data/zel")), 0755u);
  EXPECT_EQ(mode(host("/var/lib/tarv/data/token")), 0700u);
  EXPECT_EQ(mode(host(LOG_FOLDER)), 0755u);

  // Storing a proxy narrows every open level on the way too.
  for (const char* folder : {"/var/lib/tarv", "/var/lib/tarv/data", "/var/lib/tarv/data/zel"})
    fs::permissions(host(folder), static_cast<fs::perms>(0777));
  EXPECT_EQ(run({"--proxy-settings", "--set", "http://proxy.example:3128"}).status, 0);
  for (const char* folder : {"/var/lib/tarv", "/var/lib/tarv/data", "/var/lib/tarv/data/zel"})
    EXPECT_EQ(mode(host(folder)), 0755u) << folder;
}

// Folders another local user planted below the data home: never used, the
// command fails and says why; what they hold is neither read nor changed.
TEST_F(StateFilesCliTest, FoldersOfAnotherUserAreRefusedNeverUsed) {
  const std::string zel = "/var/lib/tarv/data/zel", productV3 = "/var/lib/tarv/data/catalog/productV3";
  const std::string planted = R"({"proxy_url":"http://planted.example:3128"})" "\n";
  box.writeFile(zel + "/vorpak_config.txt", planted);
  fs::create_directories(host(productV3));
  for (const std::string& folder : {zel, productV3}) {
    ASSERT_EQ(::chown(host(folder).c_str(), 65534, 65534), 0);
    fs::permissions(host(folder), static_cast<fs::perms>(0777));
  }

  EXPECT_EQ(run({"--proxy-settings", "--set", "http://proxy.example:3128"}).status, 1);
  const auto r = run({"--product-list"});
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("[Error] : Initializing Product catalog failed"));

  EXPECT_EQ(box.readFile(zel + "/vorpak_config.txt"), planted);
  EXPECT_EQ(box.listFiles(productV3), std::vector<std::string>{});
  for (const std::string& folder : {zel, productV3}) EXPECT_EQ(mode(host(folder)), 0777u) << "not ours to change";
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Cannot write /var/lib/tarv/data/zel/vorpak_config.txt : refusing /var/lib/tarv/data/zel: "
                             "it belongs to another user (65534)"));
  EXPECT_THAT(log, HasSubstr("Cannot use the proxy settings folder: refusing /var/lib/tarv/data/zel: it belongs to "
                             "another user (65534)"));
  EXPECT_THAT(log, HasSubstr("refusing /var/lib/tarv/data/catalog/productV3: it belongs to another user (65534)"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Detected Vorpak proxy settings")));
}

// A link at each level from the data home down to a catalog folder: the
// command fails, and nothing is made, read or written behind the link.
TEST_F(StateFilesCliTest, LinksAtEveryFolderLevelAreNeverFollowed) {
  const std::string levels[] = {"/var/lib/tarv/data", "/var/lib/tarv/data/catalog",
                                "/var/lib/tarv/data/catalog/productV3"};
  for (const std::string& level : levels) {
    SCOPED_TRACE(level);
    const std::string target = "/var/lib/tarv/elsewhere";
    fs::remove_all(host(target));
    fs::remove_all(host("/var/lib/tarv/data"));
    fs::create_directories(host(level).parent_path());
    fs::create_directories(host(target));
    fs::create_directory_symlink(host(target), host(level));
    const auto r = run({"--product-list"});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("[Error] : Initializing Product catalog failed"));
    EXPECT_EQ(std::distance(fs::directory_iterator(host(target)), fs::directory_iterator()), 0)
        << "nothing made behind the link";
  }
}

TEST_F(StateFilesCliTest, LinksPlantedAtLogFileNamesAreNotFollowed) {
  // The names the next seconds' runs would use, each a link to a file that a
  // run as root must never append to.
  const fs::path victim = host("/var/tmp/tarv/victim");
  std::ofstream(victim) << "keep\n";
  fs::create_directories(host(LOG_FOLDER));
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 5; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "/VORPAKCLI_%Y%m%d_%H%M%S_00.log", &local);
    fs::create_symlink("/var/tmp/tarv/victim", host(std::string(LOG_FOLDER) + name));
  }
  const auto r = run({"--lock", "K"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Testing::readHostFile(victim), "keep\n");
}

TEST_F(StateFilesCliTest, ALogFolderThatCannotBeUsedIsReportedAtStartAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;
  } cases[] = {
      {"a file in the way",
       [&] {
         fs::create_directories(host("/var/tmp/tarv"));
         std::ofstream(host("/var/tmp/tarv/vorpakcli")) << "";
       },
       "refusing /var/tmp/tarv/vorpakcli: it is not a folder"},
      {"a link to another folder",
       [&] {
         fs::create_directories(host("/var/tmp/tarv/vorpakcli"));
         fs::create_directories(host("/var/tmp/tarv/elsewhere"));
         fs::create_directory_symlink("/var/tmp/tarv/elsewhere", host(LOG_FOLDER));
       },
       "refusing /var/tmp/tarv/vorpakcli/logs: it is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host("/var/tmp/tarv"));
    fs::remove_all(host("/var/lib/tarv/data/zel"));
    c.plant();
    const auto r = run({"--lock", "K"});
    // Standard output stays the command's; the reason is on standard error.
    EXPECT_EQ(r.out, "[Info] : Vorpak lock successful\n");
    EXPECT_EQ(r.err, std::string("Exception occured during logging initialization: Cannot use the log folder ") +
                         LOG_FOLDER + ": " + c.why + "\n");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(fs::is_empty(host("/var/tmp/tarv/elsewhere")));
}

// ---- Parallel runs ---------------------------------------------------------------

// Runs the command rounds times, parallel times at once, inside one sandbox
// run; the output is one exit status per line.
std::string parallelScript(const std::string& args, int rounds, int parallel) {
  return "for round in $(seq " + std::to_string(rounds) + "); do for i in $(seq " + std::to_string(parallel) +
         "); do ( " + VORPAK_CLI + " " + args +
         " >/dev/null 2>&1; echo $? >>/tmp/statuses ) & done; wait; done; cat /tmp/statuses";
}

TEST_F(StateFilesCliTest, ParallelLocksAllSucceedAndLeaveAValidLock) {
  const auto r = box.run({"/bin/sh", "-c", parallelScript("--lock K", 20, 6)}, "", 600);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 120u * 2);
  EXPECT_EQ(r.out.find_first_not_of("0\n"), std::string::npos) << r.out;
  std::string cipher = box.readFile(LOCK_FILE), plain;
  ASSERT_FALSE(cipher.empty());
  cipher.pop_back();
  ASSERT_EQ(Utils::Aes::decryptString(cipher, Settings::LOCK_AES_KEY, Settings::LOCK_AES_IV, plain, {}), 0);
  EXPECT_EQ(plain, R"({"key":"K","state":1})");
  EXPECT_TRUE(box.listFiles("/var/lib/tarv/data/zel").size() == 1u) << "no temporary file left";
}

TEST_F(StateFilesCliTest, ParallelTokenRefreshesAllSucceedAndLeaveAValidTokenFile) {
  answerEverything();
  ASSERT_EQ(run({"--login", "user", "pw", "--skip-catalog"}).status, 0);
  const auto r = box.run({"/bin/sh", "-c", parallelScript("--refresh-access-token", 20, 6)}, "", 600);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 120u * 2);
  EXPECT_EQ(r.out.find_first_not_of("0\n"), std::string::npos) << r.out;
  const auto check = run({"--check-login"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "[Info] : Current logged in user is user\n");
  EXPECT_EQ(box.listFiles(TOKEN_FOLDER).size(), 4u) << "no temporary file left";
}

// ---- A failing system call at every point -----------------------------------------

// The machine identifier read with its processor description failing: the
// tokens would be stored under another key.
TEST_F(StateFilesCliTest, AnUnreadableMachineIdentifierSourceFailsTheLogin) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  noLeakCheckUnderStrace(box);
  answerEverything();
  // Through a shell: strace waits for every child of its process, the
  // stand-in gateways included.
  const auto r = box.run({"/bin/sh", "-c",
                          std::string("strace -f -qq -o /dev/null -P /proc/cpuinfo -e inject=openat:error=EIO ") +
                              VORPAK_CLI + " --login user pw --skip-catalog"},
                         "", 300);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, StartsWith("[Error] : Cannot read the machine identifier: cannot open /proc/cpuinfo: "
                                "Input/output error\n"));
  EXPECT_TRUE(box.listFiles(TOKEN_FOLDER).empty());
  EXPECT_EQ(run({"--check-login"}).status, 4);
}

struct SweepCase {
  const char* command;
  const char* calls;
};

class FaultSweepTest : public StateFilesCliTest, public ::testing::WithParamInterface<SweepCase> {};

// Every unlink, rename and fsync of each command failing in turn (every
// write and open as well with VORPAK_FULL_FAULT_SWEEP set: some minutes;
// with VORPAK_FAULT_SWEEP_KILL set each call kills the command instead, and
// only readable state is asked for).
TEST_P(FaultSweepTest, ExitStatusAndStateAgree) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string calls = GetParam().calls;
  const bool full = std::getenv("VORPAK_FULL_FAULT_SWEEP") != nullptr;
  if (!full && (calls.find("write") != std::string::npos || calls.find("open") != std::string::npos))
    GTEST_SKIP() << "set VORPAK_FULL_FAULT_SWEEP for this one";
  noLeakCheckUnderStrace(box);
  answerEverything();
  const char* fault = std::getenv("VORPAK_FAULT_SWEEP_KILL") != nullptr ? "kill" : "error";
  const auto r =
      box.run({"/bin/sh", VORPAK_FAULT_SWEEP, VORPAK_CLI, GetParam().command, calls, "100000", fault}, "", 1800);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(" disagreeing 0\n"));
  EXPECT_EQ(r.out.find("runs 0 "), std::string::npos) << "the command makes such calls";
  std::cout << GetParam().command << " " << calls << ": " << r.out.substr(r.out.rfind("runs ")) << std::flush;
}

const SweepCase SWEEPS[] = {
    {"login", "unlink,unlinkat"},   {"login", "rename,renameat,renameat2"},   {"login", "fsync"},
    {"logout", "unlink,unlinkat"},  {"logout", "fsync"},
    {"lock", "unlink,unlinkat"},    {"lock", "rename,renameat,renameat2"},    {"lock", "fsync"},
    {"unlock", "unlink,unlinkat"},  {"unlock", "rename,renameat,renameat2"},  {"unlock", "fsync"},
    {"refresh", "unlink,unlinkat"}, {"refresh", "rename,renameat,renameat2"}, {"refresh", "fsync"},
    {"login", "write"},             {"logout", "write"},                      {"lock", "write"},
    {"unlock", "write"},            {"refresh", "write"},                     {"login", "open,openat"},
    {"logout", "open,openat"},      {"lock", "open,openat"},                  {"unlock", "open,openat"},
    {"refresh", "open,openat"},
};

std::string sweepName(const ::testing::TestParamInfo<SweepCase>& info) {
  std::string calls = info.param.calls;
  calls = calls.substr(0, calls.find(','));
  return std::string(info.param.command) + "_" + calls;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweepTest, ::testing::ValuesIn(SWEEPS), sweepName);

}  // namespace
