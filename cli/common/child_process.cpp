#include "common/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace Utils {

namespace {

constexpr int NOT_STARTED = -1;

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

int statusFromWait(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status) + (WCOREDUMP(status) ? 128 : 0);
  return NOT_STARTED;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, const std::function<void(const char* data, std::size_t size)>& sink,
               bool discardErrors) {
  if (argv.empty()) return NOT_STARTED;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return NOT_STARTED;
  pid_t pid = 0;
  int rc = 0;
  {
    SpawnActions spawn;
    // dup2 clears close-on-exec on the child's standard output only.
    ::posix_spawn_file_actions_adddup2(&spawn.actions, fds[1], STDOUT_FILENO);
    if (discardErrors) ::posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    rc = ::posix_spawnp(&pid, args[0], &spawn.actions, nullptr, args.data(), environ);
  }
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return NOT_STARTED;
  }

  // Read to the end, so that the program never blocks on a full pipe.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sink(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return NOT_STARTED;
  }
  return statusFromWait(status);
}

}  // namespace Utils
