// TambCallback: the program's one Tamb::cTambCallback. Error texts of the
// client objects go to the log file; when a text is an error JSON its
// "errorMessage" is also shown ("[Error] : ..."). Warnings and information
// texts are dropped. Its one instance is the static object tambCallback.
#pragma once

#include <string>

#include "common/tamb_callback.h"

class TambCallback : public Tamb::cTambCallback {
 public:
  void error(std::string text) override;
};
