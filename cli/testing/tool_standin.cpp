#include "testing/tool_standin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/json.h"

namespace fs = std::filesystem;

namespace Testing {

namespace {

const char* const NATIVE_TOOLS[] = {"sudo", "apt", "dpkg-deb", "rpm", "installer", "pgrep", "killall", "lsb_release"};

}  // namespace

ToolStandin::ToolStandin(Sandbox& box)
    : m_hostPath([&box](const std::string& path) { return box.hostPath(path); }), m_folder(box.hostPath(FOLDER)) {
  // FOLDER is a path inside the sandbox; placeTool() turns it into the host path through
  // m_hostPath.
  placeNativeTools(FOLDER);
  box.addSetup(std::string("export PATH=") + FOLDER + ":$PATH\n");
  // Writing this late picks up rules added since the last run. The hook holds this object's
  // address, so the object must outlive the runs of the box.
  box.addBeforeRun([this] { writeScript(); });
}

ToolStandin::ToolStandin(const fs::path& folder)
    : m_hostPath([](const std::string& path) { return fs::path(path); }), m_folder(folder), m_ownsEnvironment(true) {
  placeNativeTools(folder);
  const char* path = std::getenv("PATH");
  m_savedPath = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", (folder.string() + ":" + m_savedPath).c_str(), 1);
  ::setenv("TOOL_STANDIN_DIR", folder.c_str(), 1);
  // No run hook exists here, so an empty script is put in place now and rewritten by addRule() and
  // clearRules().
  writeScript();
}

ToolStandin::~ToolStandin() {
  if (!m_ownsEnvironment) return;
  ::setenv("PATH", m_savedPath.c_str(), 1);
  ::unsetenv("TOOL_STANDIN_DIR");
}

void ToolStandin::placeNativeTools(const fs::path& folder) {
  for (const char* tool : NATIVE_TOOLS) placeTool((folder / tool).string());
}

void ToolStandin::placeTool(const std::string& path) {
  const fs::path target = m_hostPath(path);
  fs::create_directories(target.parent_path());
  // Overwriting allows a tool to be placed twice at the same path.
  fs::copy_file(VORPAK_TOOL_STANDIN, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms(0755));
}

ToolStandin& ToolStandin::on(const std::string& program, std::vector<std::string> args, int status,
                             const std::string& out, int signal) {
  return addRule(program, std::move(args), status, out, signal, {});
}

ToolStandin& ToolStandin::onWriting(const std::string& program, std::vector<std::string> args, int status,
                                    const std::map<std::string, std::string>& files) {
  return addRule(program, std::move(args), status, "", 0, files);
}

// Turns a rule into JSON at once and appends it, so the script keeps the order of the calls.
// on("zel", {"install"}, 3) stores status 3 with args ["install"], empty stdout, signal 0 and no
// writes.
ToolStandin& ToolStandin::addRule(const std::string& program, std::vector<std::string> args, int status,
                                  const std::string& out, int signal, const std::map<std::string, std::string>& files) {
  Json::Array prefix;
  for (auto& arg : args) prefix.emplace_back(std::move(arg));
  Json::Object writes;
  for (const auto& [path, text] : files) writes.push_back({path, text});
  m_rules.push_back(Json::write(Json::Value(Json::Object{{"program", program},
                                                         {"args", std::move(prefix)},
                                                         {"status", status},
                                                         {"stdout", out},
                                                         {"signal", signal},
                                                         {"writes", std::move(writes)}})));
  if (m_ownsEnvironment) writeScript();
  return *this;
}

void ToolStandin::writeScript() const {
  std::string text = "[";
  // Commas go before all but the first rule: none gives [], two give [a,b].
  for (size_t i = 0; i < m_rules.size(); ++i) text += (i ? "," : "") + m_rules[i];
  fs::create_directories(m_folder);
  std::ofstream(m_folder / "script.json", std::ios::binary) << text << "]";
}

std::vector<std::vector<std::string>> ToolStandin::calls() const {
  std::vector<std::vector<std::string>> all;
  // One JSON array per line. Before the first call there may be no file, which gives an empty
  // list; a line that does not parse is skipped.
  std::ifstream lines(m_folder / "record.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(lines, line)) {
    Json::Value value;
    if (!Json::read(line, value)) continue;
    std::vector<std::string> argv;
    for (const Json::Value& arg : value.getArray()) argv.push_back(arg.getString());
    all.push_back(std::move(argv));
  }
  return all;
}

std::vector<std::vector<std::string>> ToolStandin::calls(const std::string& program) const {
  std::vector<std::vector<std::string>> found;
  for (auto& argv : calls()) {
    // Compares the file name alone, so "zel" matches a call as "/var/lib/tarv/bin/zel" too. The
    // empty check must come first, as argv[0] and begin() + 1 need an element.
    if (argv.empty() || fs::path(argv[0]).filename() != program) continue;
    found.emplace_back(argv.begin() + 1, argv.end());
  }
  return found;
}

void ToolStandin::clearCalls() { std::ofstream(m_folder / "record.jsonl", std::ios::binary | std::ios::trunc); }

void ToolStandin::clearRules() {
  // Recorded calls stay. In a sandbox the old script file remains until the next run's hook
  // replaces it.
  m_rules.clear();
  if (m_ownsEnvironment) writeScript();
}

}  // namespace Testing
