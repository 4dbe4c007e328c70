// The command line of vorpak-cli: the option groups and their parsing.
#pragma once

#include <boost/program_options.hpp>

namespace App {

// The four groups built on every run, in this order.
struct OptionGroups {
  boost::program_options::options_description visible;  // "Supported options", printed by --help
  boost::program_options::options_description hidden;   // never printed
  boost::program_options::options_description parsed;   // visible + hidden: the only set parsed
  boost::program_options::options_description offline;  // printed by --help --offline, never parsed

  OptionGroups();
};

}  // namespace App
