// Stand-ins for the installer tool and the native package tools inside a
// sandbox: every call is recorded with its argument vector, and each answers
// with a scripted status (or signal) and standard output.
//
//   ToolStandin tools(box);
//   tools.placeTool(ToolStandin::ZEL);
//   tools.on("zel", {"install"}, 3);
//   box.run({VORPAK_CLI, "--install", "/tmp/p/a.zel", "--silent"});
//   tools.calls("zel")  // {{"install", "/tmp/p/a.zel", "-Silent"}}
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/sandbox.h"

namespace Testing {

class ToolStandin {
 public:
  static constexpr const char* ZEL = "/var/lib/tarv/bin/zel";
  static constexpr const char* ZELV3 = "/var/lib/tarv/bin/zelv3";
  // Holds the native tools (first on PATH), the script and the record.
  static constexpr const char* FOLDER = "/var/lib/tarv/testbin";

  // Puts sudo, apt, dpkg-deb, rpm, installer, pgrep, killall and lsb_release
  // first on the sandbox's PATH.
  explicit ToolStandin(Sandbox& box);
  // The same for this process and its children (unit tests): the native
  // tools in folder, which goes first on PATH until the object goes.
  explicit ToolStandin(const std::filesystem::path& folder);
  ~ToolStandin();
  ToolStandin(const ToolStandin&) = delete;
  ToolStandin& operator=(const ToolStandin&) = delete;

  // Places the stand-in at a path (inside the sandbox, or of this machine
  // for the second form): the installer tool.
  void placeTool(const std::string& path);
  // The answer of program (file name) to arguments starting with args.
  ToolStandin& on(const std::string& program, std::vector<std::string> args, int status,
                  const std::string& out = "", int signal = 0);
  // The same answer after writing each file (path -> text), as the installer
  // tool writes its installed-component records.
  ToolStandin& onWriting(const std::string& program, std::vector<std::string> args, int status,
                         const std::map<std::string, std::string>& files);

  // Every recorded argument vector, argv[0] as invoked.
  std::vector<std::vector<std::string>> calls() const;
  // The arguments (without argv[0]) of the calls of one program.
  std::vector<std::vector<std::string>> calls(const std::string& program) const;
  void clearCalls();
  void clearRules();

 private:
  void placeNativeTools(const std::filesystem::path& folder);
  void writeScript() const;
  ToolStandin& addRule(const std::string& program, std::vector<std::string> args, int status, const std::string& out,
                       int signal, const std::map<std::string, std::string>& files);

  std::function<std::filesystem::path(const std::string&)> m_hostPath;  // where a path lies on this machine
  std::filesystem::path m_folder;  // script and record, on this machine
  std::string m_savedPath;  // the process's PATH before (second form)
  bool m_ownsEnvironment = false;
  std::vector<std::string> m_rules;  // JSON objects
};

}  // namespace Testing
