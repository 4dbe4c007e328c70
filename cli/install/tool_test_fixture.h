// The base of the installation roads' tests: a private folder with the
// stand-in tools (the installer tool at root/zel), TMPDIR below it for the
// downloads, and a scripted catalog. A test fills the catalog and calls
// catalog.use() in its own SetUp.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "install/fake_catalog.h"
#include "install/install_private.h"
#include "testing/tool_standin.h"

namespace InstallTesting {

class ToolTest : public ::testing::Test {
 public:  // the case tables' setup steps reach the catalog and the files
  void SetUp() override {
    static int counter = 0;
    root = std::filesystem::path(testing::TempDir()) /
           ("install_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // Telemetry records of the installation roads stay in the test's folder.
    ::setenv("TARV_DATA_HOME", (root / "data").c_str(), 1);
    tools = std::make_unique<Testing::ToolStandin>(root / "bin");
    zel = (root / "zel").string();
    tools->placeTool(zel);
    InstallHelperPrivate::setZelPathForTesting(zel);
    catalog.cacheRoot = (root / "tmp").string();
  }

  void TearDown() override {
    InstallHelperPrivate::catalog() = {};
    InstallHelperPrivate::setZelPathForTesting(ZELPATH);
    tools.reset();
    ::unsetenv("TMPDIR");
    ::unsetenv("TARV_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Runs call with the given standard input; its standard output goes to out.
  int run(const std::function<int()>& call, const std::string& input = "") {
    std::istringstream in(input);
    std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
    std::cin.clear();
    testing::internal::CaptureStdout();
    const int status = call();
    out = testing::internal::GetCapturedStdout();
    std::cin.rdbuf(saved);
    std::cin.clear();
    return status;
  }

  // The installer calls expected from one call ({} for none), with
  // "<download>" standing for the file of the last download.
  std::vector<std::vector<std::string>> expectedCalls(std::vector<std::string> call) const {
    if (call.empty()) return {};
    for (std::string& arg : call)
      if (arg == "<download>") arg = catalog.lastPath;
    return {call};
  }

  std::filesystem::path root;
  std::string zel;
  std::unique_ptr<Testing::ToolStandin> tools;
  FakeCatalog catalog;
  std::string out;
};

}  // namespace InstallTesting
