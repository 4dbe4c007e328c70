/*
 * Answers host queries through one shared object, a function-local static that C++ initialises
 * once even when threads race for it.
 */
#include "system/net/host.h"

#include <unistd.h>

#include <cstring>

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/system/net/host.cpp"

namespace System::Net {

Host& Host::getInstance() {
  static Host host;
  return host;
}

Host::String Host::getHostName() const {
  char name[1024];
  if (gethostname(name, sizeof name) != 0) {
    LANG_THROW(LANG_SOURCE_FILE, "getHostName",
               Lang::Exception(String("get host name failed"), Lang::Exception::defaultLocation()));
  }
  // A truncated name need not be terminated.
  name[sizeof name - 1] = '\0';
  // Only the bytes before the first NUL are kept: "build-07" gives 8, not 1024.
  return String(name, strnlen(name, sizeof name));
}

bool Host::isPortAvailable(unsigned long long) { return false; }

}  // namespace System::Net
