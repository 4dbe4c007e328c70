// The base of the end-to-end tests: vorpak-cli run in a fresh sandbox, and the
// text of the log files it left. Skipped where no sandbox can be made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/sandbox.h"

namespace Testing {

// Places and texts that several end-to-end tests look at.
inline constexpr const char* DATA_HOME = "/var/lib/tarv/data";
inline constexpr const char* TOKEN_FOLDER = "/var/lib/tarv/data/token";
inline constexpr const char* NOT_LOGGED_IN =
    "[Info] : Vorpak is not logged in, please login with username and password using command: vorpak-cli --login\n";

class CliSandboxTest : public ::testing::Test {
 protected:
  static constexpr const char* LOG_FOLDER = "/var/tmp/tarv/vorpakcli/logs";

  void SetUp() override {
    std::string why;
    if (!Sandbox::available(&why)) GTEST_SKIP() << why;
  }
  // vorpak-cli with the given arguments and standard input.
  Sandbox::Result run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), VORPAK_CLI);
    return box.run(args, input);
  }
  // The text of every log file, one after the other.
  std::string logText() const {
    std::string all;
    for (const auto& f : box.listFiles(LOG_FOLDER)) all += box.readFile(f);
    return all;
  }

  Sandbox box;
};

}  // namespace Testing
