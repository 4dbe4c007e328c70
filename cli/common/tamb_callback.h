// Tamb::cTambCallback: where the client objects (facade, web client, catalog
// store, chipset catalog, software catalog) report errors, warnings and
// information. Every report does nothing unless an implementation overrides it.
// Implementations are static objects that nobody deletes.
#pragma once

#include <string>

namespace Tamb {

class cTambCallback {
 public:
  virtual void error(std::string /*text*/) {}
  virtual void warning(std::string /*text*/) {}
  virtual void info(std::string /*text*/) {}
};

}  // namespace Tamb
