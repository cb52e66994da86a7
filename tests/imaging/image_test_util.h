// Helpers for the codec and page operation tests: random pages, a naive
// per-pixel reader to compare against, and byte-level equality.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/page_image.h"

namespace qs::testimg {

// A page of the format filled with random bytes (padding bits cleared);
// palette formats get a random palette of the full size.
inline PageImage RandomPage(int w, int h, PixelFormat format, unsigned variant, int dpi = 300) {
    PageImage p(w, h, format, dpi, dpi);
    // The variant is the seed, and the sequence of mt19937 is fixed by the C++ standard, so the
    // same arguments give the same bytes on any platform.
    std::mt19937 rng(variant);
    for (auto& b : p.data()) b = static_cast<std::uint8_t>(rng());
    p.clearPadding();
    if (format == PixelFormat::Palette4 || format == PixelFormat::Palette8) {
        // A nibble can hold 16 values and a byte 256, so with a full palette no random pixel
        // points past its end.
        p.palette().resize(format == PixelFormat::Palette4 ? 16 : 256);
        for (Rgb& c : p.palette())
            c = Rgb{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                    static_cast<std::uint8_t>(rng())};
    }
    return p;
}

// The raw value of pixel (x, y): bit, nibble, byte, or 0xRRGGBB.
inline std::uint32_t Pixel(const PageImage& p, int x, int y) {
    const std::uint8_t* r = p.row(y);
    switch (p.format()) {
        case PixelFormat::Bw1:
            // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 =
            // 5.
            return (r[x >> 3] >> (7 - (x & 7))) & 1u;
        case PixelFormat::Grey4:
        case PixelFormat::Palette4:
            return (x & 1) ? (r[x >> 1] & 0x0Fu) : (r[x >> 1] >> 4);
        case PixelFormat::Rgb24:
            return (r[3 * x] << 16) | (r[3 * x + 1] << 8) | r[3 * x + 2];
        // One byte per pixel; for Palette8 this is the palette index, not a colour.
        default:
            return r[x];
    }
}

// Writes the raw value that Pixel reads back. Packed formats share a byte between pixels, so the
// neighbours' bits are kept. Coordinates are not checked and must lie inside the page.
inline void SetPixel(PageImage& p, int x, int y, std::uint32_t v) {
    std::uint8_t* r = p.row(y);
    switch (p.format()) {
        case PixelFormat::Bw1: {
            auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
            r[x >> 3] = static_cast<std::uint8_t>(v ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit));
            break;
        }
        case PixelFormat::Grey4:
        case PixelFormat::Palette4:
            // Even pixels take the high nibble. Only the low four bits of v count on either side:
            // 0x1A stores 0xA.
            r[x >> 1] = static_cast<std::uint8_t>((x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0x0F))
                                                          : ((r[x >> 1] & 0x0F) | (v << 4)));
            break;
        case PixelFormat::Rgb24:
            r[3 * x] = static_cast<std::uint8_t>(v >> 16);
            r[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            r[3 * x + 2] = static_cast<std::uint8_t>(v);
            break;
        default:
            r[x] = static_cast<std::uint8_t>(v);
            break;
    }
}

inline void Fill(PageImage& p, std::uint32_t v) {
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) SetPixel(p, x, y, v);
}

// Same size, format, resolution, palette and pixels.
inline ::testing::AssertionResult SamePage(const PageImage& a, const PageImage& b) {
    // The shape is compared first because the pixel loop below uses the size of a to index b as
    // well.
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format())
        return ::testing::AssertionFailure()
               << "shape " << a.width() << "x" << a.height() << " " << pixelFormatName(a.format()) << " vs "
               << b.width() << "x" << b.height() << " " << pixelFormatName(b.format());
    if (a.xDpi() != b.xDpi() || a.yDpi() != b.yDpi())
        return ::testing::AssertionFailure()
               << "dpi " << a.xDpi() << "x" << a.yDpi() << " vs " << b.xDpi() << "x" << b.yDpi();
    // Grey8 and Rgb24 pixels carry their own levels, so a palette left on such a page is ignored.
    if (a.format() != PixelFormat::Grey8 && a.format() != PixelFormat::Rgb24 && a.palette() != b.palette())
        return ::testing::AssertionFailure() << "palettes differ";
    // Comparing by pixel leaves padding bits out of the result, and the first difference ends the
    // search with its position.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << "): " << Pixel(a, x, y) << " vs " << Pixel(b, x, y);
    return ::testing::AssertionSuccess();
}

inline std::string AsString(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

}  // namespace qs::testimg
