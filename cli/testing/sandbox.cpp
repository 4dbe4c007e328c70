/*
 * Builds a folder tree on the host, starts commands in namespaces over it through unshare or
 * nsenter, and reads their output back from files in that tree. The centre is run(): it calls the
 * hooks, writes the input, and either makes a namespace for that one command or, when there are
 * services, has hold() start or reuse a holder process whose namespace the command enters. The
 * holder's input pipe stays open while it is needed; release() closes it and waits for the holder
 * to end.
 */
#include "testing/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Testing {

namespace {

namespace fs = std::filesystem;

const char* const BOUND[] = {"/var/lib/tarv", "/var/tmp/tarv", "/tmp"};
// Upper bounds for a hang: the services starting (Python on a loaded
// machine, sanitizers) and ending.
const int SERVICES_START_LIMIT_SECONDS = 120;
const int SERVICES_END_LIMIT_SECONDS = 60;

// The list in the form exec wants, ended by a null pointer. It points into texts, which must stay
// alive and unchanged until the spawn is done.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

// Waits until the child ends or the deadline passes; true when it ended.
bool waitUntil(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline) {
  // The child is checked before the clock, so one that has already ended counts as ended even past
  // the deadline. True also means it is reaped: its pid must not be signalled or waited for again.
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

const char* pythonInterpreter() { return VORPAK_PYTHON; }

std::string readToEnd(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  for (;;) {
    // Worked out anew each round, so that the deadline bounds the whole read and not each wait.
    // Text that came before a timeout or an error is still returned.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return text;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return text;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Sandbox::Sandbox() {
  const fs::path base = fs::path(VORPAK_SANDBOX_BASE);
  fs::create_directories(base);
  // mkdtemp replaces the X's in place, hence the writable string; the unique name lets sandboxes
  // exist side by side.
  std::string templ = (base / "box.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create sandbox folder");
  m_root = templ;
  // Joined as strings: the path operator / would drop m_root, because the right-hand side is
  // absolute.
  for (const char* dir : BOUND) fs::create_directories(m_root.string() + dir);
  // Mode 1777, as /tmp usually has, set explicitly because the umask cuts down what
  // create_directories gives.
  fs::permissions(m_root.string() + "/tmp", fs::perms::all | fs::perms::sticky_bit);
}

Sandbox::~Sandbox() {
  // The holder and its services must be gone before the folders they work in are removed.
  release();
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

// Replaces the whole setup and rewrites its file at once; the next run finds it through
// SANDBOX_SETUP. addSetup builds on this by passing the old text plus the new snippet.
void Sandbox::setSetup(const std::string& script) {
  m_setup = script;
  const fs::path path = m_root / "setup.sh";
  std::ofstream(path) << m_setup;
  m_env["SANDBOX_SETUP"] = path.string();
}

void Sandbox::addSetup(const std::string& script) { setSetup(m_setup + script + "\n"); }

void Sandbox::addService(const std::string& script) {
  // Text in m_services is also what switches run() from a namespace per command to the shared one.
  m_services += script + "\n";
  release();  // the next run starts them all afresh
}

std::vector<std::string> Sandbox::environment() const {
  // Built from nothing rather than copied from this process, so that of the host's variables just
  // PATH reaches the sandbox.
  std::vector<std::string> envText = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                      "HOME=/root", "LANG=C.UTF-8",
                                      std::string("SANDBOX_KEEP_SOURCE=") + VORPAK_SANDBOX_KEEP_SOURCE,
                                      std::string("SANDBOX_KEEP_BUILD=") + VORPAK_SANDBOX_KEEP_BUILD};
  for (const auto& [name, value] : m_env) envText.push_back(name + "=" + value);
  return envText;
}

std::string Sandbox::hold() {
  if (m_holder > 0) {
    int status = 0;
    // 0 means still running. Otherwise the holder has ended, and m_holder is cleared before
    // release() so that it closes the pipe but does not wait for a process that is no longer
    // there.
    if (::waitpid(m_holder, &status, WNOHANG) == 0) return "";  // still ours, still there
    m_holder = -1;
    release();
  }
  const fs::path servicesPath = m_root / "services.sh", logPath = m_root / "services.log";
  std::ofstream(servicesPath) << m_services;
  std::vector<std::string> env = environment();
  env.push_back("SANDBOX_SERVICES=" + servicesPath.string());
  std::vector<std::string> args = {"unshare", "-m", "-n", "--", VORPAK_SANDBOX_INIT, "--hold", m_root.string()};
  std::vector<char*> argv = pointers(args), envp = pointers(env);

  int input[2], output[2];
  // Close-on-exec keeps the parent's pipe ends out of the child: a holder with its own copy of the
  // input's write end would never see that input end. The dup2 copies on 0 and 1 stay open.
  if (::pipe2(input, O_CLOEXEC) != 0) return "cannot make a pipe";
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return "cannot make a pipe";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // A process group of its own: the holder ends its services through it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) reach
  // the services along with the holder.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "unshare", &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (rc != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return "cannot start unshare";
  }
  // Stored before the ready check, so that release() can clean up when the start fails.
  m_holder = pid;
  m_holderInput = input[1];

  // Its ready line, or the end of its output (it failed), within the bound.
  const std::string said =
      readToEnd(output[0], std::chrono::steady_clock::now() + std::chrono::seconds(SERVICES_START_LIMIT_SECONDS));
  ::close(output[0]);
  // readToEnd returns at end of output, so the holder and its services must close this pipe after
  // the ready line, or the start takes the full 120 seconds. Other text before or after the line
  // counts as a failure.
  if (said == "ready\n") return "";
  ::kill(-pid, SIGKILL);
  // Reaps the killed holder and closes its input, so the next run tries a fresh start.
  release();
  return "the sandbox's services did not start (" + (said.empty() ? std::string("no ready line") : said) +
         "):\n" + readHostFile(logPath);
}

void Sandbox::release() {
  // Closing comes before waiting, since the end of input is what tells the holder to stop. Both
  // fields end at -1, which makes a second call do nothing.
  if (m_holderInput >= 0) ::close(m_holderInput);
  m_holderInput = -1;
  if (m_holder <= 0) return;
  // Its input ends: it ends its services and then itself.
  int status = 0;
  if (!waitUntil(m_holder, status, std::chrono::steady_clock::now() + std::chrono::seconds(SERVICES_END_LIMIT_SECONDS))) {
    std::cerr << "sandbox " << m_root.string() << ": services still running after " << SERVICES_END_LIMIT_SECONDS
              << " s, killed:\n"
              << readHostFile(m_root / "services.log") << std::flush;
    ::kill(-m_holder, SIGKILL);
    ::waitpid(m_holder, &status, 0);
  }
  m_holder = -1;
}

Sandbox::Result Sandbox::run(const std::vector<std::string>& command, const std::string& input, int timeoutSeconds) {
  // Hooks go first, ahead of hold(), so files they write are in place when services start.
  for (const auto& hook : m_beforeRun) hook();
  const fs::path inPath = m_root / "stdin", outPath = m_root / "stdout", errPath = m_root / "stderr";
  std::ofstream(inPath, std::ios::binary) << input;

  std::vector<std::string> args;
  if (m_services.empty()) {
    args = {"unshare", "-m", "-n", "--", VORPAK_SANDBOX_INIT, m_root.string()};
  } else {
    Result failed;
    failed.err = hold();
    if (!failed.err.empty()) {
      // The command was not run: err holds the reason from hold(), with the services' log if they
      // failed to start.
      failed.status = 125;
      return failed;
    }
    args = {"nsenter", "-t", std::to_string(m_holder), "-m", "-n", "--", VORPAK_SANDBOX_INIT, "--enter",
            m_root.string()};
  }
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> envText = environment();
  std::vector<char*> envp = pointers(envText);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Plain files instead of pipes: the command can write any amount without someone reading
  // meanwhile. O_TRUNC drops the output of the run before.
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);

  Result result;
  int status = 0;
  if (!waitUntil(pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // An exit with 3 gives 3; a command killed at the timeout by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readHostFile(outPath);
  result.err = readHostFile(errPath);
  return result;
}

fs::path Sandbox::hostPath(const std::string& sandboxPath) const {
  for (const char* dir : BOUND) {
    const std::string prefix = dir;
    // The added slash keeps the match to whole names: "/tmp" and "/tmp/p" pass, "/tmpfile" does
    // not. "/tmp/p" becomes the sandbox root followed by "/tmp/p".
    if (sandboxPath == prefix || sandboxPath.rfind(prefix + "/", 0) == 0) return m_root.string() + sandboxPath;
  }
  throw std::invalid_argument("not below a sandbox folder: " + sandboxPath);
}

std::string Sandbox::readFile(const std::string& sandboxPath) const { return readHostFile(hostPath(sandboxPath)); }

bool Sandbox::exists(const std::string& sandboxPath) const { return fs::exists(hostPath(sandboxPath)); }

void Sandbox::writeFile(const std::string& sandboxPath, const std::string& contents) const {
  const fs::path path = hostPath(sandboxPath);
  // Makes missing parent folders, without which the stream would fail to open and write nothing.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

std::vector<std::string> Sandbox::listFiles(const std::string& sandboxFolder) const {
  std::vector<std::string> files;
  const fs::path host = hostPath(sandboxFolder);
  if (!fs::exists(host)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    // The lock files of vorpak-cli's folders are no files it keeps.
    if (entry.is_regular_file() && entry.path().filename() != ".vorpak-cli.lock")
      files.push_back(sandboxFolder + "/" + fs::relative(entry.path(), host).string());
  }
  // The directory iterator gives no fixed order, and tests compare the list as a whole.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace Testing
