/*
 * Runs real programs through System::Process and checks what the caller sees: command text, exit
 * status, time limits, kills and errors. The usual order is append(), execute(), wait(),
 * getResult(), and a result counts only once the child has been reaped. Other tests fork directly
 * to play a host program, a parent that dies early or a child with inherited ids. Those forked
 * children report through their exit status, because a failed expectation inside them would not
 * reach the test runner.
 */
#include "system/process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lang/exception.h"
#include "system/threading/thread.h"

// The logger type that one form of execute() names; nothing here uses it.
namespace App {
// process.h only declares this class; the full definition lets a test create an object to pass to
// execute().
class Logger {};
}  // namespace App

namespace {

using System::Process;
using System::Time::Span;
using String16 = Process::String16;
using Clock = std::chrono::steady_clock;

Process processFor(const char* program) { return Process(String16(program), false, false); }

TEST(ProcessTest, CommandText) {
  Process echo = processFor("/bin/echo");
  EXPECT_EQ(echo.getCommand(), " /bin/echo");
  echo.append("a").append(Process::String8("b"));
  EXPECT_EQ(echo.getCommand(), " /bin/echo a b");
  // The null pointer adds an empty argument, which shows in the command as two spaces in a row.
  echo.append(static_cast<const char*>(nullptr)).append(String16("\xC3\xA9"));
  EXPECT_EQ(echo.getCommand(), " /bin/echo a b  \xC3\xA9");
  EXPECT_EQ(echo.print(), String16("/bin/echo"));
  // Copies share one process.
  Process copy = echo;
  copy.append("c");
  EXPECT_EQ(echo.getCommand(), " /bin/echo a b  \xC3\xA9 c");
}

TEST(ProcessTest, ReportsTheExitStatusOfItsChild) {
  struct Case {
    const char* program;
    std::vector<const char*> arguments;
    int result;
  };
  // A missing program does not make execute() throw: the fork succeeds, execvp fails in the child,
  // and the child exits with 1.
  const Case cases[] = {
      {"/bin/sh", {"-c", "exit 7"}, 7},
      {"true", {}, 0},  // found through PATH
      {"/no/such/program", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Process process = processFor(c.program);
    for (const char* argument : c.arguments) {
      process.append(argument);
    }
    EXPECT_FALSE(process.isRunning());  // not started yet
    // Returns at once although the null span means no limit, because there is no child id yet.
    EXPECT_FALSE(process.wait(Span::null()));
    // The id is still -1 here, and kill(-1, ...) would signal every process the caller may signal,
    // so end() has to check it first.
    process.end();                      // nothing to kill
    EXPECT_NO_THROW(process.execute());
    EXPECT_TRUE(process.wait(Span::fromSeconds(30)));
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.getResult(), c.result);
  }
}

TEST(ProcessTest, EndKillsARunningChildAndWaitHonoursItsLimit) {
  Process sleeper = processFor("/bin/sleep");
  sleeper.append("30");
  sleeper.execute();
  EXPECT_TRUE(sleeper.isRunning());
  const auto start = Clock::now();
  // wait() polls with pauses of 1, 2, 4 and 8 ms, then cuts the next one from 16 ms to the roughly
  // 5 ms left, so it neither gives up early nor oversleeps by a full pause.
  EXPECT_FALSE(sleeper.wait(Span::fromMilliseconds(20)));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 20);
  // A result of 0 is also what a running child gives, so it means success only after wait() has
  // returned true.
  EXPECT_EQ(sleeper.getResult(), 0);  // not ended yet
  sleeper.end();
  EXPECT_TRUE(sleeper.wait(Span::null()));
  EXPECT_FALSE(sleeper.isRunning());
  EXPECT_EQ(sleeper.getResult(), 128 + SIGKILL);
  sleeper.end();  // reaped: its id is never signalled again
}

TEST(ProcessTest, LeavesTheHostsChildHandlingAlone) {
  struct sigaction before {};
  sigaction(SIGCHLD, nullptr, &before);
  // A child of "the host", which waits for it itself.
  const pid_t hostChild = fork();
  if (hostChild == 0) {
    _exit(5);
  }
  ASSERT_GT(hostChild, 0);
  Process ours = processFor("/bin/true");
  ours.execute();
  // The host's child may already be a zombie at this point. A wait for any child could collect it
  // here, and the waitpid below would then fail.
  EXPECT_TRUE(ours.wait(Span::fromSeconds(30)));
  struct sigaction after {};
  sigaction(SIGCHLD, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
  EXPECT_EQ(before.sa_flags, after.sa_flags);
  int status = 0;
  ASSERT_EQ(waitpid(hostChild, &status, 0), hostChild);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(ProcessTest, ChildDiesWithItsParentWhenAsked) {
  // A reaper adopts orphans, starts a middle process that starts the child
  // and ends; the child must not outlive it.
  const pid_t reaper = fork();
  if (reaper == 0) {
    // As subreaper this process, not init, becomes the parent of the orphan and can therefore read
    // its wait status.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t middle = fork();
    if (middle == 0) {
      Process child(String16("/bin/sleep"), false, true);
      child.append("30");
      child.execute();
      usleep(100000);  // usually lets the child reach sleep first
      _exit(0);
    }
    int status = 0;
    // The middle process is collected first, so that the wait for any child below can only return
    // the orphan.
    waitpid(middle, &status, 0);
    // The orphan comes to us. It got SIGTERM, or, when the middle process
    // had already ended before it asked for that, it ended with status 1.
    const pid_t orphan = waitpid(-1, &status, 0);
    const bool terminated = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    // If the death signal were never requested, sleep would run its 30 seconds and exit with 0,
    // which matches neither case and gives 11.
    _exit(orphan > 0 && (terminated || refused) ? 0 : 11);
  }
  ASSERT_GT(reaper, 0);
  int status = 0;
  ASSERT_EQ(waitpid(reaper, &status, 0), reaper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessTest, FindsProcessesByShortName) {
  EXPECT_EQ(Process::getPid(), static_cast<int>(getpid()));
  int fromThread = 0;
  std::thread([&] { fromThread = Process::getPid(); }).join();
  EXPECT_EQ(fromThread, Process::getPid());

  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(Process::exists(Process::String8(self)));
  // Not compared with getPid(): another process may have the same short name and be found first.
  EXPECT_NE(System::getProcessId(self.c_str()), System::NO_PROCESS_ID);
  EXPECT_FALSE(Process::exists("no-such-process"));
  EXPECT_EQ(System::getProcessId("no-such-process"), 4294967295u);
  EXPECT_EQ(System::getProcessId(nullptr), System::NO_PROCESS_ID);
}

// The ids are kept after the first reading; a child made by fork has ids
// of its own and must not report its parent's. Forked from the main thread
// and from another one, each with its ids already read.
TEST(ProcessTest, ForkedChildReportsItsOwnIds) {
  const auto forkAndCheck = [] {
    // Both ids are read before the fork so that the child inherits filled caches; otherwise the
    // test would pass even if nothing cleared them.
    const int parentPid = Process::getPid();
    const long long parentThread = System::Threading::ThisThread::getId();
    const pid_t child = fork();
    if (child == 0) {
      const bool right = Process::getPid() == static_cast<int>(getpid()) &&
                         Process::getPid() != parentPid &&
                         System::Threading::ThisThread::getId() ==
                             static_cast<long long>(syscall(SYS_gettid)) &&
                         System::Threading::ThisThread::getId() != parentThread;
      _exit(right ? 0 : 1);
    }
    int status = -1;
    // -1 marks a failed fork or wait, apart from the child's own 0 or 1.
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(forkAndCheck(), 0);
  int fromThread = -1;
  std::thread([&] { fromThread = forkAndCheck(); }).join();
  EXPECT_EQ(fromThread, 0);
  EXPECT_EQ(Process::getPid(), static_cast<int>(getpid()));
}

TEST(ProcessTest, UnsupportedOperationsThrow) {
  Process process = processFor("/bin/ls");
  Process::String8 output("kept");
  const struct {
    const char* message;
    void (*call)(Process&, Process::String8&);
  } cases[] = {
      {"Execute as user privilege not implemented for executing: /bin/ls",
       [](Process& p, Process::String8&) { p.executeWithUserPrivilege(); }},
      {"Execute and wait operation not implemented for executing: /bin/ls",
       [](Process& p, Process::String8& out) { p.executeAndWaitForOutput(out); }},
      {"Execute operation not implemented with logger for executing: /bin/ls",
       [](Process& p, Process::String8&) {
         App::Logger logger;
         p.execute(logger);
       }},
  };
  for (const auto& c : cases) {
    try {
      c.call(process, output);
      ADD_FAILURE() << "no exception";
    } catch (const Lang::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The call must throw before it touches the caller's output.
  EXPECT_EQ(output, "kept");
  EXPECT_FALSE(process.isRunning());
}

TEST(ProcStatTest, ParsesTheNameUpToTheLastParenthesis) {
  struct Case {
    const char* text;
    bool ok;
    long pid;
    const char* name;
    char state;
  };
  // The name ends at the last parenthesis, so 77 (a) b) R gives the name a) b and the state R. A
  // missing id, an empty name, an unclosed name or a missing state makes the parse fail.
  const Case cases[] = {
      {"123 (bash) S 1 123 123 0", true, 123, "bash", 'S'},
      {"77 (a) b) R 1 2", true, 77, "a) b", 'R'},
      {"8 (with space) Z", true, 8, "with space", 'Z'},
      {"9 ((sd-pam)) S", true, 9, "(sd-pam)", 'S'},
      {"9 (x)", false, 0, "", 0},
      {"9 () S", false, 0, "", 0},
      {"9 (never closed S 1 2", false, 0, "", 0},
      {"(x) S", false, 0, "", 0},
      {"", false, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    System::Private::ProcStat stat;
    ASSERT_EQ(System::Private::parseProcStat(c.text, std::strlen(c.text), stat), c.ok);
    // A failed parse promises nothing about the fields, so they are compared only on success.
    if (c.ok) {
      EXPECT_EQ(stat.pid, c.pid);
      EXPECT_EQ(stat.name, c.name);
      EXPECT_EQ(stat.state, c.state);
    }
  }
  // Only the given bytes count: a ")" past them is not seen.
  const char cut[] = {'5', ' ', '(', 'a', ')', ' ', 'S', ')', ')'};
  System::Private::ProcStat stat;
  // The first 7 bytes are 5 (a) S. Reading all 9 would take the final parenthesis as the end of
  // the name and find no state after it.
  ASSERT_TRUE(System::Private::parseProcStat(cut, 7, stat));
  EXPECT_EQ(stat.name, "a");
  // Four bytes stop right after the a, before any closing parenthesis.
  EXPECT_FALSE(System::Private::parseProcStat(cut, 4, stat));
}

}  // namespace
