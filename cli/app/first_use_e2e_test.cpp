// Every option of the command line on a machine where vorpak-cli never ran:
// no data home, no login, no catalog, no installer tool. Whatever a command
// gives, a run that fails says so on the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/options.h"
#include "testing/sandbox.h"

namespace {

// Values for the options that need more than one ("" for none: every other
// option that takes a value gets "Tool").
const std::map<std::string, std::vector<std::string>> VALUES = {
    {"login", {"user", "password"}},
    {"provenance-verify", {"id", "/tmp/none.exe"}},
    {"proxy-settings", {"--set", "http://127.0.0.1:9"}},
};

// What standard error says where the start-up fails for want of the data
// home, with the level that cannot be used.
const std::map<std::string, std::string> REASONS = {
    {"check-login", "[Error] : Cannot use the folder /var/lib/tarv/data/token: "},
    {"logout", "[Error] : Cannot use the folder /var/lib/tarv/data/token: "},
    {"product-list", "[Error] : Cannot use the folder /var/lib/tarv/data/catalog: "},
};

std::vector<std::string> argumentsOf(const boost::program_options::option_description& option) {
  std::vector<std::string> args = {"--" + option.long_name()};
  if (const auto found = VALUES.find(option.long_name()); found != VALUES.end()) {
    args.insert(args.end(), found->second.begin(), found->second.end());
  } else if (option.semantic()->min_tokens() > 0) {
    args.push_back("Tool");
  }
  return args;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

enum class DataHome { Missing, Blocked, Empty };

struct Machine {
  const char* name;
  // Before the run: no data home, one that cannot be made (a file in its
  // place), or the empty folder the README has a newcomer make.
  DataHome dataHome;
};

TEST(FirstUseTest, EveryFailingOptionSaysWhy) {
  std::string why;
  if (!Testing::Sandbox::available(&why)) GTEST_SKIP() << why;
  const App::OptionGroups groups;
  for (const Machine machine : {Machine{"fresh", DataHome::Missing}, Machine{"data_home_blocked", DataHome::Blocked},
                                Machine{"data_home_empty", DataHome::Empty}}) {
    for (const auto& option : groups.parsed.options()) {
      std::vector<std::string> args = argumentsOf(*option);
      SCOPED_TRACE(std::string(machine.name) + ": " + args.front());
      Testing::Sandbox box;
      if (machine.dataHome == DataHome::Blocked) box.writeFile("/var/lib/tarv/data", "not a folder");
      if (machine.dataHome == DataHome::Empty) std::filesystem::create_directories(box.hostPath("/var/lib/tarv/data"));
      args.insert(args.begin(), VORPAK_CLI);
      const auto r = box.run(args);
      if (r.status != 0) {
        EXPECT_FALSE(r.out.empty() && r.err.empty()) << "exit status " << r.status;
      }
      const auto reason = REASONS.find(option->long_name());
      if (machine.dataHome != DataHome::Empty && reason != REASONS.end()) {
        EXPECT_THAT(r.err, ::testing::HasSubstr(reason->second));
      }
      // Nothing is said twice over: one failure of the start-up, once.
      EXPECT_LE(count(r.out + r.err, "Initialization failed"), 1u) << r.out << r.err;
      EXPECT_LE(count(r.out + r.err, "Initializing Product catalog failed"), 1u) << r.out << r.err;
    }
  }
}

}  // namespace
