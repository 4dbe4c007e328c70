#pragma once
// The machine the process runs on.
//
//   System::Net::Host::getInstance().getHostName()   => "build-07"

#include "lang/string.h"

namespace System::Net {

class Host {
 public:
  using String = Lang::Platform::BasicString<Lang::Platform::Utf8>;

  // The one Host, created on first use.
  static Host& getInstance();

  // The host name as gethostname gives it. Throws Lang::Exception
  // "get host name failed" when the call fails.
  String getHostName() const;
  // No port is reported free: always false.
  bool isPortAvailable(unsigned long long port);
  // Always 0: nothing here records an error code.
  unsigned int getLastErrorCode() const noexcept { return m_lastErrorCode; }

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

 private:
  Host() = default;
  unsigned int m_lastErrorCode = 0;
};

}  // namespace System::Net
