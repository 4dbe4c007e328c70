#include "app/secret_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "common/held_secrets.h"

namespace po = boost::program_options;

namespace {

// A command line in writable memory, as the process is given it.
struct CommandLine {
  explicit CommandLine(std::vector<std::string> args) : storage(std::move(args)) {
    storage.insert(storage.begin(), "vorpak-cli");
    for (std::string& arg : storage) argv.push_back(arg.data());
  }
  // Each argument as its memory now reads (up to its first zero byte).
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < argv.size(); ++i) out.emplace_back(argv[i]);
    return out;
  }
  std::vector<std::string> storage;
  std::vector<const char*> argv;
};

TEST(SecretArgumentsTest, EverySecretOfTheCommandLineIsHeldAndOverwritten) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> after;
    std::string secret;  // held afterwards
  } cases[] = {
      {"login_password", {"--login", "user", "pw-of-user"}, {"--login", "user", ""}, "pw-of-user"},
      {"password_equal_to_another_argument", {"--login", "same", "same"}, {"--login", "", ""}, "same"},
      {"lock_key", {"--lock", "key-4711"}, {"--lock", ""}, "key-4711"},
      {"lock_key_joined", {"--unlock=key-4711"}, {"--unlock="}, "key-4711"},
      {"proxy_password", {"--proxy-settings", "--set", "http://u:prx-Pass@host:3128"},
       {"--proxy-settings", "--set", "http://u:********@host:3128"}, "prx-Pass"},
      {"proxy_password_joined", {"--proxy-settings", "--set=u:prx-Pass@host"},
       {"--proxy-settings", "--set=u:********@host"}, "prx-Pass"},
      {"nothing_secret", {"--info", "tool"}, {"--info", "tool"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::forgetHeldSecretsForTesting();
    CommandLine line(c.args);
    const App::OptionGroups groups;
    po::variables_map vm;
    po::store(po::parse_command_line(static_cast<int>(line.argv.size()), line.argv.data(), groups.parsed), vm);
    App::holdSecretArguments(static_cast<int>(line.argv.size()), line.argv.data(), vm);
    EXPECT_EQ(line.shown(), c.after);
    if (!c.secret.empty()) {
      EXPECT_EQ(Utils::maskHeldSecrets("x " + c.secret + " y"), "x ***** y");
    } else {
      EXPECT_FALSE(Utils::holdsSecrets());
    }
  }
  Utils::forgetHeldSecretsForTesting();
}

}  // namespace
