/*
 * Compares the host name with what the hostname program prints, and pins the fixed answers for
 * ports and the error code.
 */
#include "system/net/host.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// The name as the hostname program prints it, without its line end.
std::string hostnameCommand() {
  std::string out;
  // When the pipe cannot be opened the result stays empty, which makes the caller skip its test
  // instead of failing.
  if (FILE* pipe = popen("hostname", "r")) {
    char buffer[1100];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
      out += buffer;
    }
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

TEST(HostTest, HostNameMatchesTheHostnameCommand) {
  const std::string expected = hostnameCommand();
  if (expected.empty()) {
    GTEST_SKIP() << "no hostname program";
  }
  EXPECT_EQ(System::Net::Host::getInstance().getHostName(), expected);
}

TEST(HostTest, OneInstanceNoFreePortsNoErrorCode) {
  auto& host = System::Net::Host::getInstance();
  EXPECT_EQ(&host, &System::Net::Host::getInstance());
  // Includes 0 and 1 << 40, which is far above 65535, the highest port number.
  for (unsigned long long port : {0ULL, 1ULL, 8080ULL, 65535ULL, 1ULL << 40}) {
    EXPECT_FALSE(host.isPortAvailable(port)) << port;
  }
  EXPECT_EQ(host.getLastErrorCode(), 0u);
}

}  // namespace
