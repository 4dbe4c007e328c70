#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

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

// Starts argv with its standard output on the write end of a new pipe; the
// read end is returned in readFd (close-on-exec). 0, or -1.
int spawnWithPipe(const std::vector<std::string>& argv, bool discardErrors, pid_t& pid, int& readFd) {
  if (argv.empty()) return NOT_STARTED;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return NOT_STARTED;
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
  readFd = fds[0];
  return 0;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return NOT_STARTED;
  }
  return statusFromWait(status);
}

}  // namespace

int readFirstLine(const std::vector<std::string>& argv, std::size_t maxBytes, int timeoutMs, std::string& line) {
  line.clear();
  pid_t pid = 0;
  int fd = -1;
  if (spawnWithPipe(argv, true, pid, fd) != 0) return NOT_STARTED;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto remainingMs = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };

  bool done = false;
  while (!done && line.size() < maxBytes) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, remainingMs());
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;  // time is up
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - line.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !done; ++i) {
      line += buffer[i];
      done = buffer[i] == '\n';
    }
  }
  ::close(fd);

  // The program itself gets what is left of the time to end; a child it left
  // behind is none of our business.
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return statusFromWait(status);
    if (ended < 0 && errno != EINTR) return NOT_STARTED;
    if (remainingMs() == 0) break;
    ::poll(nullptr, 0, std::min(remainingMs(), 10));
  }
  ::kill(pid, SIGKILL);
  return waitFor(pid);
}

int runProgram(const std::vector<std::string>& argv, const std::function<void(const char* data, std::size_t size)>& sink,
               bool discardErrors) {
  pid_t pid = 0;
  int fd = -1;
  if (spawnWithPipe(argv, discardErrors, pid, fd) != 0) return NOT_STARTED;

  // Read to the end, so that the program never blocks on a full pipe.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sink(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return waitFor(pid);
}

}  // namespace Utils
