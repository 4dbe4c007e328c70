#pragma once
// A fresh temporary folder per test, removed with everything in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "lang/exception.h"
#include "system/path.h"

namespace SystemTest {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gorlog-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    m_dir = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_dir, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& str() const { return m_dir; }
  std::string operator/(const std::string& name) const { return m_dir + "/" + name; }
  System::Path path(const std::string& name = "") const {
    return System::Path(name.empty() ? m_dir.c_str() : (*this / name).c_str());
  }
  // Writes a file below the folder and returns its full name.
  std::string write(const std::string& name, const std::string& content = "x") const {
    const std::string full = *this / name;
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }

 private:
  std::string m_dir;
};

// Sets an environment variable for one scope and puts it back afterwards.
class EnvSaver {
 public:
  explicit EnvSaver(const char* name) : m_name(name) {
    if (const char* value = std::getenv(name)) {
      m_saved = value;
    }
  }
  ~EnvSaver() {
    if (m_saved) {
      setenv(m_name, m_saved->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  void set(const char* value) const {
    if (value == nullptr) {
      unsetenv(m_name);
    } else {
      setenv(m_name, value, 1);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_saved;
};

// Runs in another working directory for one scope.
class CwdSaver {
 public:
  explicit CwdSaver(const std::string& dir) : m_saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdSaver() { std::filesystem::current_path(m_saved); }

 private:
  std::filesystem::path m_saved;
};

inline std::string text(const System::Path& p) {
  return std::string(p.getText8());
}

// The bytes of a file ("" when it cannot be read).
inline std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The message of the Lang::Exception that call throws ("" when none).
template <class Call>
std::string messageOf(Call call) {
  try {
    call();
  } catch (const Lang::Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace SystemTest
