// Counts the opens of the files in some folders while it lives (inotify), to
// check how often a piece of code reads each file.
//
//   OpenCounter opens({catalogFolder, catalogFolder + "/productV3"});
//   refresh();
//   std::map<std::string, int> counts = opens.counts();  // path -> opens
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Testing {

class OpenCounter {
 public:
  // Watches each folder (not its sub-folders); throws std::runtime_error when
  // inotify cannot be used.
  explicit OpenCounter(const std::vector<std::string>& folders);
  ~OpenCounter();
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // Opens seen so far, by folder + "/" + name.
  std::map<std::string, int> counts();

 private:
  int m_fd = -1;
  std::map<int, std::string> m_folders;  // watch descriptor -> folder
  std::map<std::string, int> m_counts;
};

}  // namespace Testing
