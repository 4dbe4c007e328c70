#pragma once
// Test support for file sinks: a fixture with a temporary folder, the
// manager's identity set to known values (restored afterwards), and helpers
// that load a configuration file, route records through a real logger and
// read what reached the disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/config.h"
#include "logging/config_parser.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "logging/testing/recording_sink.h"
#include "system/guid.h"

namespace Gorlog::Testing {

inline const char* const SESSION_TEXT = "00112233-4455-6677-8899-aabbccddeeff";

class LogFolderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    char pattern[] = "/tmp/gorlog_logs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    GorlogManager& manager = GorlogManager::getInstance();
    m_savedName = manager.appName;
    m_savedVersion = manager.appVersion;
    m_savedSession = manager.sessionId;
    m_savedRoot = manager.logRootFolder;
    manager.appName = "node";
    manager.appVersion = "patch 2.1.0";
    manager.sessionId = System::Guid::fromString(SESSION_TEXT);
    manager.logRootFolder = System::Path(m_folder + "/root");
  }
  void TearDown() override {
    GorlogManager& manager = GorlogManager::getInstance();
    manager.appName = m_savedName;
    manager.appVersion = m_savedVersion;
    manager.sessionId = m_savedSession;
    manager.logRootFolder = m_savedRoot;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder, ignored)) {
      if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(m_folder, ignored);
    EngineTest::TearDown();
  }

  // Writes bytes as <folder>/<name> and returns the path.
  std::string writeFile(const std::string& name, const std::string& bytes) const {
    const std::string path = m_folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Loads a configuration document given as UTF-8 text.
  Rc::Pointer<GorlogConfig> load(const std::string& document) const {
    return GorlogConfigParser::loadConfigXML(System::Path(writeFile("test.config", document)));
  }
  // A logger that applies the configuration's rules, with the router on it.
  static Rc::Pointer<Gorlogger> route(const Rc::Pointer<GorlogConfig>& config,
                                      const char* name = "main") {
    GorlogManager::getInstance().router->updateConfig(config);
    Rc::Pointer<Gorlogger> logger(Rc::Heap<Gorlogger>::create(name));
    logger->setRules(config->getRules());
    return logger;
  }
  static void flushAll(const Rc::Pointer<GorlogConfig>& config) {
    for (const Rc::Pointer<GorlogSink>& sink : config->getSinks()) {
      ASSERT_TRUE(sink->flush(System::Time::Span::null()));
    }
  }

  // Names of the entries of folder, sorted.
  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // The content of the one file of folder; "" and a failure when it holds
  // not exactly one entry.
  static std::string onlyFile(const std::string& folder) {
    const std::vector<std::string> found = names(folder);
    EXPECT_EQ(found.size(), 1u) << folder;
    return found.size() == 1 ? read(folder + "/" + found[0]) : std::string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::string m_folder;

 private:
  BasicString<Utf8> m_savedName;
  BasicString<Utf8> m_savedVersion;
  System::Guid m_savedSession;
  System::Path m_savedRoot;
};

}  // namespace Gorlog::Testing
