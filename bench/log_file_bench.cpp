// Log costs: the start-up trim of a full log and one logged line (the file
// is opened and closed per line).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/log_file.h"

namespace {

std::filesystem::path benchFile(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("qs-bench-") + std::to_string(::getpid()) + name);
}

// A log just past the limit: 100001 typical entries of about 80 bytes.
std::string fullLog() {
    std::string log;
    const std::string entry = "20240305 10:11:12  caseNo=A123456789  upload done, 12 pages, 3456789 bytes";
    for (int i = 0; i <= 100000; ++i) log += entry + std::to_string(i) + "\r\n";
    return log;
}

void BM_TrimFullLog(benchmark::State& state) {
    const auto file = benchFile("-trim.log");
    const std::string log = fullLog();
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(file, std::ios::binary) << log;
        state.ResumeTiming();
        benchmark::DoNotOptimize(qs::TrimLogFile(file));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
    std::filesystem::remove(file);
}
BENCHMARK(BM_TrimFullLog)->Unit(benchmark::kMillisecond);

void BM_TrimCheckUnderLimit(benchmark::State& state) {
    const auto file = benchFile("-check.log");
    std::string log = fullLog();
    log.resize(log.rfind("2024", log.size() - 3));  // 100000 lines: read and counted, not rewritten
    std::ofstream(file, std::ios::binary) << log;
    for (auto _ : state) benchmark::DoNotOptimize(qs::TrimLogFile(file));
    std::filesystem::remove(file);
}
BENCHMARK(BM_TrimCheckUnderLimit)->Unit(benchmark::kMillisecond);

void BM_WriteLogLine(benchmark::State& state) {
    const auto file = benchFile("-write.log");
    qs::TLogFile log(file);
    const std::string text = qs::LogLine("A123456789") + "掃描完成 12 頁";
    for (auto _ : state) log.WriteLog(text);
    std::filesystem::remove(file);
}
BENCHMARK(BM_WriteLogLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
