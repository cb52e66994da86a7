// Fuzzes INI files in the store's code page: every section and key read.
// (Writing is left out: every write is flushed to disk, which would cut the
// runs to a few a second.)
#include "fuzz_files.h"
#include "support/error.h"
#include "support/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = qs::fuzz::writeInput("f.ini", data, size);
    try {
        qs::IniFile ini(file);
        for (const std::string& section : ini.sections())
            for (const std::string& key : ini.keys(section)) {
                (void)ini.readString(section, key);
                (void)ini.readInteger(section, key, 0);
            }
    } catch (const qs::Error&) {
    }
    return 0;
}
