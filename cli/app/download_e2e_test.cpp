// Downloads and server text from the command line, against the stand-in
// gateway serving the demo catalog: a download of another length than the
// catalog says never reaches the installer tool, a package file name with a
// control character is neither stored nor printed, what a killed download
// left is removed by the next one, and no control character of a product
// name reaches the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_e2e_fixture.h"
#include "common/json.h"
#include "testing/gateway_standin.h"
#include "testing/tool_standin.h"

namespace {

namespace fs = std::filesystem;
using Testing::ToolStandin;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* SCRIPT = "/var/lib/tarv/download-demo.json";
constexpr const char* REQUESTS = "/var/tmp/tarv/requests.jsonl";
constexpr const char* CACHE = "/tmp/ZELCache";
// The release an install without a version takes.
constexpr const char* TOKEN = "t-demotool-2.2.0.0-beta1";
constexpr const char* FILE_NAME = "demotool-2.2.0.0-beta1.zel";
constexpr long long PACKAGE_SIZE = 1048576;  // the demo catalog's filesize

// The bytes a terminal takes as controls: C0 but tab and line feed, DEL,
// and C1 (raw or as UTF-8). The index of the first one, or npos.
std::size_t firstControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return i;
    if (c >= 0x80 && c <= 0x9F && (i == 0 || static_cast<unsigned char>(text[i - 1]) == 0xC2)) return i;
  }
  return std::string::npos;
}

Json::Value rule(const char* server, const std::string& path, Json::Object answer) {
  Json::Object members{{"server", Json::Value(server)}, {"method", Json::Value("GET")}, {"path", Json::Value(path)}};
  for (Json::Pair& member : answer) members.push_back(std::move(member));
  return Json::Value(std::move(members));
}

class DownloadCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(box.hostPath("/var/lib/tarv/data"));
    tools.placeTool(ToolStandin::ZEL);
  }

  // Starts the stand-in with the demo catalog, the rules given first (the
  // first rule that matches answers), and logs in.
  void serve(std::vector<Json::Value> first, const std::string& from = "", const std::string& to = "") {
    Json::Value script;
    ASSERT_TRUE(Json::read(Testing::readHostFile(VORPAK_DEMO_GATEWAY), script));
    Json::Array& demo = const_cast<Json::Value*>(Json::findFirst(script.getObject(), "rules"))->getArray();
    for (Json::Value& r : demo) {
      // An edit of the demo's answers (the package lists).
      for (Json::Pair& member : r.getObject()) {
        if (member.name != "body" || from.empty()) continue;
        std::string body = member.value.getString();
        for (std::size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
          body.replace(at, from.size(), to);
        member.value = Json::Value(body);
      }
      first.push_back(std::move(r));
    }
    demo = std::move(first);
    box.writeFile(SCRIPT, Json::write(script));
    box.addService(Testing::GatewayStandin::serviceSnippet(SCRIPT, REQUESTS, "/var/tmp/tarv/ready.json", "/dev/null"));
    const auto login = run({"--login", "demo", "demo-password"});
    ASSERT_EQ(login.status, 0) << login.out << login.err;
  }

  ToolStandin tools{box};
};

// The signed download brings 2 MiB for a 1 MiB package, the direct one an
// "Access denied" page of 1.2 MB with status 200: the install fails, the tool
// never runs, nothing is left in the cache.
TEST_F(DownloadCliTest, ADownloadOfAnotherLengthNeverReachesTheInstaller) {
  const std::string api = "/vorpak/v1/tamb/";
  serve({rule("main", api + "/download/v2/" + TOKEN, {{"body", Json::Value("{{url:image}}/signed.zel")}}),
         rule("main", api + "/download/direct/" + TOKEN, {{"body", Json::Value("{{url:image}}/direct.zel")}}),
         rule("image", "/signed.zel", {{"generatedBytes", Json::Value(std::int64_t{2 * PACKAGE_SIZE})}}),
         rule("image", "/direct.zel",
              {{"headers", Json::Value(Json::Array{Json::Value(Json::Array{Json::Value("Content-Type"),
                                                                           Json::Value("text/html")})})},
               {"generatedBytes", Json::Value(std::int64_t{1200000})}})});

  for (const char* command : {"--install", "--download-only"}) {
    SCOPED_TRACE(command);
    const auto r = run({command, "Demo Tool", "--silent"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("the answer is longer than the expected 1048576 bytes")) << r.out;
    EXPECT_TRUE(tools.calls("zel").empty());
    EXPECT_TRUE(box.listFiles(CACHE).empty());
  }
  // The direct fallback was asked for and tried.
  const std::string requests = box.readFile(REQUESTS);
  EXPECT_THAT(requests, HasSubstr(std::string("/download/direct/") + TOKEN));
  EXPECT_THAT(requests, HasSubstr("/direct.zel"));
}

// A file name with a line feed (and a forged output line after it) is an
// answer that cannot be used: nothing is stored, and the forged line is not
// printed.
TEST_F(DownloadCliTest, AFileNameWithAControlCharacterIsRefused) {
  const std::string forged = "[Info] : Product installed successfully";
  serve({}, std::string("\"filename\":\"") + FILE_NAME + "\"", "\"filename\":\"x.zel\\n" + forged + "\\u001b[2J\"");
  for (const char* command : {"--download-only", "--install"}) {
    SCOPED_TRACE(command);
    const auto r = run({command, "Demo Tool", "--silent"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("\n" + forged))) << r.out;
    EXPECT_EQ(firstControl(r.out + r.err), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(tools.calls("zel").empty());
    EXPECT_TRUE(box.listFiles(CACHE).empty());
  }
  EXPECT_THAT(box.readFile(REQUESTS), Not(HasSubstr("/download/v2/")));
}

// What a killed run left in the package cache (a partial file no run
// writes) goes with the next download; the download itself is whole.
TEST_F(DownloadCliTest, TheNextDownloadRemovesWhatAKilledOneLeft) {
  const std::string folder = std::string(CACHE) + "/c0000001-0000-4000-8000-000000000001/" + TOKEN;
  const std::string otherFolder = std::string(CACHE) + "/c0000009-0000-4000-8000-000000000009/t-other";
  const std::vector<std::string> left = {folder + "/" + FILE_NAME + "_101112.part-Ab12Cd",
                                         otherFolder + "/other.zel_235959.part-zzzzzz"};
  const std::string kept = otherFolder + "/other.zel_not_a_part_file";
  for (const std::string& file : left) box.writeFile(file, "partial");
  box.writeFile(kept, "kept");
  const std::string api = "/vorpak/v1/tamb/";
  serve({rule("main", api + "/download/v2/" + TOKEN, {{"body", Json::Value("{{url:image}}/signed.zel")}}),
         rule("image", "/signed.zel", {{"generatedBytes", Json::Value(std::int64_t{PACKAGE_SIZE})}})});

  const auto r = run({"--download-only", "Demo Tool"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box.listFiles(CACHE), (std::vector<std::string>{folder + "/" + FILE_NAME, kept}));
}

// Product names from the catalog with escape sequences, a DEL and a C1
// control: every text output shows them escaped, the JSON output as \u
// escapes that read back as the names.
TEST_F(DownloadCliTest, NoControlCharacterOfAProductNameReachesTheTerminal) {
  const std::string names[] = {"Evil\x1b]0;owned\x07Tool", "Wipe\x1b[2J\r[Info] : forged", "Del\x7f" "C1\xc2\x9b" "2J"};
  const char* ids[] = {"e0000001-0000-4000-8000-000000000001", "e0000002-0000-4000-8000-000000000002",
                       "e0000003-0000-4000-8000-000000000003"};
  Json::Array products;
  for (int i = 0; i < 3; ++i) {
    products.push_back(Json::Value(Json::Object{{"productName", Json::Value(names[i])},
                                                {"productUUID", Json::Value(ids[i])},
                                                {"displayName", Json::Value(names[i])},
                                                {"productClassification", Json::Value(names[i])}}));
    box.writeFile(std::string("/var/lib/tarv/data/catalog/productV3/") + ids[i] + ".json",
                  Json::write(Json::Value(Json::Object{
                      {"productUUID", Json::Value(ids[i])},
                      {"componentID", Json::Value("c0000001-0000-4000-8000-000000000001")},
                      {"releases", Json::Value(Json::Array{Json::Value(
                                       Json::Object{{"version", Json::Value("1.0\x1b[31m")},
                                                    {"releaseID", Json::Value("r1")}})})}})));
  }
  box.writeFile("/var/lib/tarv/data/catalog/catalogV3.json",
                Json::write(Json::Value(Json::Object{{"products", Json::Value(std::move(products))}})));

  const std::vector<std::vector<std::string>> commands = {
      {"--product-list"}, {"--info"}, {"--info", "--json"}, {"--info", names[0]}, {"--info", names[1], "--json"},
      {"--install-info"}, {"--install", names[2], "--silent"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : std::string()));
    const auto r = run(command);
    EXPECT_EQ(firstControl(r.out + r.err), std::string::npos) << r.out << r.err;
  }
  const auto list = run({"--product-list"});
  EXPECT_THAT(list.out, HasSubstr("evil\\x1b]0;owned\\x07tool\n"));
  const auto json = run({"--info", "--json"});
  Json::Value document;
  ASSERT_TRUE(Json::read(json.out, document)) << json.out;
  EXPECT_THAT(json.out, HasSubstr("Del\\u007fC1\\u009b2J"));
}

}  // namespace

// Standard output that cannot be written: every command that prints
// something (a logged-in user, a JSON document, the stored file's path, a
// lock) ends with a failure status and says why on standard error, in the
// order a user meets them (the lock before the unlock, the logout last).
TEST_F(DownloadCliTest, OutputThatCannotBeWrittenIsAFailure) {
  const std::string api = "/vorpak/v1/tamb/";
  serve({rule("main", api + "/download/v2/" + TOKEN, {{"body", Json::Value("{{url:image}}/signed.zel")}}),
         rule("image", "/signed.zel", {{"generatedBytes", Json::Value(std::int64_t{PACKAGE_SIZE})}})});
  const std::vector<std::vector<std::string>> commands = {
      {"--version"},
      {"--help"},
      {"--check-login"},
      {"--catalog-refresh"},
      {"--product-list"},
      {"--info", "Demo Tool"},
      {"--info", "Demo Tool", "--json"},
      {"--info", "--json"},
      {"--download-only", "Demo Tool"},
      {"--download-only", "Demo Tool", "--force"},
      {"--proxy-settings", "--set", "127.0.0.1:9"},
      {"--proxy-settings", "--delete"},
      {"--lock", "key"},
      {"--unlock", "key"},
      {"--logout"},
  };
  for (const auto& command : commands) {
    std::string name;
    for (const auto& arg : command) name += arg + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", VORPAK_CLI};
    args.insert(args.end(), command.begin(), command.end());
    const auto r = box.run(args);
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("vorpak-cli: write error: No space left on device\n"));
  }
  // Standard error that cannot be written fails the run too (silently).
  const auto unsupported = box.run({"/bin/sh", "-c", "exec \"$@\" 2>/dev/full", "sh", VORPAK_CLI, "--proxy-settings"});
  EXPECT_NE(unsupported.status, 0);
}

// A name that is no product nor component, with --json: standard output
// holds only the login check's line (no half answer), the reason is one
// line on standard error.
TEST_F(DownloadCliTest, AnUnknownNameWithJsonIsSaidOnStandardError) {
  serve({});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--install", "No Such Tool", "--json"}, {"--install", "No Such Tool", "--json", "--silent"},
           {"--extract", "No Such Tool", "--json"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const auto r = run(args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "[Info] : Current logged in user is demo\n");
    EXPECT_EQ(r.err, "[Error] : Please enter a valid product or component name\n");
  }
}

// With standard output (or input, or error) closed, the log file never
// takes its number: the JSON document is not in the log, and the run fares
// as with /dev/null.
TEST_F(DownloadCliTest, ClosedStandardDescriptorsNeverBecomeFilesOfOurs) {
  serve({});
  for (const char* closed : {">&-", "<&- >&-", ">&- 2>&-"}) {
    SCOPED_TRACE(closed);
    for (const auto& f : box.listFiles(LOG_FOLDER)) fs::remove(box.hostPath(f));
    const auto r = box.run({"/bin/sh", "-c", std::string("exec \"$@\" ") + closed, "sh", VORPAK_CLI, "--info",
                            "Demo Tool", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(logText(), Not(HasSubstr("\"productName\"")));
    EXPECT_THAT(logText(), HasSubstr("Command arguments:"));
  }
}

// The URL the gateway hands out for a download carries credentials in each
// part a URL has (user information, a held token as a path segment, query,
// fragment), and the download from it fails, which logs it: none of them
// reaches the log or the terminal, and the direct download takes over.
TEST_F(DownloadCliTest, NoCredentialOfADownloadUrlReachesTheLog) {
  const std::string api = "/vorpak/v1/tamb/";
  const std::string signedPath = "/dl/demo-access/" + std::string(FILE_NAME);
  serve({rule("main", api + "/download/v2/" + TOKEN,
              {{"body", Json::Value("http://urlUser:urlPass-77@{{server:image}}" + signedPath +
                                    "?sig=Sig-Query-55#access_token=Frag-Token-66")}}),
         rule("main", api + "/download/direct/" + TOKEN, {{"body", Json::Value("{{url:image}}/direct.zel")}}),
         rule("image", signedPath, {{"status", Json::Value(404)}, {"body", Json::Value("gone")}}),
         rule("image", "/direct.zel", {{"generatedBytes", Json::Value(std::int64_t{PACKAGE_SIZE})}})});
  const auto r = run({"--download-only", "Demo Tool"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string requests = box.readFile(REQUESTS);
  EXPECT_THAT(requests, HasSubstr(signedPath));
  EXPECT_THAT(requests, HasSubstr("/direct.zel"));
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Failed Downloading Package from: http://127.0.0.1:"));
  EXPECT_THAT(log, HasSubstr("/dl/*****/" + std::string(FILE_NAME) + "\n"));
  for (const char* secret : {"urlUser", "urlPass-77", "Sig-Query-55", "Frag-Token-66", "demo-access"}) {
    EXPECT_THAT(log, Not(HasSubstr(secret)));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(secret)));
  }
}
