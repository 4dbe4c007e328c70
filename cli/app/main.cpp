#include <exception>

#include "app/program_options.h"
#include "common/log_helper.h"

int main(int argc, const char* argv[]) {
  try {
    LogHelper::init_logger();
    return parse_program_options(argc, argv);
  } catch (const std::exception& e) {
    LogHelper::logError("Exception occured while parsing Vorpak CLI Commands.");
    LogHelper::logError(e.what());
    return 1;
  }
}
