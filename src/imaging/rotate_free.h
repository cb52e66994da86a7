// Rotation of a page by any angle about its centre.
//
// The rotated page lands on the bounding box of the turned page (expand) or
// is cut back to the source size around the centre: left := (box width -
// W) div 2, top := (box height - H) div 2. The area the turned page does not
// cover gets the background colour.
//
// Output pixel (x, y) takes the source pixel found by turning the centre of
// its canvas pixel back about the canvas centre onto the source: with u, v
// the offsets of that centre from the canvas centre, c = cos, s = sin of
// the angle,
//     source column = floor(W/2 + u*c + v*s),  source row = floor(H/2 - u*s + v*c).
// c and s are held with 32 fractional bits and everything else is exact, so
// the mapping is reproducible (multiples of 90 degrees turn exactly). 1-bit
// pages use this nearest-pixel mapping; along one output row the source
// offset changes only every few dozen pixels, so rows are assembled from
// shifted copies of source runs. 8-bit grey and 24-bit colour pages are
// interpolated bilinearly; 4-bit and palette pages take the nearest pixel.
#pragma once

#include <cstdint>

#include "imaging/page_image.h"

namespace qs {

class RotationGeometry {
  public:
    RotationGeometry(int width, int height, double degreesClockwise, bool expand);

    int CanvasWidth = 0, CanvasHeight = 0;  // bounding box of the turned page
    int Left = 0, Top = 0;                  // output window within the canvas
    int Width = 0, Height = 0;              // output size

    // Source pixel that output pixel (x, y) takes (may lie outside the source).
    void SourcePixel(int x, int y, int& sourceX, int& sourceY) const {
        sourceX = static_cast<int>(FloorDiv(SourceX2(x, y), kTwoOne));
        sourceY = static_cast<int>(FloorDiv(SourceY2(x, y), kTwoOne));
    }

    // The source position of the output pixel's centre, times 2^33: the
    // exact fixed-point values the mapping above floors.
    std::int64_t SourceX2(int x, int y) const { return x0_ + dxx_ * x + dxy_ * y; }
    std::int64_t SourceY2(int x, int y) const { return y0_ + dyx_ * x + dyy_ * y; }
    std::int64_t StepXPerColumn() const { return dxx_; }
    std::int64_t StepYPerColumn() const { return dyx_; }

    static constexpr int kFractionBits = 32;
    static constexpr std::int64_t kOne = std::int64_t{1} << kFractionBits;
    static constexpr std::int64_t kTwoOne = kOne * 2;

    static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
        std::int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }

  private:
    std::int64_t x0_ = 0, dxx_ = 0, dxy_ = 0;
    std::int64_t y0_ = 0, dyx_ = 0, dyy_ = 0;
};

// The page turned clockwise by the angle in degrees. An angle of 0 (or a
// multiple of 360) gives an unchanged copy; so does an empty page.
PageImage rotateFree(const PageImage& source, double degreesClockwise, bool expand, Rgb background);

}  // namespace qs
