// Generated black-and-white pages for the deskew tests and benchmarks:
// lines of dark word blocks with a known slant, an optional black frame.
// Deterministic for a variant.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "imaging/page_image.h"

namespace qs::testpages {

inline void SetBlack(PageImage& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
    p.row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
}

inline bool IsBlack(const PageImage& p, int x, int y) {
    return !((p.row(y)[x >> 3] >> (7 - (x & 7))) & 1);
}

// A white page ({0: black, 1: white}).
inline PageImage WhitePage(int width, int height, int dpi = 300) {
    PageImage p(width, height, PixelFormat::Bw1, dpi, dpi);
    const int full = width / 8, rest = width % 8;
    for (int y = 0; y < height; ++y) {
        std::fill(p.row(y), p.row(y) + full, std::uint8_t{0xFF});
        if (rest) p.row(y)[full] = static_cast<std::uint8_t>(0xFF00u >> rest);
    }
    return p;
}

struct TextLayout {
    int rise = 0;               // pixels the text lines rise across the page width (negative: fall)
    int margin = 150;           // blank margin around the text
    int lineSpacing = 50;       // baseline to baseline
    int lineHeight = 24;        // height of the word blocks
    int firstRow = -1;          // first baseline row (-1: top margin)
    int lastRow = -1;           // last baseline row (-1: bottom margin)
    std::uint32_t variant = 1;  // word widths and gaps
};

// Draws lines of word blocks; the line through baseline b runs through row
// b - rise * x / width at column x.
inline void DrawText(PageImage& p, const TextLayout& t) {
    std::mt19937 rng(t.variant);
    std::uniform_int_distribution<int> word(20, 140), gap(12, 30);
    const int W = p.width();
    const int first = t.firstRow < 0 ? t.margin + t.lineHeight : t.firstRow;
    const int last = t.lastRow < 0 ? p.height() - t.margin : t.lastRow;
    for (int base = first; base <= last; base += t.lineSpacing) {
        int x = t.margin + gap(rng);
        while (x < W - t.margin) {
            const int end = std::min(x + word(rng), W - t.margin);
            for (int c = x; c < end; ++c) {
                const int y0 = base - static_cast<int>(static_cast<long long>(t.rise) * c / W);
                for (int y = y0 - t.lineHeight; y < y0; ++y) SetBlack(p, c, y);
            }
            x = end + gap(rng);
        }
    }
}

inline void DrawFrame(PageImage& p, int thickness) {
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (x < thickness || y < thickness || x >= p.width() - thickness || y >= p.height() - thickness)
                SetBlack(p, x, y);
}

// A 300-dpi A4 page (2480 x 3508) of text rising `rise` pixels across the
// width, with a black frame of `frame` pixels.
inline PageImage A4TextPage(int rise, std::uint32_t variant, int frame = 0) {
    PageImage p = WhitePage(2480, 3508, 300);
    TextLayout t;
    t.rise = rise;
    t.variant = variant;
    DrawText(p, t);
    if (frame > 0) DrawFrame(p, frame);
    return p;
}

}  // namespace qs::testpages
