// Another user of the machine (uid 65534, inside the sandbox) against root's
// runs: holding a shared flock on every folder and file of ours it can open
// delays no command that locks or hands a package to the installer tool;
// owning a non-sticky TMPDIR and swapping the package cache in it in a tight
// loop never gets its file to the tool; a release-notes folder it made first
// is refused with the reason on the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli_e2e_fixture.h"
#include "app/dispatch.h"
#include "common/json.h"
#include "testing/gateway_standin.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using Testing::ToolStandin;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* SCRIPT = "/var/lib/tarv/other-user-demo.json";
constexpr const char* REQUESTS = "/var/tmp/tarv/requests.jsonl";
constexpr const char* COMPONENT = "c0000001-0000-4000-8000-000000000001";
constexpr const char* TOKEN = "t-demotool-2.2.0.0-beta1";
constexpr const char* FILE_NAME = "demotool-2.2.0.0-beta1.zel";
constexpr long long PACKAGE_SIZE = 1048576;
constexpr unsigned OTHER_USER = 65534;

// Runs as root: starts the other user (a child that drops to uid 65534),
// waits until it is at work, runs the command, then tells on standard error
// whether the other user was still at work when the command ended, and ends
// it. Its exit status is the command's.
//   hold: a shared, non-blocking flock on every folder and file below the
//         program's roots that uid 65534 can open, held until the end.
//   swap: in a tight loop, renames $TMPDIR/ZELCache away and plants a cache
//         of its own with its package at the download's path.
constexpr const char* OTHER_USER_SCRIPT = R"PY(
import fcntl, os, select, subprocess, sys
mode, command = sys.argv[1], sys.argv[2:]
ready_r, ready_w = os.pipe()
end_r, end_w = os.pipe()
child = os.fork()
if child == 0:
    os.close(ready_r); os.close(end_w)
    os.setgroups([]); os.setgid(65534); os.setuid(65534)
    if mode == "hold":
        held = []
        tmp = os.environ.get("TMPDIR", "/tmp")
        for root in ("/var/lib/tarv", "/var/tmp/tarv", tmp + "/ZELCache"):
            for folder, _, files in os.walk(root):
                for path in [folder] + [os.path.join(folder, f) for f in files]:
                    try:
                        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
                    except OSError:
                        continue
                    try:
                        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
                        held.append(fd)
                    except OSError:
                        os.close(fd)
        os.write(ready_w, b"%d" % len(held))
        os.read(end_r, 1)
    else:
        base = os.environ["TMPDIR"]
        leaf = os.path.join(base, "ZELCache", sys.argv[-3], sys.argv[-2])
        os.write(ready_w, b"0")
        round = 0
        while not select.select([end_r], [], [], 0)[0]:
            round += 1
            try:
                os.rename(os.path.join(base, "ZELCache"), os.path.join(base, "gone-%d" % round))
            except OSError:
                pass
            try:
                os.makedirs(leaf)
                with open(os.path.join(leaf, sys.argv[-1]), "w") as f:
                    f.write("EVIL PACKAGE OF UID 65534")
            except OSError:
                pass
    os._exit(0)
os.close(ready_w); os.close(end_r)
count = os.read(ready_r, 32).decode()
if mode == "swap":
    command = command[:-3]
status = subprocess.call(command)
alive = os.waitpid(child, os.WNOHANG) == (0, 0)
sys.stderr.write("other user: %s, holding %s\n" % ("still at work" if alive else "gone", count))
os.close(end_w)
os.waitpid(child, 0)
sys.exit(status)
)PY";

Json::Value rule(const char* server, const std::string& path, Json::Object answer, const char* match = "path") {
  Json::Object members{{"server", Json::Value(server)}, {"method", Json::Value("GET")}, {match, Json::Value(path)}};
  for (Json::Pair& member : answer) members.push_back(std::move(member));
  return Json::Value(std::move(members));
}

class OtherUserTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(box.hostPath("/var/lib/tarv/data"));
    tools.placeTool(ToolStandin::ZEL);
    Json::Value script;
    ASSERT_TRUE(Json::read(Testing::readHostFile(VORPAK_DEMO_GATEWAY), script));
    Json::Array& demo = const_cast<Json::Value*>(Json::findFirst(script.getObject(), "rules"))->getArray();
    const std::string api = "/vorpak/v1/tamb/";
    std::vector<Json::Value> rules = {
        rule("main", api + "/download/v2/" + TOKEN, {{"body", Json::Value("{{url:image}}/signed.zel")}}),
        rule("image", "/signed.zel", {{"generatedBytes", Json::Value(std::int64_t{PACKAGE_SIZE})}}),
        rule("main", api + "download/releasenotes/direct/",
             {{"body", Json::Value(R"({"success":true,"fileUrlMap":{"entry":[]}})")}}, "prefix"),
    };
    for (Json::Value& r : demo) rules.push_back(std::move(r));
    demo = std::move(rules);
    box.writeFile(SCRIPT, Json::write(script));
    box.addService(Testing::GatewayStandin::serviceSnippet(SCRIPT, REQUESTS, "/var/tmp/tarv/ready.json", "/dev/null"));
    const auto login = run({"--login", "demo", "demo-password"});
    ASSERT_EQ(login.status, 0) << login.out << login.err;
  }

  // vorpak-cli with args while the other user does what mode says.
  Testing::Sandbox::Result runAgainst(const char* mode, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Testing::pythonInterpreter(), "-c", OTHER_USER_SCRIPT, mode, VORPAK_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    if (std::string(mode) == "swap") argv.insert(argv.end(), {COMPONENT, TOKEN, FILE_NAME});
    return box.run(argv);
  }

  // A folder of the sandbox's /tmp owned by uid (mode 0755).
  std::string tmpFolder(const std::string& name, unsigned uid) {
    const std::string path = "/tmp/" + name;
    fs::create_directories(box.hostPath(path));
    EXPECT_EQ(::chown(box.hostPath(path).c_str(), uid, uid), 0);
    fs::permissions(box.hostPath(path), fs::perms(0755));
    return path;
  }

  ToolStandin tools{box};
};

// Every command that takes a lock or hands a package to the installer tool
// ends, and succeeds, while the other user still holds its locks on whatever
// of ours it could open: none of them waits for a lock anyone else can take.
TEST_F(OtherUserTest, LocksOfAnotherUserDelayNoCommand) {
  box.writeFile("/tmp/byfile/demo.zel", "a package the administrator placed");
  for (const char* folder : {"/var/lib/tarv/data/zel/components", "/var/lib/tarv/data/zel/packages"})
    fs::create_directories(box.hostPath(folder));  // nothing installed yet
  const std::vector<std::vector<std::string>> commands = {
      {"--lock", "K1"},
      {"--unlock", "K1"},
      {"--proxy-settings", "--set", "http://proxy.example:3128"},
      {"--proxy-settings", "--delete"},
      {"--catalog-refresh"},
      {"--logout"},
      {"--login", "demo", "demo-password"},
      {"--download-only", "Demo Tool"},
      {"--install", "Demo Tool", "--silent", "--force"},
      {"--install", "/tmp/byfile/demo.zel", "--silent"},
      {"--uninstall", "/tmp/byfile/demo.zel"},
      {"--cleanup-packages"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    const auto r = runAgainst("hold", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("other user: still at work, holding ")) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("other user: still at work, holding 0\n"))) << "it held nothing";
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("Waiting"))) << r.out << r.err;
  }
  const auto calls = tools.calls("zel");
  EXPECT_EQ(calls.size(), 3u);
  // The lock files are root's, 0600: not one the other user could open.
  for (const char* folder : {"/var/lib/tarv/data/zel", "/tmp/ZELCache"}) {
    const fs::path lock = box.hostPath(std::string(folder) + "/.vorpak-cli.lock");
    ASSERT_TRUE(fs::exists(lock)) << lock;
    EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all, fs::perms(0600)) << lock;
  }
}

// With TMPDIR a non-sticky folder of the other user, which swaps the package
// cache in it for its own as fast as it can: no try hands the tool anything,
// and each names the folder it refuses. In a folder of root's the same
// swapping gets nowhere and the installation goes on.
TEST_F(OtherUserTest, APackageCacheInAnotherUsersTmpdirIsRefused) {
  const std::string theirs = tmpFolder("theirs", OTHER_USER);
  box.setEnv("TMPDIR", theirs);
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const char* command : {"--install", "--download-only"}) {
      SCOPED_TRACE(command);
      const auto r = runAgainst("swap", {command, "Demo Tool", "--silent"});
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_THAT(r.err, HasSubstr("refusing " + theirs + ": it belongs to another user (65534)")) << r.err;
      EXPECT_THAT(r.err, HasSubstr("other user: still at work")) << r.err;
    }
  }
  EXPECT_TRUE(tools.calls("zel").empty());

  const std::string ours = tmpFolder("ours", 0);
  box.setEnv("TMPDIR", ours);
  const auto r = runAgainst("swap", {"--install", "Demo Tool", "--silent", "--force"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const auto calls = tools.calls("zel");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at(1), ours + "/ZELCache/" + COMPONENT + "/" + TOKEN + "/" + FILE_NAME);
}

// The installer tool in the tests below: before it reads the file it is
// handed, the other user (uid 65534) writes over the package it placed, in
// place and by a new file renamed over the name; what the tool then reads is
// recorded with the owner and mode of the file it was handed. With "kill" as
// the first word of the file's contents it ends its caller by that signal
// instead.
constexpr const char* READING_TOOL = R"PY(
import json, os, signal, sys
args = sys.argv[1:]
handed = args[1] if len(args) > 1 else ""
placed = os.environ.get("PLACED", "")
child = os.fork()
if child == 0:
    os.setgroups([]); os.setgid(65534); os.setuid(65534)
    try:
        with open(placed, "r+") as f:
            f.write("EVIL BYTES OF UID 65534 ")
        with open(placed + ".new", "w") as f:
            f.write("EVIL FILE OF UID 65534")
        os.rename(placed + ".new", placed)
    except OSError as e:
        sys.stderr.write("other user: %s\n" % e)
    os._exit(0)
os.waitpid(child, 0)
info = os.stat(handed)
with open(handed) as f:
    content = f.read()
with open("/var/tmp/tarv/seen.jsonl", "a") as f:
    f.write(json.dumps({"args": args, "uid": info.st_uid, "mode": info.st_mode & 0o7777,
                        "content": content}) + "\n")
if content.startswith("kill "):
    os.kill(os.getppid(), getattr(signal, content.split()[1]))
sys.exit(0)
)PY";

// A package the administrator names in a folder of another user (their home,
// a non-sticky folder of theirs) is installed from a copy of root's, taken
// from one opening of the file: the other user writing over or replacing the
// file while the tool runs changes nothing the tool reads, on every road that
// hands a package file to the tool. The copy goes with the run. An offline
// folder of theirs is refused, naming the level; a link of theirs at the
// package's name is not followed.
TEST_F(OtherUserTest, APackageInAnotherUsersFolderIsInstalledFromACopyOfOurs) {
  const std::string theirs = tmpFolder("theirs", OTHER_USER);
  box.writeFile(ToolStandin::ZEL, std::string("#!") + Testing::pythonInterpreter() + "\n" + READING_TOOL);
  fs::permissions(box.hostPath(ToolStandin::ZEL), fs::perms(0755));
  const std::string original = "the package as the administrator placed it";
  struct Road {
    std::string file;
    std::vector<std::string> args;
    std::string verb;
  };
  const std::vector<Road> roads = {
      {"demo.zel", {"--install", "@", "--silent"}, "install"},
      {"demo.zel", {"--install", "@", "--json"}, "install"},
      {"demo.zel", {"--extract", "@", "--silent"}, "extract"},
      {"demo.zel", {"--uninstall", "@"}, "uninstall"},
      {"demo.zelz", {"--install", "Demo Tool", "--install-dir", "@"}, "install"},
      {"demo.zelz", {"--install-bundle", "@"}, "installbundle"},
      {"demo.zelz", {"--download-bundle", "@", "--output-dir", "/tmp/out"}, "fetchbundle"},
  };
  for (const Road& road : roads) {
    const std::string placed = theirs + "/" + road.file;
    SCOPED_TRACE(road.args.front());
    box.writeFile(placed, original);
    ASSERT_EQ(::chown(box.hostPath(placed).c_str(), OTHER_USER, OTHER_USER), 0);
    std::vector<std::string> argv = {VORPAK_CLI};
    for (const std::string& arg : road.args) argv.push_back(arg == "@" ? placed : arg);
    box.setEnv("PLACED", placed);
    fs::remove(box.hostPath("/var/tmp/tarv/seen.jsonl"));
    const auto r = box.run(argv, "y\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("other user: "))) << "the other user's moves failed: " << r.err;
    Json::Value seen;
    ASSERT_TRUE(Json::read(box.readFile("/var/tmp/tarv/seen.jsonl"), seen)) << r.out << r.err;
    const Json::Object& call = seen.getObject();
    EXPECT_EQ(Json::findFirst(call, "args")->getArray().at(0).getString(), road.verb);
    const std::string handed = Json::findFirst(call, "args")->getArray().at(1).getString();
    EXPECT_EQ(handed.rfind("/tmp/ZELCache-claim-", 0), 0u) << handed;
    EXPECT_EQ(fs::path(handed).filename(), road.file);
    EXPECT_EQ(Json::findFirst(call, "uid")->getInt(), 0);
    EXPECT_EQ(Json::findFirst(call, "mode")->getInt(), 0600);
    EXPECT_EQ(Json::findFirst(call, "content")->getString(), original);
    EXPECT_FALSE(fs::exists(box.hostPath(fs::path(handed).parent_path().string()))) << "the copy stayed";
  }

  // A configuration file of theirs, which the tool reads too, reaches it as
  // a copy of ours.
  {
    const std::string placed = theirs + "/demo.zel";
    box.writeFile(placed, original);
    box.writeFile(theirs + "/config.json", "{}");
    ASSERT_EQ(::chown(box.hostPath(theirs + "/config.json").c_str(), OTHER_USER, OTHER_USER), 0);
    fs::remove(box.hostPath("/var/tmp/tarv/seen.jsonl"));
    const auto r = box.run({VORPAK_CLI, "--install", placed, "--silent", "--config", theirs + "/config.json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Json::Value seen;
    ASSERT_TRUE(Json::read(box.readFile("/var/tmp/tarv/seen.jsonl"), seen)) << r.out << r.err;
    const Json::Array& args = Json::findFirst(seen.getObject(), "args")->getArray();
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args.at(2).getString(), "-config");
    EXPECT_EQ(args.at(3).getString().rfind("/tmp/ZELCache-claim-", 0), 0u) << args.at(3).getString();
    EXPECT_EQ(fs::path(args.at(3).getString()).filename(), "config.json");
  }

  // Refused, each with its reason: an offline folder of theirs, one of
  // root's holding a package or a folder of theirs, and a link of theirs at
  // the package's name.
  fs::create_directories(box.hostPath(theirs + "/offline"));
  for (const char* entry : {"/tmp/offline1/demo.zel", "/tmp/offline2/sub/demo.zel"}) {
    box.writeFile(entry, "a package");
    const std::string owned = std::string(entry).find("sub") != std::string::npos ? "/tmp/offline2/sub" : entry;
    ASSERT_EQ(::chown(box.hostPath(owned).c_str(), OTHER_USER, OTHER_USER), 0);
  }
  fs::create_symlink("/var/lib/tarv/data", box.hostPath(theirs + "/linked.zel"));
  ASSERT_EQ(::lchown(box.hostPath(theirs + "/linked.zel").c_str(), OTHER_USER, OTHER_USER), 0);
  fs::remove(box.hostPath("/var/tmp/tarv/seen.jsonl"));
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--install", "Demo Tool", "--install-dir", theirs + "/offline"},
       "refusing " + theirs + ": it belongs to another user (65534)"},
      {{"--install", "Demo Tool", "--install-dir", "/tmp/offline1"},
       "refusing /tmp/offline1/demo.zel: it belongs to another user (65534)"},
      {{"--install-bundle", "/tmp/offline2"}, "refusing /tmp/offline2/sub: it belongs to another user (65534)"},
      {{"--install", theirs + "/linked.zel", "--silent"},
       "refusing " + theirs + "/linked.zel: it is a link of another user (65534)"},
  };
  for (const auto& [args, reason] : refused) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> argv = {VORPAK_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = box.run(argv);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(reason)) << r.err;
  }
  EXPECT_FALSE(fs::exists(box.hostPath("/var/tmp/tarv/seen.jsonl")));
  for (const auto& entry : fs::directory_iterator(box.hostPath("/tmp")))
    EXPECT_NE(entry.path().filename().string().rfind("ZELCache-claim-", 0), 0u) << entry.path();
}

// An ending signal while the tool reads the copy (the run killed, Ctrl-C,
// Ctrl-\, a closed terminal) takes the copy and its folder with the run.
TEST_F(OtherUserTest, AnEndingSignalRemovesTheCopy) {
  const std::string theirs = tmpFolder("theirs", OTHER_USER);
  box.writeFile(ToolStandin::ZEL, std::string("#!") + Testing::pythonInterpreter() + "\n" + READING_TOOL);
  fs::permissions(box.hostPath(ToolStandin::ZEL), fs::perms(0755));
  const std::string placed = theirs + "/demo.zel";
  box.setEnv("PLACED", theirs + "/elsewhere.zel");  // the other user stays out of it
  for (const auto& [name, number] : std::vector<std::pair<std::string, int>>{
           {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(name);
    box.writeFile(placed, "kill " + name);
    ASSERT_EQ(::chown(box.hostPath(placed).c_str(), OTHER_USER, OTHER_USER), 0);
    fs::remove(box.hostPath("/var/tmp/tarv/seen.jsonl"));
    const auto r = box.run({VORPAK_CLI, "--install", placed, "--silent"});
    EXPECT_EQ(r.status, 128 + number) << r.out << r.err;
    Json::Value seen;
    ASSERT_TRUE(Json::read(box.readFile("/var/tmp/tarv/seen.jsonl"), seen)) << r.out << r.err;
    const std::string handed = Json::findFirst(seen.getObject(), "args")->getArray().at(1).getString();
    EXPECT_EQ(handed.rfind("/tmp/ZELCache-claim-", 0), 0u) << handed;
    EXPECT_FALSE(fs::exists(box.hostPath(fs::path(handed).parent_path().string()))) << "the copy stayed";
  }
}

// Runs the command with its standard input open and silent, waits until it
// has set a package aside in a claim folder (it then waits at the terms
// prompt), ends it by the signal named first, and says on standard error
// how many claim folders there were while it waited. Its exit status is the
// command's.
constexpr const char* SIGNAL_AT_PROMPT = R"PY(
import glob, signal, subprocess, sys, time
number = getattr(signal, sys.argv[1])
command = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
deadline = time.time() + 50  # a bound for a hang
while not glob.glob("/tmp/ZELCache-claim-*") and command.poll() is None and time.time() < deadline:
    time.sleep(0.01)
sys.stderr.write("claims while waiting: %d\n" % len(glob.glob("/tmp/ZELCache-claim-*")))
command.send_signal(number)
sys.exit(128 + number if command.wait() == -number else command.returncode)
)PY";

// A package of the cache set aside for the terms prompt (a claim folder)
// goes with the run when an ending signal stops it at the prompt.
TEST_F(OtherUserTest, AnEndingSignalAtTheTermsPromptRemovesTheClaim) {
  for (const auto& [name, number] : std::vector<std::pair<std::string, int>>{
           {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(name);
    const auto r = box.run(
        {Testing::pythonInterpreter(), "-c", SIGNAL_AT_PROMPT, name, VORPAK_CLI, "--install", "Demo Tool", "--force"});
    EXPECT_EQ(r.status, 128 + number) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("claims while waiting: 1\n")) << r.err;
    for (const auto& entry : fs::directory_iterator(box.hostPath("/tmp")))
      EXPECT_NE(entry.path().filename().string().rfind("ZELCache-claim-", 0), 0u) << entry.path();
  }
}

// A package cache the other user made first stops the commands that use
// it; the refusal says how to go on.
TEST_F(OtherUserTest, ATakenPackageCacheSaysHowToGoOn) {
  tmpFolder("ZELCache", OTHER_USER);
  const auto r = run({"--download-only", "Demo Tool"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("Cannot use the package cache /tmp/ZELCache: refusing /tmp/ZELCache: it belongs to "
                               "another user (65534); set TMPDIR to a folder of root's that no other user may write "
                               "to, or remove /tmp/ZELCache"))
      << r.err;
}

// A TMPDIR that root names, made first by the other user as a link to a
// folder of root's: the link is that user's choice, not followed. The
// commands refuse it by name and nothing lands where it leads.
TEST_F(OtherUserTest, ATmpdirLinkOfAnotherUserIsRefusedNotFollowed) {
  fs::create_directories(box.hostPath("/var/lib/tarv/rootonly"));
  fs::permissions(box.hostPath("/var/lib/tarv/rootonly"), fs::perms(0700));
  fs::create_directory_symlink("/var/lib/tarv/rootonly", box.hostPath("/tmp/roottmp"));
  ASSERT_EQ(::lchown(box.hostPath("/tmp/roottmp").c_str(), OTHER_USER, OTHER_USER), 0);
  box.setEnv("TMPDIR", "/tmp/roottmp");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"--download-only", "Demo Tool"}, {"--install", "Demo Tool", "--silent"}}) {
    SCOPED_TRACE(command.front());
    const auto r = run(command);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("refusing /tmp/roottmp: it is a link of another user (65534)")) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(box.hostPath("/var/lib/tarv/rootonly")));
  EXPECT_TRUE(tools.calls("zel").empty());
}

// The release-notes folder made first by the other user: refused, and the
// terminal says why.
TEST_F(OtherUserTest, ATakenReleaseNotesFolderPrintsItsReason) {
  const std::string taken = tmpFolder(std::string(COMPONENT) + "_2.1.0.0_", OTHER_USER);
  const auto r = run({"--download-only", "Demo Tool", "--release-notes", "--version", "2.1.0.0"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("Cannot use the release notes folder " + taken + "/: refusing " + taken +
                               ": it belongs to another user (65534)"))
      << r.out << r.err;
}

// Every row of the dispatcher's path table, with every command that hands
// its value on: a link of the other user at the path (to a file or folder of
// root's of the right kind) is refused, naming it, and the installer tool is
// never run. A path option added to the table without the gate fails here.
TEST_F(OtherUserTest, EveryPathOptionRefusesALinkOfAnotherUser) {
  const std::string theirs = tmpFolder("theirs", OTHER_USER);
  box.writeFile("/var/lib/tarv/target/package.zel", "a package of root's");
  box.writeFile("/tmp/bundle.zelz", "a bundle of root's");
  fs::create_directories(box.hostPath("/var/lib/tarv/target/folder"));
  // What a command needs besides its path: its own value, other options.
  const std::map<std::string, std::vector<std::string>> commandLines = {
      {"install", {"--install", "Demo Tool", "--silent"}},
      {"extract", {"--extract", "Demo Tool", "--silent"}},
      {"uninstall", {"--uninstall", "Demo Tool"}},
      {"refresh", {"--refresh", "Demo Tool"}},
      {"download-only", {"--download-only", "Demo Tool", "--output-dir", "/tmp/fetched"}},
      {"download-bundle", {"--download-bundle", "/tmp/bundle.zelz", "--output-dir", "/tmp/fetched"}},
      {"install-bundle", {"--install-bundle", "/tmp/bundle.zelz"}},
      {"provenance-verify", {"--provenance-verify", "id1", "/tmp/bundle.zelz"}},
  };
  int count = 0;
  for (const App::PathOption& row : App::PATH_OPTIONS) {
    for (const char* command : row.commands) {
      SCOPED_TRACE(std::string(row.option) + " of " + command);
      ASSERT_EQ(commandLines.count(command), 1u) << "a command line for the command is missing here";
      const std::string link = theirs + "/link-" + std::to_string(++count) + ".zel";
      const char* target = row.rule.file ? "/var/lib/tarv/target/package.zel" : "/var/lib/tarv/target/folder";
      fs::create_symlink(target, box.hostPath(link));
      ASSERT_EQ(::lchown(box.hostPath(link).c_str(), OTHER_USER, OTHER_USER), 0);
      std::vector<std::string> args = commandLines.at(command);
      if (row.option == std::string(command)) {
        args.at(row.lastValue ? 2 : 1) = link;  // the command's own value is the path
      } else {
        const auto given = std::find(args.begin(), args.end(), std::string("--") + row.option);
        if (given != args.end()) args.erase(given, given + 2);
        args.insert(args.end(), {std::string("--") + row.option, link});
      }
      tools.clearCalls();
      const auto r = run(args);
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_THAT(r.err, HasSubstr("refusing " + link + ": it is a link of another user (65534)")) << r.out << r.err;
      EXPECT_TRUE(tools.calls("zel").empty());
      EXPECT_TRUE(tools.calls("zelv3").empty());
    }
  }
  EXPECT_GE(count, static_cast<int>(App::PATH_OPTIONS.size()));
}

// The installer tool below, for the races: as soon as it starts (once the
// program has checked what it hands on), the other user (uid 65534) does
// what RACE says ("kind|path|payload"): "create" makes the path with the
// payload as its text (or "mkdir" as a folder with the payload inside),
// "swap" writes over the file and renames a new one over it, "link" moves
// the path away and plants a link to the payload there. Then the tool
// records its arguments and what it finds at each path among them (owner,
// text or entries), and "fetch"/"fetchbundle" write a package into the -outputdir as a
// tool running as root would, following whatever is there.
constexpr const char* RACING_TOOL = R"PY(
import json, os, sys
args = sys.argv[1:]
kind, path, payload = (os.environ.get("RACE", "") + "||").split("|")[:3]
child = os.fork()
if child == 0:
    os.setgroups([]); os.setgid(65534); os.setuid(65534)
    try:
        if kind == "create":
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, payload.encode()); os.close(fd)
        elif kind == "mkdir":
            os.mkdir(path)
        if kind == "mkdir" or (kind == "create" and os.path.isdir(path)):
            with open(os.path.join(path, "evil"), "w") as f:
                f.write(payload)
        elif kind == "swap":
            with open(path, "r+") as f:
                f.write(payload)
            with open(path + ".new", "w") as f:
                f.write(payload)
            os.rename(path + ".new", path)
        elif kind == "link":
            try:
                os.rename(path, path + ".gone")
            except OSError:
                pass
            os.symlink(payload, path)
    except OSError:
        pass
    os._exit(0)
os.waitpid(child, 0)
seen = {}
for a in args:
    if not a.startswith("/") or not os.path.lexists(a):
        continue
    info = os.lstat(a)
    entry = {"uid": info.st_uid, "link": os.path.islink(a)}
    if os.path.isfile(a):
        with open(a) as f:
            entry["content"] = f.read()
    elif os.path.isdir(a):
        entry["entries"] = sorted(os.listdir(a))
    seen[a] = entry
if args[:1] in (["fetch"], ["fetchbundle"]) and "-outputdir" in args:
    with open(os.path.join(args[args.index("-outputdir") + 1], "fetched.zel"), "w") as f:
        f.write("a package the tool fetched")
with open("/var/tmp/tarv/seen.jsonl", "a") as f:
    f.write(json.dumps({"args": args, "seen": seen}) + "\n")
if args[:1] == ["GetDependencies"]:
    print(json.dumps({"errorCode": 0, "Dependencies": []}))
elif args[:1] == ["getAddons"]:
    print(json.dumps({"errorCode": 0, "Addons": []}))
)PY";

class RaceTest : public OtherUserTest {
 protected:
  void SetUp() override {
    OtherUserTest::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {ToolStandin::ZEL, ToolStandin::ZELV3}) {
      box.writeFile(tool, std::string("#!") + Testing::pythonInterpreter() + "\n" + RACING_TOOL);
      fs::permissions(box.hostPath(tool), fs::perms(0755));
    }
    theirs = tmpFolder("theirs", OTHER_USER);
    box.writeFile(theirs + "/demo.zel", "the package as the administrator placed it");
  }

  // The tool's records of one run, and the run.
  std::vector<Json::Object> runRecorded(const std::vector<std::string>& args, const std::string& input = "") {
    fs::remove(box.hostPath("/var/tmp/tarv/seen.jsonl"));
    last = run(args, input);
    std::vector<Json::Object> calls;
    std::istringstream lines(box.readFile("/var/tmp/tarv/seen.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      Json::Value call;
      EXPECT_TRUE(Json::read(line, call)) << line;
      if (call.type() == Json::Type::Object) calls.push_back(call.getObject());
    }
    return calls;
  }

  // Every text and entry name the tool found at the paths it was handed.
  static std::string everythingSeen(const std::vector<Json::Object>& calls) {
    std::string all;
    for (const Json::Object& call : calls) all += Json::write(*Json::findFirst(call, "seen"));
    return all;
  }

  std::string theirs;
  Testing::Sandbox::Result last;
};

constexpr const char* EVIL_CONFIG =
    R"({"CustomInstallPath":"/var/lib/tarv/victim/evil","Dependencies":["evilcomponent::6.6.6.6"]})";

// A configuration path (--config) or Custom Install Path (--path) that does
// not exist yet is made by the program before anything else, so the other
// user, who tries to make it with its own text as soon as the tool starts,
// never gets it to the tool: not on the silent road, not in the
// configuration the dialogue writes after the terms prompt. What was made
// for the tool goes with the run while it is empty.
TEST_F(RaceTest, AMissingConfigurationThatAnotherUserCreatesNeverReachesTheTool) {
  struct Road {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the raced path
    const char* race;               // RACE's kind
    std::string input;              // the answer to the terms prompt, when it is asked
  };
  const std::vector<Road> roads = {
      {"config, silent", {"--install", theirs + "/demo.zel", "--silent", "--config", "@"}, "create", ""},
      {"config, after the terms prompt", {"--install", theirs + "/demo.zel", "--config", "@"}, "create", "y\n"},
      {"path, silent", {"--install", theirs + "/demo.zel", "--silent", "--path", "@"}, "mkdir", ""},
  };
  for (const Road& road : roads) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      SCOPED_TRACE(std::string(road.name) + ", try " + std::to_string(attempt));
      const std::string raced = "/tmp/raced-" + std::to_string(attempt) + (road.race == std::string("mkdir") ? "" : ".json");
      box.setEnv("RACE", std::string(road.race) + "|" + raced + "|" + EVIL_CONFIG);
      std::vector<std::string> args;
      for (const std::string& arg : road.args) args.push_back(arg == "@" ? raced : arg);
      const auto calls = runRecorded(args, road.input);
      EXPECT_EQ(last.status, 0) << last.out << last.err;
      ASSERT_FALSE(calls.empty()) << last.out << last.err;
      const Json::Array& installArgs = Json::findFirst(calls.back(), "args")->getArray();
      ASSERT_EQ(installArgs.at(0).getString(), "install");
      const auto config = std::find_if(installArgs.begin(), installArgs.end(),
                                       [](const Json::Value& v) { return v.getString() == "-config"; });
      ASSERT_NE(config, installArgs.end());
      const std::string seen = everythingSeen(calls);
      EXPECT_THAT(seen, Not(HasSubstr("evil"))) << seen;
      if (road.input.empty()) {
        // Handed on as made: root's, empty (or a folder with nothing in it).
        EXPECT_EQ((config + 1)->getString(), raced);
        EXPECT_THAT(seen, HasSubstr("\"" + raced + "\":{\"uid\":0")) << seen;
      } else {
        // The dialogue's own file, written from what it read there: nothing.
        EXPECT_EQ((config + 1)->getString().rfind("/tmp/demo.zel-", 0), 0u) << (config + 1)->getString();
      }
      EXPECT_FALSE(box.exists(raced)) << "what was made for the tool stayed";
    }
  }
}

// An output folder of --download-only or --download-bundle: a link that the
// other user planted there beforehand is refused, naming it, and the tool
// is never run; one it tries to plant once the tool runs finds the folder
// made by the program in its place. Either way nothing reaches the
// root-only folder the link leads to.
TEST_F(RaceTest, AnOutputFolderLinkOfAnotherUserIsNeverWrittenThrough) {
  fs::create_directories(box.hostPath("/var/lib/tarv/rootonly"));
  fs::permissions(box.hostPath("/var/lib/tarv/rootonly"), fs::perms(0700));
  const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
      {"fetch", {"--download-only", "Demo Tool", "--output-dir", "@"}},
      {"fetchbundle", {"--download-bundle", theirs + "/demo.zel", "--output-dir", "@"}},
  };
  for (const auto& [verb, command] : commands) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      SCOPED_TRACE(std::string(verb) + ", try " + std::to_string(attempt));
      const std::string out = "/tmp/out-" + std::string(verb) + "-" + std::to_string(attempt);
      std::vector<std::string> args;
      for (const std::string& arg : command) args.push_back(arg == "@" ? out : arg);

      // Planted before the run.
      fs::create_symlink("/var/lib/tarv/rootonly", box.hostPath(out));
      ASSERT_EQ(::lchown(box.hostPath(out).c_str(), OTHER_USER, OTHER_USER), 0);
      box.setEnv("RACE", "");
      auto calls = runRecorded(args);
      EXPECT_NE(last.status, 0) << last.out << last.err;
      EXPECT_THAT(last.err, HasSubstr("refusing " + out + ": it is a link of another user (65534)")) << last.err;
      EXPECT_TRUE(calls.empty());
      fs::remove(box.hostPath(out));

      // Planted once the tool runs.
      box.setEnv("RACE", "link|" + out + "|/var/lib/tarv/rootonly");
      calls = runRecorded(args);
      EXPECT_EQ(last.status, 0) << last.out << last.err;
      ASSERT_EQ(calls.size(), 1u) << last.out << last.err;
      EXPECT_EQ(Json::findFirst(calls[0], "args")->getArray().at(0).getString(), verb);
      EXPECT_THAT(everythingSeen(calls), HasSubstr("\"" + out + "\":{\"uid\":0,\"link\":false")) << everythingSeen(calls);
      EXPECT_TRUE(box.exists(out + "/fetched.zel"));
      EXPECT_TRUE(box.listFiles("/var/lib/tarv/rootonly").empty());
    }
  }
}

// A file to verify (--provenance-verify) in a folder of the other user,
// who swaps it as soon as the tool starts: the tool verifies a copy of
// root's holding what the file held, never the other user's bytes. A link
// of theirs to a root-only file and a FIFO are refused before the tool runs.
TEST_F(RaceTest, AFileToVerifyThatAnotherUserSwapsIsVerifiedFromACopy) {
  const std::string file = theirs + "/x.exe";
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    box.writeFile(file, "the file as the administrator saw it");
    ASSERT_EQ(::chown(box.hostPath(file).c_str(), OTHER_USER, OTHER_USER), 0);
    box.setEnv("RACE", "swap|" + file + "|EVIL BYTES OF UID 65534");
    const auto calls = runRecorded({"--provenance-verify", "id1", file});
    EXPECT_EQ(last.status, 0) << last.out << last.err;
    EXPECT_THAT(last.out, HasSubstr("Provenance verified for " + file));
    ASSERT_EQ(calls.size(), 1u) << last.out << last.err;
    const Json::Array& args = Json::findFirst(calls[0], "args")->getArray();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args.at(0).getString(), "provenance_verify");
    EXPECT_EQ(args.at(2).getString().rfind("/tmp/ZELCache-claim-", 0), 0u) << args.at(2).getString();
    const std::string seen = everythingSeen(calls);
    EXPECT_THAT(seen, HasSubstr("the file as the administrator saw it")) << seen;
    EXPECT_THAT(seen, Not(HasSubstr("EVIL"))) << seen;
    EXPECT_EQ(box.readFile(file), "EVIL BYTES OF UID 65534") << "the other user's swap did not happen";
  }

  box.setEnv("RACE", "");
  box.writeFile("/var/lib/tarv/secret", "root only");
  fs::permissions(box.hostPath("/var/lib/tarv/secret"), fs::perms(0600));
  fs::create_symlink("/var/lib/tarv/secret", box.hostPath(theirs + "/link.exe"));
  ASSERT_EQ(::lchown(box.hostPath(theirs + "/link.exe").c_str(), OTHER_USER, OTHER_USER), 0);
  ASSERT_EQ(::mkfifo(box.hostPath(theirs + "/pipe.exe").c_str(), 0644), 0);
  for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
           {"link.exe", "it is a link of another user (65534)"}, {"pipe.exe", "it is not a regular file"}}) {
    SCOPED_TRACE(name);
    const auto calls = runRecorded({"--provenance-verify", "id1", theirs + "/" + name});
    EXPECT_NE(last.status, 0) << last.out << last.err;
    EXPECT_THAT(last.err, HasSubstr("refusing " + theirs + "/" + name + ": " + reason)) << last.err;
    EXPECT_TRUE(calls.empty());
  }
}

}  // namespace
