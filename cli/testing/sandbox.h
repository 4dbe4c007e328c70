// Test sandbox: runs a program as root in a private mount and network
// namespace, with fresh folders bound over /var/lib/tarv, /var/tmp/tarv and
// /tmp, so end-to-end tests run in parallel and never touch the machine.
//
//   Sandbox box;                                 // fresh folders
//   Sandbox::Result r = box.run({VORPAK_CLI, "--version"});
//   EXPECT_EQ(r.status, 0);
//   std::string lock = box.readFile("/var/lib/tarv/data/zel/install.lock");
//
// Each run gets a namespace of its own, unless the sandbox has services
// (addService: long-lived stand-ins such as the gateways): then the
// namespace, its mounts and the services are made at the first run and kept
// for the later ones, which enter it, until the sandbox goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Testing {

// The whole contents of a file of this machine ("" when it cannot be read).
std::string readHostFile(const std::filesystem::path& path);

class Sandbox {
 public:
  struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
  };

  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // False (with a reason) when namespaces cannot be made here (not root).
  static bool available(std::string* why = nullptr);

  // Environment of the next runs, on top of PATH and HOME.
  void setEnv(const std::string& name, const std::string& value) { m_env[name] = value; }
  // A shell snippet sourced inside the namespace before the command of every
  // run (after loopback is up), e.g. exports for the command. A stand-in
  // server belongs in addService: with services, the runs share one
  // namespace, and a server the setup starts would meet the last run's.
  void setSetup(const std::string& script);
  // Appends a snippet to the setup (several stand-ins side by side).
  void addSetup(const std::string& script);
  // Called at the start of every run, before the namespace is made (for
  // example to write the stand-ins' current scripts).
  void addBeforeRun(std::function<void()> hook) { m_beforeRun.push_back(std::move(hook)); }
  // A shell snippet run once, when the namespace of the runs is made (after
  // loopback is up, before the setup of each run): starts a service in the
  // background and returns once it is ready (exits non-zero when it cannot
  // start). Services live until the sandbox goes; they get SIGTERM then.
  // Adding one after a run makes the next run start in a fresh namespace.
  void addService(const std::string& script);

  Result run(const std::vector<std::string>& argv, const std::string& input = "", int timeoutSeconds = 60);

  // The host path of a path seen inside the sandbox (below one of the three
  // bound folders).
  std::filesystem::path hostPath(const std::string& sandboxPath) const;
  std::string readFile(const std::string& sandboxPath) const;
  bool exists(const std::string& sandboxPath) const;
  void writeFile(const std::string& sandboxPath, const std::string& contents) const;
  // Regular files below a sandbox folder, as sandbox paths, sorted; the lock
  // files of vorpak-cli (".vorpak-cli.lock") left out.
  std::vector<std::string> listFiles(const std::string& sandboxFolder) const;

  const std::filesystem::path& root() const { return m_root; }

 private:
  std::vector<std::string> environment() const;
  // Starts the namespace holder with the services unless it runs; an empty
  // string, or what went wrong.
  std::string hold();
  void release();

  std::filesystem::path m_root;
  std::map<std::string, std::string> m_env;
  std::string m_setup;
  std::vector<std::function<void()>> m_beforeRun;
  std::string m_services;
  int m_holder = -1;  // process holding the namespace of the runs
  int m_holderInput = -1;  // its standard input: closing it ends the holder
};

// The Python interpreter for the stand-ins, found when the build was
// configured (a version manager's start-up script would cost every run).
const char* pythonInterpreter();

// What a pipe carries until its last writer closes it, or until the deadline
// (a bound for a hang): how a starting service tells that it is ready.
std::string readToEnd(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace Testing
