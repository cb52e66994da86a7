// Points and rectangles in page pixels.
#pragma once

namespace qs {

struct ImagePoint {
    int x = 0, y = 0;
    friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

// Columns left .. right - 1 and rows top .. bottom - 1 (right and bottom
// excluded), as the candidate regions of the barcode search are kept.
struct ImageRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// True when the two rectangles share at least one pixel.
inline bool Intersects(const ImageRect& a, const ImageRect& b) {
    const int l = a.left > b.left ? a.left : b.left;
    const int r = a.right < b.right ? a.right : b.right;
    const int t = a.top > b.top ? a.top : b.top;
    const int btm = a.bottom < b.bottom ? a.bottom : b.bottom;
    return l < r && t < btm;
}

// The smallest rectangle holding both.
inline ImageRect United(const ImageRect& a, const ImageRect& b) {
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
            a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

}  // namespace qs
