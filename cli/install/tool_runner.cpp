// The child-program toolbox of the installation roads: the runner, the
// installer tool choice, the desktop application stop and the terms prompt.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/constants.h"
#include "common/log_helper.h"
#include "install/install_helper.h"
#include "install/install_private.h"

namespace {

// Starts as the older tool; isZELPresent switches to the version 3 tool for
// the rest of the process.
std::string g_zelPath = ZELPATH;

constexpr int STATUS_NOT_STARTED = -1;

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The arguments joined by blanks; the user's extra arguments may hold
// secrets, so their value never reaches the log.
std::string loggedCommand(const std::vector<std::string>& argv) {
  std::string line;
  bool hide = false;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += hide ? std::string("*****") : arg;
    hide = arg == "-userargs";
  }
  return line;
}

// Through the program's own standard output, whose failures the run's
// status reports.
void writeOut(const char* data, size_t size) {
  std::cout.write(data, static_cast<std::streamsize>(size));
  std::cout.flush();
}

}  // namespace

int InstallHelper::executeShellCommand(std::vector<std::string> argv, bool echo, std::string& output) {
  output.clear();
  LogHelper::logInfo("Running command: " + loggedCommand(argv));
  if (argv.empty()) return STATUS_NOT_STARTED;

  // What we printed so far comes before anything the child prints.
  std::cout.flush();
  std::fflush(stdout);

  return Utils::runProgram(argv, [echo, &output](const char* data, std::size_t size) {
    if (echo)
      writeOut(data, size);
    else
      output.append(data, size);
  });
}

std::string InstallHelper::zelPath() { return g_zelPath; }

void InstallHelperPrivate::setZelPathForTesting(const std::string& path) { g_zelPath = path; }

bool InstallHelper::isZELPresent() {
  if (fileExists(ZELV3PATH)) {
    g_zelPath = ZELV3PATH;
    LogHelper::logInfo("ZELV3 is present, Setting ZEL to " + g_zelPath);
  }
  if (!fileExists(g_zelPath)) {
    LogHelper::logError(
        "Required binary zeltool not present for installation. Please install Tarvelin Package Manager again", true);
    return false;
  }
  return true;
}

bool InstallHelper::isCatalogPresent() {
  if (fileExists(CATALOG_FOLDER)) {
    LogHelper::logInfo("Catalog is present.");
    return true;
  }
  LogHelper::logInfo("Please Login to view details. Use vorpak-cli --login.", true);
  return false;
}

int InstallHelper::TerminateVORPAK3() {
  std::string output;
  // pgrep's status 1: no process of that name. Any other failure still
  // tries the stop.
  const int found = executeShellCommand({"pgrep", "-x", "vorpak3"}, false, output);
  if (found == 1) return 0;
  return executeShellCommand({"killall", "-e", "vorpak3"}, false, output) != 0 ? 1 : 0;
}

int InstallHelper::showEULA() {
  std::cout << "\n" << std::string(55, '-') << "\n"
            << EULAText << "\nAccept and continue with installation [y/n] : " << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string::npos) continue;
    const char answer = static_cast<char>(std::tolower(static_cast<unsigned char>(line[first])));
    if (answer == 'y') return 0;
    if (answer == 'n' || answer == 'q') return 1;
  }
  // End of input: nobody accepted the terms.
  return 1;
}

std::string InstallHelper::resultWord(int status) {
  const auto found = ZelReturnCodeMap.find(static_cast<ZELResultCode::ZELResultCode>(status));
  return found != ZelReturnCodeMap.end() ? found->second : "UnknownError";
}
