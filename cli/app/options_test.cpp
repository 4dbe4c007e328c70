/*
 * Checks the option groups from two sides: real command lines go through Boost's parser into a
 * result map, and the declared options are compared with the dispatcher's tables. The parsing
 * tests share one helper that builds fresh groups for each call, so no state passes between cases.
 * The last test works in both directions, from options to tables and from table rows back to
 * options.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.h"

namespace po = boost::program_options;

namespace {

// Parses a command line against the parsed set; returns false on a
// command-line error.
bool parse(std::vector<const char*> args, po::variables_map& vm) {
  // Must outlive the store call, because the parser's result points back to this description. The
  // map holds its own values and can be read after the return.
  const App::OptionGroups groups;
  // Boost skips the first argument as the program name; without this the first option of each case
  // would be lost.
  args.insert(args.begin(), "vorpak-cli");
  try {
    po::store(po::parse_command_line(static_cast<int>(args.size()), args.data(), groups.parsed), vm);
    po::notify(vm);
    return true;
  } catch (const po::error&) {
    return false;
  }
}

// With ok false the last two fields are not read. With ok true, a null option means that the map
// must stay empty. --login needs a null value because it stores a list, and reading that as a text
// would throw.
struct ParseCase {
  std::vector<const char*> args;
  bool ok;
  const char* option;  // expected present, with value when not null
  const char* value;
};

// --version 1 2 keeps "1": the option takes one word, and "2" becomes a nameless positional word,
// which the map leaves out just like stray. --uninst works as an unambiguous prefix, while
// --cleanup is an exact match and so wins over --cleanup-packages.
const ParseCase PARSE_CASES[] = {
    {{"--install", "a", "b"}, false, nullptr, nullptr},
    {{"--install"}, false, nullptr, nullptr},
    {{"--bogus"}, false, nullptr, nullptr},
    {{"--provenance-verify"}, false, nullptr, nullptr},
    {{"--help=x"}, false, nullptr, nullptr},
    {{"--version", "1", "2"}, true, "version", "1"},
    {{"--login"}, true, "login", nullptr},
    {{"--upgrade"}, true, "upgrade", ""},
    {{"--start", "abc"}, true, "start", "abc"},
    {{"--start"}, true, "start", ""},
    {{"--start=abc"}, true, "start", "abc"},
    {{"--install", "p", "--silent"}, true, "install", "p"},
    {{"--releasenotes"}, true, "release-notes", ""},
    {{"--release-notes", "x"}, true, "release-notes", "x"},
    {{"--lock", "K1"}, true, "lock", "K1"},
    {{"-v", "2.0", "--install", "p"}, true, "version", "2.0"},
    {{"-v2.0"}, true, "version", "2.0"},
    {{"--uninst", "p"}, true, "uninstall", "p"},
    {{"stray"}, true, nullptr, nullptr},
    {{"--cleanup"}, true, "cleanup", nullptr},
    {{"-b", "Staging", "--install", "p"}, true, "branch", "Staging"},
};

TEST(OptionsTest, AcceptsAndRefusesCommandLines) {
  for (const auto& c : PARSE_CASES) {
    std::string label;
    for (const char* a : c.args) label += std::string(a) + " ";
    SCOPED_TRACE(label);
    po::variables_map vm;
    // A mismatch ends the whole test, so later cases do not run; the trace names the command line
    // that failed.
    ASSERT_EQ(parse(c.args, vm), c.ok);
    if (!c.ok) continue;
    if (c.option == nullptr) {
      EXPECT_TRUE(vm.empty());
      continue;
    }
    // Must come before the read below: indexing a missing name yields an empty value, and as()
    // throws on it.
    ASSERT_EQ(vm.count(c.option), 1u);
    if (c.value != nullptr) {
      EXPECT_EQ(vm[c.option].as<std::string>(), c.value);
    }
  }
}

TEST(OptionsTest, LoginAndProvenanceCollectSeveralValues) {
  po::variables_map vm;
  // The list ends at the next option, so --skip-catalog is parsed on its own and not taken as a
  // third login value.
  ASSERT_TRUE(parse({"--login", "u", "p", "--skip-catalog"}, vm));
  EXPECT_EQ(vm["login"].as<std::vector<std::string>>(), (std::vector<std::string>{"u", "p"}));
  EXPECT_EQ(vm.count("skip-catalog"), 1u);
  po::variables_map vm2;
  ASSERT_TRUE(parse({"--provenance-verify", "id", "/x"}, vm2));
  EXPECT_EQ(vm2["provenance-verify"].as<std::vector<std::string>>().size(), 2u);
}

TEST(OptionsTest, HelpListsOnlyTheVisibleGroup) {
  const App::OptionGroups groups;
  std::ostringstream visible, offline;
  visible << groups.visible;
  offline << groups.offline;
  EXPECT_EQ(groups.visible.options().size(), 16u);
  EXPECT_EQ(groups.offline.options().size(), 4u);
  // rfind from position 0 matches only at the start of the text; Boost adds the colon to the
  // caption.
  EXPECT_EQ(visible.str().rfind("Supported options:", 0), 0u);
  EXPECT_NE(visible.str().find("--extract"), std::string::npos);
  // A substring search, so it rules out --cleanup-packages as well.
  EXPECT_EQ(visible.str().find("--cleanup"), std::string::npos);
  EXPECT_NE(offline.str().find("--install offline"), std::string::npos);
}

}  // namespace

namespace {

// name is a std::string, so the comparison is by text and not by pointer.
bool listed(const std::vector<const char*>& names, const std::string& name) {
  for (const char* listedName : names)
    if (name == listedName) return true;
  return false;
}

// Every option that takes a value says whether that value is a path: it is a
// row of the dispatcher's path table, which gates it before its commands run
// (walked end to end in PathOptionsE2eTest), or it is listed as taking no
// path. An option added later in neither fails here.
TEST(PathOptionsTest, EveryOptionWithAValueIsGatedOrNamesNoPath) {
  const App::OptionGroups groups;
  std::vector<const char*> paths;
  for (const App::PathOption& row : App::PATH_OPTIONS) paths.push_back(row.option);
  for (const auto& option : groups.parsed.options()) {
    // For an option with two long names this is the first, so the tables must say release-notes,
    // not releasenotes.
    const std::string name = option->long_name();
    SCOPED_TRACE(name);
    // The maximum is what counts: an optional value has a minimum of 0 but a maximum of 1, and
    // --login, which may stand bare, still has a large maximum through multitoken.
    const bool takesValue = option->semantic()->max_tokens() > 0;
    // Equality checks both ways: an unlisted option with a value fails, and so does a listed one
    // without.
    EXPECT_EQ(takesValue, listed(paths, name) || listed(App::VALUE_OPTIONS_WITHOUT_PATH, name))
        << (takesValue ? "an option with a value must be a row of App::PATH_OPTIONS or of "
                         "App::VALUE_OPTIONS_WITHOUT_PATH"
                       : "an option without a value is listed");
    EXPECT_FALSE(listed(paths, name) && listed(App::VALUE_OPTIONS_WITHOUT_PATH, name));
  }
  for (const App::PathOption& row : App::PATH_OPTIONS) {
    SCOPED_TRACE(row.option);
    // false turns prefix matching off, so a row with an abbreviated or outdated name fails.
    EXPECT_NE(groups.parsed.find_nothrow(row.option, false), nullptr) << "no such option";
    EXPECT_FALSE(row.commands.empty());
    for (const char* command : row.commands)
      EXPECT_NE(groups.parsed.find_nothrow(command, false), nullptr) << command;
  }
}

}  // namespace
