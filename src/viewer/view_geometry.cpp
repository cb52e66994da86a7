/*
 * Computes the scale for a zoom mode, then the on-screen size for a scale, without keeping any
 * state.
 */
#include "viewer/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace qs {

double ZoomScale(ZoomMode mode, double percent, int imageWidth, int imageHeight, int viewWidth,
                 int viewHeight) {
    if (mode == ZoomMode::zmOriginalSize) return 1.0;
    if (mode == ZoomMode::zmPercent) return percent > 0 ? percent / 100.0 : 1.0;
    // Keeps the divisions below from a zero size.
    if (imageWidth <= 0 || imageHeight <= 0 || viewWidth <= 0 || viewHeight <= 0) return 1.0;
    const double sx = static_cast<double>(viewWidth) / imageWidth;
    const double sy = static_cast<double>(viewHeight) / imageHeight;
    switch (mode) {
        case ZoomMode::zmFitWidth:
            return sx;
        case ZoomMode::zmFitHeight:
            return sy;
        case ZoomMode::zmFullPage:
            return std::min(sx, sy);
        case ZoomMode::zmFitToPage:
            // A 1000 x 2000 image in a 500 x 500 view gives min(0.5, 0.25) = 0.25; a 100 x 100
            // image would give 5 and is held at 1.
            return std::min(1.0, std::min(sx, sy));
        default:
            return 1.0;
    }
}

ViewSize DisplaySize(double scale, int imageWidth, int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return {};
    return {std::max(1, static_cast<int>(std::lround(imageWidth * scale))),
            std::max(1, static_cast<int>(std::lround(imageHeight * scale)))};
}

}  // namespace qs
