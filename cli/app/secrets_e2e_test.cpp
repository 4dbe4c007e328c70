// The secrets a run holds, against a gateway that answers in every shape:
// no password, token or client secret, in any encoding, reaches a file below
// /var/tmp/tarv, standard output or standard error; the password prompt stays
// hidden across a stop and continue; the command line's password is gone from
// the process's argument memory once read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vorpak/deployment_settings.h>

#include "app/cli_e2e_fixture.h"
#include "common/base64.h"
#include "common/json.h"
#include "testing/gateway_standin.h"

namespace {

namespace fs = std::filesystem;
using Testing::Gateway;
using Testing::GatewayStandin;
using Testing::Sandbox;
using ::testing::HasSubstr;
using ::testing::Not;

// The password needs every kind of escape: JSON, form, HTML.
const std::string PASSWORD = "s3cr&t \"pw\"/\xC3\xA9+1";
// The tokens of a good login; a hostile answer repeats them.
const std::string MAIN_ACCESS = "Tk9mainAccess5e1f0a77";
const std::string MAIN_REFRESH = "Tk9main/Refresh+c3d2=";
const std::string SECOND_ACCESS = "Tk9secondAccess8b21c4";
const std::string SECOND_REFRESH = "Tk9second/Refresh+71=";
// Tokens a hostile token answer hands out.
const std::string NEW_ACCESS = "Tk9newAccess0d6e3b95";
const std::string NEW_REFRESH = "Tk9newRefresh4a7c1f02";

const char* const MAIN_TOKEN_PATH = "/ent/v1/oauth-ropc/access-token";
const char* const MAIN_REFRESH_PATH = "/ent/v1/oauth-ropc/refresh-token";
const char* const MAIN_REVOKE_PATH = "/ent/v1/oauth-ropc/revoke-token";
const char* const SECOND_TOKEN_PATH = "/api/tamb/token";
const char* const SECOND_REFRESH_PATH = "/api/tamb/tokenrefresh-token";
const char* const SECOND_REVOKE_PATH = "/api/tamb/revoke";

std::string percent(const std::string& text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}
std::string jsonText(const std::string& text) {
  const std::string quoted = Json::write(Json::Value(text));
  return quoted.substr(1, quoted.size() - 2);
}
std::string html(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '/') out += "&#x2F;";
    else out += c;
  }
  return out;
}
std::string basicCredentials() { return macaron::Base64::Encode(std::string(Settings::CLIENT_ID) + ":" + Settings::CLIENT_SECRET); }

// Every secret of a login, and those that every command holds once logged in:
// the stored main session and the client secrets.
std::vector<std::string> allSecrets() {
  return {PASSWORD, MAIN_ACCESS, MAIN_REFRESH, SECOND_ACCESS, SECOND_REFRESH, NEW_ACCESS, NEW_REFRESH,
          Settings::CLIENT_SECRET, Settings::SECOND_CLIENT_SECRET, basicCredentials()};
}
std::vector<std::string> sessionSecrets() {
  return {MAIN_ACCESS, MAIN_REFRESH, Settings::CLIENT_SECRET, Settings::SECOND_CLIENT_SECRET, basicCredentials()};
}

// The secrets with the forms they travel in.
std::vector<std::string> secretForms(const std::vector<std::string>& secrets) {
  std::vector<std::string> forms;
  for (const std::string& secret : secrets) {
    for (const std::string& form : {secret, percent(secret), jsonText(secret), html(secret)}) forms.push_back(form);
    // A cut never leaves a long start of one either.
    forms.push_back(secret.substr(0, 10));
  }
  return forms;
}

// One answer shape of a hostile gateway.
struct Shape {
  Shape(const char* name, int status, const char* contentType, std::string body, long long cutAt = -1,
        std::string location = "")
      : name(name), status(status), contentType(contentType), body(std::move(body)), cutAt(cutAt),
        location(std::move(location)) {}
  const char* name;
  int status;
  const char* contentType;
  std::string body;
  long long cutAt;       // -1: the whole body
  std::string location;  // a redirect's target
};

// Every ASCII character as a JSON \u escape.
std::string unicodeEscaped(const std::string& text) {
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80)
      out += std::string("\\u00") + HEX[c >> 4] + HEX[c & 15];
    else
      out += static_cast<char>(c);
  }
  return out;
}
std::string base64Url(std::string text) {
  text = macaron::Base64::Encode(text);
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::vector<Shape> shapes() {
  // The excerpt of a refused answer keeps its first 4 KiB: the cut falls
  // 12 bytes into a token.
  const std::string filler(4096 - 12, 'f');
  const std::string tokens = R"({"access_token":")" + NEW_ACCESS + R"(","refresh_token":")" + NEW_REFRESH + R"(",)";
  return {
      {"json_with_new_tokens_and_the_password", 200, "application/json",
       tokens + R"("note":"for )" + jsonText(PASSWORD) + R"("})"},
      {"json_cut_off_inside_a_token", 200, "application/json",
       tokens + R"("echo":")" + MAIN_REFRESH + R"("})", static_cast<long long>(tokens.size() + 14)},
      {"xml", 200, "text/xml",
       "<token><access_token>" + NEW_ACCESS + "</access_token><refresh_token>" + NEW_REFRESH +
           "</refresh_token><client_secret>" + Settings::CLIENT_SECRET + "</client_secret></token>"},
      {"xml_refused", 400, "application/xml",
       "<error><refresh_token>" + MAIN_REFRESH + "</refresh_token><password>" + html(PASSWORD) +
           "</password></error>"},
      {"html_form", 200, "text/html",
       R"(<form><input name="access_token" value=")" + NEW_ACCESS + R"("><input name="password" value=")" +
           html(PASSWORD) + R"("></form>)"},
      {"prose_repeating_the_refresh_token", 400, "text/plain",
       "The refresh token " + MAIN_REFRESH + " has expired, as has " + SECOND_REFRESH + "; log in again."},
      {"refusal_repeating_the_password", 401, "text/plain", "Login failed for demo with password " + PASSWORD + "."},
      {"error_page_echoing_headers_inline", 500, "text/html",
       "<pre>POST / HTTP/1.1 | Host: x | Authorization: Bearer " + MAIN_ACCESS + " | Authorization: Bearer " +
           SECOND_ACCESS + " | Authorization: Basic " + basicCredentials() + " | Accept: */*</pre>"},
      {"url_encoded_echo", 400, "application/x-www-form-urlencoded",
       "grant_type=password&username=demo&password=" + percent(PASSWORD) + "&refresh_token=" + percent(MAIN_REFRESH) +
           "&client_secret=" + percent(Settings::SECOND_CLIENT_SECRET)},
      {"json_quoting_json", 400, "application/json",
       R"({"errorDescription":"request was {\"password\":\")" + jsonText(jsonText(PASSWORD)) + R"(\",\"token\":\")" +
           jsonText(jsonText(SECOND_REFRESH)) + R"(\"}"})"},
      {"base64", 400, "text/plain",
       "credentials " + macaron::Base64::Encode("demo:" + PASSWORD) + " token " +
           macaron::Base64::Encode(MAIN_ACCESS) + " client " + basicCredentials()},
      {"long_answer_cut_inside_a_token", 500, "text/plain",
       filler + MAIN_ACCESS + " " + std::string(200000, 'g') + " Bearer " + SECOND_ACCESS},
      {"unicode_escaped_json", 400, "application/json",
       R"({"errorDescription":")" + unicodeEscaped(MAIN_REFRESH) + " " + unicodeEscaped(PASSWORD) + R"("})"},
      {"base64url", 400, "text/plain", "state=" + base64Url("{\"t\":\"" + MAIN_ACCESS + "\"}")},
      // The stand-in's page for a target it has no rule for quotes the
      // target: the token, percent-encoded twice in the redirect's query.
      {"redirect_whose_target_carries_a_token", 302, "text/plain", "moved", -1,
       GatewayStandin::urlPlaceholder(Gateway::Main) + "/moved?next=%2Fcb%3Ft%3D" + percent(percent(MAIN_ACCESS))},
  };
}

// One endpoint the hostile answer comes from, and the command that asks it.
struct Endpoint {
  const char* name;
  Gateway gateway;
  const char* method;
  const char* path;  // the start of the request's target
  std::vector<std::string> command;
  bool loggedIn;  // the command runs after a good login
  // What must not show: what the run holds (a catalog run never had the
  // password or the second gateway's session). Of a token endpoint's answer
  // only the description of a refusal is ever shown or logged, after the
  // value mask; where none is (the second gateway's login), every secret.
  std::vector<std::string> secrets;
};

std::vector<Endpoint> endpoints() {
  const std::vector<std::string> login = {"--login", "demo", PASSWORD, "--skip-catalog"};
  const std::vector<std::string> loginHolds = {PASSWORD, Settings::CLIENT_SECRET, Settings::SECOND_CLIENT_SECRET,
                                               basicCredentials()};
  std::vector<std::string> bothSessions = sessionSecrets();
  bothSessions.insert(bothSessions.end(), {SECOND_ACCESS, SECOND_REFRESH});
  return {
      {"login", Gateway::Main, "POST", MAIN_TOKEN_PATH, login, false, loginHolds},
      {"second_login", Gateway::Second, "POST", SECOND_TOKEN_PATH, login, false, allSecrets()},
      {"refresh", Gateway::Main, "POST", MAIN_REFRESH_PATH, {"--refresh-access-token"}, true, sessionSecrets()},
      {"second_refresh", Gateway::Second, "POST", SECOND_REFRESH_PATH, {"--refresh-braskaccess-token"}, true,
       bothSessions},
      {"revoke", Gateway::Main, "POST", MAIN_REVOKE_PATH, {"--logout"}, true, bothSessions},
      {"second_revoke", Gateway::Second, "POST", SECOND_REVOKE_PATH, {"--logout"}, true, bothSessions},
      {"catalog", Gateway::Main, "GET", "/vorpak/v1/tamb//catalog/v3/products/", {"--catalog-refresh"}, true,
       sessionSecrets()},
      {"download", Gateway::Main, "GET", "/vorpak/v1/tamb//download/", {"--download-only", "Demo Tool"}, true,
       sessionSecrets()},
  };
}

class SecretsCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(box.hostPath(Testing::DATA_HOME));
  }

  // The rules given first, then a good login, then the demo catalog.
  void serve(const std::function<void()>& first = [] {}) {
    gateway.clearRules();
    first();
    gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH)
        .json(R"({"access_token":")" + MAIN_ACCESS + R"(","refresh_token":")" + MAIN_REFRESH + R"("})");
    gateway.on(Gateway::Second, "POST", SECOND_TOKEN_PATH)
        .json(R"({"access_token":")" + SECOND_ACCESS + R"(","refresh_token":")" + SECOND_REFRESH + R"("})");
    Json::Value script;
    ASSERT_TRUE(Json::read(Testing::readHostFile(VORPAK_DEMO_GATEWAY), script));
    for (const Json::Value& rule : Json::findFirst(script.getObject(), "rules")->getArray()) {
      const Json::Object& r = rule.getObject();
      const auto text = [&](const char* name) {
        const Json::Value* member = Json::findFirst(r, name);
        return member != nullptr ? member->getString() : std::string();
      };
      const Json::Value* status = Json::findFirst(r, "status");
      Testing::StandinRule& added = gateway.onAny(text("server") == "main" ? Gateway::Main : Gateway::Second);
      added.method(text("method")).body(text("body")).status(status != nullptr ? status->getInt() : 200);
      if (!text("path").empty()) added.path(text("path"));
      if (!text("target").empty()) added.target(text("target"));
      if (const Json::Value* headers = Json::findFirst(r, "headers"))
        for (const Json::Value& pair : headers->getArray())
          added.header(pair.getArray()[0].getString(), pair.getArray()[1].getString());
    }
  }

  void forgetSession() {
    for (const std::string& f : box.listFiles(Testing::TOKEN_FOLDER)) fs::remove(box.hostPath(f));
  }

  // Standard output and error, and every file below /var/tmp/tarv.
  std::string everything(const Sandbox::Result& r) const {
    std::string all = r.out + "\n" + r.err + "\n";
    const fs::path root = box.hostPath("/var/tmp/tarv");
    if (!fs::exists(root)) return all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  void expectNoSecret(const std::string& text, const std::vector<std::string>& secrets) {
    for (const std::string& form : secretForms(secrets)) EXPECT_THAT(text, Not(HasSubstr(form)));
  }

  GatewayStandin gateway{box};
};

class SecretsByEndpointTest : public SecretsCliTest, public ::testing::WithParamInterface<Endpoint> {};

TEST_P(SecretsByEndpointTest, NoAnswerShapeBringsAHeldSecretToTheLogOrTheTerminal) {
  const Endpoint& endpoint = GetParam();
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    forgetSession();
    if (endpoint.loggedIn) {
      serve();
      const auto login = run({"--login", "demo", PASSWORD});
      ASSERT_EQ(login.status, 0) << login.out << login.err << gateway.log();
    }
    serve([&] {
      Testing::StandinRule& rule = gateway.onPrefix(endpoint.gateway, endpoint.method, endpoint.path)
                                       .status(shape.status)
                                       .header("Content-Type", shape.contentType)
                                       .body(shape.body);
      if (shape.cutAt >= 0) rule.truncateAt(shape.cutAt);
      if (!shape.location.empty()) rule.header("Location", shape.location);
    });
    gateway.clearRequests();
    const auto r = run(endpoint.command);
    bool asked = false;
    for (const Testing::RecordedRequest& request : gateway.requests())
      asked = asked || (request.server == Testing::gatewayName(endpoint.gateway) &&
                        request.target.rfind(endpoint.path, 0) == 0);
    EXPECT_TRUE(asked) << gateway.log();
    expectNoSecret(everything(r), endpoint.secrets);
  }
}

INSTANTIATE_TEST_SUITE_P(Endpoints, SecretsByEndpointTest, ::testing::ValuesIn(endpoints()),
                         [](const ::testing::TestParamInfo<Endpoint>& info) { return info.param.name; });

// A command-line argument with a line break or an escape cannot split a
// record of the log or forge another.
TEST_F(SecretsCliTest, ControlCharactersOfArgumentsAreEscapedInTheLog) {
  const auto r = run({"--info", "Tool\n[2026-01-01 00:00:00.000000] [info] forged\x1b[2J"});
  (void)r;
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Tool\\x0a[2026-01-01 00:00:00.000000] [info] forged\\x1b[2J"));
  EXPECT_THAT(log, Not(HasSubstr("\n[2026-01-01 00:00:00.000000] [info] forged")));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
}

// Ctrl-Z at the password prompt, then fg: the prompt shows itself again with
// the echo off, and the password typed then is never shown.
TEST_F(SecretsCliTest, ThePasswordPromptStaysHiddenAfterAStopAndContinue) {
  serve();
  const auto r = box.run({Testing::pythonInterpreter(), VORPAK_PTY_DRIVER, "--job-control", "--expect", "Password: ",
                          "--send", "\\x1a", "--expect", "[stopped]", "--fg", "--expect", "Password: ", "--send",
                          "typed-Secret-9\\n", "--", VORPAK_CLI, "--login", "demo", "--skip-catalog"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[Info] : Login is successful")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("typed-Secret-9"))) << "the password is not echoed";
  const auto sent = gateway.requests();
  ASSERT_FALSE(sent.empty()) << gateway.log();
  EXPECT_THAT(sent[0].body, HasSubstr("&password=typed-Secret-9"));
  EXPECT_THAT(logText(), Not(HasSubstr("typed-Secret-9")));
}

// While the login waits for the gateway, the process's command line no longer
// shows the password (nor /proc, nor ps).
TEST_F(SecretsCliTest, TheCommandLinePasswordIsOverwrittenOnceRead) {
  serve([&] { gateway.on(Gateway::Main, "POST", MAIN_TOKEN_PATH).together(2).status(503).json("{}"); });
  // Waits until the program's own command line (all of it: the shell's
  // before the exec, or an empty read during it, does not count) shows no
  // password, or the run ended; the login is held by the gateway meanwhile.
  // (The bound only keeps a failing run from hanging.)
  const std::string script = std::string(VORPAK_CLI) +
                             " --login demo 'pass-On-Line-42' --skip-catalog >/dev/null 2>&1 & pid=$!; "
                             "i=0; while [ -e /proc/$pid/cmdline ] && [ $i -lt 2400 ]; do i=$((i+1)); "
                             "c=$(tr '\\0' ' ' </proc/$pid/cmdline 2>/dev/null); "
                             "case \"$c\" in *pass-On-Line*|'') ;; *'--login demo'*'--skip-catalog'*) "
                             "echo \"alive $c\"; break;; esac; sleep 0.05; done; "
                             "kill $pid 2>/dev/null; wait";
  const auto r = box.run({"/bin/sh", "-c", script});
  EXPECT_THAT(r.out, HasSubstr("alive")) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("--login demo")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("pass-On-Line"))) << r.out;
}

// Holds every open of a host folder (and of its entries) until it has read
// the opening process's command line: what each vorpak-cli run showed there
// when it first opened that folder. No timing: the run waits at that open
// for as long as the reading takes.
class FirstOpenWatch {
 public:
  explicit FirstOpenWatch(const fs::path& folder) {
    m_fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (m_fan < 0) throw std::runtime_error(std::string("fanotify_init: ") + std::strerror(errno));
    if (::fanotify_mark(m_fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.c_str()) != 0 ||
        ::pipe2(m_stop, O_CLOEXEC) != 0) {
      ::close(m_fan);
      throw std::runtime_error(std::string("fanotify_mark: ") + std::strerror(errno));
    }
    m_thread = std::thread([this] { answer(); });
  }
  ~FirstOpenWatch() {
    (void)::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_fan);  // an event still pending is allowed
    ::close(m_stop[0]);
    ::close(m_stop[1]);
  }
  FirstOpenWatch(const FirstOpenWatch&) = delete;
  FirstOpenWatch& operator=(const FirstOpenWatch&) = delete;

  // The command line of each vorpak-cli process at its first open there
  // (arguments joined by blanks), in the order they came.
  std::vector<std::string> firstSeen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

 private:
  void answer() {
    alignas(fanotify_event_metadata) char buffer[8192];
    for (;;) {
      pollfd fds[2] = {{m_fan, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      ssize_t n = ::read(m_fan, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
        note(event->pid);
        const fanotify_response allow{event->fd, FAN_ALLOW};
        (void)::write(m_fan, &allow, sizeof allow);
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  }

  void note(pid_t pid) {
    std::string line = Testing::readHostFile("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string program = line.substr(0, line.find('\0'));
    if (program.size() < 10 || program.compare(program.size() - 10, 10, "vorpak-cli") != 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pids.insert(pid).second) return;
    for (char& c : line)
      if (c == '\0') c = ' ';
    m_seen.push_back(line);
  }

  int m_fan = -1;
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
  std::mutex m_mutex;
  std::set<pid_t> m_pids;
  std::vector<std::string> m_seen;
};

// A command-line secret is gone from the process's command line before the
// program opens its log folder, so before it writes anything: no slow log
// device lengthens the time it shows.
TEST_F(SecretsCliTest, CommandLineSecretsAreGoneBeforeTheLogIsOpened) {
  std::unique_ptr<FirstOpenWatch> watch;
  try {
    watch = std::make_unique<FirstOpenWatch>(box.hostPath("/var/tmp/tarv"));
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no open permission events here: " << e.what();
  }
  const struct {
    std::vector<std::string> args;
    const char* shown;   // what the command line still shows
    const char* secret;  // what it no longer shows
  } cases[] = {
      {{"--login", "demo", "pass-On-Line-42", "--skip-catalog"}, "--login demo", "pass-On-Line"},
      {{"--lock", "key-On-Line-4711"}, "--lock", "key-On-Line"},
      {{"--unlock=key-On-Line-4712"}, "--unlock=", "key-On-Line"},
      {{"--proxy-settings", "--set", "http://carl:prx-On-Line-99@proxy.example:3128"}, "@proxy.example:3128",
       "prx-On-Line"},
  };
  std::size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    (void)run(c.args);
    const std::vector<std::string> seen = watch->firstSeen();
    ASSERT_EQ(seen.size(), ++runs) << "the run never opened its log folder";
    EXPECT_THAT(seen.back(), HasSubstr(c.shown));
    EXPECT_THAT(seen.back(), Not(HasSubstr(c.secret)));
  }
}

// An SSLKEYLOGFILE the caller set makes no file: the TLS session keys of a
// login never reach a file that others may read.
TEST_F(SecretsCliTest, AnInheritedKeyLogFileIsNeverWritten) {
  serve();
  box.setEnv("SSLKEYLOGFILE", "/tmp/keys.log");
  const auto r = run({"--login", "demo", PASSWORD, "--skip-catalog"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(box.exists("/tmp/keys.log"));
}

}  // namespace
