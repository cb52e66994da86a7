// Costs of the store's text layer: CP950 conversion of a case-sized list, a
// list read and an atomic list write (including the flushes to disk), and a
// case-insensitive name look-up that misses the exact name in a full folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/codepage.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/string_utils.h"

namespace {

// The number is 1000 + i without its first digit, so i = 7 gives "007"; it stays unique up to i =
// 999, the last one for n = 1000. The Chinese tail makes each line hold characters outside ASCII.
std::vector<std::string> pageList(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(std::to_string(1000 + i).substr(1) + "_A12345670100001.tif 資料載入中");
    return lines;
}

struct ScratchDir {
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qs-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer it is given, so the template has to be a
        // writable string.
        path = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

void BM_EncodeCp950(benchmark::State& state) {
    std::string text = qs::JoinLines(pageList(static_cast<int>(state.range(0))), "\r\n");
    // The rate counts the bytes of the unconverted text, whereas the decode benchmark counts the
    // encoded bytes, so the two rates have different bases.
    for (auto _ : state) benchmark::DoNotOptimize(qs::encodeToCodePage(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeCp950)->Arg(10)->Arg(1000);

void BM_DecodeCp950(benchmark::State& state) {
    std::string bytes =
        qs::encodeToCodePage(qs::JoinLines(pageList(static_cast<int>(state.range(0))), "\r\n"));
    for (auto _ : state) benchmark::DoNotOptimize(qs::decodeFileText(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeCp950)->Arg(10)->Arg(1000);

void BM_ReadList(benchmark::State& state) {
    ScratchDir dir;
    // Written once before the timed loop, so only the reads are measured.
    qs::writeList(dir.path / "Context.dat", pageList(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(qs::readList(dir.path / "Context.dat"));
}
BENCHMARK(BM_ReadList)->Arg(10)->Arg(1000);

void BM_WriteListAtomic(benchmark::State& state) {
    ScratchDir dir;
    auto lines = pageList(static_cast<int>(state.range(0)));
    // From the second round on the target already exists, so nearly all rounds measure replacing a
    // list, not creating one.
    for (auto _ : state) qs::writeList(dir.path / "Context.dat", lines);
}
BENCHMARK(BM_WriteListAtomic)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ResolveNameOtherCase(benchmark::State& state) {
    ScratchDir dir;
    for (int i = 0; i < state.range(0); ++i)
        std::filesystem::create_directory(dir.path / ("Doc" + std::to_string(i)));
    // "Doc7" exists for both arguments (10 and 1000 folders), so the look-up differs from a stored
    // name only in letter case and the folder size is what varies.
    for (auto _ : state) benchmark::DoNotOptimize(qs::resolveName(dir.path, "DOC7"));
}
BENCHMARK(BM_ResolveNameOtherCase)->Arg(10)->Arg(1000);

}  // namespace
BENCHMARK_MAIN();
