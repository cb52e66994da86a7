// Fuzzes the TIFF reader: page count, page directories and every page.
#include "fuzz_common.h"
#include "imaging/tiff_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qs::fuzz::limitDecodeSize();
    try {
        auto infos = qs::tiffPageInfos(data, size, "fuzz.tif");
        for (int i = 0; i < static_cast<int>(infos.size()) && i < 4; ++i) {
            try {
                qs::fuzz::touch(qs::readTiffPage(data, size, i, "fuzz.tif"));
            } catch (const qs::Error&) {
            }
        }
    } catch (const qs::Error&) {
    }
    return 0;
}
