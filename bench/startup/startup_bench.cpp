// Wall time of starting vorpak-cli for --version and --help, paired with
// apt-get --version in the same run (output to /dev/null).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_pair.h"

extern char** environ;

namespace {

// Runs the program to its end; false when it cannot be started.
bool runOnce(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& part : command) {
    argv.push_back(const_cast<char*>(part.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return false;
  }
  int status = 0;
  waitpid(child, &status, 0);
  return true;
}

auto timing(std::vector<std::string> command) {
  return [command](benchmark::State& state) {
    for (auto _ : state) {
      if (!runOnce(command)) {
        state.SkipWithError("cannot start the program");
        break;
      }
    }
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cli = VORPAK_CLI_PATH;
  const auto peer = timing({"apt-get", "--version"});
  BenchPair::add("startup/version", timing({cli, "--version"}), peer, true);
  BenchPair::add("startup/help", timing({cli, "--help"}), peer, true);
  return BenchPair::run(argc, argv);
}
