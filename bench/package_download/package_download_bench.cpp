// Downloads a 1 GiB package from the gateway stand-in on loopback through
// the web client's whole download road (package list, signed URL, streamed
// download into the package cache), side by side with `curl -o` of the same
// URL in the same run. Reports each one's throughput, the ratio, and the
// peak resident memory of this process during the client's downloads.
//
//   package_download_bench [size in MiB, default 1024] [rounds, default 3]
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_client.h"
#include "common/tamb_client.h"
#include "testing/gateway_standin.h"
#include "web/tamb_web_client.h"

// Runs a package download against a local gateway in alternation with a curl child fetching the
// same URL, and compares their best times. The scratch folders, environment variables, proxy
// folder, routes and host table are all set up before the web client is initialized. Each round
// then times the client, reads its peak memory, checks the file size, deletes the file and does
// the same for curl without the memory reading. A failed start, download or size check ends the
// run with status 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Testing::Gateway;

// Names the component both in the package-list route and in the downloadPackage call, so the two
// must stay equal for the request to find its route.
const char* const COMPONENT = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The field must include its colon, because the rest of the line goes straight to stol, which
// skips blanks and stops at the unit: "VmHWM:   51200 kB" gives 51200. Gives -1 when no line
// starts with the field.
long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// Resets the peak resident size to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Gives curl's exit status, or -1 when it could not be started or was ended by a signal. With -f
// an HTTP error also yields a nonzero status.
int runCurl(const std::string& url, const std::string& path) {
  std::vector<std::string> words{"curl", "-s", "-S", "-f", "-o", path, url};
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must stay unchanged until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long long mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // MiB to bytes: 1024 << 20 is 1073741824.
  const long long size = mib << 20;

  const fs::path root = fs::temp_directory_path() / ("package_download_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "home");
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "zel");
  ::setenv("TARV_DATA_HOME", (root / "home").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  Tamb::WebClientPrivate::setProxyFolderForTesting((root / "zel").string() + "/");

  Testing::GatewayStandin gateway;
  // The host's family, so the distribution filter keeps the package.
  const std::string list = std::string(R"([{"version":"1.0","targetArch":"any","osDistType":")") +
                           (Tamb::cTambClient::GetOSDistType() == 2 ? "Fedora" : "Debian") +
                           R"(","files":[{"tokenId":"bench","filename":"big.zel","filesize":)" +
                           std::to_string(size) + "}]}]";
  gateway.on(Gateway::Main, "GET", std::string("/vorpak/v1/tamb//catalog/v3/components/") + COMPONENT + "/packages")
      .json(list);
  // Routes are registered before start(), so the image host's URL goes in as a placeholder; url()
  // is called only afterwards.
  gateway.on(Gateway::Main, "GET", "/vorpak/v1/tamb//download/v2/bench")
      .body(Testing::GatewayStandin::urlPlaceholder(Gateway::Image) + "/big.zel");
  gateway.on(Gateway::Image, "GET", "/big.zel").generatedBody(size);
  gateway.start();
  // Passed on by address, so it lives in main's scope for the whole run.
  const Tamb::WebClientPrivate::Hosts hosts{gateway.url(Gateway::Main), gateway.url(Gateway::Second),
                                            gateway.url(Gateway::Second), gateway.url(Gateway::Image)};
  Tamb::WebClientPrivate::setHostsForTesting(&hosts);
  Tamb::cCatalogClient::getInstance()->initialize();
  Tamb::cTambWebClient* client = Tamb::cTambWebClient::getInstance();
  if (client->initialize("VORPAKCLI", "1.0.118.3", "CLI", false) != 0) {
    std::fprintf(stderr, "the web client did not start\n");
    return 1;
  }

  const std::string url = gateway.url(Gateway::Image) + "/big.zel";
  const std::string curlPath = (root / "curl.out").string();
  std::vector<double> ours, curls;
  long peakKib = 0;
  for (int round = 0; round < rounds; ++round) {
    // Keeps memory used in setup or earlier rounds out of this round's peak.
    resetPeak();
    std::string path, token, error;
    auto start = Clock::now();
    const int status = client->downloadPackage(COMPONENT, path, token, error, true, "", "");
    ours.push_back(seconds(start));
    peakKib = std::max(peakKib, statusKib("VmHWM:"));
    // The status is tested first, since file_size throws on a missing path.
    if (status != 0 || static_cast<long long>(fs::file_size(path)) != size) {
      std::fprintf(stderr, "download failed: %d %s\n", status, error.c_str());
      return 1;
    }
    // Frees the disk space before curl writes a file of the same size.
    fs::remove(path);

    start = Clock::now();
    if (runCurl(url, curlPath) != 0 || static_cast<long long>(fs::file_size(curlPath)) != size) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    // This time covers starting curl, waiting for it and the size check.
    curls.push_back(seconds(start));
    fs::remove(curlPath);
  }
  gateway.stop();
  fs::remove_all(root);

  const double bestOurs = *std::min_element(ours.begin(), ours.end());
  const double bestCurl = *std::min_element(curls.begin(), curls.end());
  const double mibs = static_cast<double>(mib);
  std::printf("package download, %lld MiB, best of %d rounds\n", mib, rounds);
  std::printf("  vorpak-cli web client: %8.3f s  %8.1f MiB/s\n", bestOurs, mibs / bestOurs);
  std::printf("  curl -o              : %8.3f s  %8.1f MiB/s\n", bestCurl, mibs / bestCurl);
  // Both moved the same bytes, so the throughput ratio is the inverse of the times: curl 1.9 s
  // against 2.0 s gives 0.950.
  std::printf("  throughput ratio (client / curl): %.3f (goal >= 0.9)\n", bestCurl / bestOurs);
  std::printf("  peak resident memory during the client's downloads: %.1f MiB (goal < 64 MiB)\n", peakKib / 1024.0);
  return 0;
}
