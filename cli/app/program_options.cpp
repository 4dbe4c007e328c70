#include "app/program_options.h"

#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "app/dispatch.h"
#include "app/options.h"
#include "common/log_helper.h"
#include "common/utils.h"

namespace po = boost::program_options;

const std::string APPVERSION = "1.0.118.3";

namespace {

constexpr int STATUS_USAGE = 3;

// The lock's key, and the user's extra arguments for the installer tool,
// which may hold passwords.
bool isSecretOption(const std::string& key) { return key == "lock" || key == "unlock" || key == "userargs"; }

// "Command arguments:  " and every argument followed by a blank, leaving out
// the values of --lock, --unlock and --userargs, and with the password of
// any URL-like argument masked.
std::string argumentsLine(int argc, const char* argv[], const po::parsed_options& parsed) {
  std::set<int> hidden;      // argv indices left out
  std::map<int, std::size_t> keyOnly;  // "--lock=KEY", "-uARGS": only the option's part is kept
  int cursor = 1;
  for (const po::option& opt : parsed.options) {
    if (opt.original_tokens.empty() || cursor >= argc) continue;
    // Grouped short switches share one token; only a new token moves on.
    if (opt.original_tokens.front() != argv[cursor]) continue;
    if (isSecretOption(opt.string_key)) {
      const std::string& first = opt.original_tokens.front();
      if (first.find('=') != std::string::npos)
        keyOnly[cursor] = first.find('=');
      else if (first.size() > 2 && first[0] == '-' && first[1] != '-')
        keyOnly[cursor] = 2;
      for (std::size_t k = 1; k < opt.original_tokens.size(); ++k) hidden.insert(cursor + static_cast<int>(k));
    }
    cursor += static_cast<int>(opt.original_tokens.size());
  }

  std::string line = "Command arguments:  ";
  for (int i = 1; i < argc; ++i) {
    if (hidden.count(i)) continue;
    std::string token = argv[i];
    if (keyOnly.count(i)) token = token.substr(0, keyOnly[i]);
    line += Utils::maskUrlPassword(token) + " ";
  }
  return line;
}

}  // namespace

int parse_program_options(int argc, const char* argv[]) {
  const App::OptionGroups groups;
  try {
    const po::parsed_options parsed = po::parse_command_line(argc, argv, groups.parsed);
    po::variables_map vm;
    po::store(parsed, vm);
    po::notify(vm);

    LogHelper::logInfo("Vorpak-CLI Version: " + APPVERSION);
    // The secrets of the command line were held as the program started
    // (App::CommandLine): the value mask knows them already.
    if (argc > 1 && vm.count("login") == 0) LogHelper::logInfo(argumentsLine(argc, argv, parsed));

    return App::dispatch(App::CommandContext{vm, argc, argv, groups});
  } catch (const po::error&) {
    std::cerr << "ERROR: Invalid command line arguments or syntax.\n \nPlease run 'vorpak-cli --help' to see valid "
                 "parameters"
              << std::endl;
    return STATUS_USAGE;
  }
}
