// Command dispatch: after parsing, the first option of a fixed order that is
// present selects the command; its handler's status is the exit status.
#pragma once

#include <string>

#include <boost/program_options.hpp>

#include "app/options.h"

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

// Runs the first matching command and returns its status; 3 with
// "Unsupported input command" when no command option is present.
int dispatch(const CommandContext& context);

}  // namespace App
