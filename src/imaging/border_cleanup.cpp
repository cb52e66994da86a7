// Border cleaning of 1-bit pages.
//
// Every line that starts at an edge is scanned inward: a pixel that is not
// background is set to background, and the scan stops at the first stretch
// of kStopRun background pixels (or at its end point). Columns are scanned
// from the top and the bottom edge, rows from the left and the right edge.
// The depth of the column scans grows linearly from nothing at the page
// corners to the full depth over CountX columns from each side, so a corner
// is cleared by the row scans alone.
//
// Speed: only the pixels up to the stopping stretch are visited. Row scans
// take a whole byte at once when it is all background (the scan stops in
// it) or all foreground (it is cleared); column scans run the eight columns
// of a byte together, with their run counters held bit-sliced (one byte per
// counter bit, one bit per column).
#include "imaging/border_cleanup.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace qs {

namespace {

constexpr int kStopRun = 6;  // background pixels that end a scan

inline int Pixel(const std::uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void SetPixel(std::uint8_t* row, int x, int v) {
    std::uint8_t& b = row[x >> 3];
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
    b = static_cast<std::uint8_t>(v ? (b | bit) : (b & ~bit));
}

// Depth in pixels, truncated; values beyond the page are held at its size
// (which the formulas treat alike) and a nonsensical depth clears nothing.
int DepthPixels(int dpi, double inches, int size) {
    const double d = std::trunc(dpi * inches);
    if (!(d >= 0)) return -1;
    return d >= size ? size : static_cast<int>(d);
}

// trunc(a / b * c) with real division, in extended precision.
int ScaledDepth(int a, int b, int c) {
    return static_cast<int>(std::trunc(static_cast<long double>(a) / b * c));
}

// Scans `count` pixels of a row from column x in direction dx (+1 or -1).
void ScanRow(std::uint8_t* row, int x, int dx, int count, int background) {
    const std::uint8_t backgroundByte = background ? 0xFF : 0x00;
    int run = 0;
    while (count > 0) {
        // A whole byte ahead: all background ends the scan inside it (nothing
        // changes), all foreground is cleared and restarts the counter.
        const bool aligned = dx > 0 ? (x & 7) == 0 : (x & 7) == 7;
        if (aligned && count >= 8) {
            std::uint8_t& b = row[x >> 3];
            if (b == backgroundByte) return;
            if (b == static_cast<std::uint8_t>(~backgroundByte)) {
                b = backgroundByte;
                run = 0;
                x += 8 * dx;
                count -= 8;
                continue;
            }
        }
        if (Pixel(row, x) == background) {
            if (++run == kStopRun) return;
        } else {
            SetPixel(row, x, background);
            run = 0;
        }
        x += dx;
        --count;
    }
}

// Scans the eight columns of byte column j from row `start` in direction dy
// (+1 or -1); column c of the byte stops after pixel `last[c]` (inclusive,
// in scan order) or at its first stretch of background pixels.
void ScanByteColumn(PageImage& page, int j, int start, int dy, const int last[8], int background) {
    std::uint8_t active = 0;
    int farthest = start;
    for (int c = 0; c < 8; ++c) {
        const bool reaches = dy > 0 ? last[c] >= start : last[c] <= start;
        if (reaches) {
            active |= static_cast<std::uint8_t>(0x80u >> c);
            farthest = dy > 0 ? std::max(farthest, last[c]) : std::min(farthest, last[c]);
        }
    }
    std::uint8_t c0 = 0, c1 = 0, c2 = 0;  // run counters, bit-sliced
    for (int y = start; active; y += dy) {
        std::uint8_t& b = page.row(y)[j];
        const std::uint8_t isBackground = background ? b : static_cast<std::uint8_t>(~b);
        const std::uint8_t clear = active & static_cast<std::uint8_t>(~isBackground);
        const std::uint8_t count = active & isBackground;
        b = static_cast<std::uint8_t>(background ? (b | clear) : (b & ~clear));
        // Counters of background pixels go up by one, the others to zero.
        const std::uint8_t carry1 = c0 & count;
        const std::uint8_t carry2 = c1 & carry1;
        c0 = static_cast<std::uint8_t>((c0 ^ count) & ~clear);
        c1 = static_cast<std::uint8_t>((c1 ^ carry1) & ~clear);
        c2 = static_cast<std::uint8_t>((c2 ^ carry2) & ~clear);
        static_assert(kStopRun == 6, "the stop test below reads binary 110");
        active &= static_cast<std::uint8_t>(~(c2 & c1 & ~c0));
        if (y == farthest) break;
        for (int c = 0; c < 8; ++c)
            if (last[c] == y) active &= static_cast<std::uint8_t>(~(0x80u >> c));
    }
}

}  // namespace

void TNBCleanupBorderTransform::Apply(PageImage& image) const {
    if (image.empty() || image.format() != PixelFormat::Bw1) return;
    const int W = image.width(), H = image.height();
    const int background = BackgroundColor.b == 255 ? 1 : 0;

    const int DX = DepthPixels(image.xDpi(), BorderDepth, W);
    const int DY = DepthPixels(image.yDpi(), BorderDepth, H);
    const int countX = DX >= W ? W - 1 : DX;
    const int rightStart = W - DX < 0 ? 0 : W - DX;
    const int countY = DY >= H ? H - 1 : DY;
    const int bottomStart = H - DY < 0 ? 0 : H - DY;

    // Column pass: column i is scanned over rows 0 .. topDepth[i] and
    // H-1 down to bottomEnd[i].
    std::vector<int> topDepth(static_cast<std::size_t>(W) + 8, -1),
        bottomEnd(static_cast<std::size_t>(W) + 8, H);
    for (int i = 0; i < W; ++i) {
        int top = countY;
        int bottom = bottomStart;
        if (countX > 0 && i > rightStart) {
            top = ScaledDepth(W - i - 1, countX, countY);
            bottom =
                static_cast<int>(static_cast<std::int64_t>(countY) * (i - rightStart) / countX) + bottomStart;
        } else if (i < countX) {
            top = ScaledDepth(i, countX, countY);
            bottom = H - ScaledDepth(i, countX, countY) - 1;
        }
        topDepth[i] = top > H - 1 ? H - 1 : top;
        bottomEnd[i] = bottom < 0 ? 0 : bottom;
    }
    // Columns past the width (in the last byte) are never scanned: their
    // entries stay -1 and H.
    for (int j = 0; j < (W + 7) / 8; ++j) {
        ScanByteColumn(image, j, 0, 1, &topDepth[8 * j], background);
        ScanByteColumn(image, j, H - 1, -1, &bottomEnd[8 * j], background);
    }
    // Row pass.
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = image.row(y);
        ScanRow(row, 0, 1, countX + 1, background);
        ScanRow(row, W - 1, -1, W - rightStart, background);
    }
}

void TNBCleanupBorderTransform::Apply(const PageImage& source, PageImage& destination) const {
    destination = source;
    Apply(destination);
}

}  // namespace qs
