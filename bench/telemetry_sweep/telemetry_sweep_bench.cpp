// The sweep before an upload: 1000 records of earlier hours of today and
// twenty hour buckets of yesterday (rolled up into yesterday's day bucket,
// overflowing as they grow), then the listing of the buckets to send.
// The argument is the size of each old bucket in KiB; the peak resident
// memory reported beside the time stays flat as the buckets grow, since
// files are copied in fixed chunks and never read whole.
//
//   build/bench/telemetry_sweep_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "telemetry/telematics_client_mgmt.h"

namespace {

namespace fs = std::filesystem;

const char* const PRODUCT = "b0000001-0000-4000-8000-000000000001";

void writeFile(const fs::path& path, std::size_t size, char fill) {
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A recorder over a fresh data home, its clock at 2026-03-04 10:20; the
// folder goes with it.
struct SweepSetup {
  fs::path root;
  Telematics::cTelematicsClientMgmt recorder;
  bool ready = false;

  explicit SweepSetup(benchmark::State& state) {
    std::string templ = (fs::temp_directory_path() / "telemetry_bench.XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    root = templ;
    ::setenv("TARV_DATA_HOME", root.c_str(), 1);
    if (recorder.initialize(PRODUCT, "") != 0) {
      state.SkipWithError("cannot initialise");
      return;
    }
    Telematics::_systemtime now{};
    now.wYear = 2026, now.wMonth = 3, now.wDay = 4, now.wHour = 10, now.wMinute = 20;
    Telematics::Private::setNowForTesting(now);
    ready = true;
  }
  ~SweepSetup() {
    Telematics::Private::setNowForTesting(std::nullopt);
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  SweepSetup(const SweepSetup&) = delete;
  SweepSetup& operator=(const SweepSetup&) = delete;
};

void BM_SweepAndList(benchmark::State& state) {
  const std::size_t bucketSize = static_cast<std::size_t>(state.range(0)) * 1024;
  SweepSetup setup(state);
  if (!setup.ready) return;
  Telematics::cTelematicsClientMgmt& recorder = setup.recorder;
  const fs::path folder = recorder.rootDir();

  std::size_t buckets = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder / "CFiles");
    fs::create_directories(folder / "CFiles");
    for (int i = 0; i < 1000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "2026-03-04-%.2d-%.2d-%.2d-000-%.5d.tlx", i % 10, i % 60, i / 60, i);
      writeFile(folder / name, 700, 'r');
    }
    for (int hour = 0; hour < 20; ++hour) {
      char name[32];
      std::snprintf(name, sizeof name, "2026-03-03-%.2d.ctlx", hour);
      writeFile(folder / "CFiles" / name, bucketSize, 'b');
    }
    state.ResumeTiming();

    benchmark::DoNotOptimize(recorder.compress(true));
    std::list<std::string> list;
    benchmark::DoNotOptimize(recorder.getAvailableTelematicsList(list));
    buckets = list.size();
  }
  state.counters["buckets_listed"] = static_cast<double>(buckets);
  state.counters["peak_rss_kib"] = static_cast<double>(peakKiB());
}

BENCHMARK(BM_SweepAndList)->Arg(16)->Arg(256)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A backlog of 20,000 records of earlier hours of today swept into their
// hour buckets: each bucket is flushed once, not once per record.
void BM_SweepOfABacklog(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  SweepSetup setup(state);
  if (!setup.ready) return;
  const fs::path folder = setup.recorder.rootDir();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder / "CFiles");
    fs::create_directories(folder / "CFiles");
    for (int i = 0; i < records; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "2026-03-04-%.2d-%.2d-%.2d-000-%.5d.tlx", i % 10, i % 60, (i / 60) % 60, i);
      writeFile(folder / name, 300, 'r');
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(setup.recorder.compress(true));
  }
  state.counters["sweep_failures"] = setup.recorder.lastSweepFailures();
}

BENCHMARK(BM_SweepOfABacklog)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
