// FileManager: where the local package files are and which of them are
// there.
//
//   std::string folder;
//   std::list<std::string> names;
//   FileManager::getCachedPackages("", folder, names);  // data home + "zel/packages/"
#pragma once

#include <list>
#include <string>

class FileManager {
 public:
  // location + "/", or the data home followed by "zel/packages/" for an
  // empty location. Always 1.
  static int findStorageLocation(std::string location, std::string& folder);
  // Appends the names in the folder that end in ".zel", in listing order: 0,
  // or 1 when the folder cannot be opened (logged with the system's error).
  static int getCachedPackages(std::string location, std::string& folder, std::list<std::string>& names);
  // True for a package file's name: one that ends in ".zel" (case-sensitive).
  static bool isPackageName(const std::string& name);
  // Logs that it is ready; 1.
  static int initialize();
};
