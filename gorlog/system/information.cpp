/*
 * Answers questions about the user and the system from two kinds of state. Facts held per object
 * are gathered by refresh(), which the constructor runs once. Operating system facts are static,
 * shared by all objects, and their getters run getOsInformation() before reading them. The user
 * name and the hardware thread count are stored nowhere and are looked up on each call.
 */
#include "system/information.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "lang/atom/type_code.h"

namespace System {

// UNKNOWN is a compile-time constant, so these numbers hold their placeholder before any dynamic
// initialisation runs.
unsigned long long Information::m_osMajorVersion = UNKNOWN;
unsigned long long Information::m_osMinorVersion = UNKNOWN;
unsigned long long Information::m_osBuildNumber = UNKNOWN;
unsigned long long Information::m_osPlatformId = UNKNOWN;
unsigned long long Information::m_logicalProcessor = UNKNOWN;
Information::String Information::m_osName;
Information::String Information::m_processorArchitecture;
Information::String Information::m_processorType;

// Only the two loads need setting here; the other members have initialisers in the class. All must
// be in place before refresh(), because a step that finds nothing leaves its members as they are.
Information::Information() : m_memoryLoad(Lang::NULL_FLOAT64), m_cpuLoad(Lang::NULL_FLOAT64) {
  refresh();
}

Information::~Information() = default;

void Information::refresh() {
  // Each step on its own: one that fails must not keep the others from
  // running.
  const auto attempt = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  attempt([this] { getMemoryInformation(); });
  attempt([this] { getProcessMemoryInformation(); });
  attempt([this] { getCpuInformation(); });
  attempt([this] { getDiskInformation(); });
  attempt([this] {
    // Local variables take the result, so the members change only when a resolution was reported,
    // and then both together.
    unsigned int width = 0;
    unsigned int height = 0;
    if (getDesktopResolution(width, height)) {
      m_monitorWidth = width;
      m_monitorHeight = height;
    }
  });
  attempt([this] { getDisplayInfo(); });
}

Information::String Information::getUserName() {
  // getpwuid_r rather than getpwuid: the entry lives in our own buffer, so
  // another thread's lookup cannot overwrite it.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no suggested size; 16384 bytes is then the starting point.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles and the lookup is repeated. Starting
  // from 16384, six doublings reach 1048576 bytes; that size is tried once and then the loop gives
  // up.
  while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A missing entry and a failed lookup both leave found null, so they give the same text.
  if (found == nullptr || found->pw_name == nullptr) {
    return String("No username found.");
  }
  // pw_name points into the local buffer and is valid only until this function returns.
  return String(found->pw_name);
}

unsigned long long Information::getOsMajorVersion() {
  getOsInformation();
  return m_osMajorVersion;
}
unsigned long long Information::getOsMinorVersion() {
  getOsInformation();
  return m_osMinorVersion;
}
unsigned long long Information::getOsBuildNumber() {
  getOsInformation();
  return m_osBuildNumber;
}
unsigned long long Information::getOsPlatformId() {
  getOsInformation();
  return m_osPlatformId;
}
Information::String Information::getOsName() {
  getOsInformation();
  return m_osName;
}
Information::String Information::getProcessorArchitecture() {
  getOsInformation();
  return m_processorArchitecture;
}
Information::String Information::getProcessorType() {
  getOsInformation();
  return m_processorType;
}

unsigned int Information::getNumThreads(unsigned int) const noexcept { return 0; }

unsigned int Information::getNumLogicalProcessor() const noexcept {
  return std::thread::hardware_concurrency();
}

bool Information::getDesktopResolution(unsigned int&, unsigned int&) const noexcept {
  return false;
}

}  // namespace System
