// Fuzzes the JPEG reader.
#include "fuzz_common.h"
#include "imaging/jpeg_codec.h"

// Caps the decode size before decoding, then reads every byte of the page; qs::Error is a normal
// refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qs::fuzz::limitDecodeSize();
    try {
        qs::fuzz::touch(qs::readJpeg(data, size, "fuzz.jpg"));
    } catch (const qs::Error&) {
    }
    return 0;
}
