// Command dispatch: after parsing, the first option of a fixed order that is
// present selects the command; its handler's status is the exit status.
#pragma once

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

// Runs the first matching command and returns its status; 3 with
// "Unsupported input command" when no command option is present.
int dispatch(const CommandContext& context);

}  // namespace App
