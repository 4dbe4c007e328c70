// The child-program toolbox of the installation roads: the runner, the
// installer tool choice, the desktop application stop and the terms prompt.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/log_helper.h"
#include "install/install_helper.h"
#include "install/install_private.h"

extern char** environ;

namespace {

// Starts as the older tool; isZELPresent switches to the version 3 tool for
// the rest of the process.
std::string g_zelPath = ZELPATH;

constexpr int STATUS_NOT_STARTED = -1;

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The arguments joined by blanks; the user's extra arguments may hold
// secrets, so their value never reaches the log.
std::string loggedCommand(const std::vector<std::string>& argv) {
  std::string line;
  bool hide = false;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += hide ? std::string("*****") : arg;
    hide = arg == "-userargs";
  }
  return line;
}

// Exit code, or the signal number (+128 when a core was written).
int statusFromWait(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status) + (WCOREDUMP(status) ? 128 : 0);
  return STATUS_NOT_STARTED;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

void writeOut(const char* data, size_t size) {
  std::fwrite(data, 1, size, stdout);
  std::fflush(stdout);
}

}  // namespace

int InstallHelper::executeShellCommand(std::vector<std::string> argv, bool echo, std::string& output) {
  output.clear();
  LogHelper::logInfo("Running command: " + loggedCommand(argv));
  if (argv.empty()) return STATUS_NOT_STARTED;

  // What we printed so far comes before anything the child prints.
  std::cout.flush();
  std::fflush(stdout);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return STATUS_NOT_STARTED;
  SpawnActions spawn;
  // dup2 clears close-on-exec on the child's standard output only.
  ::posix_spawn_file_actions_adddup2(&spawn.actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &spawn.actions, nullptr, args.data(), environ);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return STATUS_NOT_STARTED;
  }

  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (echo)
      writeOut(buffer, static_cast<size_t>(n));
    else
      output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return STATUS_NOT_STARTED;
  }
  return statusFromWait(status);
}

std::string InstallHelper::zelPath() { return g_zelPath; }

void InstallHelperPrivate::setZelPathForTesting(const std::string& path) { g_zelPath = path; }

bool InstallHelper::isZELPresent() {
  if (fileExists(ZELV3PATH)) {
    g_zelPath = ZELV3PATH;
    LogHelper::logInfo("ZELV3 is present, Setting ZEL to " + g_zelPath);
  }
  if (!fileExists(g_zelPath)) {
    LogHelper::logError(
        "Required binary zeltool not present for installation. Please install Tarvelin Package Manager again", true);
    return false;
  }
  return true;
}

bool InstallHelper::isCatalogPresent() {
  if (fileExists(CATALOG_FOLDER)) {
    LogHelper::logInfo("Catalog is present.");
    return true;
  }
  LogHelper::logInfo("Please Login to view details. Use vorpak-cli --login.", true);
  return false;
}

int InstallHelper::TerminateVORPAK3() {
  std::string output;
  // pgrep's status 1: no process of that name. Any other failure still
  // tries the stop.
  const int found = executeShellCommand({"pgrep", "-x", "vorpak3"}, false, output);
  if (found == 1) return 0;
  return executeShellCommand({"killall", "-e", "vorpak3"}, false, output) != 0 ? 1 : 0;
}

int InstallHelper::showEULA() {
  std::cout << "\n" << std::string(55, '-') << "\n"
            << EULAText << "\nAccept and continue with installation [y/n] : " << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string::npos) continue;
    const char answer = static_cast<char>(std::tolower(static_cast<unsigned char>(line[first])));
    if (answer == 'y') return 0;
    if (answer == 'n' || answer == 'q') return 1;
  }
  // End of input: nobody accepted the terms.
  return 1;
}

std::string InstallHelper::resultWord(int status) {
  const auto found = ZelReturnCodeMap.find(static_cast<ZELResultCode::ZELResultCode>(status));
  return found != ZelReturnCodeMap.end() ? found->second : "UnknownError";
}
