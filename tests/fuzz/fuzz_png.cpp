// Fuzzes the PNG reader.
#include "fuzz_common.h"
#include "imaging/png_codec.h"

// Decodes under the size cap and reads the whole page back; a qs::Error ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qs::fuzz::limitDecodeSize();
    try {
        qs::fuzz::touch(qs::readPng(data, size, "fuzz.png"));
    } catch (const qs::Error&) {
    }
    return 0;
}
