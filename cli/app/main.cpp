#include <exception>

#include "app/program_options.h"
#include "app/terminal_output.h"
#include "common/log_helper.h"

int main(int argc, const char* argv[]) {
  App::watchStandardOutput();
  int status = 1;
  try {
    LogHelper::init_logger();
    status = parse_program_options(argc, argv);
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing Vorpak CLI Commands.");
    LogHelper::logError(e.what());
    status = 1;
  }
  return App::finishOutput(status);
}
