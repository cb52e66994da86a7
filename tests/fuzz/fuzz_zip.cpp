// Fuzzes the archive code on hostile archives: listing, then extraction into
// an empty folder. Whatever the entries say, nothing may be written outside
// that folder.
#include <filesystem>
#include <system_error>

#include "fuzz_files.h"
#include "service/zip_archive.h"
#include "support/error.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path base = qs::fuzz::scratchDir() / "zip";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base / "out");
    const fs::path archive = qs::fuzz::writeInput("in.zip", data, size);
    try {
        (void)qs::ListZip(archive);
    } catch (const qs::Error&) {
    }
    try {
        (void)qs::ExtractZip(archive, base / "out");
    } catch (const qs::Error&) {
    }
    // Only "out" may be in the base folder.
    for (const auto& e : fs::directory_iterator(base))
        if (e.path().filename() != "out") __builtin_trap();
    return 0;
}
