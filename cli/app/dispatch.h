// Command dispatch: after parsing, the first option of a fixed order that is
// present selects the command; its handler's status is the exit status.
#pragma once

#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "app/options.h"
#include "common/atomic_file.h"

namespace App {

struct CommandContext {
  const boost::program_options::variables_map& vm;
  int argc;
  const char** argv;
  const OptionGroups& groups;

  bool has(const char* option) const { return vm.count(option) > 0; }
  // The option's text value, or the empty text when absent.
  std::string text(const char* option) const;
};

// Notification hook for the desktop application ("login" after a login,
// "logout" after a logout, only without --nogui). It does nothing.
void NotifyVORPAK3(std::string message);

// 1 when the first argument is one of the commands the desktop application
// is told about (--install, --uninstall, --extract, --download-only,
// --refresh, --login, --logout), else 0.
int NotifiableCommand(int argc, const char** argv);

// An option whose value names a path that a command hands to the installer
// tool (which runs as root) or lets it write into. Before that command runs,
// the value passes the gate (Utils::HandedPath) with the row's rule: a link
// of another user, a FIFO or device, a folder not trusted whole are refused
// with one line naming the level, and a path that is missing is made here
// where the rule says so (kept while the command runs, removed when it
// stays empty). The command hands the path on through the same gate
// (InstallHelperPrivate::handOn), which copies a file another user could
// change. Every option that takes a value is either a row here or listed in
// VALUE_OPTIONS_WITHOUT_PATH.
struct PathOption {
  const char* option;
  Utils::HandedRule rule;
  std::vector<const char*> commands;  // the command options that hand it on
  bool fileOrName = false;  // a package file only when the command takes it as one, else a name
  bool lastValue = false;   // of several values, the last one is the path
};
extern const std::vector<PathOption> PATH_OPTIONS;
// The options whose values name no path: names, versions, keys, URLs.
extern const std::vector<const char*> VALUE_OPTIONS_WITHOUT_PATH;

// Runs the first matching command and returns its status; 3 with
// "Unsupported input command" when no command option is present.
int dispatch(const CommandContext& context);

}  // namespace App
