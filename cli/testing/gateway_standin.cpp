#include "testing/gateway_standin.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "testing/sandbox.h"

extern char** environ;

namespace Testing {

namespace {

namespace fs = std::filesystem;

const char* const SCRIPT_FILE = "script.json";
const char* const RECORD_FILE = "requests.jsonl";
const char* const READY_FILE = "ready.json";
const char* const LOG_FILE = "standin.log";
// Used in sandbox mode alone: startRun() writes it, and the service gets its path as the reload
// file.
const char* const GENERATION_FILE = "generation";
// start() looks up one port per entry. An enumerator left out here would keep 0 in m_ports, and
// port() would then answer with its default port.
const Gateway GATEWAYS[] = {Gateway::Main, Gateway::Second, Gateway::Image};
// Upper bound on the wait for the stand-in to listen.
const int START_LIMIT_SECONDS = 120;

// Single-quoted for the shell.
std::string quoted(const std::string& text) {
  // A quote inside the text closes the string, adds an escaped quote and opens the string again:
  // it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An array of two-element arrays instead of an object, so that the order and repeated names
// survive.
Json::Value pairs(const HeaderList& list) {
  Json::Array array;
  for (const auto& [name, value] : list) array.push_back(Json::Array{Json::Value(name), Json::Value(value)});
  return array;
}

// A missing member and one that is not a string both give the shared empty string. Otherwise the
// reference points into object and is valid only as long as that is.
const std::string& member(const Json::Object& object, const char* name) {
  static const std::string empty;
  const Json::Value* value = Json::findFirst(object, name);
  return value && value->type() == Json::Type::String ? value->getString() : empty;
}

}  // namespace

const char* gatewayName(Gateway gateway) {
  switch (gateway) {
    case Gateway::Main:
      return "main";
    case Gateway::Second:
      return "second";
    case Gateway::Image:
      return "image";
  }
  return "";
}

int defaultPort(Gateway gateway) {
  switch (gateway) {
    case Gateway::Main:
      return 18443;
    case Gateway::Second:
      return 18444;
    case Gateway::Image:
      return 18081;
  }
  return 0;
}

// --- StandinRule ---

StandinRule& StandinRule::method(std::string method) {
  m_method = std::move(method);
  return *this;
}
StandinRule& StandinRule::path(std::string path) {
  m_path = std::move(path);
  return *this;
}
StandinRule& StandinRule::target(std::string target) {
  m_target = std::move(target);
  return *this;
}
StandinRule& StandinRule::prefix(std::string prefix) {
  m_prefix = std::move(prefix);
  return *this;
}
StandinRule& StandinRule::bodyContains(std::string text) {
  m_bodyContains = std::move(text);
  return *this;
}
// Adds one more criterion at each call, where path() or bodyContains() replace their earlier
// value.
StandinRule& StandinRule::headerEquals(std::string name, std::string value) {
  m_headerEquals.emplace_back(std::move(name), std::move(value));
  return *this;
}
// 0 is a real limit and goes into the script; only a negative number, like the initial -1, means
// no limit.
StandinRule& StandinRule::times(int uses) {
  m_times = uses;
  return *this;
}
StandinRule& StandinRule::status(int status) {
  m_status = status;
  return *this;
}
StandinRule& StandinRule::header(std::string name, std::string value) {
  m_headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
StandinRule& StandinRule::together(int requests) {
  m_together = requests;
  return *this;
}
StandinRule& StandinRule::body(std::string body) {
  m_body = std::move(body);
  return *this;
}
StandinRule& StandinRule::json(std::string body) {
  // This appends to the header list, so a second json() call replaces the body but leaves two
  // Content-Type entries.
  header("Content-Type", "application/json");
  // The parameter hides the method of the same name, hence this->.
  return this->body(std::move(body));
}
// A non-empty path wins over body() in toJson(), whichever was called last.
StandinRule& StandinRule::bodyFile(std::string path) {
  m_bodyFile = std::move(path);
  return *this;
}
StandinRule& StandinRule::drop() {
  m_drop = true;
  return *this;
}
StandinRule& StandinRule::slowHeader(int millisecondsPerByte) {
  m_headerByteMs = millisecondsPerByte;
  return *this;
}

StandinRule& StandinRule::stall() {
  m_stall = true;
  return *this;
}

StandinRule& StandinRule::truncateAt(long long bytes) {
  m_truncateAt = bytes;
  return *this;
}
StandinRule& StandinRule::generatedBody(long long bytes) {
  m_generatedBytes = bytes;
  return *this;
}
StandinRule& StandinRule::hugeHeader(long long bytes) {
  m_headerBytes = bytes;
  return *this;
}

// Criteria that were not set are left out, since a member present in the script is one the request
// has to meet. The optionals keep a criterion set to "" apart from an unset one; for the method,
// empty itself means unset. Server, status, headers and one of the two body forms are written in
// any case.
Json::Value StandinRule::toJson() const {
  Json::Object rule;
  rule.push_back({"server", gatewayName(m_gateway)});
  if (!m_method.empty()) rule.push_back({"method", m_method});
  if (m_path) rule.push_back({"path", *m_path});
  if (m_target) rule.push_back({"target", *m_target});
  if (m_prefix) rule.push_back({"prefix", *m_prefix});
  if (m_bodyContains) rule.push_back({"bodyContains", *m_bodyContains});
  if (!m_headerEquals.empty()) {
    Json::Object wanted;
    for (const auto& [name, value] : m_headerEquals) wanted.push_back({name, value});
    rule.push_back({"headerEquals", wanted});
  }
  if (m_times >= 0) rule.push_back({"times", m_times});
  if (m_together > 0) rule.push_back({"together", m_together});
  rule.push_back({"status", m_status});
  rule.push_back({"headers", pairs(m_headers)});
  if (!m_bodyFile.empty())
    rule.push_back({"bodyFile", m_bodyFile});
  else
    rule.push_back({"bodyBase64", macaron::Base64::Encode(m_body)});  // bytes kept exactly
  if (m_drop) rule.push_back({"drop", true});
  if (m_stall) rule.push_back({"stall", true});
  // For this and the three numbers below, negative means unset and 0 is a value of its own:
  // truncateAt(0) is written and announces a body of which nothing is sent.
  if (m_headerByteMs >= 0) rule.push_back({"headerByteMs", static_cast<std::int64_t>(m_headerByteMs)});
  if (m_truncateAt >= 0) rule.push_back({"truncateAt", static_cast<std::int64_t>(m_truncateAt)});
  if (m_generatedBytes >= 0) rule.push_back({"generatedBytes", static_cast<std::int64_t>(m_generatedBytes)});
  if (m_headerBytes >= 0) rule.push_back({"headerBytes", static_cast<std::int64_t>(m_headerBytes)});
  return rule;
}

// --- RecordedRequest ---

namespace {

// The first header called name, in any case; nullptr when absent.
const std::string* findHeader(const HeaderList& headers, std::string_view name) {
  // The sizes are compared first because strncasecmp looks at n.size() characters only: without
  // that, a header "Host" would match the name "Hostname". It also keeps the read inside name,
  // which need not end in a null character.
  for (const auto& [n, value] : headers)
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return &value;
  return nullptr;
}

}  // namespace

// An absent header and one with an empty value look the same here; hasHeader() tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
  const std::string* value = findHeader(headers, name);
  return value ? *value : std::string();
}

bool RecordedRequest::hasHeader(std::string_view name) const { return findHeader(headers, name) != nullptr; }

// --- GatewayStandin ---

struct GatewayStandin::State {
  fs::path folder;
  // A deque, because adding at its end leaves references to the existing rules valid. on() and its
  // siblings hand out such references, which a vector would break when it grows.
  std::deque<StandinRule> rules;
  long long generation = 0;  // of the script, for a stand-in serving many runs

  void writeScript() const {
    Json::Array list;
    for (const auto& rule : rules) list.push_back(rule.toJson());
    fs::create_directories(folder);
    const fs::path target = folder / SCRIPT_FILE;
    const char* step = nullptr;
    if (Utils::replaceFile(target, target.string() + ".temp", Json::write(Json::Object{{"rules", list}}), 0644, step))
      throw std::runtime_error("cannot write the stand-in script");
  }
  // The script again, and a new generation: the running stand-in reads the
  // script again at its next request and counts every rule's uses afresh.
  void startRun() {
    writeScript();
    const fs::path target = folder / GENERATION_FILE;
    const char* step = nullptr;
    // Counting up makes the text differ at each run (1, 2, 3 and so on), so use counts restart
    // even when the rules are unchanged.
    if (Utils::replaceFile(target, target.string() + ".temp", std::to_string(++generation) + "\n", 0644, step))
      throw std::runtime_error("cannot write the stand-in generation");
  }
};

GatewayStandin::GatewayStandin() : m_state(std::make_shared<State>()) {
  std::string templ = (fs::temp_directory_path() / "gateway-standin.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so templ holds the real folder name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create the stand-in folder");
  m_state->folder = templ;
  // Set in this constructor alone, so the destructor removes the temporary folder but leaves a
  // folder given by the caller or lying in a sandbox.
  m_ownsFolder = true;
}

GatewayStandin::GatewayStandin(const fs::path& folder) : m_state(std::make_shared<State>()) {
  // Made absolute so that a later change of the working directory does not move the files.
  m_state->folder = fs::absolute(folder);
  fs::create_directories(m_state->folder);
}

// Here m_pid stays -1 and the ports stay 0 unless start() is called, so stop() does nothing and
// port() gives the default ports the service listens on. The snippet gets the same paths that this
// side writes and reads, so the folder must appear under the same path inside the sandbox.
GatewayStandin::GatewayStandin(Sandbox& box) : GatewayStandin(box.root() / "gateway-standin") {
  std::shared_ptr<State> state = m_state;  // the hook may outlive this object
  box.addBeforeRun([state] { state->startRun(); });
  const fs::path& dir = m_state->folder;
  box.addService(serviceSnippet((dir / SCRIPT_FILE).string(), (dir / RECORD_FILE).string(),
                                (dir / READY_FILE).string(), (dir / LOG_FILE).string(),
                                (dir / GENERATION_FILE).string()));
}

GatewayStandin::~GatewayStandin() {
  // The process has to be gone before its folder is removed, as it may still be writing there. The
  // error code overload keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ignored;
  if (m_ownsFolder) fs::remove_all(m_state->folder, ignored);
}

StandinRule& GatewayStandin::on(Gateway gateway, const std::string& method, const std::string& path) {
  return onAny(gateway).method(method).path(path);
}

StandinRule& GatewayStandin::onPrefix(Gateway gateway, const std::string& method, const std::string& prefix) {
  return onAny(gateway).method(method).prefix(prefix);
}

// Appends, so the order of the calls is the order in which rules are tried: a narrow rule has to
// be added before a broad one.
StandinRule& GatewayStandin::onAny(Gateway gateway) { return m_state->rules.emplace_back(gateway); }

// Ends the references that on(), onPrefix() and onAny() returned. The script file keeps the old
// rules until it is written again.
void GatewayStandin::clearRules() { m_state->rules.clear(); }

void GatewayStandin::writeScript() const { m_state->writeScript(); }

std::string GatewayStandin::serviceSnippet(const std::string& script, const std::string& record,
                                           const std::string& ready, const std::string& log,
                                           const std::string& reload) {
  const std::string started = quoted(ready + ".started");
  std::ostringstream s;
  // The stand-in writes "ready" into a FIFO once it listens (or closes it by
  // ending): the shell blocks on it instead of polling for the ready file.
  s << "# gateway stand-in\n"
    << "rm -f " << quoted(ready) << " " << started << "\n"
    << "mkfifo " << started << "\n"
    << quoted(pythonInterpreter()) << " -S " << quoted(VORPAK_GATEWAY_STANDIN) << " --exit-with-parent --script "
    << quoted(script) << " --record " << quoted(record) << " --ready " << quoted(ready) << " --ready-fd 3"
    << (reload.empty() ? std::string() : " --reload " + quoted(reload)) << " >>" << quoted(log) << " 2>&1 3>"
    << started << " &\n"
    << "gateway_standin_said=\n"
    << "read -r gateway_standin_said <" << started << " || true\n"
    << "rm -f " << started << "\n"
    << "if [ \"$gateway_standin_said\" != ready ]; then\n"
    << "  echo \"gateway stand-in did not start:\" >&2; cat " << quoted(log) << " >&2; exit 1\n"
    << "fi\n";
  return s.str();
}

// Does not write the script, so writeScript() has to be called before the snippet runs. No reload
// file is passed.
std::string GatewayStandin::setupSnippet() const {
  const fs::path& dir = m_state->folder;
  return serviceSnippet((dir / SCRIPT_FILE).string(), (dir / RECORD_FILE).string(), (dir / READY_FILE).string(),
                        (dir / LOG_FILE).string());
}

void GatewayStandin::start() {
  stop();
  writeScript();
  const fs::path& dir = m_state->folder;
  // Without this, a ready file of an earlier start could be taken for the new one.
  fs::remove(dir / READY_FILE);

  // Port 0 lets the system pick a free port for each of the three servers, so parallel tests do
  // not collide. The descriptor number 3 has to match the dup2 action below.
  std::vector<std::string> args = {pythonInterpreter(), "-S", VORPAK_GATEWAY_STANDIN, "--exit-with-parent",
                                   "--ports", "0,0,0", "--script", (dir / SCRIPT_FILE).string(),
                                   "--record", (dir / RECORD_FILE).string(), "--ready", (dir / READY_FILE).string(),
                                   "--ready-fd", "3"};
  // The pointers lead into the strings of args, which must not change until the spawn is done. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its "ready" line comes through a pipe, which ends when it ends.
  int said[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copy made as descriptor 3
  // does not carry the flag. The parent closes its own write end after the spawn, or readToEnd()
  // would see no end when the child dies.
  if (::pipe2(said, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for the gateway stand-in");
  const std::string logPath = (dir / LOG_FILE).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Has to follow the opening of 1, so that standard error lands in the log too.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, said[1], 3);
  const int rc = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(said[1]);
  if (rc != 0) {
    ::close(said[0]);
    // stop() must not signal or wait for a process that was never made.
    m_pid = -1;
    throw std::runtime_error("cannot start python3 for the gateway stand-in");
  }

  // Wait until it listens, or has ended. The bound is only for a stand-in
  // that hangs: on a loaded machine (parallel tests, sanitizers) the Python
  // start alone can take seconds.
  const std::string line =
      readToEnd(said[0], std::chrono::steady_clock::now() + std::chrono::seconds(START_LIMIT_SECONDS));
  ::close(said[0]);
  // Anything but the exact line is a failure: an empty text when the process ended early, or
  // whatever had come when the time ran out. stop() then ends and reaps the process before the log
  // is read for the message.
  if (line != "ready\n") {
    stop();
    throw std::runtime_error("the gateway stand-in did not start: " + log());
  }
  Json::Value ready;
  if (!Json::read(readHostFile(dir / READY_FILE), ready)) throw std::runtime_error("unreadable stand-in ready file");
  // The ready file maps server names to ports, so {"main": 40001} puts 40001 into slot 0.
  for (Gateway g : GATEWAYS) m_ports[static_cast<int>(g)] = Json::findFirst(ready.getObject(), gatewayName(g))->getInt();
}

void GatewayStandin::stop() {
  // Makes repeated calls harmless, and matters for kill too: a pid of 0 or -1 would address a
  // whole group of processes.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  // waitpid has returned, so the process is gone and its number may be reused. With the ports at
  // 0, port() falls back to the defaults.
  m_pid = -1;
  for (int& port : m_ports) port = 0;
}

int GatewayStandin::port(Gateway gateway) const {
  const int started = m_ports[static_cast<int>(gateway)];
  return started != 0 ? started : defaultPort(gateway);
}

std::string GatewayStandin::urlPlaceholder(Gateway gateway) {
  return std::string("{{url:") + gatewayName(gateway) + "}}";
}

std::string GatewayStandin::url(Gateway gateway) const { return "http://127.0.0.1:" + std::to_string(port(gateway)); }

// Reads the whole record file again at each call, one JSON object per line, and throws on a line
// it cannot parse.
std::vector<RecordedRequest> GatewayStandin::requests() const {
  std::vector<RecordedRequest> list;
  std::istringstream lines(readHostFile(m_state->folder / RECORD_FILE));
  for (std::string line; std::getline(lines, line);) {
    Json::Value value;
    if (!Json::read(line, value)) throw std::runtime_error("unreadable stand-in record: " + line);
    const Json::Object& object = value.getObject();
    RecordedRequest request;
    request.server = member(object, "server");
    request.port = Json::findFirst(object, "port")->getInt();
    request.method = member(object, "method");
    request.target = member(object, "target");
    for (const Json::Value& pair : Json::findFirst(object, "headers")->getArray())
      request.headers.emplace_back(pair.getArray().at(0).getString(), pair.getArray().at(1).getString());
    // Decode returns an error text, empty on success, and puts the bytes into request.body.
    const std::string error = macaron::Base64::Decode(member(object, "bodyBase64"), request.body);
    if (!error.empty()) throw std::runtime_error("stand-in record with a bad body: " + error);
    const Json::Value* rule = Json::findFirst(object, "rule");
    // An absent or null rule means that no rule answered.
    request.rule = rule && !rule->isNull() ? rule->getInt() : -1;
    list.push_back(std::move(request));
  }
  return list;
}

void GatewayStandin::clearRequests() const {
  // Truncated in place: a running stand-in keeps appending to the same file.
  std::ofstream(m_state->folder / RECORD_FILE, std::ios::trunc);
}

const fs::path& GatewayStandin::folder() const { return m_state->folder; }

// Both ways of starting append to this file, so after a restart in the same folder it holds the
// output of earlier starts as well.
std::string GatewayStandin::log() const { return readHostFile(m_state->folder / LOG_FILE); }

}  // namespace Testing
