#include "testing/tool_standin.h"

#include <filesystem>
#include <sstream>

#include "common/json.h"

namespace fs = std::filesystem;

namespace Testing {

namespace {

const char* const NATIVE_TOOLS[] = {"sudo", "apt", "dpkg-deb", "rpm", "installer", "pgrep", "killall", "lsb_release"};

std::string recordPath() { return std::string(ToolStandin::FOLDER) + "/record.jsonl"; }

}  // namespace

ToolStandin::ToolStandin(Sandbox& box) : m_box(box) {
  for (const char* tool : NATIVE_TOOLS) placeTool(std::string(FOLDER) + "/" + tool);
  m_box.addSetup(std::string("export PATH=") + FOLDER + ":$PATH\n");
  m_box.addBeforeRun([this] { writeScript(); });
}

void ToolStandin::placeTool(const std::string& sandboxPath) {
  const fs::path target = m_box.hostPath(sandboxPath);
  fs::create_directories(target.parent_path());
  fs::copy_file(VORPAK_TOOL_STANDIN, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms(0755));
}

ToolStandin& ToolStandin::on(const std::string& program, std::vector<std::string> args, int status,
                             const std::string& out, int signal) {
  Json::Array prefix;
  for (auto& arg : args) prefix.emplace_back(std::move(arg));
  m_rules.push_back(Json::write(Json::Value(Json::Object{
      {"program", program}, {"args", std::move(prefix)}, {"status", status}, {"stdout", out}, {"signal", signal}})));
  return *this;
}

void ToolStandin::writeScript() const {
  std::string text = "[";
  for (size_t i = 0; i < m_rules.size(); ++i) text += (i ? "," : "") + m_rules[i];
  m_box.writeFile(std::string(FOLDER) + "/script.json", text + "]");
}

std::vector<std::vector<std::string>> ToolStandin::calls() const {
  std::vector<std::vector<std::string>> all;
  std::istringstream lines(m_box.readFile(recordPath()));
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
    if (argv.empty() || fs::path(argv[0]).filename() != program) continue;
    found.emplace_back(argv.begin() + 1, argv.end());
  }
  return found;
}

void ToolStandin::clearCalls() { m_box.writeFile(recordPath(), ""); }

}  // namespace Testing
