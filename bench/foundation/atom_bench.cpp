// Lang::Atom text and parsing against the standard library and the C
// library, and the Add operator on its own.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_pair.h"
#include "lang/atom/atom.h"

namespace {

// Registers four benchmarks: three set an Atom conversion beside a library routine, and the
// addition runs alone. Each lambda builds its input ahead of the state loop, so that set-up stays
// out of the timing, and hands its results to DoNotOptimize so that the work is not dropped. main
// registers first and runs afterwards, because the runner starts what is registered by then.
void registerAll() {
  BenchPair::add(
      "atom/int_toString",
      [](benchmark::State& state) {
        const Lang::Atom value(1234567);
        for (auto _ : state) {
          auto text = value.toString();
          benchmark::DoNotOptimize(text);
        }
      },
      // std::to_chars into a std::string.
      [](benchmark::State& state) {
        // Not const, and passed through DoNotOptimize on each pass, so the compiler cannot work
        // out the digits of a known value ahead of time.
        int value = 1234567;
        for (auto _ : state) {
          benchmark::DoNotOptimize(value);
          char buffer[24];
          // to_chars writes no terminating zero, so the string is built from the range up to
          // result.ptr: 7 characters for 1234567.
          const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
          std::string text(buffer, result.ptr);
          benchmark::DoNotOptimize(text);
        }
      });
  BenchPair::add(
      "atom/double_toString",
      [](benchmark::State& state) {
        const Lang::Atom value(3.14159265);
        for (auto _ : state) {
          auto text = value.toString();
          benchmark::DoNotOptimize(text);
        }
      },
      [](benchmark::State& state) {
        double value = 3.14159265;
        for (auto _ : state) {
          benchmark::DoNotOptimize(value);
          char buffer[64];
          // %g keeps six significant digits: 3.14159265 becomes 3.14159 and n is 7, the
          // terminating zero not counted.
          const int n = std::snprintf(buffer, sizeof buffer, "%g", value);
          std::string text(buffer, static_cast<std::size_t>(n));
          benchmark::DoNotOptimize(text);
        }
      });
  BenchPair::add(
      "atom/parse_int",
      [](benchmark::State& state) {
        const Lang::Platform::BasicString<Lang::Platform::Utf8> text("123456");
        Lang::Atom value;
        for (auto _ : state) {
          value.parse(text);
          benchmark::DoNotOptimize(value);
        }
      },
      [](benchmark::State& state) {
        const std::string text("123456");
        for (auto _ : state) {
          char* stop = nullptr;
          // Base 0 lets the prefix choose: 123456 has none and is read as decimal.
          benchmark::DoNotOptimize(std::strtoll(text.c_str(), &stop, 0));
          benchmark::DoNotOptimize(stop);
        }
      });
  BenchPair::addAlone("atom/add_int", [](benchmark::State& state) {
    const Lang::Atom a(40000);
    const Lang::Atom b(2);
    for (auto _ : state) {
      auto sum = a + b;
      benchmark::DoNotOptimize(sum);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return BenchPair::run(argc, argv);
}
