// The generic page operations: rotation, inversion, format conversions,
// cropping, resampling, resolution change and smoothing. Each works in place
// on one page; an empty page stays empty.
//
// Methods and choices:
// - rotate: quarter turns are exact. 1-bit pages turn without unpacking:
//   8x8 bit blocks are transposed with three mask-and-shift steps, then rows
//   are mirrored (bit-reversed bytes, one shift for the padding) or swapped.
//   Other angles go through rotateFree onto the bounding box, white
//   background.
// - toBlackWhite: quantisation without dithering; a pixel whose grey level
//   (Rec. 601 luma) is at least kBwThreshold (128, mid-grey) becomes white.
//   The result's palette is {0: black, 1: white}.
// - resize: separable; along each axis an area (box) filter when reducing
//   and bilinear interpolation when enlarging, in 16.16 fixed point. A 1-bit
//   page is resampled as white coverage (0 or 255 per pixel) and thresholded:
//   a target pixel is white only when more than half of what it covers is
//   white, so thin dark strokes survive a reduction. 4-bit grey pages stay
//   4-bit; palette pages become 24-bit colour (8-bit grey when the palette
//   is grey), as a blend of palette entries is no palette entry.
// - smooth: a 3x3 box filter (edge pixels repeat). It needs in-between
//   levels, so 1-bit and 4-bit grey pages become 8-bit grey, palette pages
//   24-bit colour (grey for grey palettes).
#pragma once

#include "imaging/page_image.h"

namespace qs {

inline constexpr int kBwThreshold = 128;

// Clockwise by the angle in degrees: 0 leaves the page, multiples of 90 turn
// exactly, other angles give the bounding box of the turned page on white.
void rotate(PageImage& page, double degreesClockwise);
// Every pixel replaced by its negative (palette pages: the palette entries).
void invert(PageImage& page);
void toGrey(PageImage& page);        // to 8-bit grey
void toBlackWhite(PageImage& page);  // to 1 bit, {0: black, 1: white}
void toTrueColour(PageImage& page);  // to 24-bit colour
// Keeps columns left..right-1 and rows top..bottom-1; the rectangle is
// clipped to the page (nothing left: an empty page).
void crop(PageImage& page, int left, int top, int right, int bottom);
// Resamples to width x height pixels (throws qs::Error for a size below 1);
// the resolution is left as it is.
void resize(PageImage& page, int width, int height);
// Resamples to a new resolution: new size round(W * dpi / xDpi) x
// round(H * dpi / yDpi), halves to even. With onlyReduce nothing happens
// when dpi is at least either resolution. Throws qs::Error for a dpi or page
// resolution below 1.
void SetPageResolution(PageImage& page, int dpi, bool onlyReduce);
void smooth(PageImage& page);

// True when every palette entry has equal red, green and blue.
bool paletteIsGrey(const PageImage& page);

// Rounds n / d (d > 0, n >= 0) to the nearest integer, halves to even.
inline long long divRoundHalfEven(long long n, long long d) {
    long long q = n / d, r = n % d;
    if (2 * r > d || (2 * r == d && (q & 1))) ++q;
    return q;
}

}  // namespace qs
