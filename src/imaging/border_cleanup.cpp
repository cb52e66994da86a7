// Border cleaning of 1-bit pages.
//
// Every line that starts at an edge is scanned inward: a pixel that is not
// background is set to background, and the scan stops at the first stretch
// of kStopRun background pixels (or at its end point). Columns are scanned
// from the top and the bottom edge, rows from the left and the right edge.
// The depth of the column scans grows linearly from nothing at the page
// corners to the full depth over CountX columns from each side, so a corner
// is cleared by the row scans alone.
#include "imaging/border_cleanup.h"

#include <cmath>
#include <cstdint>

namespace qs {

namespace {

constexpr int kStopRun = 6;  // background pixels that end a scan

inline int Pixel(const PageImage& p, int x, int y) {
    return (p.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void SetPixel(PageImage& p, int x, int y, int v) {
    std::uint8_t& b = p.row(y)[x >> 3];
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

// Scans the pixels from (x, y) in steps of (dx, dy), count pixels at most.
void ScanLine(PageImage& p, int x, int y, int dx, int dy, int count, int background) {
    int run = 0;
    for (int n = 0; n < count; ++n, x += dx, y += dy) {
        if (Pixel(p, x, y) == background) {
            if (++run == kStopRun) return;
        } else {
            SetPixel(p, x, y, background);
            run = 0;
        }
    }
}

// trunc(a / b * c) with real division, in extended precision.
int ScaledDepth(int a, int b, int c) {
    return static_cast<int>(std::trunc(static_cast<long double>(a) / b * c));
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

    // Column pass.
    for (int i = 0; i < W; ++i) {
        int topDepth = countY;
        int bottomEnd = bottomStart;
        if (countX > 0 && i > rightStart) {
            topDepth = ScaledDepth(W - i - 1, countX, countY);
            bottomEnd =
                static_cast<int>(static_cast<std::int64_t>(countY) * (i - rightStart) / countX) + bottomStart;
        } else if (i < countX) {
            topDepth = ScaledDepth(i, countX, countY);
            bottomEnd = H - ScaledDepth(i, countX, countY) - 1;
        }
        if (topDepth > H - 1) topDepth = H - 1;
        if (bottomEnd < 0) bottomEnd = 0;
        ScanLine(image, i, 0, 0, 1, topDepth + 1, background);
        ScanLine(image, i, H - 1, 0, -1, H - bottomEnd, background);
    }
    // Row pass.
    for (int j = 0; j < H; ++j) {
        ScanLine(image, 0, j, 1, 0, countX + 1, background);
        ScanLine(image, W - 1, j, -1, 0, W - rightStart, background);
    }
}

void TNBCleanupBorderTransform::Apply(const PageImage& source, PageImage& destination) const {
    destination = source;
    Apply(destination);
}

}  // namespace qs
