#include "app/secret_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/held_secrets.h"

namespace {

// A command line in writable memory, as the process is given it.
struct ProcessArguments {
  explicit ProcessArguments(std::vector<std::string> args) : storage(std::move(args)) {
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

TEST(SecretArgumentsTest, EverySecretOfTheCommandLineIsHeldAndOverwrittenAndTheCopiesStayWhole) {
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
      // A word no option takes: the password meant, given after "--"
      // because it starts with a dash.
      {"word_after_dashes", {"--login", "user", "--", "-pw-of-user"}, {"--login", "user", "--", ""}, ""},
      {"word_no_option_takes", {"--check-login", "pw-of-user"}, {"--check-login", ""}, ""},
      // Which words are secrets is not known: every value goes, none is held;
      // and a word that only looks like an option (no name of ours) is one.
      {"not_parsed", {"--lock", "key-4711", "--no-such-option", "-sURL", "--set=u:p@h"},
       {"--lock", "", "", "-s", "--set="}, ""},
      {"not_parsed_dashed_password", {"--login", "user", "--pw-of-user", "--log", "x", "-k3y"},
       {"--login", "", "", "--log", "", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::forgetHeldSecretsForTesting();
    ProcessArguments process(c.args);
    App::CommandLine line(static_cast<int>(process.argv.size()), process.argv.data());
    EXPECT_EQ(process.shown(), c.after);
    // The program reads the copies, whole.
    ASSERT_EQ(line.argc(), static_cast<int>(c.args.size()) + 1);
    EXPECT_EQ(line.argv()[line.argc()], nullptr);
    for (std::size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(line.argv()[i + 1], c.args[i]);
    if (!c.secret.empty()) {
      EXPECT_EQ(Utils::maskHeldSecrets("x " + c.secret + " y"), "x ***** y");
    } else {
      EXPECT_FALSE(Utils::holdsSecrets());
    }
  }
  Utils::forgetHeldSecretsForTesting();
}

// A program started without even its name reads as one without options.
TEST(SecretArgumentsTest, NoArgumentsAtAll) {
  const char* none[] = {nullptr};
  App::CommandLine line(0, none);
  ASSERT_EQ(line.argc(), 1);
  EXPECT_STREQ(line.argv()[0], "vorpak-cli");
  EXPECT_EQ(line.argv()[1], nullptr);
}

}  // namespace
