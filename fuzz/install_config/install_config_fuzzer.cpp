// What the install configuration dialogue reads from outside: the installer
// tool's dependency and add-on answers, and the configuration file the user
// gives. Both readers take the same bytes; neither may throw or crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/constants.h"
#include "install/install_helper.h"
#include "install/install_private.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& key : {DEPENDENCIESJSONTAG, ADDONSJSONTAG}) {
    std::vector<ComponentInfo> components;
    int errorCode = -1;
    InstallHelper::parseComponentsInfo(text, key, components, errorCode);
    ComponentInfo primary;
    (void)InstallHelper::getPrimaryComponent(components, primary);
    const InstallHelperPrivate::InputConfig input = InstallHelperPrivate::parseInputConfig(text, key);
    (void)input;
  }
  return 0;
}
