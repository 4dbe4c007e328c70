/*
 * Takes the process's identity as the manager is constructed, then derives the application name
 * from the program file name.
 */
#include "logging/manager.h"

#include "system/file_system.h"
#include "system/information.h"
#include "system/net/host.h"
#include "system/process.h"

namespace Gorlog {

namespace Private {

BasicString<Utf8> applicationName(const BasicString<Utf8>& programFileName) {
  // Searches from the end, so "my.app.bin" gives "my.app".
  const auto dot = programFileName.rfind('.');
  if (dot == BasicString<Utf8>::npos) return programFileName;
  return programFileName.substr(0, dot);
}

}  // namespace Private

GorlogManager::GorlogManager()
    : pid(System::Process::getPid()),
      hostName(System::Net::Host::getInstance().getHostName()),
      userName(System::Information::getUserName()),
      processName(System::FileSystem::getInstance().getModuleFileName().getText8()) {
  // Set in the body because appName is declared before processName: an initializer would read
  // processName before its construction.
  appName = Private::applicationName(processName);
}


}  // namespace Gorlog
