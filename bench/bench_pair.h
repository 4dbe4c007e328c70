#pragma once
// Naming of paired benchmarks: "<path>/ours" times the foundation,
// "<path>/peer" the C library doing the same work in the same binary.
// bench/run pairs them by <path> and prints the ratio ours / peer.

#include <string>
#include <utility>

#include <benchmark/benchmark.h>

namespace BenchPair {

// add(): both sides; with `realTime` they are timed by the wall clock (the
// names then end in "/real_time", which bench/run reads as such).
template <class Ours, class Peer>
void add(const std::string& path, Ours ours, Peer peer, bool realTime = false) {
  auto* oursBenchmark = benchmark::RegisterBenchmark((path + "/ours").c_str(), std::move(ours));
  auto* peerBenchmark = benchmark::RegisterBenchmark((path + "/peer").c_str(), std::move(peer));
  if (realTime) {
    oursBenchmark->UseRealTime();
    peerBenchmark->UseRealTime();
  }
}

template <class Ours>
void addAlone(const std::string& path, Ours ours) {
  benchmark::RegisterBenchmark((path + "/ours").c_str(), std::move(ours));
}

// run(): the program's main after its benchmarks are registered.
inline int run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace BenchPair
