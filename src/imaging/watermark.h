// Watermarks laid over pages: TWatermarkTransform and StampWatermark.
//
// The watermark is blended with the weight Opacity (percent, above 100
// counts as 100). Pure white and every colour with a full-intensity channel
// are transparent. On a grey or colour page the watermark pixel is first
// scaled by Opacity, then target := min(255, round((100 - Opacity) * target
// / 100) + scaled watermark), halves to even. On a 1-bit page the watermark
// is dithered to 1 bit (Floyd-Steinberg on its grey level) and its black
// pixels are set black.
//
// Page formats: 8-bit grey stays grey (the watermark blends with its grey
// level, transparency still judged on its colour); 4-bit grey becomes 8-bit
// grey and palette pages 24-bit colour, because a blend needs levels a
// 4-bit or palette page does not have.
//
// The caption of StampWatermark needs a font renderer, which lives with the
// user interface (Qt): callers pass a CaptionRenderer; without one the
// caption is left out.
#pragma once

#include <functional>
#include <string>

#include "imaging/page_image.h"

namespace qs {

struct PixelPoint {
    int x = 0, y = 0;
};

class TWatermarkTransform {
  public:
    PageImage Watermark;      // picture laid over the page; empty: nothing happens
    int Opacity = 50;         // weight in percent; above 100 counts as 100, below 0 as 0
    PixelPoint WatermarkPos;  // page pixel where the watermark's top-left pixel lands

    void Apply(PageImage& image) const;
    void Apply(const PageImage& source, PageImage& destination) const;
};

// Draws a caption: the text in a bold font of pointSize points (on a 96-dpi
// canvas, as a screen canvas would), dark on white, as an image exactly as
// large as the text. An empty image means nothing to draw.
using CaptionRenderer = std::function<PageImage(const std::string& text, int pointSize, bool bold)>;

inline constexpr int kStampCaptionPointSize = 36;
inline constexpr int kStampCaptionBand = 30;    // extra rows below the picture for the caption
inline constexpr int kStampCaptionMargin = 10;  // caption bottom above the stamp's bottom edge
inline constexpr int kStampOffset = 20;         // stamp's top-left corner on a page with a clear corner

// Where a stamp of width x height pixels goes on the page: at (20, 20) when
// that place holds no dark pixel; otherwise at the nearest clear place in
// the page's left third (nearest by the sum of the distances across and down
// from (20, 20), the one nearer the left edge on a tie), so that it does not
// cover the corner marks, a frame or the text; when no place is clear, the
// one with the fewest dark pixels. Dark is below mid-grey; a few dark pixels
// (dust) still count as clear. Places are tried on a grid of 8 pixels, and
// the page is counted in cells of 8 x 8 pixels.
PixelPoint StampPosition(const PageImage& page, int width, int height);

// Lays a stamp over the page: the picture stretched to 1.2 cm x 5 cm at the
// page's X resolution, with 30 white rows below it for the caption, at
// StampPosition with the given opacity.
void StampWatermark(PageImage& page, const PageImage& picture, int opacity, const std::string& caption,
                    const CaptionRenderer& renderCaption = {});

}  // namespace qs
