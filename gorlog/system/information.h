#pragma once
// Facts about the user, the machine and the operating system.
//
//   System::Information::getUserName()          => "builder"
//   System::Information().getNumLogicalProcessor()  => 8
//
// On this platform only the user name and the number of hardware threads
// are gathered; every other fact keeps its placeholder: -1 for numbers
// (all bits set for the unsigned ones), negative infinity for the two
// loads, the empty text for names.

#include "lang/string.h"

namespace System {

class Information {
 public:
  using String = Lang::Platform::BasicString<Lang::Platform::Utf8>;

  // Every fact set to its placeholder, then refresh().
  Information();
  virtual ~Information();

  // Gathers the facts again; a step that fails leaves its facts unchanged.
  void refresh();

  // The login name of the effective user; "No username found." when the user
  // database has no entry for it.
  static String getUserName();
  static String getComputerName() { return String(); }
  static String getOsLanguage() { return String(); }
  static String getTimeZone() { return String(); }
  static String getTimeZoneOffset() { return String(); }
  static unsigned long long getOsMajorVersion();
  static unsigned long long getOsMinorVersion();
  static unsigned long long getOsBuildNumber();
  static unsigned long long getOsPlatformId();
  static String getOsName();
  static String getProcessorArchitecture();
  static String getProcessorType();

  double getMemoryLoad() const noexcept { return m_memoryLoad; }
  unsigned long long getTotalPhysicalMemory() const noexcept { return m_totalPhysicalMemory; }
  unsigned long long getAvailablePhysicalMemory() const noexcept {
    return m_availablePhysicalMemory;
  }
  unsigned long long getTotalPageFile() const noexcept { return m_totalPageFile; }
  unsigned long long getAvailablePageFile() const noexcept { return m_availablePageFile; }
  unsigned long long getTotalVirtualMemory() const noexcept { return m_totalVirtualMemory; }
  unsigned long long getAvailableVirtualMemory() const noexcept {
    return m_availableVirtualMemory;
  }
  unsigned long long getProcessPageFaultCount() const noexcept { return m_processPageFaultCount; }
  unsigned long long getProcessPeakWorkingSetSize() const noexcept {
    return m_processPeakWorkingSetSize;
  }
  unsigned long long getProcessWorkingSetSize() const noexcept { return m_processWorkingSetSize; }
  unsigned long long getProcessQuotaPeakPagedPoolUsage() const noexcept {
    return m_processQuotaPeakPagedPoolUsage;
  }
  unsigned long long getProcessQuotaPagedPoolUsage() const noexcept {
    return m_processQuotaPagedPoolUsage;
  }
  unsigned long long getProcessQuotaPeakNonPagedPoolUsage() const noexcept {
    return m_processQuotaPeakNonPagedPoolUsage;
  }
  unsigned long long getProcessQuotaNonPagedPoolUsage() const noexcept {
    return m_processQuotaNonPagedPoolUsage;
  }
  unsigned long long getProcessPagefileUsage() const noexcept { return m_processPagefileUsage; }
  unsigned long long getProcessPeakPagefileUsage() const noexcept {
    return m_processPeakPagefileUsage;
  }
  double getCpuLoad() const noexcept { return m_cpuLoad; }
  unsigned long long getTotalDriveSpace() const noexcept { return m_totalDriveSpace; }
  unsigned long long getAvailableDriveSpace() const noexcept { return m_availableDriveSpace; }
  const String& getDriveName() const noexcept { return m_driveName; }
  const String& getVolumeName() const noexcept { return m_volumeName; }
  const String& getFileSystemName() const noexcept { return m_fileSystemName; }
  unsigned long long getNumberOfScreens() const noexcept { return m_numberOfScreens; }
  unsigned long long getMonitorWidth() const noexcept { return m_monitorWidth; }
  unsigned long long getMonitorHeight() const noexcept { return m_monitorHeight; }

  // Not counted here: 0.
  unsigned int getNumProcesses() const noexcept { return 0; }
  unsigned int getNumThreads(unsigned int processId) const noexcept;
  // Hardware threads as std::thread::hardware_concurrency reports them (0
  // when the system does not tell).
  unsigned int getNumLogicalProcessor() const noexcept;
  // No desktop here: false, both arguments unchanged.
  bool getDesktopResolution(unsigned int& width, unsigned int& height) const noexcept;

  // Gathering steps of refresh(); none finds anything on this platform.
  static void getOsInformation() {}
  void getCpuInformation() {}
  void getDiskInformation() {}
  void getMemoryInformation() {}
  void getProcessMemoryInformation() {}
  void getDisplayInfo() const {}

 private:
  static constexpr unsigned long long UNKNOWN = ~0ULL;

  double m_memoryLoad;
  unsigned long long m_totalPhysicalMemory = UNKNOWN;
  unsigned long long m_availablePhysicalMemory = UNKNOWN;
  unsigned long long m_totalPageFile = UNKNOWN;
  unsigned long long m_availablePageFile = UNKNOWN;
  unsigned long long m_totalVirtualMemory = UNKNOWN;
  unsigned long long m_availableVirtualMemory = UNKNOWN;
  unsigned long long m_processPageFaultCount = UNKNOWN;
  unsigned long long m_processPeakWorkingSetSize = UNKNOWN;
  unsigned long long m_processWorkingSetSize = UNKNOWN;
  unsigned long long m_processQuotaPeakPagedPoolUsage = UNKNOWN;
  unsigned long long m_processQuotaPagedPoolUsage = UNKNOWN;
  unsigned long long m_processQuotaPeakNonPagedPoolUsage = UNKNOWN;
  unsigned long long m_processQuotaNonPagedPoolUsage = UNKNOWN;
  unsigned long long m_processPagefileUsage = UNKNOWN;
  unsigned long long m_processPeakPagefileUsage = UNKNOWN;
  double m_cpuLoad;
  unsigned long long m_totalDriveSpace = UNKNOWN;
  unsigned long long m_availableDriveSpace = UNKNOWN;
  String m_driveName;
  String m_volumeName;
  String m_fileSystemName;
  unsigned long long m_numberOfScreens = UNKNOWN;
  unsigned long long m_monitorWidth = UNKNOWN;
  unsigned long long m_monitorHeight = UNKNOWN;

  static unsigned long long m_osMajorVersion;
  static unsigned long long m_osMinorVersion;
  static unsigned long long m_osBuildNumber;
  static unsigned long long m_osPlatformId;
  static unsigned long long m_logicalProcessor;
  static String m_osName;
  static String m_processorArchitecture;
  static String m_processorType;
};

}  // namespace System
