// Records per second and bytes per second of a synchronous CSV file sink
// (plain, rotating every 1 MiB, and written out after every record), and the first clean-up scan of a log
// folder holding 1000 of the engine's files. Files go to a temporary folder
// that is removed afterwards.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "logging/file_sink.h"
#include "temp_folder.h"

namespace {

using Gorlog::FileSink;

using BenchSupport::TempFolder;

Rc::Pointer<FileSink> csvSink(const std::string& folder, int sizeRotationKB) {
  return Rc::Pointer<FileSink>(Rc::Heap<FileSink>::create(
      Gorlog::GorlogFormat::csv, Rc::Pointer<Gorlog::GorlogLayout>(),
      Gorlog::DateRotationMode::none, sizeRotationKB, false, false, false, folder, "bench"));
}

void writeRecords(benchmark::State& state, int sizeRotationKB) {
  TempFolder folder;
  {
    Rc::Pointer<FileSink> sink = csvSink(folder.path, sizeRotationKB);
    Rc::Pointer<Gorlog::GorlogItem> item(Rc::Heap<Gorlog::GorlogItem>::create(
        Gorlog::Info, std::string(80, 'm'), "method", "file.js", 42));
    for (auto _ : state) sink->log(item);
    sink->flush(System::Time::Span::null());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(folder.bytes()));
}

void BM_CsvFileSinkPlain(benchmark::State& state) { writeRecords(state, 0); }
BENCHMARK(BM_CsvFileSinkPlain);

void BM_CsvFileSinkRotatingAt1MiB(benchmark::State& state) { writeRecords(state, 1024); }
BENCHMARK(BM_CsvFileSinkRotatingAt1MiB);

// Every record written out at once (a caller that flushes after each
// record): what each write-out costs beside the write itself.
void BM_CsvFileSinkWriteOutEveryRecord(benchmark::State& state) {
  TempFolder folder;
  {
    Rc::Pointer<FileSink> sink = csvSink(folder.path, 0);
    Rc::Pointer<Gorlog::GorlogItem> item(Rc::Heap<Gorlog::GorlogItem>::create(
        Gorlog::Info, std::string(80, 'm'), "method", "file.js", 42));
    for (auto _ : state) {
      sink->log(item);
      sink->flush(System::Time::Span::null());
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(folder.bytes()));
}
BENCHMARK(BM_CsvFileSinkWriteOutEveryRecord);

// A new sink's first record in a folder of 1000 young log files and the
// folder sweep it starts: the sweep lists and dates them all (the count
// limit is raised so none is deleted).
void BM_FirstCleanupScanOf1000Files(benchmark::State& state) {
  TempFolder folder;
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(folder.path + "/old" + std::to_string(i) + "_2024_1_1_0_0_0_Version_1.log")
        << "x";
  }
  Rc::Pointer<Gorlog::GorlogItem> item(
      Rc::Heap<Gorlog::GorlogItem>::create(Gorlog::Info, "record", "", "", 0));
  for (auto _ : state) {
    Rc::Pointer<FileSink> sink = csvSink(folder.path, 0);
    sink->setMaximumArchivedLogs(100000);
    sink->log(item);
    // The sweep runs on the clean-up thread: timed to its end.
    Gorlog::waitForFolderSweeps();
    state.PauseTiming();
    const std::string opened = sink->getCurrentLogFile();
    sink = Rc::Pointer<FileSink>();
    std::filesystem::remove(opened);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstCleanupScanOf1000Files);

}  // namespace

BENCHMARK_MAIN();
