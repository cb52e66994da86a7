// Fuzzes the barcode reader on 1-bit pages built from the input: a small
// header gives the size, resolutions, palette and how the remaining bytes
// become pixels (tiled as they are, or as bar widths drawn down the whole
// page or across it, which sends many lines through the decoders).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/barcode/barcodes.h"
#include "imaging/page_image.h"
#include "support/error.h"

namespace {

constexpr std::size_t kHeader = 8;
constexpr int kMaxSide = 1600;

void SetBlack(qs::PageImage& p, int x, int y) {
    p.row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const int w = 1 + (data[0] | data[1] << 8) % kMaxSide;
    const int h = 1 + (data[2] | data[3] << 8) % kMaxSide;
    const int xDpi = data[4] * 2, yDpi = data[5] * 2;  // 0 .. 510, 0 included
    const bool oneIsBlack = data[6] & 0x80;
    const int mode = data[6] % 3;
    const std::uint8_t* body = data + kHeader;
    const std::size_t n = size - kHeader;

    qs::PageImage page(w, h, qs::PixelFormat::Bw1, xDpi, yDpi);
    if (mode == 0) {
        for (std::size_t i = 0; i < page.data().size(); ++i) page.data()[i] = n ? body[i % n] : 0xFF;
    } else {
        std::fill(page.data().begin(), page.data().end(), std::uint8_t{0xFF});
        // Alternating bars and spaces of the given widths (0 counts as 1).
        const int length = mode == 1 ? w : h;
        int pos = 0;
        for (std::size_t i = 0; i < n && pos < length; ++i) {
            const int run = std::max(1, static_cast<int>(body[i] % 16));
            if (i % 2 == 0) {
                for (int p = pos; p < std::min(pos + run, length); ++p) {
                    if (mode == 1)
                        for (int y = h / 4; y < h - h / 4; ++y) SetBlack(page, p, y);
                    else
                        for (int x = w / 4; x < w - w / 4; ++x) SetBlack(page, x, p);
                }
            }
            pos += run;
        }
    }
    if (oneIsBlack) {
        page.palette() = {qs::Rgb{255, 255, 255}, qs::Rgb{0, 0, 0}};
    }
    try {
        qs::BarcodeList list;
        const int count = qs::ReadBarcodes(page, list);
        if (count < 0 || count > qs::BarcodeList::kCapacity) __builtin_trap();
        for (int i = 0; i < count; ++i)
            if (list[i].text.empty()) __builtin_trap();
    } catch (const qs::Error&) {
        // "Too many barcodes in a page !" is an answer, not a fault.
    }
    return 0;
}
