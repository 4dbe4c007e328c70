#include <stdlib.h>

#include <exception>

#include "app/program_options.h"
#include "app/secret_arguments.h"
#include "app/terminal_output.h"
#include "common/log_helper.h"

int main(int argc, const char* argv[]) {
  // First of all, before anything is opened or written: the command line's
  // secrets leave the argument memory, and libcurl gets no inherited file to
  // write the TLS session keys to (nor does a program this run starts).
  App::CommandLine line(argc, argv);
  ::unsetenv("SSLKEYLOGFILE");
  App::watchStandardOutput();
  int status = 1;
  try {
    LogHelper::init_logger();
    status = parse_program_options(line.argc(), line.argv());
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing Vorpak CLI Commands.");
    LogHelper::logError(e.what());
    status = 1;
  }
  return App::finishOutput(status);
}
