#include "testing/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Testing {

namespace {

namespace fs = std::filesystem;

const char* const BOUND[] = {"/var/lib/tarv", "/var/tmp/tarv", "/tmp"};

}  // namespace

std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Sandbox::Sandbox() {
  const fs::path base = fs::path(VORPAK_SANDBOX_BASE);
  fs::create_directories(base);
  std::string templ = (base / "box.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create sandbox folder");
  m_root = templ;
  for (const char* dir : BOUND) fs::create_directories(m_root.string() + dir);
  fs::permissions(m_root.string() + "/tmp", fs::perms::all | fs::perms::sticky_bit);
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  if (std::getenv("VORPAK_KEEP_SANDBOX") == nullptr) fs::remove_all(m_root, ignored);
}

bool Sandbox::available(std::string* why) {
  if (::geteuid() != 0) {
    if (why) *why = "end-to-end tests need root for private namespaces";
    return false;
  }
  return true;
}

void Sandbox::setSetup(const std::string& script) {
  m_setup = script;
  const fs::path path = m_root / "setup.sh";
  std::ofstream(path) << m_setup;
  m_env["SANDBOX_SETUP"] = path.string();
}

void Sandbox::addSetup(const std::string& script) { setSetup(m_setup + script + "\n"); }

Sandbox::Result Sandbox::run(const std::vector<std::string>& command, const std::string& input, int timeoutSeconds) {
  for (const auto& hook : m_beforeRun) hook();
  const fs::path inPath = m_root / "stdin", outPath = m_root / "stdout", errPath = m_root / "stderr";
  std::ofstream(inPath, std::ios::binary) << input;

  std::vector<std::string> args = {"unshare", "-m", "-n", "--", VORPAK_SANDBOX_INIT, m_root.string()};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                      "HOME=/root", "LANG=C.UTF-8",
                                      std::string("SANDBOX_KEEP_SOURCE=") + VORPAK_SANDBOX_KEEP_SOURCE,
                                      std::string("SANDBOX_KEEP_BUILD=") + VORPAK_SANDBOX_KEEP_BUILD};
  for (const auto& [name, value] : m_env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start unshare");

  Result result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readHostFile(outPath);
  result.err = readHostFile(errPath);
  return result;
}

fs::path Sandbox::hostPath(const std::string& sandboxPath) const {
  for (const char* dir : BOUND) {
    const std::string prefix = dir;
    if (sandboxPath == prefix || sandboxPath.rfind(prefix + "/", 0) == 0) return m_root.string() + sandboxPath;
  }
  throw std::invalid_argument("not below a sandbox folder: " + sandboxPath);
}

std::string Sandbox::readFile(const std::string& sandboxPath) const { return readHostFile(hostPath(sandboxPath)); }

bool Sandbox::exists(const std::string& sandboxPath) const { return fs::exists(hostPath(sandboxPath)); }

void Sandbox::writeFile(const std::string& sandboxPath, const std::string& contents) const {
  const fs::path path = hostPath(sandboxPath);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

std::vector<std::string> Sandbox::listFiles(const std::string& sandboxFolder) const {
  std::vector<std::string> files;
  const fs::path host = hostPath(sandboxFolder);
  if (!fs::exists(host)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    if (entry.is_regular_file()) files.push_back(sandboxFolder + "/" + fs::relative(entry.path(), host).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace Testing
