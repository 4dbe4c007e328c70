// Test-only program: runs catalog store operations in order, one per
// argument group, and prints one line per operation. The end-to-end tests
// run it inside the sandbox, where the installer tool's fixed record folder
// and small file systems can be set up.
//
//   catalog_probe init write-v3 40000 read-v3 records record <id> exists <path>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include "catalog/catalog_client.h"

namespace {

class PrintCallback : public Tamb::cTambCallback {
 public:
  void error(std::string text) override { std::cerr << "error: " << text << "\n"; }
};

}  // namespace

int main(int argc, char** argv) {
  PrintCallback callback;
  Tamb::cCatalogClient* store = Tamb::cCatalogClient::getInstance();
  store->setCallback(&callback);
  for (int i = 1; i < argc; ++i) {
    const std::string op = argv[i];
    const std::string arg = i + 1 < argc ? argv[i + 1] : "";
    if (op == "init") {
      std::cout << "init " << store->initialize() << "\n";
    } else if (op == "write-v3") {
      ++i;
      std::string error;
      // An empty product list padded with blanks to the size asked for.
      std::string list = R"({"products":[]})";
      list.resize(std::max<std::size_t>(list.size(), std::stoul(arg)), ' ');
      const int rc = store->catalogResponseV3(list, error);
      std::cout << "write " << rc << " " << error << "\n";
    } else if (op == "read-v3") {
      std::string text;
      const int rc = store->getCatalogV3(text);
      std::cout << "read " << rc << " " << text.size() << "\n";
    } else if (op == "records") {
      std::string text;
      const int rc = store->getInstalledComponents(text);
      std::cout << "records " << rc << " " << text << "\n";
    } else if (op == "record") {
      ++i;
      std::string text;
      const int rc = store->getInstalledComponent(arg, text);
      std::cout << "record " << rc << " " << text << "\n";
    } else if (op == "exists") {
      ++i;
      struct stat info {};
      std::cout << "exists " << (::stat(arg.c_str(), &info) == 0 ? 1 : 0) << "\n";
    } else {
      std::cerr << "unknown operation " << op << "\n";
      return 2;
    }
  }
  return 0;
}
