// The secrets a command line may carry: the password of --login, the keys of
// --lock and --unlock, and the password of the proxy URL of --set.
#pragma once

#include <string>
#include <vector>

namespace App {

// The command line as the program goes on to read it, taken from the
// process's argument memory as the very first work of main:
//
//   int main(int argc, const char* argv[]) {
//     const App::CommandLine line(argc, argv);   // before anything else
//     ... parse_program_options(line.argc(), line.argv());
//
// Each argument is copied; then every secret is found (the options parsed
// only for that, nothing logged), registered as a held secret
// (Utils::holdSecret) and overwritten in the argument memory (a whole
// argument with zero bytes, a URL's password with '*'), so that the
// process's command line (/proc/<pid>/cmdline, ps) no longer shows it. A
// command line that does not parse has every value overwritten (not
// registered: the run only says that it does not parse).
class CommandLine {
 public:
  CommandLine(int argc, const char* argv[]);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  int argc() const { return static_cast<int>(m_arguments.size()); }
  // The copies, followed by a null pointer as the process's own are.
  const char** argv() { return m_pointers.data(); }

 private:
  std::vector<std::string> m_arguments;
  std::vector<const char*> m_pointers;
};

}  // namespace App
