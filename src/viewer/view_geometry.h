// Geometry of the image views: zoom modes and the scale they give, as pure
// functions of the image size and the view size (in screen pixels).
//
//   zmOriginalSize  one image pixel per screen pixel (scale 1)
//   zmFullPage      the whole page fitted into the view, enlarged or reduced
//   zmFitWidth      the page's width fills the view's width
//   zmFitHeight     the page's height fills the view's height
//   zmPercent       the zoom percentage (100 = scale 1)
//   zmFitToPage     the whole page in view, reduced when larger, never
//                   enlarged (a bird's-eye view of a big page)
#pragma once

namespace qs {

enum class ZoomMode { zmOriginalSize, zmFullPage, zmFitWidth, zmFitHeight, zmPercent, zmFitToPage };

struct ViewRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct ViewSize {
    int Width = 0, Height = 0;
    friend bool operator==(const ViewSize&, const ViewSize&) = default;
};

// Screen pixels per image pixel; 1 for an empty image or an empty view in
// the fitting modes.
double ZoomScale(ZoomMode mode, double percent, int imageWidth, int imageHeight, int viewWidth,
                 int viewHeight);
// The image's size on screen at `scale` (rounded, at least 1 x 1 for a
// non-empty image).
ViewSize DisplaySize(double scale, int imageWidth, int imageHeight);
// The zoom percentage a scale stands for (scale 1 = 100).
inline double ZoomPercentOf(double scale) {
    return scale * 100.0;
}

}  // namespace qs
