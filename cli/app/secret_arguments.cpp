#include "app/secret_arguments.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "common/held_secrets.h"

namespace po = boost::program_options;

namespace App {

namespace {

std::vector<std::string> secretValues(const po::variables_map& vm) {
  std::vector<std::string> secrets;
  if (vm.count("login")) {
    const auto& values = vm["login"].as<std::vector<std::string>>();
    // "--login user password": every value after the user name.
    for (std::size_t i = 1; i < values.size(); ++i) secrets.push_back(values[i]);
  }
  for (const char* key : {"lock", "unlock"})
    if (vm.count(key)) secrets.push_back(vm[key].as<std::string>());
  return secrets;
}

// Overwrites the bytes of text from at to its end.
void wipe(const char* text, std::size_t at) {
  char* bytes = const_cast<char*>(text);
  const std::size_t length = std::strlen(bytes);
  if (at < length) ::explicit_bzero(bytes + at, length - at);
}

// The proxy URL of --set: its password part is held and overwritten with
// '*', the rest of the argument stays.
void hideProxyPassword(int argc, const char* argv[], const po::variables_map& vm) {
  if (!vm.count("set")) return;
  const std::string url = vm["set"].as<std::string>();
  const auto [start, length] = Utils::holdUrlPassword(url);
  if (start == std::string::npos || length == 0) return;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::size_t found = argument.rfind(url);
    if (found == std::string::npos || found + url.size() != argument.size()) continue;
    std::memset(const_cast<char*>(argv[i]) + found + start, '*', length);
  }
}

// The program takes no word that is neither an option nor an option's
// value: such a word ("--login user -- -pw", the usual way to pass a word
// that starts with a dash) is one that no option took, maybe the password
// the user meant: it goes from the argument memory.
void hidePositionalWords(int argc, const char* argv[], const po::parsed_options& parsed) {
  for (const po::option& option : parsed.options) {
    if (option.position_key < 0) continue;
    for (const std::string& word : option.original_tokens) {
      for (int i = 1; i < argc; ++i)
        if (word == argv[i]) wipe(argv[i], 0);
    }
  }
}

void hideSecrets(int argc, const char* argv[], const po::variables_map& vm) {
  hideProxyPassword(argc, argv, vm);
  for (const std::string& secret : secretValues(vm)) {
    if (secret.empty()) continue;
    Utils::holdSecret(secret);
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == secret) {
        wipe(argv[i], 0);
      } else if (const std::size_t equals = argument.find('=');
                 argument.rfind("--", 0) == 0 && equals != std::string::npos && argument.substr(equals + 1) == secret) {
        wipe(argv[i], equals + 1);  // "--lock=KEY"
      }
    }
  }
}

// A command line that does not parse: which of its words are secrets is
// not known, so every value goes (the option names stay, "--lock=" of
// "--lock=KEY" too). A word that is not an option is a value, and so is one
// that only looks like one: a dash and no name of ours ("--login user
// --pw").
void hideEveryValue(int argc, const char* argv[], const po::options_description& known) {
  const auto isOurs = [&known](const std::string& argument) {
    std::string name = argument.substr(0, argument.find('='));
    name.erase(0, name.find_first_not_of('-'));
    if (name.empty()) return argument == "--";
    if (argument.rfind("--", 0) != 0) name = "-" + name.substr(0, 1);  // "-sURL": its short name
    try {
      return known.find_nothrow(name, argument.rfind("--", 0) == 0, false, false) != nullptr;
    } catch (const std::exception&) {
      return true;  // a prefix of several of ours
    }
  };
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.empty() || argument[0] != '-' || !isOurs(argument)) {
      wipe(argv[i], 0);
    } else if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
      wipe(argv[i], equals + 1);
    } else if (argument.size() > 2 && argument[1] != '-') {
      wipe(argv[i], 2);  // "-sURL": a short option with its value joined
    }
  }
}

}  // namespace

CommandLine::CommandLine(int argc, const char* argv[]) {
  m_arguments.assign(argv, argv + std::max(argc, 0));
  // A program started with no arguments at all (not even its name) reads
  // as one started with no options.
  if (m_arguments.empty()) m_arguments.emplace_back("vorpak-cli");
  for (std::string& argument : m_arguments) m_pointers.push_back(argument.c_str());
  m_pointers.push_back(nullptr);
  try {
    const OptionGroups groups;
    po::variables_map vm;
    const po::parsed_options parsed = po::parse_command_line(this->argc(), m_pointers.data(), groups.parsed);
    po::store(parsed, vm);
    hideSecrets(argc, argv, vm);
    hidePositionalWords(argc, argv, parsed);
  } catch (const std::exception&) {
    hideEveryValue(argc, argv, OptionGroups().parsed);
  }
}

}  // namespace App
