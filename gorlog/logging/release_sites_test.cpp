// Every place of the engine's sources that releases or replaces something a
// routing thread can reach goes through retireAfterRoutings
// (routing_scope.h), or stands in ALLOWED with the reason no routing can
// reach what it frees. The sources are read as they are: a new site without
// the gate, or an allowed one that is gone, fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace Gorlog {
namespace {

// The holders of what a routing can reach, by the names the code gives
// them; `files` limits a name used for something else elsewhere ("" for
// every file).
struct Holder {
  const char* name;
  const char* files;
};
constexpr Holder HOLDERS[] = {
    // The manager: its router, configurations and loggers.
    {"router", ""},
    {"configuration", ""},
    {"initialConfiguration", ""},
    {"pendingConfiguration", ""},
    {"loggers", ""},
    // The router: its rules, the rule lists per logger and their retired
    // copies, the configuration they came from, the loggers' answers.
    {"m_rules", ""},
    {"m_rulesByLogger", ""},
    {"m_retired", ""},
    {"m_source", ""},
    {"answer", "router.cpp router.h"},
    {"replaced", "router.cpp router.h"},
    {"m_state", "router.cpp router.h"},
    // A rule's sinks, a logger's own rules.
    {"sinks", ""},
    {"m_knownRules", ""},
    {"m_routerRules", ""},
    // A sink's queue, formatter, and a queue's writer and kept sink.
    {"m_queue", ""},
    {"m_liveQueue", ""},
    {"m_formatter", ""},
    {"m_thread", "sink.cpp sink.h"},
    {"m_keptSink", ""},
    // The current logger of the facade, read without the record lock by
    // its logging call; the logger whose count the router keeps.
    {"theLogger", ""},
    {"m_tenant", ""},
    // The retired things themselves.
    {"entries", "routing_scope.cpp"},
};

// Sites that release without the gate: a statement of `file` holding
// `fragment`, and why no routing can reach what it frees.
struct Allowed {
  const char* file;
  const char* fragment;
  const char* reason;
};
constexpr Allowed ALLOWED[] = {
    {"config.cpp", "m_rules.erase(it)",
     "a configuration's own list: routings go through the router's copy of it (retired when "
     "replaced) and the loggers' counted ones"},
    {"config_reload.cpp", "pendingConfiguration =",
     "a configuration being worked out aside: no router holds it yet"},
    {"config_reload.cpp", "configuration = config",
     "the manager's pointer: routings reach a configuration's rules through the router's copy "
     "(retired when replaced), never through it"},
    {"log_manager.cpp", "initialConfiguration =",
     "the fallback the manager keeps: routings reach rules through the router alone"},
    {"log_manager.cpp", "pendingConfiguration =",
     "a configuration being worked out aside: no router holds it yet"},
    {"log_manager.cpp", "configuration = Rc::Pointer<GorlogConfig>()",
     "at the exit, after the router (retired) has let go: routings reach rules through it alone"},
    {"log_manager.cpp", "router = made",
     "the router in force was taken out (RouterHolder::take) just before, and is retired once "
     "the lock is released"},
    {"manager.h", "m_router = std::move(router)",
     "RouterHolder's assignment: the engine takes the router in force out first and retires it "
     "(log_manager.cpp); tests assign it while nothing routes"},
    {"log_manager.cpp", "loggers.clear()",
     "a routing runs on a logger its caller holds by count; the logger's end during one is kept "
     "for it (LoggerRules)"},
    {"logger.cpp", "m_rules.swap(given)",
     "the old rules go into `given`, retired once the lock is released"},
    {"logger.cpp", "record->reset(",
     "the thread's own reused record, reset by its thread at its next call once the routing "
     "that used it has ended; a record a sink keeps is held by count and never reused"},
    {"logger.cpp", "m_knownRules = GorlogRouter::KnownRules",
     "read under the record lock only, like the rules it names"},
    {"router.cpp", "gone.swap(router.m_retired)",
     "per-logger lists of plain rule pointers, read under the record lock; kept until the "
     "lock holder's outermost routing of this router ends"},
    {"router.cpp", "answer = made.get()", "a local pointer to the new answer: releases nothing"},
    {"router.cpp", "std::move(m_rulesByLogger)",
     "moved into m_retired, kept until the lock holder's outermost routing ends"},
    {"router.cpp", "m_rulesByLogger.clear()",
     "plain rule pointers read under the record lock; a routing under way keeps them in "
     "m_retired"},
    {"router.cpp", "m_source = config",
     "compared under the record lock only; its rules are retired with m_rules"},
    {"routing_scope.cpp", "list.entries.swap(kept)",
     "the reclaim: what it frees no routing under way began before"},
    {"routing_scope.cpp", "entry.value.reset()",
     "the reclaim: what it frees no routing under way began before"},
    {"rule.cpp", "std::move(sinks)", "a constructor's own argument, before the rule is shared"},
    {"rule.cpp", "sinks = std::move(list)",
     "set while the rule is built (constructors only), before any routing can reach it"},
    {"sink.cpp", "delete block",
     "a queue's record blocks: its writer and callers under its lock alone reach them"},
    {"sink.cpp", "m_thread = thread", "set once, while the queue has no writer"},
    {"sink.cpp", "m_keptSink = Rc::Pointer<GorlogSink>(m_sink)",
     "set once, when the writer is left running: it keeps, frees nothing"},
    {"sink.cpp", "m_queue = new AsyncQueue(this)", "the constructor: nothing held before"},
    {"sink.h", "m_formatter = formatter",
     "set while the sink is built (its constructor, a configuration being read), before any "
     "routing or writer reaches it"},
    {"file_sink.cpp", "m_sweep.reset()", "the clean-up thread's sweep: no routing reaches it"},
    {"log_cleanup.cpp", "task.sweep.reset()", "the clean-up thread's sweep: no routing reaches it"},
    {"write_buffer.h", "m_bytes.reset()", "a buffer of its owner's alone"},
};

// Statements after a gated move that may still empty or refill the holder
// it moved from.
constexpr std::size_t GATE_REACH = 12;

// The text without comments, string and character literals.
std::string code(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isalnum(
                                                            static_cast<unsigned char>(text[i - 1]))))) {
      // (A quote after a digit separates the digits of a number.)
      const char quote = text[i];
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
      out += quote;
      out += quote;
      i = j + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Statements, split at ; { and }, their white space folded.
std::vector<std::string> statements(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  bool space = false;
  for (const char c : code(text)) {
    if (c == ';' || c == '{' || c == '}') {
      if (!current.empty() && current.back() == ' ') current.pop_back();
      if (!current.empty()) out.push_back(current);
      current.clear();
      space = false;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !current.empty();
    } else {
      if (space) current += ' ';
      space = false;
      current += c;
    }
  }
  return out;
}

bool namesFile(const char* files, const std::string& file) {
  if (*files == '\0') return true;
  const std::string list = std::string(" ") + files + " ";
  return list.find(" " + file + " ") != std::string::npos;
}

const std::string PATH = R"((?:\w+(?:\.|->))*)";

// The ways a statement releases or replaces what `name` holds: assigns
// it, empties or swaps it, or moves out of it.
struct Releases {
  explicit Releases(const std::string& name)
      : name(name),
        assigned("^(?:if \\(.*\\) )?" + PATH + name + R"((?:\s*\[[^\]]*\])?\s*=[^=])"),
        emptied(R"((?:^|[^\w]))" + name +
                R"(\s*(?:\.|->)\s*(?:clear|reset|swap|erase|assign|pop_back|resize|release)\()"),
        moved(R"(std::(?:move|exchange)\(\s*)" + PATH + name + R"(\s*[),])"),
        swapped(R"((?:^|[^\w])swap\(\s*(?:[^,()]*,\s*)?)" + PATH + name + R"(\s*[),])"),
        movedInto(R"(^(?:\w+ )*(\w+) = std::move\()" + PATH + name + "\\)") {}
  bool operator()(const std::string& statement) const {
    if (statement.find(name) == std::string::npos) return false;
    return std::regex_search(statement, assigned) || std::regex_search(statement, emptied) ||
           std::regex_search(statement, moved) || std::regex_search(statement, swapped);
  }
  std::string name;
  std::regex assigned, emptied, moved, swapped;
  // `local = std::move(holder)`: the local's name.
  std::regex movedInto;
};

bool releases(const std::string& statement, const std::string& name) {
  return Releases(name)(statement);
}

// Whether the statement frees something whatever its holder's name.
bool frees(const std::string& statement) {
  static const std::regex deleted(R"((?:^|[^\w=] ?)delete\s+[\w&*(])");
  static const std::regex reset(R"((?:\.|->)reset\()");
  return std::regex_search(statement, deleted) || std::regex_search(statement, reset);
}

struct Site {
  std::string file;
  std::string statement;
  bool gated;
};

// Every site of every engine source file.
std::vector<Site> sites() {
  std::vector<Site> found;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(GORLOG_LOGGING_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("_test.cpp")) continue;
    if (name.ends_with(".cpp") || name.ends_with(".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Releases> holders;
  for (const Holder& holder : HOLDERS) holders.emplace_back(holder.name);
  for (const std::filesystem::path& path : files) {
    const std::string file = path.filename().string();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> list = statements(text);
    // Where each holder was last moved out of into a local that is then
    // retired: assigning or emptying it shortly after frees nothing.
    std::vector<std::size_t> movedOutAt(std::size(HOLDERS), std::string::npos);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string& statement = list[i];
      bool site = frees(statement);
      bool gated = statement.find("retireAfterRoutings(") != std::string::npos;
      for (std::size_t h = 0; h < std::size(HOLDERS); ++h) {
        if (!namesFile(HOLDERS[h].files, file) || !holders[h](statement)) continue;
        site = true;
        if (gated) {
          movedOutAt[h] = i;
          continue;
        }
        // `local = std::move(holder)`, the local retired a few statements on.
        std::smatch local;
        if (std::regex_search(statement, local, holders[h].movedInto)) {
          const std::string retired = "retireAfterRoutings(std::move(" + local[1].str() + "))";
          for (std::size_t j = i + 1; j < list.size() && j <= i + GATE_REACH; ++j) {
            if (list[j].find(retired) != std::string::npos) {
              gated = true;
              movedOutAt[h] = i;
              break;
            }
          }
          if (gated) continue;
        }
        if (movedOutAt[h] != std::string::npos && i - movedOutAt[h] <= GATE_REACH) gated = true;
      }
      if (site) found.push_back(Site{file, statement, gated});
    }
  }
  return found;
}

TEST(ReleaseSitesTest, EverySiteReleasingWhatARoutingReachesIsRetiredOrAllowed) {
  const std::vector<Site> found = sites();
  std::vector<int> uses(std::size(ALLOWED), 0);
  int gated = 0;
  for (const Site& site : found) {
    if (site.gated) {
      ++gated;
      continue;
    }
    bool allowed = false;
    for (std::size_t a = 0; a < std::size(ALLOWED); ++a) {
      if (site.file == ALLOWED[a].file &&
          site.statement.find(ALLOWED[a].fragment) != std::string::npos) {
        ++uses[a];
        allowed = true;
      }
    }
    EXPECT_TRUE(allowed) << site.file << ": `" << site.statement
                         << "` releases what a routing may reach: retire it "
                            "(retireAfterRoutings) or allow it with the reason no routing can";
  }
  for (std::size_t a = 0; a < std::size(ALLOWED); ++a) {
    EXPECT_GT(uses[a], 0) << ALLOWED[a].file << ": `" << ALLOWED[a].fragment
                          << "` is allowed but no longer found";
  }
  // The router's rules, the manager's router (twice) and a sink's queue
  // (twice, and emptied after) are retired: a scan that finds none of them
  // looks at nothing.
  EXPECT_GE(gated, 7);
}

// The scanner itself, on statements of the kinds it must tell apart.
TEST(ReleaseSitesTest, TheScanTellsReleasesFromReadsAndDeclarations) {
  struct Case {
    const char* statement;
    const char* holder;
    bool releases;
  };
  const Case cases[] = {
      {"m_rules = config->getRules()", "m_rules", true},
      {"if (config) m_rules = config->getRules()", "m_rules", true},
      {"manager.router = made", "router", true},
      {"m_rules.clear()", "m_rules", true},
      {"std::swap(previous, router.m_tenant)", "m_tenant", true},
      {"m_rules.resize(1)", "m_rules", true},
      {"loggers[name] = logger", "loggers", true},
      {"m_keptSink->release()", "m_keptSink", true},
      {"state.replaced.clear()", "replaced", true},
      {"previous = std::move(m_queue)", "m_queue", true},
      {"std::exchange(m_queue, nullptr)", "m_queue", true},
      {"gone.swap(router.m_retired)", "m_retired", true},
      {"swap(m_rules, other)", "m_rules", true},
      {"if (m_rules.empty()) return", "m_rules", false},
      {"m_rules == other", "m_rules", false},
      {"for (const Rc::Pointer<GorlogRule>& rule : m_rules)", "m_rules", false},
      {"if (GorlogRouter* const router = manager.router.get())", "router", false},
      {"const bool answer = searchOnce(text)", "answer", false},
      {"std::move(m_rulesByLoggerCopy)", "m_rulesByLogger", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(releases(c.statement, c.holder), c.releases) << c.statement;
  }
  EXPECT_TRUE(frees("delete block"));
  EXPECT_TRUE(frees("delete &state"));
  EXPECT_TRUE(frees("entry.value.reset()"));
  EXPECT_FALSE(frees("Thread(const Thread&) = delete"));
  EXPECT_FALSE(frees("deleteThread()"));
  EXPECT_EQ(statements("a = 1; // b = 2;\n/* c = 3; */ d(\"e; f\");"),
            (std::vector<std::string>{"a = 1", "d(\"\")"}));
}

}  // namespace
}  // namespace Gorlog
