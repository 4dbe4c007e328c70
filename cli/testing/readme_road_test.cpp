// The README's "Try it on one machine" section, run exactly as written: its
// shell blocks, one after the other, in one shell as root from the repository
// root after a plain build, inside the end-to-end sandbox. And the README's
// command reference, which must name every option the program accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Testing::Sandbox;
using ::testing::HasSubstr;
using ::testing::Not;

// The text of every ```sh block of the README section with this heading.
std::vector<std::string> shellBlocks(const std::string& readme, const std::string& heading) {
  std::vector<std::string> blocks;
  size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return blocks;
  const size_t end = readme.find("\n## ", at + 1);
  for (;;) {
    const size_t open = readme.find("\n```sh\n", at);
    if (open == std::string::npos || open > end) break;
    const size_t start = open + 7;
    const size_t close = readme.find("\n```\n", start - 1);
    if (close == std::string::npos) break;
    blocks.push_back(readme.substr(start, close + 1 - start));
    at = close + 4;
  }
  return blocks;
}

TEST(ReadmeRoadTest, TryItOnOneMachineRunsAsWritten) {
  std::string why;
  if (!Sandbox::available(&why)) GTEST_SKIP() << why;
  const std::vector<std::string> blocks =
      shellBlocks(Testing::readHostFile(VORPAK_README), "## Try it on one machine");
  ASSERT_EQ(blocks.size(), 4u)
      << "the demo gateway, the installer tool stand-in, its script, and the clean-up";
  ASSERT_THAT(blocks[0], HasSubstr("gateway_standin.py"));

  Sandbox box;
  // The repository root as the blocks see it: the sources, and this build's
  // program where a plain build puts it.
  const fs::path repository = box.root() / "repository";
  fs::create_directories(repository / "build/cli/app");
  fs::create_directory_symlink(fs::path(VORPAK_SOURCE_DIR) / "cli", repository / "cli");
  fs::create_symlink(VORPAK_CLI, repository / "build/cli/app/vorpak-cli");

  // Every command must succeed: the first that fails ends the shell (and
  // what it started in the background) and is named. The stand-in the first
  // block starts must have ended at the end.
  std::string script =
      "set -o errtrace\n"
      "trap 'echo \"status $? from: $BASH_COMMAND\" >&2; kill $(jobs -p) 2>/dev/null; exit 1' ERR\n"
      "cd '" + repository.string() + "'\n";
  for (const std::string& block : blocks) script += block;
  script += "wait\n";
  const fs::path scriptPath = box.root() / "road.sh";
  std::ofstream(scriptPath) << script;
  const Sandbox::Result r = box.run({"/bin/bash", scriptPath.string()}, "", 300);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // What the section says the reader sees.
  EXPECT_THAT(r.out, HasSubstr("[Info] : Login is successful\n"));
  EXPECT_THAT(r.out, HasSubstr("---- List of products ----\ndemo tool\nsample kit\n"));
  EXPECT_THAT(r.out, HasSubstr("Product Name           : Demo Tool\n"));
  // The demo's session ends: the gateway revokes the tokens.
  EXPECT_THAT(r.out, HasSubstr("[Info] : Logout is successful\n"));
  EXPECT_THAT(r.out, HasSubstr(R"(["/var/lib/tarv/bin/zel", "install", "/tmp/p/a.zel", "-Silent"])"));
  EXPECT_THAT(r.out, HasSubstr(R"({"InstallCheckedAddons":true})"));
  // The clean-up leaves nothing of the demo but the two roots themselves.
  EXPECT_EQ(box.listFiles("/var/lib/tarv"), std::vector<std::string>{});
  EXPECT_EQ(box.listFiles("/var/tmp/tarv"), std::vector<std::string>{});
  for (const char* path : {"/tmp/demo-requests.jsonl", "/tmp/demo-ready.json", "/tmp/p", "/tmp/ZELCache"}) {
    EXPECT_FALSE(box.exists(path)) << path;
  }
  for (const std::string& name : box.listFiles("/tmp")) {
    EXPECT_THAT(name, Not(HasSubstr("installConfig"))) << "left in /tmp";
  }
}

// "--name" (or "-n") in text, not followed by more of an option name: "--install"
// is not named by "--install-dir".
bool namesOption(const std::string& text, const std::string& option) {
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const size_t end = at + option.size();
    const bool before = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-');
    const bool after = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
    if (before && after) return true;
  }
  return false;
}

TEST(ReadmeRoadTest, CommandReferenceNamesEveryOptionTheProgramAccepts) {
  namespace po = boost::program_options;
  const std::string readme = Testing::readHostFile(VORPAK_README);
  const size_t start = readme.find("\n## vorpak-cli command reference\n");
  ASSERT_NE(start, std::string::npos);
  const std::string reference = readme.substr(start, readme.find("\n## ", start + 1) - start);
  const App::OptionGroups groups;
  ASSERT_GT(groups.parsed.options().size(), 40u);
  for (const auto& option : groups.parsed.options()) {
    const auto [names, count] = option->long_names();
    for (size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(namesOption(reference, "--" + names[i])) << "--" << names[i];
    }
    const std::string shortName = option->canonical_display_name(po::command_line_style::allow_dash_for_short);
    if (shortName.size() == 2 && shortName[0] == '-' && shortName[1] != '-') {
      EXPECT_TRUE(namesOption(reference, shortName)) << shortName;
    }
  }
}

}  // namespace
