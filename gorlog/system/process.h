#pragma once
// Child processes, and finding running processes by name.
//
//   System::Process ls(System::Path("/bin/ls"), false, false);
//   ls.append("-l");
//   ls.getCommand();                       // " /bin/ls -l"
//   ls.execute();                          // starts it, returns at once
//   ls.wait(Span::fromSeconds(5));         // true once it has ended
//   ls.getResult();                        // its exit status
//
// Starting a child changes nothing process-wide: no signal handler is
// installed and only the child itself is ever waited for, so children that
// the host process starts keep their exit statuses. A child that ends is
// reaped by the next isRunning() or wait(); until then it stays a zombie.
// A program that cannot be started shows as a child ending with status 1.
// Copies of a Process share one child; a Process is used from one thread at
// a time.

#include <concepts>
#include <string>
#include <vector>

#include "lang/string.h"
#include "mem/shared_pointer.h"
#include "system/time/span.h"

namespace App {
class Logger;
}

namespace System {

namespace Private {

class ProcessImpl {
 public:
  using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;
  using String16 = Lang::Platform::BasicString<Lang::Platform::Utf16>;

  ProcessImpl(const String16& path, bool dieWithParent)
      : m_command(path), m_dieWithParent(dieWithParent) {}
  virtual ~ProcessImpl() = default;

  String16 m_command;
  String16 m_outputPath;  // stored only: output is never redirected
  std::vector<String8> m_arguments;
  bool m_redirectOutput = false;
  int m_pid = -1;  // the child, or -1 before execute()
  bool m_dieWithParent;
  bool m_reaped = false;  // the child has ended and been waited for
  int m_status = 0;       // its wait status once reaped
};

// The fields of the start of a "/proc/<pid>/stat" text.
struct ProcStat {
  long pid = 0;
  std::string name;  // the command name, between "(" and the last ")"
  char state = 0;
};
// parseProcStat()
// Reads "<pid> (<name>) <state>" from the first `size` bytes of `text`
// (which need not be NUL-terminated). The name runs to the last ")", so a
// name holding ")" or spaces is read whole. False when the text does not
// have that form.
bool parseProcStat(const char* text, std::size_t size, ProcStat& out);

}  // namespace Private

class Process {
 public:
  using String8 = Lang::Platform::BasicString<Lang::Platform::Utf8>;
  using String16 = Lang::Platform::BasicString<Lang::Platform::Utf16>;

  // A process for the program at `path` (its text; a name without "/" is
  // looked up in PATH when started). With dieWithParent the child receives
  // SIGTERM when the starting process ends. The second flag has no effect.
  Process(const String16& path, bool unused, bool dieWithParent);
  // The same from a path object (System::BasicPath).
  template <class Path>
    requires requires(const Path& p) {
      { p.getText() } -> std::convertible_to<const String16&>;
    }
  Process(const Path& path, bool unused, bool dieWithParent)
      : Process(static_cast<const String16&>(path.getText()), unused, dieWithParent) {}
  ~Process();
  Process(const Process&) = default;
  Process& operator=(const Process&) = default;

  // Adds the next argument (a null pointer adds an empty one).
  Process& append(const char* argument);
  Process& append(const String16& argument);
  Process& append(const String8& argument);

  // " <program> <argument>..." : each element preceded by one space.
  String8 getCommand() const;
  // The program path.
  String16 print() const;
  // Stored; output is not redirected.
  void setOutputPath(const String16& path);
  template <class Path>
    requires requires(const Path& p) {
      { p.getText() } -> std::convertible_to<const String16&>;
    }
  void setOutputPath(const Path& path) {
    setOutputPath(static_cast<const String16&>(path.getText()));
  }

  // Starts the program (fork and execvp) and returns at once. Throws
  // Lang::Exception "Fork error creating the child process: ..." when no
  // child can be made.
  void execute();
  // Not available here: each throws a Lang::Exception naming the command.
  void execute(App::Logger& logger);
  void executeWithUserPrivilege();
  void executeAndWaitForOutput(String8& output);

  // Whether the child still runs; reaps it once it has ended. False before
  // execute().
  bool isRunning();
  // Kills the child (SIGKILL); nothing before execute() or once reaped.
  void end();
  // Waits for the child to end, at most `timeout` (the null span: no limit).
  // True once it has ended; false when the limit passed or nothing runs.
  bool wait(const Time::Span& timeout);
  // The child's exit status once it has ended (128 + the signal number when
  // a signal ended it); 0 before.
  int getResult() const;

  // The calling process's id (asked of the system once, and again in a
  // child made by fork).
  static int getPid();
  // Whether a process with this command name runs.
  static bool exists(const String8& name);
  // Not supported: does nothing.
  static void terminate(const String8& name);

 private:
  Mem::SharedPointer<Private::ProcessImpl> m_impl;
};

// The value of getProcessId when no process has the name.
constexpr unsigned int NO_PROCESS_ID = 4294967295u;
// getProcessId()
// The id of a running process whose command name (the kernel's short name,
// at most 15 characters) is exactly `name`, or NO_PROCESS_ID.
unsigned int getProcessId(const char* name);

}  // namespace System
