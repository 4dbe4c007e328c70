// ProductLauncher: the start command. The version 3 installer tool starts an
// installed product; the outcome goes to the log only.
//
//   return ProductLauncher::StartProduct("Studio");
#pragma once

#include <string>

class ProductLauncher {
 public:
  // 0 when the tool started the product; 1 when no installer tool is
  // installed or the start failed.
  static int StartProduct(std::string name);
};
